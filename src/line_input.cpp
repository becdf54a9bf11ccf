// The source as lines. Lines are served straight from the block read from the
// file: the translation only ever drops the CR of a CR LF and stops at the
// first 0x1A, so no line needs to be copied.
#include "line_input.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr unsigned char END_OF_TEXT = 0x1A;  // Ctrl-Z: the input ends here

void start_counting(SourceStream& in) {
    in.line_number = 1;
    in.line_offset = 0;
    in.mark = {NO_MARK, 0, 0};
    in.end_of_text = NO_MARK;
    in.raw_len = in.len;
}

// The first 0x1A ends the input: the bytes from it on are never read as text.
void stop_at_end_of_text(SourceStream& in, std::size_t from) {
    in.raw_len = in.len;
    if (const void* stop = std::memchr(in.data + from, END_OF_TEXT, in.len - from)) {
        in.len = static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - in.data);
        in.end_of_text = in.len;
        in.at_eof = true;
    }
}

inline bool is_blank_byte(unsigned char c) {
    return c == END_OF_TEXT || c == 0 || c == ' ' || (c >= 0x09 && c <= 0x0D);
}

void count_after(const unsigned char* p, std::size_t n, AfterEndOfText& after, bool& line_open) {
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] == '\n') {
            ++after.lines;
            line_open = false;
        } else {
            line_open = true;
        }
        after.text = after.text || !is_blank_byte(p[i]);
    }
    after.bytes += static_cast<std::int64_t>(n);
}

// Reads up to `n` bytes of the source's text: the file's bytes, or what they
// unpack to when its first bytes are gzip's. 0 at the end or on a failure,
// which is kept (in `error` and `failure`): no read follows it.
std::size_t read_here(SourceStream& in, unsigned char* to, std::size_t n) {
    if (in.error != 0) return 0;
    std::size_t got = 0;
    if (!in.gzip) {
        errno = 0;
        got = std::fread(to, 1, n, in.file);
        if (!in.begun) {
            // A pipe may give one byte first: gzip is told by two.
            while (got == 1 && n > 1 && !std::feof(in.file) && !std::ferror(in.file))
                got += std::fread(to + 1, 1, n - 1, in.file);
            in.begun = true;
            if (is_gzip_start(to, got)) {
                in.gzip = start_gzip(in.file, to, got);
                if (!in.gzip) {
                    in.error = ENOMEM;
                    return 0;
                }
                got = 0;
            }
        }
        if (!in.gzip) {
            if (got == 0 && std::ferror(in.file)) in.error = errno != 0 ? errno : EIO;
            return got;
        }
    }
    int gzip_error = 0;
    const char* reason = nullptr;
    if (gzip_read(*in.gzip, to, n, got, gzip_error, reason) != GZIP_OK) {
        in.error = gzip_error != 0 ? gzip_error : EIO;
        in.failure = reason;
    }
    return got;
}

// What is left to read of a plain file of known size; when its size is not
// known, as much as there may be.
std::uint64_t left_of_opened_size(const SourceStream& in) {
    if (in.gzip || in.opened_size < 0) return UINT64_MAX;
    const auto size = static_cast<std::uint64_t>(in.opened_size);
    return in.bytes_read < size ? size - in.bytes_read : 0;
}

// The next block: its text follows the `kept` bytes from `from` on, which go
// before it. Returns how many bytes it brought.
std::size_t next_text(SourceStream& in, std::size_t from, std::size_t kept, std::size_t unread) {
    std::memmove(in.block, in.data + from, kept);
    in.data = in.block;
    // A file of known size is read to its end and no further.
    const std::size_t want = SOURCE_BLOCK - unread;
    const std::uint64_t left = left_of_opened_size(in);
    return read_here(in, in.block + kept, left < want ? static_cast<std::size_t>(left) : want);
}

}  // namespace

void source_from_file(SourceStream& in, std::FILE* file) {
    in.file = file;
    in.data = in.block;
    in.pos = in.len = 0;
    in.at_eof = in.ended = false;
    in.error = in.held_error = 0;
    in.begun = false;
    in.gzip.reset();
    in.failure = nullptr;
    in.bytes_read = 0;
    in.opened_size = -1;
    start_counting(in);
}

void source_size_known(SourceStream& in, std::int64_t size) { in.opened_size = size; }

void source_from_memory(SourceStream& in, const void* bytes, std::size_t size) {
    in.file = nullptr;
    in.data = static_cast<const unsigned char*>(bytes);
    in.pos = 0;
    in.len = size;
    in.at_eof = true;
    in.ended = false;
    in.error = in.held_error = 0;
    in.begun = true;
    in.gzip.reset();
    in.failure = nullptr;
    in.bytes_read = size;
    in.opened_size = -1;
    start_counting(in);
    stop_at_end_of_text(in, 0);
}

SourceStart note_start(const SourceStream& in) {
    const bool whole = in.at_eof && in.error == 0 && in.held_error == 0 && !in.gzip && in.pos == 0 && in.data == in.block;
    return {whole, in.len, in.raw_len, in.end_of_text, in.bytes_read};
}

