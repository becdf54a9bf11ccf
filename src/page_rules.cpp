// The rules that assemble a page from the events of its lines, one function each.
#include "page_rules.h"

#include <bit>

namespace {

// How far a row stands from the place the count gives its day.
std::int64_t off_place(const RowOfPage& r, std::int64_t year_line) {
    const std::int64_t d = r.line - (year_line + LINES_AFTER_YEAR_LINE + r.day);
    return d < 0 ? -d : d;
}

}  // namespace

bool between_rows(const EventLine* lines, int count, int at) {
    return at > 0 && at + 1 < count && lines[at - 1].event.kind == LINE_ROW && lines[at + 1].event.kind == LINE_ROW &&
           lines[at + 1].event.day > lines[at - 1].event.day;
}

namespace {

// Rule 1 for the year line at `at` alone: its first row, or NO_ROW_IN_REACH,
// or NO_PAGE for what makes no page whatever follows.
constexpr int NO_ROW_IN_REACH = -1, NO_PAGE = -2;
int first_row_within(const EventLine* lines, int count, int at, const YearBefore* before) {
    // A year line with the text before its word that the page before's had
    // is no table's heading, whatever lines of figures stand after it.
    const LineEvent& year = lines[at].event;
    const bool usual_text = before != nullptr && before->known && before->text_known &&
                            year.column == static_cast<std::int64_t>(YEAR_COLUMN) &&
                            year.before_word == before->before_word;
    int first = -1;
    int figures = 0;  // lines of figures one after the other
    for (int i = at + 1; i < count && i <= at + HEAD_REACH && first < 0; ++i) {
        const LineEvent& e = lines[i].event;
        if (e.kind == LINE_ROW) first = i;
        // Lines of figures before the rows' place: a table pasted in, no
        // page. One such line alone is a line pasted into the header.
        figures = e.kind == LINE_SHAPED && e.figures ? figures + 1 : 0;
        if (figures >= TABLE_ROWS && i - at <= LINES_AFTER_YEAR_LINE && !usual_text) return NO_PAGE;
    }
    if (first < 0) return NO_ROW_IN_REACH;
    // A page's rows begin with its first days, but for a few lost or swapped:
    // rows of later days alone, up to the next year line, are rows pasted in,
    // or the rest of a page.
    for (int i = first; i < count && i <= at + PAGE_REACH; ++i) {
        const LineEvent& e = lines[i].event;
        if (e.kind == LINE_ROW && e.day <= FIRST_DAYS) return first;
        if (year_line_event(e)) return NO_PAGE;
    }
    return first;  // the source ends first: a page cut short, or one at the end of the window
}

}  // namespace

int first_row_after(const EventLine* lines, int count, int at, const YearBefore* before) {
    if (between_rows(lines, count, at)) return -1;
    const int first = first_row_within(lines, count, at, before);
    if (first != NO_ROW_IN_REACH) return first < 0 ? -1 : first;
    // Lines pasted under a year line push its rows out of reach: another year
    // line within reach after it, with rows of its own, gives them to both,
    // and rule 2 chooses between the two.
    for (int j = at + 1; j < count && j <= at + HEAD_REACH; ++j)
        if (year_line_event(lines[j].event)) {
            const int next = first_row_within(lines, count, j, before);
            return next < 0 ? -1 : next;
        }
    return -1;
}

int unlabelled_rows_after(const EventLine* lines, int count, int at) {
    const int first = at + 1 + LINES_AFTER_YEAR_LINE;
    int seen = 0, shaped = 0, last = 0;
    for (int i = first; i < count && i < first + DAYS; ++i) {
        const LineEvent& e = lines[i].event;
        if (e.kind == LINE_ROW || year_line_event(e)) return 0;
        ++seen;
        // A blank line is a row of blank days; a rule line is none.
        const bool row = (e.kind == LINE_SHAPED && e.figures) || e.kind == LINE_BLANK;
        shaped += e.kind == LINE_SHAPED;
        if (row) last = i - first + 1;
    }
    if (seen <= UNSHAPED_ROWS || shaped < seen - UNSHAPED_ROWS) return 0;
    return last;
}

