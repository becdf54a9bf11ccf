// The second stage of finding pages (-pages find): pages assembled from the
// events of their lines (line_events.h) by a short set of numbered rules, each
// one function here, each a pure function of the events it is given.
//
//  1. A page begins at a year line (not a remark) that has a day row after it
//     within HEAD_REACH lines, and a row of one of the first FIRST_DAYS days
//     before the next year line (unless the source ends first), with no
//     TABLE_ROWS lines of figures one after the other before the rows' place
//     under a year line without the page before's text before its word (a
//     table pasted in); in a source whose rows carry no day labels, rows of a
//     day row's shape where counting puts them do. A year line right between
//     two rows, of a later day after it, is a note among them. A year line
//     whose rows stand out of reach, but within reach of a year line after it
//     (lines pasted under it), has that one's rows, and rule 2 chooses.
//  2. Of several year lines before one page's rows, the page's is the one with
//     the text before its year word that the page before's had; else the one
//     whose year follows the page before's; else the one where the line
//     count puts it; else the one with the year word as the format writes it
//     at its column; else the last. When the text does not decide and all
//     have one year, the last with the page before's text (else the last),
//     and the year is sure. The others are told,
//     naming both lines.
//  3. The page's rows stand after its year line and before the next page's
//     year line, at most PAGE_REACH lines after its own, and before a row of
//     day 1 that stands after rows of FULL_MONTH_DAY other days and a line
//     that is no row, and before a row of day 2 (the next page's rows, whose
//     year line is lost: its header stands before them). Of the
//     rows there, the
//     page's are the longest chain whose days rise in the order the lines
//     stand; of two chains as long, the one whose rows stand nearer the places
//     the count gives them (year line + LINES_AFTER_YEAR_LINE + day, the sum
//     of the distances), then the one whose rows stand closer together.
//  4. A row inside the chain's span whose day has no row in the chain (two
//     rows swapped) is read at the day its label names, told; so is one before
//     the chain's first row or after its last, of a day the chain lacks, when
//     day 1's row (before) or day 31's (after) stands elsewhere, swapped with
//     it, or when there is no such row and it stands in one block of lines
//     with the chain (a page cut short), or when it stands right before the
//     chain's first row or right after its last and its day lies between
//     theirs and their neighbours' in the chain (rows 1 and 2, or 30 and 31,
//     swapped). Any other row (a copy, a row pasted in, another page's row of
//     a day the chain holds) is told and skipped:
//     those inside the span, before it, and right after the chain's last row.
//  5. A day without a row is told; nothing is made up for it.
//  6. A year line among the page's rows begins the next page when a page can
//     begin there (rule 1), the first row of the first days after it is of a
//     day that has its row already (a next page's rows begin again), and the
//     rows after it do not resume the page's days where they stopped (a row of
//     the day after the page's last before it, but right after as many rows as
//     the days before it, the last of the page's last day, under a year line with
//     its LINES_BEFORE_YEAR_LINE lines of header before it, none a row:
//     another page's lines pasted in); any other is a note, told and skipped.
//  7. A page without labelled rows in a source without labels: its rows are
//     read where counting puts them, up to the last that has a row's shape.
//  8. A year line without rows after it makes no page; it is told.
//  9. A source that ends inside a page's rows or its trailer is told.
//
// The rows chosen are decoded once, after the page is assembled.
#pragma once

#include <cstdint>

#include "day_rows.h"
#include "format_layout.h"
#include "line_events.h"

// Lines of figures one after the other before a page's rows that are a table
// pasted in, not the page's: one such line alone is a line pasted into its header.
constexpr int TABLE_ROWS = 2;
// Lines after a year line that may hold its rows: the page's 36 and blocks
// pasted among them.
constexpr int PAGE_REACH = 160;
// The days every month has: rows of as many days are a whole page's, but for its last days.
constexpr int FULL_MONTH_DAY = 28;
// The first days of a page, which its first rows hold but for a few lost or
// swapped; and a year line among rows after which the rows go on with one of
// these days that has its row already begins the next page.
constexpr int FIRST_DAYS = 4;
// A page of rows without labels: lines where counting puts its rows that may
// lack a row's shape (rows of blank days, a note among them).
constexpr int UNSHAPED_ROWS = 3;
// The rows of one page that the rules look at, at most: those within PAGE_REACH.
constexpr int MAX_PAGE_ROWS = PAGE_REACH;

// A line as the rules see it: its event and its source line.
struct EventLine {
    LineEvent event;
    std::int64_t line;
};

