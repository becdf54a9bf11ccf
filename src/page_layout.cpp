// Reads year pages: by counting lines, as the format is laid out, or each from
// its year line; and notes what each page holds that does not read as the
// layout expects, and where a year line stands that is not where counting
// puts it.
#include "page_layout.h"

#include <bit>
#include <cstring>
#include <string_view>

namespace {

// The most lines a search looks at: the longest trailer, the lines before the
// year line, the year line and the reach past it.
constexpr int SEARCH_LINES = DASH_TRAILER_LINES + LINES_BEFORE_YEAR_LINE + 1 + YEAR_SEARCH_REACH;

// A year line's white space and digits are those of a field.
using field_detail::is_digit;
using field_detail::is_space;

bool has_text(const Line& line) {
    for (std::size_t i = 0; i < line.length; ++i)
        if (!is_space(line.text[i])) return true;
    return false;
}

void clear_counts(PageReport& report) {
    for (int k = 0; k < FINDING_KINDS; ++k) report.count[k] = report.last_line[k] = 0;
}

// Notes a finding of `kind`; returns the Finding to fill in when it is the
// first of its kind on the page, else null.
Finding* note_finding(PageReport& report, FindingKind kind, std::int64_t line) {
    report.last_line[kind] = line;
    if (report.count[kind]++ > 0) return nullptr;
    Finding& first = report.first[kind];
    first = Finding{};
    first.line = line;
    return &first;
}

// Reads the next line piece, noting a line too long to be read whole.
inline bool next_line(SourceStream& in, Line& line, PageReport& report) {
    if (!read_line(in, line)) return false;
    if (line.continues && line.offset == 0) [[unlikely]] {
        if (Finding* f = note_finding(report, FINDING_LONG_LINE, line.number))
            f->lone_cr = std::memchr(line.text, '\r', line.length) != nullptr;
    }
    return true;
}

void skip_lines(SourceStream& in, int count, PageReport& report) {
    Line line;
    for (int i = 0; i < count && next_line(in, line, report); ++i) {
    }
}

// Lines read a second time, after a search went back: noted the first time.
void skip_lines_again(SourceStream& in, int count) {
    Line line;
    for (int i = 0; i < count && read_line(in, line); ++i) {
    }
}

// The lines of a page before its day rows: how many, and their lengths or'ed
// together, which stays zero while all were empty.
struct HeaderLines {
    int header;
    std::size_t length;
};

inline bool read_header_line(SourceStream& in, Line& line, PageReport& report, HeaderLines& seen) {
    if (!next_line(in, line, report)) return false;
    ++seen.header;
    seen.length |= line.length;
    return true;
}

// Whether the `count` lines after the first `skip` from the mark hold more
// than white space; when the mark is gone, whether they held anything.
bool lines_hold_text(SourceStream& in, int skip, int count, std::size_t length) {
    if (length == 0) return false;
    if (!back_to_mark(in)) return true;
    skip_lines_again(in, skip);
    Line line;
    bool text = false;
    for (int i = 0; i < count && read_line(in, line); ++i) text = text || has_text(line);
    return text;
}

void skip_header_lines(SourceStream& in, int count, PageReport& report, HeaderLines& seen) {
    Line line;
    for (int i = 0; i < count && read_header_line(in, line, report, seen); ++i) {
    }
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
        f->day = day + 1;
        f->month = month + 1;
        f->value = cell.value;
        std::memcpy(f->field, field, FIELD_WIDTH);
        f->number_end = cell.number_end;
    }
}

std::size_t find_year_word(const Line& line, std::size_t from = 0) {
    return std::string_view(reinterpret_cast<const char*>(line.text), line.length).find(YEAR_WORD, from);
}

// "Kalenderjahr", white space and an integer at `at`. `end` is where the
// integer's digits end.
bool scan_year_at(const Line& line, std::size_t at, int& year, std::size_t& end) {
    const unsigned char* s = line.text;
    std::size_t n = line.length;
    if (n < at + YEAR_WORD_LENGTH || std::memcmp(s + at, YEAR_WORD, YEAR_WORD_LENGTH) != 0) return false;
    std::size_t i = at + YEAR_WORD_LENGTH;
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
    end = i;
    return true;
}

