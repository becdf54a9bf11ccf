// Reads the command line: the source name, the -output and -evaluate
// switches, and the usage screen shown when no source is named.
#pragma once

#include <string>

// Returns 0 when a target name is known, 1 after the usage screen, 2 when no
// target name can be formed. `mode` changes only when -evaluate is given with
// one of the words day, month or year.
int parse_command_line(int argc, const char* const* argv, std::string& target, int& mode);

// Derives the target name from the source name: the part before its last '.'
// at a position of at least 1 (path separators included), followed by ".csv".
// Returns false when there is no such dot.
bool derive_target_name(const std::string& source, std::string& target);

// Writes the usage screen to standard output, then reads one character from
// standard input, so that a console window stays open until Enter is pressed.
void print_usage();
