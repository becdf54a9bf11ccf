// Standard error for people: one line a message, the program's name first,
// names escaped so that no byte of theirs can break or forge a line or steer
// the terminal, and a run's warnings kept within their limit.
#include "messages.h"

#include <cstdio>
#include <cstring>

#include "interruption.h"
#include "platform.h"

std::string plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

namespace {

// The length of the valid UTF-8 sequence at text[i] that is no control
// character (C1 controls, U+0080 to U+009F, steer terminals too), or 0.
std::size_t utf8_length(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    std::size_t n;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        if (c == 0xC2) low = 0xA0;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;  // no overlong forms
        if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (text.size() - i < n || byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return n;
}

// Takes the cursor back to the start of the line and clears it.
constexpr char CLEAR_LINE[] = "\r\x1b[K";

void emit(MessageLog& log, const std::string& line) {
    // A run that goes on after an interruption to write its report says no
    // more: the interruption's line stays its last word.
    if (interruption_caught() != 0) return;
    if (log.progress != nullptr) clear_progress(*log.progress);
    if (log.stream != nullptr) write_message(log.stream, line);
    if (log.collected != nullptr) *log.collected += line;
}

// Shows a warning line that tells `warnings` warnings, when the run's lines
// have not run out.
void show(MessageLog& log, const std::string& line, std::int64_t warnings = 1) {
    if (log.run_lines_left != nullptr) {
        if (*log.run_lines_left <= 0) {
            log.unshown += warnings;
            return;
        }
        --*log.run_lines_left;
    }
    emit(log, line);
}

void warn(MessageLog& log, std::int64_t line_number, std::string line) {
    ++log.given;
    // The last line within the limit is kept for the count of what follows;
    // a single warning past the limit is shown as it is.
    if (log.shown < WARNING_LIMIT - 1) {
        ++log.shown;
        show(log, line);
        return;
    }
    if (log.held++ == 0) {
        log.held_line = std::move(line);
        log.held_at = line_number;
    }
}

std::string warning_start(const std::string& name) {
    return std::string(PROGRAM_NAME) + ": warning: " + printable(name) + ": ";
}

}  // namespace

std::string reason_of(int error) { return error != 0 ? std::strerror(error) : "I/O error"; }

std::string printable(std::string_view text) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // A run of characters that stand as they are goes in at once.
        std::size_t plain = i;
        while (plain < text.size() && text[plain] >= 0x20 && text[plain] < 0x7F && text[plain] != '"' &&
               text[plain] != '\\')
            ++plain;
        if (plain > i) {
            s.append(text.substr(i, plain - i));
            i = plain;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            if (c == '"' || c == '\\') s += '\\';
            s += static_cast<char>(c);
            ++i;
        } else if (std::size_t n = c >= 0x80 ? utf8_length(text, i) : 0; n > 0) {
            s.append(text.substr(i, n));
            i += n;
        } else {
            s += '\\';
            if (c == '\n') {
                s += 'n';
            } else if (c == '\r') {
                s += 'r';
            } else if (c == '\t') {
                s += 't';
            } else {
                s += 'x';
                s += HEX[c >> 4];
                s += HEX[c & 15];
            }
            ++i;
        }
    }
    return s;
}

std::string quoted(const unsigned char* text, std::size_t length) {
    // Built up, not "\"" + string: g++ 12 warns of a false overlap there.
    std::string s(1, '"');
    s += printable(std::string_view(reinterpret_cast<const char*>(text), length));
    s += '"';
    return s;
}

void start_progress(Progress& progress, std::FILE* stream, std::int64_t sources) {
    progress = Progress{};
    progress.terminal = stream != nullptr && is_terminal(stream) ? stream : nullptr;
    progress.start = std::chrono::steady_clock::now();
    progress.next = progress.start + std::chrono::seconds(1);
    progress.sources = sources;
}

void show_progress(Progress& progress, std::uint64_t bytes) {
    const auto now = std::chrono::steady_clock::now();
    progress.next = now + std::chrono::milliseconds(250);
    const double seconds = std::chrono::duration<double>(now - progress.start).count();
    const double megabytes = static_cast<double>(progress.bytes_done + bytes) / 1e6;
    char line[160];
    std::snprintf(line, sizeof line, "\r%s: %lld of %lld %s, %.1f MB read, %.1f MB/s\x1b[K", PROGRAM_NAME,
                  static_cast<long long>(progress.sources_done), static_cast<long long>(progress.sources),
                  progress.sources == 1 ? "source" : "sources", megabytes, seconds > 0 ? megabytes / seconds : 0.0);
    write_message(progress.terminal, line);
    progress.shown = true;
}

void clear_progress(Progress& progress) {
    if (!progress.shown) return;
    write_message(progress.terminal, CLEAR_LINE);
    progress.shown = false;
}

void messages_to(MessageLog& log, std::FILE* stream, const std::string& name) {
    log.stream = stream;
    log.collected = nullptr;
    log.name = name;
    log.given = log.shown = log.held = log.held_at = 0;
    log.held_line.clear();
    log.run_lines_left = nullptr;
    log.unshown = log.found_elsewhere = 0;
    log.progress = nullptr;
}

void warn_at_line(MessageLog& log, std::int64_t line, const std::string& text) {
    warn(log, line, warning_start(log.name) + "line " + std::to_string(line) + ": " + text + "\n");
}

void warn_about_argument(MessageLog& log, const std::string& argument, const std::string& text) {
    warn(log, 0, warning_start(argument) + text + "\n");
}

void finish_warnings(MessageLog& log) {
    if (log.held == 0) return;
    if (log.held == 1) {
        show(log, log.held_line);
    } else {
        std::string where = log.held_at > 0 ? "line " + std::to_string(log.held_at) + ": " : "";
        show(log, warning_start(log.name) + where + std::to_string(log.held) +
                      " more warnings from here on not shown; the conversion went on\n",
             log.held);
    }
    ++log.shown;
    log.held = 0;
}

namespace {

// An error line after `start`, built in one string: a walk builds the line
// of an interruption for every target it writes.
void append_error_line(std::string& line, const char* what, const std::string& name, std::string_view reason) {
    line.append(PROGRAM_NAME).append(": ").append(what).append(": ").append(printable(name));
    if (!reason.empty()) line.append(": ").append(reason);
    line += '\n';
}

}  // namespace

std::string error_line(const char* what, const std::string& name, const std::string& reason) {
    std::string line;
    append_error_line(line, what, name, reason);
    return line;
}

std::string interrupted_line(const MessageLog& log, const std::string& name, const char* what) {
    const bool terminal = log.progress != nullptr && log.progress->terminal != nullptr;
    std::string reason = "the ";
    reason.append(what).append(" was incomplete and is removed");
    std::string line = terminal ? std::string(CLEAR_LINE) : std::string();
    line.reserve(line.size() + 64 + name.size() + reason.size());
    append_error_line(line, "interrupted", name, reason);
    return line;
}

std::string interrupted_idle_line(const MessageLog& log, const std::string& name) {
    const bool terminal = log.progress != nullptr && log.progress->terminal != nullptr;
    std::string line = terminal ? std::string(CLEAR_LINE) : std::string();
    append_error_line(line, "interrupted", name, "no target was being written; nothing is removed");
    return line;
}

void say_line(MessageLog& log, const std::string& line) { emit(log, line + "\n"); }

ExitStatus report_error(MessageLog& log, ExitStatus status, const char* what, const std::string& name,
                 const std::string& reason) {
    finish_warnings(log);
    emit(log, error_line(what, name, reason));
    return status;
}
