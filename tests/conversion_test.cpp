// Tests of the page loop in memory: what each mode makes of a source, and
// how a source cut inside its day rows ends.
#include "conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "page_builder.h"

namespace {

// What one run leaves behind: the result of the page loop, the year it reported for a cut page,
// and all the bytes written.
struct Result {
    ConvertResult status;
    int year;
    std::string text;
};

// The header and the records of `source` in `mode`, and with a `log` the
// warnings about it.
Result convert(const std::string& source, EvaluationMode mode, MessageLog* log = nullptr) {
    auto in = std::make_unique<SourceStream>();
    auto out = std::make_unique<TargetStream>();
    auto table = std::make_unique<YearTable>();
    // A page without a year keeps the one already in the table, so this 0 is the year of a first
    // page that has none.
    table->year = 0;
    source_from_memory(*in, source.data(), source.size());
    Result r{CONVERT_DONE, -1, ""};
    target_to_string(*out, r.text);
    // The page loop writes no header; the caller does it first. That is why an empty source still
    // gives a header line.
    EXPECT_EQ(write_header(*out, mode), 0);
    // No test here expects the year -1, so a check of the cut year cannot pass on a value that was
    // never filled in.
    CutPage cut{-1, 0, 0, false};
    r.status = convert_pages(*in, *out, mode, *table, cut, log);
    r.year = cut.year;
    // The stream may still hold the last records, so it is flushed before the text is handed back.
    EXPECT_EQ(target_flush(*out), 0);
    return r;
}

// A cell is eight characters, seven of value and one of attribute: "   ****f" is a failed
// measurement with attribute f. The second page has no year and so must be written under 1999, and
// the lone line at the end must add no record.
std::string two_pages() {
    PageBuilder a;
    a.year = 1999;
    a.set(1, 1, "    1.5 ");
    a.set(2, 1, "   ****f");
    a.set(1, 2, "   ---- ");
    a.dash_trailer = true;
    PageBuilder b;
    b.year_line = "the year line is missing";  // keeps 1999
    b.set(31, 12, "   20.0k");
    return a.build() + b.build() + "\r\n";  // and a stray line at the end
}

TEST(ConvertPages, EachModeOverTwoPages) {
    EXPECT_EQ(convert(two_pages(), MODE_DAY).text,
              "DATE,P_DAY,ATTR,P_DAY_MODI\r\n"
              "1.1.1999,    1.5, ,    1.5\r\n"
              "2.1.1999,,f,0.0\r\n"
              "1.2.1999,, ,0.0\r\n"
              "31.12.1999,   20.0,k,   20.0\r\n");
    // Stars and dashes each count as invalid, which makes the 2 of the first page. Each page gets
    // its own record, even when two pages share a year.
    EXPECT_EQ(convert(two_pages(), MODE_YEAR).text,
              "DATE,P_YEAR,INVALID\r\n"
              "1999,    1.5,2\r\n"
              "1999,   20.0,0\r\n");
    Result month = convert(two_pages(), MODE_MONTH);
    EXPECT_EQ(month.status, CONVERT_DONE);
    // 70 bytes are the header of 22 and three records of 16.
    EXPECT_EQ(month.text.substr(0, 70),
              "DATE,P_MONTH,INVALID\r\n"
              "J 99,    1.5,1\r\n"
              "F 99,    0.0,1\r\n"
              "M 99,    0.0,0\r\n");
    // Twelve months on each of two pages make 24 records. All are 16 bytes long, since no sum
    // outgrows its seven columns and no count its one digit.
    EXPECT_EQ(month.text.size(), 22 + 24 * 16u);
    EXPECT_EQ(month.text.substr(month.text.size() - 16), "D 99,   20.0,0\r\n");
}

TEST(ConvertPages, FirstPageWithoutYearLineIsYearZeroAndEmptySourceHasHeaderOnly) {
    PageBuilder p;
    p.year_line = std::string(1, 'x');  // no year here
    p.set(1, 1, "    2.0 ");
    EXPECT_EQ(convert(p.build(), MODE_YEAR).text, "DATE,P_YEAR,INVALID\r\n0,    2.0,0\r\n");
    Result empty = convert("", MODE_MONTH);
    EXPECT_EQ(empty.status, CONVERT_DONE);
    EXPECT_EQ(empty.text, "DATE,P_MONTH,INVALID\r\n");
}

TEST(ConvertPages, CutInsideDayRowsWritesWhatWasReadAndSaysWhichYear) {
    PageBuilder a;
    a.year = 1980;
    a.set(1, 1, "    1.0 ");
    PageBuilder b;
    b.year = 1981;
    b.set(1, 1, "    3.0 ");
    b.set(2, 1, "    4.0 ");
    b.set(3, 1, "    5.0 ");
    std::string second = b.build();
    std::size_t cut = 0;
    // Each pass moves `cut` to the start of the next line, so after 16 passes it stands just
    // behind the row of day 2. The 5.0 of day 3 lies past the cut and must not show up in the
    // records.
    for (int line = 0; line < 16; ++line) cut = second.find('\n', cut) + 1;  // 14 lines and 2 day rows
    Result r = convert(a.build() + second.substr(0, cut), MODE_DAY);
    EXPECT_EQ(r.status, CONVERT_TRUNCATED);
    EXPECT_EQ(r.year, 1981);
    EXPECT_EQ(r.text,
              "DATE,P_DAY,ATTR,P_DAY_MODI\r\n"
              "1.1.1980,    1.0, ,    1.0\r\n"
              "1.1.1981,    3.0, ,    3.0\r\n"
              "2.1.1981,    4.0, ,    4.0\r\n");
}

TEST(ConvertPages, SourceCutAtEveryByte) {
    PageBuilder a;
    a.year = 1995;
    PageBuilder b;
    b.year = 1996;
    for (int d = 1; d <= 31; ++d) {
        a.set(d, 1, "    1.0 ");
        b.set(d, 1, "    2.0 ");
    }
    const std::string whole = a.build() + b.build();
    // The newline that ends the source starts no further line and is left out, which gives two
    // pages of 61 lines.
    std::vector<std::size_t> line_starts{0};
    for (std::size_t i = 0; i < whole.size(); ++i)
        if (whole[i] == '\n' && i + 1 < whole.size()) line_starts.push_back(i + 1);
    ASSERT_EQ(line_starts.size(), 122u);

    // Both ends are included: 0 is the empty source and whole.size() the uncut one.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        // The lines the cut source holds, a part of a line counting as one.
        int lines = 0;
        while (lines < 122 && line_starts[static_cast<std::size_t>(lines)] < cut) ++lines;
        int in_page = lines > 61 ? lines - 61 : lines;  // lines of the last page begun
        bool cut_rows = in_page >= 15 && in_page <= 44;
        Result r = convert(whole.substr(0, cut), MODE_YEAR);
        ASSERT_EQ(r.status, cut_rows ? CONVERT_TRUNCATED : CONVERT_DONE) << cut;
        if (cut_rows) {
            EXPECT_EQ(r.year, lines > 61 ? 1996 : 1995) << cut;
        }
        // A page yields its record once it has a day row.
        int records = (lines >= 15) + (lines >= 61 + 15);
        // Yearly mode writes one line per page, so counting newlines counts the pages that gave a
        // record, plus the header.
        std::size_t newlines = 0;
        for (char c : r.text) newlines += c == '\n';
        EXPECT_EQ(newlines, 1u + static_cast<std::size_t>(records)) << cut;
    }
}

