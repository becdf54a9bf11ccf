// The conversion run. Every failure ends the run with its own exit status and
// one error line; the target always holds a prefix of the full output.
#include "conversion.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "page_warnings.h"
#include "platform.h"

namespace {

// Why the source could not be read: what is wrong with its gzip data, or the system's reason.
std::string read_failure(const SourceStream& in) { return in.failure != nullptr ? in.failure : reason_of(in.error); }

// Sources smaller than this are read as they are converted: a thread costs more
// than it saves.
constexpr std::int64_t READ_AHEAD_FROM = 1 << 20;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

ConvertResult convert_pages(SourceStream& in, TargetStream& out, EvaluationMode mode, YearTable& table, CutPage& cut,
                            MessageLog* log, PageReading reading, DateStyle dates) {
    PageReader reader;
    start_page_reader(reader, reading);
    PageWarnings warnings;
    start_page_warnings(warnings, reading, dates);
    for (;;) {
        PageResult page = read_year_page(in, table, reader);
        if (log != nullptr) {
            report_findings(*log, warnings, reader.report);
            progress_tick(*log, in.bytes_read);
        }
        switch (page) {
            case PAGE_NONE: break;
            case PAGE_FAILED: return CONVERT_READ_FAILED;
            case PAGE_READ:
            case PAGE_TRUNCATED:
                if (out.record_prefix.empty())
                    write_records(out, mode, table.year, table, dates);
                else
                    write_records_behind(out, out.record_prefix, mode, table.year, table, dates);
                if (out.error) return CONVERT_WRITE_FAILED;
                break;
        }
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

namespace {

// Whether a page begins in the source: read from its start, to the first page.
bool has_page(SourceStream& in, PageReading reading) {
    std::unique_ptr<YearTable> table(new (std::nothrow) YearTable);
    std::unique_ptr<PageReader> reader(new (std::nothrow) PageReader);
    if (!table || !reader) return true;  // read it then, as any other
    table->year = 0;
    start_page_reader(*reader, reading);
    // A page whose rows are proven: by their labels, or by their shape.
    for (;;) {
        PageResult page = read_year_page(in, *table, *reader);
        if (page == PAGE_FAILED) return true;
        if (page == PAGE_NONE) return false;
        if (reader->report.proven) return true;
        if (page == PAGE_TRUNCATED) return false;
    }
}

}  // namespace

ExitStatus run_conversion(const char* source, const std::string& target, const Settings& settings, MessageLog& log) {
    SourceRun alone;
    return run_conversion(source, target, settings, log, alone);
}

ExitStatus run_conversion(const char* source, const std::string& target, const Settings& settings, MessageLog& log,
                          SourceRun& run) {
    static const std::vector<RunSource> NO_SOURCES;
    const std::vector<RunSource>& run_sources = run.run_sources != nullptr ? *run.run_sources : NO_SOURCES;
    // Closed after `in` goes, which stops any thread reading it.
    std::unique_ptr<std::FILE, FileCloser> opened_source;
    // All the memory of the run is taken here, before any file is opened.
    std::unique_ptr<SourceStream> in(new (std::nothrow) SourceStream);
    std::unique_ptr<TargetStream> own_out(run.combined != nullptr ? nullptr : new (std::nothrow) TargetStream);
    std::unique_ptr<YearTable> table(new (std::nothrow) YearTable);
    if (!in || (!own_out && run.combined == nullptr) || !table)
        return report_error(log, EXIT_NO_MEMORY, "cannot allocate memory", source, "");
    TargetStream* out = run.combined != nullptr ? run.combined : own_out.get();
    table->year = 0;  // the year of a first page without a year line

    bool from_stdin = std::strcmp(source, STANDARD_STREAM) == 0;
    bool to_stdout = target == STANDARD_STREAM;
    const std::string source_name = from_stdin ? "standard input" : source;
    const std::string target_name = run.combined != nullptr ? run.combined_name
                                    : to_stdout             ? "standard output"
                                                            : target;
    log.name = source_name;

    std::FILE* source_file = stdin;
    if (!from_stdin) {
        // A folder cannot be opened for reading on every system, and reads as
        // nothing on others: tell it apart first, in the same words everywhere.
        if (is_directory(source))
            return report_error(log, EXIT_NO_SOURCE, "cannot open source", source_name, "Is a directory");
        opened_source.reset(open_file(source, "rb"));
        if (!opened_source)
            return report_error(log, EXIT_NO_SOURCE, "cannot open source", source_name, reason_of(errno));
        source_file = opened_source.get();
    }
    std::setvbuf(source_file, nullptr, _IONBF, 0);  // read in our own blocks

    source_from_file(*in, source_file);
    // The first read tells a source that cannot be read (a failing device)
    // before anything is created.
    if (source_fill(*in) != 0)
        return report_error(log, EXIT_NO_SOURCE, "cannot read source", source_name, read_failure(*in));
    if (run.only_with_pages && !from_stdin) {
        // A file found in a folder may be a station list or notes: it gets a
        // target only when a page begins in it.
        if (!has_page(*in, settings.reading)) {
            if (in->error == 0) {
                run.passed_over = true;
                warn_at_line(log, 1, run.combined != nullptr ? "no page begins in it; passed over, no records from it"
                                                             : "no page begins in it; passed over, no target written");
                finish_warnings(log);
                return EXIT_CONVERTED;
            }
        }
        if (std::fseek(source_file, 0, SEEK_SET) != 0)
            return report_error(log, EXIT_NO_SOURCE, "cannot read source", source_name, reason_of(errno));
        source_from_file(*in, source_file);
        if (source_fill(*in) != 0)
            return report_error(log, EXIT_NO_SOURCE, "cannot read source", source_name, read_failure(*in));
    }

    // No byte goes into a source: the target is compared, by identity, with
    // the source as opened (standard input too) and the run's other sources.
    std::vector<FileIdentity> sources;
    FileIdentity own;
    const bool own_known = stream_identity(source_file, own);
    if (own_known) sources.push_back(own);
    for (const RunSource& s : run_sources) sources.push_back(s.identity);
    auto is_source = [&](std::size_t which) {
        std::size_t other = which - (own_known ? 1 : 0);
        bool is_own = which == 0 && own_known;
        return report_error(log, EXIT_NO_TARGET, "cannot create target", target_name,
                            is_own ? "it is the source file" : "it is the source " + printable(run_sources[other].name));
    };

    std::FILE* target_file = stdout;
    FileIdentity existing;
    std::size_t which = 0;
    if (run.combined != nullptr) {
        target_file = nullptr;  // the combined table's, opened and checked by its run
    } else if (to_stdout) {
        if (stream_identity(stdout, existing) && find_identity(existing, sources, which)) return is_source(which);
    } else {
        // Told before opening, so that a source that may not be written is
        // named as the source all the same.
        if (file_identity(target.c_str(), existing) && find_identity(existing, sources, which))
            return is_source(which);
        // A link planted since is caught at the open, before anything is emptied.
        int error = 0;
        switch (open_target(target.c_str(), sources, target_file, which, error)) {
            case TARGET_OPENED: break;
            case TARGET_IS_PROTECTED: return is_source(which);
            case TARGET_OPEN_FAILED:
                return report_error(log, EXIT_NO_TARGET, "cannot create target", target_name, reason_of(error));
        }
    }
    if (target_file != nullptr) {
        std::setvbuf(target_file, nullptr, _IONBF, 0);  // one write per full block
        target_to_file(*out, target_file);
        write_header(*out, settings.mode);
    } else {
        out->record_prefix = run.prefix;
    }

    // A large file is read on a second core while the text before converts.
    // The daily records, whose writes take most of their run, have a file
    // target's full blocks written on another while the records after them
    // are made; for the others a third thread costs more than it saves.
    // Regular files only: their reads and writes end, so a thread can always
    // be waited for.
    if (!in->at_eof && regular_file_size(source_file) >= READ_AHEAD_FROM && read_ahead(*in) &&
        settings.mode == MODE_DAY && target_file != nullptr && regular_file_size(target_file) >= 0)
        write_target_behind(*out);

    CutPage cut{};
    ConvertResult result = out->error ? CONVERT_WRITE_FAILED
                                      : convert_pages(*in, *out, settings.mode, *table, cut, &log, settings.reading,
                                                      settings.dates);
    int close_failed = 0;
    int close_error = 0;
    if (target_file != nullptr) {
        if (result != CONVERT_WRITE_FAILED) target_finish(*out);
        out->behind.reset();  // before the file goes
        errno = 0;
        close_failed = std::fclose(target_file);
        close_error = errno;
    } else {
        out->record_prefix = {};
    }

    if (result == CONVERT_WRITE_FAILED || out->error)
        return report_error(log, EXIT_WRITE_FAILED, "cannot write target", target_name, reason_of(out->error));
    if (close_failed)
        return report_error(log, EXIT_WRITE_FAILED, "cannot close target", target_name, reason_of(close_error));
    if (result == CONVERT_READ_FAILED)
        return report_error(log, EXIT_NO_SOURCE, "cannot read source", source_name, read_failure(*in));
    if (result == CONVERT_TRUNCATED)
        return report_error(log, EXIT_TRUNCATED, "source ends inside the day rows of a page", source_name,
                            (cut.year_known ? "the page of year " + std::to_string(cut.year) +
                                                  " (its year line is line " + std::to_string(cut.year_line) + ")"
                                            : "the page whose year line the line count puts on line " +
                                                  std::to_string(cut.year_line) + " (no year there; it took " +
                                                  std::to_string(cut.year) + " of the page before)") +
                                " is incomplete: " + std::to_string(cut.rows) + " of its " + std::to_string(DAYS) +
                                " day rows are there");
    run.bytes_read = in->bytes_read;
    if (settings.strict && log.given > 0)
        return report_error(log, EXIT_STRICT, "warnings under -strict", source_name,
                            std::to_string(log.given) + (log.given == 1 ? " warning" : " warnings") +
                                " made the run fail; the target is written in full");
    finish_warnings(log);
    return EXIT_CONVERTED;
}
