// A deterministic generator of realistic QUORVA "VI.0" year pages, shared by
// the make_source tool and the benchmarks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace source_generator {

// Builds one year page of text at a time, drawing its cell values from a small linear congruential
// generator. The caller owns the generator and passes it by reference, so its state runs on from
// page to page and a page depends on those made before it as well as on the seed. While the day
// rows are filled, the same loop counts the cells and sums the heights, so the totals handed back
// agree with the text.
struct Random {  // a small, fixed generator, so the output never varies
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

// Gregorian rule: 1900 is a common year, 2000 a leap year.
inline bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Months count from 1; any number outside 1 to 12 would read past the table.
inline int days_in(int month, int year) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

// make_page only adds to these, so a fresh object gives one page's figures and a reused one a
// running sum.
struct PageTotals {
    int valid = 0;
    int invalid = 0;
    std::int64_t tenths = 0;
};

inline std::string make_page(int year, Random& random, PageTotals& totals) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "Mai", "Jun",
                                         "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    std::string rows;
    // Remembered until the end of the page, where it decides whether the explanatory trailer line
    // is written.
    bool dashes = false;
    std::int64_t month_tenths[12] = {};
    for (int day = 1; day <= 31; ++day) {
        char label[32];
        std::snprintf(label, sizeof label, "  %2d.           ", day);
        rows.append(label, 15);
        for (int month = 1; month <= 12; ++month) {
            char field[16];
            if (day > days_in(month, year)) {
                // A day that does not exist draws no random number and counts as neither valid nor
                // invalid.
                std::memcpy(field, "        ", 8);
            } else {
                std::uint32_t roll = random.below(1000);
                char attribute = roll < 900 ? ' ' : roll < 950 ? 'k' : roll < 980 ? 'g' : 'e';
                // Rolls 3 and 7 lie below 900, so these cells always carry a blank attribute.
                if (roll == 3) {
                    std::memcpy(field, "   ----", 7);
                    dashes = true;
                    ++totals.invalid;
                } else if (roll == 7) {
                    std::memcpy(field, "   ****", 7);
                    ++totals.invalid;
                } else {
                    // Dry on about half of the days; showers of up to 60 mm.
                    int tenths = random.below(2) ? 0 : static_cast<int>(random.below(40) * random.below(16));
                    // Seven characters, at most 39 * 15 = 585 tenths, written "   58.5"; the
                    // attribute then replaces the terminating null at index 7.
                    std::snprintf(field, sizeof field, "%5d.%d", tenths / 10, tenths % 10);
                    ++totals.valid;
                    totals.tenths += tenths;
                    month_tenths[month - 1] += tenths;
                }
                field[7] = attribute;
            }
            // Exactly 8 bytes, without a terminator: 15 + 12 * 8 = 111 columns, the width of the
            // dashed rules.
            rows.append(field, 8);
        }
        rows += "\r\n";
    }

    std::string page;
    auto line = [&page](const std::string& text) { page += text + "\r\n"; };
    line("QUORVA VI.0          Tageswerte                                    Blatt " + std::to_string(year));
    line("Station 0815 Musterdorf            Hoehe 112 m   Breite 52.21  Laenge 14.12");
    line("Element: Niederschlagshoehe in mm (RR)");
    line("");
    line("Attribute:  k = korrigiert   g = geschaetzt   e = ergaenzt");
    line("");
    line("");
    line("");
    std::string year_line = "Messnetz Musterland";
    year_line.resize(54, ' ');  // the year stands at offset 54
    line(year_line + "Kalenderjahr " + std::to_string(year));
    line("");
    std::string heading = " Tag           ";
    for (const char* m : months) heading += std::string("    ") + m + " ";
    line(heading);
    line(std::string(111, '-'));
    line("");
    line("");
    page += rows;
    line(std::string(111, '-'));
    std::string sums = "Summe          ";
    for (std::int64_t t : month_tenths) {
        char field[32];
        // Also 8 wide, to stand under its month: even 31 * 585 = 18135 tenths gives "  1813.5".
        std::snprintf(field, sizeof field, "%6lld.%lld", static_cast<long long>(t / 10), static_cast<long long>(t % 10));
        sums += field;
    }
    line(sums);
    for (int i = 0; i < 13; ++i) line("");
    line("Ende Blatt " + std::to_string(year));
    if (dashes) line("   ---- = keine Messung");
    return page;
}

}  // namespace source_generator
