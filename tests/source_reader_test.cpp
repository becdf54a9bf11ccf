// Tests of the source reader: the text translation and line pieces, the year
// scan, the cell decoding grammar and the page layout.
#include "source_reader.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "page_builder.h"

namespace {

using namespace std::string_literals;

// A Line holds just a pointer and a length, so the piece is copied before the next read. Copying
// by length, not up to a NUL, keeps NUL bytes inside the text.
std::vector<std::string> lines_from_memory(const std::string& bytes) {
    auto in = std::make_unique<SourceStream>();
    source_from_memory(*in, bytes.data(), bytes.size());
    std::vector<std::string> lines;
    Line line;
    while (read_line(*in, line)) lines.emplace_back(reinterpret_cast<const char*>(line.text), line.length);
    return lines;
}

// The same through a file, so that blocks are refilled part-way.
std::vector<std::string> lines_from_file(const std::string& bytes) {
    // tmpfile opens in binary update mode, so the bytes go in and come out untranslated by the C
    // library. The rewind is required between writing and reading, and puts the reader at the
    // first byte.
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    auto in = std::make_unique<SourceStream>();
    source_from_file(*in, f);
    std::vector<std::string> lines;
    Line line;
    while (read_line(*in, line)) lines.emplace_back(reinterpret_cast<const char*>(line.text), line.length);
    // read_line returns false at the end of the input; the error field shows that it was the end
    // and not a failed read.
    EXPECT_EQ(in->error, 0);
    std::fclose(f);
    return lines;
}

std::string xs(std::size_t n) { return std::string(n, 'x'); }

// Each input goes through both helpers against the same expected pieces, so the memory and file
// paths are held to one set of rules.
TEST(ReadLine, TranslatesAndCutsLinesIntoPieces) {
    struct Case {
        std::string input;
        std::vector<std::string> lines;
    };
    // A piece holds at most 2047 bytes, and the line feed needs room too. 2046 characters and
    // their LF fit together, but after 2047 characters the LF falls into the next piece, which
    // comes out empty. In the CR CR LF case the CR that is kept is byte 2047, with the same
    // result. Without an LF nothing is left over, so 2047 characters give one piece, and 4095 give
    // 2047 + 2047 + 1.
    const Case cases[] = {
        {"", {}},
        {"a\r\nb\n", {"a", "b"}},
        {"a\rb\n", {"a\rb"}},                   // a lone CR does not end a line
        {"a\r\r\nb", {"a\r", "b"}},             // CR CR LF reads as CR LF
        {"abc", {"abc"}},                       // the input ends part-way through a line
        {"abc\r", {"abc\r"}},                   // a CR as the last byte stays
        {"\n\n", {"", ""}},
        {"a\x1a" "b\nc\n", {"a"}},              // the first 0x1A ends the input
        {"\x1a\n", {}},
        {"a\r\x1a", {"a\r"}},
        {"a\0b\n"s, {"a\0b"s}},                 // NUL is read unchanged
        {xs(2046) + "\n", {xs(2046)}},
        {xs(2047) + "\n", {xs(2047), ""}},
        {xs(2048) + "\n", {xs(2047), "x"}},
        {xs(2046) + "\r\n", {xs(2046)}},
        {xs(2047) + "\r\n", {xs(2047), ""}},
        {xs(2046) + "\r\r\n", {xs(2046) + "\r", ""}},
        {xs(2047), {xs(2047)}},
        {xs(2048), {xs(2047), "x"}},
        {xs(4095), {xs(2047), xs(2047), "x"}},
        {xs(2047) + "\x1a", {xs(2047)}},
        {xs(3000) + "\x1a", {xs(2047), xs(953)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lines_from_memory(c.input), c.lines) << testing::PrintToString(c.input.substr(0, 40));
        EXPECT_EQ(lines_from_file(c.input), c.lines) << testing::PrintToString(c.input.substr(0, 40));
    }
}

// The memory reader serves as the reference, as its results are fixed by written-out cases in the
// test above. A CR at the end of one block with its LF at the start of the next is the kind of
// split that must not change a line.
TEST(ReadLine, BlockBoundariesChangeNothing) {
    // Awkward bytes at every position relative to the 64 KiB blocks.
    std::mt19937 random(7);
    // CR is listed twice to make CR runs more common. The byte 0x1A is left out because it would
    // end the input at its first appearance and leave the later blocks untested.
    const char alphabet[] = {'a', 'b', '\r', '\n', '\r', ' ', '\0'};
    for (std::size_t line_length : {80u, 2045u, 2046u, 2047u, 2048u, 5000u}) {
        std::string bytes;
        // More than three blocks of input make the file reader refill several times, with a last
        // block that is only partly filled.
        while (bytes.size() < 3 * SOURCE_BLOCK + 100) {
            for (std::size_t i = 0; i < line_length; ++i) bytes += alphabet[random() % sizeof alphabet];
            bytes += "\r\n";
        }
        EXPECT_EQ(lines_from_file(bytes), lines_from_memory(bytes)) << line_length;
    }
}

// The word must start at offset 54 exactly and in this spelling. White space before the number may
// be missing or of several kinds, a sign must be followed directly by a digit, and text after the
// digits is ignored, so "+7a" gives 7.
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
        // The year starts at 0 and must still be 0 after a line that does not match.
        // read_year_page depends on such a line yielding no year, since the page then keeps the
        // one before.
        int year = 0;
        Line line{reinterpret_cast<const unsigned char*>(c.line.data()), c.line.size(), 1, 0};
        EXPECT_EQ(scan_year(line, year), c.matches) << c.line;
        EXPECT_EQ(year, c.year) << c.line;
    }
}

