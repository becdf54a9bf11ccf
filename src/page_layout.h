// The layout of a year page: the lines before the year line, the year line,
// the lines before the day rows, the 31 day rows and the trailer; and what a
// page holds that does not read as the layout expects (its findings).
#pragma once

#include <cstddef>
#include <cstdint>

#include "field_decoding.h"
#include "format_layout.h"
#include "line_input.h"
#include "row_decoding.h"
#include "run_settings.h"
#include "year_table.h"

// How far past where counting puts a year line the search for it goes before
// the counted place is read as a page with a damaged year line; with
// PAGES_FIND the search then goes on to the end of the source.
constexpr int YEAR_SEARCH_REACH = 30;
// A year line is a page's only when the lines where its day rows stand read as
// day rows: at most this many of them may fail to.
constexpr int PROOF_SLACK = 3;

// What a page held that does not read as the format expects. The reader only
// notes these; the run turns them into warnings.
enum FindingKind : int {
    FINDING_LONG_LINE = 0,          // a line read in pieces of LINE_LIMIT
    FINDING_NO_YEAR = 1,            // the year line does not give a year at YEAR_OFFSET
    FINDING_IGNORED_TEXT = 2,       // a value text with characters after its number
    FINDING_UNREADABLE = 3,         // a field that is no number, no special text and not blank
    FINDING_TOO_LARGE = 4,          // a number whose tenths do not fit a Cell value
    FINDING_STRAY_LINES = 5,        // the source ends with lines that make no page
    FINDING_YEAR_TEXT = 6,          // text after the year's digits on the year line
    FINDING_YEAR_RANGE = 7,         // a year outside FIRST_USUAL_YEAR to LAST_USUAL_YEAR
    FINDING_ATTRIBUTE_DECIMAL = 8,  // a field whose attribute is the decimal of its value
    FINDING_SHORT_ROW = 9,          // a day row that ends before the end of its twelfth value text
    FINDING_BLANK_DAY = 10,         // a blank field on a day that exists in its month of the page's year
    FINDING_ROW_LABEL = 11,         // a day row labelled with another day than its place: a row too many or missing
    FINDING_NO_ROWS = 12,           // PAGES_FIND: a year line whose next lines do not read as day rows
};
constexpr int FINDING_KINDS = 13;

// The first finding of one kind on a page.
struct Finding {
    std::int64_t line;          // source line, from 1, as an editor counts them
    std::int64_t column;        // from 1; for a field, its first character; for year text, where it starts
    int day;                    // for a field: its day row and month, from 1; for a row, its place
    int month;                  // for a short row: the first month whose value text it cuts
    std::int32_t value;         // for a field: the Cell value it gave; for stray lines: how many;
                                // for a year: the year; for a row label: the day it gives, 0 for none
    unsigned char field[FIELD_WIDTH];  // for a field: its 8 characters; for a row label: the label's
    std::int64_t number_end;    // for ignored text: offset in the field where the number ended
    std::int64_t word_column;   // for a year line: where "Kalenderjahr" stands, 0 when nowhere
    bool word_at_year;          // the word stands where it should, but no year follows it
    bool lone_cr;               // for a long line: it holds a CR that ends no line
    int rows_off;               // for a row label: +1 a day row too many before it, -1 one missing, 0 neither
    bool realigned;             // for a row label: the rows were read as their labels say (PAGES_FIND)
    std::int64_t other_case_column;  // for a year line: where the word stands in other letters, 0 when nowhere
    bool whole_source;          // for stray lines: the whole source was searched for a page
    bool counted_place;         // for no rows: the lines where counting puts the day rows (PAGES_COUNT)
    unsigned char text[24];     // for year text: the first characters ignored
    std::size_t text_length;
};

// What the lines that stand where the layout has none hold.
struct ExtraLines {
    std::int64_t first;       // source line of the first, 0 when there are none
    std::int64_t count;
    std::int64_t form_feed;   // lines with a form feed and nothing but white space
    std::int64_t text_line;   // the first line with text, 0 when none
    unsigned char sample[32]; // its first characters
    std::size_t sample_length;
};

// Where the page's year line was looked for, when it was not where counting
// puts it, and where it stands.
struct Placement {
    bool searched;              // the lines around the counted place were searched
    bool moved;                 // the page was read from `found_line` (PAGES_FIND)
    std::int64_t from_line;     // the first line after the page before's day rows
    std::int64_t counted_line;  // where counting puts the year line
    std::int64_t found_line;    // the first line with "Kalenderjahr" and a year whose day rows follow it, 0 for none
    int found_year;             // the year on it
    std::int64_t shift;         // how many lines after the counted place it stands (before: negative)
    std::int64_t found_column;  // where the word stands on it
    bool utf8_before;           // bytes before the word there are UTF-8 sequences, at least one
    bool word_in_reach;         // a line in reach holds the word, with or without a year
    bool counted_rows;          // the lines where counting puts the day rows read as day rows
    ExtraLines extra;           // the lines too many, when the year line stands late
};

