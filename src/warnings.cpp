// Turns what the reader noted about a page into warning lines, one per kind
// and page with a count of the repeats, and keeps a run within the limit.
#include "warnings.h"

#include <utility>

#include "platform.h"

namespace {

// The one place where a warning line leaves the log. Stream and collector are independent: either,
// both or neither may be set, and with neither the line is dropped although warn has already
// counted it.
void emit(WarningLog& log, const std::string& line) {
    if (log.stream != nullptr) write_message(log.stream, line);
    if (log.collected != nullptr) *log.collected += line;
}

void warn(WarningLog& log, std::int64_t line_number, std::string line) {
    // The last line within the limit is kept for the count of what follows;
    // a single warning past the limit is shown as it is.
    if (log.shown < WARNING_LIMIT - 1) {
        ++log.shown;
        emit(log, line);
        return;
    }
    // The test sees the count before the increment: the first held warning stores its text and
    // line, later ones just raise the count.
    if (log.held++ == 0) {
        log.held_line = std::move(line);
        log.held_at = line_number;
    }
}

// Expects zero or more, which describe checks before the call: 123 gives "12.3" and 7 gives "0.7".
// A negative value would put a second minus sign behind the point.
std::string tenths_text(std::int32_t value) {
    return std::to_string(value / 10) + "." + std::to_string(value % 10);
}

std::string field_place(const Finding& f) {
    return "day " + std::to_string(f.day) + " of month " + std::to_string(f.month) + " (column " +
           std::to_string(f.column) + ")";
}

// Takes the singular for exactly 1, so 0 gets the plural too.
std::string plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The first finding of a kind on a page, as "<what was found>; <what was done>".
std::string describe(int kind, const Finding& f, const PageFindings& page) {
    // Each case builds the whole text after the line number; warn_at_line adds program, source and
    // line in front.
    switch (kind) {
        case FINDING_LONG_LINE:
            return std::string("the line is longer than 2046 characters") +
                   (f.lone_cr ? " (it holds line ends of a CR alone, which end no line here)" : "") +
                   "; read in pieces of 2047, each taken as a line of the page, so the page layout shifts from here";
        // The hints are tried in order and the first that fits wins: the word in its place without
        // a number, the word at another column, the word a line later or earlier, and last no word
        // at all.
        case FINDING_NO_YEAR: {
            std::string what = "page " + std::to_string(page.page) + " has no year at column 55";
            if (f.word_at_year)
                what += " (no year number follows \"Kalenderjahr\")";
            else if (f.word_column != 0)
                what += " (\"Kalenderjahr\" stands at column " + std::to_string(f.word_column) +
                        (f.wide_characters ? ", counted in bytes: bytes outside ASCII stand before it, as in UTF-8)"
                                           : ")");
            else if (f.word_line_shift > 0)
                what += " (\"Kalenderjahr\" stands on line " + std::to_string(f.line + 1) +
                        ": a line too many before it puts this page, and every page after it, one line off)";
            else if (f.word_line_shift < 0)
                what += " (\"Kalenderjahr\" stands on line " + std::to_string(f.line - 1) +
                        ": a line missing before it puts this page, and every page after it, one line off)";
            else
                what += " (its year line holds no \"Kalenderjahr\")";
            // The first page has no page before it to take a year from, so the text has to give
            // another reason for the year used.
            if (page.page == 1) return what + "; took the year " + std::to_string(page.year) + ", as it is the first page";
            return what + "; took the year " + std::to_string(page.year) + " of the page before";
        }
        case FINDING_IGNORED_TEXT: {
            // Capped at 7, the length of the value text, so that the start of the ignored part
            // never lies past its end and last - end cannot wrap around.
            std::size_t end = f.number_end < 7 ? static_cast<std::size_t>(f.number_end) : 7;
            // A negative value marks a field that gave no usable number; this also keeps
            // tenths_text to values of zero or more.
            std::string done = f.value >= 0 ? "read as " + tenths_text(f.value) : "counted as invalid";
            // For "12.3ab " with number_end 4, last goes from 7 to 6 and the ignored part is the
            // two bytes "ab".
            std::size_t last = 7;  // trailing blanks of the value text are no part of what was ignored
            while (last > end && (f.field[last - 1] == ' ')) --last;
            return "the value " + quoted(f.field, 7) + " of " + field_place(f) +
                   " has characters after its number; " + done + ", ignoring " + quoted(f.field + end, last - end);
        }
        case FINDING_UNREADABLE:
            return "the field " + quoted(f.field, 8) + " of " + field_place(f) +
                   " is neither a number, nor \"   ----\", \"   ****\" or \"     . \", nor blank; counted as invalid";
        case FINDING_TOO_LARGE:
            return "the value " + quoted(f.field, 7) + " of " + field_place(f) +
                   " is a number too large to hold; counted as invalid";
        case FINDING_STRAY_LINES:
            return "the source ends with " + plural(f.value, "line that makes", "lines that make") +
                   " no page (a page has 14 lines before its day rows); ignored";
        default:
            return "";
    }
}

// The repeats of a kind on a page, summed up.
std::string describe_repeats(int kind, std::int64_t more, const PageFindings& page) {
    // The repeats line is filed under the line of the first finding, so the text itself names
    // where the last one was.
    std::string where = " on page " + std::to_string(page.page) + ", up to line " +
                        std::to_string(page.last_line[kind]);
    switch (kind) {
        case FINDING_LONG_LINE:
            return "and " + plural(more, "more line", "more lines") + " longer than 2046 characters" + where +
                   "; each read in pieces";
        case FINDING_IGNORED_TEXT:
            return "and " + plural(more, "more value", "more values") + " with characters after the number" + where +
                   "; each read without them";
        case FINDING_UNREADABLE:
            return "and " + plural(more, "more unreadable field", "more unreadable fields") + where +
                   "; each counted as invalid";
        case FINDING_TOO_LARGE:
            return "and " + plural(more, "more number", "more numbers") + " too large to hold" + where +
                   "; each counted as invalid";
        default:
            return "";
    }
}

}  // namespace

