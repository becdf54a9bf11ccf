// -pages find: each page assembled from the events of the lines in a bounded
// window, by the rules of page_rules.h, and its chosen rows decoded once.
#include "page_finder.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

#include "field_decoding.h"
#include "page_at_hand.h"
#include "page_layout.h"
#include "year_line.h"

namespace {

constexpr int EVENT_ROOM = 2 * WINDOW_LINES;
// Year lines told as notes among one page's rows, at most (more are told as rows that are none).
constexpr int MAX_NOTES = 8;

const EventLine* events_of(const PageFinder& f) { return f.events.get() + f.base; }

unsigned char* text_of(const PageFinder& f, int i) {
    return f.text.get() + static_cast<std::size_t>((f.first + i) & (TEXT_RING - 1)) * LINE_LIMIT;
}

// Line i of the window as the line reader gave its first piece.
Line line_of(const PageFinder& f, int i) {
    const EventLine& e = events_of(f)[i];
    return Line{text_of(f, i), f.lengths[static_cast<std::size_t>(f.base + i)], e.line, 0, e.event.long_line};
}

// Reads lines into the window until it holds `n` (or the source ends). A
// line longer than a piece is one line: its other pieces are passed over.
// False when a read failed.
bool hold(SourceStream& in, PageFinder& f, int n) {
    if (n > WINDOW_LINES) n = WINDOW_LINES;
    while (f.count < n && !f.ended) {
        if (f.base + f.count == EVENT_ROOM) {
            std::memmove(f.events.get(), f.events.get() + f.base, sizeof(EventLine) * static_cast<std::size_t>(f.count));
            std::memmove(f.lengths.get(), f.lengths.get() + f.base, sizeof(std::uint32_t) * static_cast<std::size_t>(f.count));
            f.base = 0;
        }
        Line line;
        if (!read_line(in, line)) {
            f.ended = true;
            break;
        }
        const int i = f.count++;
        std::memcpy(text_of(f, i), line.text, line.length);
        f.events[static_cast<std::size_t>(f.base + i)] = {classify_line(line), line.number};
        f.lengths[static_cast<std::size_t>(f.base + i)] = static_cast<std::uint32_t>(line.length);
        for (bool more = line.continues; more && read_line(in, line);) more = line.continues;
    }
    return in.error == 0;
}

void drop(PageFinder& f, int n) {
    f.base += n;
    f.count -= n;
    f.first += n;
}

void note_long_line(PageReport& report, const PageFinder& f, int i, bool row) {
    if (!events_of(f)[i].event.long_line) return;
    if (Finding* fd = note_finding(report, FINDING_LONG_LINE, events_of(f)[i].line)) {
        const Line line = line_of(f, i);
        fd->detail = LongLineFinding{std::memchr(line.text, '\r', line.length) != nullptr, row, true};
    }
}

// What the lines between two pages hold, as the lines too many are told.
void add_extra(ExtraLines& e, const PageFinder& f, int i) {
    const Line line = line_of(f, i);
    const LineEvent& ev = events_of(f)[i].event;
    if (e.count++ == 0) e.first = line.number;
    const bool text = has_text(line);
    e.form_feed += !text && std::memchr(line.text, '\f', line.length) != nullptr;
    if (ev.kind == LINE_ROW && e.rows++ == 0) e.row_line = line.number;
    if (text && e.text_line == 0) {
        e.text_line = line.number;
        e.sample_length = line.length < sizeof e.sample ? line.length : sizeof e.sample;
        std::memcpy(e.sample, line.text, e.sample_length);
    }
}

// Whether a line is the source's first line but for its digits (a page
// number, a year): the first line of a page, as the first page's is; or, when
// the source ends inside it (`cut`), the start of one.
bool like_first_line(const Line& line, const PageReport& report, bool cut) {
    if (report.first_length == 0 || line.length == 0 || line.text[0] != report.first_bytes[0]) return false;
    std::size_t n = 0;
    while (n < report.first_length && report.first_bytes[n] != '\r' && report.first_bytes[n] != '\n') ++n;
    if (n < YEAR_WORD_LENGTH) return false;
    if (cut && line.length < n) n = line.length;
    if (line.length < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char a = line.text[i], b = report.first_bytes[i];
        if (a != b && !(field_detail::is_digit(a) && field_detail::is_digit(b))) return false;
    }
    return true;
}

void note_no_rows_at(PageReport& report, const PageFinder& f, int i) {
    const EventLine& e = events_of(f)[i];
    bool at_end = f.ended;
    for (int k = i + 1; k < f.count && at_end; ++k) at_end = events_of(f)[k].event.kind == LINE_BLANK;
    if (Finding* fd = note_finding(report, FINDING_NO_ROWS, e.line)) {
        fd->column = e.event.column;
        NoRowsFinding d{};
        d.year = e.event.year;
        d.at_end = at_end;
        fd->detail = d;
    }
}

void note_row(PageReport& report, FindingKind kind, std::int64_t line, const RowFinding& d) {
    if (Finding* f = note_finding(report, kind, line)) f->detail = d;
}

// A line among the page's rows, between the rows of `before` and `after`, that is no row.
void note_not_a_row(PageReport& report, const PageFinder& f, int i, int before, int after) {
    const Line line = line_of(f, i);
    const LineEvent& e = events_of(f)[i].event;
    RowFinding d{};
    d.day = before;
    d.last_day = after;
    d.text_length = line.length < LABEL_WIDTH ? line.length : LABEL_WIDTH;
    std::memcpy(d.text, line.text, d.text_length);
    d.year_note = e.kind == LINE_YEAR;
    d.year = e.year;
    note_row(report, FINDING_NOT_A_ROW, line.number, d);
    report.last_line[FINDING_NOT_A_ROW] = line.number;
}

}  // namespace

