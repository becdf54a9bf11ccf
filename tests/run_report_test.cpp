// Tests of the run's report: what each source's run comes to in its record,
// and the report's bytes.
#include "run_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "many_sources.h"

namespace {

// The records of a run of many, as the one loop notes them: each source's
// status, warnings, pages and target, and the sources a full disk left.
TEST(RunReport, EachSourceOfTheLoopHasItsRecord) {
    struct Outcome {
        const char* name;
        ExitStatus status;
        int warnings;
        bool passed_over;
        int target_error;
    };
    const std::vector<Outcome> outcomes = {
        {"clean.tab", EXIT_CONVERTED, 0, false, 0},
        {"a,b \"q\".tab", EXIT_CONVERTED, 2, false, 0},
        {"stations.txt", EXIT_CONVERTED, 1, true, 0},
        {"cut\n.tab", EXIT_TRUNCATED, 1, false, 0},
        {"full.tab", EXIT_WRITE_FAILED, 0, false, ENOSPC},
        {"later.tab", EXIT_CONVERTED, 0, false, 0},
    };
    std::vector<ManySource> sources;
    for (const Outcome& o : outcomes) sources.push_back({o.name, "", {}});
    RunReport report;
    report.name = "report.csv";
    MessageLog log;
    messages_to(log, nullptr, "run");
    log.report = &report;
    ASSERT_EQ(start_report(report, sources, {"out/"}, log), EXIT_CONVERTED);
    ManyRun many;
    convert_many(many, sources, log, [&](std::size_t i, MessageLog& own, SourceRun& run) {
        const Outcome& o = outcomes[i];
        own.given = o.warnings;
        run.passed_over = o.passed_over;
        run.target_error = o.target_error;
        if (!o.passed_over) {
            run.target_written = "out/" + std::to_string(i) + ".csv";
            YearTable table{};
            for (auto& row : table.value)
                for (auto& v : row) v = CELL_BLANK;
            for (int year : {2003, 2001, 2002}) {  // out of order: the lowest and the highest count
                table.year = year;
                table.value[0][0] = 5;
                table.value[1][0] = CELL_DASHES;  // an invalid day has its record too
                count_page(run.tally, MODE_DAY, table);
            }
        }
        return o.status;
    });
    EXPECT_EQ(report_text(report),
              "SOURCE,OUTCOME,STATUS,WARNINGS,PAGES,FIRST_YEAR,LAST_YEAR,RECORDS,READING,TARGET\r\n"
              "clean.tab,converted,0,0,3,2001,2003,6,count,out/0.csv\r\n"
              "\"a,b \"\"q\"\".tab\",warned,0,2,3,2001,2003,6,count,out/1.csv\r\n"
              "stations.txt,passed over,0,1,0,,,0,,\r\n"
              "\"cut\r\n.tab\",failed,65,1,3,2001,2003,6,count,out/3.csv\r\n"
              "full.tab,failed,74,0,3,2001,2003,6,count,out/4.csv\r\n"
              "later.tab,not reached,,,,,,,,\r\n");
}

TEST(RunReport, RecordsOfAPageInEachMode) {
    YearTable table{};
    for (auto& row : table.value)
        for (auto& v : row) v = CELL_BLANK;
    table.year = 1995;
    table.value[0][0] = 0;
    table.value[29][1] = 12;  // 30 February: a record as any other day
    table.value[30][11] = CELL_UNREADABLE;
    for (auto [mode, records] : {std::pair{MODE_DAY, 3}, std::pair{MODE_MONTH, 12}, std::pair{MODE_YEAR, 1}}) {
        SourceTally tally;
        count_page(tally, mode, table);
        count_page(tally, mode, table);
        EXPECT_EQ(tally.records, 2 * records) << mode;
        EXPECT_EQ(tally.pages, 2);
        EXPECT_EQ(tally.first_year, 1995);
        EXPECT_EQ(tally.last_year, 1995);
    }
}

}  // namespace
