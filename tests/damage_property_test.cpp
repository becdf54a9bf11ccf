// Properties of both readings over random line-level damage to generated clean
// archives: lines deleted, inserted (notes, notes with a year at the year
// line's column, blank and rule lines), repeated,
// swapped with the next, two rows of a page swapped, blocks pasted between
// pages (notes, a note with "Kalenderjahr", a year line with figures without
// day labels), another page's rows pasted inside a page or between pages
// (with its trailer lines or without), another year line near a page's year
// line, another page's row beside the real row of its day, lines longer than
// a line piece and than a read block, the source cut (inside a trailer too).
// Seeded; QUORVA_DAMAGE_CASES sets how many cases (QUORVA_DAMAGE_SEED the
// first seed).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "page_builder.h"
#include "test_source.h"
#include "source_generator.h"
#include "conversion.h"
#include "page_layout.h"
#include "page_rules.h"

namespace {

using source_generator::Random;

// A line of a damaged source: its text and the clean line it is, -1 for a new one.
struct SourceLine {
    std::string text;
    int id;
};

// A record: a day's cell.
struct Record {
    int year;
    int month;
    int day;
    std::int32_t value;
    unsigned char attribute;
    bool operator<(const Record& o) const {
        return std::tie(year, month, day, value, attribute) < std::tie(o.year, o.month, o.day, o.value, o.attribute);
    }
    bool operator==(const Record& o) const = default;
};

// A record of the clean archive, and the lines it comes from.
struct CleanRecord {
    Record record;
    int row_id;
    int year_id;
};

struct Archive {
    std::vector<SourceLine> lines;
    std::vector<CleanRecord> records;
    std::vector<int> page_start;  // the id of each page's first line
    std::vector<int> years;
};

std::string joined(const std::vector<SourceLine>& lines) {
    std::string text;
    for (const SourceLine& l : lines) text += l.text + "\r\n";
    return text;
}

// The records of a source and whether it was told anything, as a reading makes them.
struct Reading {
    std::vector<Record> records;
    std::string warnings;
    ConvertResult result;
    std::int64_t at_hand;  // -pages find: the pages read straight from the stream
};

std::vector<Record> records_of(const YearTable& table) {
    std::vector<Record> records;
    for (int m = 0; m < MONTHS; ++m)
        for (int d = 0; d < DAYS; ++d)
            if (table.value[d][m] != CELL_BLANK)
                records.push_back({table.year, m + 1, d + 1, table.value[d][m], table.attribute[d][m]});
    return records;
}

Reading read_source(const std::string& text, PageReading reading, bool through_a_file = false,
                    bool page_shortcut = true) {
    Reading r;
    auto table = std::make_unique<YearTable>();
    table->year = 0;
    auto source = std::make_unique<TestSource>(text, through_a_file);
    SourceStream* in = source->in.get();
    PageReader reader;
    start_page_reader(reader, reading);
    reader.shortcut = page_shortcut;
    for (;;) {
        PageResult page = read_year_page(*in, *table, reader);
        if (page != PAGE_READ && page != PAGE_TRUNCATED) break;
        auto more = records_of(*table);
        r.records.insert(r.records.end(), more.begin(), more.end());
        if (page == PAGE_TRUNCATED) break;
    }
    // The warnings, as the run gives them.
    auto out = std::make_unique<TargetStream>();
    std::string csv;
    target_to_string(*out, csv);
    source = std::make_unique<TestSource>(text, through_a_file);
    in = source->in.get();
    table->year = 0;
    MessageLog log;
    messages_to(log, nullptr, "d.tab");
    log.collected = &r.warnings;
    CutPage cut{};
    r.result = convert_pages(*in, *out, MODE_YEAR, *table, cut, &log, reading, DATES_LEGACY, page_shortcut);
    finish_warnings(log);
    r.at_hand = reader.at_hand;
    return r;
}

// The format's own reading, line by line: pages of 61 lines, 62 with
// "   ----", the year at offset 54, 31 rows at their places.
// The lines a reading by pieces gives: a line that, with its LF, holds more
// than LINE_LIMIT characters is read in pieces of LINE_LIMIT, each one line.
std::vector<SourceLine> pieces_of(const std::vector<SourceLine>& lines) {
    std::vector<SourceLine> pieces;
    for (const SourceLine& l : lines) {
        std::size_t at = 0;
        while (l.text.size() + 1 - at > LINE_LIMIT) {
            pieces.push_back({l.text.substr(at, LINE_LIMIT), l.id});
            at += LINE_LIMIT;
        }
        pieces.push_back({l.text.substr(at), l.id});
    }
    return pieces;
}

int line_day_of(const std::string& text);

// `pasted_in_place`, when given, tells whether a row pasted in stands where
// counting reads the row of the day its label names: nothing tells it from the page's own.
std::vector<Record> format_reading(const std::vector<SourceLine>& whole_lines, bool& truncated,
                                   bool* pasted_in_place = nullptr) {
    const std::vector<SourceLine> lines = pieces_of(whole_lines);
    std::vector<Record> records;
    truncated = false;
    std::size_t at = 0;
    int year = 0;
    auto table = std::make_unique<YearTable>();
    while (at < lines.size()) {
        ++at;  // the first line
        at += LINES_BEFORE_YEAR_LINE - 1;
        if (at < lines.size()) {
            const std::string& y = lines[at].text;
            Line line{reinterpret_cast<const unsigned char*>(y.data()), y.size(), 1, 0, false};
            scan_year(line, year);
        }
        at += 1 + LINES_AFTER_YEAR_LINE;
        table->year = year;
        table->dashes = false;
        int rows = 0;
        for (int d = 0; d < DAYS; ++d, ++at) {
            if (at >= lines.size()) {
                for (int m = 0; m < MONTHS; ++m) table->value[d][m] = CELL_BLANK;
                continue;
            }
            ++rows;
            if (pasted_in_place != nullptr && lines[at].id == -1 && line_day_of(lines[at].text) == d + 1)
                *pasted_in_place = true;
            std::string row = lines[at].text;  // past its end, blanks
            row.resize(ROW_END, ' ');
            for (int m = 0; m < MONTHS; ++m) {
                DecodedCell cell = decode_any_field(reinterpret_cast<const unsigned char*>(row.data()) + FIRST_FIELD +
                                                    FIELD_WIDTH * static_cast<std::size_t>(m));
                table->value[d][m] = cell.value;
                table->attribute[d][m] = cell.attribute;
                table->dashes = table->dashes || cell.dashes;
            }
        }
        if (rows == 0) break;  // no day row reached: no page
        auto more = records_of(*table);
        records.insert(records.end(), more.begin(), more.end());
        if (rows < DAYS) {
            truncated = true;
            break;
        }
        at += table->dashes ? DASH_TRAILER_LINES : TRAILER_LINES;
    }
    return records;
}

Archive make_archive(Random& random) {
    Archive a;
    const int pages = 3 + static_cast<int>(random.below(3));
    const int first_year = 1950 + static_cast<int>(random.below(60));
    Random cells{random.next() * 7919ULL + 1};
    for (int p = 0; p < pages; ++p) {
        source_generator::PageTotals totals;
        const int year = first_year + p;
        const int first = static_cast<int>(a.lines.size());
        a.page_start.push_back(first);
        a.years.push_back(year);
        for (const std::string& text : crlf_lines(source_generator::make_page(year, cells, totals)))
            a.lines.push_back({text, static_cast<int>(a.lines.size())});
        const int year_id = first + LINES_BEFORE_YEAR_LINE;
        for (int d = 1; d <= DAYS; ++d) {
            const int row_id = first + LINES_BEFORE_DAY_ROWS + d - 1;
            std::string row = a.lines[static_cast<std::size_t>(row_id)].text + "\n";
            row.resize(ROW_END, ' ');
            for (int m = 1; m <= MONTHS; ++m) {
                DecodedCell cell = decode_any_field(reinterpret_cast<const unsigned char*>(row.data()) + FIRST_FIELD +
                                                    FIELD_WIDTH * static_cast<std::size_t>(m - 1));
                if (cell.value == CELL_BLANK) continue;
                a.records.push_back({{year, m, d, cell.value, cell.attribute}, row_id, year_id});
            }
        }
    }
    return a;
}

const char* const NOTES[] = {
    "Bemerkung: Geraet defekt",
    "",
    "---------------------------------------------------------------------------------------------------------------",
    "\f",
    "   5 Tage ohne Messung",
    "Summe          ",
    "Blatt 4",
};

// A note that holds the year word and a year, as a remark would.
std::string year_note(int year) { return "Bemerkung: Kalenderjahr " + std::to_string(year) + " nachgetragen"; }

// A note with the year word and a year where a year line has them, column 55.
std::string year_note_at_column(int year) {
    std::string note = "Bemerkung: nachgetragen";
    note.resize(YEAR_OFFSET, ' ');
    return note + "Kalenderjahr " + std::to_string(year);
}

// A year line and rows of figures without day labels, as a summary table pasted in.
std::vector<SourceLine> figures_table(Random& random) {
    std::vector<SourceLine> block;
    std::string year_line = "Jahressummen";
    year_line.resize(YEAR_OFFSET, ' ');
    block.push_back({year_line + "Kalenderjahr " + std::to_string(1900 + random.below(120)), -1});
    const int rows = 3 + static_cast<int>(random.below(12));
    for (int r = 0; r < rows; ++r) {
        std::string row(FIRST_FIELD, ' ');
        for (int m = 0; m < MONTHS; ++m) {
            char field[16];
            std::snprintf(field, sizeof field, "%5u.%u ", random.below(900), random.below(10));
            row += std::string(field).substr(0, FIELD_WIDTH);
        }
        block.push_back({row, -1});
    }
    return block;
}

int line_day_of(const std::string& text) {
    return line_day(Line{reinterpret_cast<const unsigned char*>(text.data()), text.size(), 1, 0, false});
}

// What a damage did that the properties need to know.
struct DamageDone {
    bool first_year_rival = false;  // another year line near the first page's year line
    bool year_copy = false;         // a copy of a page's year line with another year: counting cannot tell
    std::map<int, int> pasted_into;  // blocks of another page's rows pasted into each page
};

// The lines of a page in the damaged source, found by their ids.
std::size_t index_of(const std::vector<SourceLine>& lines, int id) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].id == id) return i;
    return lines.size();
}

