// The signal handler may only touch what is ready before the signal comes:
// the name and the line are built when the target is opened, and published
// by one atomic pointer, which the handler reads. A run that goes on after
// the signal learns of it from one atomic number, which the handler writes.
#include "interruption.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform.h"

namespace {

struct Incomplete {
    std::string path;
    std::string line;
};

// Two, taken in turn: the one the handler may be reading is never changed.
// Never freed: a signal may come as the program ends, after the destructors
// of its statics ran.
Incomplete* const slots = new Incomplete[2];
int next_slot = 0;
std::atomic<const Incomplete*> incomplete{nullptr};
static_assert(std::atomic<const Incomplete*>::is_always_lock_free);
std::atomic<bool> go_on{false};
std::atomic<bool> reading_over{false};  // the run reads no more: no wait is cut short
std::atomic<int> caught{0};
std::atomic<bool> handled{false};  // the one line is said: a second signal changes nothing
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The line while no target is written, published as a target's is.
Incomplete* const idle_slots = new Incomplete[2];
int next_idle = 0;
std::atomic<const Incomplete*> idle{nullptr};

// A run of many's sources, for its line (-1: no run of many, whose line has no counts).
std::atomic<long long> sources_in_run{-1};
std::atomic<long long> sources_converted{0};
std::atomic<long long> sources_failed{0};
std::atomic<long long> sources_begun{0};  // the sources begun, the one at hand the last: it is at hand
                                          // while more are begun than ended
static_assert(std::atomic<long long>::is_always_lock_free);
// What the line told: the sources converted, failed and begun when it was said.
std::atomic<long long> told_converted{0};
std::atomic<long long> told_failed{0};
std::atomic<long long> told_begun{0};

// The holds, kept by the run's own thread alone: how deep they nest, and
// the two that span more than one call.
int hold_depth = 0;
bool held_until_counted = false;  // from a run of many's start until its sources are counted
bool held_until_ended = false;    // from a target finished until its source's end is counted

// Notes what the line tells of the sources, as it is said.
void note_sources_told() {
    told_converted.store(sources_converted.load());
    told_failed.store(sources_failed.load());
    told_begun.store(sources_begun.load());
}

// Puts `n` in decimal at `to`, which has room for 20 digits; returns the end.
char* put_count(char* to, long long n) {
    char digits[24];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0 && k < 20);
    while (k > 0) *to++ = digits[--k];
    return to;
}

char* put_text(char* to, const char* text) {
    while (*text != '\0') *to++ = *text++;
    return to;
}

// "; N of M sources converted[, F failed], K not reached", as note_sources_told
// found them: at most 130 characters.
std::size_t run_counts(char* to) {
    const long long total = sources_in_run.load();
    if (total < 0) return 0;
    const long long converted = told_converted.load(), failed = told_failed.load();
    const long long ended = converted + failed;
    long long left = total - ended - (told_begun.load() > ended ? 1 : 0);
    if (left < 0) left = 0;
    char* p = put_text(to, "; ");
    p = put_count(p, converted);
    p = put_text(p, " of ");
    p = put_count(p, total);
    p = put_text(p, total == 1 ? " source converted" : " sources converted");
    if (failed > 0) {
        p = put_text(p, ", ");
        p = put_count(p, failed);
        p = put_text(p, " failed");
    }
    p = put_text(p, ", ");
    p = put_count(p, left);
    p = put_text(p, " not reached");
    return static_cast<std::size_t>(p - to);
}

