// The conversion run. Every failure ends the run with its own exit status and
// one error line; the target always holds a prefix of the full output.
#include "conversion.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "gzip_input.h"
#include "interruption.h"
#include "page_warnings.h"
#include "platform.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// Why the source could not be read: what is wrong with its gzip data, or the system's reason.
std::string read_failure(const SourceStream& in) { return in.failure != nullptr ? in.failure : reason_of(in.error); }

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Where the unbuffered `file` stands in its file, as its system tells it
// (its blocks are written past the stream on POSIX systems): just past the
// last byte written through it, also when its writes are appended (>>). -1,
// errno set, when it cannot tell.
std::int64_t write_position(std::FILE* file) {
    errno = 0;
#ifdef _WIN32
    return _ftelli64(file);
#else
    return static_cast<std::int64_t>(lseek(fileno(file), 0, SEEK_CUR));
#endif
}

}  // namespace

ExitStatus open_target_file(TargetFile& target, const char* kind, const TargetChecks& checks, int& error,
                            MessageLog& log, const std::function<ExitStatus(std::size_t which)>& refuse) {
    // Built before the file is made: nothing is left to do between its
    // making and its registering but to publish the line.
    const std::string line = interrupted_line(log, target.name, kind);
    std::size_t which = 0;
    error = 0;
    // A FIFO or a device is neither created nor emptied, and its open may
    // wait for a reader: an interruption is not held off from it. A target
    // whose folder this run made is new: nothing to look up.
    bool hold = true;
    if (!checks.likely_new) {
        const FileFacts before = path_facts(target.name.c_str());
        hold = !before.exists || before.regular;
    }
    if (hold) hold_interruptions();
    // Once an interruption is noted (a run that goes on to write its report),
    // no target is created or emptied: an earlier run's stays as it is.
    if (const int signal_number = interruption_caught(); signal_number != 0) {
        if (hold) release_interruptions();
        return static_cast<ExitStatus>(128 + signal_number);
    }
    const TargetOpening opening = open_target(target.name.c_str(), checks.protect, target.file, which, error,
                                              checks.regular_only, &target.removable, checks.also,
                                              checks.likely_new);
    if (opening == TARGET_OPENED && target.removable) writing_target(target.name, line);
    if (hold) release_interruptions();
    switch (opening) {
        case TARGET_OPENED: break;
        case TARGET_IS_PROTECTED: return refuse(which);
        case TARGET_NOT_REGULAR:
            return report_error(log, EXIT_NO_TARGET, "cannot create target", target.name,
                                "it is there and is no regular file; nothing is written to it");
        case TARGET_OPEN_FAILED:
            return report_error(log, EXIT_NO_TARGET, "cannot create target", target.name, reason_of(error));
    }
    std::setvbuf(target.file, nullptr, _IONBF, 0);  // one write per full block
    return EXIT_CONVERTED;
}

int close_target_file(TargetFile& target, bool keep_registered) {
    if (target.removable && !keep_registered) target_finished();
    errno = 0;
    const int failed = target.file == stdout ? std::fflush(stdout) : std::fclose(target.file);
    target.file = nullptr;
    return failed != 0 ? (errno != 0 ? errno : EIO) : 0;
}

void count_cut_days_invalid(YearTable& table, std::uint32_t placed) {
    int after = 0;  // the days up to the last row there
    for (std::uint32_t p = placed; p != 0; p >>= 1) ++after;
    for (int d = after; d < DAYS; ++d)
        for (int m = 0; m < MONTHS; ++m)
            if (table.value[d][m] == CELL_BLANK && day_exists(table.year, m + 1, d + 1))
                table.value[d][m] = CELL_UNREADABLE;
}

