// Writes the CSV target. Records are formatted straight into the block that
// collects them; numbers are rendered from integer tenths, so the text never
// depends on the locale or on floating-point rounding.
#include "csv_records.h"

#include <memory>
#include <new>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform.h"
#include "vector_kernels.h"


namespace {

constexpr char CRLF[] = "\r\n";

// Writes a full block when one is collected, keeping what ran past it.
inline void commit(TargetStream& out) {
    if (out.used >= TARGET_BLOCK) {
        std::size_t over = out.used - TARGET_BLOCK;
        out.used = TARGET_BLOCK;
        target_flush(out);
        std::memmove(out.block, out.block + TARGET_BLOCK, over);
        out.used = over;
    }
}

char* put_int(char* p, std::int64_t v) { return std::to_chars(p, p + 20, v).ptr; }

// The numbers 0 to 99 as two digits each: a value's whole part is written two
// digits at a time.
constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// "%7.1lf" of tenths >= 0 whose whole part has more than two digits.
char* put_long_tenths(char* p, std::int64_t tenths) {
    if (tenths < 1000000) {  // exactly 7 characters: blanks, then the digits from the right, two at a time
        std::memcpy(p, "        ", 8);
        const auto t = static_cast<std::uint32_t>(tenths);
        std::uint32_t whole = t / 10;
        p[6] = static_cast<char>('0' + (t - 10 * whole));
        p[5] = '.';
        int i = 4;  // the last digit of the whole part
        while (whole >= 100) {
            std::memcpy(p + i - 1, DIGIT_PAIRS + 2 * (whole % 100), 2);
            whole /= 100;
            i -= 2;
        }
        if (whole >= 10)
            std::memcpy(p + i - 1, DIGIT_PAIRS + 2 * whole, 2);
        else
            p[i] = static_cast<char>('0' + whole);
        return p + 7;
    }
    char* end = std::to_chars(p, p + 20, tenths / 10).ptr;  // 19 digits at most
    *end++ = '.';
    *end++ = static_cast<char>('0' + tenths % 10);
    return end;
}

// The usual values, below 100: each tenths' seven characters and a blank.
constexpr int SHORT_TENTHS = 1000;
struct ShortTenths {
    char text[SHORT_TENTHS][8];
};
constexpr ShortTenths make_short_tenths() {
    ShortTenths t{};
    for (int v = 0; v < SHORT_TENTHS; ++v) {
        char* p = t.text[v];
        for (int i = 0; i < 8; ++i) p[i] = ' ';
        const int whole = v / 10;
        if (whole >= 10) p[3] = static_cast<char>('0' + whole / 10);
        p[4] = static_cast<char>('0' + whole % 10);
        p[5] = '.';
        p[6] = static_cast<char>('0' + v % 10);
    }
    return t;
}
constexpr ShortTenths SHORT_TENTHS_TEXT = make_short_tenths();

// "%7.1lf" of tenths >= 0: one decimal, right-aligned in at least 7 characters.
inline char* put_tenths(char* p, std::int64_t tenths) {
    if (tenths >= SHORT_TENTHS) return put_long_tenths(p, tenths);
    // One store of 8 (RECORD_ROOM allows the one too many).
    std::memcpy(p, SHORT_TENTHS_TEXT.text[tenths], 8);
    return p + 7;
}

// An attribute is one byte, written as it was read; a comma, a double quote or
// a CR is quoted so that the record keeps its four fields.
char* put_attribute(char* p, unsigned char a) {
    if (a == ',' || a == '"' || a == '\r') {
        *p++ = '"';
        if (a == '"') *p++ = '"';
        *p++ = static_cast<char>(a);
        *p++ = '"';
        return p;
    }
    if (a == '\n') {  // the line reader never gives one, but keep the file's line ends
        std::memcpy(p, CRLF, 2);
        return p + 2;
    }
    *p++ = static_cast<char>(a);
    return p;
}

char* put_line_end(char* p) {
    std::memcpy(p, CRLF, 2);
    return p + 2;
}

char* put_small(char* p, int v) {  // 0 to 99
    if (v < 10) {
        *p = static_cast<char>('0' + v);
        return p + 1;
    }
    std::memcpy(p, DIGIT_PAIRS + 2 * v, 2);
    return p + 2;
}

// Appends text as it is, without the text translation.
void put_text(TargetStream& out, std::string_view rest) {
    while (!rest.empty()) {
        std::size_t n = rest.size() < TARGET_BLOCK - out.used ? rest.size() : TARGET_BLOCK - out.used;
        std::memcpy(out.block + out.used, rest.data(), n);
        out.used += n;
        rest.remove_prefix(n);
        commit(out);
    }
}

// Ends the record built up to `p` and takes it into the block.
inline void end_record(TargetStream& out, char* p) {
    p = put_line_end(p);
    out.used = static_cast<std::size_t>(p - out.block);
    commit(out);
}

// ",<sum>,<invalid count>": the end of a monthly or yearly record.
char* put_summary(char* p, std::int64_t sum, int invalid) {
    *p++ = ',';
    p = put_tenths(p, sum);
    *p++ = ',';
    return invalid >= 0 && invalid < 100 ? put_small(p, invalid) : put_int(p, invalid);
}

}  // namespace

