// The source as lines: block reads, the text translation (CR LF reads as LF,
// the first Ctrl-Z ends the input), pieces of long lines and line numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A line is read in pieces of at most this many characters, its LF included.
constexpr std::size_t LINE_LIMIT = 2047;
// One piece and the byte after it: enough to tell a CR LF from a lone CR.
constexpr std::size_t LINE_WINDOW = LINE_LIMIT + 1;
// The source is read in blocks of this size.
constexpr std::size_t SOURCE_BLOCK = 64 * 1024;

struct SourceStream {
    std::FILE* file;            // null when the bytes were handed over in memory
    const unsigned char* data;  // the bytes at hand: data[pos] to data[len - 1]
    std::size_t pos;
    std::size_t len;
    bool at_eof;  // nothing more will arrive beyond data[len - 1] (a 0x1A ends the input)
    bool ended;   // no further line: the input is used up, or a read failed
    int error;    // errno of a failed read, 0 when none failed
    std::int64_t line_number;  // source line that the next piece belongs to, from 1
    std::int64_t line_offset;  // characters of that line already served in pieces
    unsigned char block[SOURCE_BLOCK];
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

// Sets up `in` to read from `file` (which it does not close) or from the
// `size` bytes at `bytes`, which must outlive it.
void source_from_file(SourceStream& in, std::FILE* file);
void source_from_memory(SourceStream& in, const void* bytes, std::size_t size);

// Makes sure that the next line piece is at hand (or that the input has
// ended). Returns 0, or the errno of a failed read, which is also kept.
int source_fill(SourceStream& in);

// Reads the next line piece. Returns false when no line can be read: the input
// has ended, or a read failed (then `in.error` is set).
bool read_line(SourceStream& in, Line& line);
