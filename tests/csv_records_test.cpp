// Tests of the CSV writers: header lines, record forms, month letters, the
// two-digit years, attribute bytes and the 4096-byte blocks.
#include "csv_records.h"
#include "month_sums.h"
#include "vector_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;

// Blank cells give no record and count as neither valid nor invalid, so a test sees only the cells
// it sets itself.
std::unique_ptr<YearTable> blank_table(int year = 1995) {
    auto table = std::make_unique<YearTable>();
    for (int d = 0; d < DAYS; ++d)
        for (int m = 0; m < MONTHS; ++m) {
            table->value[d][m] = CELL_BLANK;
            table->attribute[d][m] = ' ';
        }
    table->year = year;
    table->dashes = false;
    return table;
}

// Day and month count from 1 as on the page, while the table counts from 0: day 5 of month 3 is
// value[4][2].
void set(YearTable& t, int day, int month, std::int32_t value, char attribute = ' ') {
    t.value[day - 1][month - 1] = value;
    t.attribute[day - 1][month - 1] = static_cast<unsigned char>(attribute);
}

// Runs one writer into memory and returns its bytes. The year is passed to the writer on its own,
// so a test can ask for another year than the table holds.
template <typename Writer>
std::string write(Writer writer, const YearTable& table, int year) {
    std::string text;
    auto out = std::make_unique<TargetStream>();
    target_to_string(*out, text);
    // A function passed as an argument loses its default arguments, so the writers that have a
    // `dates` parameter must be given it here; lambdas that settle the dates themselves take three
    // arguments. The branch has to be constexpr, as the call that does not fit the writer would
    // not compile.
    if constexpr (std::is_invocable_v<Writer, TargetStream&, int, const YearTable&>)
        EXPECT_EQ(writer(*out, year, table), 0);
    else
        EXPECT_EQ(writer(*out, year, table, DATES_LEGACY), 0);
    // Without the flush the last part of the text could still be in the stream when it is
    // returned.
    EXPECT_EQ(target_flush(*out), 0);
    return text;
}

TEST(WriteHeader, OneLinePerMode) {
    const std::pair<EvaluationMode, std::string> cases[] = {
        {MODE_DAY, "DATE,P_DAY,ATTR,P_DAY_MODI\r\n"},
        {MODE_MONTH, "DATE,P_MONTH,INVALID\r\n"},
        {MODE_YEAR, "DATE,P_YEAR,INVALID\r\n"},
    };
    for (const auto& [mode, header] : cases) {
        std::string text;
        auto out = std::make_unique<TargetStream>();
        target_to_string(*out, text);
        write_header(*out, mode);
        target_flush(*out);
        EXPECT_EQ(text, header);
    }
}

TEST(WriteDailyRecords, CalendarOrderAndRecordForms) {
    auto t = blank_table();
    set(*t, 5, 3, 123);
    set(*t, 30, 2, CELL_STARS, 'x');  // no calendar check
    set(*t, 1, 2, 0, 'a');
    set(*t, 31, 12, 2147483647, 'z');
    set(*t, 2, 1, CELL_DASHES, '-');
    set(*t, 3, 1, CELL_UNREADABLE);
    set(*t, 4, 1, -10);  // a negative number: invalid
    set(*t, 10, 10, 1, ',');
    set(*t, 11, 10, 1, '"');
    set(*t, 12, 10, 1, '\r');
    set(*t, 13, 10, CELL_STARS, ',');
    set(*t, 14, 10, 1, '\0');
    // Records come by month and then by day, whatever the order of the calls above. An invalid
    // cell has an empty value and 0.0 in the last column but keeps its attribute; -10 is none of
    // the codes and is still invalid. An attribute that is a comma, a quote or a carriage return
    // is put in quotes, with a quote doubled. The s after the last but one literal keeps the bytes
    // behind the zero byte, which a plain C string would lose.
    EXPECT_EQ(write(write_daily_records, *t, 1995),
              "2.1.1995,,-,0.0\r\n"
              "3.1.1995,, ,0.0\r\n"
              "4.1.1995,, ,0.0\r\n"
              "1.2.1995,    0.0,a,    0.0\r\n"
              "30.2.1995,,x,0.0\r\n"
              "5.3.1995,   12.3, ,   12.3\r\n"
              "10.10.1995,    0.1,\",\",    0.1\r\n"
              "11.10.1995,    0.1,\"\"\"\",    0.1\r\n"
              "12.10.1995,    0.1,\"\r\",    0.1\r\n"
              "13.10.1995,,\",\",0.0\r\n"
              "14.10.1995,    0.1,\0,    0.1\r\n"s
              "31.12.1995,214748364.7,z,214748364.7\r\n");
    // A negative year is printed with its sign. The 17 characters are the first record, 15 with
    // its line end, and the start of the next.
    EXPECT_EQ(write(write_daily_records, *t, -7).substr(0, 17), "2.1.-7,,-,0.0\r\n3.");
}