// Values are in tenths, cut and not rounded: 1.29 becomes 12. The eighth byte is the attribute,
// yet a number may run on into it, so "   1.5e1" is 15.0 and gives 150 while the attribute is
// still '1'.
TEST(DecodeCell, FollowsTheFieldGrammar) {
    struct Case {
        std::string field;  // 8 characters
        std::int32_t value;
        bool dashes;
    };
    // The limit applies to the tenths, not to the number written: 2.1e8 gives 2100000000, which
    // fits 32 bits, while 3e8 would need 3000000000 and is unreadable. Small negative numbers need
    // their own rule, because cutting -0.05 to tenths would give 0 and pass for a real zero. Seven
    // blanks make a blank cell only if the attribute is white space or, as one row shows, NUL;
    // with 'x' there the cell is unreadable.
    const Case cases[] = {
        {"   12.3 ", 123, false},
        {"   12.35", 123, false},  // the attribute continues the number
        {"    0.0 ", 0, false},
        {"    1.25", 12, false},   // cut, not rounded
        {"    1.29", 12, false},
        {"  +12.3 ", 123, false},
        {"\t\v\f\r1.3 ", 13, false},
        {"    .5  ", 5, false},
        {"    5.  ", 50, false},
        {"   1.5e1", 150, false},
        {"    1e2 ", 1000, false},
        {"  1.e1  ", 100, false},
        {"  1e+1  ", 100, false},
        {"     1ex", 10, false},   // an exponent letter without digits changes nothing
        {"   1e-x ", 10, false},
        {"    1,5 ", 10, false},   // a comma ends the number
        {"  0x1A  ", 0, false},    // no hexadecimal
        {"12345678", 123456780, false},
        {"  1 2.3 ", 10, false},   // a blank ends the number
        {" 1  2.3 ", 10, false},
        {"0000.0  ", 0, false},
        {"9999.9  ", 99999, false},
        {"   1.2.3", 12, false},
        {"   -1.2 ", -12, false},
        {"  \t12.3 ", 123, false},
        {"  2.1e8 ", 2100000000, false},
        {"  3e8   ", CELL_UNREADABLE, false},   // tenths past 32 bits
        {"  1e999 ", CELL_UNREADABLE, false},
        {" 1e-999 ", 0, false},                 // rounds to zero
        {"0.000001", 0, false},
        {"        ", CELL_BLANK, false},
        {"       \t", CELL_BLANK, false},
        {"       x", CELL_UNREADABLE, false},  // seven blanks, then an attribute
        {"\t       ", CELL_UNREADABLE, false},  // white space, but not seven blanks
        {"   ---- ", CELL_DASHES, true},
        {"   ----x", CELL_DASHES, true},
        {"   **** ", CELL_STARS, false},
        {"     .  ", 0, false},
        {"     . x", 0, false},
        {"   ---  ", CELL_UNREADABLE, false},
        {"    --- ", CELL_UNREADABLE, false},
        {"   -    ", CELL_UNREADABLE, false},
        {"   +    ", CELL_UNREADABLE, false},
        {"      . ", CELL_UNREADABLE, false},
        {"     inf", CELL_UNREADABLE, false},
        {"     nan", CELL_UNREADABLE, false},
        {"   abc  ", CELL_UNREADABLE, false},
        // A negative number is always invalid, and never blank or zero.
        {"  -1.0  ", -10, false},
        {"  -12.3 ", -123, false},
        {"  -0.5  ", -5, false},
        {"  -0.3  ", CELL_UNREADABLE, false},
        {"  -0.1  ", CELL_UNREADABLE, false},
        {" -0.05  ", CELL_UNREADABLE, false},
        {" -1e-5  ", CELL_UNREADABLE, false},
        {" -3e8   ", CELL_UNREADABLE, false},
        {"  -0.0  ", 0, false},  // zero is not negative
        {"    -0  ", 0, false},
        // A NUL ends the field early.
        {"  12\0.5 "s, 120, false},
        {"   \0    "s, CELL_UNREADABLE, false},
        {"       \0"s, CELL_BLANK, false},
        {"\0       "s, CELL_UNREADABLE, false},
    };
    for (const Case& c : cases) {
        // The decoder is given a bare pointer without a length, so a field typed too short would
        // be read past its end. The check also catches a NUL that cut a literal short for want of
        // the s suffix.
        ASSERT_EQ(c.field.size(), 8u) << c.field;
        unsigned char attribute = 0;
        // Starting from the opposite of the expected answer shows that decode_cell sets the flag
        // in both cases, not just when it finds dashes.
        bool dashes = !c.dashes;
        std::int32_t value =
            decode_cell(reinterpret_cast<const unsigned char*>(c.field.data()), attribute, dashes);
        EXPECT_EQ(value, c.value) << testing::PrintToString(c.field);
        EXPECT_EQ(dashes, c.dashes) << testing::PrintToString(c.field);
        EXPECT_EQ(attribute, static_cast<unsigned char>(c.field[7])) << testing::PrintToString(c.field);
    }
}

