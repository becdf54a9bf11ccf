// An interrupted run (SIGINT, SIGTERM, SIGHUP) removes the target it was
// writing, which would end mid-record, says so in one line (in a run of many
// with how many sources were converted and how many not reached), and ends by
// the signal; targets finished before it stay. A second signal changes
// nothing. On Windows, Ctrl-C, Ctrl-Break and closing the console do the same.
#pragma once

#include <string>

// Installs the handlers; a target is removed only while one is being written.
void watch_interruptions();

// A run that writes a report goes on after an interruption, to write it: the
// handler removes the target and tells it as ever, then only notes the
// signal, and the run stops at its next page or source. Called before
// watch_interruptions.
void go_on_after_interruption();

// The signal that interrupted the run, 0 while none has.
int interruption_caught();

// Ends the program by `signal_number`, as the signal itself would have.
[[noreturn]] void end_by_interruption(int signal_number);

// From now on, an interruption removes the file `path` and writes `line`
// (one whole line, made by messages) to standard error.
void writing_target(const std::string& path, const std::string& line);

// The target is finished, or failed and is kept as it is: an interruption
// from now on removes nothing.
void target_finished();

// An interruption waits from hold_interruptions until release_interruptions:
// from before a target is created or emptied until it is registered, so that
// no signal finds an empty or emptied target that it does not know of.
void hold_interruptions();
void release_interruptions();

// The line an interruption writes while no target is being written (one
// whole line, made by messages): an interrupted run always says one line.
void when_nothing_is_written(const std::string& line);

// A run of many: its sources, and each one's end as it comes; the line of an
// interruption then tells how many were converted, how many failed and how
// many were not reached.
void count_sources(std::size_t sources);
void source_begun();
void source_ended(bool converted);
