// Tests of the page layout: the year scan, pages read by counting lines, and
// what a page holds that does not read as expected.
#include "page_layout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "page_builder.h"
#include "test_source.h"

namespace {

// A PageReader carries state from one page to the next (the page number, the report, the rows
// placed), so a source read from its start needs one started here. Sharing one between two sources
// would mix the findings and line counts of both.
PageReader fresh_reader(PageReading reading = PAGES_COUNT) {
    PageReader reader;
    start_page_reader(reader, reading);
    return reader;
}

// The word has to start at offset 54 exactly; after it comes any white space or none, then an
// optional sign directly before the digits. What follows the digits does not spoil the match:
// "+7a" gives 7.
TEST(ScanYear, MatchesOnlyAtOffset54) {
    const std::string pad(54, ' ');
    struct Case {
        std::string line;
        bool matches;
        int year;
    };
    // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int, so its
    // negation would not be an int constant. The two extremes and the number just past the upper
    // one pin down where the overflow check starts to refuse.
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
        // Starts at 0 for each case, and the lines that do not match expect 0 as well: a failed
        // scan must leave the caller's year alone. That is what lets a page without a readable
        // year line keep the year of the page before.
        int year = 0;
        // The line points into the case's own string, without a copy and without a line end after
        // the text, so a scan that relied on an end-of-line byte would show up on the short lines.
        Line line{reinterpret_cast<const unsigned char*>(c.line.data()), c.line.size(), 1, 0, false};
        EXPECT_EQ(scan_year(line, year), c.matches) << c.line;
        EXPECT_EQ(year, c.year) << c.line;
    }
}

// `bytes` must outlive the stream.
std::unique_ptr<SourceStream> stream_of(const std::string& bytes) {
    auto in = std::make_unique<SourceStream>();
    source_from_memory(*in, bytes.data(), bytes.size());
    return in;
}

// Three pages go through one table and one reader, so the test also covers what carries over (the
// year) and what must not (cells and the dashes flag). Values come out in tenths: "   12.3 " on 5
// March is 123 at value[4][2], and the eighth character of the field is the attribute.
TEST(ReadYearPage, ReadsCellsYearAndTrailerOfConsecutivePages) {
    PageBuilder first;
    first.year = 1995;
    first.set(5, 3, "   12.3 ");
    first.set(30, 2, "   ****x");
    first.set(1, 12, "   ---- ");
    // A page with dashes is 62 lines long instead of 61. Were its 17th trailer line not consumed,
    // it would count as the first line of the second page, whose year line would then be looked
    // for one line too early.
    first.dash_trailer = true;  // 17 trailer lines
    PageBuilder second;
    second.year = 1996;
    second.set(31, 12, "  999.9a");
    // The second page ends its lines with a bare LF and the others with CR LF, so the reader has
    // to take either end within one source.
    second.line_end = "\n";
    PageBuilder third;  // its year line does not match: it keeps 1996
    third.year_line = "no year here";
    third.set(1, 1, "    1.0 ");

    std::string bytes = first.build() + second.build() + third.build();
    auto in = stream_of(bytes);
    YearTable table{};
    PageReader findings = fresh_reader();
    // The year is carried from page to page through the table, so it needs a known value before
    // the first read. From 0, the 1995 below can come from nowhere but the first page.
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
    // 5 March held 123 on the first page and is empty on the second. Reading a blank here shows
    // that the earlier page's cell was overwritten rather than left standing.
    EXPECT_EQ(table.value[4][2], CELL_BLANK);

    ASSERT_EQ(read_year_page(*in, table, findings), PAGE_READ);
    EXPECT_EQ(table.year, 1996);
    EXPECT_EQ(table.value[0][0], 10);
    EXPECT_EQ(read_year_page(*in, table, findings), PAGE_NONE);
    // Asking again after the end must give the same answer, so a caller's loop may call once too
    // often without harm.
    EXPECT_EQ(read_year_page(*in, table, findings), PAGE_NONE);
}

// Day row 1 is filled with 77.7z in all twelve months, so any byte of it left in a buffer would
// appear as 777 in the shorter rows after it.
TEST(ReadYearPage, ShortRowsReadAsBlanksAndTakeNothingFromEarlierLines) {
    PageBuilder page;
    for (int m = 1; m <= 12; ++m) page.set(1, m, "   77.7z");
    std::string bytes = page.build();
    // Day row 2 ends right after January's value text; day row 3 is empty.
    std::string row1 = "   1.          ";
    // Rebuilds day row 1 exactly as the builder writes it, a label of 15 characters and twelve
    // fields of 8, so that find() gives its offset. The offsets of rows 2 and 3 are then found
    // from the line ends.
    for (int m = 0; m < 12; ++m) row1 += "   77.7z";
    std::size_t at = bytes.find(row1);
    ASSERT_NE(at, std::string::npos);
    std::size_t row2 = bytes.find("\r\n", at) + 2;
    std::size_t row2_end = bytes.find("\r\n", row2);
    // The new row is 22 characters long: the 15 of the label and the 7 of January's value text.
    // The attribute's column is therefore the first one past the text.
    bytes.replace(row2, row2_end - row2, "   2.             12.3");
    // Looked up after row 2 was replaced, since the replacement made the source shorter and moved
    // the lines behind it.
    std::size_t row3 = bytes.find("\r\n", row2) + 2;
    std::size_t row3_end = bytes.find("\r\n", row3);
    // The row's text goes but its CR LF stays. Without that line end the page would have one line
    // fewer, and day 4's row would be read as day 3's.
    bytes.replace(row3, row3_end - row3, "");

    auto in = stream_of(bytes);
    YearTable table{};
    PageReader findings = fresh_reader();
    ASSERT_EQ(read_year_page(*in, table, findings), PAGE_READ);
    EXPECT_EQ(table.value[0][11], 777);
    EXPECT_EQ(table.value[1][0], 123);
    EXPECT_EQ(table.attribute[1][0], ' ');  // the LF reads as a blank
    for (int m = 1; m < 12; ++m) EXPECT_EQ(table.value[1][m], CELL_BLANK) << m;
    for (int m = 0; m < 12; ++m) EXPECT_EQ(table.value[2][m], CELL_BLANK) << m;
}

