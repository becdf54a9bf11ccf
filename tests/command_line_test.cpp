// Tests of the command line: switches, their odd cases and the target name.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folder_run.h"
#include "year_table.h"

namespace {

// What each command line settles: the result, the target, the settings, the
// sources, and which arguments are warned about, in order.
TEST(ParseCommandLine, WhatEachCommandLineSettles) {
    struct Case {
        std::vector<const char*> args;  // after the program name
        CommandLineResult what;
        // Compared only when the result is COMMAND_CONVERT; the other rows leave it empty.
        std::string target;
        Settings settings;                // output_named as the switches leave it
        // The order is that of the warnings, not of the arguments: after "-evaluate -output x.csv"
        // the stray "x.csv" comes first, and the refused pair, joined by a blank, second.
        std::vector<std::string> warned;  // the arguments warned about, in order
        // The default lets rows without stray words leave this out. A lone "-" counts as a source
        // here, an unknown switch such as "-x" does not.
        std::vector<std::string> sources = {};  // beyond argument 1
    };
    // `day` is Settings as it starts, so each row that expects it also pins the defaults: daily
    // records, pages placed by counting, legacy dates, no report.
    const Settings day{}, month{MODE_MONTH}, year{MODE_YEAR};
    // The values go by position: mode, reading, dates, strict, output_named, combine. A member put
    // in between in Settings would shift them in all these constants.
    const Settings named{MODE_DAY, PAGES_COUNT, DATES_LEGACY, false, true};
    const Settings named_year{MODE_YEAR, PAGES_COUNT, DATES_LEGACY, false, true};
    // Members left out keep their defaults, so `output_named` stays false: the rows using these
    // two take the target name from the source.
    const Settings find{MODE_DAY, PAGES_FIND}, strict{MODE_DAY, PAGES_COUNT, DATES_LEGACY, true};
    const Settings find_strict_year{MODE_YEAR, PAGES_FIND, DATES_LEGACY, true};
    // A run of many places pages by their year lines unless -pages names a reading.
    const Settings iso_into_folder{MODE_DAY, PAGES_FIND, DATES_ISO, false, true};
    // Here -pages count is given, and it wins over the reading that a folder target would bring.
    const Settings into_folder_counted{MODE_DAY, PAGES_COUNT, DATES_LEGACY, false, true};
    // -combine brings PAGES_FIND too. A refused word, as in "-pages any", does not count as naming
    // a reading, so that row expects these settings as well.
    const Settings combined{MODE_DAY, PAGES_FIND, DATES_LEGACY, false, true, true};
    const Settings combined_counted{MODE_DAY, PAGES_COUNT, DATES_LEGACY, false, true, true};
    Settings reported = day, reported_year = year;
    reported.report = "report.csv";
    // The row for this one gives -report twice, "x.csv" and then "-": the last one stands.
    reported_year.report = "-";
    // A switch takes the next argument whatever it looks like. In "-evaluate -output x.csv" the
    // word of -evaluate is "-output", which is refused; x.csv is then a stray word and the target
    // stays rain.csv. In "-output -evaluate month" the target is named "-evaluate" and "month" is
    // the stray. Where a switch is repeated with good words, the last one counts.
    const Case cases[] = {
        {{}, COMMAND_USAGE, "", day, {}},
        {{"--help"}, COMMAND_HELP, "", day, {}},
        {{"-h", "x.tab"}, COMMAND_HELP, "", day, {}},
        {{"--version"}, COMMAND_VERSION, "", day, {}},
        {{"data.tab"}, COMMAND_CONVERT, "data.csv", day, {}},
        {{"archive.2001.tab"}, COMMAND_CONVERT, "archive.2001.csv", day, {}},
        {{"rain.tab", "-evaluate", "month"}, COMMAND_CONVERT, "rain.csv", month, {}},
        {{"rain.tab", "-evaluate", "year"}, COMMAND_CONVERT, "rain.csv", year, {}},
        {{"rain.tab", "-evaluate", "year", "-evaluate", "day"}, COMMAND_CONVERT, "rain.csv", day, {}},
        {{"rain.tab", "-evaluate", "MONTH"}, COMMAND_CONVERT, "rain.csv", day, {"-evaluate MONTH"}},
        {{"rain.tab", "-evaluate", "weekly"}, COMMAND_CONVERT, "rain.csv", day, {"-evaluate weekly"}},
        {{"rain.tab", "-output", "a.csv", "-output", "b.csv"}, COMMAND_CONVERT, "b.csv", named, {}},
        {{"rain.tab", "-output"}, COMMAND_CONVERT, "rain.csv", day, {"-output"}},  // no successor: ignored
        {{"rain.tab", "-evaluate"}, COMMAND_CONVERT, "rain.csv", day, {"-evaluate"}},
        {{"rain.tab", "-evaluate", "-output", "x.csv"}, COMMAND_CONVERT, "rain.csv", day, {"x.csv", "-evaluate -output"},
         {"x.csv"}},
        {{"rain.tab", "-output", "-evaluate", "month"}, COMMAND_CONVERT, "-evaluate", named, {"month"}, {"month"}},
        {{"rain.tab", "stray", "-output", "x.csv", "-evaluate", "year"}, COMMAND_CONVERT, "x.csv", named_year,
         {"stray"}, {"stray"}},
        {{"rain.tab", "-Output", "x.csv"}, COMMAND_CONVERT, "rain.csv", day, {"-Output", "x.csv"}, {"x.csv"}},
        {{"rain.tab", "-o", "x.csv"}, COMMAND_CONVERT, "rain.csv", day, {"-o", "x.csv"}, {"x.csv"}},
        {{"rain.tab", "--output", "x.csv"}, COMMAND_CONVERT, "rain.csv", day, {"--output", "x.csv"}, {"x.csv"}},
        {{"rain.tab", "-output=x.csv"}, COMMAND_CONVERT, "rain.csv", day, {"-output=x.csv"}},
        {{"rain.tab", "-output", ""}, COMMAND_CONVERT, "rain.csv", day, {}},  // an empty name names nothing
        {{"norain", "-output", "x.csv"}, COMMAND_CONVERT, "x.csv", named, {}},
        {{"-output", "x.csv", "rain.tab"}, COMMAND_NO_TARGET, "", day, {"x.csv", "rain.tab"},  // the source is first
         {"x.csv", "rain.tab"}},
        {{"norain"}, COMMAND_NO_TARGET, "", day, {}},
        {{".tab"}, COMMAND_NO_TARGET, "", day, {}},
        {{""}, COMMAND_NO_TARGET, "", day, {}},
        {{"-"}, COMMAND_NO_TARGET, "", day, {}},  // standard input needs a named target
        {{"-", "-output", "-"}, COMMAND_CONVERT, "-", named, {}},
#ifdef _WIN32
        {{"in.dir\\raw"}, COMMAND_CONVERT, "in.csv", day, {"in.dir\\raw"}},  // a separator on Windows
#else
        {{"in.dir\\raw"}, COMMAND_CONVERT, "in.csv", day, {}},
#endif
        {{"in.dir/raw"}, COMMAND_CONVERT, "in.csv", day, {"in.dir/raw"}},  // with a warning: a folder's dot
        {{"a."}, COMMAND_CONVERT, "a.csv", day, {}},
        {{"x.csv"}, COMMAND_CONVERT, "x.csv", day, {}},
        {{"--helpful.tab"}, COMMAND_CONVERT, "--helpful.csv", day, {}},
        {{"r.tab", "-pages", "find"}, COMMAND_CONVERT, "r.csv", find, {}},
        {{"r.tab", "-pages", "find", "-pages", "count"}, COMMAND_CONVERT, "r.csv", day, {}},
        {{"r.tab", "-pages", "search"}, COMMAND_CONVERT, "r.csv", day, {"-pages search"}},
        {{"r.tab", "-pages"}, COMMAND_CONVERT, "r.csv", day, {"-pages"}},
        {{"r.tab", "-strict"}, COMMAND_CONVERT, "r.csv", strict, {}},  // no word follows it: it takes none
        {{"r.tab", "-strict", "-pages", "find", "-evaluate", "year"}, COMMAND_CONVERT, "r.csv", find_strict_year, {}},
        {{"r.tab", "-evaluate", "-strict"}, COMMAND_CONVERT, "r.csv", day, {"-evaluate -strict"}},  // taken as the word
        {{"r.tab", "-Strict"}, COMMAND_CONVERT, "r.csv", day, {"-Strict"}},
        {{"r.tab", "-dates", "ISO"}, COMMAND_CONVERT, "r.csv", day, {"-dates ISO"}},
        {{"r.tab", "-report", "report.csv"}, COMMAND_CONVERT, "r.csv", reported, {}},
        {{"r.tab", "-report", "x.csv", "-evaluate", "year", "-report", "-"}, COMMAND_CONVERT, "r.csv", reported_year,
         {}},
        {{"r.tab", "-report"}, COMMAND_CONVERT, "r.csv", day, {"-report"}},  // no name follows it: no report
        {{"r.tab", "-report", ""}, COMMAND_CONVERT, "r.csv", day, {}},       // an empty name names nothing
        {{"a.tab", "b.tab", "-dates", "iso", "-x", "-", "-output", "out/"}, COMMAND_CONVERT, "out/", iso_into_folder,
         {"b.tab", "-x", "-"}, {"b.tab", "-"}},
        {{"a.tab", "-pages", "count", "-output", "out/"}, COMMAND_CONVERT, "out/", into_folder_counted, {}},
        {{"a.tab", "-output", "all.csv", "-combine"}, COMMAND_CONVERT, "all.csv", combined, {}},
        {{"a.tab", "-combine", "-output", "all.csv", "-pages", "count"}, COMMAND_CONVERT, "all.csv", combined_counted,
         {}},
        {{"a.tab", "-combine", "-output", "all.csv", "-pages", "any"}, COMMAND_CONVERT, "all.csv", combined,
         {"-pages any"}},
    };
    for (const Case& c : cases) {
        // Argument 0 is the program name, so the row without arguments gives a count of 1. No null
        // pointer follows the last argument, so the count alone bounds what may be read.
        std::vector<const char*> argv{"quorva2csv"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const CommandLine line = parse_command_line(static_cast<int>(argv.size()), argv.data());
        // The checks below go on after a failure and name no row; the trace adds the row's
        // arguments to each message.
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(line.what, c.what);
        if (line.what == COMMAND_CONVERT) {
            EXPECT_EQ(line.target, c.target);
        }
        // Settings are checked for every result, not only for a conversion. With "-output x.csv
        // rain.tab" argument 1 is taken as the source, so -output names nothing and `output_named`
        // must stay false.
        EXPECT_EQ(line.settings.mode, c.settings.mode);
        EXPECT_EQ(line.settings.reading, c.settings.reading);
        EXPECT_EQ(line.settings.dates, c.settings.dates);
        EXPECT_EQ(line.settings.strict, c.settings.strict);
        EXPECT_EQ(line.settings.output_named, c.settings.output_named);
        EXPECT_EQ(line.settings.combine, c.settings.combine);
        EXPECT_EQ(line.settings.report, c.settings.report);
        std::vector<std::string> warned, words;
        for (const ArgumentWarning& w : line.warnings) {
            warned.push_back(w.argument);
            // `word` marks the stray words among the warnings, as against switches and their
            // refused words.
            if (w.word) words.push_back(w.argument);
            EXPECT_NE(w.text.find("; "), std::string::npos) << w.text;  // what was found; what was done
        }
        EXPECT_EQ(warned, c.warned);
        std::vector<std::string> sources = c.sources;
        // Argument 1 is a source only for these two results; help, version and usage expect none.
        // The condition also keeps `args[0]` from being read in the usage row, which has no
        // arguments.
        if (line.what == COMMAND_CONVERT || line.what == COMMAND_NO_TARGET) sources.insert(sources.begin(), c.args[0]);
        EXPECT_EQ(line.sources, sources);
        EXPECT_EQ(words, c.sources);  // a warned word is a source, and every source past the first was warned about
    }
}

// The words of the warnings: what was found, then what is done instead.
TEST(ParseCommandLine, WarningsSayWhatIsDoneInstead) {
    struct Case {
        std::vector<const char*> args;
        // Compared whole and in order, so a change of wording in the parser has to be made here
        // too.
        std::vector<std::string> texts;
    };
    // The second half of a text tells the setting that holds in the end, not the default: "months"
    // is refused after a valid "year", so yearly records are announced, and with -combine a -pages
    // without a word leaves pages placed by their year lines. For the target name the last dot of
    // the whole path counts: "archive/RR.1995-1998/0815" is cut to "archive/RR", and
    // "../sub/station" to ".", which gives "..csv". A dot in the file name itself, as in
    // "0815.tab", comes later and needs no warning.
    const Case cases[] = {
        {{"rain.tab", "-evaluate", "year", "-evaluate", "months", "-o", "x.csv"},
         {"not a switch of this program; skipped (the target is named with -output NAME)",
          "no switch takes this word, and only one source is read; skipped",
          "not one of the words day, month or year; ignored, yearly records are written"}},
        {{"rain.tab", "-pages", "search", "-dates"},
         {"no word follows it; ignored, dates are written as before (5.3.1995, M 95)",
          "not one of the words count or find; ignored, pages are placed by counting lines"}},
        {{"a.tab", "-combine", "-output", "-", "-pages"},
         {"no word follows it; ignored, pages are placed by their year lines"}},
        {{"archive/RR.1995-1998/0815"},
         {"the target name archive/RR.csv comes from the dot in the folder name RR.1995-1998; name the target with "
          "-output"}},
        {{"../sub/station"}, {"the target name ..csv comes from the dot in the folder name ..; name the target with -output"}},
        {{"archive/RR.1995-1998/0815.tab"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"quorva2csv"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const CommandLine line = parse_command_line(static_cast<int>(argv.size()), argv.data());
        std::vector<std::string> texts;
        for (const ArgumentWarning& w : line.warnings) texts.push_back(w.text);
        // There is no trace in this loop, so the arguments are added to the message to tell the
        // row.
        EXPECT_EQ(texts, c.texts) << testing::PrintToString(c.args);
    }
}

TEST(ParseCommandLine, SettingsStartAsTheCallerSetThem) {
    const char* argv[] = {"quorva2csv", "rain.tab", "-evaluate", "hourly"};
    // Both values differ from those Settings starts with, so a parser that dropped the caller's
    // settings would fail here.
    Settings defaults;
    defaults.mode = MODE_YEAR;
    defaults.reading = PAGES_FIND;
    // The 4 counts the program name and must follow the length of `argv`.
    const CommandLine line = parse_command_line(4, argv, defaults);
    EXPECT_EQ(line.what, COMMAND_CONVERT);
    // "hourly" is refused, which leaves the caller's mode and not MODE_DAY.
    EXPECT_EQ(line.settings.mode, MODE_YEAR);
    EXPECT_EQ(line.settings.reading, PAGES_FIND);
    // The text must name the caller's mode as well. `at` throws when there is no warning, where an
    // index would read past the end.
    EXPECT_EQ(line.warnings.at(0).text, "not one of the words day, month or year; ignored, yearly records are written");
}

}  // namespace

namespace {

// Unlike the target name made by parse_command_line, this one drops the folders first:
// "archive/RR.1995-1998/0815" gives "0815.csv" here and "archive/RR.csv" there.
TEST(FolderTargetName, FromTheFileNameAlone) {
    // Only what follows the last dot of the file name is replaced, so "archive.2001.tab" keeps its
    // ".2001". A source that ends in ".csv" keeps its name, and letters outside ASCII pass
    // unchanged.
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
