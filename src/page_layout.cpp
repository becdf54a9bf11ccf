// Reads year pages: by counting lines, as the format is laid out, or each from
// its year line; and notes what each page holds that does not read as the
// layout expects, and where a year line stands that is not where counting
// puts it. A line is taken for a page's year line only when the lines where
// its day rows stand read as day rows: their labels count the days.
#include "page_layout.h"

#include <bit>
#include <cstring>
#include <string_view>


namespace {

// The most lines a search within reach looks at: the longest trailer, the
// lines before the year line, the year line and the reach past it.
constexpr int SEARCH_LINES = DASH_TRAILER_LINES + LINES_BEFORE_YEAR_LINE + 1 + YEAR_SEARCH_REACH;
// A search within reach goes back to the mark for each year line it tries:
// the day rows of the last line in reach must still be at hand.
static_assert(MARK_ROOM >= (SEARCH_LINES + LINES_AFTER_YEAR_LINE + DAYS + 1) * (LINE_LIMIT + 2));
// The year lines within reach that are tried, at most.
constexpr int MAX_CANDIDATES = 8;
// A day row's label is read from its first characters.
constexpr std::size_t LABEL_WIDTH = 8;

// A year line's white space and digits are those of a field.
using field_detail::is_digit;
using field_detail::is_space;

bool has_text(const Line& line, std::size_t from = 0) {
    for (std::size_t i = from; i < line.length; ++i)
        if (!is_space(line.text[i])) return true;
    return false;
}

void clear_counts(PageReport& report) {
    if (!report.noted) return;  // nearly every page: nothing to clear
    for (int k = 0; k < FINDING_KINDS; ++k) report.count[k] = report.last_line[k] = 0;
    report.noted = false;
}

// Notes a finding of `kind`; returns the Finding to fill in when it is the
// first of its kind on the page, else null.
Finding* note_finding(PageReport& report, FindingKind kind, std::int64_t line) {
    report.noted = true;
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
    if (at != std::string_view::npos) return;
    // The word in other letters ("kalenderjahr", "KALENDERJAHR") is no year
    // word here, but worth a hint.
    for (std::size_t i = 0; i + YEAR_WORD_LENGTH <= line.length; ++i) {
        std::size_t k = 0;
        while (k < YEAR_WORD_LENGTH && (line.text[i + k] | 0x20) == (static_cast<unsigned char>(YEAR_WORD[k]) | 0x20))
            ++k;
        if (k == YEAR_WORD_LENGTH) {
            f->other_case_column = line.offset + static_cast<std::int64_t>(i) + 1;
            return;
        }
    }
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

// The label of a day row: its first characters, blanks past its end.
std::uint64_t label_of(const Line& line) {
    unsigned char label[LABEL_WIDTH];
    std::size_t n = line.length < LABEL_WIDTH ? line.length : LABEL_WIDTH;
    std::memcpy(label, line.text, n);
    std::memset(label + n, ' ', LABEL_WIDTH - n);
    std::uint64_t word;
    std::memcpy(&word, label, LABEL_WIDTH);
    return word;
}

bool label_has_letters(std::uint64_t label) {
    unsigned char c[LABEL_WIDTH];
    std::memcpy(c, &label, LABEL_WIDTH);
    for (unsigned char b : c)
        if ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') return true;
    return false;
}

// What the lines where a page's day rows stand show, one after the other.
struct RowsSeen {
    int rows;       // lines looked at
    int labelled;   // those whose label is a day
    int shaped;     // those without a day in their label, but with fields and no letters there
    int last_day;   // the day of the last labelled one
    bool anchored;  // the first labelled one is one of the first three, and labelled with its own day
    bool in_order;  // no label gives an earlier day than the one before it
};

void see_row(RowsSeen& s, int day, bool shaped) {
    const int place = s.rows + 1;
    if (day != 0) {
        if (s.labelled == 0) s.anchored = place <= 3 && day == place;
        if (day < s.last_day) s.in_order = false;
        s.last_day = day;
        ++s.labelled;
    } else if (shaped) {
        ++s.shaped;
    }
    ++s.rows;
}

enum RowsProof : int {
    ROWS_REFUTED = 0,     // they are no page's day rows
    ROWS_PROVEN = 1,      // their labels count the days
    ROWS_UNNUMBERED = 2,  // they carry no day numbers, but have the shape of day rows
};

// Day rows are labelled with their days, in order, from the first on; a few
// labels may be damaged. A source without day numbers is taken by the shape
// of its rows. The end of the source may come before the 31st row.
RowsProof judge(const RowsSeen& s) {
    if (s.rows == 0) return ROWS_REFUTED;
    if (s.labelled > 0)
        return s.anchored && s.in_order && s.labelled >= s.rows - PROOF_SLACK ? ROWS_PROVEN : ROWS_REFUTED;
    return s.shaped >= s.rows - PROOF_SLACK ? ROWS_UNNUMBERED : ROWS_REFUTED;
}

// Reads the lines where day rows would stand and tells whether they are day
// rows, without decoding them.
RowsProof prove_rows(SourceStream& in) {
    RowsSeen s{};
    s.in_order = true;
    Line line;
    for (int r = 0; r < DAYS && read_line(in, line); ++r) {
        std::uint64_t label = label_of(line);
        see_row(s, label_day(label), !label_has_letters(label) && has_text(line, FIRST_FIELD));
    }
    return judge(s);
}

// A line that holds "Kalenderjahr" and a year, somewhere, that may be a
// page's year line.
struct Candidate {
    int index;  // lines after the mark
    std::int64_t line;
    std::int64_t column;
    int year;
    bool utf8_before;
};

// The first "Kalenderjahr" with a year on a whole line.
bool candidate_on(const Line& line, int index, Candidate& c) {
    if (line.continues || line.offset != 0) return false;  // a piece of a longer line is no year line
    for (std::size_t at = find_year_word(line); at != std::string_view::npos; at = find_year_word(line, at + 1)) {
        std::size_t end;
        if (scan_year_at(line, at, c.year, end)) {
            c.index = index;
            c.line = line.number;
            c.column = static_cast<std::int64_t>(at) + 1;
            c.utf8_before = utf8_before(line, at);
            return true;
        }
    }
    return false;
}

// Whether the day rows of a year line that stands `index` lines after the
// mark read as day rows. Leaves the stream after them.
bool rows_follow(SourceStream& in, int index) {
    if (!back_to_mark(in)) return false;
    skip_lines_again(in, index + 1 + LINES_AFTER_YEAR_LINE);
    return prove_rows(in) != ROWS_REFUTED;
}

enum LineKind : unsigned char { LINE_EMPTY, LINE_FORM_FEED, LINE_TEXT };

struct SeenLine {
    std::int64_t number;
    LineKind kind;
    unsigned char sample[sizeof ExtraLines{}.sample];
    std::size_t sample_length;
};

void see_line(SeenLine& s, const Line& line) {
    s.number = line.number;
    s.kind = has_text(line) ? LINE_TEXT : std::memchr(line.text, '\f', line.length) ? LINE_FORM_FEED : LINE_EMPTY;
    s.sample_length = line.length < sizeof s.sample ? line.length : sizeof s.sample;
    std::memcpy(s.sample, line.text, s.sample_length);
}

void add_extra(ExtraLines& e, const SeenLine& s) {
    if (e.count++ == 0) e.first = s.number;
    e.form_feed += s.kind == LINE_FORM_FEED;
    if (s.kind == LINE_TEXT && e.text_line == 0) {
        e.text_line = s.number;
        e.sample_length = s.sample_length;
        std::memcpy(e.sample, s.sample, e.sample_length);
    }
}

void note_no_rows(PageReport& report, const Candidate& c) {
    if (Finding* f = note_finding(report, FINDING_NO_ROWS, c.line)) {
        f->column = c.column;
        f->value = c.year;
    }
}

void take_candidate(Placement& p, const Candidate& c, int counted) {
    p.found_line = c.line;
    p.found_column = c.column;
    p.found_year = c.year;
    p.utf8_before = c.utf8_before;
    p.shift = c.index - counted;
}

// Goes back to where the page before's day rows end (the start of the source
// for the first page) and looks at the lines from there to YEAR_SEARCH_REACH
// past where counting puts the year line, `counted` lines on: the first that
// holds "Kalenderjahr" and a year, at any column, and whose day rows follow
// it, is the page's year line. Those whose rows do not follow are noted, with
// `note_refuted`, but for the line `skip`, told already. Tells too whether the
// day rows stand where counting puts them. Goes back there again. Returns
// false when it cannot go back.
bool search_year_line(SourceStream& in, Placement& p, PageReport& report, int trailer, int counted,
                      bool note_refuted, std::int64_t skip) {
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
            line.number != skip)
            ++found_candidates;
    }
    p.searched = true;
    p.from_line = lines > 0 ? seen[0].number : in.line_number;
    p.counted_line = counted >= 0 && counted < lines ? seen[counted].number : p.from_line + counted;
    int found = -1;
    for (int k = 0; k < found_candidates && found < 0; ++k) {
        if (rows_follow(in, candidates[k].index))
            found = k;
        else if (note_refuted)
            note_no_rows(report, candidates[k]);
    }
    p.counted_rows = rows_follow(in, counted);
    if (found >= 0) {
        const Candidate& c = candidates[found];
        take_candidate(p, c, counted);
        // Lines too many stand, by the layout, between the trailer before and
        // the lines before the year line.
        for (int i = trailer; i < c.index - LINES_BEFORE_YEAR_LINE; ++i) add_extra(p.extra, seen[i]);
    }
    return back_to_mark(in);
}

