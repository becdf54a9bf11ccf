// The source as lines. Lines are served straight from the block read from the
// file: the translation only ever drops the CR of a CR LF and stops at the
// first 0x1A, so no line needs to be copied.
#include "line_input.h"

#include <cerrno>
#include <cstring>

#include "cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#ifdef QUORVA_X86_AVX2
#include <immintrin.h>
#endif
#ifdef QUORVA_ARM_NEON
#include <arm_neon.h>
#endif

namespace {

constexpr unsigned char END_OF_TEXT = 0x1A;  // Ctrl-Z: the input ends here

void start_counting(SourceStream& in) {
    in.lf_from = NO_MARK;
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

}  // namespace

// The LFs of a block read ahead into its index, and whether it holds a
// Ctrl-Z (the line layer then looks for it), 64 bytes a word with the vector
// instructions of this CPU; the bytes after the last whole 64 one by one.
#if defined(QUORVA_X86_SIMD) || defined(QUORVA_ARM_NEON)
namespace {

void mark_tail(AheadBlock& block, std::size_t from, bool ctrl_z) {
    std::uint64_t bits = 0;
    for (std::size_t k = from; k < block.got; ++k) {
        bits |= static_cast<std::uint64_t>(block.text[k] == '\n') << (k - from);
        ctrl_z = ctrl_z || block.text[k] == END_OF_TEXT;
    }
    if (from < block.got) block.index[from / 64] = bits;
    block.flagged = ctrl_z;
}

}  // namespace
#endif

#ifdef QUORVA_X86_SIMD
void mark_block_sse2(AheadBlock& block) {
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i end_of_text = _mm_set1_epi8(static_cast<char>(END_OF_TEXT));
    __m128i ctrl_z = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 64 <= block.got; i += 64) {
        std::uint64_t bits = 0;
        for (int q = 0; q < 4; ++q) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.text + i + 16 * q));
            bits |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf))))
                    << (16 * q);
            ctrl_z = _mm_or_si128(ctrl_z, _mm_cmpeq_epi8(bytes, end_of_text));
        }
        block.index[i / 64] = bits;
    }
    mark_tail(block, i, _mm_movemask_epi8(ctrl_z) != 0);
}
#endif

#ifdef QUORVA_X86_AVX2
__attribute__((target("avx2"))) void mark_block_avx2(AheadBlock& block) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i end_of_text = _mm256_set1_epi8(static_cast<char>(END_OF_TEXT));
    __m256i ctrl_z = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 64 <= block.got; i += 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.text + i));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.text + i + 32));
        block.index[i / 64] =
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf)))) |
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf))))
                << 32;
        ctrl_z = _mm256_or_si256(ctrl_z, _mm256_or_si256(_mm256_cmpeq_epi8(low, end_of_text),
                                                          _mm256_cmpeq_epi8(high, end_of_text)));
    }
    mark_tail(block, i, !_mm256_testz_si256(ctrl_z, ctrl_z));
}
#endif

