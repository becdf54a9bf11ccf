// -pages find: the lines of a source held in a bounded window, each with its
// event, from which page_rules assembles one page at a time. The stream is
// only ever read forward; no line is read twice.
#pragma once

#include <cstdint>
#include <memory>

#include "page_rules.h"

// The lines the window holds at most: a year line, the lines after it that
// may hold its rows, and enough behind and ahead to decide where pages begin.
constexpr int WINDOW_LINES = 1 + PAGE_REACH + HEAD_REACH + LINES_AFTER_YEAR_LINE + DAYS + 2 * LINES_BEFORE_YEAR_LINE;
// The lines' text is kept in a ring of this many (a power of two, at least WINDOW_LINES).
constexpr int TEXT_RING = 256;
static_assert(TEXT_RING >= WINDOW_LINES && (TEXT_RING & (TEXT_RING - 1)) == 0);

struct PageFinder {
    // Line i of the window is events[base + i], its text at
    // text[((first + i) % TEXT_RING) * LINE_LIMIT].
    std::unique_ptr<EventLine[]> events;  // 2 * WINDOW_LINES, compacted when full
    std::unique_ptr<std::uint32_t[]> lengths;  // alike: the characters of each line's first piece
    std::unique_ptr<unsigned char[]> text;
    int base;
    int count;
    std::int64_t first;   // the lines dropped from the window so far
    bool ended;           // no further line: the source ended, or a read failed
    YearBefore before;    // what the page read last tells of its year line
};

// Takes the window's memory; false when there is none to take.
bool start_page_finder(PageFinder& finder);