// Texts with at most one decimal are turned into tenths from their digits; the
// result must be the one the correctly rounded double times 10.0 gives.
TEST(DecodeCell, DigitTenthsAgreeWithDoubleArithmetic) {
    // Writes the tenths as text with one decimal, sets it against the right edge of a field and
    // decodes it. The last digit thus stands in the attribute's place: 123 becomes "    12.3" and
    // must come back as 123.
    auto check = [](std::int64_t tenths) {
        char text[16];
        int n = std::snprintf(text, sizeof text, "%lld.%lld", static_cast<long long>(tenths / 10),
                              static_cast<long long>(tenths % 10));
        // A field has 8 characters, so 999999.9, or 9999999 tenths, is the largest number of this
        // form that fits. Going on with a longer one would make 8 - n negative and the count of
        // blanks enormous.
        if (n > 8) return;
        std::string field = std::string(8 - n, ' ') + text;
        unsigned char attribute;
        bool dashes;
        std::int32_t value = decode_cell(reinterpret_cast<const unsigned char*>(field.data()), attribute, dashes);
        double parsed = 0;
        std::from_chars(text, text + n, parsed);
        // An ASSERT in a lambda leaves the lambda and not the test, so the loops below go on after
        // a mismatch. The first check compares with the double's product cut to an integer, the
        // second with the number the text was made from.
        ASSERT_EQ(value, static_cast<std::int32_t>(parsed * 10.0)) << text;
        ASSERT_EQ(value, tenths) << text;
    };
    // The three loops cover 0.0 to 199999.9 without gaps, then random values below 100000, then
    // the top of the range from 989999.9 to 999999.9, where the text fills the whole field.
    for (std::int64_t t = 0; t < 2000000; ++t) check(t);
    std::mt19937 random(11);
    for (int i = 0; i < 2000000; ++i) check(random() % 1000000);
    for (std::int64_t t = 9999999 - 100000; t <= 9999999; ++t) check(t);
}

