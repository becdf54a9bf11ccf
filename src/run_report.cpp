// The report of a run: its records kept as the sources are converted, its
// checks against the run's files, and its one write at the end, from the
// run's own path (never from a signal handler: an interrupted run goes on to
// write it, see interruption.h).
#include "run_report.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "conversion.h"
#include "csv_records.h"
#include "many_sources.h"
#include "platform.h"

// Keeps one CSV record per source in a RunReport that its callers hand from step to step.
// start_report checks the report's name against the sources and targets, then lays out the records
// in the order of the sources, so the index given to the note functions is a place in that list.
// Those functions overwrite fields of the records as the run goes on, with the tally that
// count_page has built up. At the end write_report has report_text render the whole text in memory
// before the file is opened, and does nothing unless start_report succeeded.
void count_page(SourceTally& tally, EvaluationMode mode, const YearTable& table) {
    std::int64_t records = 1;
    if (mode == MODE_MONTH) records = MONTHS;
    if (mode == MODE_DAY) {
        records = 0;
        // Only CELL_BLANK is left out: dashes, stars and unreadable fields each add a record.
        for (const auto& row : table.value)
            for (std::int32_t v : row) records += v != CELL_BLANK;
    }
    // The first page sets both years whatever they held, or the initial 0 would stay the lowest.
    // Pages of 1995 and then 1990 give 1990 to 1995. Both tests need the count as it was before
    // this page.
    if (tally.pages == 0 || table.year < tally.first_year) tally.first_year = table.year;
    if (tally.pages == 0 || table.year > tally.last_year) tally.last_year = table.year;
    ++tally.pages;
    tally.records += records;
}

std::string table_field(std::string_view name) {
    std::string field;
    for (char c : csv_field(name)) {
        if (c == '\n') field += '\r';
        field += c;
    }
    return field;
}

namespace {

// Whether the names `a` and `b` lead to one entry, links followed.
bool same_place(const std::string& a, const std::string& b) {
    return same_entry(link_destination(a).c_str(), link_destination(b).c_str());
}

// Both callers return this result before `started` is set, so write_report later leaves the file
// untouched.
ExitStatus refuse(MessageLog& log, const RunReport& report, const char* what, const std::string& reason) {
    return report_error(log, EXIT_REFUSED, what, report.name == STANDARD_STREAM ? "standard output" : report.name,
                        reason + "; nothing is converted");
}

const char* fate_word(SourceFate fate) {
    switch (fate) {
        case FATE_NOT_REACHED: return "not reached";
        case FATE_CONVERTED: return "converted";
        case FATE_WARNED: return "warned";
        case FATE_FAILED: return "failed";
        case FATE_PASSED_OVER: return "passed over";
        case FATE_INTERRUPTED: return "interrupted";
    }
    return "";
}

}  // namespace

ExitStatus start_report(RunReport& report, const std::vector<ManySource>& sources,
                        const std::vector<std::string>& targets, MessageLog& log) {
    const bool to_stdout = report.name == STANDARD_STREAM;
    // Standard output may be redirected to a regular file, so its identity is compared with the
    // sources too.
    const FileFacts facts = to_stdout ? stream_facts(stdout) : path_facts(report.name.c_str());
    for (const ManySource& source : sources) {
        // A source left out of the name test, such as one with `below` set, is still caught by
        // identity when both are regular files.
        const bool named = !to_stdout && source.below.empty() && source.path != STANDARD_STREAM &&
                           same_place(source.path, report.name);
        if (named || (facts.regular && source.facts.regular && source.facts.identity == facts.identity))
            return refuse(log, report, "the report is one of the sources", "it is the source " + printable(source.path));
    }
    for (const std::string& target : targets) {
        bool same = target == STANDARD_STREAM ? to_stdout : !to_stdout && same_place(target, report.name);
        FileIdentity identity;
        if (!same && facts.regular && target != STANDARD_STREAM && file_identity(target.c_str(), identity))
            same = identity == facts.identity;
        if (same)
            return refuse(log, report, "the report is a target of the run",
                          "it is the target " + printable(target == STANDARD_STREAM ? "standard output" : target));
    }
    report.records.clear();
    report.records.reserve(sources.size());
    for (const ManySource& source : sources) report.records.push_back({source.path, FATE_NOT_REACHED, 0, 0, {}, ""});
    report.started = true;
    return EXIT_CONVERTED;
}

