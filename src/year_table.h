// The Year table: the cells of one year page, the Cell value codes and the
// Evaluation modes shared by the reader, the writers and the run.
#pragma once

#include <cstdint>

#include "format_layout.h"

// Whether `year` of the Gregorian calendar has 29 February.
constexpr bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A Cell value is in tenths when zero or more; negative values are codes.
constexpr std::int32_t CELL_DASHES = -1;      // "   ----": no measurement
constexpr std::int32_t CELL_STARS = -2;       // "   ****": measurement failed
constexpr std::int32_t CELL_BLANK = -3;       // seven blanks: no such day
constexpr std::int32_t CELL_UNREADABLE = -4;  // anything else that is no number

// Which records a run writes: one per day, per month or per year.
enum EvaluationMode : int { MODE_DAY = 0, MODE_MONTH = 1, MODE_YEAR = 2 };

struct YearTable {
    std::int32_t value[DAYS][MONTHS];       // [day - 1][month - 1]
    unsigned char attribute[DAYS][MONTHS];  // the byte after each value text
    int year;                               // as printed on the page
    bool dashes;                            // some cell held "   ----"
};

// Valid cells are written; blank cells are neither written nor counted;
// every other cell is invalid.
inline bool cell_is_valid(std::int32_t v) { return v >= 0; }
inline bool cell_is_invalid(std::int32_t v) { return v < 0 && v != CELL_BLANK; }
