// The sources of a run of many, folders walked, and the word at its end on
// which sources need a look.
#include "many_sources.h"

#include "platform.h"

namespace {

std::string plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string summary_start() { return std::string(PROGRAM_NAME) + ": summary: "; }

void tell(MessageLog& log, const std::string& line) {
    if (log.stream != nullptr) write_message(log.stream, line + "\n");
    if (log.collected != nullptr) *log.collected += line + "\n";
}

}  // namespace

ExitStatus list_sources(const std::vector<std::string>& given, std::vector<ManySource>& sources, MessageLog& log) {
    for (const std::string& path : given) {
        if (!is_directory(path.c_str())) {
            sources.push_back({path, ""});
            continue;
        }
        std::vector<std::string> below;
        std::string reason;
        if (!files_below(path.c_str(), below, reason))
            return report_error(log, EXIT_NO_SOURCE, "cannot read source folder", path, reason);
        const std::string prefix = !path.empty() && is_path_separator(path.back()) ? path : path + "/";
        for (const std::string& file : below) sources.push_back({prefix + file, file});
    }
    return EXIT_CONVERTED;
}

void source_log(MessageLog& own, const MessageLog& run_log, const std::string& name, std::int64_t& run_lines_left) {
    messages_to(own, run_log.stream, name);
    own.collected = run_log.collected;
    own.run_lines_left = &run_lines_left;
    own.progress = run_log.progress;
}

void start_many_run(ManyRun& run, MessageLog& log, std::size_t sources) {
    run = ManyRun{};
    if (log.progress != nullptr) log.progress->sources = static_cast<std::int64_t>(sources);
}

void count_source(ManyRun& run, MessageLog& log, const MessageLog& own, ExitStatus result, std::uint64_t bytes,
                  bool passed_over) {
    run.unshown += own.unshown;
    run.outcomes.push_back({own.name, result, own.given, own.found_elsewhere, passed_over});
    if (result != EXIT_CONVERTED) {
        ++run.failed;
        if (run.first_failure == EXIT_CONVERTED) run.first_failure = result;
    }
    if (log.progress != nullptr) {
        ++log.progress->sources_done;
        log.progress->bytes_done += bytes;
    }
}

namespace {

void tell_summary(MessageLog& log, const std::vector<SourceOutcome>& outcomes, std::int64_t unshown) {
    std::int64_t failed = 0, warned = 0, passed_over = 0, told = 0;
    for (const SourceOutcome& o : outcomes) {
        const bool failure = o.status != EXIT_CONVERTED;
        if (!failure && o.warnings == 0) continue;
        failed += failure;
        warned += !failure && o.warnings > 0 && !o.passed_over;
        passed_over += o.passed_over;
        if (told++ >= WARNING_LIMIT) continue;
        std::string what;
        if (o.passed_over) {
            what = "no page began in it; passed over";
        } else {
            if (o.found_elsewhere > 0) what = plural(o.found_elsewhere, "page", "pages") + " found elsewhere";
            const std::int64_t other = o.warnings - o.found_elsewhere;
            if (other > 0) what += (what.empty() ? "" : ", ") + plural(other, "warning", "warnings");
            const std::string status = failure ? "failed with status " + std::to_string(static_cast<int>(o.status))
                                               : "converted, status 0";
            what = what.empty() ? status : what + "; " + status;
        }
        tell(log, summary_start() + printable(o.name) + ": " + what);
    }
    if (told == 0) return;  // every source clean: nothing to say
    if (told > WARNING_LIMIT) tell(log, summary_start() + plural(told - WARNING_LIMIT, "more source", "more sources") +
                                         " need a look, not listed");
    std::string total = summary_start() + std::to_string(told) + " of " +
                        plural(static_cast<std::int64_t>(outcomes.size()), "source needs", "sources need") +
                        " a look: " + std::to_string(failed) + " failed, " + std::to_string(warned) +
                        " converted with warnings";
    if (passed_over > 0) total += ", " + std::to_string(passed_over) + " passed over without a page";
    if (unshown > 0) total += "; " + plural(unshown, "warning", "warnings") + " not shown, past the run's " +
                              std::to_string(RUN_WARNING_LIMIT) + " lines";
    tell(log, total);
}

}  // namespace

ExitStatus finish_many_run(ManyRun& run, MessageLog& log, const std::string& target) {
    tell_summary(log, run.outcomes, run.unshown);
    if (run.failed == 0) return EXIT_CONVERTED;
    const std::size_t sources = run.outcomes.size();
    return report_error(log, run.first_failure, "not every source converted", target,
                        std::to_string(run.failed) + " of " + std::to_string(sources) +
                            (sources == 1 ? " source" : " sources") + " failed; the first failure's status is " +
                            std::to_string(run.first_failure));
}