// What the page before tells of its year line.
struct YearBefore {
    bool known;            // a page was read before
    int year;
    bool text_known;       // its year line had the word at YEAR_COLUMN
    std::uint64_t before_word;
};

// Rule 1: the index of the first day row after the year line at `at`, or -1
// when none follows it within HEAD_REACH lines, no row of the first days
// stands before the next year line, or TABLE_ROWS lines of figures stand
// before the rows' place and the year line has not the text that `before`'s
// had (a table's heading). `count` lines are given; the caller gives
// HEAD_REACH after `at` unless the source ends first.
int first_row_after(const EventLine* lines, int count, int at, const YearBefore* before = nullptr);
// Rule 1: whether the year line at `at` stands right between two rows, of a
// later day after it: a note among them, which begins no page.
bool between_rows(const EventLine* lines, int count, int at);

// Rule 1 and 7, a source without labels: how many of the DAYS lines where
// counting puts the rows of the year line at `at` are its rows: 0 when they do
// not have a row's shape (all but UNSHAPED_ROWS of them), else up to the last
// that has it.
int unlabelled_rows_after(const EventLine* lines, int count, int at);

// Rule 2: what decided which of several year lines is a page's.
enum YearChoice : int {
    YEAR_ALONE = 0,        // the only year line before the rows
    YEAR_BY_TEXT = 1,      // it has the text before the year word that the page before's had
    YEAR_BY_SEQUENCE = 2,  // its year follows the page before's
    YEAR_BY_PLACE = 3,     // it stands where the line count puts it
    YEAR_BY_ORDER = 4,     // none of those decided: the last before the rows
    YEAR_SAME = 5,         // every one has the same year: the last before the rows, and the year is sure
    YEAR_BY_FORM = 6,      // the only one with the year word as the format writes it, at its column
};
// Of the year lines at `candidates` (`n` indexes into `lines`, rising), the
// page's; `counted` is the index where the line count puts it.
int choose_year_line(const EventLine* lines, const int* candidates, int n, const YearBefore& before, int counted,
                     YearChoice& choice);

// Rule 3 and 6: the index after the last line that may hold the rows of the
// page whose year line is at `at`: the next year line before rows (unless it
// is a note among the rows; year lines before the first row are rule 2's), a
// row of day 1 after rows of FULL_MONTH_DAY days and before one of day 2,
// PAGE_REACH lines on, or `count`. `notes` (at most `max_notes`)
// gets the indexes of the year lines that are notes among the rows.
int rows_end(const EventLine* lines, int count, int at, int* notes, int max_notes, int& note_count);

// Rule 6: whether the rows after the year line at `at` (up to the next year
// line) resume the days of the page before it, whose latest row before it
// is of `last_day`: a row of the day after, unless it stands right after rows of
// `last_day` days, the last of `last_day`, under a year line with a header
// before it (a next page whose rows begin anew after a page cut short).
bool rows_resume_after(const EventLine* lines, int count, int at, int last_day);

// Rule 6: a year line after rows of the days in `days` (a bit for each, day 1
// the lowest), whose first row of the first days after it is of `early_day`,
// is a note among them.
inline bool note_among_rows(std::uint32_t days, int early_day) {
    return days != 0 && (days >> (early_day - 1) & 1u) == 0;
}

// Rules 3 to 5: what becomes of each day row of a page.
enum RowFate : unsigned char {
    ROW_CHAIN = 0,    // one of the page's rows, read at its day
    ROW_SWAPPED = 1,  // read at its day, out of the order of the days (rule 4)
    ROW_TWICE = 2,    // its day is read from another row: skipped
    ROW_BEFORE = 3,   // between the year line and the page's rows: skipped
    ROW_AFTER = 4,    // right after the page's last row: skipped
};
struct RowOfPage {
    std::int64_t line;
    int day;
};
struct RowJudgement {
    RowFate fate;
    int other;   // ROW_TWICE: the row its day is read from; ROW_SWAPPED: the chain's row of a later day before it,
                 // or of an earlier one after it; ROW_BEFORE, ROW_AFTER: the chain's first or last row
    bool before_earlier;  // ROW_SWAPPED: `other` is of an earlier day after it
};
// Judges the `count` rows of a page in the order they stand (at most
// MAX_PAGE_ROWS), the year line on `year_line`. Every row after the chain's
// last is ROW_AFTER: the caller tells those that stand right after it and
// leaves the others to the lines between pages.
void judge_page_rows(const RowOfPage* rows, int count, std::int64_t year_line, RowJudgement* judged);
