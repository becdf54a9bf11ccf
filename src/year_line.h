// The year line of a page: "Kalenderjahr", white space and the year, at
// YEAR_OFFSET where the layout puts it, or anywhere on a line that is taken
// for a year line; and what a year line shows that is worth telling.
#pragma once

#include <cstddef>
#include <cstdint>

#include "line_input.h"
#include "page_report.h"

// Scans "Kalenderjahr <integer>" at YEAR_OFFSET of a line. Returns false, and
// leaves `year` alone, when the line does not match.
bool scan_year(const Line& line, int& year);

// "Kalenderjahr", white space and an integer at `at`. `end` is where the
// integer's digits end.
bool scan_year_at(const Line& line, std::size_t at, int& year, std::size_t& end);

// The same with the word in any letters, upper or lower case.
bool scan_year_any_case(const Line& line, std::size_t at, int& year);

// Where "Kalenderjahr" stands in the line from `from` on, npos for nowhere.
std::size_t find_year_word(const Line& line, std::size_t from = 0);

// Notes a year line that gives no year, and where its word stands if
// anywhere in it.
void note_no_year(PageReport& report, const Line& line);

// Notes what a year line that gave `year`, its digits ending at `end`, shows.
void note_year(PageReport& report, const Line& line, int year, std::size_t end);

// A line that holds "Kalenderjahr" and a year, somewhere, that may be a
// page's year line.
struct Candidate {
    int index;  // lines after the mark
    std::int64_t line;
    std::int64_t column;
    int year;
    bool utf8_before;  // bytes outside ASCII before the word, as UTF-8 sequences
    bool note;         // at another column than YEAR_COLUMN, with text after the year: a remark, never
                       // a page's year line
    bool usual;        // at YEAR_COLUMN, with what the page before's year line had before the word
};

// The first "Kalenderjahr" with a year on a whole line.
bool candidate_on(const Line& line, int index, Candidate& c);

// Whether a line read after a year line at `column` is another year line,
// which ends what the first one may own: a year line at another column after
// one at YEAR_COLUMN is a note.
bool ends_year_line(const Line& line, std::int64_t column);
