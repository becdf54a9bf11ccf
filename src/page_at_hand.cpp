// -pages find: a page at hand, read straight from the stream (see page_at_hand.h).
#include "page_at_hand.h"

#include <cstring>

namespace {

// The text at hand from where a page at hand is looked for, walked line by line.
struct Walk {
    const unsigned char* text;
    std::size_t length;
    std::size_t at;  // the next line's first byte
};

// The line at the walk's place when it is whole and at hand, as read_line
// would take it: its characters and its bytes (its line end included).
bool whole_line(const Walk& w, std::size_t& text, std::size_t& bytes) {
    const unsigned char* p = w.text + w.at;
    const std::size_t left = w.length - w.at;
    const std::size_t window = left < LINE_WINDOW ? left : LINE_WINDOW;
    const void* lf = std::memchr(p, '\n', window);
    if (lf == nullptr) return false;
    const auto before_lf = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - p);
    text = before_lf > 0 && p[before_lf - 1] == '\r' ? before_lf - 1 : before_lf;  // CR LF reads as LF
    bytes = before_lf + 1;
    return text + 1 <= LINE_LIMIT;
}

Line line_at(const Walk& w, std::size_t text) { return Line{w.text + w.at, text, 0, 0, false}; }

// Whether the label at `p` (FIRST_FIELD characters at hand) is the one a row
// of day `day` + 1 had: that day's, as classify_line gives it.
bool known_label(const DayRows& rows, const unsigned char* p, int day) {
    std::uint64_t label, tail;
    std::memcpy(&label, p, LABEL_WIDTH);
    std::memcpy(&tail, p + FIRST_FIELD - LABEL_WIDTH, LABEL_WIDTH);
    return (rows.known >> day & 1u) != 0 && label == rows.known_label[day] && tail == rows.known_tail[day];
}

// The day of a row by its label, as classify_line gives it for a LINE_ROW (0
// for any other line): a compare when its label is the one `day` + 1 had.
int row_day_of(DayRows& rows, const Line& line, int day) {
    if (line.length >= FIRST_FIELD && known_label(rows, line.text, day)) [[likely]]
        return day + 1;
    const LineEvent e = classify_line(line);
    if (e.kind != LINE_ROW) return 0;
    if (e.day == day + 1 && line.length >= FIRST_FIELD) {  // the same label gives the same day
        std::memcpy(&rows.known_label[day], line.text, LABEL_WIDTH);
        std::memcpy(&rows.known_tail[day], line.text + FIRST_FIELD - LABEL_WIDTH, LABEL_WIDTH);
        rows.known |= 1u << day;
    }
    return e.day;
}

// Whether the line at the walk's place is a plain row of day `day` + 1, as
// take_plain_rows takes one: decoded into the table's row, the walk past it.
bool plain_row(DayRows& rows, Walk& w, YearTable& table, int day) {
    const unsigned char* p = w.text + w.at;
    if (w.length - w.at < ROW_END + 2) return false;
    const std::size_t taken = plain_row_bytes(p);
    // Its label is the one its day had (an LF in it is not), and no LF
    // stands in a field of a common shape but for its attribute.
    if (taken == 0 || !known_label(rows, p, day)) return false;
    for (std::size_t m = 0; m < MONTHS; ++m)
        if (p[FIRST_FIELD + FIELD_WIDTH * m + VALUE_TEXT_WIDTH] == '\n') return false;
    if (rows.decode_row(p + FIRST_FIELD, table.value[day], table.attribute[day]) != 0) return false;
    w.at += taken;
    return true;
}

// An empty line (nearly half of the lines between two pages' rows), at once.
inline bool empty_line(Walk& w) {
    const unsigned char* p = w.text + w.at;
    const std::size_t left = w.length - w.at;
    const std::size_t n = left >= 1 && p[0] == '\n' ? 1 : left >= 2 && p[0] == '\r' && p[1] == '\n' ? 2 : 0;
    w.at += n;
    return n != 0;
}