// Every value's text is "%7.1lf" of its tenths, however many digits it has:
// around each length, and at random.
TEST(WriteDailyRecords, EveryValueAsItsTenthsPrinted) {
    std::vector<std::int32_t> values;
    for (std::int32_t v = 0; v <= 1200; ++v) values.push_back(v);
    // Five values around each edge cross a change of length: 999999 is 99999.9 and just fills the
    // seven columns, 1000000 is 100000.0 and needs eight.
    for (std::int32_t edge : {9999, 99999, 999999, 9999999, 99999999, 999999999})
        for (std::int32_t v = edge - 2; v <= edge + 2; ++v) values.push_back(v);
    values.push_back(2147483647);
    // A fixed seed gives the same values in every run, so a failure can be repeated.
    std::mt19937 random(30);
    // The shift is at least 1, which keeps the 32-bit random number below 2^31, so the cast cannot
    // make it negative. The varying shift spreads the values over all lengths; without it nearly
    // all would be long.
    for (int i = 0; i < 2000; ++i) values.push_back(static_cast<std::int32_t>(random() >> (1 + random() % 31)));
    auto t = blank_table();
    // A table takes 372 values. The list has 1201 + 30 + 1 + 2000 = 3232, so eight tables are full
    // and the ninth holds 256, its other cells blank.
    for (std::size_t first = 0; first < values.size(); first += DAYS * MONTHS) {
        std::vector<std::string> expected;
        for (int m = 0; m < MONTHS; ++m)
            for (int d = 0; d < DAYS; ++d) {
                // The index runs through the days of a month before the next month, as the writer
                // does, so `expected` is built in the order of the records.
                const std::size_t i = first + static_cast<std::size_t>(m * DAYS + d);
                set(*t, d + 1, m + 1, i < values.size() ? values[i] : CELL_BLANK);
                if (i >= values.size()) continue;
                // The text is made with whole numbers only, to be independent of floating-point
                // printing: 7 gives "0.7", which the next step pads with four blanks to seven
                // columns. A text of seven or more characters gets none.
                std::string text = std::to_string(values[i] / 10) + "." + std::to_string(values[i] % 10);
                text.insert(0, text.size() < 7 ? 7 - text.size() : 0, ' ');
                expected.push_back(std::to_string(d + 1) + "." + std::to_string(m + 1) + ".1995," + text + ", ," +
                                   text + "\r\n");
            }
        std::string all;
        for (const std::string& record : expected) all += record;
        ASSERT_EQ(write(write_daily_records, *t, 1995), all);
    }
}

TEST(WriteMonthlySummaries, TwoDigitYearsSumsAndCounts) {
    // The last two digits are year % 100, which in C++ keeps the sign, and a 0 goes before
    // anything below 10. So 2105 gives 05, and -1995 gives -95 and then 0-95.
    const std::pair<int, std::string> years[] = {
        {2005, "J 05"}, {1995, "J 95"}, {2000, "J 00"}, {2010, "J 10"},
        {2105, "J 05"}, {9, "J 09"},    {-5, "J 0-5"},  {-1995, "J 0-95"},
    };
    auto t = blank_table();
    // The 14 characters after the date are the rest of January's record and "F ", the start of
    // February's, so a date that is too long or too short cannot match.
    for (const auto& [year, date] : years)
        EXPECT_EQ(write(write_monthly_summaries, *t, year).substr(0, date.size() + 14), date + ",    0.0,0\r\nF ") << year;

    set(*t, 1, 1, 123);
    set(*t, 2, 1, 7);
    set(*t, 3, 1, CELL_STARS);
    set(*t, 4, 1, -50);
    set(*t, 1, 2, CELL_DASHES);
    set(*t, 2, 2, CELL_UNREADABLE);
    // 31 times 2147483647 is 66571993057 tenths, far beyond 32 bits, so the sum has to be kept in
    // a wider type.
    for (int d = 1; d <= 31; ++d) set(*t, d, 12, 2147483647);
    // January adds 123 and 7 to 130 tenths; the stars and the -50 are its two invalid cells, and
    // -50 is not taken off the sum. Months without any cell still get a record.
    EXPECT_EQ(write(write_monthly_summaries, *t, 1995),
              "J 95,   13.0,2\r\n"
              "F 95,    0.0,2\r\n"
              "M 95,    0.0,0\r\nA 95,    0.0,0\r\nM 95,    0.0,0\r\nJ 95,    0.0,0\r\n"
              "J 95,    0.0,0\r\nA 95,    0.0,0\r\nS 95,    0.0,0\r\nO 95,    0.0,0\r\n"
              "N 95,    0.0,0\r\n"
              "D 95,6657199305.7,0\r\n");
}

