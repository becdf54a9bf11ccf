// What the pages of a source held, turned into events: what happened, where,
// how often. A page read off its lines is told once, at its root cause, and
// what follows from it is only counted. No words here: page_warnings makes
// each event a line.
#pragma once

#include <cstdint>
#include <vector>

#include "line_input.h"
#include "page_layout.h"
#include "run_settings.h"

enum PageEventKind : int {
    EVENT_FINDING = 0,            // the first finding of `finding` on `page`
    EVENT_REPEATS = 1,            // `count` more findings of `finding` on `page`, up to `last_line`
    EVENT_PAGE_OFF = 2,           // counting: `page` and the ones after it are read `shift` lines off; the cause
                                  // is `growth` lines too many (or missing, when negative) before it
    EVENT_PAGES_GROW = 3,         // counting: every page from `first_page` on is `growth` lines longer (shorter)
    EVENT_OFF_SUMMARY = 4,        // counting: pages `first_page` to `last_page`, read off their lines, gave
                                  // `count` findings that follow from that
    EVENT_PAGE_MOVED = 5,         // finding: `page` was read from its year line, `shift` lines off
    EVENT_WORD_COLUMN = 6,        // finding: `page`'s year word stands at another column; read there
    EVENT_COLUMN_REPEATS = 7,     // `count` more pages with the year word at `column`
    EVENT_RANGE_REPEATS = 8,      // `count` more pages with a year outside the usual years
    EVENT_EMPTY_SOURCE = 9,       // the source holds no line at all
    EVENT_AFTER_END_OF_TEXT = 10, // `count` bytes in `lines` lines stand after a Ctrl-Z
    EVENT_YEAR_REPEATED = 11,     // `page` has the year `count`, as page `first_page` (year line `last_line`)
                                  // before it has
    EVENT_YEAR_LOWER = 12,        // `page`'s year `count` is lower than `shift`, the year of the page before,
                                  // page `first_page` (year line `last_line`)
};

struct PageEvent {
    PageEventKind kind;
    std::int64_t line;    // the source line it is told at
    std::int64_t column;  // orders events told at one line; for EVENT_COLUMN_REPEATS, the column
    FindingKind finding = FINDING_LONG_LINE;
    std::int64_t count = 0;
    std::int64_t lines = 0;
    std::int64_t shift = 0;
    std::int64_t growth = 0;
    std::int64_t first_page = 0;
    std::int64_t last_page = 0;
    std::int64_t last_line = 0;
    const PageReport* page = nullptr;  // the page the event is about, while it is the page read last
};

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