// Whether the bytes before `at` hold a character of several bytes, and every
// byte outside ASCII among them belongs to a well-formed UTF-8 sequence.
bool utf8_before(const Line& line, std::size_t at) {
    bool some = false;
    for (std::size_t i = 0; i < at;) {
        unsigned char c = line.text[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > at) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((line.text[i + k] & 0xC0) != 0x80) return false;
        some = true;
        i += n;
    }
    return some;
}

// Notes a year line that gives no year, and where its word stands if anywhere
// in it.
void note_no_year(PageReport& report, const Line& line) {
    Finding* f = note_finding(report, FINDING_NO_YEAR, line.number);
    if (f == nullptr) return;
    std::size_t at = find_year_word(line);
    f->word_column = at == std::string_view::npos ? 0 : line.offset + static_cast<std::int64_t>(at) + 1;
    f->word_at_year = at == YEAR_OFFSET && line.offset == 0;
}

// What a year line that gave `year`, its digits ending at `end`, shows.
void note_year(PageReport& report, const Line& line, int year, std::size_t end) {
    std::size_t rest = end;
    while (rest < line.length && is_space(line.text[rest])) ++rest;
    if (rest < line.length) {
        if (Finding* f = note_finding(report, FINDING_YEAR_TEXT, line.number)) {
            f->value = year;
            f->column = line.offset + static_cast<std::int64_t>(end) + 1;
            f->text_length = line.length - end < sizeof f->text ? line.length - end : sizeof f->text;
            std::memcpy(f->text, line.text + end, f->text_length);
        }
    }
    if (year < FIRST_USUAL_YEAR || year > LAST_USUAL_YEAR) {
        if (Finding* f = note_finding(report, FINDING_YEAR_RANGE, line.number)) {
            f->value = year;
            f->column = line.offset + static_cast<std::int64_t>(end) + 1;  // told after text there
        }
    }
}

// Goes back to where the page before's day rows end (the start of the source
// for the first page) and looks at the lines from there to YEAR_SEARCH_REACH
// past where counting puts the year line, `counted` lines on: the first that
// holds "Kalenderjahr" and a year, at any column, is the page's year line.
// Goes back there again. Returns false when it cannot go back.
bool search_year_line(SourceStream& in, Placement& p, int trailer, int counted) {
    if (!back_to_mark(in)) return false;
    enum LineKind : unsigned char { LINE_EMPTY, LINE_FORM_FEED, LINE_TEXT };
    struct Seen {
        std::int64_t number;
        LineKind kind;
        unsigned char sample[sizeof ExtraLines{}.sample];
        std::size_t sample_length;
    };
    Seen seen[SEARCH_LINES];
    int found = -1;
    int lines = 0;
    Line line;
    for (; lines < SEARCH_LINES && lines <= counted + YEAR_SEARCH_REACH && read_line(in, line); ++lines) {
        Seen& s = seen[lines];
        s.number = line.number;
        s.kind = has_text(line) ? LINE_TEXT : std::memchr(line.text, '\f', line.length) ? LINE_FORM_FEED : LINE_EMPTY;
        s.sample_length = line.length < sizeof s.sample ? line.length : sizeof s.sample;
        std::memcpy(s.sample, line.text, s.sample_length);
        std::size_t at = find_year_word(line);
        p.word_in_reach = p.word_in_reach || at != std::string_view::npos;
        // A piece of a longer line is no year line: the year is looked for
        // only in lines read whole.
        if (line.continues || line.offset != 0) continue;
        for (; found < 0 && at != std::string_view::npos; at = find_year_word(line, at + 1)) {
            int year;
            std::size_t end;
            if (scan_year_at(line, at, year, end)) {
                found = lines;
                p.found_line = line.number;
                p.found_column = line.offset + static_cast<std::int64_t>(at) + 1;
                p.utf8_before = utf8_before(line, at);
            }
        }
    }
    p.searched = true;
    p.from_line = lines > 0 ? seen[0].number : in.line_number;
    p.counted_line = counted >= 0 && counted < lines ? seen[counted].number : p.from_line + counted;
    if (found >= 0) {
        p.shift = found - counted;
        // Lines too many stand, by the layout, between the trailer before and
        // the lines before the year line.
        for (int i = trailer; i < found - LINES_BEFORE_YEAR_LINE; ++i) {
            ExtraLines& e = p.extra;
            if (e.count++ == 0) e.first = seen[i].number;
            e.form_feed += seen[i].kind == LINE_FORM_FEED;
            if (seen[i].kind == LINE_TEXT && e.text_line == 0) {
                e.text_line = seen[i].number;
                e.sample_length = seen[i].sample_length;
                std::memcpy(e.sample, seen[i].sample, e.sample_length);
            }
        }
    }
    return back_to_mark(in);
}

