// The words of the warnings about pages: each event of the diagnosis made one
// line, "<what was found>; <what was done>[; <what to do>]".
#pragma once

#include <string>
#include <vector>

#include "messages.h"
#include "page_diagnosis.h"
#include "page_layout.h"
#include "run_settings.h"

// One event as the line that tells it; `reading` and `dates` are the run's.
std::string event_text(const PageEvent& event, PageReading reading, DateStyle dates);

// What the warnings of a run keep from page to page.
struct PageWarnings {
    PageDiagnosis diagnosis;
    DateStyle dates;
    std::vector<PageEvent> events;  // told and cleared after each page
};

void start_page_warnings(PageWarnings& warnings, PageReading reading, DateStyle dates);

// Warns about what the page read last held.
void report_findings(MessageLog& log, PageWarnings& warnings, const PageReport& page);

// Once the pages are read: the summaries of what was not told one by one, an
// empty source, and text after a Ctrl-Z (`after`, from after_end_of_text).
void finish_page_warnings(MessageLog& log, PageWarnings& warnings, const PageReport& page,
                          const AfterEndOfText& after);
