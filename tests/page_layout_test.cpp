// Tests of the page layout: the year scan, pages read by counting lines, and
// what a page holds that does not read as expected.
#include "page_layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "page_builder.h"

namespace {

PageFindings fresh_findings() {
    PageFindings findings;
    start_findings(findings);
    return findings;
}

TEST(ScanYear, MatchesOnlyAtOffset54) {
    const std::string pad(54, ' ');
    struct Case {
        std::string line;
        bool matches;
        int year;
    };
    const Case cases[] = {
        {pad + "Kalenderjahr 1995", true, 1995},
        {pad + "Kalenderjahr1995", true, 1995},
        {pad + "Kalenderjahr \t\v\f\r -12", true, -12},
        {pad + "Kalenderjahr +7a", true, 7},
        {pad + "Kalenderjahr 2147483647", true, 2147483647},
        {pad + "Kalenderjahr -2147483648", true, -2147483647 - 1},
        {pad + "Kalenderjahr 2147483648", false, 0},  // does not fit an int
        {pad + "Kalenderjahr 99999999999999999999", false, 0},
        {pad.substr(1) + "Kalenderjahr 1995", false, 0},  // one column to the left
        {pad + " Kalenderjahr 1995", false, 0},            // one column to the right
        {pad + "kalenderjahr 1995", false, 0},
        {pad + "Kalenderjahr x1995", false, 0},
        {pad + "Kalenderjahr + 1995", false, 0},
        {pad + "Kalenderjahr", false, 0},
        {pad + "Kalender", false, 0},  // a short line
        {"", false, 0},
    };
    for (const Case& c : cases) {
        int year = 0;
        Line line{reinterpret_cast<const unsigned char*>(c.line.data()), c.line.size(), 1, 0, false};
        EXPECT_EQ(scan_year(line, year), c.matches) << c.line;
        EXPECT_EQ(year, c.year) << c.line;
    }
}

std::unique_ptr<SourceStream> memory_source(const std::string& bytes) {
    auto in = std::make_unique<SourceStream>();
    source_from_memory(*in, bytes.data(), bytes.size());
    return in;
}

TEST(ReadYearPage, ReadsCellsYearAndTrailerOfConsecutivePages) {
    PageBuilder first;
    first.year = 1995;
    first.set(5, 3, "   12.3 ");
    first.set(30, 2, "   ****x");
    first.set(1, 12, "   ---- ");
    first.dash_trailer = true;  // 17 trailer lines
    PageBuilder second;
    second.year = 1996;
    second.set(31, 12, "  999.9a");
    second.line_end = "\n";
    PageBuilder third;  // its year line does not match: it keeps 1996
    third.year_line = "no year here";
    third.set(1, 1, "    1.0 ");

    std::string bytes = first.build() + second.build() + third.build();
    auto in = memory_source(bytes);
    YearTable table{};
    PageFindings findings = fresh_findings();
    table.year = 0;

    ASSERT_EQ(read_year_page(*in, table, findings), PAGE_READ);
    EXPECT_EQ(table.year, 1995);
    EXPECT_TRUE(table.dashes);
    EXPECT_EQ(table.value[4][2], 123);
    EXPECT_EQ(table.attribute[4][2], ' ');
    EXPECT_EQ(table.value[29][1], CELL_STARS);
    EXPECT_EQ(table.attribute[29][1], 'x');
    EXPECT_EQ(table.value[0][11], CELL_DASHES);
    EXPECT_EQ(table.value[0][0], CELL_BLANK);

    ASSERT_EQ(read_year_page(*in, table, findings), PAGE_READ);
    EXPECT_EQ(table.year, 1996);
    EXPECT_FALSE(table.dashes);
    EXPECT_EQ(table.value[30][11], 9999);
    EXPECT_EQ(table.attribute[30][11], 'a');
    EXPECT_EQ(table.value[4][2], CELL_BLANK);

    ASSERT_EQ(read_year_page(*in, table, findings), PAGE_READ);
    EXPECT_EQ(table.year, 1996);
    EXPECT_EQ(table.value[0][0], 10);
    EXPECT_EQ(read_year_page(*in, table, findings), PAGE_NONE);
    EXPECT_EQ(read_year_page(*in, table, findings), PAGE_NONE);
}

TEST(ReadYearPage, ShortRowsReadAsBlanksAndTakeNothingFromEarlierLines) {
    PageBuilder page;
    for (int m = 1; m <= 12; ++m) page.set(1, m, "   77.7z");
    std::string bytes = page.build();
    // Day row 2 ends right after January's value text; day row 3 is empty.
    std::string row1 = "   1.          ";
    for (int m = 0; m < 12; ++m) row1 += "   77.7z";
    std::size_t at = bytes.find(row1);
    ASSERT_NE(at, std::string::npos);
    std::size_t row2 = bytes.find("\r\n", at) + 2;
    std::size_t row2_end = bytes.find("\r\n", row2);
    bytes.replace(row2, row2_end - row2, "   2.             12.3");
    std::size_t row3 = bytes.find("\r\n", row2) + 2;
    std::size_t row3_end = bytes.find("\r\n", row3);
    bytes.replace(row3, row3_end - row3, "");

    auto in = memory_source(bytes);
    YearTable table{};
    PageFindings findings = fresh_findings();
    ASSERT_EQ(read_year_page(*in, table, findings), PAGE_READ);
    EXPECT_EQ(table.value[0][11], 777);
    EXPECT_EQ(table.value[1][0], 123);
    EXPECT_EQ(table.attribute[1][0], ' ');  // the LF reads as a blank
    for (int m = 1; m < 12; ++m) EXPECT_EQ(table.value[1][m], CELL_BLANK) << m;
    for (int m = 0; m < 12; ++m) EXPECT_EQ(table.value[2][m], CELL_BLANK) << m;
}

TEST(ReadYearPage, TruncatedSources) {
    PageBuilder page;
    page.year = 2001;
    for (int d = 1; d <= 31; ++d) page.set(d, 1, "    1.0 ");
    const std::string whole = page.build();
    auto line_start = [&](int line) {  // offset of the 1-based line
        std::size_t at = 0;
        for (int i = 1; i < line; ++i) at = whole.find('\n', at) + 1;
        return at;
    };
    struct Case {
        std::size_t cut;
        PageResult result;
        int rows;  // day rows with their value
    };
    const Case cases[] = {
        {line_start(2), PAGE_NONE, 0},             // a stray line
        {line_start(9) + 60, PAGE_NONE, 0},        // inside the year line
        {line_start(15), PAGE_NONE, 0},            // just before the first day row
        {line_start(15) + 20, PAGE_TRUNCATED, 1},  // inside the first day row: 1.0 is read
        {line_start(20), PAGE_TRUNCATED, 5},
        {line_start(45), PAGE_TRUNCATED, 30},
        {line_start(45) + 30, PAGE_READ, 31},  // a last row cut after January is a row
        {line_start(46), PAGE_READ, 31},            // inside the trailer loses nothing
        {line_start(50) + 3, PAGE_READ, 31},
    };
    for (const Case& c : cases) {
        std::string bytes = whole.substr(0, c.cut);
        auto in = memory_source(bytes);
        YearTable table{};
        PageFindings findings = fresh_findings();
        PageResult result = read_year_page(*in, table, findings);
        EXPECT_EQ(result, c.result) << c.cut;
        if (result == PAGE_NONE) continue;
        EXPECT_EQ(table.year, 2001);
        int rows = 0;
        for (int d = 0; d < 31; ++d) rows += table.value[d][0] == 10;
        EXPECT_EQ(rows, c.rows) << c.cut;
        EXPECT_EQ(read_year_page(*in, table, findings), PAGE_NONE);
    }
}

// `bytes` must outlive the stream.
std::unique_ptr<SourceStream> stream_of(const std::string& bytes) {
    auto in = std::make_unique<SourceStream>();
    source_from_memory(*in, bytes.data(), bytes.size());
    return in;
}

TEST(ReadYearPage, NotesWhatItFindsWithTheLineItStandsOn) {
    PageBuilder a;  // clean
    PageBuilder b;
    b.year_line = std::string(55, ' ') + "Kalenderjahr 2001";  // one column to the right
    b.set(3, 2, "  12,5 k");
    b.set(4, 2, "  ab    ");
    b.set(5, 2, "  cd    ");
    std::string source = a.build() + b.build() + "\r\nleft over\r\n";
    auto in = stream_of(source);
    auto table = std::make_unique<YearTable>();
    PageFindings findings = fresh_findings();
    table->year = 0;

    ASSERT_EQ(read_year_page(*in, *table, findings), PAGE_READ);
    for (int k = 0; k < FINDING_KINDS; ++k) EXPECT_EQ(findings.count[k], 0) << k;

    ASSERT_EQ(read_year_page(*in, *table, findings), PAGE_READ);
    const PageFindings& f = findings;
    EXPECT_EQ(f.page, 2);
    EXPECT_EQ(f.year, 1995);  // the page before's
    EXPECT_EQ(f.count[FINDING_NO_YEAR], 1);
    EXPECT_EQ(f.first[FINDING_NO_YEAR].line, 61 + 9);
    EXPECT_EQ(f.first[FINDING_NO_YEAR].word_column, 56);
    EXPECT_FALSE(f.first[FINDING_NO_YEAR].word_at_year);
    EXPECT_EQ(f.first[FINDING_NO_YEAR].word_line_shift, 0);
    EXPECT_EQ(f.count[FINDING_IGNORED_TEXT], 1);
    const Finding& comma = f.first[FINDING_IGNORED_TEXT];
    EXPECT_EQ(comma.line, 61 + 14 + 3);
    EXPECT_EQ(comma.column, 24);
    EXPECT_EQ(comma.day, 3);
    EXPECT_EQ(comma.month, 2);
    EXPECT_EQ(comma.value, 120);
    EXPECT_EQ(f.count[FINDING_UNREADABLE], 2);
    EXPECT_EQ(f.first[FINDING_UNREADABLE].line, 61 + 14 + 4);
    EXPECT_EQ(f.last_line[FINDING_UNREADABLE], 61 + 14 + 5);

    // An empty line at the end is nothing to tell; a line with text is.
    ASSERT_EQ(read_year_page(*in, *table, findings), PAGE_NONE);
    EXPECT_EQ(findings.count[FINDING_STRAY_LINES], 1);
    EXPECT_EQ(findings.first[FINDING_STRAY_LINES].line, 123);
    EXPECT_EQ(findings.first[FINDING_STRAY_LINES].value, 2);
    EXPECT_EQ(findings.count[FINDING_NO_YEAR], 0);
    const std::string blank_source = a.build() + "\r\n\r\n";
    auto blank_end = stream_of(blank_source);
    PageFindings blank_findings = fresh_findings();
    ASSERT_EQ(read_year_page(*blank_end, *table, blank_findings), PAGE_READ);
    ASSERT_EQ(read_year_page(*blank_end, *table, blank_findings), PAGE_NONE);
    EXPECT_EQ(blank_findings.count[FINDING_STRAY_LINES], 0);
}

TEST(ReadYearPage, TellsAPageOneLineOff) {
    PageBuilder p;
    std::string page = p.build();
    for (int shift : {1, -1}) {
        // One line more, or one less, before the second page's year line.
        std::string second = page;
        std::size_t line_end = second.find("\r\n");
        if (shift > 0)
            second.insert(0, "\r\n");
        else
            second.erase(line_end, 2);  // the first two lines become one
        const std::string source = page + second;
        auto in = stream_of(source);
        auto table = std::make_unique<YearTable>();
        PageFindings findings = fresh_findings();
        table->year = 0;
        ASSERT_EQ(read_year_page(*in, *table, findings), PAGE_READ);
        ASSERT_NE(read_year_page(*in, *table, findings), PAGE_NONE);
        EXPECT_EQ(findings.count[FINDING_NO_YEAR], 1) << shift;
        EXPECT_EQ(findings.first[FINDING_NO_YEAR].line, 61 + 9) << shift;
        EXPECT_EQ(findings.first[FINDING_NO_YEAR].word_line_shift, shift);
    }
}

TEST(ReadYearPage, NotesALineTooLongOnceWithItsLineEnds) {
    // The sample page with its line ends turned into lone CRs is one long line.
    PageBuilder p;
    std::string page = p.build();
    std::string lone_cr;
    for (char c : page)
        if (c != '\n') lone_cr += c;
    for (const std::string& source : {std::string("a\r\n") + std::string(5000, 'x') + "\r\n" + page, lone_cr}) {
        auto in = stream_of(source);
        auto table = std::make_unique<YearTable>();
        PageFindings findings = fresh_findings();
        read_year_page(*in, *table, findings);
        bool cr_alone = source == lone_cr;
        EXPECT_EQ(findings.count[FINDING_LONG_LINE], 1) << cr_alone;
        EXPECT_EQ(findings.first[FINDING_LONG_LINE].line, cr_alone ? 1 : 2);
        EXPECT_EQ(findings.first[FINDING_LONG_LINE].lone_cr, cr_alone);
    }
}

}  // namespace