// PAGES_FIND, when no page stands within reach: reads on from the end of the
// reach to the first line with "Kalenderjahr" and a year whose day rows
// follow it, however far. The lines after the page before's trailer up to the
// lines before that year line are the lines skipped. Returns false when there
// is none; else the stream stands after the year line.
bool search_beyond_reach(SourceStream& in, Placement& p, PageReport& report, int trailer, int counted,
                         std::int64_t skip, int reach_lines, bool& any_text) {
    if (!back_to_mark(in)) return false;
    // The lines before a year line are the page's header, not lines skipped:
    // each line joins the lines skipped only once it is that far behind.
    constexpr int HEADER = LINES_BEFORE_YEAR_LINE;
    SeenLine behind[HEADER];
    Line line;
    skip_lines_again(in, trailer);
    for (int index = trailer;; ++index) {
        // Marked at each line, so that the stream can stand before the year line found.
        set_mark(in);
        if (!read_line(in, line)) return false;
        Candidate c;
        if (index >= reach_lines && line.number != skip && candidate_on(line, index, c)) {
            skip_lines_again(in, LINES_AFTER_YEAR_LINE);
            bool proven = prove_rows(in) != ROWS_REFUTED;
            back_to_mark(in);
            if (proven) {
                // The lines skipped end where the eight before the year line begin.
                take_candidate(p, c, counted);
                return true;
            }
            note_no_rows(report, c);
            read_line(in, line);
        }
        if (index >= trailer + HEADER) add_extra(p.extra, behind[index % HEADER]);
        see_line(behind[index % HEADER], line);
        any_text = any_text || behind[index % HEADER].kind == LINE_TEXT;
    }
}