void target_to_file(TargetStream& out, std::FILE* file) {
    out.file = file;
    out.sink = nullptr;
    out.used = 0;
    out.error = 0;
    out.flushed = 0;
    out.record_prefix = {};
    out.parquet = nullptr;
}

void target_to_string(TargetStream& out, std::string& sink) {
    out.file = nullptr;
    out.sink = &sink;
    out.used = 0;
    out.error = 0;
    out.flushed = 0;
    out.record_prefix = {};
    out.parquet = nullptr;
}

int target_flush(TargetStream& out) {
    if (out.used == 0) return out.error;
    if (out.error == 0) {
        if (out.file) {
            out.error = write_block(out.file, out.block, out.used);
        } else {
            out.sink->append(out.block, out.used);
        }
        if (out.error == 0) out.flushed += out.used;
    }
    out.used = 0;  // after a failure nothing more is written
    return out.error;
}

int target_finish(TargetStream& out) { return target_flush(out); }

int target_write(TargetStream& out, const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        char* p = out.block + out.used;
        if (text[i] == '\n')
            p = put_line_end(p);
        else
            *p++ = text[i];
        out.used = static_cast<std::size_t>(p - out.block);
        commit(out);
    }
    return out.error;
}

int target_write_raw(TargetStream& out, const char* bytes, std::size_t length) {
    if (out.used + length < TARGET_BLOCK) {
        std::memcpy(out.block + out.used, bytes, length);
        out.used += length;
        return out.error;
    }
    if (target_flush(out) != 0) return out.error;
    if (out.file)
        out.error = write_block(out.file, bytes, length);
    else
        out.sink->append(bytes, length);
    return out.error;
}

int write_header(TargetStream& out, EvaluationMode mode) {
    const char* header = "";
    switch (mode) {
        case MODE_DAY: header = "DATE,P_DAY,ATTR,P_DAY_MODI\n"; break;
        case MODE_MONTH: header = "DATE,P_MONTH,INVALID\n"; break;
        case MODE_YEAR: header = "DATE,P_YEAR,INVALID\n"; break;
    }
    return target_write(out, header, std::strlen(header));
}

int write_combined_header(TargetStream& out, EvaluationMode mode) {
    target_write(out, "SOURCE,", 7);
    return write_header(out, mode);
}

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string field = "\"";
    for (char c : text) {
        if (c == '"') field += '"';
        field += c;
    }
    return field + "\"";
}

int write_records_behind(TargetStream& out, std::string_view prefix, EvaluationMode mode, int year,
                         const YearTable& table, DateStyle dates) {
    // The records of the page, each then written behind the prefix: a record
    // ends with its CR LF, and holds no other LF, as the reader gives no
    // attribute that is an LF.
    std::string records;
    std::unique_ptr<TargetStream> page(new (std::nothrow) TargetStream);
    if (!page) return out.error = ENOMEM;
    target_to_string(*page, records);
    write_records(*page, mode, year, table, dates);
    target_flush(*page);
    std::string_view rest = records;
    for (std::size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
        put_text(out, prefix);
        put_text(out, rest.substr(0, end + 1));
        rest.remove_prefix(end + 1);
    }
    return out.error;
}