[[gnu::noinline]] bool other_quiet_line(PageFinder& f, Walk& w) {
    const unsigned char* p = w.text + w.at;
    const std::size_t left = w.length - w.at;
    // A line seen before, by its first bytes (and those after it, when it is shorter).
    unsigned char* seen = nullptr;
    if (left >= 8) {
        std::uint64_t first;
        std::memcpy(&first, p, 8);
        const std::size_t slot = static_cast<std::size_t>((first * 0x9E3779B97F4A7C15ULL) >> (64 - QUIET_SLOT_BITS));
        seen = f.quiet_text.get() + slot * QUIET_WIDTH;
        const std::size_t n = f.quiet_length[slot];
        if (n != 0 && n <= left && std::memcmp(p, seen, n) == 0) {
            w.at += n;
            return true;
        }
    }
    std::size_t text, bytes;
    if (!whole_line(w, text, bytes)) return false;
    const LineEvent e = classify_line(line_at(w, text));
    if (!(e.kind == LINE_BLANK || e.kind == LINE_TEXT || (e.kind == LINE_SHAPED && !e.figures))) return false;
    if (seen != nullptr && bytes <= QUIET_WIDTH) {
        std::memcpy(seen, p, bytes);
        f.quiet_length[(seen - f.quiet_text.get()) / QUIET_WIDTH] = static_cast<std::uint8_t>(bytes);
    }
    w.at += bytes;
    return true;
}

// Whether the line at the walk's place is quiet: blank, text, or a rule line;
// the walk then goes past it.
inline bool quiet_line(PageFinder& f, Walk& w) { return empty_line(w) || other_quiet_line(f, w); }

// `n` quiet lines.
bool quiet_lines(PageFinder& f, Walk& w, int n) {
    for (int k = 0; k < n; ++k)
        if (!quiet_line(f, w)) return false;
    return true;
}

// The year line at the walk's place, whole; the walk goes past it.
bool year_line_at(Walk& w, LineEvent& e, std::size_t& text, std::size_t& bytes) {
    if (!whole_line(w, text, bytes)) return false;
    e = classify_line(line_at(w, text));
    w.at += bytes;
    return year_line_event(e);
}

// After a page's rows: quiet lines, the next year line, quiet lines and a row
// of the first days, as `ahead` then tells.
bool next_page_ahead(PageFinder& f, Walk& w, AheadOfPage& ahead) {
    const std::size_t from = w.at;
    int place = 0;
    while (quiet_line(f, w))
        if (++place > QUIET_REACH) return false;
    ahead.quiet = place;
    ahead.quiet_bytes = w.at - from;
    if (!year_line_at(w, ahead.year, ahead.year_text, ahead.year_bytes)) return false;
    const std::size_t after = w.at;
    for (int k = 0; k < HEAD_REACH; ++k) {
        if (quiet_line(f, w)) continue;
        std::size_t text, bytes;
        if (!whole_line(w, text, bytes)) return false;
        const LineEvent e = classify_line(line_at(w, text));
        ahead.after_year = k;
        ahead.after_bytes = w.at - after;
        return e.kind == LINE_ROW && e.day <= FIRST_DAYS;
    }
    return false;
}

// Where a page at hand stands in the text at hand, as the walk found it.
struct PageAtHand {
    LineEvent year;
    std::size_t year_text, year_at;
    std::size_t row_at[DAYS], row_text[DAYS];
    std::uint32_t plain;  // the rows decoded already
    std::size_t rows_end;
    AheadOfPage ahead;
};

