// From what each page held to what is worth telling: the first finding of
// each kind and the count of the rest, a page read off its lines told at its
// root cause, and what repeats from page to page told once.
#include "page_diagnosis.h"

#include <algorithm>
#include <iterator>

namespace {

bool follows_from_shift(FindingKind kind) { return FINDING_TRAITS[kind].follows_from_shift; }
bool of_rows_read_off(FindingKind kind) { return FINDING_TRAITS[kind].of_rows_read_off; }
bool of_fields(FindingKind kind) { return FINDING_TRAITS[kind].of_fields; }
bool repeats_told(FindingKind kind) { return FINDING_TRAITS[kind].repeats_told; }

// Counts `count` findings that follow from pages read off their lines, from
// `line` of `page`, into the summary.
void count_off(PageDiagnosis& state, std::int64_t line, std::int64_t page, std::int64_t count, bool on_a_page) {
    if (state.off_findings == 0) {
        state.off_first_line = line;
        state.off_first_page = page;
    }
    state.off_findings += count;
    if (on_a_page) state.off_last_page = page;
}

void off_summary(PageDiagnosis& state, std::vector<PageEvent>& events) {
    if (state.off_findings == 0) return;
    PageEvent e{EVENT_OFF_SUMMARY, state.off_first_line, 0};
    e.detail = OffSummaryEvent{state.off_findings, state.off_first_page, state.off_last_page};
    events.push_back(e);
    state.off_findings = 0;
}

void column_repeats(PageDiagnosis& state, std::vector<PageEvent>& events) {
    if (state.column_repeats == 0) return;
    PageEvent e{EVENT_COLUMN_REPEATS, state.column_first_line, state.word_column};
    e.detail = RepeatedPagesEvent{state.column_repeats};
    events.push_back(e);
    state.column_repeats = 0;
}

// Counting: how far off its lines the page is read, told at its root cause.
// Appends to `told` what is told among the page's own events, and to `events`
// what comes before them. Returns whether the page is read off its lines.
bool diagnose_shift(PageDiagnosis& state, const PageReport& page, std::vector<PageEvent>& told,
                    std::vector<PageEvent>& events) {
    const Placement& p = page.placement;
    if (!p.searched && page.count[FINDING_STRAY_LINES] > 0) return state.shift != 0;  // the end of the source
    std::int64_t shift = 0;
    bool known = true;
    if (p.searched && p.found_line != 0)
        shift = p.shift;
    else if (p.searched && state.shift != 0)
        shift = state.shift + state.growth;  // out of reach: taken to drift on as before
    else if (p.searched)
        known = false;
    if (!known || shift == 0) {
        if (state.shift != 0) off_summary(state, events);
        state.shift = state.growth = 0;
        return false;
    }
    std::int64_t growth = shift - state.shift;
    if (state.shift == 0) {
        PageEvent e{EVENT_PAGE_OFF, p.found_line, 0};
        e.detail = PageOffEvent{shift, growth};
        e.page = &page;
        told.push_back(e);
        state.growth_page = page.page;
    } else if (growth != 0 && growth == state.growth && state.growth_page == page.page - 1) {
        // The second page off by as much again: every page is longer or shorter.
        PageEvent e{EVENT_PAGES_GROW, p.found_line != 0 ? p.found_line : p.counted_line, 0};
        e.detail = PagesGrowEvent{growth, state.growth_page};
        told.push_back(e);
    } else if (growth != 0) {
        // Read off its lines, a page can take a trailer of the wrong length:
        // what changes then follows from the first cause, and is only counted.
        count_off(state, p.found_line != 0 ? p.found_line : p.counted_line, page.page, 1, false);
    }
    state.growth = growth;
    state.shift = shift;
    return true;
}

// A page whose year repeats an earlier page's, or is lower than the page
// before's: told at its year line, naming the other page's. The years of a
// series of pages never fall, so a year of an earlier page of the series can
// only come again right after it; a lower year may begin another station's
// pages, and with them another series.
// Returns whether there is something to tell, in `e`.
bool diagnose_year(PageDiagnosis& state, const PageReport& page, PageEvent& e) {
    if (!page.year_read) return false;
    const PageYear before = state.before;
    state.before = {page.year, page.year_line, page.page};
    // Read off their lines, pages take other years as a matter of course.
    if (before.page == 0 || page.year > before.year || state.shift != 0) return false;
    e = PageEvent{page.year < before.year ? EVENT_YEAR_LOWER : EVENT_YEAR_REPEATED, page.year_line, 0};
    e.detail = YearOrderEvent{page.year, before.year, before.page, before.line};
    e.page = &page;
    return true;
}

}  // namespace