namespace {

// The pages of `in` from `page` on, which `reader` has just read into
// `table`: as convert_pages goes on after its first read. With a `tally`,
// the pages and records written are counted; into a Parquet table, `sent`
// keeps the tally as it stood after the page in which the last row group
// went out (some of that page's rows in it, maybe all).
ConvertResult convert_from(PageResult page, SourceStream& in, TargetStream& out, EvaluationMode mode, YearTable& table,
                           PageReader& reader, CutPage& cut, MessageLog* log, DateStyle dates,
                           SourceTally* tally = nullptr, SourceTally* sent = nullptr) {
    PageWarnings warnings;
    start_page_warnings(warnings, reader.reading, dates);
    std::string lacking;  // a Parquet table's first date that the calendar lacks, told once a source
    bool lacking_told = false;
    std::int64_t groups_before = 0;  // the row groups a Parquet table had written before the page
    for (;; page = read_year_page(in, table, reader)) {
        if (log != nullptr) {
            report_findings(*log, warnings, reader.report);
            progress_tick(*log, in.bytes_read);
        }
        switch (page) {
            case PAGE_NONE: break;
            case PAGE_FAILED: return CONVERT_READ_FAILED;
            case PAGE_READ:
            case PAGE_TRUNCATED:
                if (page == PAGE_TRUNCATED && mode != MODE_DAY) count_cut_days_invalid(table, reader.rows.placed);
                groups_before = out.parquet != nullptr ? out.parquet->file.groups_written : 0;
                if (out.parquet != nullptr) {
                    parquet_table_page(*out.parquet, table.year, table, lacking);
                    if (!lacking.empty() && !lacking_told && log != nullptr) {
                        warn_at_line(*log, reader.report.year_line,
                                     "the date " + lacking +
                                         " is no day of the calendar; its record's DATE is left empty in the Parquet "
                                         "table and DATE_TEXT holds it as the CSV would (told for the first such "
                                         "record of the source only)");
                    }
                    lacking_told = lacking_told || !lacking.empty();
                } else if (out.record_prefix.empty())
                    write_records(out, mode, table.year, table, dates);
                else
                    write_records_behind(out, out.record_prefix, mode, table.year, table, dates);
                if (out.error) return CONVERT_WRITE_FAILED;
                if (tally != nullptr) count_page(*tally, mode, table);
                if (tally != nullptr && sent != nullptr && out.parquet != nullptr &&
                    out.parquet->file.groups_written != groups_before)
                    *sent = *tally;
                break;
        }
        if (interruption_caught() != 0) return CONVERT_INTERRUPTED;
        if (page == PAGE_NONE || page == PAGE_TRUNCATED) {
            if (log != nullptr) {
                AfterEndOfText after{};  // nothing after a Ctrl-Z when none ended the input
                after_end_of_text(in, after);
                finish_page_warnings(*log, warnings, reader.report, after);
            }
            if (page == PAGE_NONE) return CONVERT_DONE;
            // Read off its lines, the page cut is the one whose year line the
            // search found.
            const PageReport& report = reader.report;
            const Placement& p = report.placement;
            const bool elsewhere = p.found_line != 0 && !report.year_read;
            cut = {elsewhere ? p.found_year : table.year, elsewhere ? p.found_line : report.year_line, report.rows,
                   elsewhere || report.year_read};
            return CONVERT_TRUNCATED;
        }
    }
}

// A page of its own: its rows proven and its year read from its year line.
bool is_proven_page(PageResult page, const PageReader& reader) {
    return (page == PAGE_READ || page == PAGE_TRUNCATED) && reader.report.proven && reader.report.year_read;
}

// Whether a page is proven in `in`, from `page` on, which `reader` has just
// read. A read that fails counts as a page (the conversion then fails on it
// in its own words).
bool page_proven_from(PageResult page, SourceStream& in, YearTable& table, PageReader& reader) {
    for (;; page = read_year_page(in, table, reader)) {
        if (page == PAGE_FAILED) return true;
        if (page == PAGE_NONE) return false;
        if (is_proven_page(page, reader)) return true;
        if (page == PAGE_TRUNCATED) return false;
    }
}

}  // namespace

ConvertResult convert_pages(SourceStream& in, TargetStream& out, EvaluationMode mode, YearTable& table, CutPage& cut,
                            MessageLog* log, PageReading reading, DateStyle dates, bool page_shortcut) {
    PageReader reader;
    start_page_reader(reader, reading);
    reader.shortcut = page_shortcut;
    const PageResult first = read_year_page(in, table, reader);
    return convert_from(first, in, out, mode, table, reader, cut, log, dates);
}

