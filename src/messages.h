// The one place that writes to standard error: warnings (at most WARNING_LIMIT
// lines a run) and error lines, every name in them made printable.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "exit_status.h"

// "1 line", "5 lines": a count and the word for it.
std::string plural(std::int64_t n, const char* one, const char* many);

constexpr char PROGRAM_NAME[] = "quorva2csv";

// At most this many warning lines in a run; the last one shown then tells how
// many more there were. A run of many sources shows this many for each, and
// at most RUN_WARNING_LIMIT in all; its summary tells the rest.
constexpr int WARNING_LIMIT = 20;
constexpr int RUN_WARNING_LIMIT = 200;

// A run's progress, on a terminal: one line kept up to date in place once the
// run lasts past a second, and cleared at its end or before any message.
struct Progress {
    std::FILE* terminal = nullptr;  // null when standard error is no terminal: then nothing is shown
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point next;  // when the line is next brought up to date
    bool shown = false;                          // a line stands on the terminal
    std::int64_t sources = 1;
    std::int64_t sources_done = 0;
    std::uint64_t bytes_done = 0;  // read from the sources done
};

struct MessageLog {
    std::FILE* stream = nullptr;       // where messages go (stderr); null to collect only
    std::string* collected = nullptr;  // when not null, every line shown is appended too
    std::string name;                  // the source, as it was given; warnings about it name it
    std::int64_t given = 0;            // warnings given so far, shown or held back
    std::int64_t shown = 0;            // warning lines shown so far
    std::int64_t held = 0;             // warnings past the limit
    std::string held_line;             // the first of them, shown as it is if it stays alone
    std::int64_t held_at = 0;          // its source line, 0 for none
    std::int64_t* run_lines_left = nullptr;  // a run of many: the warning lines all its sources may still show
    std::int64_t unshown = 0;          // warnings not shown as the run's lines ran out
    std::int64_t found_elsewhere = 0;  // pages read from a year line that counting does not put them on
    Progress* progress = nullptr;      // the run's progress line, when standard error is a terminal
    struct RunReport* report = nullptr;  // -report: the run's record of what became of each source
};

// Sets up `progress` for a run of `sources` sources: shown only when `stream`
// is a terminal.
void start_progress(Progress& progress, std::FILE* stream, std::int64_t sources);

// Brings the progress line up to date, `bytes` read from the source at hand;
// cheap when there is no terminal or the last update is recent.
inline void progress_tick(MessageLog& log, std::uint64_t bytes);
void show_progress(Progress& progress, std::uint64_t bytes);

// Clears the progress line.
void clear_progress(Progress& progress);

// Sets up `log` for the source `name`, writing to `stream`.
void messages_to(MessageLog& log, std::FILE* stream, const std::string& name);

// "quorva2csv: warning: <source>: line <n>: <text>".
void warn_at_line(MessageLog& log, std::int64_t line, const std::string& text);

// "quorva2csv: warning: <argument>: <text>", for the command line.
void warn_about_argument(MessageLog& log, const std::string& argument, const std::string& text);

// Shows what was held back past the limit: the one warning, or how many.
void finish_warnings(MessageLog& log);

// "quorva2csv: <what>: <name>[: <reason>]", after any warnings held back;
// returns `status`.
ExitStatus report_error(MessageLog& log, ExitStatus status, const char* what, const std::string& name,
                 const std::string& reason);

// "quorva2csv: <what>: <name>[: <reason>]" and its line end, the name made
// printable: the error line as report_error shows it.
std::string error_line(const char* what, const std::string& name, const std::string& reason);

// The line an interruption shows when it removes the target `name`, a
// "target" or a "table": built before the signal comes, with the progress
// line cleared first when one may stand on the terminal.
std::string interrupted_line(const MessageLog& log, const std::string& name, const char* what);

// The line an interruption shows while the run writes no target, the run's
// target (or folder, or table) `name`: built as interrupted_line is.
std::string interrupted_idle_line(const MessageLog& log, const std::string& name);

// Shows a line of the run's own, such as its summary: the progress line is
// cleared first, as for every message.
void say_line(MessageLog& log, const std::string& line);

// The system's words for the errno `error` ("I/O error" for 0), as the reason of an error line.
std::string reason_of(int error);

// A name, an argument or source text made fit for one line of a message:
// valid UTF-8 as it is (but for control characters), a control character as
// \n, \r, \t or \xNN, a byte that is no valid UTF-8 as \xNN, and a double
// quote and a backslash escaped with a backslash.
std::string printable(std::string_view text);

// Source text in double quotes, made printable.
std::string quoted(const unsigned char* text, std::size_t length);

inline void progress_tick(MessageLog& log, std::uint64_t bytes) {
    if (log.progress == nullptr || log.progress->terminal == nullptr) return;
    if (std::chrono::steady_clock::now() < log.progress->next) return;
    show_progress(*log.progress, bytes);
}
