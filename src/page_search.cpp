// The search for a page's year line, and the proof that its day rows follow it.
#include "page_search.h"

#include <cstring>
#include <string_view>

#include "field_decoding.h"

namespace {

// The most lines a search within reach looks at: the longest trailer, the
// lines before the year line, the year line and the reach past it.
constexpr int SEARCH_LINES = DASH_TRAILER_LINES + LINES_BEFORE_YEAR_LINE + 1 + YEAR_SEARCH_REACH;
// A search within reach goes back to the mark for each year line it tries:
// the day rows of the last line in reach must still be at hand.
static_assert(MARK_ROOM >= (SEARCH_LINES + LINES_AFTER_YEAR_LINE + DAYS + 1) * (LINE_LIMIT + 2));
// The year lines within reach that are tried, at most.
constexpr int MAX_CANDIDATES = 8;

enum LineKind : unsigned char { LINE_EMPTY, LINE_FORM_FEED, LINE_TEXT };

struct SeenLine {
    std::int64_t number;
    LineKind kind;
    int day;  // the day of its label, 0 for none
    unsigned char sample[sizeof ExtraLines{}.sample];
    std::size_t sample_length;
};

void see_line(SeenLine& s, const Line& line) {
    s.number = line.number;
    s.kind = has_text(line) ? LINE_TEXT : std::memchr(line.text, '\f', line.length) ? LINE_FORM_FEED : LINE_EMPTY;
    s.day = s.kind == LINE_TEXT ? line_day(line) : 0;
    s.sample_length = line.length < sizeof s.sample ? line.length : sizeof s.sample;
    std::memcpy(s.sample, line.text, s.sample_length);
}

void add_extra(ExtraLines& e, const SeenLine& s) {
    if (e.count++ == 0) e.first = s.number;
    e.form_feed += s.kind == LINE_FORM_FEED;
    if (s.day != 0 && e.rows++ == 0) e.row_line = s.number;
    if (s.kind == LINE_TEXT && e.text_line == 0) {
        e.text_line = s.number;
        e.sample_length = s.sample_length;
        std::memcpy(e.sample, s.sample, e.sample_length);
    }
}

// Whether a year line whose rows begin with `first_day` stands among the rows
// of a page: the two nearest lines before it that are not empty, `before(1)`,
// `before(2)` and so on (null past the lines at hand), are rows of earlier
// days, rising. The rows go on after it: it is a note among them. (One row
// alone there may be one pasted in before a page's year line.)
template <class Before>
bool among_rows(Before before, int first_day) {
    int later = first_day;  // the day the row before must be earlier than
    int rows = 0;
    for (int back = 1; back <= LINES_BEFORE_YEAR_LINE && rows < 2; ++back) {
        const SeenLine* s = before(back);
        if (s == nullptr) return false;
        if (s->kind == LINE_EMPTY) continue;
        if (s->day == 0 || s->day >= later) return false;
        later = s->day;
        ++rows;
    }
    return rows == 2;
}

// Whether the day rows of a year line that stands `index` lines after the
// mark follow it, the lines since the mark seen in `seen`. Leaves the stream
// after what it read.
bool rows_follow(SourceStream& in, const SeenLine* seen, int index, std::int64_t column, const DayRows& rows,
                 bool own_head, int& note_day) {
    note_day = 0;
    if (!back_to_mark(in)) return false;
    skip_lines_again(in, index + 1);
    int first_day = 0;
    if (prove_after_year(in, column, rows, own_head, first_day) == ROWS_REFUTED) return false;
    if (among_rows([&](int back) { return index - back >= 0 ? &seen[index - back] : nullptr; }, first_day)) {
        note_day = first_day;
        return false;
    }
    return true;
}

void take_candidate(Placement& p, const Candidate& c, int counted) {
    p.found_line = c.line;
    p.found_column = c.column;
    p.found_year = c.year;
    p.utf8_before = c.utf8_before;
    p.shift = c.index - counted;
}

}  // namespace

void skip_lines_again(SourceStream& in, int count) {
    Line line;
    for (int i = 0; i < count && read_line(in, line); ++i) {
    }
}

