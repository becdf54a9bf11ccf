// The rules that assemble a page, each tested on its own from event sequences,
// and the classifier that makes a line an event.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "page_rules.h"

namespace {

// An event sequence written as words, one per line: "Y1990" a year line of
// 1990 (with the page's usual text), "N1990" a year note at the year's column
// (other text before it), "L1996" the word in other letters at that column,
// "R5" the row of day 5, "F" figures without a label,
// "T" text, "B" blank. Line numbers from 1.
std::vector<EventLine> events(const std::vector<std::string>& words) {
    std::vector<EventLine> lines;
    for (const std::string& w : words) {
        LineEvent e{};
        switch (w[0]) {
            case 'Y':
            case 'N':
                e.kind = LINE_YEAR;
                e.year = std::stoi(w.substr(1));
                e.column = static_cast<std::int64_t>(YEAR_COLUMN);
                e.before_word = w[0] == 'Y' ? 1 : 2;
                break;
            case 'R':
                e.kind = LINE_ROW;
                e.day = std::stoi(w.substr(1));
                break;
            case 'F':
                e.kind = LINE_SHAPED;
                e.figures = true;
                break;
            case 'L':  // the word in other letters at the year's column, "kalenderjahr 1996"
                e.kind = LINE_YEAR;
                e.year = std::stoi(w.substr(1));
                e.column = static_cast<std::int64_t>(YEAR_COLUMN);
                e.other_letters = true;
                e.before_word = 1;
                break;
            case 'B': e.kind = LINE_BLANK; break;
            default: e.kind = LINE_TEXT; break;
        }
        lines.push_back({e, static_cast<std::int64_t>(lines.size()) + 1});
    }
    return lines;
}

std::vector<std::string> rows(int from, int to) {
    std::vector<std::string> w;
    for (int d = from; d <= to; ++d) w.push_back(std::string("R").append(std::to_string(d)));
    return w;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> HEAD = {"T", "B", "T", "T", "B"};  // the 5 lines between year line and rows

}  // namespace

// Rule 1: a year line begins a page when rows of its first days follow it.
TEST(PageRules, AYearLineBeginsAPageWhenItsFirstRowsFollow) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;  // the year line first
        int first_row;                   // -1 for no page
    };
    const Case cases[] = {
        {"a page", std::vector<std::string>{"Y1990"} + HEAD + rows(1, 31), 6},
        {"day 1's row lost", std::vector<std::string>{"Y1990"} + HEAD + rows(2, 31), 6},
        {"rows of another page pasted before day 1", std::vector<std::string>{"Y1990"} + HEAD + rows(24, 30) + rows(1, 31),
         6},
        {"rows of later days alone, up to the next year line",
         std::vector<std::string>{"N1995"} + rows(6, 31) + std::vector<std::string>{"T", "Y1991"} + HEAD + rows(1, 31),
         -1},
        {"figures before the rows' place: a table", std::vector<std::string>{"Y1990", "F", "F", "F"} + rows(1, 3), -1},
        {"one line of figures in the header: a line pasted in",
         std::vector<std::string>{"Y1990", "T", "B", "F", "T", "B"} + rows(1, 31), 6},
        {"no row within reach", std::vector<std::string>{"Y1990"} + HEAD + HEAD + HEAD + rows(1, 31), -1},
        {"lines pasted under it push its rows out of reach: a year line after it, within reach, has them",
         std::vector<std::string>{"Y1990", "B", "B", "B", "B", "B", "Y1997"} + HEAD + rows(1, 31), 12},
        {"a page cut short: the source ends after later days", std::vector<std::string>{"Y1990"} + HEAD + rows(12, 12), 6},
        {"a row right after the year line", std::vector<std::string>{"Y1990", "R1", "R2"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<EventLine> ev = events(c.lines);
        EXPECT_EQ(first_row_after(ev.data(), static_cast<int>(ev.size()), 0), c.first_row);
    }
    // A year line right between two rows, of a later day after it, is a note
    // among them (a page whose own year line is lost); between a page's last
    // row and the next page's first it begins that page.
    const std::vector<EventLine> note = events(rows(1, 3) + std::vector<std::string>{"Y1997"} + rows(4, 31));
    EXPECT_EQ(first_row_after(note.data(), static_cast<int>(note.size()), 3), -1);
    const std::vector<EventLine> next = events(rows(29, 31) + std::vector<std::string>{"Y1991"} + rows(1, 31));
    EXPECT_EQ(first_row_after(next.data(), static_cast<int>(next.size()), 3), 4);
}

// Rule 2: of two year lines before one page's rows, the page's.
TEST(PageRules, OfTwoYearLinesBeforeTheRowsOneIsChosenByAWrittenRule) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        YearBefore before;
        int counted;
        int chosen;
        YearChoice why;
    };
    const YearBefore none{}, usual{true, 1989, true, 1}, other_text{true, 1989, true, 7};
    const Case cases[] = {
        {"one", {"Y1990", "T"}, usual, 0, 0, YEAR_ALONE},
        {"a note after it, other text", {"Y1990", "N1995"}, usual, 0, 0, YEAR_BY_TEXT},
        {"a note before it, other text", {"N1995", "Y1990"}, usual, 0, 1, YEAR_BY_TEXT},
        {"a copy with another year: the year after the page before's", {"Y1990", "Y1997"}, other_text, 1, 0,
         YEAR_BY_SEQUENCE},
        {"a copy with another year, copied before it", {"Y1997", "Y1990"}, other_text, 0, 1, YEAR_BY_SEQUENCE},
        {"the first page: where counting puts it", {"Y1997", "Y1990"}, none, 1, 1, YEAR_BY_PLACE},
        {"the first page: neither at the counted place", {"Y1997", "Y1990"}, none, 5, 1, YEAR_BY_ORDER},
        {"a copy with the same year: the year is sure", {"Y1990", "Y1990"}, none, 0, 1, YEAR_SAME},
        {"two copies and a note of one year: the last with the page before's text", {"Y1990", "Y1990", "N1990"}, usual,
         0, 1, YEAR_SAME},
        {"the first page: the word in other letters above it, where counting puts it", {"L1996", "Y1995"}, none, 0,
         1, YEAR_BY_FORM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<EventLine> ev = events(c.lines);
        std::vector<int> candidates;  // every year line
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            if (std::string("YNL").find(c.lines[i][0]) != std::string::npos) candidates.push_back(static_cast<int>(i));
        YearChoice why = YEAR_ALONE;
        EXPECT_EQ(choose_year_line(ev.data(), candidates.data(), static_cast<int>(candidates.size()), c.before,
                                   c.counted, why),
                  c.chosen);
        EXPECT_EQ(why, c.why);
    }
}

