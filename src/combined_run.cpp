// One table for many sources. The target is opened once, checked against
// every source by identity, and each source's records go into it as its own
// run writes them, behind its name.
#include "combined_run.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "command_line.h"
#include "conversion.h"
#include "csv_records.h"
#include "interruption.h"
#include "many_sources.h"
#include "parquet_table.h"
#include "platform.h"
#include "run_report.h"

namespace {

// A source's name as its records' first field, and the comma after it. Its
// LF are written as CR LF, as every LF of the target is.
std::string record_prefix(const std::string& name) { return table_field(name) + ","; }

}  // namespace

ExitStatus run_combined(const std::vector<std::string>& given, const std::string& target, const Settings& settings,
                        MessageLog& log) {
    const bool to_stdout = target == STANDARD_STREAM;
    const std::string target_name = to_stdout ? "standard output" : target;
    if (!to_stdout && (names_folder(target) || is_directory(target.c_str())))
        return report_error(log, EXIT_REFUSED, "cannot combine into a folder", target,
                            "-combine writes one table: name a file after -output, or leave -combine out to convert "
                            "each source into the folder");
    // The table found where this run writes it, in a folder walked, is an
    // earlier run's: passed over, so that the same command runs again.
    OwnOutput own;
    if (!to_stdout) own.table = target;
    // Standard output kept in a file in a folder walked (> arch/all.csv) is the table as well.
    if (to_stdout) own.table_on_stdout = stream_identity(stdout, own.stdout_identity);
    own.report = settings.report;
    own.parquet = settings.format == FORMAT_PARQUET;
    std::vector<ManySource> sources;
    if (ExitStatus status = list_sources(given, own, sources, log); status != EXIT_CONVERTED) return status;
    if (ExitStatus repeated = refuse_repeated(sources, log); repeated != EXIT_CONVERTED) return repeated;
    find_packed_copies(sources);

    // The table is never one of the sources: not by its name (whether it is
    // there yet or not), nor through a link, nor as standard output.
    const FileFacts table = to_stdout ? stream_facts(stdout) : path_facts(target.c_str());
    for (const ManySource& source : sources) {
        const bool named_as_table = !to_stdout && source.below.empty() && source.path != STANDARD_STREAM &&
                                    same_entry(link_destination(source.path).c_str(), target.c_str());
        if (named_as_table || (table.regular && source.facts.regular && source.facts.identity == table.identity))
            return report_error(log, EXIT_REFUSED, "a target is one of the sources", source.path,
                                "the combined table " + printable(target_name) + " is that file; nothing is converted");
    }
    const RunSources run_sources = protected_sources(sources);
    if (log.report != nullptr)
        if (ExitStatus clash = start_report(*log.report, sources, {target}, log); clash != EXIT_CONVERTED) return clash;

    std::unique_ptr<TargetStream> out(new (std::nothrow) TargetStream);
    if (!out) return report_error(log, EXIT_NO_MEMORY, "cannot allocate memory", target_name, "");
    TargetFile table_file{stdout, target_name, false};
    if (!to_stdout) {
        int error = 0;
        TargetChecks checks;
        checks.also = &run_sources.index;
        checks.regular_only = true;
        const ExitStatus status =
            open_target_file(table_file, "table", checks, error, log, [&](std::size_t which) {
                return report_error(log, EXIT_REFUSED, "a target is one of the sources", run_sources.list[which].name,
                                    "the combined table " + printable(target_name) +
                                        " is that file; nothing is converted");
            });
        if (status != EXIT_CONVERTED) return status;
    } else {
        std::setvbuf(stdout, nullptr, _IONBF, 0);  // one write per full block
    }
    std::FILE* const file = table_file.file;
    const FileFacts opened = stream_facts(file);
    target_to_file(*out, file);
    std::unique_ptr<ParquetTable> parquet;
    if (settings.format == FORMAT_PARQUET) {
        parquet.reset(new (std::nothrow) ParquetTable);
        if (!parquet) return report_error(log, EXIT_NO_MEMORY, "cannot allocate memory", target_name, "");
        out->parquet = parquet.get();
        parquet_table_start(*parquet, *out, settings.mode, settings.dates, true);
    } else {
        write_combined_header(*out, settings.mode);
    }
    finish_warnings(log);
    bool binary_told = false;  // a SOURCE that is no UTF-8 makes the column binary: told once

    ManyRun many;
    many.reading = settings.reading;
    std::size_t last_into_table = SIZE_MAX;  // the last source whose records went into the table
    convert_many(many, sources, log, [&](std::size_t i, MessageLog& own_log, SourceRun& run) {
        run.run_sources = &run_sources;
        run.combined = out.get();
        run.combined_name = target_name;
        run.combined_identity = opened.identity;
        run.combined_known = opened.regular;
        run.prefix = record_prefix(sources[i].path);
        if (parquet) {
            parquet_table_source(*parquet, sources[i].path);
            if (!binary_told && !is_utf8(sources[i].path)) {
                binary_told = true;
                warn_about_argument(own_log, sources[i].path,
                                    "the name is no UTF-8; the Parquet table's SOURCE column holds every name's bytes "
                                    "as they are, as binary, not as a string");
            }
        }
        const ExitStatus result = run_conversion(sources[i].path.c_str(), target, settings, own_log, run);
        if (!run.target_written.empty()) last_into_table = i;
        // A table that takes no more: every later source would be lost too.
        if (out->error != 0) {
            run.target_error = out->error;
            run.ends_run = true;
        }
        return result;
    });
    // The table's end: what is still held, and a Parquet table's footer.
    if (parquet && out->error == 0) parquet_table_finish(*parquet);
    target_flush(*out);
    // All of it is written, or a CSV table kept as a failed run keeps it. A
    // Parquet table that a write or its close failed has no end that stands,
    // and no reader takes it: it stays registered until that is known, and is
    // removed, as an interruption removes it.
    const bool parquet_file = parquet && table_file.removable;
    const int close_error = close_target_file(table_file, parquet_file);
    const int end_error = out->error != 0 ? out->error : close_error;
    const char* const end_failed = out->error != 0 ? "cannot write target" : "cannot close target";
    std::string removed;
    if (parquet_file) {
        if (end_error != 0 && remove_file(target.c_str()) == 0) {
            removed = "; the Parquet table cannot be completed and is removed";
            if (log.report != nullptr) forget_target(*log.report, target);
        }
        target_finished();
    }
    // A write that failed while a source was converted ended the run with it;
    // an interruption took the table with it.
    if (end_error == 0 || many.stopped_by != 0 || interruption_caught() != 0)
        return finish_many_run(many, log, target_name, removed);
    // Failed as the table was ended: the last source that wrote into it
    // fails with it, as when the write fails in that source's own run.
    if (last_into_table != SIZE_MAX) {
        report_error(log, EXIT_WRITE_FAILED, end_failed, target_name, reason_of(end_error));
        fail_at_end(many, last_into_table, end_error);
        if (log.report != nullptr) note_failure(*log.report, last_into_table, EXIT_WRITE_FAILED);
        return finish_many_run(many, log, target_name, removed);
    }
    finish_many_run(many, log, target_name);
    return report_error(log, EXIT_WRITE_FAILED, end_failed, target_name, reason_of(end_error) + removed);
}
