// Day rows and their labels: a row is known by its label (offsets 0 to 14:
// blanks, the day number, an optional point), read where counting puts it or
// at the day its label names, and decoded into the Year table.
#pragma once

#include <cstdint>

#include "line_input.h"
#include "page_report.h"
#include "row_decoding.h"
#include "year_table.h"

// Lines after a year line that may stand before its first day row (the
// layout has LINES_AFTER_YEAR_LINE), when the rows are placed by their labels.
constexpr int HEAD_REACH = LINES_AFTER_YEAR_LINE + 6;
// Lines in a row that are no day rows, after which the rows of a page are
// taken to have ended.
constexpr int ROW_GAP = LINES_BEFORE_YEAR_LINE;
// Counting: rows whose labels give no day, at most, among the rows of a page
// that are its day rows.
constexpr int PROOF_SLACK = 3;
// Every day of a page.
constexpr std::uint32_t ALL_DAYS = (1u << DAYS) - 1;

// The day rows of the page read last, and what the rows of the pages before
// taught about their labels.
struct DayRows {
    RowDecoder decode_row;  // this CPU's way, chosen once
    BlankFinder any_blank;  // the same
    // Of each day's row: the first LABEL_WIDTH characters of its label, its
    // characters 7 to 14, and its line.
    std::uint64_t labels[DAYS];
    std::uint64_t tails[DAYS];
    std::int64_t row_lines[DAYS];
    std::uint32_t placed;            // the days that have a row
    std::uint32_t short_rows;        // the rows that end before their twelfth value text does
    unsigned char short_from[DAYS];  // for each, the first month whose value text it cuts
    // A label that a row of each day carried, as its two words: a row with
    // the same is that day's without a closer look.
    std::uint64_t known_label[DAYS];
    std::uint64_t known_tail[DAYS];
    std::uint32_t known;             // the days whose label is known
    bool labelled_source;            // a page of the source was proven by its labels
    std::uint64_t label_before;      // counting: the line before the places of the day rows, its label
    std::uint64_t tail_before;
    // PAGES_FIND: what stands before the year word on the year line of the
    // page read last, when the word stands at YEAR_COLUMN there: of two year
    // lines before a page's rows, the one that has it is the page's.
    unsigned char year_text[YEAR_OFFSET];
    bool year_text_known;
};

// Whether `line` holds what stood before the year word on the year line of
// the page before.
bool usual_year_text(const DayRows& rows, const Line& line);
// Keeps what stands before the year word of a page's year line, `text`
// (YEAR_OFFSET characters, or none when the line is shorter).
void keep_year_text(DayRows& rows, const unsigned char* text);

// The day that a label (its first LABEL_WIDTH characters in the order they
// stand) gives: blanks, a number from 1 to 31, an optional point and blanks;
// 0 for anything else.
int label_day(std::uint64_t label);

// The day a row's label gives, from its two words (characters 0 to 7 and 7 to
// 14): characters 8 to 14 must be blanks too.
int row_day(std::uint64_t label, std::uint64_t tail);

// The day a whole line's label gives; 0 for a piece of a longer line.
int line_day(const Line& line);

// Whether `day` of month `month` (both from 1) exists in `year` of the
// Gregorian calendar.
bool day_exists(int year, int month, int day);

// Decodes `line` as the row of day `row` + 1, keeping its label.
void decode_row_line(const Line& line, YearTable& table, DayRows& rows, PageReport& report, int row);

// The rows read where counting puts them: takes the plain rows that come
// next, from the row of day `row` + 1 on, while they last and up to day 31's:
// lines of ROW_END characters whose every field is of a common shape. Each is
// read, line and all, as read_line and decode_row_line read it, with nothing
// to note, in one step; returns how many it took. Any other line is left to
// those two.
int take_plain_rows(SourceStream& in, YearTable& table, DayRows& rows, int row);

// The bytes of a plain row's line at `p` (at least ROW_END + 2 at hand) when
// it ends right after its ROW_END characters, in CR LF or in an LF with no CR
// before it (with one, the text is a character shorter); 0 when it does not.
inline std::size_t plain_row_bytes(const unsigned char* p) {
    if (p[ROW_END] == '\r' && p[ROW_END + 1] == '\n') return ROW_END + 2;
    if (p[ROW_END] == '\n' && p[ROW_END - 1] != '\r') return ROW_END + 1;
    return 0;
}

// Not zero when any of the 8 bytes of `word` is an LF.
inline std::uint64_t lf_in(std::uint64_t word) {
    const std::uint64_t x = word ^ 0x0A0A0A0A0A0A0A0AULL;
    return (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
}

// Blanks the rows of the days not in `placed`.
void blank_rows_except(YearTable& table, std::uint32_t placed);

// How a page's rows are known as day rows.
enum RowsProof : int {
    ROWS_REFUTED = 0,     // they are no page's day rows
    ROWS_PROVEN = 1,      // their labels give days
    ROWS_UNNUMBERED = 2,  // they carry no day numbers, but have the shape of day rows
};

// What the lines where a page's day rows stand show, one after the other.
struct RowsSeen {
    int rows;       // lines looked at
    int labelled;   // those whose label is a day
    int shaped;     // those without a day in their label, but with fields and no letters there
};
void see_row(RowsSeen& s, int day, bool shaped);
// Whether a line has the shape of a day row without a day in its label.
bool shaped_row(const Line& line);
// Whether row `r` read without a label is a day row by its shape: no letters
// in its label, and a field that reads as a value or one of the codes when
// any reads as nothing (not so a rule line).
bool unnumbered_row(const YearTable& table, const DayRows& rows, int r);
// Rows without labels are day rows when nearly all have the shape of one.
RowsProof judge_shape(const RowsSeen& s);

// Counting: what the rows read where counting puts them show: day rows when
// all but PROOF_SLACK are labelled with a day, or, without labels, have the
// shape of day rows; `labelled` tells how many are labelled. Every row whose
// label is not its place is noted, the first told with what the labels show
// about the rows around it. The common case, every label as a row of its day
// had it before, is a compare a row.
RowsProof check_counted_rows(DayRows& rows, const YearTable& table, PageReport& report, int read, int& labelled);

// Whether a line without a day label holds figures where a day row has its
// fields, as a table pasted in does: no letters in its label, and a field
// that reads as a value.
bool figures_row(const Line& line);

// Notes the blank fields of the rows placed on days that exist in their
// month of `year` (`year_known`: else a year with 29 February is assumed).
void note_blank_days(PageReport& report, const YearTable& table, const DayRows& rows, int year, bool year_known);
