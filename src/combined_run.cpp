// One table for many sources. The target is opened once, checked against
// every source by identity, and each source's records go into it as its own
// run writes them, behind its name.
#include "combined_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "command_line.h"
#include "conversion.h"
#include "csv_records.h"
#include "many_sources.h"
#include "platform.h"

namespace {

// A source's name as its records' first field, and the comma after it. Its
// LF are written as CR LF, as every LF of the target is.
std::string record_prefix(const std::string& name) {
    std::string field = csv_field(name), prefix;
    for (char c : field) {
        if (c == '\n') prefix += '\r';
        prefix += c;
    }
    return prefix + ",";
}

}  // namespace

ExitStatus run_combined(const std::vector<std::string>& given, const std::string& target, const Settings& settings,
                        MessageLog& log) {
    const bool to_stdout = target == STANDARD_STREAM;
    const std::string target_name = to_stdout ? "standard output" : target;
    if (!to_stdout && (names_folder(target) || is_directory(target.c_str())))
        return report_error(log, EXIT_REFUSED, "cannot combine into a folder", target,
                            "-combine writes one table: name a file after -output, or leave -combine out to convert "
                            "each source into the folder");
    std::vector<ManySource> listed;
    if (ExitStatus status = list_sources(given, listed, log); status != EXIT_CONVERTED) return status;

    // The target is never read as a source: a file named that is the target is
    // refused; one found in a folder walked, an earlier table, is passed over.
    FileIdentity target_identity;
    const bool target_exists = to_stdout ? stream_identity(stdout, target_identity)
                                         : file_identity(target.c_str(), target_identity);
    std::vector<ManySource> sources;
    std::vector<RunSource> run_sources;
    std::vector<FileIdentity> identities;
    for (const ManySource& source : listed) {
        FileIdentity identity;
        const bool known = source.path != STANDARD_STREAM && file_identity(source.path.c_str(), identity);
        if (known && target_exists && identity == target_identity) {
            if (!source.below.empty()) continue;
            return report_error(log, EXIT_REFUSED, "a target is one of the sources", source.path,
                                "the combined table " + printable(target_name) +
                                    " is that file; nothing is converted");
        }
        sources.push_back(source);
        if (known) {
            run_sources.push_back({source.path, identity});
            identities.push_back(identity);
        }
    }

    std::unique_ptr<TargetStream> out(new (std::nothrow) TargetStream);
    if (!out) return report_error(log, EXIT_NO_MEMORY, "cannot allocate memory", target_name, "");
    std::FILE* file = stdout;
    if (!to_stdout) {
        std::size_t which = 0;
        int error = 0;
        switch (open_target(target.c_str(), identities, file, which, error)) {
            case TARGET_OPENED: break;
            case TARGET_IS_PROTECTED:
                return report_error(log, EXIT_NO_TARGET, "cannot create target", target_name,
                                    "it is the source " + printable(run_sources[which].name));
            case TARGET_OPEN_FAILED:
                return report_error(log, EXIT_NO_TARGET, "cannot create target", target_name, reason_of(error));
        }
    }
    std::setvbuf(file, nullptr, _IONBF, 0);  // one write per full block
    target_to_file(*out, file);
    write_combined_header(*out, settings.mode);
    finish_warnings(log);

    ManyRun many;
    start_many_run(many, log, sources.size());
    for (const ManySource& source : sources) {
        MessageLog own;
        source_log(own, log, source.path, many.run_lines_left);
        SourceRun run;
        run.run_sources = &run_sources;
        run.only_with_pages = !source.below.empty();
        run.combined = out.get();
        run.combined_name = target_name;
        run.prefix = record_prefix(source.path);
        ExitStatus result = run_conversion(source.path.c_str(), target, settings, own, run);
        count_source(many, log, own, result, run.bytes_read, run.passed_over);
        if (out->error != 0) break;  // a target that takes no more: the rest would be lost too
    }
    target_flush(*out);
    errno = 0;
    const int close_failed = to_stdout ? std::fflush(file) : std::fclose(file);
    const int close_error = errno;
    // A write that failed while a source was converted is told with that source.
    if (out->error != 0 && many.first_failure != EXIT_WRITE_FAILED) {
        finish_many_run(many, log, target_name);
        return report_error(log, EXIT_WRITE_FAILED, "cannot write target", target_name, reason_of(out->error));
    }
    if (close_failed != 0) {
        finish_many_run(many, log, target_name);
        return report_error(log, EXIT_WRITE_FAILED, "cannot close target", target_name, reason_of(close_error));
    }
    return finish_many_run(many, log, target_name);
}
