// An interrupted run (SIGINT, SIGTERM, SIGHUP) removes the target it was
// writing, which would end mid-record, says so in one line, and ends by the
// signal; targets finished before it stay.
#pragma once

#include <string>

// Installs the handlers; a target is removed only while one is being written.
void watch_interruptions();

// From now on, an interruption removes the file `path` and writes `line`
// (one whole line, made by messages) to standard error.
void writing_target(const std::string& path, const std::string& line);

// The target is finished, or failed and is kept as it is: an interruption
// from now on removes nothing.
void target_finished();