TEST(WriteYearlySummary, OneRecordWithTheFullYear) {
    auto t = blank_table();
    EXPECT_EQ(write(write_yearly_summary, *t, 1995), "1995,    0.0,0\r\n");
    set(*t, 1, 1, 123);
    set(*t, 31, 12, 999999);
    set(*t, 15, 6, CELL_STARS);
    set(*t, 16, 6, CELL_BLANK);
    // 123 + 999999 = 1000122 tenths. The stars count as invalid; the blank cell does not.
    EXPECT_EQ(write(write_yearly_summary, *t, 1995), "1995,100012.2,1\r\n");
    for (int d = 1; d <= 31; ++d)
        for (int m = 1; m <= 12; ++m) set(*t, d, m, 2147483647);
    // All 372 cells at the largest value give 798863916684 tenths. The smallest year is written as
    // a subtraction because 2147483648 does not fit an int, so its negative cannot be written
    // directly.
    EXPECT_EQ(write(write_yearly_summary, *t, -2147483647 - 1), "-2147483648,79886391668.4,0\r\n");
}

// What a page becomes in each mode and form of dates.
TEST(WriteRecords, EachModeAndDateForm) {
    auto t = blank_table();
    set(*t, 2, 3, 45, 'k');
    set(*t, 3, 3, CELL_STARS);
    struct Case {
        EvaluationMode mode;
        DateStyle dates;
        std::string first;  // the first record
        std::size_t records;
        std::string last;   // the last record
    };
    // Monthly mode writes all twelve months, though only March has cells. A yearly record's date
    // is the bare year, so both date forms give the same bytes.
    const Case cases[] = {
        {MODE_DAY, DATES_LEGACY, "2.3.2003,    4.5,k,    4.5\r\n", 2, "3.3.2003,, ,0.0\r\n"},
        {MODE_DAY, DATES_ISO, "2003-03-02,    4.5,k,    4.5\r\n", 2, "2003-03-03,, ,0.0\r\n"},
        {MODE_MONTH, DATES_LEGACY, "J 03,    0.0,0\r\n", 12, "D 03,    0.0,0\r\n"},
        {MODE_MONTH, DATES_ISO, "2003-01,    0.0,0\r\n", 12, "2003-12,    0.0,0\r\n"},
        {MODE_YEAR, DATES_LEGACY, "2003,    4.5,1\r\n", 1, "2003,    4.5,1\r\n"},
        {MODE_YEAR, DATES_ISO, "2003,    4.5,1\r\n", 1, "2003,    4.5,1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", dates " << c.dates);
        // The lambda holds the mode and the dates, which leaves the three arguments that `write`
        // passes.
        std::string text = write([&c](TargetStream& out, int year, const YearTable& table) {
            return write_records(out, c.mode, year, table, c.dates);
        }, *t, 2003);
        EXPECT_EQ(text.substr(0, c.first.size()), c.first);
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), c.records);
        // The smaller of the two sizes keeps the start from wrapping below zero when the text is
        // shorter than the record expected.
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), c.last.size())), c.last);
    }
    std::string monthly = write([](TargetStream& out, int year, const YearTable& table) {
        return write_records(out, MODE_MONTH, year, table, DATES_LEGACY);
    }, *t, 2003);
    // The line end in front ties the match to the start of a record. May also has the date M 03,
    // but with 0.0,0, so only March can match.
    EXPECT_NE(monthly.find("\r\nM 03,    4.5,1\r\n"), std::string::npos);
}

