// Reads year pages of a QUORVA "VI.0" source. Lines are served straight from
// the block read from the file: the translation only ever drops the CR of a
// CR LF and stops at the first 0x1A, so no line needs to be copied.
#include "source_reader.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

namespace {

constexpr unsigned char END_OF_TEXT = 0x1A;  // Ctrl-Z: the input ends here

// Where the day rows stand: 12 fields of 8 characters from offset 15.
constexpr std::size_t FIELD_WIDTH = 8;
constexpr std::size_t FIRST_FIELD = 15;
constexpr std::size_t ROW_END = FIRST_FIELD + FIELD_WIDTH * MONTHS;  // 111

constexpr std::size_t YEAR_OFFSET = 54;
constexpr char YEAR_WORD[] = "Kalenderjahr";
constexpr std::size_t YEAR_WORD_LENGTH = sizeof YEAR_WORD - 1;

// White space whatever the locale: HT, LF, VT, FF, CR and blank.
inline bool is_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Offsets 0 to 3 of a field whose offsets 4 to 6 read "d.d": blanks, then
// digits. Returns the tenths of the whole field, or -1 for another shape. Done
// on the four bytes at once, as the number of digits varies from field to
// field and would keep a branch guessing wrong.
inline std::int32_t short_number_tenths(const unsigned char* field) {
    std::uint32_t x = static_cast<std::uint32_t>(field[0]) | static_cast<std::uint32_t>(field[1]) << 8 |
                      static_cast<std::uint32_t>(field[2]) << 16 | static_cast<std::uint32_t>(field[3]) << 24;
    std::uint32_t t = x ^ 0x20202020u;  // a zero byte where x has a blank
    std::uint32_t blank = ~(((t & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | t | 0x7F7F7F7Fu);  // 0x80 per blank byte
    std::uint32_t blanks = (blank >> 7) * 0xFFu;                                      // 0xFF per blank byte
    if ((blanks & (blanks + 1)) != 0) return -1;  // a blank after a digit
    std::uint32_t y = x | (blanks & 0x10101010u);  // blanks now read as '0'
    if ((((y + 0x46464646u) | (y - 0x30303030u)) & 0x80808080u) != 0) return -1;  // not all digits
    y -= 0x30303030u;
    return static_cast<std::int32_t>((y & 0xFF) * 100000 + (y >> 8 & 0xFF) * 10000 + (y >> 16 & 0xFF) * 1000 +
                                     (y >> 24) * 100 + (field[4] - '0') * 10u + (field[6] - '0'));
}

// The shapes nearly every field has: eight blanks, or blanks, digits, a point
// and one decimal in the value text. The attribute cannot change such a value:
// a digit there is a second decimal, which is cut, and an exponent letter there
// has no digit after it. Returns false for any other shape.
inline bool decode_common_shape(const unsigned char* field, std::int32_t& value) {
    static constexpr unsigned char BLANKS[FIELD_WIDTH] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    if (std::memcmp(field, BLANKS, FIELD_WIDTH) == 0) {
        value = CELL_BLANK;
        return true;
    }
    if (field[5] == '.' && is_digit(field[4]) && is_digit(field[6])) {
        value = short_number_tenths(field);
        return value >= 0;
    }
    return false;
}

void skip_lines(SourceStream& in, int count) {
    Line line;
    for (int i = 0; i < count && read_line(in, line); ++i) {
    }
}

// Reads one of the 14 lines before the day rows: `header` counts them, and
// `length` or's their lengths together, so that it stays zero while all were empty.
bool read_header_line(SourceStream& in, Line& line, int& header, std::size_t& length) {
    if (!read_line(in, line)) return false;
    ++header;
    length |= line.length;
    return true;
}

void skip_header_lines(SourceStream& in, int count, int& header, std::size_t& length) {
    Line line;
    for (int i = 0; i < count && read_header_line(in, line, header, length); ++i) {
    }
}

// The number part of a field's value: tenths from the digits when the text has
// no exponent and at most one decimal (exact, and the same as the double
// route for such texts), else through the correctly rounded double.
std::int32_t number_to_tenths(const unsigned char* field, std::size_t begin, std::size_t end,
                              bool negative, bool simple, std::int64_t simple_tenths) {
    double value;
    if (simple) {
        // At most 9 digits: the tenths fit, and -0 and -0.0 are zero.
        if (!negative || simple_tenths == 0) return static_cast<std::int32_t>(simple_tenths);
        value = -static_cast<double>(simple_tenths);
    } else {
        char text[FIELD_WIDTH + 1] = {};
        std::size_t n = 0;
        for (std::size_t i = begin; i < end; ++i)  // from_chars takes no plus sign
            if (field[i] != '+') text[n++] = static_cast<char>(field[i]);
        double parsed = 0.0;
        auto result = std::from_chars(text, text + n, parsed, std::chars_format::general);
        if (result.ec == std::errc::result_out_of_range) {
            // Too small rounds to zero; too large cannot be a Cell value.
            bool tiny = false;
            for (std::size_t i = 0; i + 1 < n; ++i)
                if ((text[i] == 'e' || text[i] == 'E') && text[i + 1] == '-') tiny = true;
            if (!tiny) return CELL_UNREADABLE;
            parsed = 0.0;
        } else if (result.ec != std::errc()) {
            return CELL_UNREADABLE;  // cannot happen: the text was scanned
        }
        value = parsed * 10.0;
        if (!(value > -2147483649.0 && value < 2147483648.0)) return CELL_UNREADABLE;
        if (!(parsed < 0.0)) return static_cast<std::int32_t>(value);
    }
    // A negative number is never a valid value, and its tenths must not be
    // mistaken for the blank code or for zero: keep them only below the codes.
    std::int32_t tenths = static_cast<std::int32_t>(value);
    return tenths < CELL_UNREADABLE ? tenths : CELL_UNREADABLE;
}

void clear_findings(PageFindings& findings, std::int64_t page) {
    findings.page = page;
    for (int k = 0; k < FINDING_KINDS; ++k) findings.count[k] = findings.last_line[k] = 0;
}

void reset_position(SourceStream& in) {
    in.line_number = 1;
    in.line_offset = 0;
    in.pages = 0;
    clear_findings(in.findings, 0);
    in.findings.year = 0;
}

}  // namespace

void source_from_file(SourceStream& in, std::FILE* file) {
    in.file = file;
    in.data = in.block;
    in.pos = in.len = 0;
    in.at_eof = in.ended = false;
    in.error = 0;
    reset_position(in);
}

// The first 0x1A ends the input: the bytes from it on are never read.
static void stop_at_end_of_text(SourceStream& in, std::size_t from) {
    if (const void* stop = std::memchr(in.data + from, END_OF_TEXT, in.len - from)) {
        in.len = static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - in.data);
        in.at_eof = true;
    }
}

void source_from_memory(SourceStream& in, const void* bytes, std::size_t size) {
    in.file = nullptr;
    in.data = static_cast<const unsigned char*>(bytes);
    in.pos = 0;
    in.len = size;
    in.at_eof = true;
    in.ended = false;
    in.error = 0;
    reset_position(in);
    stop_at_end_of_text(in, 0);
}

int source_fill(SourceStream& in) {
    while (!in.at_eof && in.len - in.pos < LINE_WINDOW) {
        std::size_t kept = in.len - in.pos;
        std::memmove(in.block, in.block + in.pos, kept);
        in.pos = 0;
        in.len = kept;
        errno = 0;
        std::size_t got = std::fread(in.block + kept, 1, SOURCE_BLOCK - kept, in.file);
        in.len += got;
        if (got == 0) {
            in.at_eof = true;
            if (std::ferror(in.file)) {
                in.error = errno != 0 ? errno : EIO;
                in.ended = true;
            }
        }
        stop_at_end_of_text(in, kept);
    }
    return in.error;
}

bool read_line(SourceStream& in, Line& line) {
    if (in.ended) return false;
    if (!in.at_eof && in.len - in.pos < LINE_WINDOW && source_fill(in) != 0) return false;
    const unsigned char* p = in.data + in.pos;
    std::size_t available = in.len - in.pos;
    std::size_t window = available < LINE_WINDOW ? available : LINE_WINDOW;

    if (const void* lf = std::memchr(p, '\n', window)) {
        std::size_t before_lf = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - p);
        std::size_t text = before_lf;
        if (text > 0 && p[text - 1] == '\r') --text;  // CR LF reads as LF
        if (text + 1 <= LINE_LIMIT) {
            line = {p, text, in.line_number, in.line_offset};
            in.pos += before_lf + 1;
            ++in.line_number;  // the LF ends the source line
            in.line_offset = 0;
            return true;
        }
    } else if (in.at_eof && available <= LINE_LIMIT) {
        if (available == 0) {
            in.ended = true;
            return false;
        }
        // The input ends part-way through a line.
        line = {p, available, in.line_number, in.line_offset};
        in.pos += available;
        in.line_offset += static_cast<std::int64_t>(available);
        return true;
    }
    // A line longer than a piece: its first 2047 characters. None of them is an
    // LF, and a CR among them is not followed by an LF, so bytes and
    // characters are the same here.
    line = {p, LINE_LIMIT, in.line_number, in.line_offset};
    if (in.line_offset == 0) {
        if (Finding* f = note_finding(in.findings, FINDING_LONG_LINE, in.line_number))
            f->lone_cr = std::memchr(p, '\r', LINE_LIMIT) != nullptr;
    }
    in.pos += LINE_LIMIT;
    in.line_offset += static_cast<std::int64_t>(LINE_LIMIT);
    return true;
}