// Looks for a page at hand from the walk's start, `before_year` lines before
// its year line: true when it is there; else `w.at` is near where the look stopped.
bool look_for_page(PageFinder& f, DayRows& rows, YearTable& table, std::int64_t line_number, int before_year,
                   Walk& w, PageAtHand& p) {
    // The lines up to the year line, and the year line: as the page before's
    // look ahead found them, or looked at now.
    const AheadOfPage& seen = f.ahead;
    if (seen.known && seen.at_line == line_number) {
        if (seen.quiet != before_year || seen.after_year != LINES_AFTER_YEAR_LINE) return false;
        p.year = seen.year;
        p.year_text = seen.year_text;
        p.year_at = seen.quiet_bytes;
        w.at = seen.quiet_bytes + seen.year_bytes + seen.after_bytes;
        if (w.at > w.length) return false;
    } else {
        if (!quiet_lines(f, w, before_year)) return false;
        p.year_at = w.at;
        std::size_t bytes;
        if (!year_line_at(w, p.year, p.year_text, bytes)) return false;
        if (!quiet_lines(f, w, LINES_AFTER_YEAR_LINE)) return false;
    }
    if (p.year.column != static_cast<std::int64_t>(YEAR_COLUMN)) return false;

    // The rows of days 1 to 31, in order. A plain row (ROW_END characters
    // and its line end, every field of a common shape) is known so by
    // decoding those shapes into its cells, which tells nothing; any other
    // is decoded once the page is known to be at hand.
    p.plain = 0;
    for (int d = 0; d < DAYS; ++d) {
        p.row_at[d] = w.at;
        if (plain_row(rows, w, table, d)) {
            p.plain |= 1u << d;
            p.row_text[d] = ROW_END;
            continue;
        }
        std::size_t bytes;
        if (!whole_line(w, p.row_text[d], bytes) || row_day_of(rows, line_at(w, p.row_text[d]), d) != d + 1)
            return false;
        w.at += bytes;
    }
    p.rows_end = w.at;
    p.ahead = AheadOfPage{};
    return next_page_ahead(f, w, p.ahead);
}

}  // namespace

bool read_page_at_hand(SourceStream& in, YearTable& table, PageReader& reader, PageResult& result) {
    PageFinder& f = reader.finder;
    if (f.count != 0 || f.ended || in.ended || in.line_offset != 0 || in.held_error != 0) return false;
    source_fill_ahead(in, AT_HAND_BYTES);
    if (in.error != 0 || in.held_error != 0) return false;
    const int before_year = reader.trailer_before + LINES_BEFORE_YEAR_LINE;
    DayRows& rows = reader.rows;
    PageAtHand p;
    Walk w{in.data + in.pos, in.len - in.pos, 0};
    bool found = look_for_page(f, rows, table, in.line_number, before_year, w, p);
    // Not found near the end of the text at hand: perhaps for want of text,
    // which one more read brings.
    if (!found && !in.at_eof && w.length - (w.at < w.length ? w.at : w.length) < LINE_WINDOW + ROW_END) {
        source_fill_ahead(in, SOURCE_BLOCK);
        if (in.error != 0 || in.held_error != 0) return false;
        w = Walk{in.data + in.pos, in.len - in.pos, 0};
        found = look_for_page(f, rows, table, in.line_number, before_year, w, p);
    }
    if (!found) return false;

    // At hand: the page read as the rules would read it, each line once.
    PageReport& report = reader.report;
    const unsigned char* const start = in.data + in.pos;
    const std::int64_t first_line = in.line_number;
    const std::int64_t year_line = first_line + before_year;
    take_year_line(f, report, table, Line{start + p.year_at, p.year_text, year_line, 0, false}, p.year);
    table.dashes = false;
    rows.placed = 0;
    rows.short_rows = 0;
    for (int d = 0; d < DAYS; ++d) {
        const std::int64_t number = year_line + 1 + LINES_AFTER_YEAR_LINE + d;
        if ((p.plain >> d & 1u) != 0) {  // decoded as decode_row_line decodes it, with nothing to tell
            std::memcpy(&rows.labels[d], start + p.row_at[d], LABEL_WIDTH);
            std::memcpy(&rows.tails[d], start + p.row_at[d] + FIRST_FIELD - LABEL_WIDTH, LABEL_WIDTH);
            rows.row_lines[d] = number;
        } else {
            decode_row_line(Line{start + p.row_at[d], p.row_text[d], number, 0, false}, table, rows, report, d);
        }
        rows.placed |= 1u << d;
    }
    rows.labelled_source = true;
    report.realigned = false;
    report.proven = true;
    const int lines = before_year + 1 + LINES_AFTER_YEAR_LINE + DAYS;
    in.pos += p.rows_end;
    in.line_number += lines;
    f.first += lines;
    f.ahead = p.ahead;
    f.ahead.known = true;
    f.ahead.at_line = in.line_number;
    ++reader.at_hand;
    result = finish_page(in, table, reader, DAYS, false);
    return true;
}
