// Tests of the command line: switches, their odd cases and the target name.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folder_run.h"
#include "year_table.h"

namespace {

TEST(ParseCommandLine, SwitchesAndTheirOddCases) {
    struct Case {
        std::vector<const char*> args;  // after the program name
        CommandLineResult status;
        std::string target;
        EvaluationMode mode;
        std::vector<std::string> warned;  // the arguments warned about, in order
    };
    const Case cases[] = {
        {{"data.tab"}, COMMAND_CONVERT, "data.csv", MODE_DAY, {}},
        {{"archive.2001.tab"}, COMMAND_CONVERT, "archive.2001.csv", MODE_DAY, {}},
        {{"rain.tab", "-evaluate", "month"}, COMMAND_CONVERT, "rain.csv", MODE_MONTH, {}},
        {{"rain.tab", "-evaluate", "year"}, COMMAND_CONVERT, "rain.csv", MODE_YEAR, {}},
        {{"rain.tab", "-evaluate", "year", "-evaluate", "day"}, COMMAND_CONVERT, "rain.csv", MODE_DAY, {}},
        {{"rain.tab", "-evaluate", "MONTH"}, COMMAND_CONVERT, "rain.csv", MODE_DAY, {"-evaluate MONTH"}},
        {{"rain.tab", "-evaluate", "weekly"}, COMMAND_CONVERT, "rain.csv", MODE_DAY, {"-evaluate weekly"}},
        {{"rain.tab", "-output", "a.csv", "-output", "b.csv"}, COMMAND_CONVERT, "b.csv", MODE_DAY, {}},
        {{"rain.tab", "-output"}, COMMAND_CONVERT, "rain.csv", MODE_DAY, {"-output"}},  // no successor: ignored
        {{"rain.tab", "-evaluate"}, COMMAND_CONVERT, "rain.csv", MODE_DAY, {"-evaluate"}},
        {{"rain.tab", "-evaluate", "-output", "x.csv"}, COMMAND_CONVERT, "rain.csv", MODE_DAY, {"x.csv", "-evaluate -output"}},
        {{"rain.tab", "-output", "-evaluate", "month"}, COMMAND_CONVERT, "-evaluate", MODE_DAY, {"month"}},
        {{"rain.tab", "stray", "-output", "x.csv", "-evaluate", "year"}, COMMAND_CONVERT, "x.csv", MODE_YEAR, {"stray"}},
        {{"rain.tab", "-Output", "x.csv"}, COMMAND_CONVERT, "rain.csv", MODE_DAY, {"-Output", "x.csv"}},
        {{"rain.tab", "-o", "x.csv"}, COMMAND_CONVERT, "rain.csv", MODE_DAY, {"-o", "x.csv"}},
        {{"rain.tab", "--output", "x.csv"}, COMMAND_CONVERT, "rain.csv", MODE_DAY, {"--output", "x.csv"}},
        {{"rain.tab", "-output=x.csv"}, COMMAND_CONVERT, "rain.csv", MODE_DAY, {"-output=x.csv"}},
        {{"rain.tab", "-output", ""}, COMMAND_CONVERT, "rain.csv", MODE_DAY, {}},  // an empty name names nothing
        {{"norain", "-output", "x.csv"}, COMMAND_CONVERT, "x.csv", MODE_DAY, {}},
        {{"-output", "x.csv", "rain.tab"}, COMMAND_NO_TARGET, "", MODE_DAY, {"x.csv", "rain.tab"}},  // the source is always first
        {{"norain"}, COMMAND_NO_TARGET, "", MODE_DAY, {}},
        {{".tab"}, COMMAND_NO_TARGET, "", MODE_DAY, {}},
        {{""}, COMMAND_NO_TARGET, "", MODE_DAY, {}},
        {{"-"}, COMMAND_NO_TARGET, "", MODE_DAY, {}},  // standard input needs a named target
        {{"-", "-output", "-"}, COMMAND_CONVERT, "-", MODE_DAY, {}},
#ifdef _WIN32
        {{"in.dir\\raw"}, COMMAND_CONVERT, "in.csv", MODE_DAY, {"in.dir\\raw"}},  // a separator on Windows
#else
        {{"in.dir\\raw"}, COMMAND_CONVERT, "in.csv", MODE_DAY, {}},
#endif
        {{"in.dir/raw"}, COMMAND_CONVERT, "in.csv", MODE_DAY, {"in.dir/raw"}},  // with a warning: a folder's dot
        {{"a."}, COMMAND_CONVERT, "a.csv", MODE_DAY, {}},
        {{"x.csv"}, COMMAND_CONVERT, "x.csv", MODE_DAY, {}},
        {{"--helpful.tab"}, COMMAND_CONVERT, "--helpful.csv", MODE_DAY, {}},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"quorva2csv"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string target = "left over";
        Settings settings;
        std::vector<ArgumentWarning> warnings;
        CommandLineResult status =
            parse_command_line(static_cast<int>(argv.size()), argv.data(), target, settings, warnings);
        EvaluationMode mode = settings.mode;
        std::string shown = testing::PrintToString(c.args);
        EXPECT_EQ(status, c.status) << shown;
        if (status == COMMAND_CONVERT) {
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
    Settings settings;
    std::vector<ArgumentWarning> warnings;
    ASSERT_EQ(parse_command_line(8, argv, target, settings, warnings), COMMAND_CONVERT);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0].text, "not a switch of this program; skipped (the target is named with -output NAME)");
    EXPECT_EQ(warnings[1].text, "no switch takes this word, and only one source is read; skipped");
    EXPECT_EQ(warnings[2].argument, "-evaluate months");
    EXPECT_EQ(warnings[2].text, "not one of the words day, month or year; ignored, yearly records are written");
}

TEST(ParseCommandLine, PagesAndStrict) {
    struct Case {
        std::vector<const char*> args;
        PageReading reading;
        bool strict;
        std::vector<std::string> warned;
    };
    const Case cases[] = {
        {{"r.tab"}, PAGES_COUNT, false, {}},
        {{"r.tab", "-pages", "find"}, PAGES_FIND, false, {}},
        {{"r.tab", "-pages", "find", "-pages", "count"}, PAGES_COUNT, false, {}},
        {{"r.tab", "-pages", "search"}, PAGES_COUNT, false, {"-pages search"}},
        {{"r.tab", "-pages"}, PAGES_COUNT, false, {"-pages"}},
        {{"r.tab", "-strict"}, PAGES_COUNT, true, {}},  // no word follows it: it takes none
        {{"r.tab", "-strict", "-pages", "find", "-evaluate", "year"}, PAGES_FIND, true, {}},
        {{"r.tab", "-evaluate", "-strict"}, PAGES_COUNT, false, {"-evaluate -strict"}},  // taken as the word
        {{"r.tab", "-Strict"}, PAGES_COUNT, false, {"-Strict"}},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"quorva2csv"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string target;
        Settings settings;
        std::vector<ArgumentWarning> warnings;
        EXPECT_EQ(parse_command_line(static_cast<int>(argv.size()), argv.data(), target, settings, warnings),
                  COMMAND_CONVERT);
        EXPECT_EQ(settings.reading, c.reading) << testing::PrintToString(c.args);
        EXPECT_EQ(settings.strict, c.strict) << testing::PrintToString(c.args);
        std::vector<std::string> warned;
        for (const ArgumentWarning& w : warnings) warned.push_back(w.argument);
        EXPECT_EQ(warned, c.warned) << testing::PrintToString(c.args);
    }
}

TEST(ParseCommandLine, DatesAndTheWordsASwitchDoesNotTake) {
    const char* argv[] = {"quorva2csv", "a.tab", "b.tab", "-dates", "iso", "-x", "-", "-output", "out/"};
    std::string target;
    Settings settings;
    std::vector<ArgumentWarning> warnings;
    ASSERT_EQ(parse_command_line(9, argv, target, settings, warnings), COMMAND_CONVERT);
    EXPECT_EQ(settings.dates, DATES_ISO);
    EXPECT_TRUE(settings.output_named);
    EXPECT_EQ(target, "out/");
    EXPECT_TRUE(names_folder(target));
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_TRUE(warnings[0].word);   // b.tab: a source in the folder form
    EXPECT_FALSE(warnings[1].word);  // -x: an unknown switch
    EXPECT_TRUE(warnings[2].word);   // -: standard input
    const char* wrong[] = {"quorva2csv", "a.tab", "-dates", "ISO"};
    warnings.clear();
    settings = Settings{};
    parse_command_line(4, wrong, target, settings, warnings);
    EXPECT_EQ(settings.dates, DATES_LEGACY);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].argument, "-dates ISO");
}