#ifndef _WIN32
void write_all(const char* text, std::size_t left) {
    while (left > 0) {
        const ssize_t written = write(STDERR_FILENO, text, left);
        if (written <= 0) break;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

// The line: the target's, or the one while none is written, with the counts
// of a run of many before its end.
void say_interrupted(const Incomplete* slot) {
    if (slot == nullptr) return;
    const std::string& line = slot->line;
    const std::size_t body = !line.empty() && line.back() == '\n' ? line.size() - 1 : line.size();
    write_all(line.data(), body);
    char counts[160];
    write_all(counts, run_counts(counts));
    write_all("\n", 1);
}

// While a target is created or emptied, a signal only waits: the handler
// notes it and is set again, and release_interruptions acts on it.
std::atomic<bool> holding{false};
std::atomic<int> held_signal{0};
struct sigaction watching {};

extern "C" void on_interruption(int signal_number) {
    if (holding.load()) {
        // The first that comes waits; one more meanwhile changes nothing.
        int none = 0;
        held_signal.compare_exchange_strong(none, signal_number);
        sigaction(signal_number, &watching, nullptr);  // set again, as it may have been reset as it was called
        return;
    }
    // A signal that waited came first: it is the one told, and the one that
    // ends the program (its action the default again, as when it is called).
    if (const int waited = held_signal.exchange(0); waited != 0) {
        signal_number = waited;
        if (!go_on.load()) signal(waited, SIG_DFL);
    }
    // The other signals are held while the handler runs (its mask): one of
    // them that came meanwhile, or later, finds the line said.
    if (handled.exchange(true)) return;
    note_sources_told();
    if (const Incomplete* target = incomplete.load()) {
        remove_file(target->path.c_str());  // from an open folder above it: whatever the length of its path
        say_interrupted(target);
    } else {
        say_interrupted(idle.load());
    }
    // A run that goes on stops at its next page or source, and a read of a
    // pipe that the signal cut short ends as well; its handlers stay, so that
    // a second signal changes nothing there either. Without it, the handler
    // was reset as it was called.
    if (go_on.load()) {
        caught.store(signal_number);
        // A read of a pipe begun after the run last looked would wait on: an
        // alarm cuts it short, and again each second while the run reads.
        if (!reading_over.load()) alarm(1);
        return;
    }
    // The signal, raised again, ends the program as it would have without a
    // handler, for the shell to see: held by the handler's mask until it
    // alone is let through, so that no other signal held comes first.
    signal(signal_number, SIG_DFL);  // as it was reset when called, unless the run meant to go on
    raise(signal_number);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

sigset_t interruptions() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal_number);
    return set;
}

extern "C" void on_alarm(int) {
    if (!reading_over.load()) alarm(1);
}

// The signals whose handler watch_interruptions installed (none ignored).
bool watched[3] = {false, false, false};
constexpr int WATCHED[3] = {SIGINT, SIGTERM, SIGHUP};

#else

// On Windows a console event is told on a thread of its own: it takes the
// window that a target's creation holds, so it waits until the target is
// registered, removes it (opened shared for deletion, it goes as its handles
// close), says the line and ends the process as Ctrl-C does.
SRWLOCK window = SRWLOCK_INIT;

BOOL WINAPI on_console_event(DWORD event) {
    int signal_number = 0;
    switch (event) {
        case CTRL_C_EVENT: signal_number = SIGINT; break;
        case CTRL_BREAK_EVENT: signal_number = SIGBREAK; break;
        case CTRL_CLOSE_EVENT: signal_number = SIGTERM; break;
        default: return FALSE;
    }
    AcquireSRWLockExclusive(&window);
    if (handled.exchange(true)) {  // a second event changes nothing
        ReleaseSRWLockExclusive(&window);
        return TRUE;
    }
    note_sources_told();
    const Incomplete* slot = incomplete.load();
    if (slot != nullptr) remove_file(slot->path.c_str());
    if (slot == nullptr) slot = idle.load();
    if (slot != nullptr) {
        std::string line = slot->line;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        char counts[160];
        line.append(counts, run_counts(counts));
        write_message(stderr, line + "\n");
    }
    if (go_on.load()) {
        caught.store(signal_number);
        ReleaseSRWLockExclusive(&window);
        return TRUE;
    }
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

#endif

}  // namespace

void watch_interruptions() {
#ifndef _WIN32
    struct sigaction action {};
    action.sa_handler = on_interruption;
    action.sa_mask = interruptions();  // a second signal waits for the first's line, and then changes nothing
    // Reset as it is called, for the signal raised again to end the program;
    // a run that goes on ends by the signal itself, and keeps its handlers.
    action.sa_flags = go_on.load() ? 0 : SA_RESETHAND;
    watching = action;
    for (int k = 0; k < 3; ++k) {
        struct sigaction before {};
        // A signal ignored when the program started (nohup, a background job) stays ignored.
        if (sigaction(WATCHED[k], nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        watched[k] = sigaction(WATCHED[k], &action, nullptr) == 0;
    }
    if (go_on.load()) {
        // Installed without SA_RESTART: the alarm ends a read or write that waits.
        struct sigaction alarm_action {};
        alarm_action.sa_handler = on_alarm;
        sigemptyset(&alarm_action.sa_mask);
        sigaction(SIGALRM, &alarm_action, nullptr);
    }
    // A target past the size a process may write fails its write, told as
    // any failed write is, instead of ending the program without a word.
    signal(SIGXFSZ, SIG_IGN);
#else
    SetConsoleCtrlHandler(on_console_event, TRUE);
#endif
}

void reading_ended() {
#ifndef _WIN32
    if (!go_on.load()) return;
    reading_over.store(true);
    alarm(0);
    // A signal from now on cuts no write or open short: the handlers are set
    // again to have them go on.
    watching.sa_flags |= SA_RESTART;
    for (int k = 0; k < 3; ++k)
        if (watched[k]) sigaction(WATCHED[k], &watching, nullptr);
#endif
}

void writing_target(const std::string& path, const std::string& line) {
    Incomplete& slot = slots[next_slot];
    next_slot = 1 - next_slot;
    incomplete.store(nullptr);
    slot.path = path;
    slot.line = line;
    incomplete.store(&slot);
}

void target_finished() {
    // The source at hand ends with its target standing: a signal from now on
    // waits until that end is counted.
    if (!held_until_ended && sources_begun.load() > sources_converted.load() + sources_failed.load()) {
        held_until_ended = true;
        hold_interruptions();
    }
    incomplete.store(nullptr);
}

void hold_interruptions() {
    if (hold_depth++ > 0) return;
#ifndef _WIN32
    holding.store(true);  // no system call: a walk opens thousands of targets
#else
    AcquireSRWLockExclusive(&window);
#endif
}

void release_interruptions() {
    if (hold_depth == 0 || --hold_depth > 0) return;
#ifndef _WIN32
    holding.store(false);
    if (held_signal.load() == 0) return;
    // The signal that waited, handled as if it came now (the handler takes
    // it from where it waits): the others held, as in the handler.
    const sigset_t set = interruptions();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &set, &before);
    if (const int signal_number = held_signal.load(); signal_number != 0) on_interruption(signal_number);
    sigprocmask(SIG_SETMASK, &before, nullptr);  // a run that goes on after it (to write its report)
#else
    ReleaseSRWLockExclusive(&window);
#endif
}

void when_nothing_is_written(const std::string& line) {
    Incomplete& slot = idle_slots[next_idle];
    next_idle = 1 - next_idle;
    idle.store(nullptr);
    slot.path.clear();
    slot.line = line;
    idle.store(&slot);
}

void hold_until_sources_counted() {
    if (held_until_counted) return;
    held_until_counted = true;
    hold_interruptions();
}

void release_if_uncounted() {
    if (!held_until_counted) return;
    held_until_counted = false;
    release_interruptions();
}

void count_sources(std::size_t sources) {
    hold_interruptions();  // the counts change at once for the line (on Windows, told from a thread of its own)
    sources_converted.store(0);
    sources_failed.store(0);
    sources_begun.store(0);
    sources_in_run.store(static_cast<long long>(sources));
    release_interruptions();
    release_if_uncounted();
}

void source_begun() {
    hold_interruptions();
    sources_begun.fetch_add(1);
    release_interruptions();
}

void source_ended(bool converted) {
    hold_interruptions();
    (converted ? sources_converted : sources_failed).fetch_add(1);
    if (held_until_ended) {  // taken as its target was finished
        held_until_ended = false;
        release_interruptions();
    }
    release_interruptions();
}

SourceWhenTold source_when_told(std::size_t index) {
    const long long at = static_cast<long long>(index);
    if (at < told_converted.load() + told_failed.load()) return TOLD_AFTER_ITS_END;
    return at < told_begun.load() ? TOLD_WHILE_AT_HAND : TOLD_BEFORE_IT;
}

void go_on_after_interruption() { go_on.store(true); }

int stop_going_on() {
    hold_interruptions();  // a signal now is the run's, or one after it: never lost between the two
    go_on.store(false);
    const int signal_number = caught.load();
    release_interruptions();
    return signal_number;
}

int interruption_caught() { return caught.load(); }

void end_by_interruption(int signal_number) {
#ifdef _WIN32
    ExitProcess(STATUS_CONTROL_C_EXIT);  // as a console event ends a program
#endif
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    std::_Exit(128 + signal_number);  // a signal that does not end the program by default (none of those caught)
}