int choose_year_line(const EventLine* lines, const int* candidates, int n, const YearBefore& before, int counted,
                     YearChoice& choice) {
    choice = YEAR_ALONE;
    if (n == 1) return candidates[0];
    auto only = [&](auto matches, YearChoice why) {
        int found = -1, how_many = 0;
        for (int k = 0; k < n; ++k)
            if (matches(lines[candidates[k]].event)) {
                found = candidates[k];
                ++how_many;
            }
        if (how_many == 1) choice = why;
        return how_many == 1 ? found : -1;
    };
    int chosen = -1;
    if (before.known && before.text_known)
        chosen = only([&](const LineEvent& e) {
            return e.column == static_cast<std::int64_t>(YEAR_COLUMN) && e.before_word == before.before_word;
        }, YEAR_BY_TEXT);
    bool same = true;
    for (int k = 1; k < n; ++k) same = same && lines[candidates[k]].event.year == lines[candidates[0]].event.year;
    if (chosen < 0 && same) {
        // The year is sure; the line, which the next page's text is held
        // to, the last with the page before's text where one has it.
        choice = YEAR_SAME;
        for (int k = n; k-- > 0;)
            if (before.known && before.text_known &&
                lines[candidates[k]].event.column == static_cast<std::int64_t>(YEAR_COLUMN) &&
                lines[candidates[k]].event.before_word == before.before_word)
                return candidates[k];
        return candidates[n - 1];
    }
    if (chosen < 0 && before.known)
        chosen = only([&](const LineEvent& e) { return e.year == before.year + 1; }, YEAR_BY_SEQUENCE);
    // The word as the format writes it, at its column, before one in other
    // letters or at another column.
    if (chosen < 0)
        chosen = only([](const LineEvent& e) {
            return e.column == static_cast<std::int64_t>(YEAR_COLUMN) && !e.other_letters;
        }, YEAR_BY_FORM);
    if (chosen < 0) {
        for (int k = 0; k < n; ++k)
            if (candidates[k] == counted) {
                chosen = counted;
                choice = YEAR_BY_PLACE;
            }
    }
    if (chosen < 0) {
        chosen = candidates[n - 1];
        choice = YEAR_BY_ORDER;
    }
    return chosen;
}

bool rows_resume_after(const EventLine* lines, int count, int at, int last_day) {
    if (last_day >= DAYS) return false;
    // A next page after a page cut short has its header: the lines before
    // its year line, none of them a row.
    int header = 0;
    for (int i = at - 1; i >= 0 && lines[i].event.kind != LINE_ROW; --i) ++header;
    const bool next_page_header = header >= LINES_BEFORE_YEAR_LINE;
    const int reach = at + 1 + PAGE_REACH < count ? at + 1 + PAGE_REACH : count;
    int before = 0;   // the day of the row before, after the year line
    int rows = 0;     // the rows after the year line so far
    bool next_to = false;  // the line before is a row
    for (int i = at + 1; i < reach; ++i) {
        const LineEvent& e = lines[i].event;
        if (year_line_event(e)) break;
        if (e.kind != LINE_ROW) {
            next_to = false;
            continue;
        }
        // A next page's row of that day follows the rows of the days before
        // it, right after the row of the day before.
        if (e.day == last_day + 1 && (before != last_day || !next_to || rows < last_day || !next_page_header))
            return true;
        before = e.day;
        ++rows;
        next_to = true;
    }
    return false;
}

int rows_end(const EventLine* lines, int count, int at, int* notes, int max_notes, int& note_count) {
    note_count = 0;
    std::uint32_t days = 0;  // the days that have a row so far
    int last_day = 0;        // the latest day that has a row so far
    const int reach = at + 1 + PAGE_REACH < count ? at + 1 + PAGE_REACH : count;
    for (int i = at + 1; i < reach; ++i) {
        const LineEvent& e = lines[i].event;
        if (e.kind == LINE_ROW) {
            // The next page's rows, whose year line is lost: day 1's row,
            // then day 2's, after rows of nearly every day.
            if (e.day == 1 && std::popcount(days) >= FULL_MONTH_DAY && lines[i - 1].event.kind != LINE_ROW) {
                int next = i + 1;
                while (next < count && lines[next].event.kind != LINE_ROW) ++next;
                if (next < count && lines[next].event.day == 2) return i;
            }
            days |= 1u << (e.day - 1);
            if (e.day > last_day) last_day = e.day;
            continue;
        }
        // Year lines before the first row are the head's, decided by rule 2.
        if (!year_line_event(e) || days == 0) continue;
        const LineEvent& own = lines[at].event;  // this page's year line is the page before's of one among its rows
        const YearBefore page{true, own.year, own.column == static_cast<std::int64_t>(YEAR_COLUMN), own.before_word};
        const int next = first_row_after(lines, count, i, &page);
        if (next < 0) {  // no page begins here: a note, or the trailer's
            if (between_rows(lines, count, i) && note_count < max_notes) notes[note_count++] = i;
            continue;
        }
        int early = next;  // the first row of the first days after it, which rule 1 found
        while (early < count && !(lines[early].event.kind == LINE_ROW && lines[early].event.day <= FIRST_DAYS)) ++early;
        if (early < count && !note_among_rows(days, lines[early].event.day) &&
            !rows_resume_after(lines, count, i, last_day))
            return i;
        if (note_count < max_notes) notes[note_count++] = i;
    }
    return reach;
}

