// The year line: scanning "Kalenderjahr" and the year, and what a year line
// holds that is worth telling.
#include "year_line.h"

#include <cstring>
#include <string_view>

#include "field_decoding.h"

namespace {

using field_detail::is_digit;
using field_detail::is_space;

// Whether the bytes before `at` hold a character of several bytes, and every
// byte outside ASCII among them belongs to a well-formed UTF-8 sequence.
bool utf8_before(const Line& line, std::size_t at) {
    // Nearly always ASCII alone: 8 bytes at a time.
    std::uint64_t high = 0;
    std::size_t i = 0;
    // Stopping at `i + 8 <= at` keeps each load inside the bytes before `at`. With `at` 54, this
    // loop takes bytes 0 to 47 and the next one bytes 48 to 53.
    for (; i + 8 <= at; i += 8) {
        std::uint64_t word;
        // memcpy reads the eight bytes at any alignment, where a cast to a wider pointer could
        // not.
        std::memcpy(&word, line.text + i, 8);
        high |= word;
    }
    // The leftover bytes all fall into the lowest byte of `high`, which is enough: the mask below
    // tests the top bit of each byte, and one set bit anywhere settles it.
    for (; i < at; ++i) high |= line.text[i];
    if ((high & 0x8080808080808080ULL) == 0) return false;
    bool some = false;
    for (std::size_t i = 0; i < at;) {
        unsigned char c = line.text[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The first byte tells the length of the sequence. Continuation bytes, 0xC0, 0xC1 and all
        // above 0xF4 cannot begin one and give 0. "ö" (C3 B6) gives 2.
        std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        // A sequence that would run past `at` counts as malformed. One malformed sequence makes
        // the whole answer false, whatever well-formed ones stood before it.
        if (n == 0 || i + n > at) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((line.text[i + k] & 0xC0) != 0x80) return false;
        some = true;
        i += n;
    }
    return some;
}

}  // namespace

std::size_t find_year_word(const Line& line, std::size_t from) {
    // The view carries the length, so a zero byte in the line does not end the search, and a
    // `from` past the end gives npos.
    return std::string_view(reinterpret_cast<const char*>(line.text), line.length).find(YEAR_WORD, from);
}

namespace {

// The white space and the integer after the year word, which ends at `i`.
bool scan_number(const Line& line, std::size_t i, int& year, std::size_t& end) {
    const unsigned char* s = line.text;
    std::size_t n = line.length;
    while (i < n && is_space(s[i])) ++i;
    bool negative = false;
    // One sign at most is taken, and a digit must follow it: "+-5" and "- 5" give no number.
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= n || !is_digit(s[i])) return false;
    std::int64_t magnitude = 0;
    for (; i < n && is_digit(s[i]); ++i) {
        magnitude = magnitude * 10 + (s[i] - '0');
        // 2147483648 itself is let through, as it fits an int once negated. Testing after each
        // digit also keeps `magnitude` far from overflowing 64 bits, however many digits follow.
        if (magnitude > 2147483648LL) return false;  // does not fit an int
    }
    std::int64_t value = negative ? -magnitude : magnitude;
    // Without a minus sign 2147483648 is one too large; -2147483648 passes.
    if (value > 2147483647LL) return false;
    // `year` and `end` are set only once nothing can fail any more, so a caller's earlier year
    // survives a line that does not match.
    year = static_cast<int>(value);
    end = i;
    return true;
}

}  // namespace

bool scan_year_at(const Line& line, std::size_t at, int& year, std::size_t& end) {
    // The length is tested first, so that memcmp never reads past the end of a short line.
    if (line.length < at + YEAR_WORD_LENGTH || std::memcmp(line.text + at, YEAR_WORD, YEAR_WORD_LENGTH) != 0)
        return false;
    return scan_number(line, at + YEAR_WORD_LENGTH, year, end);
}

bool scan_year_any_case(const Line& line, std::size_t at, int& year) {
    if (line.length < at + YEAR_WORD_LENGTH) return false;
    // Setting bit 0x20 makes an ASCII capital its small letter: 'K' (0x4B) and 'k' (0x6B) both
    // become 0x6B.
    for (std::size_t k = 0; k < YEAR_WORD_LENGTH; ++k)
        if ((line.text[at + k] | 0x20) != (static_cast<unsigned char>(YEAR_WORD[k]) | 0x20)) return false;
    std::size_t end;
    return scan_number(line, at + YEAR_WORD_LENGTH, year, end);
}

