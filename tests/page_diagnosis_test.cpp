// Tests of the diagnosis: what the reports of a source's pages become as
// events, in order, and the words of the events whose text once misled.
#include "page_diagnosis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "page_warnings.h"

namespace {

// A page's report, built up for a case.
struct Report {
    PageReport r{};
    explicit Report(std::int64_t page) { r.page = page; }
    // Notes `count` findings of one kind, ten lines apart: finding(FINDING_UNREADABLE, 80, 3)
    // gives a first line of 80 and a last line of 100. Line and column are kept for the first
    // finding alone, and a second call for the same kind overwrites the first instead of adding to
    // it.
    Report& finding(FindingKind kind, std::int64_t line, std::int64_t count = 1, std::int64_t column = 16) {
        r.count[kind] = count;
        r.noted = true;
        r.first[kind].line = line;
        r.first[kind].column = column;
        r.last_line[kind] = line + 10 * (count - 1);
        return *this;
    }
    // Its year line found `shift` lines off where counting puts it, or, with
    // a shift of 0, at `column` of its own line.
    Report& placed(std::int64_t found_line, std::int64_t shift, bool moved = false, std::int64_t column = 55) {
        Placement& p = r.placement;
        p.searched = true;
        p.found_line = found_line;
        // With a positive shift the year line stands below its counted place: placed(70, 1) has it
        // counted at 69, and from_line eight lines earlier, at 61.
        p.counted_line = found_line - shift;
        p.from_line = p.counted_line - 8;
        p.shift = shift;
        p.moved = moved;
        p.found_column = column;
        return *this;
    }
    Report& unplaced(std::int64_t counted_line) {
        r.placement.searched = true;
        r.placement.counted_line = counted_line;
        return *this;
    }
};

// What a test compares of an event: its kind, its line and one number. The rest of the detail is
// left out, so a case can list the events it expects as short braces.
struct Told {
    PageEventKind kind;
    std::int64_t line;
    std::int64_t count = 0;  // how many, or for the pages read off, the shift; for the growth, the growth
    bool operator==(const Told&) const = default;
};

void PrintTo(const Told& t, std::ostream* os) { *os << "{kind " << t.kind << ", line " << t.line << ", " << t.count << "}"; }

// The detail must be read through the struct that belongs to the event's kind, so the cases pair
// the two. Having no default lets a compiler that checks switches over enums point out a kind
// added later. Kinds with no number to compare leave the switch and get 0.
Told told(const PageEvent& e) {
    switch (e.kind) {
        case EVENT_PAGE_OFF: return {e.kind, e.line, detail_of<PageOffEvent>(e).shift};
        case EVENT_PAGE_MOVED: return {e.kind, e.line, detail_of<PageMovedEvent>(e).shift};
        case EVENT_PAGES_GROW: return {e.kind, e.line, detail_of<PagesGrowEvent>(e).growth};
        case EVENT_REPEATS: return {e.kind, e.line, detail_of<FindingEvent>(e).more};
        case EVENT_OFF_SUMMARY: return {e.kind, e.line, detail_of<OffSummaryEvent>(e).findings};
        case EVENT_COLUMN_REPEATS:
        case EVENT_RANGE_REPEATS: return {e.kind, e.line, detail_of<RepeatedPagesEvent>(e).pages};
        case EVENT_AFTER_END_OF_TEXT: return {e.kind, e.line, detail_of<AfterEndEvent>(e).bytes};
        case EVENT_YEAR_REPEATED:
        case EVENT_YEAR_LOWER: return {e.kind, e.line, detail_of<YearOrderEvent>(e).year};
        case EVENT_FINDING:
        case EVENT_WORD_COLUMN:
        case EVENT_EMPTY_SOURCE: break;
    }
    return {e.kind, e.line, 0};
}

// Takes the pages through start, one diagnose_page for each, then finish. The state carries from
// page to page, so repeats and shifts are told against earlier pages. The events go into one
// vector, which makes their order part of what is compared.
std::vector<Told> diagnose(PageReading reading, const std::vector<Report>& pages, AfterEndOfText after = {}) {
    PageDiagnosis state;
    start_page_diagnosis(state, reading);
    std::vector<PageEvent> events;
    for (const Report& page : pages) diagnose_page(state, page.r, events);
    PageReport last = pages.empty() ? PageReport{} : pages.back().r;
    if (pages.empty()) last.empty_source = true;
    finish_diagnosis(state, last, after, events);
    std::vector<Told> result;
    for (const PageEvent& e : events) result.push_back(told(e));
    return result;
}

TEST(DiagnosePage, FromReportsToEvents) {
    struct Case {
        const char* what;
        PageReading reading;
        std::vector<Report> pages;
        std::vector<Told> events;
    };
    const Case cases[] = {
        {"clean pages", PAGES_COUNT, {Report(1), Report(2)}, {}},
        {"the first of a kind, then its repeats", PAGES_COUNT,
         {Report(1), Report(2).finding(FINDING_UNREADABLE, 80, 3)},
         {{EVENT_FINDING, 80}, {EVENT_REPEATS, 80, 2}}},
        {"kinds in the order of their lines, then their repeats", PAGES_COUNT,
         {Report(1).finding(FINDING_IGNORED_TEXT, 30, 2, 40).finding(FINDING_UNREADABLE, 20, 2)
              .finding(FINDING_TOO_LARGE, 30, 1, 24)},
         {{EVENT_FINDING, 20}, {EVENT_FINDING, 30}, {EVENT_FINDING, 30}, {EVENT_REPEATS, 20, 1},
          {EVENT_REPEATS, 30, 1}}},
        {"a year repeated only once a page, no repeats line", PAGES_COUNT,
         {Report(1).finding(FINDING_ATTRIBUTE_DECIMAL, 20, 5)}, {{EVENT_FINDING, 20}}},
        {"counting: a page off told at its cause, what follows counted, the end of it summed up", PAGES_COUNT,
         {Report(1), Report(2).placed(70, 1).finding(FINDING_NO_YEAR, 69),
          Report(3).placed(131, 1).finding(FINDING_UNREADABLE, 140, 4).finding(FINDING_NO_YEAR, 130), Report(4),
          Report(5).finding(FINDING_UNREADABLE, 260)},
         {{EVENT_PAGE_OFF, 70, 1}, {EVENT_OFF_SUMMARY, 69, 6}, {EVENT_FINDING, 260}}},
        {"counting: every page a line longer", PAGES_COUNT,
         {Report(1), Report(2).placed(70, 1).finding(FINDING_NO_YEAR, 69),
          Report(3).placed(132, 2).finding(FINDING_NO_YEAR, 131), Report(4).placed(194, 3).finding(FINDING_NO_YEAR, 193)},
         {{EVENT_PAGE_OFF, 70, 1}, {EVENT_PAGES_GROW, 132, 1}, {EVENT_OFF_SUMMARY, 69, 4}}},
        {"counting: a year line out of reach drifts on as before", PAGES_COUNT,
         {Report(1).placed(10, 1).finding(FINDING_NO_YEAR, 9), Report(2).unplaced(71).finding(FINDING_NO_YEAR, 71)},
         {{EVENT_PAGE_OFF, 10, 1}, {EVENT_PAGES_GROW, 71, 1}, {EVENT_OFF_SUMMARY, 9, 2}}},
        {"finding: each page read from its year line is told", PAGES_FIND,
         {Report(1).placed(11, 2, true), Report(2).placed(73, 1, true)},
         {{EVENT_PAGE_MOVED, 11, 2}, {EVENT_PAGE_MOVED, 73, 1}}},
        {"finding: the year word at another column, told once, then counted", PAGES_FIND,
         {Report(1).placed(9, 0, false, 56), Report(2).placed(70, 0, false, 56), Report(3).placed(131, 0, false, 56)},
         {{EVENT_WORD_COLUMN, 9}, {EVENT_COLUMN_REPEATS, 70, 2}}},
        {"a year outside the usual years, told once, then counted", PAGES_COUNT,
         {Report(1).finding(FINDING_YEAR_RANGE, 9), Report(2).finding(FINDING_YEAR_RANGE, 70),
          Report(3).finding(FINDING_YEAR_RANGE, 131)},
         {{EVENT_FINDING, 9}, {EVENT_RANGE_REPEATS, 70, 2}}},
        {"an empty source", PAGES_COUNT, {}, {{EVENT_EMPTY_SOURCE, 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(diagnose(c.reading, c.pages), c.events) << c.what;
    // 62 comes out as the event's line and 7 as its bytes; the other two values do not show in
    // Told.
    AfterEndOfText after{62, 7, 2, true};
    EXPECT_EQ(diagnose(PAGES_COUNT, {Report(1)}, after), (std::vector<Told>{{EVENT_AFTER_END_OF_TEXT, 62, 7}}));
}

// Gives the text of the first event of a single page, or an empty string if the page makes none.
// The diagnosis is not finished here, as the event wanted comes from the page itself.
std::string first_text(const PageReport& page, PageReading reading, DateStyle dates) {
    PageDiagnosis state;
    start_page_diagnosis(state, reading);
    std::vector<PageEvent> events;
    diagnose_page(state, page, events);
    return events.empty() ? "" : event_text(events.front(), reading, dates);
}

TEST(EventText, DatesAndValuesAsTheCsvHasThem) {
    Report year(1);
    year.finding(FINDING_YEAR_RANGE, 9);
    // finding() fills in line and column only, so the detail that the text is built from has to be
    // set by hand.
    year.r.first[FINDING_YEAR_RANGE].detail = YearFinding{19, {}, 0};
    EXPECT_EQ(first_text(year.r, PAGES_COUNT, DATES_LEGACY),
              "page 1 has the year 19, outside 1000 to 9999; taken as it stands, the monthly records show it as "
              "\"J 19\"");
    EXPECT_EQ(first_text(year.r, PAGES_COUNT, DATES_ISO),
              "page 1 has the year 19, outside 1000 to 9999; taken as it stands, the monthly records show it as "
              "\"0019-01\"");
    // A negative year shows where the padding goes: -5 gives "0-5" in the legacy form, with the
    // zero before the sign, and "-0005" in the ISO form, with the sign before four digits.
    year.r.first[FINDING_YEAR_RANGE].detail = YearFinding{-5, {}, 0};
    EXPECT_NE(first_text(year.r, PAGES_COUNT, DATES_LEGACY).find("\"J 0-5\""), std::string::npos);
    EXPECT_NE(first_text(year.r, PAGES_COUNT, DATES_ISO).find("\"-0005-01\""), std::string::npos);

    // A value text that ends in a point, and a digit attribute.
    struct Case {
        const char* field;
        std::int32_t value;
        const char* done;
    };
    // The value text takes the first seven characters of a field and the attribute the eighth, so
    // in "    12.5" the last 5 lands in the attribute. Values are in tenths: 125 stands for 12.5.
    const Case cases[] = {
        {"    12.5", 125, "read as 12.5 with the attribute \"5\""},
        {"   -12.5", -125, "counted as invalid, with the attribute \"5\""},
        {"    -0.3", CELL_UNREADABLE, "counted as invalid, with the attribute \"3\""},
    };
    for (const Case& c : cases) {
        Report shifted(1);
        shifted.finding(FINDING_ATTRIBUTE_DECIMAL, 15);
        Finding& f = shifted.r.first[FINDING_ATTRIBUTE_DECIMAL];
        CellFinding cell{};
        std::memcpy(cell.field, c.field, FIELD_WIDTH);
        cell.value = c.value;
        f.detail = cell;
        std::string text = first_text(shifted.r, PAGES_COUNT, DATES_LEGACY);
        // The clause after the last "; " says what became of the value; a failure prints the whole
        // text.
        EXPECT_EQ(text.substr(text.rfind("; ") + 2), c.done) << text;
    }
}

}  // namespace
