// Tests of the one loop over the sources of a run of many: a failure stays
// that source's, unless no later source could be written either.
#include "many_sources.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// The paths run from s0.tab upwards, and each source gets its own identity, {1, i}, so none counts
// as a repeat of another until a test copies an entry or overwrites its facts.
std::vector<ManySource> sources_named(int n) {
    std::vector<ManySource> sources;
    for (int i = 0; i < n; ++i) {
        ManySource s;
        // Built up, not "s" + string: g++ 12 warns of a false overlap there.
        s.path = "s";
        s.path += std::to_string(i);
        s.path += ".tab";
        s.facts.exists = s.facts.regular = true;
        s.facts.identity = {1, static_cast<std::uint64_t>(i)};
        sources.push_back(s);
    }
    return sources;
}

TEST(ConvertMany, AFailureThatFailsEveryLaterSourceEndsTheRun) {
    // `reached` is how many sources the callback is called for. The third of six fails, so 3 means
    // the loop stopped right there and 6 means it went on to the end. A null `last_line` leaves
    // the wording unchecked.
    struct Case {
        int failing_error;
        bool ends_run;
        std::size_t reached;
        ExitStatus status;
        const char* last_line;
    };
    // Two separate things stop the loop. ENOSPC and EROFS do so by the error alone, with ends_run
    // false. EPIPE does not count as failing every later source, so its case needs ends_run.
    // EACCES has neither, and the other five sources are still converted.
    const std::vector<Case> cases = {
        {ENOSPC, false, 3, EXIT_WRITE_FAILED,
         "quorva2csv: run stopped: out/: No space left on device: every later source would fail too; 3 of 6 sources "
         "not reached\n"},
        {EROFS, false, 3, EXIT_WRITE_FAILED, nullptr},
        {EACCES, false, 6, EXIT_NO_TARGET,
         "quorva2csv: not every source converted: out/: 1 of 6 sources failed; the first failure's status is 73\n"},
        {EPIPE, true, 3, EXIT_WRITE_FAILED, nullptr},  // the one table takes no more
    };
    for (const Case& c : cases) {
        const std::vector<ManySource> sources = sources_named(6);
        std::string said;
        MessageLog log;
        messages_to(log, nullptr, "run");
        log.collected = &said;
        ManyRun many;
        std::size_t calls = 0;
        convert_many(many, sources, log, [&](std::size_t i, MessageLog& own, SourceRun& run) {
            ++calls;
            EXPECT_EQ(own.name, sources[i].path);
            EXPECT_EQ(run.facts.identity, sources[i].facts.identity);
            // Only index 2 fails. It must set target_error and ends_run before it returns, as the
            // loop decides from them whether to go on.
            if (i != 2) return EXIT_CONVERTED;
            run.target_error = c.failing_error;
            run.ends_run = c.ends_run;
            return report_error(own, c.ends_run || c.failing_error != EACCES ? EXIT_WRITE_FAILED : EXIT_NO_TARGET,
                                "cannot write target", "out/s2.csv", reason_of(c.failing_error));
        });
        EXPECT_EQ(calls, c.reached) << c.failing_error;
        EXPECT_EQ(finish_many_run(many, log, "out/"), c.status) << c.failing_error;
        // The search starts before the final line feed, so it finds the end of the line before the
        // last. With a single line rfind gives npos, and adding 1 wraps to 0, the start of the
        // text.
        const std::size_t last = said.rfind('\n', said.size() - 2) + 1;
        if (c.last_line != nullptr) {
            EXPECT_EQ(said.substr(last), c.last_line);
        }
        const bool stopped = c.reached < 6;
        // This wording is not in the last line, which says "3 of 6 sources not reached", so it
        // checks another message of the run.
        EXPECT_EQ(said.find(", 3 not reached") != std::string::npos, stopped) << said;
    }
}

TEST(ConvertMany, AFileReachedTwiceIsRefusedWhateverItsNames) {
    std::vector<ManySource> sources = sources_named(3);
    std::string said;
    MessageLog log;
    messages_to(log, nullptr, "run");
    log.collected = &said;
    EXPECT_EQ(refuse_repeated(sources, log), EXIT_CONVERTED);
    // The copy keeps the identity {1, 1} of s1.tab and only its path changes, so comparing paths
    // would miss it.
    sources.push_back(sources[1]);
    sources.back().path = "link.tab";
    EXPECT_EQ(refuse_repeated(sources, log), EXIT_REFUSED);
    EXPECT_EQ(said, "quorva2csv: a file is reached twice: s1.tab: it is also link.tab; its records would be written "
                    "twice; nothing is converted\n");
    // A file not there is no file twice: each fails on its own.
    sources = sources_named(2);
    // Both now have equal facts, yet equal facts alone must not make a repeat.
    sources[0].facts = sources[1].facts = FileFacts{};
    EXPECT_EQ(refuse_repeated(sources, log), EXIT_CONVERTED);
}

TEST(ConvertMany, OnlyNoSpaceNoQuotaAndAReadOnlyFileSystemFailEveryLaterWrite) {
    for (int error : {ENOSPC, EROFS}) EXPECT_TRUE(fails_every_later(error)) << error;
#ifdef EDQUOT
    // Not every platform defines EDQUOT.
    EXPECT_TRUE(fails_every_later(EDQUOT));
#endif
    for (int error : {0, EACCES, EPIPE, EIO, ENOENT, EISDIR}) EXPECT_FALSE(fails_every_later(error)) << error;
}

}  // namespace
