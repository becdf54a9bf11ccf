// Day rows: their labels, their decoding into the Year table, and how they
// are placed, by counting or by their labels.
#include "day_rows.h"

#include <bit>
#include <cstring>

#include "field_decoding.h"
#include "year_line.h"

namespace {

using field_detail::is_digit;
using field_detail::is_space;

// A label's two words: characters 0 to 7 and 7 to 14, blanks past the end.
struct LabelWords {
    std::uint64_t label;
    std::uint64_t tail;
};

// The label of a row, from `text`, which holds at least FIRST_FIELD characters.
inline LabelWords words_of(const unsigned char* text) {
    LabelWords w;
    std::memcpy(&w.label, text, LABEL_WIDTH);
    std::memcpy(&w.tail, text + FIRST_FIELD - LABEL_WIDTH, LABEL_WIDTH);
    return w;
}

inline LabelWords words_of(const Line& line) {
    if (line.length >= FIRST_FIELD) return words_of(line.text);
    unsigned char padded[FIRST_FIELD];
    std::memcpy(padded, line.text, line.length);
    std::memset(padded + line.length, ' ', FIRST_FIELD - line.length);
    return words_of(padded);
}

bool label_has_letters(std::uint64_t label) {
    unsigned char c[LABEL_WIDTH];
    std::memcpy(c, &label, LABEL_WIDTH);
    for (unsigned char b : c)
        if ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') return true;
    return false;
}

FindingKind finding_kind(FieldFinding finding) {
    switch (finding) {
        case FIELD_IGNORED_TEXT: return FINDING_IGNORED_TEXT;
        case FIELD_UNREADABLE: return FINDING_UNREADABLE;
        case FIELD_TOO_LARGE: return FINDING_TOO_LARGE;
        case FIELD_ATTRIBUTE_DECIMAL: return FINDING_ATTRIBUTE_DECIMAL;
        case FIELD_AS_EXPECTED: break;
    }
    return FINDING_UNREADABLE;  // not reached: the caller passes a finding
}

std::int64_t field_column(const Line& line, int month) {
    return line.offset + static_cast<std::int64_t>(FIRST_FIELD + FIELD_WIDTH * static_cast<std::size_t>(month)) + 1;
}

// What the rare shapes of a field show: a finding, or the page's first dashes.
void note_field(PageReport& report, const DecodedCell& cell, const unsigned char* field, const Line& line,
                int day, int month) {
    if (cell.dashes && report.dash_line == 0) {
        report.dash_line = line.number;
        report.dash_column = field_column(line, month);
    }
    if (cell.finding == FIELD_AS_EXPECTED) return;
    if (Finding* f = note_finding(report, finding_kind(cell.finding), line.number)) {
        f->column = field_column(line, month);
        CellFinding d{};
        d.day = day + 1;
        d.month = month + 1;
        d.value = cell.value;
        std::memcpy(d.field, field, FIELD_WIDTH);
        d.number_end = cell.number_end;
        f->detail = d;
    }
}

// A row that ends before its twelfth value text does: the fields from the
// one it cuts on are told with it, not as blank days.
void note_short_row(DayRows& rows, PageReport& report, const Line& line, int row) {
    std::size_t into = line.length > FIRST_FIELD ? line.length - FIRST_FIELD : 0;
    const int month = static_cast<int>(into / FIELD_WIDTH) + 1;
    rows.short_rows |= 1u << row;
    rows.short_from[row] = static_cast<unsigned char>(month);
    if (Finding* f = note_finding(report, FINDING_SHORT_ROW, line.number)) {
        f->column = line.offset + static_cast<std::int64_t>(line.length);
        f->detail = ShortRowFinding{row + 1, month};
    }
}

// Learns the label of a row of `day`.
inline void learn(DayRows& rows, int day, LabelWords w) {
    rows.known_label[day - 1] = w.label;
    rows.known_tail[day - 1] = w.tail;
    rows.known |= 1u << (day - 1);
}

// The day of a row's label, a compare when it is the label `day` had before.
inline int day_of(DayRows& rows, LabelWords w, int expected) {
    if (expected >= 1 && expected <= DAYS && (rows.known >> (expected - 1) & 1u) != 0 &&
        w.label == rows.known_label[expected - 1] && w.tail == rows.known_tail[expected - 1]) [[likely]]
        return expected;
    const int day = row_day(w.label, w.tail);
    if (day != 0) learn(rows, day, w);
    return day;
}

// What the labels of the rows read by counting show about the first row off
// its place: how many lines too many (or missing) stand above it, when the
// next labelled rows agree.
int rows_off_at(const int* days, int rows, int r0) {
    int r1 = r0;
    while (r1 < rows && days[r1] == 0) ++r1;
    if (r1 == rows) return r1 > r0 ? r1 - r0 : 0;  // no day row after it
    const int off = r1 + 1 - days[r1];
    int r2 = r1 + 1;
    while (r2 < rows && days[r2] == 0) ++r2;
    if (r2 < rows && r2 + 1 - days[r2] != off) return 0;
    return off;
}

// Decodes `line` as the row of day `row` + 1, keeping its label, `w`.
[[gnu::always_inline]] inline void decode_row(const Line& line, LabelWords w, YearTable& table, DayRows& rows,
                                              PageReport& report, int row) {
    const unsigned char* text = line.text;
    unsigned char padded[ROW_END];
    if (line.length < ROW_END) {
        // A short row: its LF and every position past its end read as blanks.
        std::memcpy(padded, line.text, line.length);
        std::memset(padded + line.length, ' ', ROW_END - line.length);
        text = padded;
        if (line.length + 1 < ROW_END) note_short_row(rows, report, line, row);
    }
    rows.labels[row] = w.label;
    rows.tails[row] = w.tail;
    rows.row_lines[row] = line.number;
    // The common shapes of the row at once; the others one by one.
    for (std::uint32_t other = rows.decode_row(text + FIRST_FIELD, table.value[row], table.attribute[row]);
         other != 0; other &= other - 1) {
        int m = std::countr_zero(other);
        const unsigned char* field = text + FIRST_FIELD + FIELD_WIDTH * static_cast<std::size_t>(m);
        DecodedCell cell = decode_any_field(field);
        table.value[row][m] = cell.value;
        if (cell.finding != FIELD_AS_EXPECTED || cell.dashes) {
            table.dashes = table.dashes || cell.dashes;
            note_field(report, cell, field, line, row, m);
        }
    }
}

}  // namespace

