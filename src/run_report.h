// -report FILE: one CSV record for each source of a run, named or found while
// walking, and what became of it, written once the run ends, however it ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exit_status.h"
#include "messages.h"
#include "run_settings.h"

struct ManySource;

// What became of a source: the report's OUTCOME.
enum SourceFate : int {
    FATE_NOT_REACHED = 0,  // the run ended before it
    FATE_CONVERTED = 1,    // status 0, no warning
    FATE_WARNED = 2,       // status 0, with warnings
    FATE_FAILED = 3,       // any other status
    FATE_PASSED_OVER = 4,  // found in a folder, no page begins in it: no target, status 0
    FATE_INTERRUPTED = 5,  // a signal ended the run while it was converted
};

// What a conversion read and wrote of one source.
struct SourceTally {
    std::int64_t pages = 0;    // pages whose records were written
    std::int64_t records = 0;  // the records written of them
    int first_year = 0;        // the lowest and the highest year of those pages
    int last_year = 0;
    PageReading reading = PAGES_COUNT;  // how its pages were placed
};

// Counts a page whose records in `mode` were written: as many as its
// days that exist (daily), 12 (monthly) or 1 (yearly).
void count_page(SourceTally& tally, EvaluationMode mode, const YearTable& table);

struct ReportRecord {
    std::string source;  // as the run names it, and the combined table's SOURCE
    SourceFate fate = FATE_NOT_REACHED;
    int status = 0;
    std::int64_t warnings = 0;
    SourceTally tally;
    std::string target;  // the target that stands when the report is written; empty when none does
};

struct RunReport {
    std::string name;  // the file after -report, "-" for standard output
    bool started = false;  // the run went past the checks that refuse it: the report is written
    std::vector<ReportRecord> records;
};

// The report's first line.
constexpr std::string_view REPORT_HEADER = "SOURCE,OUTCOME,STATUS,WARNINGS,PAGES,FIRST_YEAR,LAST_YEAR,RECORDS,READING,TARGET";

// A name as a field of a table: quoted as RFC 4180 asks when it must be, and
// each LF in it written as CR LF, as every LF of the table is. The combined
// table's SOURCE and the report's SOURCE and TARGET.
std::string table_field(std::string_view name);

// Refuses (EXIT_REFUSED, one line) a report that is one of `sources`, by its
// name or a link or as the same file, or one of `targets` ("-" for standard
// output); otherwise starts the report with every source not reached yet.
ExitStatus start_report(RunReport& report, const std::vector<ManySource>& sources,
                        const std::vector<std::string>& targets, MessageLog& log);

// What became of source `index`: its status, its warnings, whether it was
// passed over, what was counted, and its target, when one was opened.
void note_source(RunReport& report, std::size_t index, ExitStatus status, std::int64_t warnings, bool passed_over,
                 const SourceTally& tally, const std::string& target);

// Source `index` failed after all with `status` (the table its records went
// into could not be ended, after it).
void note_failure(RunReport& report, std::size_t index, ExitStatus status);

// The target `target` is gone (a table that could not be completed, removed):
// no record names it.
void forget_target(RunReport& report, const std::string& target);

// The run was interrupted by `signal_number` while source `index` was
// converted (or before it, when the run had not yet begun it): it is marked
// interrupted with the status a shell shows, its target gone, and a target
// named by an earlier source that is no longer there (a combined table
// removed) is left out too.
void note_interruption(RunReport& report, std::size_t index, int signal_number);

// The report as it is written: the header and a record for each source, each line ending in CR LF.
std::string report_text(const RunReport& report);

// Writes the report once the run has ended with `status`, and returns the
// run's status: a report that cannot be created (EXIT_NO_TARGET) or written
// (EXIT_WRITE_FAILED) has its error line, and its status only where the run's
// is 0.
ExitStatus write_report(const RunReport& report, ExitStatus status, MessageLog& log);