// The stream is given a pointer to the caller's bytes, so callers keep them in a named string for
// as long as they read. A temporary would be gone after the statement that made the stream.
std::unique_ptr<SourceStream> memory_source(const std::string& bytes) {
    auto in = std::make_unique<SourceStream>();
    source_from_memory(*in, bytes.data(), bytes.size());
    return in;
}

// Three pages go into one table without clearing it between them, so a value, flag or year that
// wrongly stays from the page before shows up.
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
    // The year is input as well as output: a page without a readable year line leaves what is
    // there. The third page relies on this to report 1996.
    table.year = 0;

    ASSERT_EQ(read_year_page(*in, table), PAGE_READ);
    EXPECT_EQ(table.year, 1995);
    EXPECT_TRUE(table.dashes);
    // Rows are day - 1 and columns month - 1, so the cell set for day 5 and month 3 is found at
    // [4][2].
    EXPECT_EQ(table.value[4][2], 123);
    EXPECT_EQ(table.attribute[4][2], ' ');
    EXPECT_EQ(table.value[29][1], CELL_STARS);
    EXPECT_EQ(table.attribute[29][1], 'x');
    EXPECT_EQ(table.value[0][11], CELL_DASHES);
    EXPECT_EQ(table.value[0][0], CELL_BLANK);

    ASSERT_EQ(read_year_page(*in, table), PAGE_READ);
    EXPECT_EQ(table.year, 1996);
    // The flag belongs to the page just read and must be cleared again after the dashed first
    // page.
    EXPECT_FALSE(table.dashes);
    EXPECT_EQ(table.value[30][11], 9999);
    EXPECT_EQ(table.attribute[30][11], 'a');
    // This cell held 123 after the first page. Blank cells are written too, so the table needs no
    // clearing between pages.
    EXPECT_EQ(table.value[4][2], CELL_BLANK);

    ASSERT_EQ(read_year_page(*in, table), PAGE_READ);
    EXPECT_EQ(table.year, 1996);
    EXPECT_EQ(table.value[0][0], 10);
    EXPECT_EQ(read_year_page(*in, table), PAGE_NONE);
    // Asking again at the end of the source gives the same answer.
    EXPECT_EQ(read_year_page(*in, table), PAGE_NONE);
}

