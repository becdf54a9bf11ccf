// Warnings on standard error: what a source or the command line holds that
// does not read as expected. They never change what is converted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "source_reader.h"

// At most this many warning lines in a run; the last one shown then tells how
// many more there were.
constexpr int WARNING_LIMIT = 20;

struct WarningLog {
    std::FILE* stream;       // where warnings go (stderr); null to collect only
    std::string* collected;  // when not null, every line shown is appended too
    std::string name;        // the source, as warnings name it
    std::int64_t shown;      // lines shown so far
    std::int64_t held;       // warnings past the limit
    std::string held_line;   // the first of them, shown as it is if it stays alone
    std::int64_t held_at;    // its source line
};

// Sets up `log` for the source `name`, writing to `stream`.
void warnings_to(WarningLog& log, std::FILE* stream, const std::string& name);

// "quorva2csv: warning: <name>: line <n>: <text>".
void warn_at_line(WarningLog& log, std::int64_t line, const std::string& text);

// "quorva2csv: warning: <argument>: <text>", for the command line.
void warn_about_argument(WarningLog& log, const std::string& argument, const std::string& text);

// Warns about what the page read last held (`in.findings`).
void report_findings(WarningLog& log, const PageFindings& findings);

// Shows what was held back past the limit: the one warning, or how many.
void finish_warnings(WarningLog& log);

// A field or other source text made fit for one line of a message: printable
// ASCII as it is, every other byte as \xNN, a double quote and a backslash
// escaped, all in double quotes.
std::string quoted(const unsigned char* text, std::size_t length);