// Where page k begins in the damaged lines: the first line at or after its clean start.
std::size_t page_boundary(const std::vector<SourceLine>& lines, int start_id) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].id >= start_id) return i;
    return lines.size();
}

// One random edit; returns false for a cut (which is applied last).
void damage(std::vector<SourceLine>& lines, const Archive& a, Random& random, std::set<int>& cut_ids, bool cut,
            std::string& what, DamageDone& done) {
    const std::size_t n = lines.size();
    if (n < 2) return;
    if (cut) {
        std::size_t at = 1 + random.below(static_cast<std::uint32_t>(n - 1));
        if (random.below(3) == 0) {  // inside a page's trailer
            const std::size_t p = random.below(static_cast<std::uint32_t>(a.page_start.size()));
            const std::size_t last_row = index_of(lines, a.page_start[p] + LINES_BEFORE_DAY_ROWS + DAYS - 1);
            if (last_row < n) at = std::min(n - 1, last_row + 1 + random.below(TRAILER_LINES));
        }
        what += "cut before line " + std::to_string(at + 1) + "; ";
        for (std::size_t i = at; i < n; ++i) cut_ids.insert(lines[i].id);
        lines.resize(at);
        return;
    }
    const std::size_t at = random.below(static_cast<std::uint32_t>(n));
    const std::uint32_t kind = random.below(12);
    static const char* const KINDS[] = {"delete", "insert a note at", "repeat", "swap with the next", "swap rows",
                                        "paste a block", "insert a line at", "paste another page's rows at",
                                        "add a year line near", "add another page's row beside", "lengthen",
                                        "add a line of figures to a header near"};
    const int pages = static_cast<int>(a.page_start.size());
    auto row_id = [&](int page, int day) { return a.page_start[static_cast<std::size_t>(page)] + LINES_BEFORE_DAY_ROWS + day - 1; };
    auto other_page = [&](int page) { return (page + 1 + static_cast<int>(random.below(static_cast<std::uint32_t>(pages - 1)))) % pages; };
    what += std::string(KINDS[kind]) + " line " + std::to_string(at + 1) + "; ";
    switch (kind) {
        case 0: lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at)); break;
        case 1: {
            const int year = a.years[random.below(a.years.size())];
            const std::uint32_t pick = random.below(8);
            const std::string note = pick == 0   ? year_note(year)
                                     : pick == 1 ? year_note_at_column(year + 5)
                                                 : NOTES[random.below(std::size(NOTES))];
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), {note, -1});
            break;
        }
        case 2: lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), lines[at]); break;
        case 3:
            if (at + 1 < n) std::swap(lines[at], lines[at + 1]);
            break;
        case 4: {  // two rows of a page
            const std::size_t p = random.below(static_cast<std::uint32_t>(a.page_start.size()));
            const int first_row = a.page_start[p] + LINES_BEFORE_DAY_ROWS;
            const int r1 = first_row + static_cast<int>(random.below(DAYS));
            const int r2 = first_row + static_cast<int>(random.below(DAYS));
            std::size_t i1 = n, i2 = n;
            for (std::size_t i = 0; i < n; ++i) {
                if (lines[i].id == r1 && i1 == n) i1 = i;
                if (lines[i].id == r2 && i2 == n) i2 = i;
            }
            if (i1 < n && i2 < n) std::swap(lines[i1], lines[i2]);
            what += "(lines " + std::to_string(i1 + 1) + " and " + std::to_string(i2 + 1) + ") ";
            break;
        }
        case 5: {  // a block between pages
            const std::size_t p = 1 + random.below(static_cast<std::uint32_t>(a.page_start.size()));
            const std::size_t where =
                p < a.page_start.size() ? page_boundary(lines, a.page_start[p]) : lines.size();
            std::vector<SourceLine> block;
            switch (random.below(3)) {
                case 0: block = figures_table(random); break;
                case 1:
                    block.push_back({year_note(a.years[random.below(a.years.size())]), -1});
                    for (std::uint32_t i = random.below(4); i > 0; --i) block.push_back({NOTES[0], -1});
                    break;
                default:
                    for (std::uint32_t i = 1 + random.below(20); i > 0; --i)
                        block.push_back({NOTES[random.below(std::size(NOTES))], -1});
                    break;
            }
            what += "(the block before line " + std::to_string(where + 1) + ", " + std::to_string(block.size()) +
                    " lines) ";
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(where), block.begin(), block.end());
            break;
        }
        case 6:
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), {NOTES[random.below(3)], -1});
            break;
        case 7: {  // rows a..b of another page, with its trailer or not, inside a page's rows or between pages
            const int p = static_cast<int>(random.below(static_cast<std::uint32_t>(pages))), q = other_page(p);
            ++done.pasted_into[p];
            const int first = 1 + static_cast<int>(random.below(DAYS)),
                      last = std::min(DAYS, first + static_cast<int>(random.below(12)));
            std::vector<SourceLine> block;
            for (int d = first; d <= last; ++d) block.push_back({a.lines[static_cast<std::size_t>(row_id(q, d))].text, -1});
            if (random.below(2) == 0) {
                const int end = q + 1 < pages ? a.page_start[static_cast<std::size_t>(q) + 1] : static_cast<int>(a.lines.size());
                for (int id = row_id(q, DAYS) + 1; id < end; ++id) block.push_back({a.lines[static_cast<std::size_t>(id)].text, -1});
            }
            // Inside a page after the row of `after`; not rows 1 and 2 after rows of nearly every day, which
            // begin the next page whose year line is lost, by the finder's rule.
            int after = static_cast<int>(random.below(DAYS + 1));
            if (first == 1 && last >= 2 && after >= FULL_MONTH_DAY) after = DAYS;
            // Among a page's rows, with the other page's year line, or its whole header, before its rows.
            if (after > 0 && after < DAYS && random.below(3) == 0) {
                const int year_id = a.page_start[static_cast<std::size_t>(q)] + LINES_BEFORE_YEAR_LINE;
                const bool header = random.below(2) == 0;
                std::vector<SourceLine> head;
                for (int id = header ? a.page_start[static_cast<std::size_t>(q)] : year_id;
                     id <= (header ? row_id(q, 1) - 1 : year_id); ++id)
                    head.push_back({a.lines[static_cast<std::size_t>(id)].text, -1});
                block.insert(block.begin(), head.begin(), head.end());
                what += header ? "(with its header) " : "(with its year line) ";
            }
            std::size_t where = after == 0 ? index_of(lines, row_id(p, 1)) : index_of(lines, row_id(p, after));
            if (where == n) break;
            if (after > 0) ++where;
            if (after == DAYS) where = page_boundary(lines, p + 1 < pages ? a.page_start[static_cast<std::size_t>(p) + 1] : static_cast<int>(a.lines.size()));
            what += "(rows " + std::to_string(first) + " to " + std::to_string(last) + " of page " + std::to_string(q + 1) +
                    ", " + std::to_string(block.size()) + " lines, before line " + std::to_string(where + 1) + ") ";
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(where), block.begin(), block.end());
            break;
        }
        case 8: {  // another year line within a few lines of a page's year line
            const int p = static_cast<int>(random.below(static_cast<std::uint32_t>(pages)));
            const int year_id = a.page_start[static_cast<std::size_t>(p)] + LINES_BEFORE_YEAR_LINE;
            const std::size_t y = index_of(lines, year_id);
            if (y == n) break;
            const int year = random.below(3) == 0 ? a.years[static_cast<std::size_t>(p)] : a.years[random.below(a.years.size())] + 7;
            std::string text = random.below(2) == 0 ? year_note_at_column(year) : lines[y].text;
            if (text == lines[y].text) {
                text = text.substr(0, text.rfind(' ') + 1) + std::to_string(year);
                done.year_copy = done.year_copy || year != a.years[static_cast<std::size_t>(p)];
            }
            const int offset = static_cast<int>(random.below(7)) - 3;
            const std::size_t where = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(y) + offset + (offset >= 0)));
            what += "(the year " + std::to_string(year) + " before line " + std::to_string(where + 1) + ") ";
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(std::min(where, n)), {text, -1});
            done.first_year_rival = done.first_year_rival || p == 0;
            break;
        }
        case 9: {  // another page's row of a day, right before or after the real row of that day
            const int p = static_cast<int>(random.below(static_cast<std::uint32_t>(pages))), q = other_page(p);
            const int d = 1 + static_cast<int>(random.below(DAYS));
            std::size_t where = index_of(lines, row_id(p, d));
            if (where == n) break;
            where += random.below(2);
            what += "(day " + std::to_string(d) + " of page " + std::to_string(q + 1) + " before line " + std::to_string(where + 1) + ") ";
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(where), {a.lines[static_cast<std::size_t>(row_id(q, d))].text, -1});
            break;
        }
        case 11: {  // a line of figures without a label among the lines between a year line and its rows
            const int p = static_cast<int>(random.below(static_cast<std::uint32_t>(pages)));
            const std::size_t y = index_of(lines, a.page_start[static_cast<std::size_t>(p)] + LINES_BEFORE_YEAR_LINE);
            if (y == n) break;
            const std::size_t where = y + 1 + random.below(LINES_AFTER_YEAR_LINE);
            std::vector<SourceLine> table = figures_table(random);
            what += "(before line " + std::to_string(where + 1) + ") ";
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(std::min(where, n)), table[1]);
            break;
        }
        default: {  // a line longer than a line piece, or than a read block: a note, or a row that goes on
            const std::size_t length = random.below(4) == 0 ? SOURCE_BLOCK + 5000 : LINE_LIMIT - 2 + random.below(3000);
            std::string note = "Bemerkung " + std::string(length, 'x');
            const bool row = line_day_of(lines[at].text) != 0 && lines[at].id >= 0;
            if (row) {  // the same fields, and more after them
                lines[at].text.resize(length, ' ');
                lines[at].text += "Ende";
            } else {
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), {note, -1});
            }
            what += "(" + std::to_string(length) + " characters) ";
            break;
        }
    }
}

