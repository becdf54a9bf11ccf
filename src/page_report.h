// What a page held that does not read as the layout expects: its findings,
// each with what it found in a form of its own, where its year line stood, and
// the report of the page read last that the run turns into warnings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>

#include "format_layout.h"

// The kinds of finding. The reader only notes these; the run tells them.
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
    FINDING_ROW_LABEL = 11,         // PAGES_COUNT: a day row labelled with another day than its place
    FINDING_NO_ROWS = 12,           // a year line whose next lines are no day rows
    FINDING_ROW_TWICE = 13,         // PAGES_FIND: a day row whose day has its row already
    FINDING_NOT_A_ROW = 14,         // PAGES_FIND: a line among the day rows that is no day row
    FINDING_ROW_MISSING = 15,       // PAGES_FIND: days without a row among the page's rows
    FINDING_ROW_ORDER = 16,         // PAGES_FIND: a day row after the row of a later day
    FINDING_ROWS_CUT = 17,          // PAGES_FIND: the page's rows end before day 31's, with the source going on
    FINDING_ROW_OUTSIDE = 18,       // PAGES_FIND: a day row before the page's rows in order, or after them
    FINDING_YEAR_RIVAL = 19,        // PAGES_FIND: another year line before the same day rows as the page's
    FINDING_TRAILER_CUT = 20,       // the source ends inside the last page's trailer
    FINDING_ROW_RIVAL = 21,         // PAGES_FIND: a day row whose day has its row already, with other fields
};
constexpr int FINDING_KINDS = 22;

// The first characters of a line, as a finding quotes them.
constexpr std::size_t LABEL_WIDTH = 8;

// What each kind of finding holds beside its line and column.
struct LongLineFinding {    // FINDING_LONG_LINE
    bool lone_cr;           // it holds a CR that ends no line
    bool row_whole;         // PAGES_FIND: a day row, read from its first piece, the others passed over
    bool one_line;          // PAGES_FIND: any line, one line by its first piece, the others passed over
};
struct CellFinding {        // FINDING_IGNORED_TEXT, _UNREADABLE, _TOO_LARGE, _ATTRIBUTE_DECIMAL
    int day;                // from 1
    int month;              // from 1
    std::int32_t value;     // the Cell value it gave
    unsigned char field[FIELD_WIDTH];
    std::int64_t number_end;  // offset in the field where the number ended
};
struct NoYearFinding {      // FINDING_NO_YEAR
    std::int64_t word_column;        // where "Kalenderjahr" stands, 0 when nowhere
    bool word_at_year;               // the word stands where it should, but no year follows it
    std::int64_t other_case_column;  // where the word stands in other letters, 0 when nowhere
    bool year_after_other_case;      // PAGES_FIND: the year after the word in other letters was read: `year`
    int year;
};
struct YearFinding {        // FINDING_YEAR_TEXT, FINDING_YEAR_RANGE
    int year;
    unsigned char text[24];  // for text after the year: its first characters
    std::size_t text_length;
};
struct StrayLinesFinding {  // FINDING_STRAY_LINES
    std::int64_t lines;     // how many
    bool whole_source;      // the whole source was searched for a page
    std::int64_t row_line;  // PAGES_FIND: the first of them that is a labelled day row, 0 for none
};
struct ShortRowFinding {    // FINDING_SHORT_ROW
    int day;
    int month;              // the first month whose value text it cuts
};
struct BlankDayFinding {    // FINDING_BLANK_DAY
    int day;
    int month;
    int year;               // the page's year, which has that day
};
struct RowLabelFinding {    // FINDING_ROW_LABEL
    int place;              // the day whose place the row stands on
    int day;                // the day its label gives, 0 for none
    unsigned char label[LABEL_WIDTH];
    int rows_off;           // +1 a line too many above it, -1 one missing, 0 neither shows
    bool row_missing;       // with rows_off -1: no row of the page is labelled with the day of its place
};
struct NoRowsFinding {      // FINDING_NO_ROWS
    int year;               // the year on the line, for a line found with "Kalenderjahr"
    bool counted_place;     // PAGES_COUNT: the lines where counting puts the day rows
    bool at_end;            // nothing but the end of the source follows it
    int labelled;           // with counted_place: how many of those lines are labelled with a day
    unsigned char label[LABEL_WIDTH];  // with counted_place: the first of those lines
    int among_rows_day;     // it stands among day rows, which go on after it with this day's; 0 when not
};
struct RowFinding {         // FINDING_ROW_TWICE, _NOT_A_ROW, _ROW_MISSING, _ROW_ORDER, _ROWS_CUT, _ROW_OUTSIDE,
                            // _ROW_RIVAL
    int day;                // the day of the row; for days missing, the first; for a cut, the last row's; for a
                            // line that is no day row, the day of the row before it
    int last_day;           // for days missing, the last; for a row out of order, the later day before it; for a
                            // line that is no day row, the day of the row after it
    std::int64_t other_line;  // the row that has the day already; the row before the days missing; for a row
                              // outside, the first or last of the page's rows in order; for a cut, the next
                              // page's year line when its rows go on with the day after (0 for none)
    unsigned char text[LABEL_WIDTH];  // for a line that is no day row: its first characters
    std::size_t text_length;
    bool year_note;         // a line that is no day row holds "Kalenderjahr" and a year: `year`
    int year;
    bool after;             // a row outside: it stands after the page's rows, not before them
    bool unlabelled;        // a cut: the rows carry no day labels, and the place after them holds no row
    bool before_earlier;    // a row out of order: it stands before the row of an earlier day, `last_day`, not
                            // after the row of a later one
};