// Reads `lines` lines again after a search went back, the first `noted` of
// which were read (and noted) before it.
void read_up_to(SourceStream& in, int lines, int noted, PageReport& report) {
    skip_lines_again(in, lines < noted ? lines : noted);
    if (lines > noted) skip_lines(in, lines - noted, report);
}

}  // namespace

void start_page_reader(PageReader& reader, PageReading reading) {
    reader = PageReader{};
    reader.reading = reading;
    reader.decode_row = row_decoder_for_this_cpu();
}

bool scan_year(const Line& line, int& year) {
    std::size_t end;
    return scan_year_at(line, YEAR_OFFSET, year, end);
}

int read_day_rows(SourceStream& in, YearTable& table, PageReport& report, RowDecoder decode_row) {
    table.dashes = false;
    int rows = 0;
    Line line;
    for (; rows < DAYS && next_line(in, line, report); ++rows) {
        const unsigned char* row = line.text;
        unsigned char padded[ROW_END];
        if (line.length < ROW_END) {
            // A short row: its LF and every position past its end read as blanks.
            std::memcpy(padded, line.text, line.length);
            std::memset(padded + line.length, ' ', ROW_END - line.length);
            row = padded;
        }
        // The common shapes of the row at once; the others one by one.
        for (std::uint32_t other = decode_row(row + FIRST_FIELD, table.value[rows], table.attribute[rows]); other != 0;
             other &= other - 1) {
            int m = std::countr_zero(other);
            const unsigned char* field = row + FIRST_FIELD + FIELD_WIDTH * static_cast<std::size_t>(m);
            DecodedCell cell = decode_any_field(field);
            table.value[rows][m] = cell.value;
            if (cell.finding != FIELD_AS_EXPECTED || cell.dashes) {
                table.dashes = table.dashes || cell.dashes;
                note_field(report, cell, field, line, rows, m);
            }
        }
    }
    for (int d = rows; d < DAYS; ++d)
        for (int m = 0; m < MONTHS; ++m) {
            table.value[d][m] = CELL_BLANK;
            table.attribute[d][m] = ' ';
        }
    return rows;
}