int label_day(std::uint64_t label) {
    unsigned char c[LABEL_WIDTH];
    std::memcpy(c, &label, LABEL_WIDTH);
    std::size_t i = 0;
    while (i < LABEL_WIDTH && c[i] == ' ') ++i;
    int day = 0;
    std::size_t digits = 0;
    for (; i < LABEL_WIDTH && is_digit(c[i]) && digits < 3; ++i, ++digits) day = day * 10 + (c[i] - '0');
    if (digits == 0 || digits > 2 || day < 1 || day > DAYS) return 0;
    if (i < LABEL_WIDTH && c[i] == '.') ++i;
    while (i < LABEL_WIDTH && c[i] == ' ') ++i;
    return i == LABEL_WIDTH ? day : 0;
}

int row_day(std::uint64_t label, std::uint64_t tail) {
    unsigned char t[LABEL_WIDTH];
    std::memcpy(t, &tail, LABEL_WIDTH);
    for (std::size_t i = 1; i < LABEL_WIDTH; ++i)
        if (t[i] != ' ') return 0;
    return label_day(label);
}

int line_day(const Line& line) {
    if (line.offset != 0) return 0;  // a piece after the first of a long line
    const LabelWords w = words_of(line);
    return row_day(w.label, w.tail);
}

bool usual_year_text(const DayRows& rows, const Line& line) {
    return rows.year_text_known && line.offset == 0 && line.length >= YEAR_OFFSET &&
           std::memcmp(line.text, rows.year_text, YEAR_OFFSET) == 0;
}

void keep_year_text(DayRows& rows, const unsigned char* text) {
    rows.year_text_known = text != nullptr;
    if (text != nullptr) std::memcpy(rows.year_text, text, YEAR_OFFSET);
}

bool day_exists(int year, int month, int day) {
    static constexpr int LENGTH[MONTHS] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > MONTHS || day < 1) return false;
    return day <= LENGTH[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
}

void decode_row_line(const Line& line, YearTable& table, DayRows& rows, PageReport& report, int row) {
    decode_row(line, words_of(line), table, rows, report, row);
}

