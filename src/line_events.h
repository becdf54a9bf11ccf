// The first stage of finding pages: each line of a source classified on its
// own, from its bytes alone, into one event. page_rules.h assembles pages
// from these events.
#pragma once

#include <cstdint>

#include "line_input.h"

enum LineKind : unsigned char {
    LINE_BLANK = 0,      // nothing but white space (a form feed, say)
    LINE_TEXT = 1,       // anything else: words, a rule line, a header
    LINE_YEAR = 2,       // "Kalenderjahr", white space and a year (or the word in other letters and a year at the
                         // year's column)
    LINE_YEAR_WORD = 3,  // "Kalenderjahr" with no year after it
    LINE_ROW = 4,        // a day row: its label (offsets 0 to 14) is blanks, a day from 1 to 31, an optional point
    LINE_SHAPED = 5,     // no day in its label and no letters there, but text where a row has its fields
};

struct LineEvent {
    LineKind kind;
    bool long_line;       // longer than a line piece: the rest of it is passed over
    bool figures;         // LINE_SHAPED: a field reads as a value, "   ----" or "   ****" (not a rule line)
    bool remark;          // LINE_YEAR: the word at another column than YEAR_COLUMN and text after the year: a
                          // note, never a page's year line
    bool other_letters;   // LINE_YEAR: the word in other letters (at YEAR_COLUMN), "kalenderjahr 1994"
    bool utf8_before;     // LINE_YEAR: bytes outside ASCII before the word, as UTF-8 sequences
    int day;              // LINE_ROW: the day its label gives
    int year;             // LINE_YEAR
    std::int64_t column;  // LINE_YEAR, LINE_YEAR_WORD: where the word stands, from 1
    std::uint64_t before_word;  // LINE_YEAR at YEAR_COLUMN: a digest of the YEAR_OFFSET bytes before the word
};

// The event of a line, from its first piece (`line.continues` tells whether
// more pieces follow): a pure function of those bytes.
LineEvent classify_line(const Line& line);

// Whether a line of this event may be a page's year line.
inline bool year_line_event(const LineEvent& e) { return e.kind == LINE_YEAR && !e.remark; }