// Cuts one page at chosen offsets. As the cases show, nothing of a day row gives PAGE_NONE, at
// least part of one but fewer than 31 rows gives PAGE_TRUNCATED, and a start of the 31st is enough
// for PAGE_READ.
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
    // The cut at line_start(15) + 20 leaves the label and five characters of January's field, four
    // blanks and a "1". That reads as 1.0, so the row counts although its text is incomplete. The
    // cut at line_start(45) + 30 falls behind January's field, which ends at column 23.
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
        auto in = stream_of(bytes);
        YearTable table{};
        PageReader findings = fresh_reader();
        PageResult result = read_year_page(*in, table, findings);
        EXPECT_EQ(result, c.result) << c.cut;
        // With PAGE_NONE there is no page whose year or rows could be checked, and in two of these
        // cases the year line itself was cut or missing.
        if (result == PAGE_NONE) continue;
        EXPECT_EQ(table.year, 2001);
        int rows = 0;
        // A full January value is "1.0", stored as 10. Rows that were not read hold either blanks
        // or the zeros of the table's initialisation, and neither equals 10.
        for (int d = 0; d < 31; ++d) rows += table.value[d][0] == 10;
        EXPECT_EQ(rows, c.rows) << c.cut;
        EXPECT_EQ(read_year_page(*in, table, findings), PAGE_NONE);
    }
}

TEST(ReadYearPage, NotesWhatItFindsWithTheLineItStandsOn) {
    PageBuilder a;  // clean
    // Every kind of finding must count 0 for this page, so no existing day may be left empty.
    // fill() also puts a value on 29 February, which 1995 does not have; 0.0 there is expected to
    // be no finding either.
    a.fill();
    PageBuilder b;
    b.year_line = std::string(55, ' ') + "Kalenderjahr 2001";  // one column to the right
    b.set(3, 2, "  12,5 k");
    b.set(4, 2, "  ab    ");
    b.set(5, 2, "  cd    ");
    // Comes after the set() calls because fill() touches empty cells alone; the three odd fields
    // stay as they are.
    b.fill();
    std::string source = a.build() + b.build() + "\r\nleft over\r\n";
    auto in = stream_of(source);
    auto table = std::make_unique<YearTable>();
    PageReader findings = fresh_reader();
    table->year = 0;

    ASSERT_EQ(read_year_page(*in, *table, findings), PAGE_READ);
    for (int k = 0; k < FINDING_KINDS; ++k) EXPECT_EQ(findings.report.count[k], 0) << k;

    ASSERT_EQ(read_year_page(*in, *table, findings), PAGE_READ);
    // A reference into the reader, not a copy: the next read_year_page call changes what it shows.
    // All checks through f therefore stand before that call.
    const PageReport& f = findings.report;
    EXPECT_EQ(f.page, 2);
    EXPECT_EQ(f.year, 1995);  // the page before's
    EXPECT_EQ(f.count[FINDING_NO_YEAR], 1);
    EXPECT_EQ(f.first[FINDING_NO_YEAR].line, 61 + 9);
    // Columns are counted from 1: 55 blanks put the word at column 56, where a matching line has
    // it at 55.
    EXPECT_EQ(detail_of<NoYearFinding>(f.first[FINDING_NO_YEAR]).word_column, 56);
    EXPECT_FALSE(detail_of<NoYearFinding>(f.first[FINDING_NO_YEAR]).word_at_year);
    EXPECT_TRUE(f.placement.searched);
    EXPECT_EQ(f.placement.found_line, 61 + 9);  // on its own line, at another column
    EXPECT_EQ(f.placement.found_column, 56);
    // The shift counts lines, not columns. The year line stands on the line where counting expects
    // it, so the shift is 0 although the word is off by a column.
    EXPECT_EQ(f.placement.shift, 0);
    EXPECT_EQ(f.count[FINDING_IGNORED_TEXT], 1);
    const Finding& comma = f.first[FINDING_IGNORED_TEXT];
    EXPECT_EQ(comma.line, 61 + 14 + 3);
    // The column is that of the field's start, not of the comma: 15 label characters and January's
    // 8 come before it, so February begins at column 24. The text "12,5" is read up to the comma,
    // giving 12.0 or 120 tenths, and the rest is told as ignored.
    EXPECT_EQ(comma.column, 24);
    EXPECT_EQ(detail_of<CellFinding>(comma).day, 3);
    EXPECT_EQ(detail_of<CellFinding>(comma).month, 2);
    EXPECT_EQ(detail_of<CellFinding>(comma).value, 120);
    EXPECT_EQ(f.count[FINDING_UNREADABLE], 2);
    EXPECT_EQ(f.first[FINDING_UNREADABLE].line, 61 + 14 + 4);
    // The two unreadable cells are on days 4 and 5. The report holds a count, the first finding in
    // detail, and the line of the last one.
    EXPECT_EQ(f.last_line[FINDING_UNREADABLE], 61 + 14 + 5);

    // An empty line at the end is nothing to tell; a line with text is.
    ASSERT_EQ(read_year_page(*in, *table, findings), PAGE_NONE);
    EXPECT_EQ(findings.report.count[FINDING_STRAY_LINES], 1);
    EXPECT_EQ(findings.report.first[FINDING_STRAY_LINES].line, 123);
    EXPECT_EQ(detail_of<StrayLinesFinding>(findings.report.first[FINDING_STRAY_LINES]).lines, 2);
    // The counts belong to one call. Page b's missing year was told with page b and must not turn
    // up again in the report of the call that finds the end.
    EXPECT_EQ(findings.report.count[FINDING_NO_YEAR], 0);
    // Held in a named string because the stream reads the bytes where they are; built inside the
    // stream_of call, they would be gone before the first read.
    const std::string blank_source = a.build() + "\r\n\r\n";
    auto blank_end = stream_of(blank_source);
    PageReader blank_findings = fresh_reader();
    ASSERT_EQ(read_year_page(*blank_end, *table, blank_findings), PAGE_READ);
    ASSERT_EQ(read_year_page(*blank_end, *table, blank_findings), PAGE_NONE);
    EXPECT_EQ(blank_findings.report.count[FINDING_STRAY_LINES], 0);
    // Nor are lines of blanks, tabs, form feeds and CRs.
    for (const char* end : {"\f\r\n", "  \t\r\n\f", "\r\r\n \r\n"}) {
        const std::string white_source = a.build() + end;
        auto white_end = stream_of(white_source);
        PageReader white_findings = fresh_reader();
        ASSERT_EQ(read_year_page(*white_end, *table, white_findings), PAGE_READ);
        ASSERT_EQ(read_year_page(*white_end, *table, white_findings), PAGE_NONE);
        EXPECT_EQ(white_findings.report.count[FINDING_STRAY_LINES], 0) << testing::PrintToString(end);
    }
}

