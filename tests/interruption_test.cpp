// Tests of the interruption window: a signal that comes while a target is
// created or emptied waits until the target is registered, and is then told
// in one line, the target removed, the run ended by it. Each case runs in a
// child process, which the signal ends.
#include "interruption.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Ended {
    int signal_number = 0;  // what ended the child, 0 when it exited
    std::string said;       // its standard error
};

// Runs `body` in a child whose standard error is read back.
template <typename Body>
Ended in_child(Body body) {
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_fds[1], STDERR_FILENO);
        close(pipe_fds[0]);
        body();
        _exit(0);
    }
    close(pipe_fds[1]);
    Ended ended;
    char block[512];
    for (ssize_t n; (n = read(pipe_fds[0], block, sizeof block)) > 0;)
        ended.said.append(block, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) ended.signal_number = WTERMSIG(status);
    return ended;
}

TEST(Interruption, ASignalWhileATargetIsMadeWaitsUntilItIsRegistered) {
    const std::filesystem::path target = std::filesystem::temp_directory_path() / "quorva2csv-window.csv";
    std::filesystem::remove(target);
    const Ended ended = in_child([&] {
        watch_interruptions();
        when_nothing_is_written("quorva2csv: interrupted: out/: no target was being written; nothing is removed\n");
        count_sources(3);
        source_begun();
        source_ended(true);
        source_begun();
        hold_interruptions();
        const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);  // made, and empty
        raise(SIGTERM);  // waits: the target is not registered yet
        writing_target(target.string(),
                       "quorva2csv: interrupted: out/x.csv: the target was incomplete and is removed\n");
        release_interruptions();
        close(fd);
    });
    EXPECT_EQ(ended.signal_number, SIGTERM);
    EXPECT_EQ(ended.said,
              "quorva2csv: interrupted: out/x.csv: the target was incomplete and is removed; 1 of 3 sources converted, "
              "1 not reached\n");
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(Interruption, BetweenTargetsTheRunSaysItsLineAndASecondSignalChangesNothing) {
    const Ended ended = in_child([] {
        watch_interruptions();
        when_nothing_is_written("quorva2csv: interrupted: out/: no target was being written; nothing is removed\n");
        count_sources(2);
        source_begun();
        source_ended(false);
        // Both held at once, as when they come together: one line, and the run ends by one of them.
        sigset_t both;
        sigemptyset(&both);
        sigaddset(&both, SIGINT);
        sigaddset(&both, SIGHUP);
        sigprocmask(SIG_BLOCK, &both, nullptr);
        raise(SIGHUP);
        raise(SIGINT);
        alarm(30);  // a signal lost on the way ends the child all the same, and the case fails, never hangs
        sigprocmask(SIG_UNBLOCK, &both, nullptr);
        pause();
    });
    EXPECT_TRUE(ended.signal_number == SIGHUP || ended.signal_number == SIGINT) << ended.signal_number;
    EXPECT_EQ(ended.said, "quorva2csv: interrupted: out/: no target was being written; nothing is removed; 0 of 2 "
                          "sources converted, 1 failed, 1 not reached\n");
}

}  // namespace
#endif
