// What a run of many sources shares, whether into a folder or one table: the
// sources, with folders walked, and the summary at its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exit_status.h"
#include "messages.h"

// One source of a run of many: a file named, or a file found below a folder
// named.
struct ManySource {
    std::string path;   // as given, or the folder as given, '/', and the path below it
    std::string below;  // for a file found in a folder: its path below the folder; empty for one named
};

// Lists `given` with every folder among them walked (its regular files, names
// starting with '.' passed over, in byte order of their paths). A folder that
// cannot be read ends the list with its error line and EXIT_NO_SOURCE.
ExitStatus list_sources(const std::vector<std::string>& given, std::vector<ManySource>& sources, MessageLog& log);

// What a source of the run came to.
struct SourceOutcome {
    std::string name;
    ExitStatus status;
    std::int64_t warnings;
    std::int64_t found_elsewhere;  // of its warnings, pages found off where counting puts them
    bool passed_over;              // no page began in it: no target
};

// Sets up the log of one source of the run.
void source_log(MessageLog& own, const MessageLog& run_log, const std::string& name, std::int64_t& run_lines_left);

// What a run of many keeps while its sources are converted, one by one.
struct ManyRun {
    std::int64_t run_lines_left = RUN_WARNING_LIMIT;  // the warning lines all its sources may still show
    std::int64_t unshown = 0;
    std::vector<SourceOutcome> outcomes;
    ExitStatus first_failure = EXIT_CONVERTED;
    std::size_t failed = 0;
};

// Starts counting a run of `sources` sources (for the progress line too).
void start_many_run(ManyRun& run, MessageLog& log, std::size_t sources);

// Counts a source done: what its log and run came to, `bytes` read from it.
void count_source(ManyRun& run, MessageLog& log, const MessageLog& own, ExitStatus result, std::uint64_t bytes,
                  bool passed_over);

// After the last source: nothing when every source was clean; else a line for
// each source that gave warnings or failed (at most WARNING_LIMIT, then how
// many more) and one line of totals; then, when some source failed, the
// error line that names `target` and the first failure's status.
ExitStatus finish_many_run(ManyRun& run, MessageLog& log, const std::string& target);