std::uint64_t env_number(const char* name, std::uint64_t otherwise) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : otherwise;
}

// A failing case: what failed, and how to get it again. With QUORVA_DAMAGE_KEEP
// naming a folder, the damaged source is kept there as SEED.tab.
std::string dump(const std::string& what, std::uint64_t seed, const std::string& edits, const Reading& r,
                 const std::string& source) {
    if (const char* keep = std::getenv("QUORVA_DAMAGE_KEEP"); keep != nullptr && *keep != '\0') {
        std::ofstream file(std::string(keep) + "/" + std::to_string(seed) + ".tab", std::ios::binary);
        file << source;
    }
    return what + " (seed " + std::to_string(seed) + "): " + edits + "\n" + r.warnings;
}

TEST(DamagedArchives, BothReadingsKeepTheirPromises) {
    const std::uint64_t cases = env_number("QUORVA_DAMAGE_CASES", 2000);
    const std::uint64_t first_seed = env_number("QUORVA_DAMAGE_SEED", 1);
    int failures = 0;
    for (std::uint64_t seed = first_seed; seed < first_seed + cases && failures < 5; ++seed) {
        Random random{seed * 0x9E3779B97F4A7C15ULL + 17};
        const Archive a = make_archive(random);
        std::vector<SourceLine> lines = a.lines;
        std::set<int> cut_ids;
        const int edits = 1 + static_cast<int>(random.below(3));
        const bool cut = random.below(6) == 0;
        std::string what;
        DamageDone done;
        for (int e = 0; e < edits; ++e) damage(lines, a, random, cut_ids, false, what, done);
        if (cut) damage(lines, a, random, cut_ids, true, what, done);
        const std::string source = joined(lines);

        const Reading count = read_source(source, PAGES_COUNT);
        const Reading find = read_source(source, PAGES_FIND);
        auto told = [](const Reading& r) { return !r.warnings.empty() || r.result == CONVERT_TRUNCATED; };
        // Where two rows of one day, or two year lines of one page, each look
        // like the page's own, the finder's choice is a written rule, and the
        // warning says that the values or the year may be wrong.
        // Two blocks of other pages' rows pasted into one page, each as genuine
        // as the page's own rows, are past what the rules untangle: only a
        // word is promised of them (below, with the other stacked damage).
        bool pasted_twice = false;
        for (const auto& [page, blocks] : done.pasted_into) pasted_twice = pasted_twice || blocks >= 2;
        const bool may_be_wrong = find.warnings.find("may be wrong") != std::string::npos ||
                                  find.warnings.find("may be dated wrong") != std::string::npos ||
                                  (pasted_twice && told(find));

        // A page at hand is read as the rules read it: the same records and
        // the same words, page for page, with the shortcut and without.
        {
            const Reading rules = read_source(source, PAGES_FIND, false, false);
            if (rules.records != find.records || rules.warnings != find.warnings || rules.result != find.result) {
                ADD_FAILURE() << dump("-pages find read a page at hand other than its rules read it", seed, what,
                                      rules, source);
                ++failures;
                continue;
            }
        }

        // The records do not change with the size of the read block: read
        // through a file, block by block, as from memory at once.
        if (source.size() > SOURCE_BLOCK) {
            const Reading blocks = read_source(source, PAGES_FIND, true);
            if (blocks.records != find.records || blocks.warnings != find.warnings) {
                ADD_FAILURE() << dump("-pages find read through a file is not as from memory", seed, what, blocks,
                                      source);
                ++failures;
                continue;
            }
        }

        // A source cut inside its last page's trailer is told.
        if (cut && !lines.empty()) {
            int last_page = -1;
            std::size_t last_row = 0;
            for (std::size_t k = 0; k < a.page_start.size(); ++k) {
                const std::size_t at = index_of(lines, a.page_start[k] + LINES_BEFORE_DAY_ROWS + DAYS - 1);
                if (at < lines.size()) last_page = static_cast<int>(k), last_row = at;
            }
            if (last_page >= 0) {
                const std::size_t next = static_cast<std::size_t>(last_page) + 1 < a.page_start.size()
                                             ? static_cast<std::size_t>(a.page_start[static_cast<std::size_t>(last_page) + 1])
                                             : a.lines.size();
                const std::size_t trailer = next - static_cast<std::size_t>(a.page_start[static_cast<std::size_t>(last_page)] + LINES_BEFORE_DAY_ROWS + DAYS);
                bool next_page_left = false;
                for (const SourceLine& l : lines) next_page_left = next_page_left || l.id >= static_cast<int>(next);
                if (!next_page_left && lines.size() - 1 - last_row < trailer && !told(find)) {
                    ADD_FAILURE() << dump("-pages find gave no word of a source cut inside a trailer", seed, what, find,
                                          source);
                    ++failures;
                    continue;
                }
            }
        }

        // The count reading is the format's, byte for byte.
        bool truncated = false, pasted_in_place = false;
        const std::vector<Record> format = format_reading(lines, truncated, &pasted_in_place);
        if (count.records != format || (count.result == CONVERT_TRUNCATED) != truncated) {
            ADD_FAILURE() << dump("the count reading is not the format's", seed, what, count, source);
            ++failures;
            continue;
        }

        // The first page has no page before it whose year line tells which of
        // two year lines before its rows is its own: with a year note there,
        // -pages find takes the one where counting puts it, and only a word
        // is promised.
        // Nor can it tell a note with a year at the year line's column from
        // the year line of a page whose own year line is lost.
        auto column_note = [](const SourceLine& l) {
            return l.id == -1 && l.text.size() > YEAR_OFFSET && l.text.compare(YEAR_OFFSET, 12, "Kalenderjahr") == 0;
        };
        const int first_row_id = a.page_start[0] + LINES_BEFORE_DAY_ROWS;
        bool undecidable_note = done.first_year_rival;
        for (std::size_t i = 0; i < lines.size() && lines[i].id != first_row_id; ++i)
            undecidable_note = undecidable_note || column_note(lines[i]);
        for (std::size_t k = 0; k < a.page_start.size() && !undecidable_note; ++k) {
            const int year_id = a.page_start[k] + LINES_BEFORE_YEAR_LINE;
            if (std::any_of(lines.begin(), lines.end(), [&](const SourceLine& l) { return l.id == year_id; }))
                continue;
            // The lines from the page before's last row to this page's first.
            const int from_id = k > 0 ? a.page_start[k - 1] + LINES_BEFORE_DAY_ROWS + DAYS - 1 : -2;
            const int to_id = a.page_start[k] + LINES_BEFORE_DAY_ROWS;
            bool inside = k == 0;
            for (const SourceLine& l : lines) {
                if (l.id == from_id) inside = true;
                if (l.id == to_id) break;
                undecidable_note = undecidable_note || (inside && column_note(l));
            }
        }
        if (undecidable_note) {
            // A word, when the records are other than those of the rows and year lines left.
            std::set<int> left;
            for (const SourceLine& l : lines) left.insert(l.id);
            std::vector<Record> kept;
            for (const CleanRecord& c : a.records)
                if (left.count(c.row_id) && left.count(c.year_id)) kept.push_back(c.record);
            std::vector<Record> written = find.records;
            std::sort(written.begin(), written.end());
            std::sort(kept.begin(), kept.end());
            if (written != kept && !told(find)) {
                ADD_FAILURE() << dump("-pages find gave no word of a year note before a page's rows", seed, what,
                                      find, source);
                ++failures;
            }
            continue;
        }

        std::set<int> present;
        for (const SourceLine& l : lines) present.insert(l.id);
        std::set<int> pasted_days;  // the days of rows that were pasted in
        for (const SourceLine& l : lines)
            if (l.id == -1 && line_day_of(l.text) != 0) pasted_days.insert(line_day_of(l.text));
        // A row of a day after every other row of its page that is left is
        // taken for one pasted in, as nothing tells them apart.
        auto beyond_page = [&](const CleanRecord& c) {
            const int first_row = c.year_id + 1 + LINES_AFTER_YEAR_LINE, day = c.row_id - first_row + 1;
            for (int d = day + 1; d <= DAYS; ++d)
                if (present.count(first_row + d - 1)) return false;
            return day != DAYS;
        };
        // A day whose own row is gone while a pasted row of that day is there.
        auto replaced = [&](const CleanRecord& c) {
            return !present.count(c.row_id) && pasted_days.count(c.record.day) != 0;
        };
        std::map<std::tuple<int, int, int>, Record> clean;
        for (const CleanRecord& c : a.records) clean[{c.record.year, c.record.month, c.record.day}] = c.record;

        // (a) -pages find: no record the clean archive lacks for that date, no date twice.
        std::set<std::tuple<int, int, int>> dates;
        std::set<Record> found(find.records.begin(), find.records.end());
        for (const Record& r : find.records) {
            auto c = clean.find({r.year, r.month, r.day});
            if (may_be_wrong) break;
            // A day whose own row is gone, while another page's row of that day
            // stands in the source, cannot be told from the page's own.
            const auto page = std::find(a.years.begin(), a.years.end(), r.year);
            if (page != a.years.end()) {
                const int own = a.page_start[static_cast<std::size_t>(page - a.years.begin())] + LINES_BEFORE_DAY_ROWS +
                                r.day - 1;
                if (!present.count(own) && pasted_days.count(r.day)) continue;
            }
            // A record written twice with the clean archive's values (a block
            // with another page's year line and rows makes a page of that
            // year) is told, and holds no value the archive lacks.
            const bool again = !dates.insert({r.year, r.month, r.day}).second;
            if (c == clean.end() || !(c->second == r) || (again && !told(find))) {
                ADD_FAILURE() << dump("-pages find wrote " + std::to_string(r.year) + "-" + std::to_string(r.month) +
                                          "-" + std::to_string(r.day) + ", not the clean archive's or twice",
                                      seed, what, find, source);
                ++failures;
                break;
            }
        }
        // (b) every record whose row and year line survive is written, but
        // for a row moved before its page's day 1 row or after its day 31
        // row, which are never read as rows; (c) every record lost is told,
        // but for rows and pages that the cut took away.
        std::map<int, std::size_t> place;  // where each clean line stands now
        for (std::size_t i = 0; i < lines.size(); ++i) place.emplace(lines[i].id, i);
        auto outside_rows = [&](const CleanRecord& c) {
            const int day1 = c.year_id + 1 + LINES_AFTER_YEAR_LINE, day31 = day1 + DAYS - 1;
            const std::size_t at = place.at(c.row_id);
            return (place.count(day1) && at < place.at(day1)) || (place.count(day31) && at > place.at(day31));
        };
        // Two lines of figures in the first page's header are a table under its
        // own heading, by rule 1, as no page before tells the page's text: that
        // page is lost, with a word.
        int first_header_figures = 0;  // lines of figures pasted between the first page's year line and its rows
        {
            const std::size_t y = index_of(lines, a.page_start[0] + LINES_BEFORE_YEAR_LINE);
            for (std::size_t i = y + 1; i < lines.size() && i <= y + LINES_AFTER_YEAR_LINE + 2; ++i)
                first_header_figures += lines[i].id == -1 && lines[i].text.size() == ROW_END &&
                                        lines[i].text.compare(0, FIRST_FIELD, std::string(FIRST_FIELD, ' ')) == 0;
        }
        auto first_page_table = [&](const CleanRecord& c) {
            return first_header_figures >= 2 && c.year_id == a.page_start[0] + LINES_BEFORE_YEAR_LINE;
        };
        // A pasted row read in place of the page's own row of its day, which is
        // gone (cut or deleted), is as genuine as any: rows of the page whose
        // order it crosses (of an earlier day after it, of a later day before
        // it) may lose to it, as long as they are told.
        auto crossed_by_replacement = [&](const CleanRecord& c) {
            const int first_row = c.year_id + 1 + LINES_AFTER_YEAR_LINE;
            const std::size_t at = place.at(c.row_id), from = place.at(c.year_id);
            const auto next = std::upper_bound(a.page_start.begin(), a.page_start.end(), c.year_id);
            const int next_page = next == a.page_start.end() ? static_cast<int>(a.lines.size()) : *next;
            for (std::size_t i = from + 1; i < lines.size(); ++i) {
                if (lines[i].id >= next_page) break;
                const int d = lines[i].id == -1 ? line_day_of(lines[i].text) : 0;
                if (d == 0 || present.count(first_row + d - 1)) continue;
                if ((i < at && d > c.record.day) || (i > at && d < c.record.day)) return true;
            }
            return false;
        };
        std::vector<Record> expected_count;
        bool lost_untold = false;
        bool undetectable_count = false;  // a row replaced by another page's row of its day: counting cannot tell
        for (const CleanRecord& c : a.records) {
            const bool written = found.count(c.record) != 0;
            if (!written && present.count(c.row_id) && present.count(c.year_id) && !outside_rows(c) && !may_be_wrong &&
                !beyond_page(c) && !crossed_by_replacement(c) && !first_page_table(c)) {
                ADD_FAILURE() << dump("-pages find lost " + std::to_string(c.record.year) + "-" +
                                          std::to_string(c.record.month) + "-" + std::to_string(c.record.day) +
                                          ", whose row and year line are there",
                                      seed, what, find, source);
                ++failures;
                break;
            }
            bool page_left = false;  // some row of the page is left
            for (int d = 0; d < DAYS && !page_left; ++d)
                page_left = present.count(c.year_id + 1 + LINES_AFTER_YEAR_LINE + d) != 0;
            if (!written && !cut_ids.count(c.row_id) && !cut_ids.count(c.year_id) && page_left && !replaced(c))
                lost_untold = lost_untold || !told(find);
            if (present.count(c.row_id) && present.count(c.year_id)) expected_count.push_back(c.record);
            else if (replaced(c)) undetectable_count = true;
        }
        if (lost_untold) {
            ADD_FAILURE() << dump("-pages find lost records without a word", seed, what, find, source);
            ++failures;
        }
        // (c) counting: records other than those of the rows and year lines
        // left, and not a word.
        std::vector<Record> counted = count.records;
        std::sort(counted.begin(), counted.end());
        std::sort(expected_count.begin(), expected_count.end());
        if (counted != expected_count && !told(count) && !undetectable_count && !done.year_copy && !pasted_in_place) {
            ADD_FAILURE() << dump("counting changed records without a word", seed, what, count, source);
            ++failures;
        }
    }
}

