// Reads the command line: the source name, the -output and -evaluate
// switches, and the usage screen shown when no source is named.
#pragma once

#include <string>
#include <vector>

// What parse_command_line found, beyond 0 (a target name is known), 1 (the
// usage screen was shown) and 2 (no target name can be formed).
constexpr int COMMAND_LINE_ANSWERED = 3;  // --help, -h or --version was answered

// One argument that the command line skips or reads otherwise than its writer
// may have meant: the argument, and "<what>; <what was done>".
struct ArgumentWarning {
    std::string argument;
    std::string text;
};

// Returns 0 when a target name is known, 1 after the usage screen, 2 when no
// target name can be formed, COMMAND_LINE_ANSWERED after --help, -h or
// --version as the first argument. `mode` changes only when -evaluate is given
// with one of the words day, month or year. Arguments that are skipped are
// added to `warnings`.
int parse_command_line(int argc, const char* const* argv, std::string& target, int& mode,
                       std::vector<ArgumentWarning>& warnings);

// Derives the target name from the source name: the part before its last '.'
// at a position of at least 1 (path separators included), followed by ".csv".
// Returns false when there is no such dot.
bool derive_target_name(const std::string& source, std::string& target);

// Writes the usage screen to standard output, then, when `wait` is set, reads
// one character from standard input, so that a console window stays open
// until Enter is pressed.
void print_usage(bool wait = true);

// "quorva2csv <version>" and a line end on standard output.
void print_version();
