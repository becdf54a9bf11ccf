// Tests of the messages: names made printable, the warning limit, and warnings
// held back past it shown before an error line.
#include "messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Printable, EscapesWhatCouldBreakOrSteerALine) {
    struct Case {
        std::string name;
        std::string shown;
    };
    // Each doubled backslash in the expected text is a single one in the output. Backslashes and
    // quotes in a name are escaped too, so a name that really contains \n as two characters cannot
    // pass for one with a line feed. The s suffix keeps the NUL inside the string, and "\xC2\x9B"
    // "2J" is split because the 2 would otherwise be read as another hex digit.
    const Case cases[] = {
        {"rain.tab", "rain.tab"},
        {"two\nlines.tab", "two\\nlines.tab"},
        {"cr\r.tab", "cr\\r.tab"},
        {"tab\t.tab", "tab\\t.tab"},
        {"\x1B]0;title\x07.tab", "\\x1B]0;title\\x07.tab"},
        {"\x1B[2J", "\\x1B[2J"},
        {"del\x7F", "del\\x7F"},
        {"nul\0x"s, "nul\\x00x"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\data\\rain.tab", "C:\\\\data\\\\rain.tab"},
        {"Łódź.tab", "Łódź.tab"},
        {"東京.tab", "東京.tab"},
        {"rain 🌧.tab", "rain 🌧.tab"},
        {"Lindenberg \xE4.tab", "Lindenberg \\xE4.tab"},  // Latin-1, no UTF-8
        {"\xC3", "\\xC3"},                                  // a sequence cut short
        {"\xC3(", "\\xC3("},
        {"\xC0\xAF", "\\xC0\\xAF"},                        // overlong
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},               // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},      // past U+10FFFF
        {"\xC2\x9B" "2J", "\\xC2\\x9B2J"},                  // a C1 control, as UTF-8
        {"\xC2\xA0", "\xC2\xA0"},                          // U+00A0 is no control
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(printable(c.name), c.shown) << testing::PrintToString(c.name);
}

// The log writes through a pointer to this object's own `text`, so the object has to stay where it
// was made for as long as the log is used.
struct Collected {
    MessageLog log;
    std::string text;
    explicit Collected(const std::string& name) {
        messages_to(log, nullptr, name);
        log.collected = &text;
    }
    // Counts line feeds, not messages, so a line feed left unescaped in a name shows up as an
    // extra line.
    int lines() const {
        int n = 0;
        for (char c : text) n += c == '\n';
        return n;
    }
};

// Unescaped, the name would put a forged line with the program's own prefix into the output. The
// three calls cover each place a name can come from: the log itself, an argument, and the subject
// of an error.
TEST(Messages, EveryNameIsEscapedAndEveryMessageIsOneLine) {
    Collected c("a\nquorva2csv: forged.tab");
    warn_at_line(c.log, 3, "something; done");
    warn_about_argument(c.log, "-o\x1B[2J", "not a switch of this program; skipped");
    EXPECT_EQ(report_error(c.log, EXIT_NO_SOURCE, "cannot open source", "x\ny", "No such file or directory"), EXIT_NO_SOURCE);
    EXPECT_EQ(c.text,
              "quorva2csv: warning: a\\nquorva2csv: forged.tab: line 3: something; done\n"
              "quorva2csv: warning: -o\\x1B[2J: not a switch of this program; skipped\n"
              "quorva2csv: cannot open source: x\\ny: No such file or directory\n");
}

// With a limit of 20, the summary takes the place of the last warning allowed. 20 warnings are all
// shown, but 21 give w1 to w19 and "2 more", and 26 give "7 more". The 20th must therefore be held
// back until another warning or the end decides which line is written.
TEST(Messages, WarningsPastTheLimitAreCountedBeforeTheErrorLine) {
    for (int warnings : {19, 20, 21, 26}) {
        Collected c("missing.tab");
        for (int i = 1; i <= warnings; ++i) {
            std::string word = "w";  // built up, not "w" + string: g++ 12 for Windows warns of a false overlap there
            word += std::to_string(i);
            warn_about_argument(c.log, word, "skipped; ok");
        }
        report_error(c.log, EXIT_NO_SOURCE, "cannot open source", "missing.tab", "No such file or directory");
        // The 1 added is the error line, which does not count towards the limit.
        EXPECT_EQ(c.lines(), (warnings < WARNING_LIMIT ? warnings : WARNING_LIMIT) + 1) << warnings;
        std::size_t error = c.text.rfind('\n', c.text.size() - 2) + 1;
        EXPECT_EQ(c.text.substr(error), "quorva2csv: cannot open source: missing.tab: No such file or directory\n");
        // `error - 1` is the line feed that ends the last warning, so the search starts one before
        // it to find where that warning begins.
        std::size_t last_warning = c.text.rfind('\n', error - 2) + 1;
        std::string expected = warnings == 20   ? "quorva2csv: warning: w20: skipped; ok\n"
                               : warnings == 21 ? "quorva2csv: warning: missing.tab: 2 more warnings from here on "
                                                  "not shown; the conversion went on\n"
                               : warnings == 26 ? "quorva2csv: warning: missing.tab: 7 more warnings from here on "
                                                  "not shown; the conversion went on\n"
                                                : "quorva2csv: warning: w19: skipped; ok\n";
        EXPECT_EQ(c.text.substr(last_warning, error - last_warning), expected) << warnings;
    }
}

// 40 warnings must come to 20 lines: 19 shown and one summary for the other 21. Were the name
// written raw, each warning would take six lines. No error line follows here, so finish_warnings
// has to write out what is held back.
TEST(Messages, FiveLineFeedsInANameKeepTheLimit) {
    Collected c("a\n\n\n\n\nb.tab");
    for (int i = 0; i < 40; ++i) warn_at_line(c.log, i + 1, "x; y");
    finish_warnings(c.log);
    EXPECT_EQ(c.lines(), WARNING_LIMIT);
}

}  // namespace