TEST(ReadYearPage, ShortRowsReadAsBlanksAndTakeNothingFromEarlierLines) {
    PageBuilder page;
    // The row before the short ones is filled in every month, so bytes left over from it would be
    // decoded as 777 in the cells expected to be blank.
    for (int m = 1; m <= 12; ++m) page.set(1, m, "   77.7z");
    std::string bytes = page.build();
    // Day row 2 ends right after January's value text; day row 3 is empty.
    std::string row1 = "   1.          ";
    for (int m = 0; m < 12; ++m) row1 += "   77.7z";
    std::size_t at = bytes.find(row1);
    ASSERT_NE(at, std::string::npos);
    std::size_t row2 = bytes.find("\r\n", at) + 2;
    std::size_t row2_end = bytes.find("\r\n", row2);
    // January's field takes bytes 15 to 22 of a row, the last being its attribute. The new row is
    // 22 bytes long and stops just before that attribute, which puts the line end in the
    // attribute's place.
    bytes.replace(row2, row2_end - row2, "   2.             12.3");
    // The offset is searched for again because the replacement changed the length of the row
    // before. Day 3 loses its text but keeps its line end, so the rows after it stay on their
    // lines.
    std::size_t row3 = bytes.find("\r\n", row2) + 2;
    std::size_t row3_end = bytes.find("\r\n", row3);
    bytes.replace(row3, row3_end - row3, "");

    auto in = memory_source(bytes);
    YearTable table{};
    ASSERT_EQ(read_year_page(*in, table), PAGE_READ);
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
        int result;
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
        int result = read_year_page(*in, table);
        EXPECT_EQ(result, c.result) << c.cut;
        if (result == PAGE_NONE) continue;
        EXPECT_EQ(table.year, 2001);
        int rows = 0;
        // The comparison adds 1 for a row whose January value was read. The table is made anew for
        // each case, so no row is counted from an earlier one.
        for (int d = 0; d < 31; ++d) rows += table.value[d][0] == 10;
        EXPECT_EQ(rows, c.rows) << c.cut;
        EXPECT_EQ(read_year_page(*in, table), PAGE_NONE);
    }
}

}  // namespace