TEST(ParseCommandLine, WarnsWhenTheDerivedNameComesFromAFolder) {
    struct Case {
        const char* source;
        std::string target;
        std::string warning;  // empty for none
    };
    const Case cases[] = {
        {"archive/RR.1995-1998/0815", "archive/RR.csv",
         "the target name archive/RR.csv comes from the dot in the folder name RR.1995-1998; name the target with "
         "-output"},
        {"../sub/station", "..csv", "the target name ..csv comes from the dot in the folder name ..; name the target "
                                    "with -output"},
        {"in.dir/raw", "in.csv", "the target name in.csv comes from the dot in the folder name in.dir; name the "
                                 "target with -output"},
        {"archive/RR.1995-1998/0815.tab", "archive/RR.1995-1998/0815.csv", ""},
        {"rain.tab", "rain.csv", ""},
    };
    for (const Case& c : cases) {
        const char* argv[] = {"quorva2csv", c.source};
        std::string target;
        Settings settings;
        std::vector<ArgumentWarning> warnings;
        ASSERT_EQ(parse_command_line(2, argv, target, settings, warnings), COMMAND_CONVERT);
        EXPECT_EQ(target, c.target);
        EXPECT_FALSE(settings.output_named);
        if (c.warning.empty()) {
            EXPECT_TRUE(warnings.empty()) << c.source;
        } else {
            ASSERT_EQ(warnings.size(), 1u) << c.source;
            EXPECT_EQ(warnings[0].text, c.warning);
        }
    }
}

TEST(ParseCommandLine, ModeStaysAsTheCallerSetIt) {
    const char* argv[] = {"quorva2csv", "rain.tab", "-evaluate", "hourly"};
    std::string target;
    Settings settings;
    settings.mode = MODE_YEAR;
    std::vector<ArgumentWarning> warnings;
    EXPECT_EQ(parse_command_line(4, argv, target, settings, warnings), COMMAND_CONVERT);
    EXPECT_EQ(settings.mode, MODE_YEAR);
}

}  // namespace

namespace {

TEST(FolderTargetName, FromTheFileNameAlone) {
    const std::pair<std::string, std::string> cases[] = {
        {"rain.tab", "rain.csv"},
        {"archive/RR.1995-1998/0815", "0815.csv"},  // no dot in the file name: all of it
        {"a/b/archive.2001.tab", "archive.2001.csv"},
        {"x/.hidden", ".hidden.csv"},               // a dot at the start does not count
        {"../sub/station", "station.csv"},
        {"Łódź/Görlitz Nord.tab", "Görlitz Nord.csv"},
        {"x.csv", "x.csv"},
    };
    for (const auto& [source, target] : cases) EXPECT_EQ(folder_target_name(source), target) << source;
}

}  // namespace