int write_records(TargetStream& out, EvaluationMode mode, int year, const YearTable& table, DateStyle dates) {
    switch (mode) {
        case MODE_DAY: return write_daily_records(out, year, table, dates);
        case MODE_MONTH: return write_monthly_summaries(out, year, table, dates);
        case MODE_YEAR: return write_yearly_summary(out, year, table, dates);
    }
    return write_daily_records(out, year, table, dates);  // not reached: every mode has its case
}

char* put_iso_year(char* p, std::int64_t year) {
    if (year < 0) *p++ = '-';
    if (year > 9999) *p++ = '+';
    std::uint64_t magnitude = year < 0 ? 0 - static_cast<std::uint64_t>(year) : static_cast<std::uint64_t>(year);
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    for (std::ptrdiff_t n = end - digits; n < 4; ++n) *p++ = '0';
    std::memcpy(p, digits, static_cast<std::size_t>(end - digits));
    return p + (end - digits);
}

namespace {

char* put_two_digits(char* p, int v) {  // 1 to 31
    *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
    return p;
}

// The daily records of one page. What every record of a month shares is made
// once a month: the text before the day (ISO: "1995-03-") and after it
// (legacy: ".3.1995,"; ISO: ",").
template <DateStyle DATES>
int daily_records(TargetStream& out, int year, const YearTable& table) {
    char year_text[24];
    char* y = DATES == DATES_ISO ? put_iso_year(year_text, year) : put_int(year_text, year);
    std::size_t year_length = static_cast<std::size_t>(y - year_text);
    char before_day[32] = {};
    std::size_t before_length = 0;
    char after_day[32] = {};
    std::size_t after_length = 0;
    // Where the next record goes, kept here between records: the block's
    // bytes could alias `out.used`, which would then be read again after
    // every byte written.
    char* p = out.block + out.used;
    for (int m = 0; m < MONTHS; ++m) {
        if constexpr (DATES == DATES_ISO) {
            std::memcpy(before_day, year_text, year_length);
            char* t = before_day + year_length;
            *t++ = '-';
            t = put_two_digits(t, m + 1);
            *t++ = '-';
            before_length = static_cast<std::size_t>(t - before_day);
            after_day[0] = ',';
            after_length = 1;
        } else {
            after_day[0] = '.';
            char* t = put_small(after_day + 1, m + 1);
            *t++ = '.';
            std::memcpy(t, year_text, year_length);
            t += year_length;
            *t++ = ',';
            after_length = static_cast<std::size_t>(t - after_day);
        }
        for (int d = 0; d < DAYS; ++d) {
            std::int32_t v = table.value[d][m];
            if (v == CELL_BLANK) continue;
            // RECORD_ROOM lets the fixed-size copies run past the text they copy.
            if constexpr (DATES == DATES_ISO) {
                std::memcpy(p, before_day, sizeof before_day);
                p = put_two_digits(p + before_length, d + 1);
            } else {
                p = put_small(p, d + 1);
            }
            std::memcpy(p, after_day, sizeof after_day);
            p += after_length;
            if (cell_is_valid(v) && v < SHORT_TENTHS) {
                // The usual value: its text kept at hand for both places, in
                // one store of 8 each, not read back from the block.
                std::uint64_t text;
                std::memcpy(&text, SHORT_TENTHS_TEXT.text[v], sizeof text);
                std::memcpy(p, &text, sizeof text);
                p += 7;
                *p++ = ',';
                p = put_attribute(p, table.attribute[d][m]);
                *p++ = ',';
                std::memcpy(p, &text, sizeof text);
                p += 7;
            } else if (cell_is_valid(v)) {
                char* value = p;
                p = put_long_tenths(p, v);
                const auto value_length = static_cast<std::size_t>(p - value);
                *p++ = ',';
                p = put_attribute(p, table.attribute[d][m]);
                *p++ = ',';
                std::memcpy(p, value, value_length);
                p += value_length;
            } else {
                *p++ = ',';
                p = put_attribute(p, table.attribute[d][m]);
                std::memcpy(p, ",0.0", 4);
                p += 4;
            }
            p = put_line_end(p);
            if (p >= out.block + TARGET_BLOCK) {
                out.used = static_cast<std::size_t>(p - out.block);
                commit(out);
                p = out.block + out.used;
            }
        }
    }
    out.used = static_cast<std::size_t>(p - out.block);
    return out.error;
}

}  // namespace

