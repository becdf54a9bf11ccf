// Reads the command line: the source name and the -output and -evaluate
// switches. It prints nothing; it tells the run what to do.
#pragma once

#include <string>
#include <vector>

#include "csv_records.h"
#include "page_layout.h"
#include "year_table.h"

// What the switches settle for a conversion.
struct Settings {
    EvaluationMode mode = MODE_DAY;     // -evaluate day|month|year
    PageReading reading = PAGES_COUNT;  // -pages count|find
    DateStyle dates = DATES_LEGACY;     // -dates legacy|iso
    bool strict = false;                // -strict: a run with warnings fails
    bool output_named = false;          // the target was named with -output
};

// What the run is to do.
enum CommandLineResult : int {
    COMMAND_CONVERT = 0,    // a target name is known: convert
    COMMAND_USAGE = 1,      // no source named: show the usage screen and wait
    COMMAND_NO_TARGET = 2,  // no target name can be formed
    COMMAND_HELP = 3,       // --help or -h: show the usage screen without waiting
    COMMAND_VERSION = 4,    // --version
};

// One argument that the command line skips or reads otherwise than its writer
// may have meant: the argument, and "<what>; <what was done>".
struct ArgumentWarning {
    std::string argument;
    std::string text;
    bool word = false;  // a word that no switch takes: a source when the target is a folder
};

// `settings.mode` changes only when -evaluate is given with one of the words
// day, month or year, `settings.reading` only with -pages count or find, and
// -strict sets `settings.strict`. Arguments that are skipped are added to
// `warnings`.
CommandLineResult parse_command_line(int argc, const char* const* argv, std::string& target, Settings& settings,
                                     std::vector<ArgumentWarning>& warnings);

// Derives the target name from the source name: the part before its last '.'
// at a position of at least 1 (path separators included), followed by ".csv".
// Returns false when there is no such dot.
bool derive_target_name(const std::string& source, std::string& target);

// Whether a name after -output names a folder by its form: it ends with a path
// separator.
bool names_folder(const std::string& name);
