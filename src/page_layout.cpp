// Reads year pages by counting lines, as the format is laid out, and notes
// what each page holds that does not read as the layout expects.
#include "page_layout.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t YEAR_WORD_LENGTH = sizeof YEAR_WORD - 1;

inline bool is_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

void clear_counts(PageFindings& findings) {
    for (int k = 0; k < FINDING_KINDS; ++k) findings.count[k] = findings.last_line[k] = 0;
}

// Notes a finding of `kind`; returns the Finding to fill in when it is the
// first of its kind on the page, else null.
Finding* note_finding(PageFindings& findings, FindingKind kind, std::int64_t line) {
    findings.last_line[kind] = line;
    if (findings.count[kind]++ > 0) return nullptr;
    Finding& first = findings.first[kind];
    first = Finding{};
    first.line = line;
    return &first;
}

// Reads the next line piece, noting a line too long to be read whole.
inline bool next_line(SourceStream& in, Line& line, PageFindings& findings) {
    if (!read_line(in, line)) return false;
    if (line.continues && line.offset == 0) [[unlikely]] {
        if (Finding* f = note_finding(findings, FINDING_LONG_LINE, line.number))
            f->lone_cr = std::memchr(line.text, '\r', line.length) != nullptr;
    }
    return true;
}

void skip_lines(SourceStream& in, int count, PageFindings& findings) {
    Line line;
    for (int i = 0; i < count && next_line(in, line, findings); ++i) {
    }
}

// The lines before the day rows: `header` counts them, and `length` or's their
// lengths together, so that it stays zero while all were empty.
struct HeaderLines {
    int header;
    std::size_t length;
};

bool read_header_line(SourceStream& in, Line& line, PageFindings& findings, HeaderLines& seen) {
    if (!next_line(in, line, findings)) return false;
    ++seen.header;
    seen.length |= line.length;
    return true;
}

void skip_header_lines(SourceStream& in, int count, PageFindings& findings, HeaderLines& seen) {
    Line line;
    for (int i = 0; i < count && read_header_line(in, line, findings, seen); ++i) {
    }
}

FindingKind finding_kind(FieldFinding finding) {
    switch (finding) {
        case FIELD_IGNORED_TEXT: return FINDING_IGNORED_TEXT;
        case FIELD_UNREADABLE: return FINDING_UNREADABLE;
        case FIELD_TOO_LARGE: return FINDING_TOO_LARGE;
        case FIELD_AS_EXPECTED: break;
    }
    return FINDING_UNREADABLE;  // not reached: the caller passes a finding
}

void note_field(PageFindings& findings, const DecodedCell& cell, const unsigned char* field, const Line& line,
                int day, int month) {
    if (Finding* f = note_finding(findings, finding_kind(cell.finding), line.number)) {
        f->column = line.offset + static_cast<std::int64_t>(FIRST_FIELD + FIELD_WIDTH * static_cast<std::size_t>(month)) + 1;
        f->day = day + 1;
        f->month = month + 1;
        f->value = cell.value;
        std::memcpy(f->field, field, FIELD_WIDTH);
        f->number_end = cell.number_end;
    }
}

std::size_t find_year_word(const Line& line) {
    return std::string_view(reinterpret_cast<const char*>(line.text), line.length).find(YEAR_WORD);
}

// Notes a year line that gives no year, and where its word stands if anywhere
// in it. Returns the finding when the word is nowhere in it, else null.
Finding* note_no_year(PageFindings& findings, const Line& line) {
    Finding* f = note_finding(findings, FINDING_NO_YEAR, line.number);
    if (f == nullptr) return nullptr;
    std::size_t at = find_year_word(line);
    f->word_column = at == std::string_view::npos ? 0 : line.offset + static_cast<std::int64_t>(at) + 1;
    f->word_at_year = at == YEAR_OFFSET && line.offset == 0;
    // Columns count bytes: a character of several bytes before the word moves it.
    std::size_t before = at == std::string_view::npos ? line.length : at;
    for (std::size_t i = 0; i < before && !f->wide_characters; ++i) f->wide_characters = line.text[i] >= 0x80;
    return at == std::string_view::npos ? f : nullptr;
}

}  // namespace

void start_findings(PageFindings& findings) {
    findings.page = 0;
    findings.year = 0;
    clear_counts(findings);
}