void take_year_line(PageFinder& f, PageReport& report, YearTable& table, const Line& line, const LineEvent& e) {
    table.year = e.year;
    if (e.other_letters) {
        note_no_year(report, line);
        if (auto* d = std::get_if<NoYearFinding>(&report.first[FINDING_NO_YEAR].detail)) {
            d->year_after_other_case = true;
            d->year = e.year;
        }
    } else {
        int year = 0;
        std::size_t end = 0;
        if (scan_year_at(line, static_cast<std::size_t>(e.column - 1), year, end)) note_year(report, line, year, end);
    }
    report.year = table.year;
    report.year_line = line.number;
    report.year_read = true;
    f.before = {true, e.year, e.column == static_cast<std::int64_t>(YEAR_COLUMN), e.before_word};
}

namespace {

// Rule 7: a page of rows without labels, read where counting puts them.
int take_unlabelled_rows(PageFinder& f, PageReport& report, YearTable& table, DayRows& rows, int n, int& end,
                         bool& truncated) {
    const int first = 1 + LINES_AFTER_YEAR_LINE;
    for (int r = 0; r < n; ++r) {
        note_long_line(report, f, first + r, true);
        decode_row_line(line_of(f, first + r), table, rows, report, r);
    }
    rows.placed = n == DAYS ? ALL_DAYS : (1u << n) - 1;
    end = first + n;
    truncated = n < DAYS && f.ended && end == f.count;
    if (n < DAYS && !truncated) {
        RowFinding d{};
        d.day = n;
        d.last_day = DAYS;
        d.unlabelled = true;
        note_row(report, FINDING_ROWS_CUT, events_of(f)[end - 1].line, d);
    }
    report.realigned = n < DAYS;
    return n;
}

// Rules 3 to 6: the rows of the page whose year line is window line 0,
// decoded; `end` is where the lines after the page begin. Returns the rows read.
int take_labelled_rows(PageFinder& f, PageReport& report, YearTable& table, DayRows& rows, int& end,
                       bool& truncated) {
    const EventLine* ev = events_of(f);
    int notes[MAX_NOTES];
    int note_count = 0;
    const int region = rows_end(ev, f.count, 0, notes, MAX_NOTES, note_count);
    RowOfPage seen[MAX_PAGE_ROWS];
    int at[MAX_PAGE_ROWS];
    int n = 0;
    for (int i = 1; i < region && n < MAX_PAGE_ROWS; ++i)
        if (ev[i].event.kind == LINE_ROW) {
            seen[n] = {ev[i].line, ev[i].event.day};
            at[n++] = i;
        }
    if (n == 0) return 0;
    RowJudgement judged[MAX_PAGE_ROWS];
    judge_page_rows(seen, n, ev[0].line, judged);
    int chain_first = -1, chain_last = -1;
    for (int r = 0; r < n; ++r)
        if (judged[r].fate == ROW_CHAIN) {
            if (chain_first < 0) chain_first = r;
            chain_last = r;
        }
    // The page ends after the last row that may be its own: every row there is told.
    end = at[n - 1] + 1;
    int before = 0;  // the day of the chain's row read last
    int latest = 0;
    for (int i = 1, r = 0; i < end; ++i) {
        if (r < n && at[r] == i) {
            const RowOfPage& row = seen[r];
            const RowJudgement& j = judged[r++];
            RowFinding d{};
            d.day = row.day;
            switch (j.fate) {
                case ROW_CHAIN:
                case ROW_SWAPPED:
                    if (j.fate == ROW_SWAPPED) {
                        d.last_day = seen[j.other].day;
                        d.other_line = seen[j.other].line;
                        d.before_earlier = j.before_earlier;
                        note_row(report, FINDING_ROW_ORDER, row.line, d);
                    }
                    note_long_line(report, f, i, true);
                    decode_row_line(line_of(f, i), table, rows, report, row.day - 1);
                    rows.placed |= 1u << (row.day - 1);
                    if (j.fate == ROW_CHAIN) before = row.day;
                    if (row.day > latest) latest = row.day;
                    break;
                case ROW_TWICE: {
                    d.other_line = seen[j.other].line;
                    const Line a = line_of(f, i), b = line_of(f, at[j.other]);
                    const bool differs = a.length != b.length ||
                                         std::memcmp(a.text + FIRST_FIELD, b.text + FIRST_FIELD,
                                                     a.length > FIRST_FIELD ? a.length - FIRST_FIELD : 0) != 0;
                    note_row(report, differs ? FINDING_ROW_RIVAL : FINDING_ROW_TWICE, row.line, d);
                    break;
                }
                case ROW_BEFORE:
                case ROW_AFTER:
                    d.other_line = seen[j.other].line;
                    d.after = j.fate == ROW_AFTER;
                    note_row(report, FINDING_ROW_OUTSIDE, row.line, d);
                    break;
            }
            continue;
        }
        note_long_line(report, f, i, false);
        if (i > at[chain_first] && i < at[chain_last]) {
            // Among the rows: a note, or a line that is no row (rule 6).
            int after = 0;
            for (int k = r; k < n && after == 0; ++k)
                if (judged[k].fate == ROW_CHAIN) after = seen[k].day;
            note_not_a_row(report, f, i, before, after);
        } else if (i < at[chain_first] && ev[i].event.kind == LINE_YEAR &&
                   (ev[i].event.remark || ev[i].event.before_word != ev[0].event.before_word ||
                    ev[i].event.column != ev[0].event.column) &&
                   report.last_line[FINDING_YEAR_RIVAL] < ev[i].line) {
            // A note with a year between the year line and the rows.
            note_not_a_row(report, f, i, 0, seen[chain_first].day);
        }
    }
    // Rule 5: the days without a row, before the latest, told at the row after them.
    for (int d = 1; d < latest;) {
        if ((rows.placed >> (d - 1) & 1u) != 0) {
            ++d;
            continue;
        }
        int last_missing = d;
        while ((rows.placed >> last_missing & 1u) == 0) ++last_missing;
        RowFinding m{};
        m.day = d;
        m.last_day = last_missing;
        m.other_line = d > 1 && (rows.placed >> (d - 2) & 1u) != 0 ? rows.row_lines[d - 2] : 0;
        note_row(report, FINDING_ROW_MISSING, rows.row_lines[last_missing], m);
        report.last_line[FINDING_ROW_MISSING] = rows.row_lines[last_missing];
        d = last_missing + 1;
    }
    // Rule 9: the source ends right after the rows, before day 31's.
    truncated = latest < DAYS && f.ended && end == f.count;
    if (latest < DAYS && !truncated) {
        RowFinding c{};
        c.day = latest;
        c.last_day = DAYS;
        // The next page's rows go on with the day after: they may be this
        // page's, under another page's year line and first rows pasted in.
        if (region < f.count && year_line_event(ev[region].event))
            for (int i = region + 1; i < f.count && !year_line_event(ev[i].event) && c.other_line == 0; ++i)
                if (ev[i].event.kind == LINE_ROW && ev[i].event.day == latest + 1) c.other_line = ev[region].line;
        note_row(report, FINDING_ROWS_CUT, rows.row_lines[latest - 1], c);
    }
    // Whether every row stands where counting puts it.
    bool counted = rows.placed == ALL_DAYS && end == 1 + LINES_AFTER_YEAR_LINE + DAYS &&
                   report.count[FINDING_ROW_ORDER] == 0 && report.count[FINDING_LONG_LINE] == 0;
    report.realigned = !counted;
    return std::popcount(rows.placed);
}

}  // namespace

