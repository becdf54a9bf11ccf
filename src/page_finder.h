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

// A page at hand (page_at_hand.h) remembers the quiet lines it saw, as a line
// with the same bytes has the same event: in 2^QUIET_SLOT_BITS places, by the
// line's first bytes.
constexpr int QUIET_SLOT_BITS = 6;
constexpr int QUIET_PLACES = 1 << QUIET_SLOT_BITS;
// The bytes of a remembered line, its line end included, at most.
constexpr std::size_t QUIET_WIDTH = 128;

// What a page at hand found after its rows, up to the next page's first row:
// the next page is at hand from there without a look at those lines again.
struct AheadOfPage {
    bool known;
    std::int64_t at_line;      // the source line after the rows, where it was found
    int quiet;                 // quiet lines before the next year line
    std::size_t quiet_bytes;   // their bytes, line ends included
    LineEvent year;            // the next year line's event
    std::size_t year_text;     // its characters
    std::size_t year_bytes;    // and its bytes, its line end included
    int after_year;            // quiet lines after it, before the next page's first row
    std::size_t after_bytes;
};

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
    // A page at hand: the quiet lines last seen, by their first bytes
    // (QUIET_WIDTH bytes each, line end included; a length of 0 for none).
    std::unique_ptr<unsigned char[]> quiet_text;
    std::uint8_t quiet_length[QUIET_PLACES];
    AheadOfPage ahead;
};

// Takes the window's memory; false when there is none to take.
bool start_page_finder(PageFinder& finder);

struct PageReport;
struct YearTable;
// The page's year line, `line` with its event `e`: the table's year, what
// the line shows told in `report`, and what it tells the next page.
void take_year_line(PageFinder& f, PageReport& report, YearTable& table, const Line& line, const LineEvent& e);