void judge_page_rows(const RowOfPage* rows, int count, std::int64_t year_line, RowJudgement* judged) {
    if (count <= 0) return;
    // Nearly every page: the rows of days 1 to 31, in order, one chain.
    bool whole = count == DAYS;
    for (int i = 0; i < count && whole; ++i) whole = rows[i].day == i + 1;
    if (whole) {
        for (int i = 0; i < count; ++i) judged[i] = {ROW_CHAIN, -1, false};
        return;
    }
    // The chain: for each row, the longest chain of rising days that ends
    // with it; of those, the one nearest the counted places, then the one
    // that begins latest (its rows closest together).
    int length[MAX_PAGE_ROWS];
    int start[MAX_PAGE_ROWS];
    std::int64_t cost[MAX_PAGE_ROWS];
    int previous[MAX_PAGE_ROWS];
    bool rising = true;
    for (int i = 1; i < count && rising; ++i) rising = rows[i].day > rows[i - 1].day;
    auto better = [&](int l, int st, std::int64_t c, int i) {
        return l > length[i] || (l == length[i] && (c < cost[i] || (c == cost[i] && st > start[i])));
    };
    int best = 0;
    for (int i = 0; i < count; ++i) {
        length[i] = 1;
        start[i] = i;
        cost[i] = off_place(rows[i], year_line);
        previous[i] = -1;
        // Nearly every page: its rows in order, one chain.
        for (int j = rising ? (i > 0 ? i - 1 : 0) : 0; j < i; ++j) {
            if (rows[j].day >= rows[i].day) continue;
            const std::int64_t c = cost[j] + off_place(rows[i], year_line);
            if (better(length[j] + 1, start[j], c, i)) {
                length[i] = length[j] + 1;
                start[i] = start[j];
                cost[i] = c;
                previous[i] = j;
            }
        }
        const std::int64_t span = rows[i].line - rows[start[i]].line, best_span = rows[best].line - rows[start[best]].line;
        if (length[i] > length[best] ||
            (length[i] == length[best] && (cost[i] < cost[best] || (cost[i] == cost[best] && span < best_span))))
            best = i;
    }
    int chain_of_day[DAYS + 1];
    for (int& c : chain_of_day) c = -1;
    for (int i = 0; i < count; ++i) judged[i] = {ROW_TWICE, -1, false};
    int first = best;
    for (int i = best; i >= 0; i = previous[i]) {
        judged[i].fate = ROW_CHAIN;
        chain_of_day[rows[i].day] = i;
        first = i;
    }
    const int last = best;
    // Rows outside the chain stand in place of day 1's row (before it) or day
    // 31's (after it), two rows swapped, when that row stands elsewhere; or,
    // when there is none (a page cut short), when they stand right next to it.
    bool edge_row[2] = {false, false}, edge_elsewhere[2] = {false, false};
    for (int i = 0; i < count; ++i)
        for (int e = 0; e < 2; ++e)
            if (rows[i].day == (e == 0 ? 1 : DAYS)) {
                edge_row[e] = true;
                edge_elsewhere[e] = edge_elsewhere[e] || i != (e == 0 ? first : last);
            }
    // The chain's second row and the one before its last: a row right
    // before its first or right after its last whose day lies between them
    // is the other of two rows swapped.
    int second = -1;
    for (int i = first + 1; i <= last && second < 0; ++i)
        if (judged[i].fate == ROW_CHAIN) second = i;
    const int before_last = previous[last];
    auto swapped_at_edge = [&](int i) {
        const int day = rows[i].day;
        if (i + 1 == first && rows[i].line + 1 == rows[first].line)
            return day > rows[first].day && (second < 0 || day < rows[second].day);
        if (i == last + 1 && rows[i].line == rows[last].line + 1)
            return day < rows[last].day && (before_last < 0 || day > rows[before_last].day);
        return false;
    };
    bool next_to[MAX_PAGE_ROWS];  // in one block of lines with the chain's first or last row
    for (int i = 0; i < count; ++i) next_to[i] = false;
    for (int i = first - 1; i >= 0 && rows[i].line + 1 == rows[i + 1].line && (i + 1 == first || next_to[i + 1]); --i)
        next_to[i] = true;
    for (int i = last + 1; i < count && rows[i].line == rows[i - 1].line + 1 && (i - 1 == last || next_to[i - 1]); ++i)
        next_to[i] = true;
    for (int i = 0; i < count; ++i) {
        RowJudgement& j = judged[i];
        if (j.fate == ROW_CHAIN) continue;
        const int day = rows[i].day;
        const int e = i < first ? 0 : 1;
        const bool edge = (i < first || i > last) && chain_of_day[day] < 0 &&
                          (edge_elsewhere[e] || (!edge_row[e] && next_to[i]) || swapped_at_edge(i));
        if (chain_of_day[day] >= 0) {  // a row of a day the chain holds, wherever it stands
            j.other = chain_of_day[day];
            continue;
        }
        if ((i < first || i > last) && !edge) {
            j.fate = i < first ? ROW_BEFORE : ROW_AFTER;
            j.other = i < first ? first : last;
            continue;
        }
        // Of a day the chain lacks: read there, out of order.
        chain_of_day[day] = i;
        j.fate = ROW_SWAPPED;
        for (int k = i - 1; k >= 0 && j.other < 0; --k)
            if (judged[k].fate == ROW_CHAIN && rows[k].day > day) j.other = k;
        for (int k = i + 1; k < count && j.other < 0; ++k)
            if (judged[k].fate == ROW_CHAIN && rows[k].day < day) {
                j.other = k;
                j.before_earlier = true;
            }
    }
}