// The DATE that messages quote is the one the monthly writer writes.
TEST(MonthDateText, IsTheMonthlyWritersDate) {
    auto t = blank_table();
    for (int year : {1995, 2005, 2000, 2105, 9, 19, 0, -5, -1995, 10000, 2147483647, -2147483647 - 1})
        for (DateStyle dates : {DATES_LEGACY, DATES_ISO}) {
            std::string monthly = write([dates](TargetStream& out, int y, const YearTable& table) {
                return write_monthly_summaries(out, y, table, dates);
            }, *t, year);
            for (int m = 0; m < MONTHS; ++m) {
                std::size_t at = 0;
                // Skips m line ends to reach the record of month m, whose date is the text up to
                // the first comma.
                for (int k = 0; k < m; ++k) at = monthly.find('\n', at) + 1;
                EXPECT_EQ(monthly.substr(at, monthly.find(',', at) - at), month_date_text(year, m, dates))
                    << year << " " << m;
            }
        }
    // The loop above only shows that writer and function agree; these fixed texts catch the case
    // of both being wrong in the same way.
    EXPECT_EQ(month_date_text(19, 0, DATES_LEGACY), "J 19");
    EXPECT_EQ(month_date_text(19, 0, DATES_ISO), "0019-01");
    EXPECT_EQ(month_date_text(-5, 11, DATES_LEGACY), "D 0-5");
}

TEST(DatesIso, TheDateColumnAloneChanges) {
    auto t = blank_table();
    set(*t, 5, 3, 123, 'k');
    set(*t, 30, 2, CELL_STARS, 'x');
    set(*t, 31, 12, 5);
    struct Case {
        int year;
        std::string iso;
    };
    // The year has at least four digits, with the minus sign not counted among them: -5 is -0005.
    // Beyond 9999 a plus sign goes in front, as in +10000.
    const Case cases[] = {{1995, "1995"}, {0, "0000"}, {5, "0005"}, {99, "0099"}, {1000, "1000"}, {9999, "9999"},
                          {10000, "+10000"}, {-5, "-0005"}, {-12345, "-12345"}, {2147483647, "+2147483647"},
                          {-2147483647 - 1, "-2147483648"}};
    // The three cells are checked in every mode. February's starred cell gives a sum of 0.0 and
    // one invalid, and the yearly sum is 123 + 5 = 128 tenths.
    for (const Case& c : cases) {
        EXPECT_EQ(write([](TargetStream& out, int year, const YearTable& table) {
                      return write_daily_records(out, year, table, DATES_ISO);
                  }, *t, c.year),
                  c.iso + "-02-30,,x,0.0\r\n" + c.iso + "-03-05,   12.3,k,   12.3\r\n" + c.iso +
                      "-12-31,    0.5, ,    0.5\r\n");
        std::string monthly = write([](TargetStream& out, int year, const YearTable& table) {
            return write_monthly_summaries(out, year, table, DATES_ISO);
        }, *t, c.year);
        EXPECT_EQ(monthly.substr(0, monthly.find('\r')), c.iso + "-01,    0.0,0");
        EXPECT_NE(monthly.find(c.iso + "-02,    0.0,1\r\n" + c.iso + "-03,   12.3,0\r\n"), std::string::npos);
        EXPECT_EQ(write([](TargetStream& out, int year, const YearTable& table) {
                      return write_yearly_summary(out, year, table, DATES_ISO);
                  }, *t, c.year),
                  c.iso + ",   12.8,1\r\n");
    }
}

TEST(MonthTotals, ManyCellsAtOnceAsOneByOne) {
    // Every code, and values whose sums pass 32 bits, in random tables; the
    // largest value in every cell; one code in every cell.
    std::mt19937 random(5);
    const std::int32_t pick[] = {CELL_DASHES, CELL_STARS, CELL_BLANK, CELL_UNREADABLE, 0, 1, 999, (1 << 26) - 1,
                                 1 << 26, 2147483647, 1000000000};
    // The first 100 rounds fill the whole table with one value, so each of the eleven picks has
    // its turn several times. After that about one cell in eight is a pick.
    for (int round = 0; round < 3000; ++round) {
        auto table = blank_table();
        const std::int32_t every = pick[round % std::size(pick)];
        // The other cells are 0 to 99999, about half of them lowered by 100004. That makes -100004
        // to -5, just below the four codes, so these cells are negative without being a code.
        for (int d = 0; d < DAYS; ++d)
            for (int m = 0; m < MONTHS; ++m)
                table->value[d][m] = round < 100         ? every
                                     : random() % 8 == 0 ? pick[random() % std::size(pick)]
                                                         : static_cast<std::int32_t>(random() % 100000) -
                                                               static_cast<std::int32_t>(random() % 2) * 100004;
        std::int64_t expected_sum[MONTHS];
        int expected_invalid[MONTHS];
        // The portable version is the measure for the others; this test checks agreement with it,
        // not its sums themselves.
        month_totals_portable(*table, expected_sum, expected_invalid);
        std::vector<std::pair<const char*, MonthTotals>> ways{{"chosen for this CPU", month_totals}};
        // Only the kernels this CPU can run are called, as an unsupported instruction would end
        // the program. How many are covered thus depends on the machine.
        for (const VectorKernels& set : kernels_this_cpu_runs()) ways.emplace_back(set.name, set.month_totals);
        for (const auto& [name, way] : ways) {
            std::int64_t sum[MONTHS];
            int invalid[MONTHS];
            way(*table, sum, invalid);
            for (int m = 0; m < MONTHS; ++m) {
                ASSERT_EQ(sum[m], expected_sum[m]) << name << " " << round << " " << m;
                ASSERT_EQ(invalid[m], expected_invalid[m]) << name << " " << round << " " << m;
            }
        }
    }
}

