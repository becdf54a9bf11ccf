// Turns what the reader noted about a page into warning lines: one per kind and
// page, then a count of the repeats; a page read off its lines told once, at
// its root cause, and what follows from it summed up.
#pragma once

#include <cstdint>

#include "messages.h"
#include "page_layout.h"

// What the warnings of a run remember from page to page.
struct PageWarnings {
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
};

void start_page_warnings(PageWarnings& state, PageReading reading);

// Warns about what the page read last held.
void report_findings(MessageLog& log, PageWarnings& state, const PageReport& report);

// The summaries of what was not told one by one, and what the source's end
// shows (an empty source, text after a Ctrl-Z); once the pages are read.
void finish_page_warnings(MessageLog& log, PageWarnings& state, const PageReport& report, SourceStream& in);