// Rules 3 and 6: where the lines that may hold a page's rows end.
TEST(PageRules, APagesRowsEndAtTheNextPage) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        int end;        // -1: all of them
        int notes;
    };
    const auto page = [](int year) {
        return std::vector<std::string>{std::string("Y").append(std::to_string(year))} + HEAD + rows(1, 31);
    };
    const std::vector<std::string> trailer(16, "T");
    const Case cases[] = {
        {"the next page's year line", page(1990) + trailer + page(1991), 1 + 5 + 31 + 16, 0},
        {"a year note among the rows", std::vector<std::string>{"Y1990"} + HEAD + rows(1, 14) +
                                           std::vector<std::string>{"N1984"} + rows(15, 31), -1, 1},
        {"a note among the rows after a row repeated", std::vector<std::string>{"Y1990"} + HEAD + rows(1, 19) +
                                                           std::vector<std::string>{"N1984"} + rows(19, 31), -1, 1},
        {"the next page's year line lost: its rows 1 and 2", page(1990) + trailer + rows(1, 31), 1 + 5 + 31 + 16, 0},
        {"days 1 and 30 swapped: no next page", std::vector<std::string>{"Y1990"} + HEAD + rows(30, 30) + rows(2, 29) +
                                                    rows(1, 1) + rows(31, 31), -1, 0},
        {"a page cut short, then the next page, its header before its year line", std::vector<std::string>{"Y1990"} + HEAD +
                                                                        rows(1, 14) + std::vector<std::string>(8, "T") +
                                                                        std::vector<std::string>{"N1984"} + HEAD + rows(1, 31),
         1 + 5 + 14 + 8, 0},
        {"a year line and rows 1 to 14 pasted after day 14: the page's rows resume after them",
         std::vector<std::string>{"Y1990"} + HEAD + rows(1, 14) + std::vector<std::string>{"Y1991"} + HEAD + rows(1, 14) +
             rows(15, 31), -1, 1},
        {"another page's year line and day 1's row pasted among the rows: the page's rows resume after them",
         std::vector<std::string>{"Y1990"} + HEAD + rows(1, 10) + std::vector<std::string>{"Y1994"} + rows(1, 1) +
             rows(11, 31), -1, 1},
        {"another page's header and first rows pasted among the rows", std::vector<std::string>{"Y1990"} + HEAD +
                                                                           rows(1, 6) + trailer + std::vector<std::string>{"Y1994"} + HEAD +
                                                                           rows(1, 16) + rows(7, 31), -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<EventLine> ev = events(c.lines);
        int notes[4], note_count = 0;
        const int end = rows_end(ev.data(), static_cast<int>(ev.size()), 0, notes, 4, note_count);
        EXPECT_EQ(end, c.end < 0 ? static_cast<int>(ev.size()) : c.end);
        EXPECT_EQ(note_count, c.notes);
    }
}

