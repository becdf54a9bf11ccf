// Tests of the interruption window: a signal that comes while a target is
// created or emptied waits until the target is registered, and is then told
// in one line, the target removed, the run ended by it. Each case runs in a
// child process, which the signal ends.
#include "interruption.h"

#include <gtest/gtest.h>

#include "conversion.h"
#include "messages.h"

#ifndef _WIN32
#include <csignal>
#include <cstdio>
#include <cstring>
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

constexpr char IDLE[] = "quorva2csv: interrupted: out/: no target was being written; nothing is removed\n";

// Says `text` on standard error from the child, past the run's messages.
void say(const char* text) {
    for (std::size_t left = std::strlen(text); left > 0;) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0) break;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

TEST(Interruption, ASignalOnceATargetIsFinishedWaitsUntilItsSourceIsCounted) {
    // Its target stands: the line counts the source as it ended, converted or failed.
    for (const bool converted : {true, false}) {
        const std::filesystem::path target = std::filesystem::temp_directory_path() / "quorva2csv-finished.csv";
        std::filesystem::remove(target);
        const Ended ended = in_child([&] {
            watch_interruptions();
            when_nothing_is_written(IDLE);
            count_sources(3);
            source_begun();
            hold_interruptions();
            const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            writing_target(target.string(), "quorva2csv: interrupted: out/x.csv: the target was incomplete\n");
            release_interruptions();
            close(fd);
            target_finished();
            raise(SIGTERM);  // waits: the source at hand has not ended yet
            say("waited\n");
            source_ended(converted);
        });
        EXPECT_EQ(ended.signal_number, SIGTERM);
        EXPECT_EQ(ended.said, std::string("waited\n") +
                                  "quorva2csv: interrupted: out/: no target was being written; nothing is removed; " +
                                  (converted ? "1 of 3 sources converted, 2 not reached\n"
                                             : "0 of 3 sources converted, 1 failed, 2 not reached\n"));
        EXPECT_TRUE(std::filesystem::exists(target));
        std::filesystem::remove(target);
    }
}

TEST(Interruption, UntilTheSourcesAreCountedASignalWaitsForTheCount) {
    const Ended ended = in_child([] {
        watch_interruptions();
        when_nothing_is_written(IDLE);
        hold_until_sources_counted();  // the folders are walked
        raise(SIGINT);
        say("walked\n");
        count_sources(5);
    });
    EXPECT_EQ(ended.signal_number, SIGINT);
    EXPECT_EQ(ended.said, "walked\nquorva2csv: interrupted: out/: no target was being written; nothing is removed; "
                          "0 of 5 sources converted, 5 not reached\n");
}

TEST(Interruption, ARunThatGoesOnIsEndedByTheFirstSignalWhateverComesAfterIt) {
    // The second comes once the first was told, or while the first waits; of the same kind or another.
    const struct {
        bool waiting;
        int first, second;
    } cases[] = {{false, SIGINT, SIGINT}, {false, SIGTERM, SIGHUP}, {true, SIGHUP, SIGTERM}, {true, SIGINT, SIGINT}};
    for (const auto& c : cases) {
        const Ended ended = in_child([&] {
            go_on_after_interruption();
            watch_interruptions();
            when_nothing_is_written(IDLE);
            count_sources(2);
            if (c.waiting) hold_interruptions();
            raise(c.first);
            raise(c.second);
            if (c.waiting) release_interruptions();
            raise(c.second);
            say(interruption_caught() == c.first ? "went on, by the first\n" : "went on, by another\n");
            reading_ended();
            raise(c.second);
            end_by_interruption(interruption_caught());
        });
        EXPECT_EQ(ended.signal_number, c.first) << c.first << " then " << c.second;
        EXPECT_EQ(ended.said, "quorva2csv: interrupted: out/: no target was being written; nothing is removed; 0 of 2 "
                              "sources converted, 2 not reached\nwent on, by the first\n");
    }
}

TEST(Interruption, WhatTheLineToldOfEachSource) {
    const Ended ended = in_child([] {
        go_on_after_interruption();
        watch_interruptions();
        when_nothing_is_written(IDLE);
        count_sources(4);
        source_begun();
        source_ended(true);
        source_begun();
        raise(SIGTERM);  // while the second is at hand
        source_ended(true);
        source_begun();  // begun after the line
        const char* words[] = {"ended ", "at hand ", "after "};
        for (std::size_t i = 0; i < 4; ++i) say(words[source_when_told(i)]);
        _exit(0);
    });
    EXPECT_EQ(ended.signal_number, 0);
    EXPECT_EQ(ended.said, "quorva2csv: interrupted: out/: no target was being written; nothing is removed; 1 of 4 "
                          "sources converted, 2 not reached\nended at hand after after ");
}

TEST(Interruption, AfterASignalThatTheRunGoesOnFromNoTargetIsCreatedOrEmptied) {
    const std::filesystem::path earlier = std::filesystem::temp_directory_path() / "quorva2csv-earlier.csv";
    const std::filesystem::path fresh = std::filesystem::temp_directory_path() / "quorva2csv-fresh.csv";
    std::filesystem::remove(fresh);
    {
        std::FILE* f = std::fopen(earlier.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("SOURCE,DATE,P_YEAR,INVALID\r\n", f);
        std::fclose(f);
    }
    const Ended ended = in_child([&] {
        go_on_after_interruption();
        watch_interruptions();
        when_nothing_is_written(IDLE);
        count_sources(1);
        raise(SIGHUP);
        MessageLog log;
        for (const std::filesystem::path& name : {earlier, fresh}) {
            TargetFile target{nullptr, name.string(), false};
            int error = 0;
            const ExitStatus status = open_target_file(target, "table", {}, error, log, [](std::size_t) {
                return EXIT_REFUSED;
            });
            say(status == 128 + SIGHUP && target.file == nullptr ? "not opened\n" : "opened\n");
        }
        end_by_interruption(interruption_caught());
    });
    EXPECT_EQ(ended.signal_number, SIGHUP);
    EXPECT_EQ(ended.said, "quorva2csv: interrupted: out/: no target was being written; nothing is removed; 0 of 1 "
                          "source converted, 1 not reached\nnot opened\nnot opened\n");
    EXPECT_EQ(std::filesystem::file_size(earlier), 28u);
    EXPECT_FALSE(std::filesystem::exists(fresh));
    std::filesystem::remove(earlier);
}

}  // namespace
#endif
