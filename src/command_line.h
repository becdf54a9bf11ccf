// Reads the command line: the source name and the -output and -evaluate
// switches. It prints nothing; it tells the run what to do.
#pragma once

#include <string>
#include <vector>

#include "run_settings.h"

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
    bool word = false;  // a word that no switch takes: one of `sources`, read only when the target is a folder
};

// What the command line asks for.
struct CommandLine {
    CommandLineResult what = COMMAND_USAGE;
    std::string target;                     // for COMMAND_CONVERT
    Settings settings;
    std::vector<std::string> sources;       // argument 1, then every word that no switch takes
    std::vector<ArgumentWarning> warnings;  // in the order of the arguments, then of what they settle
};

// Reads the arguments. `settings` starts as `defaults`; its mode changes only
// when -evaluate is given with one of the words day, month or year, its
// reading only with -pages count or find (a run of many, -combine or into a
// folder, reads with PAGES_FIND unless -pages names a reading), its dates only
// with -dates legacy or iso, and -strict sets `strict`.
CommandLine parse_command_line(int argc, const char* const* argv, const Settings& defaults = Settings{});

// Derives the target name from the source name: the part before its last '.'
// at a position of at least 1 (path separators included), followed by ".csv".
// Returns false when there is no such dot.
bool derive_target_name(const std::string& source, std::string& target, TargetFormat format = FORMAT_CSV);

// The target's ending in `format`: ".csv" or ".parquet".
const char* format_ending(TargetFormat format);

// Whether `name` ends in ".parquet": a target so named is a Parquet table
// unless -format says otherwise.
bool names_parquet(const std::string& name);

// Whether `arg` is one of this program's switches, such as -evaluate: one that
// stands where the source should is told as such.
bool is_switch_name(const std::string& arg);

// Whether a name after -output names a folder by its form: it ends with a path
// separator.
bool names_folder(const std::string& name);

// Whether the run writes a target for each source into a folder: -output
// names one, by its form or as it exists.
bool into_folder(const Settings& settings, const std::string& target);