bool scan_year(const Line& line, int& year) {
    const unsigned char* s = line.text;
    std::size_t n = line.length;
    if (n < YEAR_OFFSET + YEAR_WORD_LENGTH || std::memcmp(s + YEAR_OFFSET, YEAR_WORD, YEAR_WORD_LENGTH) != 0)
        return false;
    std::size_t i = YEAR_OFFSET + YEAR_WORD_LENGTH;
    while (i < n && is_space(s[i])) ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= n || !is_digit(s[i])) return false;
    std::int64_t magnitude = 0;
    for (; i < n && is_digit(s[i]); ++i) {
        magnitude = magnitude * 10 + (s[i] - '0');
        if (magnitude > 2147483648LL) return false;  // does not fit an int
    }
    std::int64_t value = negative ? -magnitude : magnitude;
    if (value > 2147483647LL) return false;
    year = static_cast<int>(value);
    return true;
}

int read_day_rows(SourceStream& in, YearTable& table, PageFindings& findings) {
    table.dashes = false;
    int rows = 0;
    Line line;
    for (; rows < DAYS && next_line(in, line, findings); ++rows) {
        const unsigned char* row = line.text;
        unsigned char padded[ROW_END];
        if (line.length < ROW_END) {
            // A short row: its LF and every position past its end read as blanks.
            std::memcpy(padded, line.text, line.length);
            std::memset(padded + line.length, ' ', ROW_END - line.length);
            row = padded;
        }
        for (int m = 0; m < MONTHS; ++m) {
            const unsigned char* field = row + FIRST_FIELD + FIELD_WIDTH * static_cast<std::size_t>(m);
            DecodedCell cell = decode_cell(field);
            table.value[rows][m] = cell.value;
            table.attribute[rows][m] = cell.attribute;
            table.dashes = table.dashes || cell.dashes;
            if (cell.finding != FIELD_AS_EXPECTED) [[unlikely]]
                note_field(findings, cell, field, line, rows, m);
        }
    }
    for (int d = rows; d < DAYS; ++d)
        for (int m = 0; m < MONTHS; ++m) {
            table.value[d][m] = CELL_BLANK;
            table.attribute[d][m] = ' ';
        }
    return rows;
}

PageResult read_year_page(SourceStream& in, YearTable& table, PageFindings& findings) {
    clear_counts(findings);
    Line line;
    HeaderLines seen{0, 0};
    if (!read_header_line(in, line, findings, seen)) return in.error ? PAGE_FAILED : PAGE_NONE;
    ++findings.page;
    std::int64_t first_line = line.number;
    skip_header_lines(in, LINES_BEFORE_YEAR_LINE - 2, findings, seen);
    // The lines around the year line tell a page one line off: a line too many
    // or too few before it puts the year word on one of them.
    bool word_before =
        read_header_line(in, line, findings, seen) && find_year_word(line) != std::string_view::npos;
    Finding* word_elsewhere = nullptr;
    if (read_header_line(in, line, findings, seen) && !scan_year(line, table.year))
        word_elsewhere = note_no_year(findings, line);
    findings.year = table.year;
    bool word_after =
        read_header_line(in, line, findings, seen) && find_year_word(line) != std::string_view::npos;
    if (word_elsewhere != nullptr) word_elsewhere->word_line_shift = word_after ? 1 : word_before ? -1 : 0;
    skip_header_lines(in, LINES_BEFORE_DAY_ROWS - LINES_BEFORE_YEAR_LINE - 2, findings, seen);
    int rows = read_day_rows(in, table, findings);
    if (in.error) return PAGE_FAILED;
    if (rows == 0) {
        // Lines at the end that make no page: worth a word unless all are empty.
        // A long line among them is told too; a missing year is no news.
        findings.count[FINDING_NO_YEAR] = 0;
        if (seen.length != 0) {
            if (Finding* f = note_finding(findings, FINDING_STRAY_LINES, first_line)) f->value = seen.header;
        }
        return PAGE_NONE;
    }
    if (rows < DAYS) return PAGE_TRUNCATED;
    // A source that ends inside the trailer loses nothing.
    skip_lines(in, table.dashes ? DASH_TRAILER_LINES : TRAILER_LINES, findings);
    return in.error ? PAGE_FAILED : PAGE_READ;
}
