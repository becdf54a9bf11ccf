// -pages find: a page at hand, read straight from the stream. Not a rule of
// its own: a shortcut taken only where the rules of page_rules.h, given the
// same lines, assemble the page exactly as it is read here.
//
// A page is at hand when, from the page before's rows' end (the source's
// start for the first page), the text at hand holds:
//  - as many quiet lines as counting puts before the year line (the trailer
//    before and LINES_BEFORE_YEAR_LINE), a quiet line being a blank one, text,
//    or a line of a row's shape without figures (a rule line);
//  - the year line, "Kalenderjahr" at YEAR_COLUMN with a year and no remark;
//  - LINES_AFTER_YEAR_LINE quiet lines;
//  - the rows of days 1 to 31 in order, each a whole line (no longer than a
//    piece) whose label gives its day;
//  - then at most QUIET_REACH quiet lines, the next year line (no remark), at
//    most HEAD_REACH - 1 quiet lines, and a row of one of the FIRST_DAYS.
// Then rule 1 begins the page at its year line, where counting puts it and
// alone before its rows (rule 2); rule 3 ends its rows at the next year line,
// which begins the next page (rule 6); the rows are one chain with nothing
// outside it (rules 4 and 5), and the page is neither cut (rule 9) nor without
// labels (rule 7). The page is read as take_labelled_rows would read it: its
// year line and each row decoded once, by the same functions. Anything else,
// and a page whose lines are not all at hand, is left to the rules.
#pragma once

#include "page_layout.h"

// Quiet lines after a page's rows before the next year line, at most, for a
// page to be at hand (a trailer of dashes is DASH_TRAILER_LINES).
constexpr int QUIET_REACH = 2 * (DASH_TRAILER_LINES + LINES_BEFORE_YEAR_LINE);
// The text a page at hand is looked for in: a read is made first when less is
// at hand, and once more when the look stops for want of text.
constexpr std::size_t AT_HAND_BYTES = 8 * 1024;
static_assert(AT_HAND_BYTES <= SOURCE_BLOCK);
// The next year line and its first row stand where rule 3 looks for them.
static_assert(1 + LINES_AFTER_YEAR_LINE + DAYS + QUIET_REACH + HEAD_REACH <= PAGE_REACH);

// Reads the next page when it is at hand, into `table`, and gives what
// finish_page gives in `result`; false, taking nothing from `in`, else.
bool read_page_at_hand(SourceStream& in, YearTable& table, PageReader& reader, PageResult& result);