// Lines added before a page's year line, or taken away: where the year line
// stands, and what each reading makes of the page.
TEST(ReadYearPage, FindsTheYearLineOfAPageOffItsLines) {
    PageBuilder first;
    first.year = 1995;
    first.set(1, 1, "   ---- ");  // 17 trailer lines
    first.dash_trailer = true;
    PageBuilder second;
    second.year = 1996;
    for (int d = 1; d <= 31; ++d) second.set(d, 3, "    2.5k");
    const std::string one = first.build(), two = second.build();
    auto without_line = [](std::string page, int line) {  // 1-based
        std::size_t at = 0;
        for (int i = 1; i < line; ++i) at = page.find('\n', at) + 1;
        return page.erase(at, page.find('\n', at) + 1 - at);
    };
    struct Case {
        const char* what;
        std::string source;
        std::int64_t shift;
        std::int64_t extra_first;  // the first line too many, 0 for none
        std::int64_t extra_text;   // the first of them with text, 0 for none
    };
    const Case cases[] = {
        {"an empty line", one + "\r\n" + two, 1, 63, 0},
        {"a form feed line", one + "\f\r\n" + two, 1, 63, 0},
        {"three lines of text", one + "a\r\nb\r\nc\r\n" + two, 3, 63, 63},
        {"a header line lost", one + without_line(two, 3), -1, 0, 0},
        {"two header lines lost", one + without_line(without_line(two, 3), 3), -2, 0, 0},
        {"a trailer of 16 on a page of dashes", without_line(one, 62) + two, -1, 0, 0},
    };
    for (const Case& c : cases) {
        for (PageReading reading : {PAGES_COUNT, PAGES_FIND}) {
            SCOPED_TRACE(std::string(c.what) + (reading == PAGES_FIND ? ", find" : ", count"));
            auto in = stream_of(c.source);
            auto table = std::make_unique<YearTable>();
            table->year = 0;
            PageReader findings = fresh_reader(reading);
            ASSERT_EQ(read_year_page(*in, *table, findings), PAGE_READ);
            // When counting, the second page is read off its place, so all that is asked here is
            // that the call yields a page at all. Its contents are checked below for each reading.
            ASSERT_NE(read_year_page(*in, *table, findings), PAGE_NONE);
            const Placement& p = findings.report.placement;
            EXPECT_TRUE(p.searched);
            EXPECT_EQ(p.shift, c.shift);
            EXPECT_EQ(p.found_line - p.counted_line, c.shift);
            EXPECT_EQ(p.from_line, 46);
            EXPECT_EQ(p.extra.first, c.extra_first);
            EXPECT_EQ(p.extra.text_line, c.extra_text);
            // Both readings search for the year line and report the same place; they differ in
            // what follows. PAGES_FIND moves the page to it, PAGES_COUNT goes on from the counted
            // lines.
            EXPECT_EQ(p.moved, reading == PAGES_FIND);
            if (reading == PAGES_FIND) {
                // Read from its year line: the page as it was written.
                EXPECT_EQ(table->year, 1996);
                EXPECT_EQ(findings.report.count[FINDING_NO_YEAR], 0);
                // Each day has 2.5k in March, so a page read even one line off would leave a day
                // without its 25.
                for (int d = 0; d < DAYS; ++d) EXPECT_EQ(table->value[d][2], 25) << d;
                EXPECT_EQ(read_year_page(*in, *table, findings), PAGE_NONE);
            } else {
                // The line counted as the year line is another line of the page, so no year
                // matches. The first page's 1995 stays, and the missing year is told once.
                EXPECT_EQ(table->year, 1995);
                EXPECT_EQ(findings.report.count[FINDING_NO_YEAR], 1);
            }
        }
    }
}

// On a source whose year lines stand where counting puts them, both readings
// read the same pages, and the search never starts.
TEST(ReadYearPage, BothReadingsAgreeOnAWellFormedSource) {
    // Pages 2 and 4 have dashes and a 17th trailer line, so the page length changes between 61 and
    // 62 lines. Counting must follow that by itself for the year lines to be where it expects
    // them.
    std::string source;
    for (int i = 0; i < 5; ++i) {
        PageBuilder p;
        p.year = 2000 + i;
        p.set(1 + i, 1 + i, i % 2 ? "   ---- " : "   12.3x");
        p.dash_trailer = i % 2;
        // Pages of two stations: what stands before the year word changes.
        std::string before_word = i < 3 ? "Messnetz Musterland" : "Messnetz Anderland";
        // Padding to 54 characters keeps the year word at its offset whatever the station text is:
        // 19 characters of "Messnetz Musterland" and 35 blanks.
        before_word.resize(54, ' ');
        p.year_line = before_word + "Kalenderjahr " + std::to_string(p.year);
        source += p.build();
    }
    // An empty line after the last page must not set off a search either; the call that meets it
    // has to return PAGE_NONE quietly.
    source += "\r\n";
    // The two readings share the bytes, but each needs its own stream, table and reader, since
    // every read advances or changes all three.
    auto count = stream_of(source), find = stream_of(source);
    auto a = std::make_unique<YearTable>(), b = std::make_unique<YearTable>();
    a->year = b->year = 0;
    PageReader fa = fresh_reader(PAGES_COUNT), fb = fresh_reader(PAGES_FIND);
    for (;;) {
        PageResult ra = read_year_page(*count, *a, fa);
        PageResult rb = read_year_page(*find, *b, fb);
        ASSERT_EQ(ra, rb);
        EXPECT_FALSE(fa.report.placement.searched);
        EXPECT_FALSE(fb.report.placement.searched);
        // The break stands after the checks on searched, so those cover the final PAGE_NONE call
        // too. The tables are compared for pages that were read.
        if (ra == PAGE_NONE) break;
        EXPECT_EQ(a->year, b->year);
        EXPECT_EQ(std::memcmp(a->value, b->value, sizeof a->value), 0);
        EXPECT_EQ(std::memcmp(a->attribute, b->attribute, sizeof a->attribute), 0);
    }
}