bool start_page_finder(PageFinder& finder) {
    finder = PageFinder{};
    finder.events.reset(new (std::nothrow) EventLine[EVENT_ROOM]);
    finder.lengths.reset(new (std::nothrow) std::uint32_t[EVENT_ROOM]);
    finder.text.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(TEXT_RING) * LINE_LIMIT]);
    finder.quiet_text.reset(new (std::nothrow) unsigned char[QUIET_PLACES * QUIET_WIDTH]);
    return finder.events && finder.lengths && finder.text && finder.quiet_text;
}

PageResult read_found_page(SourceStream& in, YearTable& table, PageReader& reader) {
    PageFinder& f = reader.finder;
    PageReport& report = reader.report;
    if (!f.events && !start_page_finder(f)) {
        in.error = ENOMEM;
        return PAGE_FAILED;
    }
    const bool first_page = reader.pages == 0;
    if (first_page && f.first == 0 && f.count == 0) {
        source_fill(in);
        const std::size_t n = in.len - in.pos < sizeof report.first_bytes ? in.len - in.pos : sizeof report.first_bytes;
        std::memcpy(report.first_bytes, in.data + in.pos, n);
        report.first_length = n;
    }
    report.page = reader.pages + 1;
    if (PageResult at_hand; reader.shortcut && read_page_at_hand(in, table, reader, at_hand)) return at_hand;
    const std::int64_t start = f.first;  // the lines dropped before this page's search
    const int trailer = reader.trailer_before;
    const std::int64_t counted = start + trailer + LINES_BEFORE_YEAR_LINE;  // where counting puts the year line
    ExtraLines extra{};
    bool any_text = false;
    std::int64_t row_line = 0, head_line = 0, from_line = 0;
    // Rules 1, 2 and 8: the first year line with rows after it.
    int year_at = -1, unlabelled = 0;
    YearChoice choice = YEAR_ALONE;
    for (int i = 0;; ++i) {
        // Lines far behind are dropped: a year line is looked for however far on.
        if (i > 2 * LINES_BEFORE_YEAR_LINE) {
            drop(f, i - LINES_BEFORE_YEAR_LINE - 1);
            i = LINES_BEFORE_YEAR_LINE + 1;
        }
        if (!hold(in, f, i + 2 + HEAD_REACH + LINES_AFTER_YEAR_LINE + DAYS)) return PAGE_FAILED;
        if (i >= f.count) break;
        const EventLine* ev = events_of(f);
        const std::int64_t index = f.first + i;  // from the start of the source
        if (from_line == 0) from_line = ev[i].line;
        const LineEvent& e = ev[i].event;
        if (e.kind == LINE_YEAR) {
            int first_row = -1;
            if (year_line_event(e)) {
                first_row = first_row_after(ev, f.count, i, &f.before);
                if (first_row < 0 && !reader.rows.labelled_source) unlabelled = unlabelled_rows_after(ev, f.count, i);
            }
            if (first_row >= 0) {
                int candidates[HEAD_REACH + 1];
                int n = 0;
                for (int k = i; k < first_row; ++k)
                    if (year_line_event(ev[k].event)) candidates[n++] = k;
                year_at = choose_year_line(ev, candidates, n, f.before, static_cast<int>(counted - f.first), choice);
                for (int k = 0; k < n; ++k) {
                    // One after the page's year line without its text is a note there (told with the rows).
                    if (candidates[k] == year_at || (candidates[k] > year_at && choice == YEAR_BY_TEXT)) continue;
                    if (Finding* fd = note_finding(report, FINDING_YEAR_RIVAL, ev[candidates[k]].line))
                        fd->detail = YearRivalFinding{ev[candidates[k]].event.year, ev[year_at].line,
                                                      ev[year_at].event.year, choice};
                    report.last_line[FINDING_YEAR_RIVAL] = ev[candidates[k]].line;
                }
                // The lines before the page's year line that were not seen yet are its header.
                for (int k = i; k < year_at; ++k)
                    if (f.first + k - LINES_BEFORE_YEAR_LINE >= start + trailer)
                        add_extra(extra, f, k - LINES_BEFORE_YEAR_LINE);
                break;
            }
            if (unlabelled > 0) {
                year_at = i;
                break;
            }
            note_no_rows_at(report, f, i);
        } else {
            note_long_line(report, f, i, false);
        }
        // Not the year line: the lines too many lie between the trailer
        // before and the header of the year line found, at least a line on.
        if (index - LINES_BEFORE_YEAR_LINE >= start + trailer) add_extra(extra, f, i - LINES_BEFORE_YEAR_LINE);
        const Line line = line_of(f, i);
        any_text = any_text || has_text(line);
        if (row_line == 0 && e.kind == LINE_ROW) row_line = ev[i].line;
        if (head_line == 0 && e.kind == LINE_TEXT &&
            like_first_line(line, report, i + 1 == f.count && f.ended && ends_inside_line(in)))
            head_line = ev[i].line;
    }
    if (year_at < 0) {
        // No further page: what stands after the page before is its trailer.
        report.searched_at_end = true;
        const std::int64_t lines = f.first + f.count - start;
        const bool in_last_line = lines == trailer && trailer > 0 && ends_inside_line(in);
        if (!first_page && (lines < trailer || in_last_line) && in.error == 0) {
            if (Finding* fd = note_finding(report, FINDING_TRAILER_CUT, in.line_number - (in.line_offset == 0)))
                fd->detail = TrailerCutFinding{reader.pages, lines, trailer, in_last_line};
        }
        if ((first_page && any_text) || row_line != 0 || head_line != 0) {
            // After a page, the lines past its trailer.
            const std::int64_t trailer_lines = first_page ? 0 : lines < trailer ? lines : trailer;
            if (Finding* fd = note_finding(report, FINDING_STRAY_LINES, from_line + trailer_lines))
                fd->detail = StrayLinesFinding{lines - trailer_lines, first_page, row_line};
        }
        report.empty_source = first_page && lines == 0 && in.error == 0;
        drop(f, f.count);
        return PAGE_NONE;
    }
    const EventLine* ev = events_of(f);
    const LineEvent& year = ev[year_at].event;
    // Where the page stands against where counting puts it.
    Placement& p = report.placement;
    const std::int64_t shift = f.first + year_at - counted;
    if (shift != 0 || year.column != static_cast<std::int64_t>(YEAR_COLUMN)) {
        p.searched = true;
        p.moved = shift != 0;
        p.from_line = from_line;
        p.counted_line = from_line + (counted - start);
        p.found_line = ev[year_at].line;
        p.found_year = year.year;
        p.shift = shift;
        p.found_column = year.column;
        p.utf8_before = year.utf8_before;
        p.word_in_reach = true;
        p.counted_rows = true;
        if (shift > 0) p.extra = extra;
    }
    drop(f, year_at);
    if (!hold(in, f, 2 + PAGE_REACH + HEAD_REACH + 2 * FIRST_DAYS)) return PAGE_FAILED;
    const YearBefore page_before = f.before;
    take_year_line(f, report, table, line_of(f, 0), events_of(f)[0].event);
    DayRows& rows = reader.rows;
    table.dashes = false;
    rows.placed = 0;
    rows.short_rows = 0;
    int end = 1;
    bool truncated = false;
    int read = 0;
    if (first_row_after(events_of(f), f.count, 0, &page_before) >= 0) {
        read = take_labelled_rows(f, report, table, rows, end, truncated);
        rows.labelled_source = true;
    } else {
        read = take_unlabelled_rows(f, report, table, rows, unlabelled, end, truncated);
    }
    blank_rows_except(table, rows.placed);
    report.proven = true;
    drop(f, end);
    return finish_page(in, table, reader, read, truncated);
}
