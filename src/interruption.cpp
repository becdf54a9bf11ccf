// The signal handler may only touch what is ready before the signal comes:
// the name and the line are built when the target is opened, and published
// by one atomic pointer, which the handler reads. A run that goes on after
// the signal learns of it from one atomic number, which the handler writes.
#include "interruption.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

struct Incomplete {
    std::string path;
    std::string line;
};

// Two, taken in turn: the one the handler may be reading is never changed.
Incomplete slots[2];
int next_slot = 0;
std::atomic<const Incomplete*> incomplete{nullptr};
static_assert(std::atomic<const Incomplete*>::is_always_lock_free);
std::atomic<bool> go_on{false};
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

#ifndef _WIN32
extern "C" void on_interruption(int signal_number) {
    if (const Incomplete* target = incomplete.load()) {
        unlink(target->path.c_str());
        const char* text = target->line.data();
        std::size_t left = target->line.size();
        while (left > 0) {
            const ssize_t written = write(STDERR_FILENO, text, left);
            if (written <= 0) break;
            text += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    // The handler was reset as it was called: a second signal ends the
    // program at once. A run that goes on stops at its next page or source;
    // a read of a pipe that the signal cut short ends as well.
    if (go_on.load()) {
        caught.store(signal_number);
        // A read of a pipe begun after the run last looked would wait on: an
        // alarm cuts it short, and again each second while the run goes on.
        alarm(1);
        return;
    }
    // The signal, raised again, ends the program as it would have without a
    // handler, for the shell to see.
    raise(signal_number);
}

extern "C" void on_alarm(int) { alarm(1); }
#endif

}  // namespace

void watch_interruptions() {
#ifndef _WIN32
    struct sigaction action {};
    action.sa_handler = on_interruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        // A signal ignored when the program started (nohup, a background job) stays ignored.
        if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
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

void target_finished() { incomplete.store(nullptr); }

void go_on_after_interruption() { go_on.store(true); }

int interruption_caught() { return caught.load(); }

void end_by_interruption(int signal_number) {
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    std::_Exit(128 + signal_number);  // a signal that does not end the program by default (none of those caught)
}
