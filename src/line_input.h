// The source as lines: block reads, the text translation (CR LF reads as LF,
// the first Ctrl-Z ends the input), pieces of long lines and line numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "gzip_input.h"

// A line is read in pieces of at most this many characters, its LF included.
constexpr std::size_t LINE_LIMIT = 2047;
// One piece and the byte after it: enough to tell a CR LF from a lone CR.
constexpr std::size_t LINE_WINDOW = LINE_LIMIT + 1;
// The source is read in blocks of this size.
constexpr std::size_t SOURCE_BLOCK = 64 * 1024;
// How much read text a mark keeps at hand to go back to: 128 full line pieces,
// room for the lines between two pages' day rows, a search past them and the
// day rows of the last line it looks at.
constexpr std::size_t MARK_ROOM = 128 * (LINE_LIMIT + 2);
constexpr std::size_t NO_MARK = static_cast<std::size_t>(-1);

// A place in the source to go back to.
struct LineMark {
    std::size_t pos;  // in the block, NO_MARK when none
    std::int64_t line_number;
    std::int64_t line_offset;
};

struct SourceStream {
    std::FILE* file;            // null when the bytes were handed over in memory
    const unsigned char* data;  // the bytes at hand: data[pos] to data[len - 1], in `block` or in memory
    std::size_t pos;
    std::size_t len;
    bool at_eof;  // nothing more will arrive beyond data[len - 1] (a 0x1A ends the input)
    bool ended;   // no further line: the input is used up, or a read failed
    int error;    // errno of a failed read, 0 when none failed
    int held_error;  // a failed read's errno, held while the whole lines read before it are served
    std::int64_t line_number;  // source line that the next piece belongs to, from 1
    std::int64_t line_offset;  // characters of that line already served in pieces
    LineMark mark;             // kept at hand while set; dropped when it would take more than MARK_ROOM
    std::size_t end_of_text;   // where a Ctrl-Z stopped the input, NO_MARK when none did
    std::size_t raw_len;       // the bytes at hand in `data`, those after a Ctrl-Z included
    bool begun;                // the first bytes of the file were read: whether it is gzip is known
    GzipSource gzip;           // a gzip source's unpacking, null for a plain one
    const char* failure;       // what is wrong with a gzip source, beyond `error`; null when nothing
    std::uint64_t bytes_read;  // the text read so far (unpacked), for the progress of a run
    std::int64_t opened_size;  // a regular file's size when it was opened, -1 when not known
    unsigned char block[MARK_ROOM + SOURCE_BLOCK];
};

// One line piece: its characters without the LF that ends it (and without the
// CR of a CR LF).
struct Line {
    const unsigned char* text;
    std::size_t length;
    std::int64_t number;  // the source line it belongs to, from 1
    std::int64_t offset;  // characters of that line before this piece
    bool continues;       // the line goes on in the next piece: it is longer than LINE_LIMIT - 1
};

// Sets up `in` to read from `file` (which it does not close), unpacking it
// when its first bytes are gzip's, or from the `size` bytes at `bytes`, which
// must outlive it.
void source_from_file(SourceStream& in, std::FILE* file);
// Tells `in`, just set up to read a regular file from its start, the file's
// size when it was opened: the blocks are read up to there and no further,
// so that the read that would only learn of the end is never made (a file
// grown since is read as it was opened).
void source_size_known(SourceStream& in, std::int64_t size);
void source_from_memory(SourceStream& in, const void* bytes, std::size_t size);

// The whole of a source at hand after its first fill (a small file, read by
// one read), which can then be read again from its start without a read.
struct SourceStart {
    bool whole;  // all of the text is at hand, from the first byte
    std::size_t len, raw_len, end_of_text;
    std::uint64_t bytes_read;
};
SourceStart note_start(const SourceStream& in);
// Goes back to the start that `start` noted; false, changing nothing, when
// the text was not all at hand.
bool back_to_start(SourceStream& in, const SourceStart& start);

// Makes sure that the next line piece is at hand (or that the input has
// ended). Returns 0, or the errno of a failed read, which is also kept.
int source_fill(SourceStream& in);