// A year that is read is put in the table even when it is told as odd. For "19 96" the number ends
// at the blank: the year is 19, the "96" left over is one finding, and 19 being below 1000 is
// another, hence two kinds. Blanks and tabs after the number are no finding.
TEST(ReadYearPage, NotesWhatTheYearLineHolds) {
    struct Case {
        std::string year_line;
        int year;
        int kind;  // FINDING_KINDS for none
        int kinds;
    };
    const std::string pad(54, ' ');
    const Case cases[] = {
        {pad + "Kalenderjahr 19 96", 19, FINDING_YEAR_TEXT, 2},  // and 19 is outside 1000 to 9999
        {pad + "Kalenderjahr 1996 x", 1996, FINDING_YEAR_TEXT, 1},
        {pad + "Kalenderjahr 1996 \t ", 1996, FINDING_KINDS, 0},
        {pad + "Kalenderjahr 97", 97, FINDING_YEAR_RANGE, 1},
        {pad + "Kalenderjahr 10000", 10000, FINDING_YEAR_RANGE, 1},
        {pad + "Kalenderjahr -5", -5, FINDING_YEAR_RANGE, 1},
        {pad + "Kalenderjahr 1000", 1000, FINDING_KINDS, 0},
        {pad + "Kalenderjahr 9999", 9999, FINDING_KINDS, 0},
    };
    for (const Case& c : cases) {
        PageBuilder p;
        p.year_line = c.year_line;
        // The page is filled so that empty cells cannot add findings of their own to the number of
        // kinds compared below.
        const std::string source = p.fill().build();
        auto in = stream_of(source);
        auto table = std::make_unique<YearTable>();
        PageReader findings = fresh_reader();
        ASSERT_EQ(read_year_page(*in, *table, findings), PAGE_READ);
        EXPECT_EQ(table->year, c.year);
        int kinds = 0;
        for (int k = 0; k < FINDING_KINDS; ++k) kinds += findings.report.count[k] != 0;
        EXPECT_EQ(kinds, c.kinds) << c.year_line;
        // FINDING_KINDS is one past the last kind and stands for "none" here, so it must not be
        // used as an index.
        if (c.kind != FINDING_KINDS) {
            EXPECT_EQ(findings.report.count[c.kind], 1) << c.year_line;
            EXPECT_EQ(detail_of<YearFinding>(findings.report.first[c.kind]).year, c.year) << c.year_line;
        }
    }
}

// A line past the limit is read in pieces. It must still be told once, not once per piece,
// together with whether lone CRs caused it.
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
        PageReader findings = fresh_reader();
        // The result is not looked at, because the finding has to be there whatever page comes of
        // such a source.
        read_year_page(*in, *table, findings);
        bool cr_alone = source == lone_cr;
        EXPECT_EQ(findings.report.count[FINDING_LONG_LINE], 1) << cr_alone;
        EXPECT_EQ(findings.report.first[FINDING_LONG_LINE].line, cr_alone ? 1 : 2);
        EXPECT_EQ(detail_of<LongLineFinding>(findings.report.first[FINDING_LONG_LINE]).lone_cr, cr_alone);
    }
}

}  // namespace