void start_page_diagnosis(PageDiagnosis& state, PageReading reading) {
    state = PageDiagnosis{};
    state.reading = reading;
}

void diagnose_page(PageDiagnosis& state, const PageReport& page, std::vector<PageEvent>& events) {
    const Placement& p = page.placement;
    PageEvent year_event{EVENT_FINDING, 0, 0};
    const bool year_told = diagnose_year(state, page, year_event);
    if (!year_told && !p.searched && state.shift == 0) {  // the common case: a page on its lines, nothing to tell
        if (!page.noted) return;
        bool any = false;
        for (int k = 0; k < FINDING_KINDS; ++k) any = any || page.count[k] != 0;
        if (!any) return;
    }
    std::vector<PageEvent> told;
    if (year_told) told.push_back(year_event);
    // What the page holds is told in the order of its lines: where the page
    // stands first of all on its line, then the first finding of each kind;
    // then the repeats of each kind.
    bool off = state.reading == PAGES_COUNT && diagnose_shift(state, page, told, events);
    if (state.reading == PAGES_FIND && p.moved) {
        PageEvent e{EVENT_PAGE_MOVED, p.found_line, 0};
        e.detail = PageMovedEvent{p.shift};
        e.page = &page;
        told.push_back(e);
    }

    // The year word at another column, page after page, is told once.
    bool word_moved = p.searched && p.found_line != 0 && p.shift == 0;
    if (word_moved && state.word_column == p.found_column) {
        if (state.column_repeats++ == 0) state.column_first_line = p.found_line;
    } else if (word_moved) {
        column_repeats(state, events);
        state.word_column = p.found_column;
        if (state.reading == PAGES_FIND) {
            PageEvent e{EVENT_WORD_COLUMN, p.found_line, 0};
            e.page = &page;
            told.push_back(e);
        }
    }

    std::vector<PageEvent> repeated;
    for (int k = 0; k < FINDING_KINDS; ++k) {
        FindingKind kind = static_cast<FindingKind>(k);
        if (page.count[kind] == 0) continue;
        const Finding& first = page.first[kind];
        if (off && follows_from_shift(kind)) {
            // What a page's rows show, read off their lines, is the rows
            // around them, and no news; lines after the last page are no page
            // of the range.
            if (!of_rows_read_off(kind))
                count_off(state, first.line, page.page, page.count[kind], kind != FINDING_STRAY_LINES);
            continue;
        }
        if (kind == FINDING_NO_YEAR && word_moved && state.column_repeats > 0) continue;
        // Lines where the day rows stand that are none: what their fields gave is no news beside that.
        if (page.no_rows_line != 0 && of_fields(kind)) continue;
        if (kind == FINDING_YEAR_RANGE && state.range_told) {
            if (state.range_repeats++ == 0) state.range_first_line = first.line;
            continue;
        }
        if (kind == FINDING_YEAR_RANGE) state.range_told = true;
        PageEvent e{EVENT_FINDING, first.line, first.column};
        e.detail = FindingEvent{kind, 0, 0};
        e.page = &page;
        told.push_back(e);
        if (page.count[kind] > 1 && repeats_told(kind)) {
            PageEvent r{EVENT_REPEATS, first.line, 0};
            r.detail = FindingEvent{kind, page.count[kind] - 1, page.last_line[kind]};
            r.page = &page;
            repeated.push_back(r);
        }
    }
    std::stable_sort(told.begin(), told.end(), [](const PageEvent& a, const PageEvent& b) {
        return a.line < b.line || (a.line == b.line && a.column < b.column);
    });
    std::stable_sort(repeated.begin(), repeated.end(),
                     [](const PageEvent& a, const PageEvent& b) { return a.line < b.line; });
    events.insert(events.end(), told.begin(), told.end());
    events.insert(events.end(), repeated.begin(), repeated.end());
}

void finish_diagnosis(PageDiagnosis& state, const PageReport& page, const AfterEndOfText& after,
                      std::vector<PageEvent>& events) {
    off_summary(state, events);
    column_repeats(state, events);
    if (state.range_repeats > 0) {
        PageEvent e{EVENT_RANGE_REPEATS, state.range_first_line, 0};
        e.detail = RepeatedPagesEvent{state.range_repeats};
        events.push_back(e);
        state.range_repeats = 0;
    }
    if (page.empty_source) events.push_back(PageEvent{EVENT_EMPTY_SOURCE, 1, 0});
    if (after.text) {
        PageEvent e{EVENT_AFTER_END_OF_TEXT, after.line, 0};
        e.detail = AfterEndEvent{after.bytes, after.lines};
        events.push_back(e);
    }
}
