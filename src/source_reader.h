// Reads year pages of a QUORVA "VI.0" source: its text translation, its lines
// and page layout, and the decoding of each day-row field into a Cell value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "year_table.h"

// A line is read in pieces of at most this many characters, its LF included.
constexpr std::size_t LINE_LIMIT = 2047;
// One piece and the byte after it: enough to tell a CR LF from a lone CR.
constexpr std::size_t LINE_WINDOW = LINE_LIMIT + 1;
// The source is read in blocks of this size.
constexpr std::size_t SOURCE_BLOCK = 64 * 1024;

// What a page held that does not read as the format expects. The reader only
// notes these; the run turns them into warnings.
constexpr int FINDING_LONG_LINE = 0;     // a line read in pieces of LINE_LIMIT
constexpr int FINDING_NO_YEAR = 1;       // the year line does not give a year
constexpr int FINDING_IGNORED_TEXT = 2;  // a value text with characters after its number
constexpr int FINDING_UNREADABLE = 3;    // a field that is no number, no special text and not blank
constexpr int FINDING_TOO_LARGE = 4;     // a number whose tenths do not fit a Cell value
constexpr int FINDING_STRAY_LINES = 5;   // the source ends with lines that make no page
constexpr int FINDING_KINDS = 6;

// The first finding of one kind on a page.
struct Finding {
    std::int64_t line;          // source line, from 1, as an editor counts them
    std::int64_t column;        // from 1; for a field, its first character
    int day;                    // for a field: its day row and month, from 1
    int month;
    std::int32_t value;         // for a field: the Cell value it gave
    unsigned char field[8];     // for a field: its 8 characters
    std::int64_t number_end;    // for ignored text: offset in the field where the number ended
    std::int64_t word_column;   // for a year line: where "Kalenderjahr" stands, 0 when nowhere
    bool word_at_year;          // the word stands where it should, but no year follows it
    bool wide_characters;       // for a year line: bytes outside ASCII stand before the word
    int word_line_shift;        // for a year line without the word: it stands on the line after (1)
                                // or before (-1), as on a page one line off; 0 for neither
    bool lone_cr;               // for a long line: it holds a CR that ends no line
};

// The findings of the page read last: the first of each kind, and how many of
// each kind there were, up to which line.
struct PageFindings {
    std::int64_t page;                   // the page's number in the source, from 1
    int year;                            // the year the page was given
    std::int64_t count[FINDING_KINDS];
    std::int64_t last_line[FINDING_KINDS];
    Finding first[FINDING_KINDS];
};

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
    std::int64_t pages;        // pages begun so far
    PageFindings findings;     // of the page begun last
    unsigned char block[SOURCE_BLOCK];
};

// One line piece: its characters without the LF that ends it (and without the
// CR of a CR LF). Every position at or past `length` reads as a blank.
struct Line {
    const unsigned char* text;
    std::size_t length;
    std::int64_t number;  // the source line it belongs to, from 1
    std::int64_t offset;  // characters of that line before this piece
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

// What read_year_page found.
constexpr int PAGE_READ = 0;       // a whole page is in the table
constexpr int PAGE_NONE = 1;       // no further page: no day row was reached
constexpr int PAGE_TRUNCATED = 2;  // the input ended inside the day rows;
                                   // the rows missing are blank
constexpr int PAGE_FAILED = 3;     // a read failed; `in.error` tells why

// Reads one year page into `table`: 8 lines, the year line, 5 lines, 31 day
// rows and 16 trailer lines (17 when a cell held the dashes text). A year line
// that does not match leaves `table.year` as it was.
int read_year_page(SourceStream& in, YearTable& table);

// Clears the dash flag and reads and decodes the 31 day rows. Returns the
// number of rows read; the rows after them are left blank.
int read_day_rows(SourceStream& in, YearTable& table);

// Notes a finding of `kind` on the page read last; returns the Finding to
// fill in when it is the first of its kind, else null.
Finding* note_finding(PageFindings& findings, int kind, std::int64_t line);

// Scans "Kalenderjahr <integer>" at offset 54 of a line. Returns false, and
// leaves `year` alone, when the line does not match.
bool scan_year(const Line& line, int& year);

// Decodes the 8 characters of one field into a Cell value. `attribute` is the
// 8th character; `dashes` tells whether the field held the dashes text.
std::int32_t decode_cell(const unsigned char* field, unsigned char& attribute, bool& dashes);

// What the 8 characters of a field show that the format does not expect:
// FINDING_IGNORED_TEXT, FINDING_UNREADABLE, FINDING_TOO_LARGE, or -1 for
// nothing. For ignored text, `number_end` is where its number ends.
int field_finding(const unsigned char* field, std::size_t& number_end);
