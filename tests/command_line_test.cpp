// Tests of the command line: switches, their odd cases and the target name.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "year_table.h"

namespace {

TEST(ParseCommandLine, SwitchesAndTheirOddCases) {
    struct Case {
        std::vector<const char*> args;  // after the program name
        int status;
        std::string target;
        int mode;
    };
    const Case cases[] = {
        {{"data.tab"}, 0, "data.csv", MODE_DAY},
        {{"archive.2001.tab"}, 0, "archive.2001.csv", MODE_DAY},
        {{"rain.tab", "-evaluate", "month"}, 0, "rain.csv", MODE_MONTH},
        {{"rain.tab", "-evaluate", "year"}, 0, "rain.csv", MODE_YEAR},
        {{"rain.tab", "-evaluate", "year", "-evaluate", "day"}, 0, "rain.csv", MODE_DAY},
        {{"rain.tab", "-evaluate", "MONTH"}, 0, "rain.csv", MODE_DAY},
        {{"rain.tab", "-evaluate", "weekly"}, 0, "rain.csv", MODE_DAY},
        {{"rain.tab", "-output", "a.csv", "-output", "b.csv"}, 0, "b.csv", MODE_DAY},
        {{"rain.tab", "-output"}, 0, "rain.csv", MODE_DAY},  // no successor: ignored
        {{"rain.tab", "-evaluate"}, 0, "rain.csv", MODE_DAY},
        {{"rain.tab", "-evaluate", "-output", "x.csv"}, 0, "rain.csv", MODE_DAY},
        {{"rain.tab", "-output", "-evaluate", "month"}, 0, "-evaluate", MODE_DAY},
        {{"rain.tab", "stray", "-output", "x.csv", "-evaluate", "year"}, 0, "x.csv", MODE_YEAR},
        {{"rain.tab", "-Output", "x.csv"}, 0, "rain.csv", MODE_DAY},
        {{"rain.tab", "-output", ""}, 0, "rain.csv", MODE_DAY},  // an empty name names nothing
        {{"norain", "-output", "x.csv"}, 0, "x.csv", MODE_DAY},
        {{"-output", "x.csv", "rain.tab"}, 2, "", MODE_DAY},  // the source is always first
        {{"norain"}, 2, "", MODE_DAY},
        {{".tab"}, 2, "", MODE_DAY},
        {{""}, 2, "", MODE_DAY},
        {{"in.dir\\raw"}, 0, "in.csv", MODE_DAY},
        {{"in.dir/raw"}, 0, "in.csv", MODE_DAY},
        {{"a."}, 0, "a.csv", MODE_DAY},
        {{"x.csv"}, 0, "x.csv", MODE_DAY},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"quorva2csv"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string target = "left over";
        int mode = MODE_DAY;
        int status = parse_command_line(static_cast<int>(argv.size()), argv.data(), target, mode);
        std::string shown = testing::PrintToString(c.args);
        EXPECT_EQ(status, c.status) << shown;
        if (status == 0) {
            EXPECT_EQ(target, c.target) << shown;
        }
        EXPECT_EQ(mode, c.mode) << shown;
    }
}

TEST(ParseCommandLine, ModeStaysAsTheCallerSetIt) {
    const char* argv[] = {"quorva2csv", "rain.tab", "-evaluate", "hourly"};
    std::string target;
    int mode = MODE_YEAR;
    EXPECT_EQ(parse_command_line(4, argv, target, mode), 0);
    EXPECT_EQ(mode, MODE_YEAR);
}

}  // namespace