// Reads `lines` lines again after a search went back, the first `noted` of
// which were read (and noted) before it.
void read_up_to(SourceStream& in, int lines, int noted, PageReport& report) {
    skip_lines_again(in, lines < noted ? lines : noted);
    if (lines > noted) skip_lines(in, lines - noted, report);
}

// A row that ends before its twelfth value text does: the fields from the
// one it cuts on are told with it, not as blank days.
void note_short_row(PageReader& reader, const Line& line, int row) {
    std::size_t into = line.length > FIRST_FIELD ? line.length - FIRST_FIELD : 0;
    const int month = static_cast<int>(into / FIELD_WIDTH) + 1;
    reader.short_rows |= 1u << row;
    reader.short_from[row] = static_cast<unsigned char>(month);
    if (Finding* f = note_finding(reader.report, FINDING_SHORT_ROW, line.number)) {
        f->column = line.offset + static_cast<std::int64_t>(line.length);
        f->day = row + 1;
        f->month = month;
    }
}

// Whether the next line begins with a day's label; it is not read.
bool next_is_labelled(SourceStream& in) {
    if (!in.at_eof && in.len - in.pos < LINE_WINDOW && source_fill(in) != 0) return false;
    unsigned char label[LABEL_WIDTH];
    std::size_t n = 0;
    for (; n < LABEL_WIDTH && in.pos + n < in.len && in.data[in.pos + n] != '\n'; ++n) label[n] = in.data[in.pos + n];
    if (n == 0 && in.pos == in.len) return false;
    if (n > 0 && n < LABEL_WIDTH && label[n - 1] == '\r') --n;
    std::memset(label + n, ' ', LABEL_WIDTH - n);
    std::uint64_t word;
    std::memcpy(&word, label, LABEL_WIDTH);
    return label_day(word) != 0;
}