// Rules 3 to 5: which rows are the page's, and what becomes of the others.
TEST(PageRules, ThePagesRowsAreTheLongestRisingChain) {
    struct Case {
        const char* what;
        std::vector<int> days;          // the rows' days in the order they stand, on lines 7, 8, ...
        std::vector<RowFate> fates;     // empty: every row ROW_CHAIN
    };
    auto all = [](int from, int to) {
        std::vector<int> d;
        for (int i = from; i <= to; ++i) d.push_back(i);
        return d;
    };
    auto with = [](std::vector<int> d, std::size_t at, int day) {
        d.insert(d.begin() + static_cast<std::ptrdiff_t>(at), day);
        return d;
    };
    const Case cases[] = {
        {"a whole page", all(1, 31), {}},
        {"a row repeated: the one at its place is read", with(all(1, 31), 14, 14), {}},
        {"rows 5 and 6 swapped", [] { std::vector<int> d; for (int i = 1; i <= 31; ++i) d.push_back(i == 5 ? 6 : i == 6 ? 5 : i); return d; }(), {}},
        {"another page's rows pasted after day 18", [&] { auto d = all(1, 18); d.push_back(30); d.push_back(31);
                                                         auto r = all(19, 31); d.insert(d.end(), r.begin(), r.end()); return d; }(), {}},
        {"a row of a day after the last, among the rows of a page cut short: read, as a swap", with(all(1, 20), 6, 28), {}},
        {"rows 1 and 2 swapped", [&] { auto d = all(1, 31); std::swap(d[0], d[1]); return d; }(), {}},
        {"rows 30 and 31 swapped", [&] { auto d = all(1, 31); std::swap(d[29], d[30]); return d; }(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RowOfPage> seen;
        for (std::size_t i = 0; i < c.days.size(); ++i) seen.push_back({static_cast<std::int64_t>(7 + i), c.days[i]});
        std::vector<RowJudgement> judged(seen.size());
        judge_page_rows(seen.data(), static_cast<int>(seen.size()), 1, judged.data());
        // Every day read once, from a row of that day; the others skipped.
        std::vector<int> read_from(DAYS + 1, -1);
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (judged[i].fate != ROW_CHAIN && judged[i].fate != ROW_SWAPPED) continue;
            EXPECT_EQ(read_from[static_cast<std::size_t>(seen[i].day)], -1) << "day " << seen[i].day << " read twice";
            read_from[static_cast<std::size_t>(seen[i].day)] = static_cast<int>(i);
        }
        const std::string w = c.what;
        if (w.rfind("a whole page", 0) == 0 || w.rfind("rows ", 0) == 0) {
            for (int d = 1; d <= DAYS; ++d) EXPECT_EQ(seen[static_cast<std::size_t>(read_from[d])].day, d);
        } else if (w.rfind("a row repeated", 0) == 0) {
            EXPECT_EQ(read_from[14], 13);  // line 20, day 14's place; the copy after it skipped
            EXPECT_EQ(judged[14].fate, ROW_TWICE);
            EXPECT_EQ(judged[14].other, 13);
        } else if (w.rfind("another page", 0) == 0) {
            EXPECT_EQ(judged[18].fate, ROW_TWICE);  // the pasted 30 and 31
            EXPECT_EQ(judged[19].fate, ROW_TWICE);
            for (int d = 19; d <= DAYS; ++d) EXPECT_GE(read_from[d], 20) << d;  // the page's own, after them
        } else {
            EXPECT_EQ(judged[6].fate, ROW_SWAPPED);  // day 28 among rows that end with day 20
            EXPECT_EQ(read_from[28], 6);
            EXPECT_EQ(judged[6].other, 7);  // before the row of an earlier day, day 7's
            EXPECT_TRUE(judged[6].before_earlier);
        }
    }
}

// The first stage: a line's event from its bytes alone.
TEST(LineEvents, EachLineIsOneEventOfItsOwnBytes) {
    struct Case {
        std::string text;
        bool continues;
        LineKind kind;
        int day_or_year;
    };
    const std::string year_line = std::string(54, ' ') + "Kalenderjahr 1995";
    const std::string row = "  14.          " + std::string(96, ' ');
    const Case cases[] = {
        {row, false, LINE_ROW, 14},
        {row, true, LINE_ROW, 14},  // a row longer than a piece is still a row
        {"", false, LINE_BLANK, 0},
        {"\f", false, LINE_BLANK, 0},
        {year_line, false, LINE_YEAR, 1995},
        {year_line, true, LINE_YEAR, 1995},  // a long line is one line: a year line by its first piece
        {std::string(54, ' ') + "kalenderjahr 1994", false, LINE_YEAR, 1994},
        {"Bemerkung: Kalenderjahr fehlt", false, LINE_YEAR_WORD, 0},
        {"               " + std::string("   12.3    1.0 "), false, LINE_SHAPED, 0},
        {"---------------------------------------------------------------------------------------------------------",
         false, LINE_SHAPED, 0},
        {"Summe             111.4   230.4", false, LINE_TEXT, 0},
        {"  32.          " + std::string(96, ' '), false, LINE_SHAPED, 0},  // no day: no row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const Line line{reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size(), 1, 0, c.continues};
        const LineEvent e = classify_line(line);
        EXPECT_EQ(e.kind, c.kind);
        if (c.kind == LINE_ROW) {
            EXPECT_EQ(e.day, c.day_or_year);
        }
        if (c.kind == LINE_YEAR) {
            EXPECT_EQ(e.year, c.day_or_year);
        }
        EXPECT_EQ(e.long_line, c.continues);
    }
    // The figures of a shaped line tell a table's rows from a rule line's.
    const std::string figures = "               " + std::string("   12.3 ");
    const std::string rule(111, '-');
    EXPECT_TRUE(classify_line(Line{reinterpret_cast<const unsigned char*>(figures.data()), figures.size(), 1, 0, false}).figures);
    EXPECT_FALSE(classify_line(Line{reinterpret_cast<const unsigned char*>(rule.data()), rule.size(), 1, 0, false}).figures);
    // The text before the year word tells two year lines apart.
    const std::string note = "Bemerkung: nachgetragen" + std::string(31, ' ') + "Kalenderjahr 1995";
    EXPECT_NE(classify_line(Line{reinterpret_cast<const unsigned char*>(note.data()), note.size(), 1, 0, false}).before_word,
              classify_line(Line{reinterpret_cast<const unsigned char*>(year_line.data()), year_line.size(), 1, 0, false}).before_word);
}