RowsProof prove_after_year(SourceStream& in, std::int64_t column, const DayRows& rows, bool own_head,
                           int& first_day) {
    const bool labels_only = rows.labelled_source;
    RowsSeen shape{};
    Line line;
    first_day = 0;
    int row_at = 0;  // the line of the last row seen
    int later_rows = 0;
    const int lines = (labels_only ? HEAD_REACH + 1 : LINES_AFTER_YEAR_LINE + DAYS) + PROOF_SLACK * ROW_GAP;
    for (int i = 0; i < lines && read_line(in, line); ++i) {
        const int day = line_day(line);
        if (day != 0) {
            if (first_day == 0) {
                first_day = day;
                if (i > HEAD_REACH) return ROWS_REFUTED;
            }
            // A page's rows begin with day 1's, but for a few lost or
            // swapped further down: rows of later days alone after a year
            // note are rows pasted in, not a page.
            if (day <= 1 + PROOF_SLACK) return ROWS_PROVEN;
            if (++later_rows > PROOF_SLACK) return ROWS_REFUTED;
            row_at = i;
            continue;
        }
        if (first_day != 0) {
            if (i - row_at >= ROW_GAP || ends_year_line(line, column)) return ROWS_REFUTED;
            continue;
        }
        // Another year line before the first row: the rows, if any, are its,
        // unless this one has what the page before's had and it has not.
        if (ends_year_line(line, column)) {
            if (own_head && !usual_year_text(rows, line)) continue;
            return ROWS_REFUTED;
        }
        // Figures before the rows' place: a table pasted in, no page.
        if (i < LINES_AFTER_YEAR_LINE && figures_row(line)) return ROWS_REFUTED;
        if (i >= LINES_AFTER_YEAR_LINE && i < LINES_AFTER_YEAR_LINE + DAYS) see_row(shape, 0, shaped_row(line));
    }
    if (labels_only || first_day != 0 || shape.rows <= PROOF_SLACK) return ROWS_REFUTED;
    return judge_shape(shape);
}

void note_no_rows(PageReport& report, const Candidate& c, bool at_end, int among_rows_day) {
    if (Finding* f = note_finding(report, FINDING_NO_ROWS, c.line)) {
        f->column = c.column;
        NoRowsFinding d{};
        d.year = c.year;
        d.at_end = at_end;
        d.among_rows_day = among_rows_day;
        f->detail = d;
    }
}

bool search_year_line(SourceStream& in, Placement& p, PageReport& report, int trailer, int counted,
                      bool note_refuted, std::int64_t skip, const DayRows& rows) {
    if (!back_to_mark(in)) return false;
    SeenLine seen[SEARCH_LINES];
    Candidate candidates[MAX_CANDIDATES];
    int found_candidates = 0;
    int lines = 0;
    Line line;
    for (; lines < SEARCH_LINES && lines <= counted + YEAR_SEARCH_REACH && read_line(in, line); ++lines) {
        see_line(seen[lines], line);
        p.word_in_reach = p.word_in_reach || find_year_word(line) != std::string_view::npos;
        if (found_candidates < MAX_CANDIDATES && candidate_on(line, lines, candidates[found_candidates]) &&
            line.number != skip) {
            Candidate& c = candidates[found_candidates++];
            c.usual = c.column == static_cast<std::int64_t>(YEAR_COLUMN) && usual_year_text(rows, line);
        }
    }
    p.searched = true;
    p.from_line = lines > 0 ? seen[0].number : in.line_number;
    p.counted_line = counted >= 0 && counted < lines ? seen[counted].number : p.from_line + counted;
    int found = -1;
    for (int k = 0; k < found_candidates && found < 0; ++k) {
        int note_day = 0;
        const bool follow =
            rows_follow(in, seen, candidates[k].index, candidates[k].column, rows, candidates[k].usual, note_day);
        if (follow && !candidates[k].note)
            found = k;
        else if (note_refuted && !follow)
            note_no_rows(report, candidates[k], in.ended, note_day);
    }
    int note_day = 0;
    p.counted_rows = rows_follow(in, seen, counted, static_cast<std::int64_t>(YEAR_COLUMN), rows, false, note_day);
    if (found >= 0) {
        const Candidate& c = candidates[found];
        take_candidate(p, c, counted);
        // Lines too many stand, by the layout, between the trailer before and
        // the lines before the year line.
        for (int i = trailer; i < c.index - LINES_BEFORE_YEAR_LINE; ++i) add_extra(p.extra, seen[i]);
    }
    return back_to_mark(in);
}
