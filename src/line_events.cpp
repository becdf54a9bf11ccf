// Each line classified on its own: the events that pages are found from.
#include "line_events.h"

#include <cstring>
#include <string_view>

#include "day_rows.h"
#include "field_decoding.h"
#include "format_layout.h"
#include "year_line.h"

namespace {

bool label_has_letters(const Line& line) {
    const std::size_t n = line.length < FIRST_FIELD ? line.length : FIRST_FIELD;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = line.text[i];
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    }
    return false;
}

// Whether the fields of a line may hold a value or a code at all: a value
// has a digit, "   ****" a star, "   ----" a blank before its hyphens (a
// rule line of hyphens has neither).
bool may_hold_figures(const Line& line) {
    for (std::size_t at = FIRST_FIELD; at < line.length; ++at) {
        const unsigned char c = line.text[at];
        if (field_detail::is_digit(c) || c == '*' || (c == '-' && line.text[at - 1] == ' ')) return true;
    }
    return false;
}

// Whether some field of a line without a day reads as a value or one of the
// codes of a measurement, as a day row's do and a rule line's do not.
bool has_figures(const Line& line) {
    if (!may_hold_figures(line)) return false;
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

// The labels rows nearly always carry, "   7.   " and "  14.   " (then
// blanks to the first field), as 8-byte words, by day.
struct UsualLabels {
    std::uint64_t word[DAYS + 1];
    UsualLabels() : word{} {
        for (int d = 1; d <= DAYS; ++d) {
            unsigned char c[8] = {' ', ' ', ' ', ' ', '.', ' ', ' ', ' '};
            if (d >= 10) c[2] = static_cast<unsigned char>('0' + d / 10);
            c[3] = static_cast<unsigned char>('0' + d % 10);
            std::memcpy(&word[d], c, 8);
        }
    }
};
const UsualLabels USUAL_LABELS;

// The day of a row whose label is a usual one, 0 for any other line: a
// compare, for nearly every row.
int usual_day(const Line& line) {
    if (line.length < FIRST_FIELD) return 0;
    const unsigned char a = line.text[2], b = line.text[3];
    if (b < '0' || b > '9' || (a != ' ' && (a < '1' || a > '3'))) return 0;
    const int day = (a == ' ' ? 0 : (a - '0') * 10) + (b - '0');
    if (day < 1 || day > DAYS) return 0;
    std::uint64_t label, tail;
    std::memcpy(&label, line.text, 8);
    std::memcpy(&tail, line.text + FIRST_FIELD - 8, 8);
    constexpr std::uint64_t BLANKS = 0x2020202020202020ULL;
    return label == USUAL_LABELS.word[day] && tail == BLANKS ? day : 0;
}

// FNV-1a over 8 bytes at a time, each product folded: only ever compared for equality.
std::uint64_t digest(const unsigned char* text, std::size_t n) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text + i, 8);
        h = (h ^ word) * 0x100000001b3ULL;
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ text[i]) * 0x100000001b3ULL;
    return h;
}

}  // namespace

LineEvent classify_line(const Line& line) {
    LineEvent e{};
    e.long_line = line.continues;
    // A row first: nearly every line is one, and its label says so at once.
    if (const int day = usual_day(line); day != 0) {
        e.kind = LINE_ROW;
        e.day = day;
        return e;
    }
    if (!has_text(line)) {
        e.kind = LINE_BLANK;
        return e;
    }
    if (const int day = line_day(Line{line.text, line.length, line.number, 0, false}); day != 0) {
        e.kind = LINE_ROW;
        e.day = day;
        return e;
    }
    const std::size_t word = find_year_word(line);
    Candidate c;
    // A line longer than a piece is one line: its first piece may be a year line.
    if (word != std::string_view::npos && candidate_on(Line{line.text, line.length, line.number, 0, false}, 0, c)) {
        e.kind = LINE_YEAR;
        e.year = c.year;
        e.column = c.column;
        e.remark = c.note;
        e.utf8_before = c.utf8_before;
        if (c.column == static_cast<std::int64_t>(YEAR_COLUMN)) e.before_word = digest(line.text, YEAR_OFFSET);
        return e;
    }
    if (word != std::string_view::npos) {
        e.kind = LINE_YEAR_WORD;
        e.column = static_cast<std::int64_t>(word) + 1;
        return e;
    }
    int year = 0;
    if (line.length > YEAR_OFFSET && scan_year_any_case(line, YEAR_OFFSET, year)) {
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