namespace {

// A new report for the next page; the page before's dashes stay known, as they
// decide the length of its trailer.
void start_report(PageReader& reader) {
    PageReport& report = reader.report;
    clear_counts(report);
    report.placement = Placement{};
    report.previous_dash_line = report.dash_line;
    report.previous_dash_column = report.dash_column;
    report.dash_line = report.dash_column = 0;
}

// Where a page begins: its first line, read, and what the lines before its day
// rows held so far.
struct PageStart {
    Line line;
    std::int64_t first_line;
    HeaderLines seen;
};

// Reads a page's first line. False at the end of the source (or a failed read).
bool begin_page(SourceStream& in, PageReader& reader, PageStart& start) {
    PageReport& report = reader.report;
    const bool first_page = reader.pages == 0;
    start.seen = HeaderLines{0, 0};
    if (!read_header_line(in, start.line, report, start.seen)) {
        report.empty_source = first_page && in.error == 0 && in.line_number == 1 && in.line_offset == 0;
        return false;
    }
    if (first_page) {
        std::size_t at = in.mark.pos != NO_MARK ? in.mark.pos : 0;
        std::size_t n = in.len - at < sizeof report.first_bytes ? in.len - at : sizeof report.first_bytes;
        std::memcpy(report.first_bytes, in.data + at, n);
        report.first_length = n;
    }
    report.page = ++reader.pages;
    start.first_line = start.line.number;
    return true;
}

// Reads the lines up to the page's year line and takes its year; when the
// year line is not where counting puts it, looks for it in reach, and with
// `take_found` reads the page from the line found. The stream then stands
// after the year line taken.
void read_to_year_line(SourceStream& in, YearTable& table, PageReader& reader, PageStart& start, bool take_found) {
    PageReport& report = reader.report;
    skip_header_lines(in, LINES_BEFORE_YEAR_LINE - 1, report, start.seen);
    Line& line = start.line;
    if (!read_header_line(in, line, report, start.seen)) return;
    std::size_t end;
    if (scan_year_at(line, YEAR_OFFSET, table.year, end)) {
        note_year(report, line, table.year, end);
        return;
    }
    note_no_year(report, line);
    const int counted = reader.trailer_before + LINES_BEFORE_YEAR_LINE;  // the year line's place, from the mark
    Placement& p = report.placement;
    if (!search_year_line(in, p, reader.trailer_before, counted)) return;
    const bool take = take_found && p.found_line != 0;
    read_up_to(in, take ? counted + static_cast<int>(p.shift) : counted, counted + 1, report);
    if (!take) {
        skip_lines_again(in, 1);
        return;
    }
    // The found line, read once more: it gives the year.
    Line year_line;
    if (read_line(in, year_line) &&
        scan_year_at(year_line, static_cast<std::size_t>(p.found_column - 1 - year_line.offset), table.year, end))
        note_year(report, year_line, table.year, end);
    report.count[FINDING_NO_YEAR] = 0;
    p.moved = p.shift != 0;
}

// The lines after the year line and the day rows. Returns the rows read, or
// -1 when the page makes none: then the lines are told if they hold text,
// unless with `last_trailer` they are the trailer of the page before.
int read_rows(SourceStream& in, YearTable& table, PageReader& reader, PageStart& start, bool last_trailer) {
    PageReport& report = reader.report;
    report.year = table.year;
    skip_header_lines(in, LINES_AFTER_YEAR_LINE, report, start.seen);
    int rows = read_day_rows(in, table, report, reader.decode_row);
    if (in.error || rows > 0) return rows;
    // Lines at the end that make no page: worth a word unless all are blank.
    // A long line among them is told too; a missing year is no news.
    report.count[FINDING_NO_YEAR] = 0;
    report.count[FINDING_YEAR_TEXT] = report.count[FINDING_YEAR_RANGE] = 0;
    report.searched_at_end = report.placement.searched;
    report.placement = Placement{};
    if (!last_trailer && lines_hold_text(in, reader.trailer_before, start.seen.header, start.seen.length)) {
        if (Finding* f = note_finding(report, FINDING_STRAY_LINES, start.first_line)) f->value = start.seen.header;
    }
    return -1;
}

// Counting: the page where the line count puts it, its trailer read with it.
PageResult read_counted_page(SourceStream& in, YearTable& table, PageReader& reader) {
    PageStart start;
    if (!begin_page(in, reader, start)) return in.error ? PAGE_FAILED : PAGE_NONE;
    read_to_year_line(in, table, reader, start, false);
    int rows = read_rows(in, table, reader, start, false);
    if (in.error) return PAGE_FAILED;
    if (rows < 0) return PAGE_NONE;
    set_mark(in);
    reader.trailer_before = table.dashes ? DASH_TRAILER_LINES : TRAILER_LINES;
    if (rows < DAYS) return PAGE_TRUNCATED;
    // A source that ends inside the trailer loses nothing.
    skip_lines(in, reader.trailer_before, reader.report);
    return in.error ? PAGE_FAILED : PAGE_READ;
}

// Finding: the page read from its year line; the page before's trailer is
// whatever stands before it, and lines after the last page that hold no year
// line are the last page's trailer.
PageResult read_found_page(SourceStream& in, YearTable& table, PageReader& reader) {
    skip_lines(in, reader.trailer_before, reader.report);
    PageStart start;
    const bool first_page = reader.pages == 0;
    if (!begin_page(in, reader, start)) return in.error ? PAGE_FAILED : PAGE_NONE;
    read_to_year_line(in, table, reader, start, true);
    const bool last_trailer = !first_page && reader.report.placement.found_line == 0;
    int rows = read_rows(in, table, reader, start, last_trailer);
    if (in.error) return PAGE_FAILED;
    if (rows < 0) return PAGE_NONE;
    set_mark(in);
    reader.trailer_before = table.dashes ? DASH_TRAILER_LINES : TRAILER_LINES;
    return rows < DAYS ? PAGE_TRUNCATED : PAGE_READ;
}

}  // namespace

PageResult read_year_page(SourceStream& in, YearTable& table, PageReader& reader) {
    start_report(reader);
    if (reader.pages == 0) set_mark(in);  // the first page is looked for from line 1
    switch (reader.reading) {
        case PAGES_COUNT: return read_counted_page(in, table, reader);
        case PAGES_FIND: return read_found_page(in, table, reader);
    }
    return PAGE_FAILED;  // not reached
}