// Works on a length, not on a terminator, so NUL bytes inside a field are shown as \x00 instead of
// cutting the text short.
std::string quoted(const unsigned char* text, std::size_t length) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string s = "\"";
    for (std::size_t i = 0; i < length; ++i) {
        // Unsigned, so that a byte such as 0xE4 shifts to 14 and indexes the digits as "E4"; a
        // signed char could give a negative index.
        unsigned char c = text[i];
        if (c == '"' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            s += static_cast<char>(c);
        } else {
            s += "\\x";
            s += HEX[c >> 4];
            s += HEX[c & 15];
        }
    }
    return s + "\"";
}

// Starts the log afresh, with the full limit available again. It also clears the collector, so a
// collecting string must be set after this call, not before. Anything still held is discarded, so
// finish_warnings belongs before a second setup.
void warnings_to(WarningLog& log, std::FILE* stream, const std::string& name) {
    log.stream = stream;
    log.collected = nullptr;
    log.name = name;
    log.shown = log.held = log.held_at = 0;
    log.held_line.clear();
}

void warn_at_line(WarningLog& log, std::int64_t line, const std::string& text) {
    warn(log, line, "quorva2csv: warning: " + log.name + ": line " + std::to_string(line) + ": " + text + "\n");
}

// Goes in with line number 0, which finish_warnings reads as "no line" and leaves out of its text.
void warn_about_argument(WarningLog& log, const std::string& argument, const std::string& text) {
    warn(log, 0, "quorva2csv: warning: " + argument + ": " + text + "\n");
}

void report_findings(WarningLog& log, const PageFindings& page) {
    // The first finding of each kind in the order of their lines, then the
    // repeats of each kind.
    int order[FINDING_KINDS];
    // Counts the kinds present; order[0] to order[n - 1] hold them, at first in the order of their
    // numbers.
    int n = 0;
    for (int kind = 0; kind < FINDING_KINDS; ++kind)
        if (page.count[kind] > 0) order[n++] = kind;
    if (n == 0) return;
    // An insertion sort, enough for a handful of kinds. The comparison is strict, so kinds first
    // found on the same line keep the order of their numbers.
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && page.first[order[j]].line < page.first[order[j - 1]].line; --j)
            std::swap(order[j], order[j - 1]);
    for (int i = 0; i < n; ++i) warn_at_line(log, page.first[order[i]].line, describe(order[i], page.first[order[i]], page));
    // A second pass, so that the first findings come before all the sums. The first finding has
    // been told already, hence count - 1: five unreadable fields give one full text and "and 4
    // more unreadable fields".
    for (int i = 0; i < n; ++i) {
        int kind = order[i];
        if (page.count[kind] > 1)
            warn_at_line(log, page.first[kind].line, describe_repeats(kind, page.count[kind] - 1, page));
    }
}

void finish_warnings(WarningLog& log) {
    if (log.held == 0) return;
    // A single held warning takes no more room than a count would, so its own text is shown.
    if (log.held == 1) {
        emit(log, log.held_line);
    } else {
        std::string where = log.held_at > 0 ? "line " + std::to_string(log.held_at) + ": " : "";
        // The count includes the warning whose line is named: of 25 warnings 19 were shown, and
        // this line says 6 more.
        emit(log, "quorva2csv: warning: " + log.name + ": " + where + std::to_string(log.held) +
                      " more warnings from here on not shown; the conversion went on\n");
    }
    ++log.shown;
    // Makes a second call do nothing, as long as no warning came in between.
    log.held = 0;
}
