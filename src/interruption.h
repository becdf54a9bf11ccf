// An interrupted run (SIGINT, SIGTERM, SIGHUP) removes the target it was
// writing, which would end mid-record, says so in one line (in a run of many
// with how many sources were converted and how many not reached), and ends by
// the signal; targets finished before it stay. A second signal changes
// nothing. On Windows, Ctrl-C, Ctrl-Break and closing the console do the same.
#pragma once

#include <cstddef>
#include <string>

// Installs the handlers; a target is removed only while one is being written.
void watch_interruptions();

// A run that writes a report goes on after an interruption, to write it: the
// handler removes the target and tells it as ever, then only notes the
// signal, and the run stops at its next page or source; a second signal
// changes nothing there either (the run still writes its report, and ends by
// the first). Once a signal is noted, no target is created or emptied.
// Called before watch_interruptions.
void go_on_after_interruption();

// A run that goes on after an interruption reads no more sources: it writes
// its report now. A signal from here on (the first or a second) cuts none of
// its waits short, so that the report is written whole.
void reading_ended();

// The run that went on is over, its report written: from now on a signal
// ends the program at once, as without a report. Returns the signal that
// interrupted the run before, 0 when none did.
int stop_going_on();

// The signal that interrupted the run, 0 while none has.
int interruption_caught();

// Ends the program by `signal_number`, as the signal itself would have.
[[noreturn]] void end_by_interruption(int signal_number);

// From now on, an interruption removes the file `path` and writes `line`
// (one whole line, made by messages) to standard error.
void writing_target(const std::string& path, const std::string& line);

// The target is finished, or failed and is kept as it is: an interruption
// from now on removes nothing. While a source is at hand (source_begun), an
// interruption then waits until its end is counted (source_ended), so that
// the line never leaves out a source whose target stands.
void target_finished();

// An interruption waits from hold_interruptions until release_interruptions:
// from before a target is created or emptied until it is registered, so that
// no signal finds an empty or emptied target that it does not know of. Holds
// nest; the one that waited is told at the outermost release. A second signal
// while one waits changes nothing: the first is the one told.
void hold_interruptions();
void release_interruptions();

// The line an interruption writes while no target is being written (one
// whole line, made by messages): an interrupted run always says one line.
void when_nothing_is_written(const std::string& line);

// A run of many: from its start (hold_until_sources_counted) until its
// sources are counted (count_sources), an interruption waits, so that its
// line always tells how many sources were converted and how many not
// reached. A run that ends before it counts them lets a waiting one through
// with release_if_uncounted.
void hold_until_sources_counted();
void release_if_uncounted();

// A run of many: its sources, and each one's begin and end as they come; the
// line of an interruption then tells how many were converted, how many
// failed and how many were not reached (the one at hand is neither). The one
// source of a run of one is begun and ended too, without counts in the line.
void count_sources(std::size_t sources);
void source_begun();
void source_ended(bool converted);

// What the line of an interruption told of the source `index` (counted from
// 0 in the run's order): that it had ended, that it was at hand, or nothing
// (it was begun after the line, and is not reached). Only once one was caught.
enum SourceWhenTold : int {
    TOLD_AFTER_ITS_END = 0,
    TOLD_WHILE_AT_HAND = 1,
    TOLD_BEFORE_IT = 2,
};
SourceWhenTold source_when_told(std::size_t index);