TEST(ConvertPages, WarningsAreLinesOfTheirOwnAndChangeNoByte) {
    PageBuilder p;
    p.set(1, 1, "   ??? x");
    p.fill();
    std::string source;
    // One unreadable field on each of 25 pages gives 25 warnings, more than are shown.
    for (int i = 0; i < 25; ++i) {
        p.year = 1980 + i;
        source += p.build();
    }
    std::string quiet = convert(source, MODE_DAY).text;

    std::string warnings;
    MessageLog log;
    messages_to(log, nullptr, "p.tab");
    // The log keeps a pointer to the string, which therefore has to outlive its use.
    log.collected = &warnings;
    Result told = convert(source, MODE_DAY, &log);
    // How many warnings were held back is known only after the last page, so this call has to come
    // before the text is examined.
    finish_warnings(log);
    EXPECT_EQ(told.status, CONVERT_DONE);
    EXPECT_EQ(told.text, quiet);
    EXPECT_EQ(warnings.substr(0, warnings.find('\n')),
              "quorva2csv: warning: p.tab: line 15: the field \"   ??? x\" of day 1 of month 1 (column 16) is "
              "neither a number, nor \"   ----\", \"   ****\" or \"     . \", nor blank; counted as invalid");
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), WARNING_LIMIT);
    EXPECT_EQ(warnings.substr(warnings.rfind('\n', warnings.size() - 2) + 1),
              "quorva2csv: warning: p.tab: line 1174: 6 more warnings from here on not shown; the conversion went on\n");
}

}  // namespace
