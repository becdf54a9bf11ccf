// quorva2csv: converts QUORVA "VI.0" year pages of daily values into CSV.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "combined_run.h"
#include "command_line.h"
#include "conversion.h"
#include "folder_run.h"
#include "interruption.h"
#include "many_sources.h"
#include "messages.h"
#include "platform.h"
#include "run_report.h"
#include "usage_screen.h"
#include "year_table.h"

namespace {

// The two commands that convert every source, for a line that tells how.
constexpr char EVERY_SOURCE[] =
    "add -output csv/ for a folder of CSV files, or -combine -output all.csv for one table";

// What the line of an interruption names while no target is being written:
// the target, the target folder or the table, else the source.
std::string run_name(const CommandLine& line, const char* first) {
    if (line.target == STANDARD_STREAM) return "standard output";
    return !line.target.empty() ? line.target : first;
}

// Converts what the command line names: one source, many into a folder, or
// many into one table.
ExitStatus convert(const CommandLine& line, const char* first, MessageLog& log) {
    const std::string& target = line.target;
    Settings settings = line.settings;
    // The source always comes first: a switch there (and no file of its name)
    // was meant as a switch, and whatever else the command line seems to say
    // follows from taking it for the source.
    if (is_switch_name(first) && !path_facts(first).exists)
        return report_error(log, EXIT_REFUSED, "a switch stands where the source should", first,
                            "switches follow the source, as in quorva2csv rain.tab -evaluate month or quorva2csv "
                            "arch -output csv/; nothing is converted");
    // An interruption says one line even while no target is being written
    // (made again here, where the progress line that it clears is known).
    when_nothing_is_written(interrupted_idle_line(log, run_name(line, first)));
    // With -combine, or a folder after -output, every word that no switch takes is a source.
    const bool many_into_folder = into_folder(settings, target);
    // A target file named *.parquet is a Parquet table, unless -format says otherwise.
    if (!settings.format_named && !many_into_folder && names_parquet(target)) settings.format = FORMAT_PARQUET;
    // Parquet is no text: its footer comes last, and a terminal shows none of it.
    if (settings.format == FORMAT_PARQUET && target == STANDARD_STREAM && is_terminal(stdout))
        return report_error(log, EXIT_REFUSED, "cannot write Parquet to a terminal", "standard output",
                            "redirect standard output to a file or a pipe, or name the target with -output");
    if (settings.combine || many_into_folder) {
        for (const ArgumentWarning& w : line.warnings)
            if (!w.word) warn_about_argument(log, w.argument, w.text);
        if (settings.combine && !settings.output_named)
            return report_error(log, EXIT_REFUSED, "cannot combine without a target", first,
                                "name the table with -output NAME.csv, or -output - for standard output");
        // An interruption waits until the sources are counted (the folders
        // walked), so that its line can tell how many were not reached.
        hold_until_sources_counted();
        const ExitStatus status = settings.combine ? run_combined(line.sources, target, settings, log)
                                                   : run_into_folder(line.sources, target, settings, log);
        release_if_uncounted();  // refused before its sources were listed
        return status;
    }
    // Words that no switch takes: sources, had the target been a folder or one table.
    for (const ArgumentWarning& w : line.warnings) {
        if (!w.word) {
            warn_about_argument(log, w.argument, w.text);
        } else if (settings.output_named && target != STANDARD_STREAM) {
            warn_about_argument(log, w.argument,
                                w.text + "; to convert every source, end the target with a slash (" +
                                    printable(target) + "/) for a folder of CSV files, or add -combine for one table");
        } else if (settings.output_named) {
            warn_about_argument(log, w.argument,
                                w.text + "; to convert every source into one table on standard output, add -combine");
        } else {
            warn_about_argument(log, w.argument, w.text + "; to convert every source, " + EVERY_SOURCE);
        }
    }
    // A folder is many sources: one target file cannot hold them.
    const bool folder = std::string(first) != STANDARD_STREAM && is_directory(first);
    if (line.what == COMMAND_NO_TARGET)
        return report_error(log, EXIT_REFUSED, "cannot form a target name", first,
                            folder ? std::string("it is a folder; to convert every file in it, ") + EVERY_SOURCE
                                   : "it has no '.' after its first character; name the target with -output");
    if (log.report != nullptr) {
        const FileFacts facts = std::string(first) == STANDARD_STREAM ? stream_facts(stdin) : path_facts(first);
        if (ExitStatus clash = start_report(*log.report, {ManySource{first, "", facts}}, {target}, log);
            clash != EXIT_CONVERTED)
            return clash;
    }
    SourceRun run;
    const std::int64_t before = log.given;  // the command line's warnings are not the source's
    source_begun();  // an interruption once its target is finished waits for its outcome
    const ExitStatus status =
        folder ? report_error(log, EXIT_NO_SOURCE, "cannot open source", first,
                              std::string("Is a directory; to convert every file in it, ") + EVERY_SOURCE)
               : run_conversion(first, target, settings, log, run);
    source_ended(status == EXIT_CONVERTED);
    if (log.report != nullptr) {
        note_source(*log.report, 0, status, log.given - before, false, run.tally, run.target_written);
        if (const int signal_number = interruption_caught(); signal_number != 0)
            note_interruption(*log.report, status == 128 + signal_number ? 0 : SIZE_MAX, signal_number);
    }
    return status;
}

int run(int argc, char** argv) {
    const CommandLine line = parse_command_line(argc, argv);
    switch (line.what) {
        case COMMAND_USAGE:
            print_usage(true);
            return EXIT_USAGE;
        case COMMAND_HELP:
            print_help();
            return EXIT_CONVERTED;
        case COMMAND_VERSION:
            print_version();
            return EXIT_CONVERTED;
        case COMMAND_NO_TARGET:
        case COMMAND_CONVERT:
            break;
    }
    MessageLog log;
    messages_to(log, stderr, argv[1]);
    RunReport report;
    if (!line.settings.report.empty()) {
        report.name = line.settings.report;
        log.report = &report;
        go_on_after_interruption();  // the report is written by the run, never in a signal handler
    }
    when_nothing_is_written(interrupted_idle_line(log, run_name(line, argv[1])));
    watch_interruptions();
    // A run that lasts shows its progress on a terminal, cleared at its end.
    Progress progress;
    start_progress(progress, stderr, 1);
    log.progress = &progress;
    ExitStatus status = convert(line, argv[1], log);
    clear_progress(progress);
    // A signal after the last source, while the table was still written,
    // took the table: no record names it.
    if (const int signal_number = interruption_caught(); signal_number != 0 && log.report != nullptr)
        note_interruption(report, SIZE_MAX, signal_number);
    reading_ended();
    status = write_report(report, status, log);
    if (const int signal_number = stop_going_on(); signal_number != 0) end_by_interruption(signal_number);
    return status;
}


}  // namespace

#ifdef _WIN32
// The wide entry point: names in any script reach the program whatever the
// console's code page, and go on as UTF-8.
int wmain(int argc, wchar_t** wide_argv) {
    // The program does its own text translation; the C runtime's own would
    // write every CR LF of the usage screen as CR CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    std::vector<std::string> args = utf8_arguments(argc, wide_argv);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return run(argc, argv.data());
}
#else
int main(int argc, char** argv) {
    keep_standard_streams();
    return run(argc, argv);
}
#endif
