// The usage screen, shown when no source is named or on --help, and the
// version line.
#pragma once

// Writes the usage screen to standard output, then, when `wait` is set, reads
// one character from standard input, so that a console window stays open
// until Enter is pressed.
void print_usage(bool wait = true);

// "quorva2csv <version>" and a line end on standard output.
void print_version();

// The help on standard output: every form of the command and every switch,
// a line each.
void print_help();
