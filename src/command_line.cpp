// Reads the command line: what the run is to do, and the arguments it skips.
#include "command_line.h"

#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "messages.h"
#include "platform.h"

bool derive_target_name(const std::string& source, std::string& target, TargetFormat format) {
    std::size_t dot = source.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    target = source.substr(0, dot) + format_ending(format);
    return true;
}

bool is_switch_name(const std::string& arg) {
    for (const char* name : {"-output", "-evaluate", "-dates", "-pages", "-strict", "-combine", "-report", "-format"})
        if (arg == name) return true;
    return false;
}

const char* format_ending(TargetFormat format) { return format == FORMAT_PARQUET ? ".parquet" : ".csv"; }

bool names_parquet(const std::string& name) {
    constexpr std::string_view ending = ".parquet";
    return name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

bool names_folder(const std::string& name) { return !name.empty() && is_path_separator(name.back()); }

bool into_folder(const Settings& settings, const std::string& target) {
    return settings.output_named && (names_folder(target) || is_directory(target.c_str()));
}

namespace {

// The folder part of `source` that holds the dot a derived target name is cut
// at, or empty when the dot stands in the file name.
std::string folder_with_the_dot(const std::string& source, std::size_t dot) {
    std::size_t end = dot;
    while (end < source.size() && !is_path_separator(source[end])) ++end;
    if (end == source.size()) return "";
    std::size_t begin = dot;
    while (begin > 0 && !is_path_separator(source[begin - 1])) --begin;
    return source.substr(begin, end - begin);
}

const char* mode_records(EvaluationMode mode) {
    switch (mode) {
        case MODE_DAY: return "daily records are written";
        case MODE_MONTH: return "monthly records are written";
        case MODE_YEAR: return "yearly records are written";
    }
    return "";
}

// Sets `value` to the choice named by `word` (exact, lower case); false when
// no choice has that name.
template <typename T>
bool choose(const char* word, std::initializer_list<std::pair<const char*, T>> choices, T& value) {
    for (const auto& [name, choice] : choices)
        if (std::strcmp(word, name) == 0) {
            value = choice;
            return true;
        }
    return false;
}

// A word that is no switch: not "-", and not starting with '-'.
bool is_word(const char* arg) { return arg[0] != '-' || arg[1] == '\0'; }

// Why an argument that no switch takes is skipped, and what may have been meant.
std::string skipped_text(const std::string& arg) {
    const bool output_like = arg == "-o" || arg == "--output" || arg == "--o" || arg.rfind("-output=", 0) == 0 ||
                             arg.rfind("--output=", 0) == 0 || arg == "-Output" || arg == "-OUTPUT";
    const bool evaluate_like = arg == "-e" || arg == "--evaluate" || arg.rfind("-evaluate=", 0) == 0 ||
                               arg.rfind("--evaluate=", 0) == 0 || arg == "-Evaluate" || arg == "-EVALUATE";
    if (output_like) return "not a switch of this program; skipped (the target is named with -output NAME)";
    if (evaluate_like)
        return "not a switch of this program; skipped (the records are chosen with -evaluate day, month or year)";
    if (arg.size() > 1 && arg[0] == '-') return "not a switch of this program; skipped";
    return "no switch takes this word, and only one source is read; skipped";
}

const char* pages_placed(PageReading reading) {
    switch (reading) {
        case PAGES_COUNT: return "pages are placed by counting lines";
        case PAGES_FIND: return "pages are placed by their year lines";
    }
    return "";
}

const char* format_written(TargetFormat format, bool named) {
    if (named) return format == FORMAT_PARQUET ? "a Parquet table is written" : "CSV is written";
    return "CSV is written, or Parquet for a target named *.parquet";
}

const char* dates_written(DateStyle dates) {
    switch (dates) {
        case DATES_LEGACY: return "dates are written as before (5.3.1995, M 95)";
        case DATES_ISO: return "dates are written in ISO 8601 form (1995-03-05)";
    }
    return "";
}

}  // namespace

namespace {

CommandLineResult read_arguments(int argc, const char* const* argv, CommandLine& line) {
    Settings& settings = line.settings;
    EvaluationMode& mode = settings.mode;
    std::string& target = line.target;
    std::vector<ArgumentWarning>& warnings = line.warnings;
    if (argc < 2) return COMMAND_USAGE;
    // New words that ended with status 2 before: nothing that converts changes.
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) return COMMAND_HELP;
    if (std::strcmp(argv[1], "--version") == 0) return COMMAND_VERSION;
    // The source is always argument 1; a switch needs a successor to count.
    line.sources.push_back(argv[1]);
    std::vector<const char*> unknown_words;  // after -evaluate, told once the mode is settled
    std::vector<const char*> unknown_readings;  // after -pages, the same
    std::vector<const char*> unknown_dates;     // after -dates, the same
    bool reading_unsaid = false;                // -pages last, with no word after it
    std::vector<const char*> unknown_formats;   // after -format, the same
    int i = 2;
    while (i < argc - 1) {
        if (std::strcmp(argv[i], "-strict") == 0) {  // a switch without a word
            settings.strict = true;
            i += 1;
        } else if (std::strcmp(argv[i], "-combine") == 0) {  // the same
            settings.combine = true;
            i += 1;
        } else if (std::strcmp(argv[i], "-pages") == 0) {
            if (choose(argv[i + 1], {{"count", PAGES_COUNT}, {"find", PAGES_FIND}}, settings.reading))
                settings.reading_named = true;
            else
                unknown_readings.push_back(argv[i + 1]);
            i += 2;
        } else if (std::strcmp(argv[i], "-dates") == 0) {
            if (!choose(argv[i + 1], {{"legacy", DATES_LEGACY}, {"iso", DATES_ISO}}, settings.dates))
                unknown_dates.push_back(argv[i + 1]);
            i += 2;
        } else if (std::strcmp(argv[i], "-format") == 0) {
            if (choose(argv[i + 1], {{"csv", FORMAT_CSV}, {"parquet", FORMAT_PARQUET}}, settings.format))
                settings.format_named = true;
            else
                unknown_formats.push_back(argv[i + 1]);
            i += 2;
        } else if (std::strcmp(argv[i], "-output") == 0) {
            target = argv[i + 1];  // a later -output replaces an earlier one
            settings.output_named = !target.empty();
            i += 2;
        } else if (std::strcmp(argv[i], "-report") == 0) {
            settings.report = argv[i + 1];  // a later -report replaces an earlier one
            i += 2;
        } else if (std::strcmp(argv[i], "-evaluate") == 0) {
            if (!choose(argv[i + 1], {{"day", MODE_DAY}, {"month", MODE_MONTH}, {"year", MODE_YEAR}}, mode))
                unknown_words.push_back(argv[i + 1]);
            i += 2;  // the word is consumed even when it is a switch
        } else {
            warnings.push_back({argv[i], skipped_text(argv[i]), is_word(argv[i])});
            if (warnings.back().word) line.sources.push_back(argv[i]);
            i += 1;
        }
    }
    if (i == argc - 1) {  // the last argument, which nothing follows
        std::string last = argv[i];
        if (last == "-output")
            warnings.push_back({last, "no name follows it; ignored, the target name comes from the source"});
        else if (last == "-report")
            warnings.push_back({last, "no name follows it; ignored, no report is written"});
        else if (last == "-evaluate")
            warnings.push_back({last, std::string("no word follows it; ignored, ") + mode_records(mode)});
        else if (last == "-pages")
            reading_unsaid = true;  // told once the reading is settled
        else if (last == "-dates")
            warnings.push_back({last, std::string("no word follows it; ignored, ") + dates_written(settings.dates)});
        else if (last == "-format")
            warnings.push_back({last, std::string("no word follows it; ignored, ") +
                                          format_written(settings.format, settings.format_named)});
        else if (last == "-strict")
            settings.strict = true;
        else if (last == "-combine")
            settings.combine = true;
        else {
            warnings.push_back({last, skipped_text(last), is_word(last.c_str())});
            if (warnings.back().word) line.sources.push_back(last);
        }
    }
    // A run of many (one table, or a folder of targets) places each page by its
    // year line unless told otherwise: in an archive, one line too many in one
    // source must not date every later page of that source wrong.
    if (!settings.reading_named && (settings.combine || into_folder(settings, target))) settings.reading = PAGES_FIND;
    if (reading_unsaid)
        warnings.push_back({"-pages", std::string("no word follows it; ignored, ") + pages_placed(settings.reading)});
    for (const char* word : unknown_words)
        warnings.push_back({std::string("-evaluate ") + word,
                            std::string("not one of the words day, month or year; ignored, ") + mode_records(mode)});
    for (const char* word : unknown_dates)
        warnings.push_back({std::string("-dates ") + word, std::string("not one of the words legacy or iso; ignored, ") +
                                                               dates_written(settings.dates)});
    for (const char* word : unknown_readings)
        warnings.push_back({std::string("-pages ") + word, std::string("not one of the words count or find; ignored, ") +
                                                               pages_placed(settings.reading)});
    for (const char* word : unknown_formats)
        warnings.push_back({std::string("-format ") + word, std::string("not one of the words csv or parquet; ignored, ") +
                                                                format_written(settings.format, settings.format_named)});
    if (!target.empty()) return COMMAND_CONVERT;
    if (!derive_target_name(argv[1], target, settings.format)) return COMMAND_NO_TARGET;
    const std::string source = argv[1];
    std::string folder = folder_with_the_dot(source, source.rfind('.'));
    if (!folder.empty())
        warnings.push_back({source, "the target name " + printable(target) + " comes from the dot in the folder name " +
                                        printable(folder) + "; name the target with -output"});
    return COMMAND_CONVERT;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv, const Settings& defaults) {
    CommandLine line;
    line.settings = defaults;
    line.what = read_arguments(argc, argv, line);
    return line;
}