bool scan_year(const Line& line, int& year) {
    std::size_t end;
    return scan_year_at(line, YEAR_OFFSET, year, end);
}

void note_no_year(PageReport& report, const Line& line) {
    Finding* f = note_finding(report, FINDING_NO_YEAR, line.number);
    if (f == nullptr) return;
    NoYearFinding d{};
    std::size_t at = find_year_word(line);
    // Columns count from 1 over the whole line, hence the offset of the piece, and 0 is left to
    // mean that the word is nowhere.
    d.word_column = at == std::string_view::npos ? 0 : line.offset + static_cast<std::int64_t>(at) + 1;
    d.word_at_year = at == YEAR_OFFSET && line.offset == 0;
    if (at == std::string_view::npos) {
        // The word in other letters ("kalenderjahr", "KALENDERJAHR") is no
        // year word here, but worth a hint.
        for (std::size_t i = 0; i + YEAR_WORD_LENGTH <= line.length && d.other_case_column == 0; ++i) {
            std::size_t k = 0;
            while (k < YEAR_WORD_LENGTH &&
                   (line.text[i + k] | 0x20) == (static_cast<unsigned char>(YEAR_WORD[k]) | 0x20))
                ++k;
            // The column is at least 1, and being no longer 0 it ends the outer loop at the first
            // match.
            if (k == YEAR_WORD_LENGTH) d.other_case_column = line.offset + static_cast<std::int64_t>(i) + 1;
        }
    }
    f->detail = d;
}

void note_year(PageReport& report, const Line& line, int year, std::size_t end) {
    // `rest` only decides whether anything but white space follows. The column and the text told
    // start at `end`, so the white space before the text is kept.
    std::size_t rest = end;
    while (rest < line.length && is_space(line.text[rest])) ++rest;
    if (rest < line.length) {
        if (Finding* f = note_finding(report, FINDING_YEAR_TEXT, line.number)) {
            YearFinding d{};
            d.year = year;
            f->column = line.offset + static_cast<std::int64_t>(end) + 1;
            // Longer text is cut to the size of the array. No terminator is added, so the length
            // must be used with it.
            d.text_length = line.length - end < sizeof d.text ? line.length - end : sizeof d.text;
            std::memcpy(d.text, line.text + end, d.text_length);
            f->detail = d;
        }
    }
    // This test stands apart from the one above: one line can give both findings.
    if (year < FIRST_USUAL_YEAR || year > LAST_USUAL_YEAR) {
        if (Finding* f = note_finding(report, FINDING_YEAR_RANGE, line.number)) {
            f->column = line.offset + static_cast<std::int64_t>(end) + 1;  // told after text there
            f->detail = YearFinding{year, {}, 0};
        }
    }
}

bool candidate_on(const Line& line, int index, Candidate& c) {
    if (line.continues || line.offset != 0) return false;  // a piece of a longer line is no year line
    // A word without a year does not end the search: in "Kalenderjahr: siehe Kalenderjahr 1995"
    // the second one is taken. `c` stays untouched until a year is scanned.
    for (std::size_t at = find_year_word(line); at != std::string_view::npos; at = find_year_word(line, at + 1)) {
        std::size_t end;
        if (scan_year_at(line, at, c.year, end)) {
            c.index = index;
            c.line = line.number;
            c.column = static_cast<std::int64_t>(at) + 1;
            c.utf8_before = utf8_before(line, at);
            std::size_t rest = end;
            while (rest < line.length && is_space(line.text[rest])) ++rest;
            c.note = at != YEAR_OFFSET && rest < line.length;
            // This depends on the year line of the page before, which is not at hand here.
            c.usual = false;
            return true;
        }
    }
    return false;
}

bool ends_year_line(const Line& line, std::int64_t column) {
    Candidate c;
    if (!candidate_on(line, 0, c)) return false;
    // After a year line at any other column, every candidate ends it.
    return column != static_cast<std::int64_t>(YEAR_COLUMN) || c.column == static_cast<std::int64_t>(YEAR_COLUMN);
}