// (d) A clean archive gives no warning in either reading, and both read it alike.
TEST(DamagedArchives, CleanArchivesGiveNoWarning) {
    for (std::uint64_t seed = 1; seed <= 50; ++seed) {
        Random random{seed};
        const Archive a = make_archive(random);
        const std::string source = joined(a.lines);
        const Reading count = read_source(source, PAGES_COUNT);
        const Reading find = read_source(source, PAGES_FIND);
        EXPECT_EQ(count.warnings, "") << seed;
        EXPECT_EQ(find.warnings, "") << seed;
        EXPECT_EQ(count.records, find.records) << seed;
        EXPECT_EQ(count.records.size(), a.records.size()) << seed;
        // Every page but the last, which has no next page to look ahead to, is at hand.
        EXPECT_EQ(find.at_hand, static_cast<std::int64_t>(a.page_start.size()) - 1) << seed;
    }
}

// (e) -strict fails a run exactly when a warning was given (a source cut in
// its day rows fails with the same status whatever the switch).
TEST(DamagedArchives, StrictFailsExactlyWhenWarned) {
    const auto dir = std::filesystem::temp_directory_path() / ("quorva_strict_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir);
    const std::string source = (dir / "d.tab").string(), target = (dir / "d.csv").string();
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        Random random{seed * 31 + 5};
        const Archive a = make_archive(random);
        std::vector<SourceLine> lines = a.lines;
        std::set<int> cut_ids;
        std::string what;
        DamageDone done;
        if (seed % 4 != 0) damage(lines, a, random, cut_ids, seed % 7 == 0, what, done);
        { std::ofstream(source, std::ios::binary) << joined(lines); }
        for (PageReading reading : {PAGES_COUNT, PAGES_FIND}) {
            Settings settings;
            settings.reading = reading;
            MessageLog plain_log, strict_log;
            messages_to(plain_log, nullptr, source);
            messages_to(strict_log, nullptr, source);
            std::string plain_text, strict_text;
            plain_log.collected = &plain_text;
            strict_log.collected = &strict_text;
            const ExitStatus plain = run_conversion(source.c_str(), target, settings, plain_log);
            settings.strict = true;
            const ExitStatus strict = run_conversion(source.c_str(), target, settings, strict_log);
            const bool warned = plain_log.given > 0;
            if (plain == EXIT_TRUNCATED)
                EXPECT_EQ(strict, EXIT_TRUNCATED) << seed;
            else
                EXPECT_EQ(strict, warned ? EXIT_STRICT : EXIT_CONVERTED) << seed << plain_text;
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