int take_plain_rows(SourceStream& in, YearTable& table, DayRows& rows, int row) {
    // Only where read_line would take the line from what is at hand.
    if (in.ended || in.line_offset != 0) return 0;
    const int first = row;
    for (; row < DAYS; ++row) {
        if (!window_at_hand(in) || in.len - in.pos < ROW_END + 2) break;
        const unsigned char* p = in.data + in.pos;
        const std::size_t taken = plain_row_bytes(p);
        if (taken == 0) break;
        // And no LF stands before: not in the label, not in a field of a
        // common shape (blanks, digits and a point) but for its attribute.
        const LabelWords w = words_of(p);
        std::uint64_t lf = lf_in(w.label) | lf_in(w.tail);
        for (std::size_t m = 0; m < MONTHS; ++m) lf |= p[FIRST_FIELD + FIELD_WIDTH * m + VALUE_TEXT_WIDTH] == '\n';
        if (lf != 0) break;
        if (rows.decode_row(p + FIRST_FIELD, table.value[row], table.attribute[row]) != 0) break;
        rows.labels[row] = w.label;
        rows.tails[row] = w.tail;
        rows.row_lines[row] = in.line_number;
        in.pos += taken;
        ++in.line_number;
    }
    return row - first;
}

void blank_rows_except(YearTable& table, std::uint32_t placed) {
    for (std::uint32_t missing = ~placed & ALL_DAYS; missing != 0; missing &= missing - 1) {
        const int d = std::countr_zero(missing);
        for (int m = 0; m < MONTHS; ++m) {
            table.value[d][m] = CELL_BLANK;
            table.attribute[d][m] = ' ';
        }
    }
}

void see_row(RowsSeen& s, int day, bool shaped) {
    if (day != 0)
        ++s.labelled;
    else if (shaped)
        ++s.shaped;
    ++s.rows;
}

bool shaped_row(const Line& line) {
    return !label_has_letters(words_of(line).label) && has_text(line, FIRST_FIELD);
}

bool unnumbered_row(const YearTable& table, const DayRows& rows, int r) {
    if (label_has_letters(rows.labels[r])) return false;
    bool read = false, unreadable = false;
    for (int m = 0; m < MONTHS; ++m) {
        read = read || table.value[r][m] >= 0 || table.value[r][m] == CELL_DASHES || table.value[r][m] == CELL_STARS;
        unreadable = unreadable || table.value[r][m] == CELL_UNREADABLE;
    }
    return read || !unreadable;
}

RowsProof judge_shape(const RowsSeen& s) {
    return s.rows > 0 && s.labelled == 0 && s.shaped >= s.rows - 3 ? ROWS_UNNUMBERED : ROWS_REFUTED;
}

RowsProof check_counted_rows(DayRows& rows, const YearTable& table, PageReport& report, int read, int& labelled_rows) {
    labelled_rows = read;
    if (read == DAYS && rows.known == ALL_DAYS) {
        std::uint64_t differ = 0;
        for (int r = 0; r < DAYS; ++r)
            differ |= (rows.labels[r] ^ rows.known_label[r]) | (rows.tails[r] ^ rows.known_tail[r]);
        if (differ == 0) [[likely]]
            return ROWS_PROVEN;
    }
    int days[DAYS];
    RowsSeen s{};
    std::uint32_t labelled = 0;
    for (int r = 0; r < read; ++r) {
        days[r] = day_of(rows, {rows.labels[r], rows.tails[r]}, r + 1);
        if (days[r] != 0) {
            see_row(s, days[r], false);
            labelled |= 1u << (days[r] - 1);
            continue;
        }
        // Only a row without a day is told by its shape.
        bool fields = false;
        for (int m = 0; m < MONTHS; ++m) fields = fields || table.value[r][m] != CELL_BLANK;
        see_row(s, 0, fields && !label_has_letters(rows.labels[r]));
    }
    labelled_rows = s.labelled;
    if (s.labelled == 0) return judge_shape(s);
    // Day rows, but a few: a page whose rows are its own is labelled nearly
    // throughout where counting puts them, be it a line off.
    if (s.labelled < s.rows - PROOF_SLACK) return ROWS_REFUTED;
    rows.labelled_source = true;
    // A line that is no day row is told as such, not by what its fields gave.
    for (int r = 0; r < read; ++r) {
        if (days[r] != 0) continue;
        forget_line(report, rows.row_lines[r]);
        rows.placed &= ~(1u << r);
    }
    // Every row whose label is not its place; the first with what the labels
    // around it show.
    for (int r = 0; r < read; ++r) {
        if (days[r] == r + 1) continue;
        Finding* f = note_finding(report, FINDING_ROW_LABEL, rows.row_lines[r]);
        if (f == nullptr) continue;
        RowLabelFinding d{};
        d.place = r + 1;
        d.day = days[r];
        std::memcpy(d.label, &rows.labels[r], LABEL_WIDTH);
        d.rows_off = rows_off_at(days, read, r);
        d.row_missing = d.rows_off < 0 && (labelled >> r & 1u) == 0 &&
                        !(r == 0 && row_day(rows.label_before, rows.tail_before) == 1);
        f->detail = d;
        if (d.rows_off != 0) {
            report.rows_off = d.rows_off;
            report.rows_off_line = rows.row_lines[r];
            report.rows_off_cause = d.row_missing                          ? ROWS_OFF_ROW_MISSING
                                    : d.rows_off < 0 && d.place == 1 ? ROWS_OFF_BEFORE_ROWS
                                                                          : ROWS_OFF_AMONG_ROWS;
        }
    }
    return ROWS_PROVEN;
}