TEST(MonthLetter, TableAndOutOfRangeIndexes) {
    const std::string letters = "JFMAMJJASOND";
    for (int i = 0; i < 12; ++i) EXPECT_EQ(month_letter(i), letters[static_cast<std::size_t>(i)]) << i;
    // An index outside 0 to 11, on either side, gives December's letter.
    EXPECT_EQ(month_letter(-1), 'D');
    EXPECT_EQ(month_letter(12), 'D');
    EXPECT_EQ(month_letter(1000), 'D');
}

TEST(TargetStream, FileGetsTheSameBytesAsMemoryAcrossBlocks) {
    auto t = blank_table();
    for (int d = 1; d <= 31; ++d)
        for (int m = 1; m <= 12; ++m) set(*t, d, m, d * 1000 + m, static_cast<char>('a' + m));
    std::string expected;
    auto out = std::make_unique<TargetStream>();
    target_to_string(*out, expected);
    EXPECT_EQ(write_header(*out, MODE_DAY), 0);
    for (int page = 0; page < 5; ++page) EXPECT_EQ(write_daily_records(*out, 1990 + page, *t), 0);
    EXPECT_EQ(target_flush(*out), 0);
    // Makes sure that the output really spans several blocks; if it fitted into one, the check on
    // whole blocks below would prove nothing.
    ASSERT_GT(expected.size(), 4 * TARGET_BLOCK);

    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // Without stdio's own buffer each block goes to the file as soon as the stream hands it over.
    std::setvbuf(f, nullptr, _IONBF, 0);
    target_to_file(*out, f);
    EXPECT_EQ(write_header(*out, MODE_DAY), 0);
    for (int page = 0; page < 5; ++page) EXPECT_EQ(write_daily_records(*out, 1990 + page, *t), 0);
    // Only whole blocks have gone out before the end.
    EXPECT_EQ(std::ftell(f) % static_cast<long>(TARGET_BLOCK), 0);
    // Writes the part of a block still held, so it has to come before the file is read back.
    ASSERT_EQ(target_finish(*out), 0);
    // The ten spare bytes let surplus output show: if the file were longer than expected, more
    // would be read and the comparison would fail.
    std::string written(expected.size() + 10, '\0');
    // A file open for both must be repositioned between writing and reading.
    std::rewind(f);
    written.resize(std::fread(written.data(), 1, written.size(), f));
    EXPECT_EQ(std::fclose(f), 0);
    EXPECT_EQ(written, expected);
}

TEST(TargetStream, ReportsTheFirstFailedWrite) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full on this system";
    // With stdio's buffer in place a write could seem to succeed and the error come out only
    // later.
    std::setvbuf(full, nullptr, _IONBF, 0);
    auto t = blank_table();
    for (int d = 1; d <= 31; ++d) set(*t, d, 1, 10);
    auto out = std::make_unique<TargetStream>();
    target_to_file(*out, full);
    int error = 0;
    // The first pages can return 0, since nothing is written until a block is full: a page is 31
    // records of 28 or 29 bytes, 890 in all, so 4096 bytes are reached in the fifth. The limit of
    // 200 pages ends the loop if no error is ever reported.
    for (int page = 0; page < 200 && error == 0; ++page) error = write_daily_records(*out, 2000, *t);
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(write_daily_records(*out, 2000, *t), ENOSPC);  // and it stays
    // Finishing must report the earlier error too, so a caller that checks only the end still
    // learns of it.
    EXPECT_EQ(target_finish(*out), ENOSPC);
    std::fclose(full);
}

}  // namespace