// What the page read last held that does not read as the layout expects: the
// first finding of each kind, how many of each kind there were, up to which
// line, and where its year line stands. The reader fills it anew for each
// page; the run turns it into warnings.
struct PageReport {
    std::int64_t page;  // the number of the page, from 1; 0 before the first
    int year;           // the year the page was given
    std::int64_t count[FINDING_KINDS];
    std::int64_t last_line[FINDING_KINDS];
    Finding first[FINDING_KINDS];
    bool noted;         // some finding was noted: the counts may be other than 0
    Placement placement;
    std::int64_t dash_line;             // the page's first "   ----": its line and column, 0 for none
    std::int64_t dash_column;
    std::int64_t previous_dash_line;    // the same of the page before, which decides its trailer's length
    std::int64_t previous_dash_column;
    std::int64_t year_line;             // the line the page's year was read from, or where counting puts it
    bool year_read;                     // the page's own year line gave its year
    int rows_off;                       // a day row too many (+1) or missing (-1) among the page's rows, as
    std::int64_t rows_off_line;         // their labels tell, and where; the same of the page before:
    int previous_rows_off;
    std::int64_t previous_rows_off_line;
    std::int64_t no_rows_line;          // counting: the first line where the day rows stand but are none, 0 for
    std::int64_t previous_no_rows_line; // day rows; the same of the page before
    bool realigned;                     // PAGES_FIND: the rows were read as their labels say
    int rows;                           // the day rows read
    bool empty_source;                  // the source holds no line at all
    bool searched_at_end;               // lines that made no page were searched for a year line
    unsigned char first_bytes[64];      // the first bytes of the source, to tell what else it may be
    std::size_t first_length;
};

// Reads the pages of one source, one after the other: how it places them and
// decodes their rows, what links one page to the next, and the report of the
// page read last.
struct PageReader {
    PageReading reading;
    RowDecoder decode_row;  // this CPU's way, chosen once
    BlankFinder any_blank;  // the same
    std::int64_t pages;     // the pages begun so far
    // Counting reads a page's trailer at its end; finding, at the start of
    // the next page, where it is whatever stands before the next year line.
    int trailer_before;     // the page before's trailer as counting takes it
    // The first 8 characters of each day row read (the day's label), and its line.
    std::uint64_t labels[DAYS];
    std::int64_t row_lines[DAYS];
    // The labels of the first and the last day row of a page whose rows all
    // carried their own day, or all the same label (a source without day
    // numbers): a page whose first and last rows carry them again needs no
    // closer look.
    std::uint64_t label_first;
    std::uint64_t label_last;
    bool labels_known;
    bool labels_numbered;  // they were day numbers
    bool held_last;            // PAGES_FIND: the line after the 30th row was held back, no day row
    int missing_row;           // the row left blank as missing, -1 for none
    std::uint32_t short_rows;  // the rows that end before their twelfth value text does
    unsigned char short_from[DAYS];  // for each, the first month whose value text it cuts
    PageReport report;
};

// Sets up `reader` for the first page of a source.
void start_page_reader(PageReader& reader, PageReading reading = PAGES_COUNT);

// What read_year_page found.
enum PageResult : int {
    PAGE_READ = 0,       // a whole page is in the table
    PAGE_NONE = 1,       // no further page: no day row was reached
    PAGE_TRUNCATED = 2,  // the input ended inside the day rows; the rows missing are blank
    PAGE_FAILED = 3,     // a read failed; `in.error` tells why
};

// Reads one year page into `table`, and what it held that does not read as
// expected into `reader.report`. A page without a year leaves `table.year` as
// it was. With PAGES_FIND the page is read from its year line wherever it
// stands within reach; with PAGES_COUNT where counting puts it, and a year
// line that is elsewhere is only looked for, to tell where it stands.
PageResult read_year_page(SourceStream& in, YearTable& table, PageReader& reader);

// Clears the dash flag and reads and decodes the 31 day rows, keeping their
// labels in `reader`. Returns the number of rows read; the rows after them are
// left blank.
int read_day_rows(SourceStream& in, YearTable& table, PageReader& reader);

// The day that a day row's label (its first 8 characters, in the order they
// stand) gives: blanks, a number from 1 to 31, an optional point and blanks;
// 0 for anything else.
int label_day(std::uint64_t label);

// Whether `day` of month `month` (both from 1) exists in `year` of the
// Gregorian calendar.
bool day_exists(int year, int month, int day);

// Scans "Kalenderjahr <integer>" at YEAR_OFFSET of a line. Returns false, and
// leaves `year` alone, when the line does not match.
bool scan_year(const Line& line, int& year);