bool figures_row(const Line& line) {
    if (line.offset != 0 || line.length <= FIRST_FIELD || label_has_letters(words_of(line).label)) return false;
    // A value has its point at the sixth character of its field, after a
    // digit: a line without one (a rule line, say) needs no field decoded.
    bool point = false;
    for (std::size_t at = FIRST_FIELD + 5; at < line.length && !point; at += FIELD_WIDTH)
        point = line.text[at] == '.' && is_digit(line.text[at - 1]);
    if (!point) return false;
    unsigned char field[FIELD_WIDTH];
    for (std::size_t at = FIRST_FIELD; at < line.length; at += FIELD_WIDTH) {
        const std::size_t n = line.length - at < FIELD_WIDTH ? line.length - at : FIELD_WIDTH;
        std::memcpy(field, line.text + at, n);
        std::memset(field + n, ' ', FIELD_WIDTH - n);
        if (decode_any_field(field).value >= 0) return true;
    }
    return false;
}

namespace {

// -1 for each cell of a page whose day exists, in a common year and in a
// leap year; 0 for the others.
struct ExistingDays {
    std::int32_t cell[2][DAYS * MONTHS];  // [leap][(day - 1) * MONTHS + month - 1]
    ExistingDays() {
        for (int leap = 0; leap < 2; ++leap)
            for (int d = 0; d < DAYS; ++d)
                for (int m = 0; m < MONTHS; ++m)
                    cell[leap][d * MONTHS + m] = day_exists(leap ? 2000 : 2001, m + 1, d + 1) ? -1 : 0;
    }
};
const ExistingDays EXISTING;

}  // namespace

void note_blank_days(PageReport& report, const YearTable& table, const DayRows& rows, int year, bool year_known) {
    // A page that took the year of the page before may be of another year:
    // whether it has 29 February is not known.
    if (!year_known) year = 1;
    const bool leap = is_leap_year(year);
    const std::int32_t* existing = EXISTING.cell[leap];
    if (rows.placed == ALL_DAYS) {
        if (!rows.any_blank(&table.value[0][0], existing)) return;
    } else {
        bool any = false;
        for (int d = 0; d < DAYS; ++d)
            if ((rows.placed >> d & 1u) != 0)
                for (int m = 0; m < MONTHS; ++m)
                    any = any || (table.value[d][m] == CELL_BLANK && existing[d * MONTHS + m]);
        if (!any) return;
    }
    for (int d = 0; d < DAYS; ++d) {
        if ((rows.placed >> d & 1u) == 0) continue;  // no row: told as such
        const int cut = (rows.short_rows >> d & 1u) != 0 ? rows.short_from[d] : MONTHS + 1;
        for (int m = 0; m < MONTHS && m + 1 < cut; ++m) {
            if (table.value[d][m] != CELL_BLANK || !day_exists(year, m + 1, d + 1)) continue;
            if (Finding* f = note_finding(report, FINDING_BLANK_DAY, rows.row_lines[d])) {
                f->column = static_cast<std::int64_t>(FIRST_FIELD + FIELD_WIDTH * static_cast<std::size_t>(m)) + 1;
                f->detail = BlankDayFinding{d + 1, m + 1, table.year};
            }
        }
    }
}
