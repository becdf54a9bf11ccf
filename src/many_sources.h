// What a run of many sources shares, whether into a folder or one table: the
// sources, with folders walked and each file looked up once, the checks that
// refuse the run before anything is opened, the one loop that converts them,
// and the summary at its end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "conversion.h"
#include "exit_status.h"
#include "messages.h"
#include "platform.h"

// One source of a run of many: a file named, or a file found below a folder
// named.
struct ManySource {
    std::string path;    // as given, or the folder as given, '/', and the path below it
    std::string below;   // for a file found in a folder: its path below the folder; empty for one named
    FileFacts facts;     // what its look-up told
    PackedCopy packed = NOT_A_COPY;
    std::size_t plain = 0;  // with `packed`: the index of X
};

// What the run writes, which a walk passes over as its own output: the CSV
// files in the target folder (its identity, when it is there), or the one
// table found where it is written (its name, or its identity when it is
// standard output kept in a file), and the report (its name),
// each when it is empty or begins as such a file does (a Parquet run's
// targets and table: named *.parquet, beginning "PAR1").
struct OwnOutput {
    std::vector<FileIdentity> folders;
    std::string table;
    std::string report;
    bool table_on_stdout = false;  // the table is standard output, a regular file known by its identity
    FileIdentity stdout_identity{};
    bool parquet = false;  // the run writes Parquet: its targets and its table end in .parquet and begin "PAR1"
};

// Lists `given` with every folder among them walked (its regular files, names
// starting with '.' passed over, in byte order of their paths), and the run's
// own output left out. A folder that cannot be read ends the list with its
// error line and EXIT_NO_SOURCE. With `walked`, every folder walked but the
// run's own target folders (and those below them) is listed there, by its
// path and identity: a target written into one would be read as a source by
// the next run. The sources are counted for the line of an interruption
// (count_sources), the sources found so far when a folder cannot be read.
ExitStatus list_sources(const std::vector<std::string>& given, const OwnOutput& own, std::vector<ManySource>& sources,
                        MessageLog& log, std::vector<RunSource>* walked = nullptr);

// Refuses (EXIT_REFUSED, one line) a run that reaches one file twice, by any
// names or folders: its records would be written twice.
ExitStatus refuse_repeated(const std::vector<ManySource>& sources, MessageLog& log);

// Finds each X.gz among `sources` whose X is one too, and tells by their
// text (each read as the conversion reads it: unpacked when its first bytes
// are gzip's) whether it is X's packed copy.
void find_packed_copies(std::vector<ManySource>& sources);

// Whether the files `a` and `b` hold the same text, each unpacked when its
// first bytes are gzip's; a file that cannot be read, or damaged gzip data,
// holds no text that is the same.
bool same_text(const std::string& a, const std::string& b);

// The sources as the conversion compares them with a target: none may be written into.
RunSources protected_sources(const std::vector<ManySource>& sources);

// Whether a page begins in the file `path`, read as `settings` say; a file
// that cannot be read counts as one that has (it fails on its own later).
bool page_begins_in(const std::string& path, const Settings& settings);

// Whether a failed write or create, with this errno, fails every later one
// too: no space, no quota, a file system that is read-only.
bool fails_every_later(int error);

// One source's conversion in a run of many: `index` in the list, its own log,
// and its run to fill.
using ConvertOne = std::function<ExitStatus(std::size_t index, MessageLog& own, SourceRun& run)>;

// What a run of many keeps while its sources are converted, one by one.
struct SourceOutcome {
    std::string name;
    ExitStatus status;
    std::int64_t warnings;
    std::int64_t found_elsewhere;  // of its warnings, pages found off where counting puts them
    bool passed_over;              // no page began in it, or it is a packed copy: no target
    bool packed_copy;              // passed over as the packed copy of another source
};
struct ManyRun {
    std::int64_t run_lines_left = RUN_WARNING_LIMIT;  // the warning lines all its sources may still show
    std::int64_t unshown = 0;
    std::vector<SourceOutcome> outcomes;
    ExitStatus first_failure = EXIT_CONVERTED;
    std::size_t failed = 0;
    std::size_t sources = 0;   // in the run
    int stopped_by = 0;        // the errno of a write that fails every later source, which ended the run
    PageReading reading = PAGES_FIND;  // how the run placed pages, which its summary says
};

// Converts each of `sources` with `convert_one`, in order (`many` starts anew
// but for its reading); a source that fails
// does not stop the others, but a failed write that would fail every later
// source ends the run there.
void convert_many(ManyRun& many, const std::vector<ManySource>& sources, MessageLog& log, const ConvertOne& convert_one);

// After the last source: nothing when every source was clean; else a line for
// each source that gave warnings or failed (at most WARNING_LIMIT, then how
// many more) and one line of totals; then, when some source failed, the
// error line that names `target` and the status: the first failure's, or
// EXIT_WRITE_FAILED when a write ended the run early; `more` ends that line
// (what became of the target).
ExitStatus finish_many_run(ManyRun& many, MessageLog& log, const std::string& target, const std::string& more = "");

// A write that failed after the last source, as the one table was ended
// (what it held back, a Parquet table's footer, its close): source `index`,
// the last whose records went into it, fails with status 74, and the run is
// stopped by `error`, as when such a write fails in a source's own run.
void fail_at_end(ManyRun& many, std::size_t index, int error);