namespace {

// field_finding returns -1 where there is nothing to report, and that includes odd but accepted
// forms such as a negative number or a digit in the attribute's place.
TEST(FieldFinding, TellsTheShapesTheFormatDoesNotExpect) {
    struct Case {
        const char* field;  // 8 characters
        int finding;
        std::size_t number_end;
    };
    // The end counts bytes from the start of the field, leading blanks included: in "  12,5  " the
    // number stops before the comma, at 4. In "  0x1A  " just the 0 is a number, so it stops at 3,
    // and an exponent letter without digits is left outside, so "   1e   " stops at 4.
    const Case cases[] = {
        {"   12.3 ", -1, 0},      {"        ", -1, 0},  {"   ----k", -1, 0}, {"   ****x", -1, 0},
        {"     .  ", -1, 0},      {"   12.35", -1, 0},  // the attribute taken as a second decimal
        {"12.3    ", -1, 0},      {"   -1.0 ", -1, 0},  // a negative number is invalid by rule
        {"     12e", -1, 0},  // an attribute is not part of the value text
        {"   1e   ", FINDING_IGNORED_TEXT, 4},  // an exponent letter without digits is ignored
        {"  12,5  ", FINDING_IGNORED_TEXT, 4},        {"  0x1A  ", FINDING_IGNORED_TEXT, 3},
        {"  12 .3 ", FINDING_IGNORED_TEXT, 4},        {"   12\0ab", FINDING_IGNORED_TEXT, 5},
        {"  -1,5  ", FINDING_IGNORED_TEXT, 4},
        {"   xyz  ", FINDING_UNREADABLE, 0},          {"       k", FINDING_UNREADABLE, 0},
        {"  \t     ", FINDING_UNREADABLE, 0},         {"   ??? e", FINDING_UNREADABLE, 0},
        {"  1e300 ", FINDING_TOO_LARGE, 7},           {" 9e9    ", FINDING_TOO_LARGE, 4},
    };
    for (const Case& c : cases) {
        std::size_t end = 0;
        // A plain pointer is enough although one field contains a NUL: the literal still holds the
        // bytes after it, and the function can see the ignored "ab".
        const auto* field = reinterpret_cast<const unsigned char*>(c.field);
        EXPECT_EQ(field_finding(field, end), c.finding) << c.field;
        if (c.finding == FINDING_IGNORED_TEXT) {
            EXPECT_EQ(end, c.number_end) << c.field;
        }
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
    table->year = 0;

    ASSERT_EQ(read_year_page(*in, *table), PAGE_READ);
    // The counts are for the page just read, so they are checked before the next read replaces
    // them.
    for (int k = 0; k < FINDING_KINDS; ++k) EXPECT_EQ(in->findings.count[k], 0) << k;

    ASSERT_EQ(read_year_page(*in, *table), PAGE_READ);
    const PageFindings& f = in->findings;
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
    // Columns count from 1 and name the start of the field: 15 bytes before January and 8 for
    // January put February at column 24. Likewise the year word behind 55 blanks stands at column
    // 56.
    EXPECT_EQ(comma.column, 24);
    EXPECT_EQ(comma.day, 3);
    EXPECT_EQ(comma.month, 2);
    // The value is what was decoded in spite of the ignored text: reading stops at the comma, so
    // 12 gives 120 tenths.
    EXPECT_EQ(comma.value, 120);
    // Two findings of one kind on a page are counted, but the details are kept for the first and
    // just the line for the last.
    EXPECT_EQ(f.count[FINDING_UNREADABLE], 2);
    EXPECT_EQ(f.first[FINDING_UNREADABLE].line, 61 + 14 + 4);
    EXPECT_EQ(f.last_line[FINDING_UNREADABLE], 61 + 14 + 5);

    // An empty line at the end is nothing to tell; a line with text is.
    ASSERT_EQ(read_year_page(*in, *table), PAGE_NONE);
    EXPECT_EQ(in->findings.count[FINDING_STRAY_LINES], 1);
    EXPECT_EQ(in->findings.first[FINDING_STRAY_LINES].line, 123);
    EXPECT_EQ(in->findings.first[FINDING_STRAY_LINES].value, 2);
    // The count was 1 for the page before, so a read that finds no further page also starts with
    // fresh findings. Leftover lines are not reported as a page without a year.
    EXPECT_EQ(in->findings.count[FINDING_NO_YEAR], 0);
    const std::string blank_source = a.build() + "\r\n\r\n";
    auto blank_end = stream_of(blank_source);
    ASSERT_EQ(read_year_page(*blank_end, *table), PAGE_READ);
    ASSERT_EQ(read_year_page(*blank_end, *table), PAGE_NONE);
    EXPECT_EQ(blank_end->findings.count[FINDING_STRAY_LINES], 0);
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
        table->year = 0;
        ASSERT_EQ(read_year_page(*in, *table), PAGE_READ);
        // Any result but PAGE_NONE will do, since a shifted page must still be taken as a page for
        // its finding to be of use.
        ASSERT_NE(read_year_page(*in, *table), PAGE_NONE);
        EXPECT_EQ(in->findings.count[FINDING_NO_YEAR], 1) << shift;
        // The finding names the line where the year was expected, which is the same for both
        // shifts; the shift alone tells where the word really is.
        EXPECT_EQ(in->findings.first[FINDING_NO_YEAR].line, 61 + 9) << shift;
        EXPECT_EQ(in->findings.first[FINDING_NO_YEAR].word_line_shift, shift);
    }
}

// Pieces of one long line share its number and differ in offset. The 5000 characters come as 2047
// + 2047 + 906, at offsets 0, 2047 and 4094, and the next line is number 3, not 5.
TEST(ReadLine, CountsSourceLinesAcrossPieces) {
    const std::string source = "a\r\n" + std::string(5000, 'x') + "\nb";
    auto in = stream_of(source);
    Line line;
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;
    while (read_line(*in, line)) seen.emplace_back(line.number, line.offset);
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {{1, 0}, {2, 0}, {2, 2047}, {2, 4094}, {3, 0}};
    EXPECT_EQ(seen, expected);
    // The long line is counted once although it came in three pieces, so the count is of source
    // lines.
    EXPECT_EQ(in->findings.count[FINDING_LONG_LINE], 1);
    EXPECT_EQ(in->findings.first[FINDING_LONG_LINE].line, 2);
}

}  // namespace
