// The two readers of year pages: by counting lines, as the format is laid out,
// or each from its year line with its rows placed by their labels. The parts
// they are made of: page_report (findings), year_line, day_rows, page_search.
#pragma once

#include <cstddef>
#include <cstdint>

#include "day_rows.h"
#include "format_layout.h"
#include "line_input.h"
#include "page_finder.h"
#include "page_report.h"
#include "page_search.h"
#include "run_settings.h"
#include "year_line.h"
#include "year_table.h"

// Reads the pages of one source, one after the other: how it places them and
// decodes their rows, what links one page to the next, and the report of the
// page read last.
struct PageReader {
    PageReading reading;
    std::int64_t pages;     // the pages begun so far
    // Counting reads a page's trailer at its end; finding, at the start of
    // the next page, where it is whatever stands before the next year line.
    int trailer_before;     // the page before's trailer as counting takes it
    DayRows rows;
    PageReport report;
    PageFinder finder;      // PAGES_FIND: the lines held, and what the page before's year line had
    bool shortcut = true;   // PAGES_FIND: a page at hand is read straight from the stream (page_at_hand.h)
    std::int64_t at_hand = 0;  // the pages read so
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
// it was. With PAGES_COUNT the page is read where counting puts it, and a year
// line that is elsewhere is only looked for, to tell where it stands; whether
// its rows are day rows is `reader.report.proven`. With PAGES_FIND a page is a
// year line with day rows after it, proven by their labels (or, in a source
// without labels, by their shape), each row read at the day its label names;
// a page is read only when proven.
PageResult read_year_page(SourceStream& in, YearTable& table, PageReader& reader);

// PAGES_FIND: the next page from its year line, as the rules of page_rules.h
// assemble it (page_finder.cpp).
PageResult read_found_page(SourceStream& in, YearTable& table, PageReader& reader);

// A page read: counted, its blank days noted, the next page's trailer before it known.
PageResult finish_page(SourceStream& in, YearTable& table, PageReader& reader, int rows, bool truncated);

// Clears the dash flag and reads and decodes the 31 day rows where counting
// puts them, keeping their labels in `reader`. Returns the number of rows
// read; the rows after them are left blank.
int read_day_rows(SourceStream& in, YearTable& table, PageReader& reader);
