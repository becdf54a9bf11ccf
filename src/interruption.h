// An interrupted run (SIGINT, SIGTERM, SIGHUP) removes the target it was
// writing, which would end mid-record, says so in one line, and ends by the
// signal; targets finished before it stay.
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
