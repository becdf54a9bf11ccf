// The search for a page's year line: the first line after the page before's
// day rows that holds "Kalenderjahr" and a year and whose day rows follow it,
// within reach of where counting puts it or, with PAGES_FIND, however far.
#pragma once

#include <cstdint>

#include "day_rows.h"
#include "line_input.h"
#include "page_report.h"
#include "year_line.h"

// How far past where counting puts a year line the search for it goes before
// the counted place is read as a page with a damaged year line; with
// PAGES_FIND the search then goes on to the end of the source.
constexpr int YEAR_SEARCH_REACH = 30;

// Reads `count` lines again after a search went back: noted the first time.
void skip_lines_again(SourceStream& in, int count);

// Whether the lines after a year line at `column` (the stream stands after
// it) are day rows: one labelled with its day within HEAD_REACH lines, before
// another year line and with no figures before the rows' place (`first_day`
// tells its day); or, in a source whose rows have no labels
// (`rows.labelled_source` false), rows of the shape of day rows where counting puts them.
// `rows` tells whether the source's rows carry labels, and what the page
// before's year line had; with `own_head` (this one has it too) a year line
// before the rows without it is a note.
RowsProof prove_after_year(SourceStream& in, std::int64_t column, const DayRows& rows, bool own_head,
                           int& first_day);

// Notes a line with "Kalenderjahr" and a year whose lines after it are no day rows.
// `among_rows_day`: it stands among day rows, which go on after it with that day's.
void note_no_rows(PageReport& report, const Candidate& c, bool at_end, int among_rows_day = 0);

// Goes back to where the page before's day rows end (the start of the source
// for the first page) and looks at the lines from there to YEAR_SEARCH_REACH
// past where counting puts the year line, `counted` lines on: the first that
// holds "Kalenderjahr" and a year, at any column, and whose day rows follow
// it, is the page's year line; a remark (the word at another column than
// YEAR_COLUMN, text after the year) never is. Those whose rows do not follow are noted, with
// `note_refuted`, but for the line `skip`, told already. Tells too whether the
// day rows stand where counting puts them. Goes back there again. Returns
// false when it cannot go back.
bool search_year_line(SourceStream& in, Placement& p, PageReport& report, int trailer, int counted,
                      bool note_refuted, std::int64_t skip, const DayRows& rows);