// Reads once more when fewer than `bytes` (at most SOURCE_BLOCK) are at hand
// and the input goes on, so that a page and what follows it can be looked at
// before a line of it is taken. A failed read is held as source_fill holds it.
void source_fill_ahead(SourceStream& in, std::size_t bytes);

// Whether the next line piece can be taken without a read first: the input
// has ended, or a whole window of text (a piece and the byte after it) is at hand.
inline bool window_at_hand(const SourceStream& in) { return in.at_eof || in.len - in.pos >= LINE_WINDOW; }

// Takes the next line piece when it is a whole line whose LF is at hand (the
// window of data the reads keep ahead); returns false, taking nothing, else.
inline bool take_whole_line(SourceStream& in, Line& line) {
    const unsigned char* p = in.data + in.pos;
    std::size_t available = in.len - in.pos;
    const std::size_t window = available < LINE_WINDOW ? available : LINE_WINDOW;
    const void* lf = std::memchr(p, '\n', window);
    if (lf == nullptr) return false;
    const auto before_lf = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - p);
    std::size_t text = before_lf > 0 && p[before_lf - 1] == '\r' ? before_lf - 1 : before_lf;  // CR LF reads as LF
    if (text + 1 > LINE_LIMIT) return false;
    line = {p, text, in.line_number, in.line_offset, false};
    in.pos += before_lf + 1;
    ++in.line_number;  // the LF ends the source line
    in.line_offset = 0;
    return true;
}

// Whether a line piece holds more than white space (HT, LF, VT, FF, CR and
// blank) from character `from` on.
inline bool has_text(const Line& line, std::size_t from = 0) {
    for (std::size_t i = from; i < line.length; ++i) {
        const unsigned char c = line.text[i];
        if (c != ' ' && (c < 0x09 || c > 0x0D)) return true;
    }
    return false;
}

// Whether the input ended inside a line, with no line end after its last
// characters (not at a Ctrl-Z, which ends a text where it stands): all of it
// has been read.
inline bool ends_inside_line(const SourceStream& in) {
    return in.line_offset != 0 && in.end_of_text == NO_MARK && in.at_eof && in.pos == in.len;
}

// Reads the next line piece, whatever it takes: a refill, a long line, the end.
bool read_line_piece(SourceStream& in, Line& line);

// Reads the next line piece. Returns false when no line can be read: the input
// has ended, or a read failed (then `in.error` is set). Inline for the line
// nearly every read gives: a whole one, with its LF at hand.
inline bool read_line(SourceStream& in, Line& line) {
    if (!in.ended && window_at_hand(in) && take_whole_line(in, line)) return true;
    return read_line_piece(in, line);
}

// Sets the one mark at the next line piece, replacing any earlier one.
void set_mark(SourceStream& in);
// Goes back to the mark, which stays set. Returns false, and stays where it
// is, when there is no mark or its text is no longer at hand.
bool back_to_mark(SourceStream& in);
void clear_mark(SourceStream& in);
// Sets the mark at the start of `line`, the piece read last.
void mark_line(SourceStream& in, const Line& line);

// A place after the mark, kept as its distance from it, so that it stays good
// through the reads that move the text at hand, for as long as the mark does.
struct LinePlace {
    std::size_t after_mark;
    std::int64_t line_number;
    std::int64_t line_offset;
};
// Where the stream stands; the mark must be set.
inline LinePlace place_here(const SourceStream& in) { return {in.pos - in.mark.pos, in.line_number, in.line_offset}; }
// Goes to `place`. Returns false, and stays where it is, when the mark is gone.
bool go_to_place(SourceStream& in, const LinePlace& place);

// What follows a Ctrl-Z that ended the input: its source line, and the bytes
// and lines after it (the rest of the file is read to count them; call it once
// the pages are read). `text` is
// false when they hold nothing but Ctrl-Z, NUL and white space. Returns false
// when no Ctrl-Z ended the input.
struct AfterEndOfText {
    std::int64_t line;
    std::int64_t bytes;
    std::int64_t lines;
    bool text;
};
bool after_end_of_text(SourceStream& in, AfterEndOfText& after);