bool source_has_page(SourceStream& in, PageReading reading) {
    if (source_fill(in) != 0) return true;  // it fails on its own when converted
    std::unique_ptr<YearTable> table(new (std::nothrow) YearTable);
    std::unique_ptr<PageReader> reader(new (std::nothrow) PageReader);
    if (!table || !reader) return true;  // read it then, as any other
    table->year = 0;
    start_page_reader(*reader, reading);
    return page_proven_from(read_year_page(in, *table, *reader), in, *table, *reader);
}

bool take_conversion_memory(ConversionMemory& memory) {
    memory.in.reset(new (std::nothrow) SourceStream);
    memory.out.reset(new (std::nothrow) TargetStream);
    memory.table.reset(new (std::nothrow) YearTable);
    memory.reader.reset(new (std::nothrow) PageReader);
    return memory.in && memory.out && memory.table && memory.reader;
}

ExitStatus run_conversion(const char* source, const std::string& target, const Settings& settings, MessageLog& log) {
    SourceRun alone;
    return run_conversion(source, target, settings, log, alone);
}

namespace {

// The source of a run, opened, and what its look-up told.
struct OpenSource {
    std::unique_ptr<std::FILE, FileCloser> opened;  // closed after the stream reading it goes
    std::FILE* file = stdin;
    FileFacts facts;
    std::string name;  // as messages name it
};

// Sets `in` to read the source from its start: a regular file opened by name
// up to the size it had then (a file of some pseudo file systems says 0 bytes
// and holds more: it is read to its end).
void start_reading(SourceStream& in, const OpenSource& src) {
    source_from_file(in, src.file);
    if (src.opened && src.facts.regular && src.facts.size > 0) source_size_known(in, src.facts.size);
}

// Opens `source` ("-" for standard input) and reads its first block: a source
// that cannot be read (a failing device) is told before anything is created.
ExitStatus open_source(const char* source, OpenSource& src, SourceStream& in, MessageLog& log) {
    const bool from_stdin = std::strcmp(source, STANDARD_STREAM) == 0;
    src.name = from_stdin ? "standard input" : source;
    if (!from_stdin) {
        src.opened.reset(open_file(source, "rb"));
        if (!src.opened) {
            // A folder cannot be opened for reading on every system: told in the same words everywhere.
            const int error = errno;
            return report_error(log, EXIT_NO_SOURCE, "cannot open source", src.name,
                                is_directory(source) ? "Is a directory" : reason_of(error));
        }
        src.file = src.opened.get();
    }
    src.facts = stream_facts(src.file);
    if (src.facts.folder) return report_error(log, EXIT_NO_SOURCE, "cannot open source", src.name, "Is a directory");
    std::setvbuf(src.file, nullptr, _IONBF, 0);  // read in our own blocks
    start_reading(in, src);
    if (source_fill(in) != 0)
        return report_error(log, EXIT_NO_SOURCE, "cannot read source", src.name, read_failure(in));
    return EXIT_CONVERTED;
}

// The target of a run: a file, standard output, or the run's one table,
// which its run opened (`file` is null then).
struct OpenTarget : TargetFile {
    TargetStream* out = nullptr;
    std::uint64_t records_from = 0;  // where the source's records begin in what `out` writes
    ParquetMark rows_from{};         // in a Parquet table: where the source's rows begin
};

ExitStatus refuse_as_source(MessageLog& log, const std::string& target_name, const RunSources* sources,
                            std::size_t which, bool own_first) {
    const bool is_own = own_first && which == 0;
    return report_error(log, EXIT_NO_TARGET, "cannot create target", target_name,
                        is_own ? "it is the source file"
                               : "it is the source " + printable(sources->list[which - (own_first ? 1 : 0)].name));
}

// Opens the target, never the source (looked at first, when its identity is known)
// nor one of the run's other sources, and writes its header.
ExitStatus open_run_target(const std::string& target, const OpenSource& src, SourceRun& run,
                           const Settings& settings, ConversionMemory& memory, OpenTarget& dest, MessageLog& log) {
    const RunSources* others = run.run_sources;
    const IdentityIndex* also = others != nullptr ? &others->index : nullptr;
    std::vector<FileIdentity> protect;
    const bool own_first = src.facts.regular;
    if (own_first) protect.push_back(src.facts.identity);
    std::size_t which = 0;
    if (run.combined != nullptr) {
        // The one table takes no byte of a source that is the table itself.
        if (own_first && run.combined_known && src.facts.identity == run.combined_identity)
            return report_error(log, EXIT_REFUSED, "a target is one of the sources", src.name,
                                "the combined table " + printable(run.combined_name) + " is that file");
        dest.name = run.combined_name;
        run.combined->record_prefix = run.prefix;
        dest.records_from = run.combined->flushed + run.combined->used;
        if (run.combined->parquet != nullptr) dest.rows_from = parquet_table_mark(*run.combined->parquet);
        return EXIT_CONVERTED;
    }
    if (target == STANDARD_STREAM) {
        dest.name = "standard output";
        FileIdentity existing;
        if (stream_identity(stdout, existing) && find_protected(existing, protect, also, which))
            return refuse_as_source(log, dest.name, others, which, own_first);
        dest.file = stdout;
    } else {
        dest.name = target;
        // Told before opening, so that a source that may not be written is
        // named as the source all the same (a run of many checked every
        // target so before its first source).
        FileIdentity existing;
        if (run.run_sources == nullptr && file_identity(target.c_str(), existing) &&
            find_identity(existing, protect, which))
            return refuse_as_source(log, dest.name, others, which, own_first);
        // A link planted since is caught at the open, before anything is emptied.
        int error = 0;
        const ExitStatus opened = open_target_file(
            dest, "target", {protect, also, run.regular_target_only, run.target_folder_new}, error, log,
            [&](std::size_t at) { return refuse_as_source(log, dest.name, others, at, own_first); });
        if (opened != EXIT_CONVERTED) {
            run.target_error = error;
            return opened;
        }
    }
    std::setvbuf(dest.file, nullptr, _IONBF, 0);  // one write per full block
    target_to_file(*dest.out, dest.file);
    if (settings.format == FORMAT_PARQUET) {
        if (!memory.parquet) memory.parquet.reset(new (std::nothrow) ParquetTable);
        if (!memory.parquet) {
            dest.out->error = ENOMEM;
            return EXIT_CONVERTED;  // told as a failed write
        }
        dest.out->parquet = memory.parquet.get();
        parquet_table_start(*dest.out->parquet, *dest.out, settings.mode, settings.dates, false);
        dest.records_from = dest.out->flushed + dest.out->used;
        dest.rows_from = parquet_table_mark(*dest.out->parquet);
        return EXIT_CONVERTED;
    }
    write_header(*dest.out, settings.mode);
    dest.records_from = dest.out->flushed + dest.out->used;
    return EXIT_CONVERTED;
}

// What is done with the records of a source whose gzip data proved damaged:
// zlib hands out a member's bytes before its check sum is compared at its
// end, so they may be wrong. None is kept where they can be taken back: a
// target file opened here is removed once closed (`remove_after` is set), the
// records not yet written are dropped, and the table of a run of many is cut
// back to where they began; what a stream or a Parquet row group took
// already is told (the report then counts what stands: for a row group, the
// pages up to the one in which the last went out, `sent`). Returns the words
// for the error line.
std::string take_back_records(OpenTarget& dest, SourceRun& run, const SourceTally& sent, bool& remove_after) {
    TargetStream& out = *dest.out;
    const std::string why = ", as records unpacked from damaged data may be wrong";
    if (dest.removable) {
        remove_after = true;
        out.used = 0;
        return "the target " + printable(dest.name) + " is removed" + why;
    }
    const bool table = run.combined != nullptr;
    if (out.parquet != nullptr) {
        // Rows are held until their row group is full: those not yet written are dropped. Nothing else in
        // the file changes while they are held, so the bytes written stand where they stood (the report
        // reads that as every record taken back).
        const std::int64_t rows = parquet_table_mark(*out.parquet).total - dest.rows_from.total;
        if (const std::int64_t gone = parquet_table_rewind(*out.parquet, dest.rows_from); gone > 0) {
            const PageReading reading = run.tally.reading;
            run.tally = sent;
            run.tally.records = gone;
            run.tally.reading = reading;
            return printable(dest.name) + " took " + std::to_string(gone) +
                   " of its records already in a row group, which cannot be taken back; the " +
                   std::to_string(rows - gone) + " after them are taken back" + why;
        }
        return table ? "its records are taken back from the table " + printable(dest.name) + why
                     : "none of its records is written to " + printable(dest.name) + why;
    }
    if (out.flushed <= dest.records_from) {
        out.used = static_cast<std::size_t>(dest.records_from - out.flushed);
        return table ? "its records are taken back from the table " + printable(dest.name) + why
                     : "none of its records is written to " + printable(dest.name) + why;
    }
    if (table && run.combined_known && out.error == 0) {
        // The file holds what this run wrote from where it stood when the run
        // began (an earlier table's end, with >>): the stream stands just past
        // its last write, and the records began as many bytes back as were
        // written since.
        const std::int64_t at = write_position(out.file);
        const std::uint64_t since = out.flushed - dest.records_from;
        int error = at >= 0 && static_cast<std::uint64_t>(at) >= since ? 0 : (errno != 0 ? errno : EIO);
        if (error == 0) error = cut_file_at(out.file, static_cast<std::uint64_t>(at) - since);
        if (error != 0) {
            out.error = error;
            return "its records could not be taken back from the table " + printable(dest.name) + " (" +
                   reason_of(error) + ")" + why;
        }
        out.flushed = dest.records_from;
        out.used = 0;
        return "its records are taken back from the table " + printable(dest.name) + why;
    }
    return printable(dest.name) + " took " + std::to_string(out.flushed - dest.records_from) +
           " bytes of its records already, which cannot be taken back" + why;
}

// Writes what is collected and closes a target opened for the run; returns
// the errno of a failed close, 0 when it did not fail.
int close_run_target(OpenTarget& dest, ConvertResult result, bool to_be_removed) {
    TargetStream& out = *dest.out;
    if (dest.file == nullptr) {
        out.record_prefix = {};  // the one table goes on with the next source
        return 0;
    }
    if (result == CONVERT_INTERRUPTED) {
        // The handler removed the target it knew of; one opened as the signal came is removed here.
        if (dest.removable) {
            target_finished();
            std::fclose(dest.file);
            std::remove(dest.name.c_str());
            return 0;
        }
    } else if (result != CONVERT_WRITE_FAILED) {
        // A Parquet table ends with its footer, whatever the source came to: the records read are all there.
        if (out.parquet != nullptr) parquet_table_finish(*out.parquet);
        target_finish(out);
    }
    // From here on an interruption leaves the target: all of it is written, or kept as a failed run keeps it.
    // A target to be removed stays registered until it is gone.
    return close_target_file(dest, to_be_removed);
}

// What the run came to: the one error line of a failure, and its status.
// `removed` tells a Parquet file removed after its write or close failed.
ExitStatus report_outcome(ConvertResult result, const CutPage& cut, const OpenSource& src, SourceStream& in,
                          const OpenTarget& dest, int close_error, const std::string& taken_back, bool removed,
                          const Settings& settings, SourceRun& run, MessageLog& log) {
    const std::string unfinished = removed ? "; the Parquet file cannot be completed and is removed" : "";
    const TargetStream& out = *dest.out;
    // Interrupted: a read or write the signal cut short is no failure of the source's.
    if (result == CONVERT_INTERRUPTED || interruption_caught() != 0)
        return static_cast<ExitStatus>(128 + interruption_caught());
    if (result == CONVERT_WRITE_FAILED || out.error) {
        run.target_error = out.error;
        return report_error(log, EXIT_WRITE_FAILED, "cannot write target", dest.name,
                            reason_of(out.error) + unfinished);
    }
    if (close_error != 0) {
        run.target_error = close_error;
        return report_error(log, EXIT_WRITE_FAILED, "cannot close target", dest.name,
                            reason_of(close_error) + unfinished);
    }
    // A file cut while it was read ends early at a page's end as readily as
    // inside one, or inside a gzip member: the pages after the cut are
    // missing whatever the reading made of its end.
    // A plain file read to as many bytes as it held lost none of them.
    const bool read_whole = !in.gzip && static_cast<std::int64_t>(in.bytes_read) >= src.facts.size;
    if (src.facts.regular && !read_whole) {
        const FileFacts now = stream_facts(src.file);
        if (now.regular && now.size < src.facts.size)
            return report_error(log, EXIT_NO_SOURCE, "source changed while it was read", src.name,
                                "it holds " + std::to_string(now.size) + " bytes now and held " +
                                    std::to_string(src.facts.size) + " when it was opened; pages may be missing" +
                                    (taken_back.empty() ? "" : "; " + taken_back));
    }
    if (result == CONVERT_READ_FAILED || !taken_back.empty())
        return report_error(log, EXIT_NO_SOURCE, "cannot read source", src.name,
                            read_failure(in) + (taken_back.empty() ? "" : "; " + taken_back));
    if (in.gzip && gzip_trailing_at(*in.gzip) >= 0)
        warn_at_line(log, in.line_number,
                     "the bytes from offset " + std::to_string(gzip_trailing_at(*in.gzip)) +
                         " of the file on begin no gzip member; ignored, every record before them is written");
    if (result == CONVERT_TRUNCATED)
        return report_error(log, EXIT_TRUNCATED, "source ends inside the day rows of a page", src.name,
                            (cut.year_known ? "the page of year " + std::to_string(cut.year) +
                                                  " (its year line is line " + std::to_string(cut.year_line) + ")"
                                            : "the page whose year line the line count puts on line " +
                                                  std::to_string(cut.year_line) + " (no year there; it took " +
                                                  std::to_string(cut.year) + " of the page before)") +
                                " is incomplete: " + std::to_string(cut.rows) + " of its " + std::to_string(DAYS) +
                                " day rows are there" +
                                (settings.mode == MODE_DAY ? ""
                                                           : "; the days without a row count among the invalid "
                                                             "cells of its " +
                                                                 std::string(settings.mode == MODE_MONTH
                                                                                 ? "monthly records"
                                                                                 : "yearly record")));
    run.bytes_read = in.bytes_read;
    if (settings.strict && log.given > 0)
        return report_error(log, EXIT_STRICT, "warnings under -strict", src.name,
                            std::to_string(log.given) + (log.given == 1 ? " warning" : " warnings") +
                                " made the run fail; the target is written in full");
    finish_warnings(log);
    return EXIT_CONVERTED;
}

}  // namespace

