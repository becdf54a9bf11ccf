// Each line classified on its own: the events that pages are found from.
#include "line_events.h"

#include <cstring>
#include <string_view>

#include "day_rows.h"
#include "field_decoding.h"
#include "format_layout.h"
#include "year_line.h"

namespace {

bool blank(const Line& line) {
    for (std::size_t i = 0; i < line.length; ++i)
        if (!field_detail::is_space(line.text[i])) return false;
    return true;
}

bool label_has_letters(const Line& line) {
    const std::size_t n = line.length < FIRST_FIELD ? line.length : FIRST_FIELD;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = line.text[i];
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    }
    return false;
}

// Whether some field of a line without a day reads as a value or one of the
// codes of a measurement, as a day row's do and a rule line's do not.
bool has_figures(const Line& line) {
    unsigned char field[FIELD_WIDTH];
    for (std::size_t at = FIRST_FIELD; at < line.length; at += FIELD_WIDTH) {
        const std::size_t n = line.length - at < FIELD_WIDTH ? line.length - at : FIELD_WIDTH;
        std::memcpy(field, line.text + at, n);
        std::memset(field + n, ' ', FIELD_WIDTH - n);
        const std::int32_t v = decode_any_field(field).value;
        if (v >= 0 || v == CELL_DASHES || v == CELL_STARS) return true;
    }
    return false;
}

std::uint64_t digest(const unsigned char* text, std::size_t n) {
    std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
    for (std::size_t i = 0; i < n; ++i) h = (h ^ text[i]) * 0x100000001b3ULL;
    return h;
}

}  // namespace

LineEvent classify_line(const Line& line) {
    LineEvent e{};
    e.long_line = line.continues;
    // A row first: nearly every line is one, and its label says so at once.
    if (const int day = line_day(Line{line.text, line.length, line.number, 0, false}); day != 0) {
        e.kind = LINE_ROW;
        e.day = day;
        return e;
    }
    if (blank(line)) {
        e.kind = LINE_BLANK;
        return e;
    }
    Candidate c;
    if (!line.continues && candidate_on(line, 0, c)) {
        e.kind = LINE_YEAR;
        e.year = c.year;
        e.column = c.column;
        e.remark = c.note;
        e.utf8_before = c.utf8_before;
        if (c.column == static_cast<std::int64_t>(YEAR_COLUMN)) e.before_word = digest(line.text, YEAR_OFFSET);
        return e;
    }
    const std::size_t word = find_year_word(line);
    if (word != std::string_view::npos) {
        e.kind = LINE_YEAR_WORD;
        e.column = static_cast<std::int64_t>(word) + 1;
        return e;
    }
    int year = 0;
    if (!line.continues && line.length > YEAR_OFFSET && scan_year_any_case(line, YEAR_OFFSET, year)) {
        e.kind = LINE_YEAR;
        e.other_letters = true;
        e.year = year;
        e.column = static_cast<std::int64_t>(YEAR_COLUMN);
        e.before_word = digest(line.text, YEAR_OFFSET);
        return e;
    }
    if (!label_has_letters(line) && line.length > FIRST_FIELD) {
        e.kind = LINE_SHAPED;
        e.figures = has_figures(line);
        return e;
    }
    e.kind = LINE_TEXT;
    return e;
}