#ifdef QUORVA_ARM_NEON
void mark_block_neon(AheadBlock& block) {
    // Each byte's compare kept as its own bit of the byte (1, 2, 4 ... 128),
    // then bytes added in pairs three times: 64 bytes become 8, a bit each.
    const std::uint8_t bit_values[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t bit = vld1q_u8(bit_values);
    const uint8x16_t lf = vdupq_n_u8('\n');
    const uint8x16_t end_of_text = vdupq_n_u8(END_OF_TEXT);
    uint8x16_t ctrl_z = vdupq_n_u8(0);
    std::size_t i = 0;
    for (; i + 64 <= block.got; i += 64) {
        uint8x16_t marked[4];
        for (int q = 0; q < 4; ++q) {
            const uint8x16_t bytes = vld1q_u8(block.text + i + 16 * q);
            marked[q] = vandq_u8(vceqq_u8(bytes, lf), bit);
            ctrl_z = vorrq_u8(ctrl_z, vceqq_u8(bytes, end_of_text));
        }
        uint8x16_t sum = vpaddq_u8(vpaddq_u8(marked[0], marked[1]), vpaddq_u8(marked[2], marked[3]));
        sum = vpaddq_u8(sum, sum);
        block.index[i / 64] = vgetq_lane_u64(vreinterpretq_u64_u8(sum), 0);
    }
    mark_tail(block, i, vmaxvq_u8(ctrl_z) != 0);
}
#endif

MarkBlock mark_block_for_this_cpu() {
#ifdef QUORVA_X86_AVX2
    if (cpu_has_avx2()) return mark_block_avx2;
#endif
#if defined(QUORVA_X86_SIMD)
    return mark_block_sse2;
#elif defined(QUORVA_ARM_NEON)
    return mark_block_neon;
#else
    return nullptr;
#endif
}

namespace {

// Reads up to `n` bytes of the source's text: the file's bytes, or what they
// unpack to when its first bytes are gzip's. 0 at the end or on a failure,
// told by `error` and `failure`. Touches only the file's side of `in` (file,
// begun, gzip), which a thread reading ahead owns while it runs.
std::size_t read_source(SourceStream& in, unsigned char* to, std::size_t n, int& error, const char*& failure) {
    std::size_t got = 0;
    if (!in.gzip) {
        errno = 0;
        got = std::fread(to, 1, n, in.file);
        if (!in.begun) {
            // A pipe may give one byte first: gzip is told by two.
            while (got == 1 && !std::feof(in.file) && !std::ferror(in.file))
                got += std::fread(to + 1, 1, n - 1, in.file);
            in.begun = true;
            if (is_gzip_start(to, got)) {
                in.gzip = start_gzip(in.file, to, got);
                if (!in.gzip) {
                    error = ENOMEM;
                    return 0;
                }
                got = 0;
            }
        }
        if (!in.gzip) {
            if (got == 0 && std::ferror(in.file)) error = errno != 0 ? errno : EIO;
            return got;
        }
    }
    int gzip_error = 0;
    const char* reason = nullptr;
    if (gzip_read(*in.gzip, to, n, got, gzip_error, reason) != GZIP_OK) {
        error = gzip_error != 0 ? gzip_error : EIO;
        failure = reason;
    }
    return got;
}

// A read made here: a failure is kept, and no read follows it.
std::size_t read_here(SourceStream& in, unsigned char* to, std::size_t n) {
    if (in.error != 0) return 0;
    return read_source(in, to, n, in.error, in.failure);
}

// What the thread reading ahead calls: the block, its LFs marked and a
// Ctrl-Z flagged while its bytes are in that thread's cache.
void read_for_thread(void* context, AheadBlock& block) {
    SourceStream& in = *static_cast<SourceStream*>(context);
    block.got = read_source(in, block.text, AHEAD_BLOCK, block.error, block.failure);
    if (in.mark_block != nullptr) {
        in.mark_block(block);
    } else {
        // Nothing marked: the converting thread looks for line ends and a Ctrl-Z itself.
        block.index = nullptr;
        block.flagged = true;
    }
}

// The next block: its text follows the `kept` bytes from `from` on, which go
// before it. Returns how many bytes it brought.
std::size_t next_text(SourceStream& in, std::size_t from, std::size_t kept, std::size_t unread, bool& may_end) {
    may_end = true;  // a Ctrl-Z may stand in the new text
    if (!in.ahead) {
        std::memmove(in.block, in.data + from, kept);
        in.data = in.block;
        in.lf_from = NO_MARK;
        return read_here(in, in.block + kept, SOURCE_BLOCK - unread);
    }
    AheadBlock next = next_block(*in.ahead);
    unsigned char* start = next.text - kept;  // the block's room holds MARK_ROOM + LINE_WINDOW
    std::memcpy(start, in.data + from, kept);
    release_previous_block(*in.ahead);
    in.data = start;
    // The block's own text is marked; the kept text before it is looked through here.
    in.lf_index = next.index;  // null when the thread marked nothing
    in.lf_from = next.got > 0 && next.index != nullptr ? kept : NO_MARK;
    may_end = next.flagged;
    if (next.error != 0) {
        in.error = next.error;
        in.failure = next.failure;
    }
    return next.got;
}

}  // namespace

void source_from_file(SourceStream& in, std::FILE* file) {
    in.ahead.reset();
    in.file = file;
    in.data = in.block;
    in.pos = in.len = 0;
    in.at_eof = in.ended = false;
    in.error = 0;
    in.begun = false;
    in.gzip.reset();
    in.failure = nullptr;
    in.bytes_read = 0;
    start_counting(in);
}

void source_from_memory(SourceStream& in, const void* bytes, std::size_t size) {
    in.ahead.reset();
    in.file = nullptr;
    in.data = static_cast<const unsigned char*>(bytes);
    in.pos = 0;
    in.len = size;
    in.at_eof = true;
    in.ended = false;
    in.error = 0;
    in.begun = true;
    in.gzip.reset();
    in.failure = nullptr;
    in.bytes_read = size;
    start_counting(in);
    stop_at_end_of_text(in, 0);
}

bool read_ahead(SourceStream& in) {
    if (in.file == nullptr || !in.begun || in.at_eof || in.error != 0 || in.ahead) return false;
    // Room before each block for the text kept from the block before: the
    // mark's and a line's.
    in.mark_block = mark_block_for_this_cpu();
    in.ahead = start_read_ahead(read_for_thread, &in, MARK_ROOM + LINE_WINDOW);
    return in.ahead != nullptr;
}

int source_fill(SourceStream& in) {
    while (!in.at_eof && in.len - in.pos < LINE_WINDOW) {
        // Keep the text from the mark on, as long as it fits its room.
        if (in.mark.pos != NO_MARK && in.pos - in.mark.pos > MARK_ROOM) in.mark.pos = NO_MARK;
        std::size_t from = in.mark.pos != NO_MARK ? in.mark.pos : in.pos;
        std::size_t unread = in.len - in.pos;
        std::size_t kept = in.len - from;
        bool may_end;
        std::size_t got = next_text(in, from, kept, unread, may_end);
        in.pos -= from;
        if (in.mark.pos != NO_MARK) in.mark.pos -= from;
        in.len = kept + got;
        in.bytes_read += got;
        // A read made here that met the end of a plain file says so: no read
        // more is needed to learn it.
        const bool file_ended = !in.ahead && !in.gzip && in.file != nullptr && std::feof(in.file);
        if (got == 0 || in.error != 0 || file_ended) {
            in.at_eof = true;
            in.ended = in.error != 0;
        }
        if (may_end)
            stop_at_end_of_text(in, kept);
        else
            in.raw_len = in.len;
    }
    return in.error;
}

bool read_line_piece(SourceStream& in, Line& line) {
    if (in.ended) return false;
    if (!in.at_eof && in.len - in.pos < LINE_WINDOW && source_fill(in) != 0) return false;
    if (take_whole_line(in, line)) return true;
    const unsigned char* p = in.data + in.pos;
    std::size_t available = in.len - in.pos;
    // No whole line: a line too long, or, with no LF in what is left (a line
    // with its LF that short would have been whole), the end of the input.
    if (in.at_eof && available <= LINE_LIMIT) {
        if (available == 0) {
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
    if (in.ahead && in.error == 0) {
        for (AheadBlock rest = next_block(*in.ahead); rest.got > 0 && rest.error == 0; rest = next_block(*in.ahead))
            count_after(rest.text, rest.got, after, line_open);
    } else if (in.file != nullptr && in.error == 0) {
        unsigned char rest[4096];
        std::size_t got;
        while ((got = read_here(in, rest, sizeof rest)) > 0) count_after(rest, got, after, line_open);
    }
    after.lines += line_open;
    return true;
}