int write_daily_records(TargetStream& out, int year, const YearTable& table, DateStyle dates) {
    switch (dates) {
        case DATES_LEGACY: return daily_records<DATES_LEGACY>(out, year, table);
        case DATES_ISO: return daily_records<DATES_ISO>(out, year, table);
    }
    return out.error;
}

namespace {

// The DATE of a monthly record: "M 95" (the month letter and the two-digit
// year, a 0 before it when it is 9 or less) or "1995-03".
char* put_month_date(char* p, int year, int two_digit_year, int month_index, DateStyle dates) {
    switch (dates) {
        case DATES_ISO:
            p = put_iso_year(p, year);
            *p++ = '-';
            return put_two_digits(p, month_index + 1);
        case DATES_LEGACY:
            break;
    }
    *p++ = month_letter(month_index);
    *p++ = ' ';
    if (two_digit_year <= 9) *p++ = '0';
    return put_int(p, two_digit_year);
}

}  // namespace

std::string month_date_text(int year, int month_index, DateStyle dates) {
    char text[32];
    return std::string(text, put_month_date(text, year, year % 100, month_index, dates));
}

int write_monthly_summaries(TargetStream& out, int year, const YearTable& table, DateStyle dates) {
    std::int64_t sums[MONTHS];
    int counts[MONTHS];
    month_totals(table, sums, counts);
    int two_digit_year = year % 100;  // truncated toward zero
    if (dates == DATES_LEGACY) {
        // What follows the month letter, the same in every record of the page, made once.
        char after_letter[16] = {};
        char* t = after_letter;
        *t++ = ' ';
        if (two_digit_year <= 9) *t++ = '0';
        const auto after_length = static_cast<std::size_t>(put_int(t, two_digit_year) - after_letter);
        for (int m = 0; m < MONTHS; ++m) {
            char* p = out.block + out.used;
            *p++ = month_letter(m);
            std::memcpy(p, after_letter, sizeof after_letter);  // RECORD_ROOM takes the bytes past its text
            end_record(out, put_summary(p + after_length, sums[m], counts[m]));
        }
        return out.error;
    }
    for (int m = 0; m < MONTHS; ++m) {
        char* p = put_month_date(out.block + out.used, year, two_digit_year, m, dates);
        end_record(out, put_summary(p, sums[m], counts[m]));
    }
    return out.error;
}

int write_yearly_summary(TargetStream& out, int year, const YearTable& table, DateStyle dates) {
    std::int64_t sums[MONTHS];
    int counts[MONTHS];
    month_totals(table, sums, counts);
    std::int64_t sum = 0;
    int invalid = 0;
    for (int m = 0; m < MONTHS; ++m) {
        sum += sums[m];
        invalid += counts[m];
    }
    char* p = out.block + out.used;
    p = dates == DATES_ISO ? put_iso_year(p, year) : put_int(p, year);
    end_record(out, put_summary(p, sum, invalid));
    return out.error;
}

void month_totals(const YearTable& table, std::int64_t (&sum)[MONTHS], int (&invalid)[MONTHS]) {
    kernels_for_this_cpu().month_totals(table, sum, invalid);
}

char month_letter(int month_index) {
    static const char letters[] = "JFMAMJJASON";
    return month_index >= 0 && month_index <= 10 ? letters[month_index] : 'D';
}