struct YearRivalFinding {   // FINDING_YEAR_RIVAL, at the line not taken
    int year;               // the year on it
    std::int64_t page_line; // the page's year line
    int page_year;
    int choice;             // what chose the page's (a YearChoice of page_rules.h)
};
struct TrailerCutFinding {  // FINDING_TRAILER_CUT, at the last line of the source
    std::int64_t page;      // the last page
    std::int64_t lines;     // the trailer lines there are
    std::int64_t expected;  // the lines a trailer has
    bool in_last_line;      // all are there, but the last ends without its line end
};

using FindingDetail = std::variant<std::monostate, LongLineFinding, CellFinding, NoYearFinding, YearFinding,
                                   StrayLinesFinding, ShortRowFinding, BlankDayFinding, RowLabelFinding,
                                   NoRowsFinding, RowFinding, YearRivalFinding, TrailerCutFinding>;

// The first finding of one kind on a page.
struct Finding {
    std::int64_t line;    // source line, from 1, as an editor counts them
    std::int64_t column;  // from 1; for a field, its first character; for year text, where it starts
    FindingDetail detail;
};

// What a finding holds, read as the kind that its kind has; a default one
// when it holds another, which the reader never notes.
template <class T>
const T& detail_of(const Finding& f) {
    static const T none{};
    const T* d = std::get_if<T>(&f.detail);
    return d != nullptr ? *d : none;
}

// What the labels of a page's rows show of a line too many or missing among them.
enum RowsOffCause : int {
    ROWS_OFF_AMONG_ROWS = 0,   // a line too many or missing among the rows
    ROWS_OFF_ROW_MISSING = 1,  // a day has no row
    ROWS_OFF_BEFORE_ROWS = 2,  // a line missing before them: day 1's row stands before its place
};

// What the lines that stand where the layout has none hold.
struct ExtraLines {
    std::int64_t first;       // source line of the first, 0 when there are none
    std::int64_t count;
    std::int64_t form_feed;   // lines with a form feed and nothing but white space
    std::int64_t text_line;   // the first line with text, 0 when none
    unsigned char sample[32]; // its first characters
    std::size_t sample_length;
    std::int64_t rows;        // lines labelled as day rows
    std::int64_t row_line;    // the first of them, 0 when none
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
    RowsOffCause rows_off_cause;        // what the labels show of the line too many or missing; the same
    RowsOffCause previous_rows_off_cause;  // of the page before
    std::int64_t no_rows_line;          // counting: the first line where the day rows stand but are none, 0 for
    std::int64_t previous_no_rows_line; // day rows; the same of the page before
    bool realigned;                     // PAGES_FIND: some row was not read where counting puts it
    bool proven;                        // the page's rows are day rows: by their labels, or by their shape
    int rows;                           // the day rows read
    bool empty_source;                  // the source holds no line at all
    bool searched_at_end;               // lines that made no page were searched for a year line
    unsigned char first_bytes[64];      // the first bytes of the source, to tell what else it may be
    std::size_t first_length;
};

// Clears the counts of the findings of the page before.
void clear_counts(PageReport& report);

// Notes a finding of `kind`; returns the Finding to fill in when it is the
// first of its kind on the page, else null.
Finding* note_finding(PageReport& report, FindingKind kind, std::int64_t line);

// Forgets what the line `line` gave, where it gave the only finding of its
// kind: it turned out to be no day row.
void forget_line(PageReport& report, std::int64_t line);