ExitStatus run_conversion(const char* source, const std::string& target, const Settings& settings, MessageLog& log,
                          SourceRun& run) {
    // All the memory of the run is taken here, before any file is opened,
    // unless a run of many took it for all its sources.
    OpenSource src;  // closed after `in` goes, which reads from it
    ConversionMemory own_memory;
    if (run.memory == nullptr && !take_conversion_memory(own_memory))
        return report_error(log, EXIT_NO_MEMORY, "cannot allocate memory", source, "");
    ConversionMemory& memory = run.memory != nullptr ? *run.memory : own_memory;
    SourceStream* in = memory.in.get();
    YearTable* table = memory.table.get();
    PageReader* reader = memory.reader.get();
    table->year = 0;  // the year of a first page without a year line
    start_page_reader(*reader, settings.reading);
    log.name = std::strcmp(source, STANDARD_STREAM) == 0 ? "standard input" : source;
    run.tally = SourceTally{};
    run.tally.reading = settings.reading;
    run.target_written.clear();
    // A packed copy of another source kept beside it: its records would be that file's again.
    if (run.packed == SAME_TEXT) {
        run.passed_over = true;
        warn_at_line(log, 1, "it unpacks to the text of " + printable(run.plain_name) +
                                 "; passed over as its packed copy, " +
                                 (run.combined != nullptr ? "no records from it" : "no target written"));
        if (settings.strict)
            return report_error(log, EXIT_STRICT, "warnings under -strict", log.name,
                                "1 warning made the run fail; it is passed over all the same");
        finish_warnings(log);
        return EXIT_CONVERTED;
    }
    if (run.packed == OTHER_TEXT)
        warn_at_line(log, 1, "it and " + printable(run.plain_name) +
                                 " share a name, but it unpacks to other text; both are converted, each under its "
                                 "own SOURCE");

    if (ExitStatus opened = open_source(source, src, *in, log); opened != EXIT_CONVERTED) return opened;
    bool first_read = false;  // the first page is in `table`, read as the conversion reads it
    PageResult first = PAGE_NONE;
    if (run.only_with_pages && src.opened) {
        // A file found in a folder may be a station list or notes: it gets a
        // target only when a page begins in it. Nearly always its first page
        // proves one: read by the conversion's own reader, that page is where
        // the conversion goes on from, and no page is read twice.
        const SourceStart start = note_start(*in);
        first = read_year_page(*in, *table, *reader);
        first_read = is_proven_page(first, *reader);
        if (!first_read) {
            if (!page_proven_from(first, *in, *table, *reader) && in->error == 0) {
                run.passed_over = true;
                warn_at_line(log, 1, run.combined != nullptr ? "no page begins in it; passed over, no records from it"
                                                             : "no page begins in it; passed over, no target written");
                if (settings.strict)
                    return report_error(log, EXIT_STRICT, "warnings under -strict", src.name,
                                        "1 warning made the run fail; no target is written for it");
                finish_warnings(log);
                return EXIT_CONVERTED;
            }
            // A page proven further on: the conversion reads from the start again.
            table->year = 0;
            start_page_reader(*reader, settings.reading);
            if (!back_to_start(*in, start)) {
                if (std::fseek(src.file, 0, SEEK_SET) != 0)
                    return report_error(log, EXIT_NO_SOURCE, "cannot read source", src.name, reason_of(errno));
                start_reading(*in, src);
                if (source_fill(*in) != 0)
                    return report_error(log, EXIT_NO_SOURCE, "cannot read source", src.name, read_failure(*in));
            }
        }
    }

    // No byte goes into a source: the target is compared, by identity, with
    // the source as opened (standard input too) and the run's other sources.
    OpenTarget dest;
    dest.out = run.combined != nullptr ? run.combined : memory.out.get();
    if (ExitStatus opened = open_run_target(target, src, run, settings, memory, dest, log); opened != EXIT_CONVERTED)
        return opened;
    TargetStream* out = dest.out;
    run.target_written = target;

    CutPage cut{};
    ConvertResult result = CONVERT_WRITE_FAILED;
    SourceTally sent;  // into a Parquet table: the tally as far as a row group took its rows
    if (!out->error) {
        if (!first_read) first = read_year_page(*in, *table, *reader);
        result = convert_from(first, *in, *out, settings.mode, *table, *reader, cut, &log, settings.dates, &run.tally,
                              &sent);
    }
    // Records unpacked from damaged gzip data are not kept where they can be taken back.
    std::string taken_back;
    bool remove_target = false;
    if (in->gzip && gzip_damaged(*in->gzip) && result != CONVERT_WRITE_FAILED && !out->error) {
        taken_back = take_back_records(dest, run, sent, remove_target);
        // For the report: no record of it stands where they were all taken back.
        if (remove_target || out->flushed + out->used == dest.records_from) {
            const PageReading reading = run.tally.reading;
            run.tally = SourceTally{};
            run.tally.reading = reading;
        }
    }
    // A Parquet file that a write or its close failed has no end that stands, and no reader takes it: it
    // stays registered until that is known, and is removed, as an interruption removes it.
    const bool parquet_file = out->parquet != nullptr && dest.removable;
    const int close_error = close_run_target(dest, result, remove_target || parquet_file);
    bool unfinished_removed = false;
    if (parquet_file && !remove_target && (result == CONVERT_WRITE_FAILED || out->error != 0 || close_error != 0) &&
        remove_file(target.c_str()) == 0) {
        unfinished_removed = true;
        run.target_written.clear();
    }
    if (remove_target) {
        if (const int error = remove_file(target.c_str()); error != 0)
            taken_back = "the target " + printable(dest.name) + " could not be removed (" + reason_of(error) +
                         "); records unpacked from damaged data may be wrong";
        else
            run.target_written.clear();
    }
    if (remove_target || parquet_file) target_finished();
    return report_outcome(result, cut, src, *in, dest, close_error, taken_back, unfinished_removed, settings, run,
                          log);
}
