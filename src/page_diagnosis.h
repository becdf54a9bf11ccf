// What the pages of a source held, turned into events: what happened, where,
// how often. A page read off its lines is told once, at its root cause, and
// what follows from it is only counted. No words here: page_warnings makes
// each event a line.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "line_input.h"
#include "page_layout.h"
#include "run_settings.h"

// What each kind of finding is, for the diagnosis and for its words.
struct FindingTraits {
    bool follows_from_shift;  // counting: it follows from reading a page off its lines
    bool of_rows_read_off;    // what a page's rows show as rows, no news when they are read off their lines
    bool of_fields;           // what the fields of a day row show
    bool repeats_told;        // its repeats on a page are told in one line of their own
};
constexpr FindingTraits FINDING_TRAITS[FINDING_KINDS] = {
    //  shift  rows off fields repeats
    {false, false, false, true},   // FINDING_LONG_LINE
    {true, false, false, false},   // FINDING_NO_YEAR
    {true, false, true, true},     // FINDING_IGNORED_TEXT
    {true, false, true, true},     // FINDING_UNREADABLE
    {true, false, true, true},     // FINDING_TOO_LARGE
    {true, false, false, false},   // FINDING_STRAY_LINES: the last page's trailer, pushed past the end
    {true, false, false, false},   // FINDING_YEAR_TEXT
    {true, false, false, false},   // FINDING_YEAR_RANGE
    {true, false, true, false},    // FINDING_ATTRIBUTE_DECIMAL
    {true, true, true, true},      // FINDING_SHORT_ROW
    {true, true, false, true},     // FINDING_BLANK_DAY
    {true, true, false, true},     // FINDING_ROW_LABEL
    {true, true, false, true},     // FINDING_NO_ROWS: counting, the lines where the day rows stand are none
    {false, false, false, true},   // FINDING_ROW_TWICE: -pages find reads no page off its lines
    {false, false, false, true},   // FINDING_NOT_A_ROW
    {false, false, false, true},   // FINDING_ROW_MISSING
    {false, false, false, true},   // FINDING_ROW_ORDER
    {false, false, false, false},  // FINDING_ROWS_CUT
    {false, false, false, true},   // FINDING_ROW_OUTSIDE
    {false, false, false, true},   // FINDING_YEAR_RIVAL
    {true, false, false, false},   // FINDING_TRAILER_CUT: read off its lines, the last page's trailer seems short
    {false, false, false, true},   // FINDING_ROW_RIVAL
};

enum PageEventKind : int {
    EVENT_FINDING = 0,            // the first finding of its kind on `page`
    EVENT_REPEATS = 1,            // more findings of a kind on `page`
    EVENT_PAGE_OFF = 2,           // counting: `page` and the ones after it are read off their lines, and why
    EVENT_PAGES_GROW = 3,         // counting: every page from one on is longer (shorter) than the layout's
    EVENT_OFF_SUMMARY = 4,        // counting: the findings that follow from pages read off their lines
    EVENT_PAGE_MOVED = 5,         // finding: `page` was read from its year line, off where counting puts it
    EVENT_WORD_COLUMN = 6,        // finding: `page`'s year word stands at another column; read there
    EVENT_COLUMN_REPEATS = 7,     // more pages with the year word at `column`
    EVENT_RANGE_REPEATS = 8,      // more pages with a year outside the usual years
    EVENT_EMPTY_SOURCE = 9,       // the source holds no line at all
    EVENT_AFTER_END_OF_TEXT = 10, // bytes stand after a Ctrl-Z
    EVENT_YEAR_REPEATED = 11,     // `page` has the year of the page before
    EVENT_YEAR_LOWER = 12,        // `page`'s year is lower than the page before's
};

// What each kind of event holds beside its line.
struct FindingEvent {       // EVENT_FINDING, EVENT_REPEATS
    FindingKind finding;
    std::int64_t more;       // EVENT_REPEATS: how many more than the first
    std::int64_t last_line;  // EVENT_REPEATS: the line of the last
};
struct PageOffEvent {       // EVENT_PAGE_OFF
    std::int64_t shift;      // how many lines off the page is read (before: negative)
    std::int64_t growth;     // how many lines too many (missing: negative) stand before it
};
struct PagesGrowEvent {     // EVENT_PAGES_GROW
    std::int64_t growth;     // by how many lines each page is longer (shorter)
    std::int64_t first_page;
};
struct OffSummaryEvent {    // EVENT_OFF_SUMMARY
    std::int64_t findings;
    std::int64_t first_page;
    std::int64_t last_page;
};
struct PageMovedEvent {     // EVENT_PAGE_MOVED
    std::int64_t shift;
};
struct RepeatedPagesEvent { // EVENT_COLUMN_REPEATS, EVENT_RANGE_REPEATS
    std::int64_t pages;
};
struct AfterEndEvent {      // EVENT_AFTER_END_OF_TEXT
    std::int64_t bytes;
    std::int64_t lines;
};
struct YearOrderEvent {     // EVENT_YEAR_REPEATED, EVENT_YEAR_LOWER
    int year;                // the page's
    int year_before;         // the page before's
    std::int64_t page_before;
    std::int64_t line_before;  // its year line
};

using EventDetail = std::variant<std::monostate, FindingEvent, PageOffEvent, PagesGrowEvent, OffSummaryEvent,
                                 PageMovedEvent, RepeatedPagesEvent, AfterEndEvent, YearOrderEvent>;

struct PageEvent {
    PageEventKind kind;
    std::int64_t line;    // the source line it is told at
    std::int64_t column;  // orders events told at one line; for EVENT_COLUMN_REPEATS, the column
    EventDetail detail = {};
    const PageReport* page = nullptr;  // the page the event is about, while it is the page read last
};

// What an event holds, read as the kind its kind has; a default one when it
// holds another, which the diagnosis never makes.
template <class T>
const T& detail_of(const PageEvent& e) {
    static const T none{};
    const T* d = std::get_if<T>(&e.detail);
    return d != nullptr ? *d : none;
}

// A page's year and where it stands.
struct PageYear {
    int year;
    std::int64_t line;
    std::int64_t page;
};

// What the diagnosis remembers from page to page.
struct PageDiagnosis {
    PageReading reading;
    std::int64_t shift;        // how many lines off counting reads the pages now; 0 on their lines
    std::int64_t growth;       // by how much the shift changed at the page before
    std::int64_t growth_page;  // the page at which the pages began to be read off
    std::int64_t word_column;  // the column of the year word on the page before, when not where it belongs
    std::int64_t column_repeats;     // later pages with the word at that column, not told one by one
    std::int64_t column_first_line;
    std::int64_t range_repeats;      // later pages with a year outside the usual years
    std::int64_t range_first_line;
    bool range_told;
    std::int64_t off_findings;       // findings on pages read off their lines, not told one by one
    std::int64_t off_first_line;
    std::int64_t off_first_page;
    std::int64_t off_last_page;
    PageYear before;  // the year of the page before that gave its own, page 0 for none yet
};

void start_page_diagnosis(PageDiagnosis& state, PageReading reading);

// Appends the events of the page read last to `events`, in the order they
// are to be told.
void diagnose_page(PageDiagnosis& state, const PageReport& page, std::vector<PageEvent>& events);

// Appends what was held back until the pages were read: the summaries of what
// was not told one by one, an empty source, and text after a Ctrl-Z.
void finish_diagnosis(PageDiagnosis& state, const PageReport& page, const AfterEndOfText& after,
                      std::vector<PageEvent>& events);