void note_source(RunReport& report, std::size_t index, ExitStatus status, std::int64_t warnings, bool passed_over,
                 const SourceTally& tally, const std::string& target) {
    // An index with no record is ignored.
    if (index >= report.records.size()) return;
    ReportRecord& record = report.records[index];
    record.status = status;
    record.warnings = warnings;
    record.tally = tally;
    record.target = target;
    // The status decides first, then passed_over, then the warnings. Status 0 with passed_over and
    // 3 warnings gives "passed over", and the record still shows the 3.
    if (status != EXIT_CONVERTED)
        record.fate = FATE_FAILED;
    else if (passed_over)
        record.fate = FATE_PASSED_OVER;
    else
        record.fate = warnings > 0 ? FATE_WARNED : FATE_CONVERTED;
}

void note_failure(RunReport& report, std::size_t index, ExitStatus status) {
    if (index >= report.records.size()) return;
    // The warnings, tally and target noted earlier stay; forget_target clears the target
    // separately.
    report.records[index].fate = FATE_FAILED;
    report.records[index].status = status;
}

// Names are compared as plain text, with no links followed, and several records may share one
// target.
void forget_target(RunReport& report, const std::string& target) {
    for (ReportRecord& record : report.records)
        if (record.target == target) record.target.clear();
}

// Call this after the interrupted run's targets have been removed: the last loop looks on disk,
// and a file still there keeps its name in the record.
void note_interruption(RunReport& report, std::size_t index, int signal_number) {
    if (index < report.records.size()) {
        ReportRecord& record = report.records[index];
        record.fate = FATE_INTERRUPTED;
        // SIGINT, signal 2, gives 130.
        record.status = 128 + signal_number;
        record.target.clear();  // removed by the interruption, or never opened
    }
    // The combined table goes with the interruption: its sources' records with it.
    for (ReportRecord& record : report.records)
        if (!record.target.empty() && record.target != STANDARD_STREAM && !path_facts(record.target.c_str()).exists)
            record.target.clear();
}

std::string report_text(const RunReport& report) {
    std::string text(REPORT_HEADER);
    text += "\r\n";
    for (const ReportRecord& r : report.records) {
        text += table_field(r.source);
        text.append(",").append(fate_word(r.fate)).append(",");
        if (r.fate != FATE_NOT_REACHED) {
            const SourceTally& t = r.tally;
            text.append(std::to_string(r.status)).append(",").append(std::to_string(r.warnings)).append(",");
            text.append(std::to_string(t.pages)).append(",");
            // Without pages both years stay empty, as 0 would read as a year; the comma between
            // them is still written.
            if (t.pages > 0) text.append(std::to_string(t.first_year)).append(",").append(std::to_string(t.last_year));
            else text += ",";
            text.append(",").append(std::to_string(t.records)).append(",");
            text += r.fate == FATE_PASSED_OVER ? "" : (t.reading == PAGES_FIND ? "find" : "count");
            text.append(",");
        } else {
            // Seven commas pass over the seven columns from STATUS to READING, so TARGET remains
            // the tenth.
            text += ",,,,,,,";
        }
        text.append(table_field(r.target)).append("\r\n");
    }
    return text;
}

ExitStatus write_report(const RunReport& report, ExitStatus status, MessageLog& log) {
    if (!report.started) return status;
    const std::string text = report_text(report);
    const bool to_stdout = report.name == STANDARD_STREAM;
    const std::string name = to_stdout ? "standard output" : report.name;
    // Its own lines, said even after an interruption, which silences the run's.
    auto fail = [&](ExitStatus own, const char* what, int error) {
        const std::string line = error_line(what, name, reason_of(error));
        if (log.stream != nullptr) write_message(log.stream, line);
        if (log.collected != nullptr) *log.collected += line;
        return status == EXIT_CONVERTED ? own : status;
    };
    errno = 0;
    // Binary mode keeps Windows from turning each CR LF into CR CR LF.
    std::FILE* file = to_stdout ? stdout : open_file(report.name.c_str(), "wb");
    if (file == nullptr) return fail(EXIT_NO_TARGET, "cannot create report", errno);
    errno = 0;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Saved at once, since later calls may change errno.
    int error = errno;
    if (written) {
        errno = 0;
        // Flushing brings out a failure to write buffered bytes while it can still be reported;
        // for a named file fclose does this.
        written = (to_stdout ? std::fflush(file) : 0) == 0;
        error = errno;
    }
    if (!to_stdout) {
        errno = 0;
        // The file is closed even after a failed write, but an error here counts only if nothing
        // failed before, so the first cause is the one reported.
        if (std::fclose(file) != 0 && written) {
            written = false;
            error = errno;
        }
    }
    if (!written) return fail(EXIT_WRITE_FAILED, "cannot write report", error != 0 ? error : EIO);
    return status;
}
