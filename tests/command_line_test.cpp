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
        std::vector<std::string> warned;  // the arguments warned about, in order
    };
    const Case cases[] = {
        {{"data.tab"}, 0, "data.csv", MODE_DAY, {}},
        {{"archive.2001.tab"}, 0, "archive.2001.csv", MODE_DAY, {}},
        {{"rain.tab", "-evaluate", "month"}, 0, "rain.csv", MODE_MONTH, {}},
        {{"rain.tab", "-evaluate", "year"}, 0, "rain.csv", MODE_YEAR, {}},
        {{"rain.tab", "-evaluate", "year", "-evaluate", "day"}, 0, "rain.csv", MODE_DAY, {}},
        {{"rain.tab", "-evaluate", "MONTH"}, 0, "rain.csv", MODE_DAY, {"-evaluate MONTH"}},
        {{"rain.tab", "-evaluate", "weekly"}, 0, "rain.csv", MODE_DAY, {"-evaluate weekly"}},
        {{"rain.tab", "-output", "a.csv", "-output", "b.csv"}, 0, "b.csv", MODE_DAY, {}},
        {{"rain.tab", "-output"}, 0, "rain.csv", MODE_DAY, {"-output"}},  // no successor: ignored
        {{"rain.tab", "-evaluate"}, 0, "rain.csv", MODE_DAY, {"-evaluate"}},
        {{"rain.tab", "-evaluate", "-output", "x.csv"}, 0, "rain.csv", MODE_DAY, {"x.csv", "-evaluate -output"}},
        {{"rain.tab", "-output", "-evaluate", "month"}, 0, "-evaluate", MODE_DAY, {"month"}},
        {{"rain.tab", "stray", "-output", "x.csv", "-evaluate", "year"}, 0, "x.csv", MODE_YEAR, {"stray"}},
        {{"rain.tab", "-Output", "x.csv"}, 0, "rain.csv", MODE_DAY, {"-Output", "x.csv"}},
        {{"rain.tab", "-o", "x.csv"}, 0, "rain.csv", MODE_DAY, {"-o", "x.csv"}},
        {{"rain.tab", "--output", "x.csv"}, 0, "rain.csv", MODE_DAY, {"--output", "x.csv"}},
        {{"rain.tab", "-output=x.csv"}, 0, "rain.csv", MODE_DAY, {"-output=x.csv"}},
        {{"rain.tab", "-output", ""}, 0, "rain.csv", MODE_DAY, {}},  // an empty name names nothing
        {{"norain", "-output", "x.csv"}, 0, "x.csv", MODE_DAY, {}},
        {{"-output", "x.csv", "rain.tab"}, 2, "", MODE_DAY, {"x.csv", "rain.tab"}},  // the source is always first
        {{"norain"}, 2, "", MODE_DAY, {}},
        {{".tab"}, 2, "", MODE_DAY, {}},
        {{""}, 2, "", MODE_DAY, {}},
        {{"-"}, 2, "", MODE_DAY, {}},  // standard input needs a named target
        {{"-", "-output", "-"}, 0, "-", MODE_DAY, {}},
        {{"in.dir\\raw"}, 0, "in.csv", MODE_DAY, {}},
        {{"in.dir/raw"}, 0, "in.csv", MODE_DAY, {}},
        {{"a."}, 0, "a.csv", MODE_DAY, {}},
        {{"x.csv"}, 0, "x.csv", MODE_DAY, {}},
        {{"--helpful.tab"}, 0, "--helpful.csv", MODE_DAY, {}},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"quorva2csv"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string target = "left over";
        int mode = MODE_DAY;
        std::vector<ArgumentWarning> warnings;
        int status = parse_command_line(static_cast<int>(argv.size()), argv.data(), target, mode, warnings);
        std::string shown = testing::PrintToString(c.args);
        EXPECT_EQ(status, c.status) << shown;
        if (status == 0) {
            EXPECT_EQ(target, c.target) << shown;
        }
        EXPECT_EQ(mode, c.mode) << shown;
        std::vector<std::string> warned;
        for (const ArgumentWarning& w : warnings) {
            warned.push_back(w.argument);
            EXPECT_NE(w.text.find("; "), std::string::npos) << w.text;  // what was found; what was done
        }
        EXPECT_EQ(warned, c.warned) << shown;
    }
}

TEST(ParseCommandLine, WarningsSayWhatIsDoneInstead) {
    const char* argv[] = {"quorva2csv", "rain.tab", "-evaluate", "year", "-evaluate", "months", "-o", "x.csv"};
    std::string target;
    int mode = MODE_DAY;
    std::vector<ArgumentWarning> warnings;
    ASSERT_EQ(parse_command_line(8, argv, target, mode, warnings), 0);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0].text, "not a switch of this program; skipped (the target is named with -output NAME)");
    EXPECT_EQ(warnings[1].text, "no switch takes this word, and only one source is read; skipped");
    EXPECT_EQ(warnings[2].argument, "-evaluate months");
    EXPECT_EQ(warnings[2].text, "not one of the words day, month or year; ignored, yearly records are written");
}

TEST(ParseCommandLine, ModeStaysAsTheCallerSetIt) {
    const char* argv[] = {"quorva2csv", "rain.tab", "-evaluate", "hourly"};
    std::string target;
    int mode = MODE_YEAR;
    std::vector<ArgumentWarning> warnings;
    EXPECT_EQ(parse_command_line(4, argv, target, mode, warnings), 0);
    EXPECT_EQ(mode, MODE_YEAR);
}

}  // namespace
