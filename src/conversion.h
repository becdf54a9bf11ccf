// The conversion run: opens the source and the target, converts page after
// page, and turns every failure into an exit status and one error line.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "csv_records.h"
#include "exit_status.h"
#include "messages.h"
#include "parquet_table.h"
#include "platform.h"
#include "run_report.h"
#include "source_reader.h"
#include "year_table.h"

// What convert_pages found.
enum ConvertResult : int {
    CONVERT_DONE = 0,
    CONVERT_TRUNCATED = 1,     // the last page lacked day rows; `cut` tells which
    CONVERT_READ_FAILED = 2,   // `in.error` tells why
    CONVERT_WRITE_FAILED = 3,  // `out.error` tells why
    CONVERT_INTERRUPTED = 4,   // a signal came, and the run goes on to write its report
};

// Reads every page of `in` into `table` and appends its records in `mode` to
// `out`, stopping at the first failed read or write. Writes no header and
// does not flush. On CONVERT_TRUNCATED, `cut` tells the cut page.
// With a `log`, what each page holds that does not read as expected is warned
// about; the bytes written are the same with or without one. `reading` places
// the pages, and `dates` is the form of the DATE column.
// The page that the source ends in, inside its day rows: its year, the line
// its year line stands on (or where counting puts it), and how many of its
// rows are there.
struct CutPage {
    int year;
    std::int64_t year_line;
    int rows;
    bool year_known;  // the year is the page's own, not the page before's
};

// `page_shortcut` false reads every page of -pages find by its rules alone
// (tests hold the pages at hand to them).
ConvertResult convert_pages(SourceStream& in, TargetStream& out, EvaluationMode mode, YearTable& table, CutPage& cut,
                            MessageLog* log = nullptr, PageReading reading = PAGES_COUNT,
                            DateStyle dates = DATES_LEGACY, bool page_shortcut = true);

// A page cut short holds no row for the days after its last one (`placed`
// has a bit for each day with a row, day 1 the lowest): in monthly and yearly
// records each of them that its year has counts among the invalid cells, so
// that no sum of a cut page looks complete; its daily records are those of the
// rows there. Marks those cells invalid in `table`.
void count_cut_days_invalid(YearTable& table, std::uint32_t placed);

// The name that stands for standard input as a source and standard output as
// a target.
constexpr char STANDARD_STREAM[] = "-";

// A source of a run that converts many: no target may be written into it.
struct RunSource {
    std::string name;
    FileIdentity identity;
};
// All the sources of such a run, with their identities indexed for the
// look-up as each target opens.
struct RunSources {
    std::vector<RunSource> list;
    IdentityIndex index;
};

// A run's target file: one source's target, or the one table of a run of
// many, opened by open_target_file and closed by close_target_file.
struct TargetFile {
    std::FILE* file = nullptr;
    std::string name;        // as messages name it
    bool removable = false;  // a regular file opened here: an interruption removes it
};

// What a target may not be (its identity among `protect`, then `also`) and
// how it is opened, as open_target takes them.
struct TargetChecks {
    std::vector<FileIdentity> protect;
    const IdentityIndex* also = nullptr;
    bool regular_only = false;
    bool likely_new = false;
};

// Opens the file `target.name` for writing, unbuffered, and registers it
// with the interruption handler as a `kind` ("target" or "table", as the
// interruption's line calls it); interruptions wait from before it is created
// or emptied until then. A file that may not be written into is left as it
// was and told by `refuse`, with the index open_target gives, which gives the
// status; any other failure is told here, with EXIT_NO_TARGET, `error` the
// errno of a failed open. After an interruption (one that the run goes on
// from) nothing is opened: the status is the signal's, 128 and its number,
// without a line.
ExitStatus open_target_file(TargetFile& target, const char* kind, const TargetChecks& checks, int& error,
                            MessageLog& log, const std::function<ExitStatus(std::size_t which)>& refuse);

// Closes a target file (standard output is flushed), unregistered first
// unless `keep_registered` (a target still to be removed). Returns 0, or the
// errno of a failed close.
int close_target_file(TargetFile& target, bool keep_registered = false);

// The memory of one conversion. A run of many takes it once and hands it to
// each of its sources in turn: nothing in it carries over from one to the next.
struct ConversionMemory {
    std::unique_ptr<SourceStream> in;
    std::unique_ptr<TargetStream> out;
    std::unique_ptr<YearTable> table;
    std::unique_ptr<PageReader> reader;
    std::unique_ptr<ParquetTable> parquet;  // taken when a target is Parquet, kept for the next source
};
// Takes it all; false when some of it is not there.
bool take_conversion_memory(ConversionMemory& memory);

// A file X.gz beside a file X among a run's sources (a packed copy kept):
// whether it unpacks to the same text.
enum PackedCopy : int {
    NOT_A_COPY = 0,
    SAME_TEXT = 1,   // passed over with a warning: its records would be X's again
    OTHER_TEXT = 2,  // two sources of one name: a folder run refuses them, one table warns and converts both
};

// How one source of a run of many is converted.
struct SourceRun {
    ConversionMemory* memory = nullptr;  // the run's, or null: the conversion takes its own
    const RunSources* run_sources = nullptr;  // none may be the target
    FileFacts facts;                   // what the run's look-up of the source told
    bool only_with_pages = false;  // a file found in a folder: no target, and a warning, unless a page begins in it
    bool regular_target_only = false;  // a target that is there must be a regular file: nothing waits on a FIFO
    bool target_folder_new = false;    // the target's folder was made by this run: the target is most likely new
    TargetStream* combined = nullptr;  // -combine: the one table, its header written; the target is not opened
    std::string combined_name;         // its name, for a failed write
    FileIdentity combined_identity{};  // its identity, when known: no source may be it
    bool combined_known = false;
    std::string prefix;                // with `combined`: the SOURCE field and its comma, before every record
    PackedCopy packed = NOT_A_COPY;    // the source is X.gz beside X, `plain_name`
    std::string plain_name;
    bool passed_over = false;          // out: the source held no page, or is a packed copy, and got no target
    std::uint64_t bytes_read = 0;      // out: the text read from it
    int target_error = 0;              // out: the errno of a failed create, write or close of the target
    bool ends_run = false;             // out: no later source can be converted (the one table takes no more)
    SourceTally tally;                 // out: the pages and records written, for the report
    std::string target_written;        // out: the target opened (the one table's name too), empty when none was
};

// Whether a page begins in `in`, set up and not yet read: read from its start
// to the first page. A read that fails counts as a page (the conversion then
// fails on it in its own words).
bool source_has_page(SourceStream& in, PageReading reading);

// Converts the file `source` into the file `target` and returns the exit
// status; warnings and the error line, if any, go to `log`. The target is
// never written when it is, through any name or link, the source or one of
// the run's sources (EXIT_NO_TARGET, the file left as it was).
ExitStatus run_conversion(const char* source, const std::string& target, const Settings& settings, MessageLog& log);
ExitStatus run_conversion(const char* source, const std::string& target, const Settings& settings, MessageLog& log,
                          SourceRun& run);