Finding* note_finding(PageFindings& findings, int kind, std::int64_t line) {
    findings.last_line[kind] = line;
    if (findings.count[kind]++ > 0) return nullptr;
    Finding& first = findings.first[kind];
    first = Finding{};
    first.line = line;
    return &first;
}

bool scan_year(const Line& line, int& year) {
    const unsigned char* s = line.text;
    std::size_t n = line.length;
    if (n < YEAR_OFFSET + YEAR_WORD_LENGTH ||
        std::memcmp(s + YEAR_OFFSET, YEAR_WORD, YEAR_WORD_LENGTH) != 0)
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

// Any field, by the whole grammar: white space, a number or one of the three
// texts. `dashes` is set for the dashes text.
// `number_end` is where the number read ends, 0 when none was read.
static std::int32_t decode_any_shape(const unsigned char* field, bool& dashes, std::size_t& number_end) {
    number_end = 0;
    // A NUL ends the field early; it is neither white space nor part of a
    // number, so every scan below stops at it.
    std::size_t i = 0;
    while (i < FIELD_WIDTH && is_space(field[i])) ++i;
    if (i == FIELD_WIDTH || field[i] == '\0')
        return std::memcmp(field, "       ", 7) == 0 ? CELL_BLANK : CELL_UNREADABLE;

    std::size_t begin = i;
    bool negative = false;
    if (field[i] == '+' || field[i] == '-') negative = field[i++] == '-';
    std::int64_t tenths = 0;
    std::size_t digits = 0;
    for (; i < FIELD_WIDTH && is_digit(field[i]); ++i, ++digits) tenths = tenths * 10 + (field[i] - '0');
    tenths *= 10;
    std::size_t decimals = 0;
    if (i < FIELD_WIDTH && field[i] == '.') {
        for (++i; i < FIELD_WIDTH && is_digit(field[i]); ++i, ++decimals)
            if (decimals == 0) tenths += field[i] - '0';
    }
    if (digits + decimals > 0) {
        bool exponent = false;
        if (i < FIELD_WIDTH && (field[i] == 'e' || field[i] == 'E')) {
            std::size_t k = i + 1;
            if (k < FIELD_WIDTH && (field[k] == '+' || field[k] == '-')) ++k;
            if (k < FIELD_WIDTH && is_digit(field[k])) {
                while (k < FIELD_WIDTH && is_digit(field[k])) ++k;
                exponent = true;
                i = k;
            }
        }
        number_end = i;
        return number_to_tenths(field, begin, i, negative, !exponent && decimals <= 1, tenths);
    }

    // No number: the value text may be one of the three special texts.
    if (std::memcmp(field, "   ----", 7) == 0) {
        dashes = true;
        return CELL_DASHES;
    }
    if (std::memcmp(field, "   ****", 7) == 0) return CELL_STARS;
    if (std::memcmp(field, "     . ", 7) == 0) return 0;
    return CELL_UNREADABLE;
}

// What a field decoded by decode_any_shape shows that the format does not
// expect; -1 for nothing.
static int classify_field(const unsigned char* field, std::int32_t value, std::size_t number_end) {
    if (number_end == 0) return value == CELL_UNREADABLE ? FINDING_UNREADABLE : -1;
    if (value == CELL_UNREADABLE) {
        // A negative number is invalid by rule and says so itself; a positive
        // one that gives the code cannot be held.
        std::size_t i = 0;
        while (is_space(field[i])) ++i;
        if (field[i] != '-') return FINDING_TOO_LARGE;
    }
    for (std::size_t i = number_end; i < FIELD_WIDTH - 1; ++i)
        if (!is_space(field[i])) return FINDING_IGNORED_TEXT;
    return -1;
}

std::int32_t decode_cell(const unsigned char* field, unsigned char& attribute, bool& dashes) {
    attribute = field[FIELD_WIDTH - 1];
    dashes = false;
    if (std::int32_t value; decode_common_shape(field, value)) return value;
    std::size_t number_end = 0;
    return decode_any_shape(field, dashes, number_end);
}

int field_finding(const unsigned char* field, std::size_t& number_end) {
    bool dashes = false;
    if (std::int32_t common; decode_common_shape(field, common)) return -1;
    std::int32_t value = decode_any_shape(field, dashes, number_end);
    return classify_field(field, value, number_end);
}

int read_day_rows(SourceStream& in, YearTable& table) {
    table.dashes = false;
    int rows = 0;
    Line line;
    for (; rows < DAYS && read_line(in, line); ++rows) {
        const unsigned char* row = line.text;
        unsigned char padded[ROW_END];
        if (line.length < ROW_END) {
            // A short row: its LF and every position past its end read as blanks.
            std::memcpy(padded, line.text, line.length);
            std::memset(padded + line.length, ' ', ROW_END - line.length);
            row = padded;
        }
        for (int m = 0; m < MONTHS; ++m) {
            const unsigned char* field = row + FIRST_FIELD + FIELD_WIDTH * m;
            table.attribute[rows][m] = field[FIELD_WIDTH - 1];
            if (!decode_common_shape(field, table.value[rows][m])) {
                bool dashes = false;
                std::size_t number_end = 0;
                std::int32_t value = decode_any_shape(field, dashes, number_end);
                table.value[rows][m] = value;
                table.dashes = table.dashes || dashes;
                if (int kind = classify_field(field, value, number_end); kind >= 0) {
                    if (Finding* f = note_finding(in.findings, kind, line.number)) {
                        f->column = line.offset + static_cast<std::int64_t>(FIRST_FIELD + FIELD_WIDTH * m) + 1;
                        f->day = rows + 1;
                        f->month = m + 1;
                        f->value = value;
                        std::memcpy(f->field, field, FIELD_WIDTH);
                        f->number_end = static_cast<std::int64_t>(number_end);
                    }
                }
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

static std::size_t find_year_word(const Line& line) {
    return std::string_view(reinterpret_cast<const char*>(line.text), line.length).find(YEAR_WORD);
}

// Notes a year line that gives no year, and where its word stands if anywhere
// in it. Returns the finding when the word is nowhere in it, else null.
static Finding* note_no_year(PageFindings& findings, const Line& line) {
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

int read_year_page(SourceStream& in, YearTable& table) {
    clear_findings(in.findings, in.pages + 1);
    Line line;
    int header = 0;
    std::size_t length = 0;
    if (!read_header_line(in, line, header, length)) return in.error ? PAGE_FAILED : PAGE_NONE;
    ++in.pages;
    std::int64_t first_line = line.number;
    skip_header_lines(in, 6, header, length);
    // The lines around the year line tell a page one line off: a line too many
    // or too few before it puts the year word on one of them.
    bool word_before = read_header_line(in, line, header, length) && find_year_word(line) != std::string_view::npos;
    Finding* word_elsewhere = nullptr;
    if (read_header_line(in, line, header, length) && !scan_year(line, table.year))
        word_elsewhere = note_no_year(in.findings, line);
    in.findings.year = table.year;
    bool word_after = read_header_line(in, line, header, length) && find_year_word(line) != std::string_view::npos;
    if (word_elsewhere != nullptr) word_elsewhere->word_line_shift = word_after ? 1 : word_before ? -1 : 0;
    skip_header_lines(in, 4, header, length);
    int rows = read_day_rows(in, table);
    if (in.error) return PAGE_FAILED;
    if (rows == 0) {
        // Lines at the end that make no page: worth a word unless all are empty.
        // A long line among them is told too; a missing year is no news.
        in.findings.count[FINDING_NO_YEAR] = 0;
        if (length != 0) {
            if (Finding* f = note_finding(in.findings, FINDING_STRAY_LINES, first_line)) f->value = header;
        }
        return PAGE_NONE;
    }
    if (rows < DAYS) return PAGE_TRUNCATED;
    // A source that ends inside the trailer loses nothing.
    skip_lines(in, table.dashes ? 17 : 16);
    return in.error ? PAGE_FAILED : PAGE_READ;
}