// Forgets what the line `line` gave, where it gave the only finding of its
// kind: it turned out to be no day row.
void forget_line(PageReport& report, std::int64_t line) {
    for (FindingKind kind : {FINDING_SHORT_ROW, FINDING_IGNORED_TEXT, FINDING_UNREADABLE, FINDING_TOO_LARGE,
                             FINDING_ATTRIBUTE_DECIMAL})
        if (report.count[kind] == 1 && report.first[kind].line == line) report.count[kind] = 0;
}

// Reads and decodes day row `row`. False at the end of the input.
inline bool read_row(SourceStream& in, YearTable& table, PageReader& reader, int row) {
    Line line;
    if (!next_line(in, line, reader.report)) return false;
    const unsigned char* text = line.text;
    unsigned char padded[ROW_END];
    if (line.length < ROW_END) {
        // A short row: its LF and every position past its end read as blanks.
        std::memcpy(padded, line.text, line.length);
        std::memset(padded + line.length, ' ', ROW_END - line.length);
        text = padded;
        if (line.length + 1 < ROW_END) note_short_row(reader, line, row);
    }
    std::memcpy(&reader.labels[row], text, LABEL_WIDTH);
    reader.row_lines[row] = line.number;
    // The common shapes of the row at once; the others one by one.
    for (std::uint32_t other = reader.decode_row(text + FIRST_FIELD, table.value[row], table.attribute[row]);
         other != 0; other &= other - 1) {
        int m = std::countr_zero(other);
        const unsigned char* field = text + FIRST_FIELD + FIELD_WIDTH * static_cast<std::size_t>(m);
        DecodedCell cell = decode_any_field(field);
        table.value[row][m] = cell.value;
        if (cell.finding != FIELD_AS_EXPECTED || cell.dashes) {
            table.dashes = table.dashes || cell.dashes;
            note_field(reader.report, cell, field, line, row, m);
        }
    }
    return true;
}

void blank_rows_from(YearTable& table, int row) {
    for (int d = row; d < DAYS; ++d)
        for (int m = 0; m < MONTHS; ++m) {
            table.value[d][m] = CELL_BLANK;
            table.attribute[d][m] = ' ';
        }
}

}  // namespace

void start_page_reader(PageReader& reader, PageReading reading) {
    reader = PageReader{};
    reader.reading = reading;
    reader.decode_row = row_decoder_for_this_cpu();
    reader.any_blank = blank_finder_for_this_cpu();
}

bool scan_year(const Line& line, int& year) {
    std::size_t end;
    return scan_year_at(line, YEAR_OFFSET, year, end);
}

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

bool day_exists(int year, int month, int day) {
    static constexpr int LENGTH[MONTHS] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > MONTHS || day < 1) return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= LENGTH[month - 1] + (month == 2 && leap ? 1 : 0);
}

int read_day_rows(SourceStream& in, YearTable& table, PageReader& reader) {
    table.dashes = false;
    reader.held_last = false;
    reader.short_rows = 0;
    reader.missing_row = -1;
    int rows = 0;
    while (rows < DAYS - 1 && read_row(in, table, reader, rows)) ++rows;
    if (rows == DAYS - 1) {
        // PAGES_FIND: when the 30th row is labelled 31, a row is missing above
        // it if the next line is no day row; that line, the trailer's, is
        // held back.
        if (reader.reading == PAGES_FIND && label_day(reader.labels[DAYS - 2]) == DAYS && !next_is_labelled(in))
            reader.held_last = true;
        else if (read_row(in, table, reader, rows))
            ++rows;
    }
    blank_rows_from(table, rows);
    return rows;
}