bool back_to_start(SourceStream& in, const SourceStart& start) {
    // At its end from the first fill on, the stream read nothing since.
    if (!start.whole) return false;
    in.pos = 0;
    in.len = start.len;
    in.at_eof = true;
    in.ended = false;
    in.bytes_read = start.bytes_read;
    start_counting(in);
    in.raw_len = start.raw_len;
    in.end_of_text = start.end_of_text;
    return true;
}

namespace {

// One read that tops up the text at hand to a block.
void refill(SourceStream& in) {
    // Keep the text from the mark on, as long as it fits its room.
    if (in.mark.pos != NO_MARK && in.pos - in.mark.pos > MARK_ROOM) in.mark.pos = NO_MARK;
    std::size_t from = in.mark.pos != NO_MARK ? in.mark.pos : in.pos;
    std::size_t unread = in.len - in.pos;
    std::size_t kept = in.len - from;
    std::size_t got = next_text(in, from, kept, unread);
    in.pos -= from;
    if (in.mark.pos != NO_MARK) in.mark.pos -= from;
    in.len = kept + got;
    in.bytes_read += got;
    // A read made here that met the end of a plain file says so: no read
    // more is needed to learn it.
    const bool file_ended =
        !in.gzip && in.file != nullptr && (std::feof(in.file) || left_of_opened_size(in) == 0);
    // A read that fails leaves the whole lines before it to be read
    // first: a page they complete is written before the failure is told.
    if (got == 0 || in.error != 0 || file_ended) {
        in.at_eof = true;
        if (in.error != 0 && in.pos < in.len) {
            in.held_error = in.error;
            in.error = 0;
        }
        in.ended = in.error != 0;
    }
    stop_at_end_of_text(in, kept);
}

}  // namespace

int source_fill(SourceStream& in) {
    while (!window_at_hand(in)) refill(in);
    return in.error;
}

void source_fill_ahead(SourceStream& in, std::size_t bytes) {
    if (!in.at_eof && !in.ended && in.len - in.pos < bytes) refill(in);
}

bool read_line_piece(SourceStream& in, Line& line) {
    if (in.ended) return false;
    if (!window_at_hand(in)) source_fill(in);
    if (take_whole_line(in, line)) return true;
    const unsigned char* p = in.data + in.pos;
    std::size_t available = in.len - in.pos;
    // No whole line: a line too long, or, with no LF in what is left (a line
    // with its LF that short would have been whole), the end of the input.
    // What a failed read cut short makes no line (a piece of a long line is
    // the same piece whatever follows it).
    if (in.at_eof && available <= LINE_LIMIT) {
        if (available == 0 || in.held_error != 0) {
            in.error = in.held_error != 0 ? in.held_error : in.error;
            in.ended = true;
            return false;
        }
        // The input ends part-way through a line.
        line = {p, available, in.line_number, in.line_offset, false};
        in.pos += available;
        in.line_offset += static_cast<std::int64_t>(available);
        return true;
    }
    // A line longer than a piece: its first 2047 characters. None of them is an
    // LF, and a CR among them is not followed by an LF, so bytes and
    // characters are the same here.
    line = {p, LINE_LIMIT, in.line_number, in.line_offset, true};
    in.pos += LINE_LIMIT;
    in.line_offset += static_cast<std::int64_t>(LINE_LIMIT);
    return true;
}

void set_mark(SourceStream& in) { in.mark = {in.pos, in.line_number, in.line_offset}; }

void clear_mark(SourceStream& in) { in.mark.pos = NO_MARK; }

void mark_line(SourceStream& in, const Line& line) {
    in.mark = {static_cast<std::size_t>(line.text - in.data), line.number, line.offset};
}

bool go_to_place(SourceStream& in, const LinePlace& place) {
    if (in.mark.pos == NO_MARK) return false;
    in.pos = in.mark.pos + place.after_mark;
    in.line_number = place.line_number;
    in.line_offset = place.line_offset;
    in.ended = in.error != 0;
    return true;
}

bool back_to_mark(SourceStream& in) {
    if (in.mark.pos == NO_MARK) return false;
    in.pos = in.mark.pos;
    in.line_number = in.mark.line_number;
    in.line_offset = in.mark.line_offset;
    in.ended = in.error != 0;
    return true;
}

bool after_end_of_text(SourceStream& in, AfterEndOfText& after) {
    if (in.end_of_text == NO_MARK) return false;
    // The lines before the piece at hand are counted already.
    after = {in.line_number, 0, 0, false};
    for (std::size_t i = in.pos; i < in.end_of_text; ++i) after.line += in.data[i] == '\n';
    bool line_open = false;
    count_after(in.data + in.end_of_text + 1, in.raw_len - in.end_of_text - 1, after, line_open);
    if (in.file != nullptr && in.error == 0) {
        unsigned char rest[4096];
        std::size_t got;
        while ((got = read_here(in, rest, sizeof rest)) > 0) count_after(rest, got, after, line_open);
    }
    after.lines += line_open;
    return true;
}
