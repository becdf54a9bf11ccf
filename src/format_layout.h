// The numbers of the QUORVA "VI.0" page layout, in one place: the lines of a
// page, where the year stands, the fields of a day row, the years it holds.
#pragma once

#include <cstddef>

// A page: 8 lines, the year line, 5 lines, 31 day rows, then the trailer.
constexpr int DAYS = 31;
constexpr int MONTHS = 12;
constexpr int LINES_BEFORE_YEAR_LINE = 8;
constexpr int LINES_AFTER_YEAR_LINE = 5;
constexpr int LINES_BEFORE_DAY_ROWS = LINES_BEFORE_YEAR_LINE + 1 + LINES_AFTER_YEAR_LINE;  // 14
constexpr int TRAILER_LINES = 16;
constexpr int DASH_TRAILER_LINES = TRAILER_LINES + 1;  // when a cell of the page held "   ----"
constexpr int PAGE_LINES = LINES_BEFORE_DAY_ROWS + DAYS + TRAILER_LINES;            // 61
constexpr int DASH_PAGE_LINES = LINES_BEFORE_DAY_ROWS + DAYS + DASH_TRAILER_LINES;  // 62

// "Kalenderjahr" stands at this offset of the year line, column 55 as an
// editor counts, then white space and the year.
constexpr std::size_t YEAR_OFFSET = 54;
constexpr std::size_t YEAR_COLUMN = YEAR_OFFSET + 1;
constexpr char YEAR_WORD[] = "Kalenderjahr";
constexpr std::size_t YEAR_WORD_LENGTH = sizeof YEAR_WORD - 1;
// The years a page is expected to hold; others are taken as they stand, with a warning.
constexpr int FIRST_USUAL_YEAR = 1000;
constexpr int LAST_USUAL_YEAR = 9999;

// A day row: a label of 15 characters, not read, then one field a month of 7
// characters of value text and an attribute character.
constexpr std::size_t FIRST_FIELD = 15;
constexpr std::size_t VALUE_TEXT_WIDTH = 7;
constexpr std::size_t FIELD_WIDTH = VALUE_TEXT_WIDTH + 1;
constexpr std::size_t FIELDS_IN_ROW = FIELD_WIDTH * MONTHS;  // 96
constexpr std::size_t ROW_END = FIRST_FIELD + FIELDS_IN_ROW;  // 111