namespace {

// A new report for the next page; what the page before showed that the next
// page's place depends on stays known.
void start_report(PageReader& reader) {
    PageReport& report = reader.report;
    clear_counts(report);
    report.placement = Placement{};
    report.previous_dash_line = report.dash_line;
    report.previous_dash_column = report.dash_column;
    report.dash_line = report.dash_column = 0;
    report.previous_rows_off = report.rows_off;
    report.previous_rows_off_line = report.rows_off_line;
    report.rows_off = 0;
    report.rows_off_line = 0;
    report.previous_no_rows_line = report.no_rows_line;
    report.no_rows_line = 0;
    report.year_line = 0;
    report.year_read = false;
}

// What the day rows read show: a page's rows whose labels are off their
// places from one row on (a row too many or missing above it), and whether
// they are day rows at all. The common case, labels as the page before had
// them, takes a glance at two rows.
struct RowsCheck {
    RowsProof proof;
    int first_off;  // the first row off its place, -1 for none
    int rows_off;   // how many rows too many (negative: missing) above it
    bool certain;   // every row after it is off by as much, and the line off can be told
};

RowsCheck analyse_rows(PageReader& reader, const YearTable& table, int rows);

inline RowsCheck check_rows(PageReader& reader, const YearTable& table, int rows) {
    if (rows == DAYS && reader.labels_known && reader.labels[0] == reader.label_first &&
        reader.labels[DAYS - 1] == reader.label_last) [[likely]]
        return {reader.labels_numbered ? ROWS_PROVEN : ROWS_UNNUMBERED, -1, 0, false};
    return analyse_rows(reader, table, rows);
}

RowsCheck analyse_rows(PageReader& reader, const YearTable& table, int rows) {
    int days[DAYS];
    RowsSeen s{};
    s.in_order = true;
    bool numbered = rows == DAYS, same = rows == DAYS;
    for (int r = 0; r < rows; ++r) {
        days[r] = label_day(reader.labels[r]);
        bool fields = false;
        for (int m = 0; m < MONTHS; ++m) fields = fields || table.value[r][m] != CELL_BLANK;
        see_row(s, days[r], fields && !label_has_letters(reader.labels[r]));
        numbered = numbered && days[r] == r + 1;
        same = same && days[r] == 0 && reader.labels[r] == reader.labels[0];
    }
    RowsCheck check{judge(s), -1, 0, false};
    if (numbered || same) {
        reader.label_first = reader.labels[0];
        reader.label_last = reader.labels[DAYS - 1];
        reader.labels_known = true;
        reader.labels_numbered = numbered;
        return check;
    }
    if (s.labelled == 0 || check.proof == ROWS_REFUTED) return check;
    // The first row whose label is not its own day, and how far off the rows
    // are from there: told when the next labelled row is off by as much, so
    // that one damaged label is no row too many.
    int r0 = 0;
    while (r0 < rows && days[r0] == r0 + 1) ++r0;
    if (r0 == rows) return check;
    int r1 = r0;
    while (r1 < rows && days[r1] == 0) ++r1;
    if (r1 == rows) return check;
    int off = r1 + 1 - days[r1];
    int r2 = r1 + 1;
    while (r2 < rows && days[r2] == 0) ++r2;
    if (off == 0 || (r2 < rows && r2 + 1 - days[r2] != off)) return check;
    check.first_off = r0;
    check.rows_off = off;
    // Certain: one line too many that is no day row, or one row missing, and
    // every row after it off by just as much.
    // A row twice, the same to the byte that its cells show, is as certain.
    bool rest = true;
    for (int r = r1; r < rows; ++r) rest = rest && days[r] == r + 1 - off;
    const bool no_row = off == 1 && r1 == r0 + 1;
    const bool twice = off == 1 && r1 == r0 && r0 > 0 && days[r0] == r0 &&
                       std::memcmp(table.value[r0], table.value[r0 - 1], sizeof table.value[r0]) == 0 &&
                       std::memcmp(table.attribute[r0], table.attribute[r0 - 1], sizeof table.attribute[r0]) == 0;
    const bool missing = off == -1 && r1 == r0;
    check.certain = rest && (no_row || twice || missing);
    return check;
}

// PAGES_FIND: reads the rows as their labels say, where that is certain: a
// line among them that is no day row is dropped and the next line read as the
// last row, when it is labelled so; a missing row stays blank, and the line
// read as the last row was the trailer's first. Returns whether it did.
bool realign_rows(SourceStream& in, YearTable& table, PageReader& reader, const RowsCheck& check) {
    const int r0 = check.first_off;
    if (check.rows_off == 1) {
        // What the line that is no day row gave is no day's.
        forget_line(reader.report, reader.row_lines[r0]);
        set_mark(in);
        Line next;
        bool last = read_line(in, next) && label_day(label_of(next)) == DAYS;
        back_to_mark(in);
        if (!last) return false;
        for (int r = r0; r < DAYS - 1; ++r) {
            std::memcpy(table.value[r], table.value[r + 1], sizeof table.value[r]);
            std::memcpy(table.attribute[r], table.attribute[r + 1], sizeof table.attribute[r]);
        }
        return read_row(in, table, reader, DAYS - 1);
    }
    // A row missing: the last line is the trailer's, and was held back.
    for (int r = DAYS - 1; r > r0; --r) {
        std::memcpy(table.value[r], table.value[r - 1], sizeof table.value[r]);
        std::memcpy(table.attribute[r], table.attribute[r - 1], sizeof table.attribute[r]);
    }
    for (int r = DAYS - 1; r > r0; --r) {
        reader.labels[r] = reader.labels[r - 1];
        reader.row_lines[r] = reader.row_lines[r - 1];
    }
    for (int m = 0; m < MONTHS; ++m) {
        table.value[r0][m] = CELL_BLANK;
        table.attribute[r0][m] = ' ';
    }
    reader.missing_row = r0;
    return true;
}

void note_rows_off(PageReader& reader, const RowsCheck& check, bool realigned) {
    PageReport& report = reader.report;
    const int r0 = check.first_off;
    report.rows_off = check.rows_off;
    report.rows_off_line = reader.row_lines[r0];
    if (Finding* f = note_finding(report, FINDING_ROW_LABEL, reader.row_lines[r0])) {
        f->day = r0 + 1;
        f->value = label_day(reader.labels[r0]);
        std::memcpy(f->field, &reader.labels[r0], LABEL_WIDTH);
        f->rows_off = check.rows_off;
        f->realigned = realigned;
    }
}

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

// Blank fields on days that exist in their month of the page's year: a day
// without a record. One pass over the page finds whether there is any.
void note_blank_days(PageReport& report, const YearTable& table, const PageReader& reader, int rows) {
    // A page that took the year of the page before may be of another year:
    // whether it has 29 February is not known.
    const int year = report.year_read ? table.year : 1;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The rows after the last one read are blank: they are not looked at.
    const std::int32_t* existing = EXISTING.cell[leap];
    if (rows == DAYS) {
        if (!reader.any_blank(&table.value[0][0], existing)) return;
    } else {
        bool any = false;
        for (int d = 0; d < rows; ++d)
            for (int m = 0; m < MONTHS; ++m) any = any || (table.value[d][m] == CELL_BLANK && existing[d * MONTHS + m]);
        if (!any) return;
    }
    for (int d = 0; d < rows; ++d) {
        if (d == reader.missing_row) continue;  // told as the row missing
        const int cut = (reader.short_rows >> d & 1u) != 0 ? reader.short_from[d] : MONTHS + 1;
        for (int m = 0; m < MONTHS && m + 1 < cut; ++m) {
            if (table.value[d][m] != CELL_BLANK || !day_exists(year, m + 1, d + 1)) continue;
            if (Finding* f = note_finding(report, FINDING_BLANK_DAY, reader.row_lines[d])) {
                f->column = static_cast<std::int64_t>(FIRST_FIELD + FIELD_WIDTH * static_cast<std::size_t>(m)) + 1;
                f->day = d + 1;
                f->month = m + 1;
                f->value = table.year;
            }
        }
    }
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
    report.page = reader.pages + 1;
    start.first_line = start.line.number;
    return true;
}

// The lines after the year line and the day rows. Returns the rows read, or
// -1 when the page makes none: then the lines are told if they hold text,
// unless with `last_trailer` they are the trailer of the page before.
int read_rows(SourceStream& in, YearTable& table, PageReader& reader, PageStart& start, bool last_trailer) {
    PageReport& report = reader.report;
    report.year = table.year;
    skip_header_lines(in, LINES_AFTER_YEAR_LINE, report, start.seen);
    int rows = read_day_rows(in, table, reader);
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

// A page with day rows: counted, and what its rows show noted. The rows are
// those the reading placed; with `realign` (PAGES_FIND) read as their labels
// say where that is certain.
PageResult finish_page(SourceStream& in, YearTable& table, PageReader& reader, int rows, RowsCheck check,
                       bool realign) {
    PageReport& report = reader.report;
    ++reader.pages;
    bool realigned = false;
    if (reader.held_last) {
        // The line held back: the trailer's when a row is missing, as certain;
        // else the last row after all.
        if (check.first_off >= 0 && check.rows_off == -1 && check.certain) {
            realigned = realign_rows(in, table, reader, check);
            rows = DAYS;
        } else if (read_row(in, table, reader, rows)) {
            ++rows;
            check = check_rows(reader, table, rows);
        }
    }
    if (check.first_off >= 0) {
        if (!realigned) realigned = realign && check.certain && rows == DAYS && realign_rows(in, table, reader, check);
        note_rows_off(reader, check, realigned);
    }
    report.realigned = realigned;
    report.rows = rows;
    // A line among the rows that is no day row is told as such, not as a row cut short.
    if (check.first_off >= 0 && label_day(reader.labels[check.first_off]) == 0 && !realigned)
        forget_line(report, reader.row_lines[check.first_off]);
    if (check.proof == ROWS_REFUTED) {
        // Counting: the lines where the day rows stand are none.
        report.no_rows_line = reader.row_lines[0];
        if (Finding* f = note_finding(report, FINDING_NO_ROWS, reader.row_lines[0])) {
            f->counted_place = true;
            std::memcpy(f->field, &reader.labels[0], LABEL_WIDTH);
        }
    }
    if (check.proof != ROWS_REFUTED) note_blank_days(report, table, reader, rows);
    set_mark(in);
    reader.trailer_before = table.dashes ? DASH_TRAILER_LINES : TRAILER_LINES;
    return rows < DAYS ? PAGE_TRUNCATED : PAGE_READ;
}

// Counting: the page where the line count puts it, its trailer read with it.
// A year line elsewhere is only looked for, to tell where the page stands.
PageResult read_counted_page(SourceStream& in, YearTable& table, PageReader& reader) {
    PageReport& report = reader.report;
    PageStart start;
    if (!begin_page(in, reader, start)) return in.error ? PAGE_FAILED : PAGE_NONE;
    skip_header_lines(in, LINES_BEFORE_YEAR_LINE - 1, report, start.seen);
    Line& line = start.line;
    if (read_header_line(in, line, report, start.seen)) {
        report.year_line = line.number;
        std::size_t end;
        if (scan_year_at(line, YEAR_OFFSET, table.year, end)) {
            note_year(report, line, table.year, end);
            report.year_read = true;
        } else {
            note_no_year(report, line);
            const int counted = reader.trailer_before + LINES_BEFORE_YEAR_LINE;
            if (search_year_line(in, report.placement, report, reader.trailer_before, counted, false, 0))
                read_up_to(in, counted + 1, counted + 1, report);
        }
    }
    int rows = read_rows(in, table, reader, start, false);
    if (in.error) return PAGE_FAILED;
    if (rows < 0) return PAGE_NONE;
    PageResult result = finish_page(in, table, reader, rows, check_rows(reader, table, rows), false);
    if (result == PAGE_TRUNCATED) return result;
    // A source that ends inside the trailer loses nothing.
    skip_lines(in, reader.trailer_before, report);
    return in.error ? PAGE_FAILED : PAGE_READ;
}

// Finding: the page read from its year line, the first after the page
// before's day rows whose day rows follow it; where counting puts it, nearly
// always. The page before's trailer is whatever stands before it, and lines
// after the last page that hold no year line are the last page's trailer.
PageResult read_found_page(SourceStream& in, YearTable& table, PageReader& reader) {
    PageReport& report = reader.report;
    const bool first_page = reader.pages == 0;
    const int trailer = reader.trailer_before;
    const int counted = trailer + LINES_BEFORE_YEAR_LINE;  // the year line's place, from the mark
    skip_lines(in, trailer, report);
    PageStart start;
    if (!begin_page(in, reader, start)) return in.error ? PAGE_FAILED : PAGE_NONE;
    skip_header_lines(in, LINES_BEFORE_YEAR_LINE - 1, report, start.seen);
    Line& line = start.line;
    std::int64_t told_line = 0;  // a year line at its place without day rows, told already
    const int year_before = table.year;
    if (read_header_line(in, line, report, start.seen)) {
        std::size_t end;
        const std::int64_t year_line = line.number;
        if (scan_year_at(line, YEAR_OFFSET, table.year, end)) {
            // Where nearly every page stands: its rows prove it.
            note_year(report, line, table.year, end);
            const int year = table.year;
            int rows = read_rows(in, table, reader, start, !first_page);
            if (in.error) return PAGE_FAILED;
            if (rows < 0) return PAGE_NONE;
            RowsCheck check = check_rows(reader, table, rows);
            if (check.proof != ROWS_REFUTED) {
                report.year_line = year_line;
                report.year_read = true;
                return finish_page(in, table, reader, rows, check, true);
            }
            // A year line without day rows: a page cut after its header, or a
            // note. What its lines gave is no page's.
            clear_counts(report);
            report.dash_line = report.dash_column = 0;
            Candidate c{counted, year_line, static_cast<std::int64_t>(YEAR_OFFSET) + 1, year, false};
            note_no_rows(report, c);
            told_line = year_line;
            table.year = year_before;
        } else {
            note_no_year(report, line);
        }
    }
    // Elsewhere: within reach, the first year line whose rows follow it; else
    // the counted place when its rows are day rows (a damaged year line); else
    // the first such year line however far on.
    Placement& p = report.placement;
    if (!search_year_line(in, p, report, trailer, counted, true, told_line)) return PAGE_FAILED;
    bool found = p.found_line != 0;
    if (found) {
        read_up_to(in, counted + static_cast<int>(p.shift), counted + 1, report);
    } else if (p.counted_rows) {
        read_up_to(in, counted + 1, counted + 1, report);
        report.year_line = p.counted_line;
    } else {
        bool any_text = false;
        found = search_beyond_reach(in, p, report, trailer, counted, told_line, counted + YEAR_SEARCH_REACH + 1,
                                    any_text);
        if (in.error) return PAGE_FAILED;
        if (!found) {
            // No further page: what stands after the page before is its trailer.
            report.count[FINDING_NO_YEAR] = 0;
            report.count[FINDING_YEAR_TEXT] = report.count[FINDING_YEAR_RANGE] = 0;
            report.searched_at_end = true;
            report.placement = Placement{};
            if (first_page && any_text) {
                if (Finding* f = note_finding(report, FINDING_STRAY_LINES, start.first_line)) {
                    f->value = static_cast<std::int32_t>(in.line_number - start.first_line);
                    f->whole_source = true;
                }
            }
            return PAGE_NONE;
        }
    }
    if (found) {
        // The year line found gives the year.
        Line year_line;
        std::size_t end;
        report.count[FINDING_NO_YEAR] = 0;
        if (read_line(in, year_line) &&
            scan_year_at(year_line, static_cast<std::size_t>(p.found_column - 1), table.year, end))
            note_year(report, year_line, table.year, end);
        report.year_line = p.found_line;
        report.year_read = true;
        p.moved = p.shift != 0;
    }
    start.seen = HeaderLines{LINES_BEFORE_YEAR_LINE + 1, 1};
    int rows = read_rows(in, table, reader, start, !first_page);
    if (in.error) return PAGE_FAILED;
    if (rows < 0) return PAGE_NONE;
    return finish_page(in, table, reader, rows, check_rows(reader, table, rows), true);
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