namespace {

// Packs eight label characters into a word in memory order. Its numeric value depends on the
// machine's byte order, so such a word is good for decoding on the same machine, not for
// comparison with a fixed number. The parameter type admits literals of exactly eight characters.
std::uint64_t label(const char (&text)[9]) {
    std::uint64_t word;
    std::memcpy(&word, text, 8);
    return word;
}

// A day row's label gives its day only when it is a day number alone, with
// an optional point, between blanks.
TEST(LabelDay, ReadsADayNumberAlone) {
    const std::pair<const char*, int> cases[] = {
        {"   1.   ", 1},  {"  31.   ", 31}, {" 01.    ", 1},  {"   7    ", 7},  {"15.     ", 15}, {"       9", 9},
        {"  32.   ", 0},  {"   0.   ", 0},  {"Summe   ", 0},  {"  1.1.  ", 0},  {"        ", 0},  {"123.    ", 0},
        {"\t  5.   ", 0}, {"  5..   ", 0},  {"  -5.   ", 0},  {"QUORVA V", 0},
    };
    for (const auto& [text, day] : cases) {
        // label() takes an array, which a pointer cannot be passed as. The nine bytes are the
        // eight of the label and the terminator, so each text in the cases must be exactly eight
        // characters long.
        char t[9];
        std::memcpy(t, text, 9);
        EXPECT_EQ(label_day(label(t)), day) << text;
    }
}

// 1900 is divisible by 100 but not by 400 and has no 29 February; 2000 has one. The rule runs on
// through 0 and -4, which a year line can give. Months 0 and 13 and day 0 must be answered with
// false.
TEST(DayExists, GregorianLeapYears) {
    const struct {
        int year, month, day;
        bool exists;
    } cases[] = {
        {2000, 2, 29, true},  {1900, 2, 29, false}, {2004, 2, 29, true},  {2001, 2, 29, false}, {0, 2, 29, true},
        {-4, 2, 29, true},    {2001, 2, 28, true},  {2001, 2, 30, false}, {2001, 4, 31, false}, {2001, 12, 31, true},
        {2001, 1, 0, false},  {2001, 13, 1, false}, {2001, 0, 1, false},  {2001, 6, 30, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(day_exists(c.year, c.month, c.day), c.exists) << c.year << "-" << c.month << "-" << c.day;
}

}  // namespace

// -pages find on three pages, the middle one damaged line by line: which days
// of each page get a row, the year of each, and what is told.
TEST(ReadYearPage, FindPlacesEachRowAtTheDayItsLabelNames) {
    // Each case edits the lines of page 2 and leaves its neighbours whole, so damage that spreads
    // to page 1 or 3 shows as a wrong year or a missing day there.
    PageBuilder pages[3];
    for (int p = 0; p < 3; ++p) {
        pages[p].year = 1991 + p;
        // The value tells where a row came from: the tenths digit is the page's index, the units
        // digit the day's last digit. Day 17 of page 2 has 7.1 and reads as 71; the same day of
        // page 1 would read as 70.
        for (int d = 1; d <= 31; ++d) pages[p].set(d, 1, "   " + std::to_string(d % 10) + "." + std::to_string(p) + " ");
    }
    // Page 2's lines: 1 to 8 header, 9 the year line, 10 to 14, rows from 15 (day d on 14 + d).
    const auto row = [](int day) { return 14 + day - 1; };  // index of day's row in the page
    const std::vector<std::string> first_page = crlf_lines(pages[0].build());
    // A note that scans as a year line, with the word at offset 54 and a number after it. It can
    // be told from the page's real year line by its surroundings alone.
    const auto year_note = [](int year) {
        std::string note = "Bemerkung: nachgetragen";
        note.resize(54, ' ');
        return note + "Kalenderjahr " + std::to_string(year);
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<std::string>&)> edit;
        std::uint32_t days;      // the days of page 2 read, bit d - 1
        FindingKind told;        // on page 2, NOTHING for nothing
        bool last_page_whole;    // page 3 read whole
    };
    // Bits 0 to 30 set, one for each day. A day that is lost is masked out by its bit, such as 1u
    // << 19 for day 20.
    const std::uint32_t all = (1u << 31) - 1;
    const FindingKind NOTHING = static_cast<FindingKind>(FINDING_KINDS);
    const Case cases[] = {
        {"two rows swapped", [&](auto& l) { std::swap(l[row(5)], l[row(6)]); }, all, FINDING_ROW_ORDER, true},
        {"day 10 twice, day 20 lost",
         [&](auto& l) { l.erase(l.begin() + row(20)); l.insert(l.begin() + row(10), l[row(10)]); },
         all & ~(1u << 19), FINDING_ROW_TWICE, true},
        {"a line lost among lines 10 to 14", [&](auto& l) { l.erase(l.begin() + 11); }, all, NOTHING, true},
        {"a note before day 1", [&](auto& l) { l.insert(l.begin() + row(1), "Bemerkung"); }, all, NOTHING, true},
        {"day 1's row lost", [&](auto& l) { l.erase(l.begin() + row(1)); }, all & ~1u, FINDING_ROW_MISSING, true},
        {"the year line swapped with the line after it", [&](auto& l) { std::swap(l[8], l[9]); }, all, NOTHING,
         true},
        {"a note between days 30 and 31", [&](auto& l) { l.insert(l.begin() + row(31), "Bemerkung: Geraet defekt"); },
         all, FINDING_NOT_A_ROW, true},
        {"cut after day 15", [&](auto& l) { l.resize(static_cast<std::size_t>(row(16))); }, (1u << 15) - 1,
         FINDING_ROWS_CUT, true},
        {"cut after day 30", [&](auto& l) { l.resize(static_cast<std::size_t>(row(31))); }, all & ~(1u << 30),
         FINDING_ROWS_CUT, true},
        {"a trailer line repeated, two rows swapped",
         [&](auto& l) { l.insert(l.begin() + row(31) + 3, l[row(31) + 3]); std::swap(l[row(3)], l[row(4)]); }, all,
         FINDING_ROW_ORDER, true},
        {"a note with the year word at the year's column between days 25 and 26",
         [&](auto& l) { l.insert(l.begin() + row(26), std::string(54, ' ') + "Kalenderjahr 1984"); }, all,
         FINDING_NOT_A_ROW, true},
        {"a row of page 1 among the lines before the rows",
         [&](auto& l) { l.insert(l.begin() + 11, first_page[static_cast<std::size_t>(row(15))]); }, all,
         FINDING_ROW_RIVAL, true},
        {"day 25's row lost, a row of page 1's day 25 after day 31",
         [&](auto& l) {
             // Erased first, so that day 31 moves up to index 43. Index row(31), which is 44, is
             // then the line right after it, and the foreign row lands outside the page's rows.
             l.erase(l.begin() + row(25));
             l.insert(l.begin() + row(31), first_page[static_cast<std::size_t>(row(25))]);
         },
         all & ~(1u << 24), FINDING_ROW_OUTSIDE, true},
        {"day 5's row labelled 31", [&](auto& l) { l[row(5)].replace(0, 15, "   31.         "); }, all & ~(1u << 4),
         FINDING_ROW_RIVAL, true},
        {"day 30's row labelled 31", [&](auto& l) { l[row(30)].replace(0, 15, "   31.         "); }, all & ~(1u << 29),
         FINDING_ROW_RIVAL, true},
        {"the rows of days 1 and 31 swapped", [&](auto& l) { std::swap(l[row(1)], l[row(31)]); }, all,
         FINDING_ROW_ORDER, true},
        {"the rows of days 25 and 31 swapped", [&](auto& l) { std::swap(l[row(25)], l[row(31)]); }, all,
         FINDING_ROW_ORDER, true},
        {"the rows of days 1 and 12 swapped", [&](auto& l) { std::swap(l[row(1)], l[row(12)]); }, all,
         FINDING_ROW_ORDER, true},
        {"a year note among the lines before the rows", [&](auto& l) { l.insert(l.begin() + 11, year_note(1995)); },
         all, FINDING_NOT_A_ROW, true},
        {"two year notes among the rows",
         [&](auto& l) { l.insert(l.begin() + row(15), {year_note(1995), year_note(1996)}); }, all,
         FINDING_NOT_A_ROW, true},
        {"rows of page 1 before the rows, a year note among them",
         [&](auto& l) {
             // The later place is edited first. Putting three lines in at index 10 would move the
             // rows, and row(6) would no longer be day 6.
             l.insert(l.begin() + row(6), year_note(1995));
             // The end of the range is exclusive: the rows of days 20, 21 and 22 go in.
             l.insert(l.begin() + 10, first_page.begin() + row(20), first_page.begin() + row(23));
         },
         all, FINDING_ROW_RIVAL, true},
        {"page 1's day 31 row right before day 1's",
         [&](auto& l) { l.insert(l.begin() + row(1), first_page[static_cast<std::size_t>(row(31))]); }, all,
         FINDING_ROW_RIVAL, true},
        {"page 1's rows of days 1 to 3 among the lines before the rows",
         [&](auto& l) { l.insert(l.begin() + 11, first_page.begin() + row(1), first_page.begin() + row(4)); }, all,
         FINDING_ROW_RIVAL, true},
        {"a day row longer than a line piece", [&](auto& l) { l[row(10)].resize(3000, ' '); }, all,
         FINDING_LONG_LINE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, since the edits change the lines in place.
        std::vector<std::string> middle = crlf_lines(pages[1].build());
        c.edit(middle);
        std::string source = pages[0].build();
        for (const std::string& l : middle) source += l + "\r\n";
        source += pages[2].build();
        auto in = stream_of(source);
        auto table = std::make_unique<YearTable>();
        table->year = 0;
        PageReader reader = fresh_reader(PAGES_FIND);
        ASSERT_EQ(read_year_page(*in, *table, reader), PAGE_READ);
        EXPECT_EQ(table->year, 1991);
        // Even the page cut after day 15 is PAGE_READ: more source follows, and the missing rows
        // are told as a finding instead of as a truncated source.
        ASSERT_EQ(read_year_page(*in, *table, reader), PAGE_READ);
        EXPECT_EQ(table->year, 1992);
        EXPECT_EQ(reader.rows.placed, c.days);
        // Checks the values as well as the set of days. A rival row from page 1 taken for a day
        // would set the right bit but give a value ending in 0 instead of 1.
        for (int d = 1; d <= 31; ++d) {
            if ((c.days >> (d - 1) & 1u) != 0)
                EXPECT_EQ(table->value[d - 1][0], (d % 10) * 10 + 1) << d;
            else
                EXPECT_EQ(table->value[d - 1][0], CELL_BLANK) << d;
        }
        // Counts the seven kinds that concern rows. FINDING_LONG_LINE is not among them, so that
        // case rests on the check of the kind told; a case with NOTHING asks for silence about
        // rows, not about everything.
        int kinds = 0;
        for (int k : {FINDING_ROW_ORDER, FINDING_ROW_TWICE, FINDING_ROW_MISSING, FINDING_NOT_A_ROW, FINDING_ROWS_CUT,
                      FINDING_ROW_OUTSIDE, FINDING_ROW_RIVAL})
            kinds += reader.report.count[k] != 0;
        if (c.told == NOTHING)
            EXPECT_EQ(kinds, 0);
        else
            EXPECT_GT(reader.report.count[c.told], 0);
        ASSERT_EQ(read_year_page(*in, *table, reader), PAGE_READ);
        EXPECT_EQ(table->year, 1993);
        EXPECT_EQ(reader.rows.placed, c.last_page_whole ? all : 0u);
        EXPECT_EQ(read_year_page(*in, *table, reader), PAGE_NONE);
    }
}

// -pages find: a year line that no day row follows gives no page and is told:
// a note with the year word, a table of figures without day labels pasted
// between pages, the last page cut after its year line.
TEST(ReadYearPage, FindReadsNoPageFromAYearLineWithoutRows) {
    PageBuilder a, b;
    a.year = 1995;
    b.year = 1996;
    a.fill();
    b.fill();
    std::string table_lines = std::string(54, ' ') + "Kalenderjahr 1988\r\n";
    // Fifteen blanks stand where a day label would be, so the figures are in the columns of fields
    // but name no day.
    for (int r = 0; r < 6; ++r) table_lines += std::string(15, ' ') + "  100.0   200.0   300.0\r\n";
    struct Case {
        const char* what;
        std::string source;
        int pages;
        std::int64_t told_line;
    };
    const std::string one = a.build(), two = b.build();
    const Case cases[] = {
        {"a pasted table of figures", one + table_lines + two, 2, 62},
        {"a footer note with the year word at the end", one + "Bemerkung: Kalenderjahr 1996\r\nx\r\ny\r\n", 1, 62},
        {"the last page cut after its year line", one + two.substr(0, two.find("Kalenderjahr")) + "Kalenderjahr 1996\r\n",
         1, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto in = stream_of(c.source);
        auto table = std::make_unique<YearTable>();
        table->year = 0;
        PageReader reader = fresh_reader(PAGES_FIND);
        std::int64_t told = 0;
        int pages = 0;
        for (PageResult r; (r = read_year_page(*in, *table, reader)) != PAGE_NONE;) {
            ASSERT_EQ(r, PAGE_READ);
            // The years must be 1995 and then 1996. A page made from the pasted table would bring
            // 1988 and fail here as well as in the number of pages.
            EXPECT_EQ(table->year, 1995 + pages);
            ++pages;
            if (reader.report.count[FINDING_NO_ROWS] > 0) told = reader.report.first[FINDING_NO_ROWS].line;
        }
        // The report is that of the latest call, and the call returning PAGE_NONE never enters the
        // loop body. A year line without rows at the end of the source can be told by that call,
        // so it is looked at once more here.
        if (reader.report.count[FINDING_NO_ROWS] > 0) told = reader.report.first[FINDING_NO_ROWS].line;
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(told, c.told_line);
    }
}

// -pages find, a source whose rows carry no day labels: a row lost among a
// page's rows leaves the rule line after them where day 31's row stands. It
// is no row: day 31 gets no record, and the cut is told.
TEST(ReadYearPage, FindReadsNoRuleLineAsTheLastRowOfUnlabelledRows) {
    std::string source;
    for (int p = 0; p < 3; ++p) {
        PageBuilder page;
        page.year = 1991 + p;
        page.fill();
        std::vector<std::string> lines = crlf_lines(page.build());
        for (int d = 1; d <= 31; ++d) lines[static_cast<std::size_t>(13 + d)].replace(0, 15, std::string(15, ' '));
        // 111 dashes are as wide as a day row: the label's 15 columns and twelve fields of 8.
        // Width alone therefore does not tell the rule line from a row.
        lines[14 + 31] = std::string(111, '-');  // the rule line after the rows
        // Index 33 is day 20's row. The later lines move up by one, so the rule line goes from
        // index 45 to 44, where day 31's row is expected.
        if (p == 1) lines.erase(lines.begin() + 14 + 19);  // day 20's row lost
        for (const std::string& l : lines) source += l + "\r\n";
    }
    auto in = stream_of(source);
    auto table = std::make_unique<YearTable>();
    table->year = 0;
    PageReader reader = fresh_reader(PAGES_FIND);
    ASSERT_EQ(read_year_page(*in, *table, reader), PAGE_READ);
    EXPECT_EQ(reader.rows.placed, (1u << 31) - 1);
    ASSERT_EQ(read_year_page(*in, *table, reader), PAGE_READ);
    EXPECT_EQ(table->year, 1992);
    // Thirty rows are placed on days 1 to 30. Without labels nothing shows which row was lost, so
    // the gap appears at the end, as day 31.
    EXPECT_EQ(reader.rows.placed, (1u << 30) - 1);
    for (int m = 0; m < MONTHS; ++m) EXPECT_EQ(table->value[30][m], CELL_BLANK) << m;
    // Had the rule line been decoded as a row, its dashes could have been told as unreadable
    // cells. It has to be recognised before that.
    EXPECT_EQ(reader.report.count[FINDING_UNREADABLE], 0);
    ASSERT_EQ(reader.report.count[FINDING_ROWS_CUT], 1);
    EXPECT_TRUE(detail_of<RowFinding>(reader.report.first[FINDING_ROWS_CUT]).unlabelled);
    ASSERT_EQ(read_year_page(*in, *table, reader), PAGE_READ);
    EXPECT_EQ(table->year, 1993);
    EXPECT_EQ(reader.rows.placed, (1u << 31) - 1);
    EXPECT_EQ(read_year_page(*in, *table, reader), PAGE_NONE);
}

namespace {

// The day rows as read line by line: each line read, then decoded.
int rows_line_by_line(SourceStream& in, YearTable& table, PageReader& reader) {
    // The flag and the set of short rows are cleared by hand, because decoding goes row by row and
    // what an earlier use left in them would spoil the comparison.
    table.dashes = false;
    reader.rows.short_rows = 0;
    int read = 0;
    Line line;
    // The count is tested before the read, so no 32nd line is taken from the stream; the stream's
    // position is compared later. A source that ends early gives a smaller count.
    for (; read < DAYS && read_line(in, line); ++read) decode_row_line(line, table, reader.rows, reader.report, read);
    return read;
}

// A stream over `bytes`, at its line `skip` + 1.
struct RowSource : TestSource {
    RowSource(const std::string& bytes, bool through_a_file, int skip) : TestSource(bytes, through_a_file) {
        Line line;
        // EXPECT and not ASSERT, because the fatal form returns from the function and cannot be
        // used in a constructor.
        for (int i = 0; i < skip; ++i) EXPECT_TRUE(read_line(*in, line));
    }
};

}  // namespace

// Nearly every day row is taken in one step; every row must come out as
// reading its line and decoding it gives, whatever the row holds, however it
// ends, and wherever the text at hand ends (a block of the file, or the end of
// the source).
TEST(ReadDayRows, TakesEachRowAsReadingItsLineWould) {
    // A fixed seed makes every run of a build go through the same trials, so the trial number in a
    // failure message is enough to get the same source again.
    std::mt19937 random(11);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // CR LF stands three times to be picked more often. The empty end joins a row to the next one
    // on a single line, and a lone CR does not end a line either.
    const std::string ends[] = {"\r\n", "\r\n", "\r\n", "\n", "\r\r\n", "\r", "\n\r", ""};
    // Nine fields, matching the pick(9) that chooses among them, each as wide as a field. Those
    // with an LF break the row into two or more lines, so the rows after it are counted
    // differently by both ways of reading.
    const std::string odd_fields[] = {"   ---- ", "   ****x", "  12,5  ", "   1.0\n ", "\n  1.0  ",
                                      "   1.0 \r", "   2.5\n",  "\n\n\n\n\n\n\n\n", "   -1.0 "};
    // Ordinary rows choose from the first four alone; the line ends and the NUL come in through
    // the damaged attribute below.
    const char attributes[] = {' ', 'k', 'g', 'e', '\n', '\r', '\0'};
    for (int trial = 0; trial < 1500; ++trial) {
        const bool through_a_file = trial % 3 != 0;
        // Lines before the rows, so that a block of the file ends anywhere among them.
        std::string bytes;
        int lead = 0;
        // ROW_END + 2 is a row with its CR LF. The lines in front end somewhere between 36 rows
        // before the block's end and two rows after it, so the block can end before, inside or
        // behind the 31 rows. The loop may overshoot by up to 121 bytes.
        const std::size_t lead_bytes = through_a_file ? SOURCE_BLOCK - 36 * (ROW_END + 2) + pick(38 * (ROW_END + 2)) : pick(200);
        while (bytes.size() < lead_bytes) {
            bytes += std::string(pick(120), 'x') + "\r\n";
            ++lead;
        }
        for (int d = 1; d <= DAYS; ++d) {
            std::string row(3, ' ');
            row += std::to_string(d);
            row += '.';
            row.resize(FIRST_FIELD, ' ');
            for (std::size_t m = 0; m < MONTHS; ++m) {
                char field[16];
                // Values run from 0.0 to 9999.9, at most six characters, so the width of 7 holds
                // and one attribute character completes the field.
                std::snprintf(field, sizeof field, "%7.1f", static_cast<double>(pick(100000)) / 10);
                row += pick(8) == 0 ? std::string(FIELD_WIDTH, ' ') : std::string(field) + attributes[pick(4)];
            }
            // About one row in three is altered, which leaves many runs of plain rows to be taken
            // in one step next to the odd ones.
            if (pick(3) == 0) {
                switch (pick(9)) {
                    // Cuts one to four characters: the last attribute alone, or part of December's
                    // value text with it.
                    case 0: row.resize(ROW_END - 1 - pick(4)); break;                  // short
                    case 1: row += std::string(1 + pick(3), 'y'); break;              // longer
                    case 2: row[pick(ROW_END)] = pick(2) != 0 ? '\n' : '\r'; break;  // a line end inside
                    case 3: row.replace(FIRST_FIELD + FIELD_WIDTH * pick(MONTHS), FIELD_WIDTH, odd_fields[pick(9)]); break;
                    case 4: row[FIRST_FIELD + FIELD_WIDTH * pick(MONTHS) + VALUE_TEXT_WIDTH] = attributes[pick(7)]; break;
                    case 5: row += std::string(LINE_LIMIT + pick(3), 'z'); break;  // a long line
                    case 6: row[pick(FIRST_FIELD)] = static_cast<char>(pick(256)); break;
                    // The bytes of the line's last piece look like a complete day row, yet they
                    // are the end of a longer line. Taking a row needs to respect where its line
                    // began.
                    case 7: row = std::string(LINE_LIMIT, 'z') + row; break;  // a row as the last piece of a line
                    default: row[ROW_END - 1] = '\r'; break;                 // a CR before the line's end
                }
            }
            bytes += row + (pick(4) == 0 ? ends[pick(8)] : "\r\n");
        }
        bytes += "after the rows\r\n";
        // The source may end anywhere among the last rows.
        if (pick(4) == 0) bytes.resize(bytes.size() - pick(8 * (ROW_END + 2)));

        // Two sources over the same bytes, both moved past the same lines, so that the two ways of
        // reading start from the same state without disturbing each other.
        RowSource taken(bytes, through_a_file, lead), line_by_line(bytes, through_a_file, lead);
        auto table_a = std::make_unique<YearTable>(), table_b = std::make_unique<YearTable>();
        PageReader a = fresh_reader(), b = fresh_reader();
        const int read = read_day_rows(*taken.in, *table_a, a);
        ASSERT_EQ(read, rows_line_by_line(*line_by_line.in, *table_b, b)) << "trial " << trial;
        // Compared up to the rows read; entries behind them were not set by this call and may
        // differ.
        for (int r = 0; r < read; ++r) {
            for (int m = 0; m < MONTHS; ++m) {
                ASSERT_EQ(table_a->value[r][m], table_b->value[r][m]) << "trial " << trial << ", row " << r;
                ASSERT_EQ(table_a->attribute[r][m], table_b->attribute[r][m]) << "trial " << trial << ", row " << r;
            }
            ASSERT_EQ(a.rows.labels[r], b.rows.labels[r]) << "trial " << trial;
            ASSERT_EQ(a.rows.tails[r], b.rows.tails[r]) << "trial " << trial;
            ASSERT_EQ(a.rows.row_lines[r], b.rows.row_lines[r]) << "trial " << trial;
            // short_from has a meaning for a row whose bit in short_rows is set, so it is compared
            // for those. A bit set in one of the masks alone is caught by the comparison of the
            // whole masks after the loop.
            if (a.rows.short_rows >> r & 1u) {
                ASSERT_EQ(a.rows.short_from[r], b.rows.short_from[r]);
            }
        }
        ASSERT_EQ(a.rows.short_rows, b.rows.short_rows) << "trial " << trial;
        ASSERT_EQ(table_a->dashes, table_b->dashes) << "trial " << trial;
        // What the rows showed; a line read in pieces is noted only by the reader.
        for (int k = 0; k < FINDING_KINDS; ++k)
            if (k != FINDING_LONG_LINE) {
                ASSERT_EQ(a.report.count[k], b.report.count[k]) << "trial " << trial << ", kind " << k;
            }
        // And the stream stands at the same place, with the same lines after it.
        const SourceStream &sa = *taken.in, &sb = *line_by_line.in;
        // Equal values are not enough: whatever is read next depends on the position and the line
        // counters. A row taken in one step must advance them just as reading its line does, or
        // later findings would name wrong lines.
        ASSERT_EQ(sa.pos, sb.pos) << "trial " << trial;
        ASSERT_EQ(sa.len, sb.len) << "trial " << trial;
        ASSERT_EQ(sa.line_number, sb.line_number) << "trial " << trial;
        ASSERT_EQ(sa.line_offset, sb.line_offset) << "trial " << trial;
        Line la, lb;
        bool more = true;
        // Reads both streams to their end. Both must stop at the same line, and the lines are
        // compared by length, so a NUL inside one does not cut the comparison short.
        while (more) {
            more = read_line(*taken.in, la);
            ASSERT_EQ(more, read_line(*line_by_line.in, lb));
            if (more) {
                ASSERT_EQ(std::string(la.text, la.text + la.length), std::string(lb.text, lb.text + lb.length));
            }
        }
    }
}
