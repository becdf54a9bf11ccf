// The words of the warnings about a page. Every number in them that belongs to
// the page layout comes from the layout's own constants.
#include "page_warnings.h"

#include <string>
#include <utility>

namespace {

const std::string LONG_LINE = "longer than " + std::to_string(LINE_LIMIT - 1) + " characters";
const std::string YEAR_COLUMN = "column " + std::to_string(YEAR_OFFSET + 1);

std::string tenths_text(std::int32_t value) {
    return std::to_string(value / 10) + "." + std::to_string(value % 10);
}

std::string field_place(const Finding& f) {
    return "day " + std::to_string(f.day) + " of month " + std::to_string(f.month) + " (column " +
           std::to_string(f.column) + ")";
}

std::string plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string no_year(const Finding& f, const PageFindings& page) {
    std::string what = "page " + std::to_string(page.page) + " has no year at " + YEAR_COLUMN;
    if (f.word_at_year)
        what += " (no year number follows \"Kalenderjahr\")";
    else if (f.word_column != 0)
        what += " (\"Kalenderjahr\" stands at column " + std::to_string(f.word_column) +
                (f.wide_characters ? ", counted in bytes: bytes outside ASCII stand before it, as in UTF-8)" : ")");
    else if (f.word_line_shift > 0)
        what += " (\"Kalenderjahr\" stands on line " + std::to_string(f.line + 1) +
                ": a line too many before it puts this page, and every page after it, one line off)";
    else if (f.word_line_shift < 0)
        what += " (\"Kalenderjahr\" stands on line " + std::to_string(f.line - 1) +
                ": a line missing before it puts this page, and every page after it, one line off)";
    else
        what += " (its year line holds no \"Kalenderjahr\")";
    if (page.page == 1) return what + "; took the year " + std::to_string(page.year) + ", as it is the first page";
    return what + "; took the year " + std::to_string(page.year) + " of the page before";
}

// The first finding of a kind on a page, as "<what was found>; <what was done>".
std::string describe(FindingKind kind, const Finding& f, const PageFindings& page) {
    switch (kind) {
        case FINDING_LONG_LINE:
            return "the line is " + LONG_LINE +
                   (f.lone_cr ? " (it holds line ends of a CR alone, which end no line here)" : "") +
                   "; read in pieces of " + std::to_string(LINE_LIMIT) +
                   ", each taken as a line of the page, so the page layout shifts from here";
        case FINDING_NO_YEAR:
            return no_year(f, page);
        case FINDING_IGNORED_TEXT: {
            std::size_t end = f.number_end < static_cast<std::int64_t>(VALUE_TEXT_WIDTH)
                                  ? static_cast<std::size_t>(f.number_end)
                                  : VALUE_TEXT_WIDTH;
            std::string done = f.value >= 0 ? "read as " + tenths_text(f.value) : "counted as invalid";
            std::size_t last = VALUE_TEXT_WIDTH;  // trailing blanks of the value text are no part of what was ignored
            while (last > end && f.field[last - 1] == ' ') --last;
            return "the value " + quoted(f.field, VALUE_TEXT_WIDTH) + " of " + field_place(f) +
                   " has characters after its number; " + done + ", ignoring " + quoted(f.field + end, last - end);
        }
        case FINDING_UNREADABLE:
            return "the field " + quoted(f.field, FIELD_WIDTH) + " of " + field_place(f) +
                   " is neither a number, nor \"   ----\", \"   ****\" or \"     . \", nor blank; counted as invalid";
        case FINDING_TOO_LARGE:
            return "the value " + quoted(f.field, VALUE_TEXT_WIDTH) + " of " + field_place(f) +
                   " is a number too large to hold; counted as invalid";
        case FINDING_STRAY_LINES:
            return "the source ends with " + plural(f.value, "line that makes", "lines that make") +
                   " no page (a page has " + std::to_string(LINES_BEFORE_DAY_ROWS) +
                   " lines before its day rows); ignored";
    }
    return "";
}

// The repeats of a kind on a page, summed up; empty for the kinds that are
// told once a page.
std::string describe_repeats(FindingKind kind, std::int64_t more, const PageFindings& page) {
    std::string where =
        " on page " + std::to_string(page.page) + ", up to line " + std::to_string(page.last_line[kind]);
    switch (kind) {
        case FINDING_LONG_LINE:
            return "and " + plural(more, "more line", "more lines") + " " + LONG_LINE + where + "; each read in pieces";
        case FINDING_IGNORED_TEXT:
            return "and " + plural(more, "more value", "more values") + " with characters after the number" + where +
                   "; each read without them";
        case FINDING_UNREADABLE:
            return "and " + plural(more, "more unreadable field", "more unreadable fields") + where +
                   "; each counted as invalid";
        case FINDING_TOO_LARGE:
            return "and " + plural(more, "more number", "more numbers") + " too large to hold" + where +
                   "; each counted as invalid";
        case FINDING_NO_YEAR:
        case FINDING_STRAY_LINES:
            break;
    }
    return "";
}

}  // namespace

void report_findings(MessageLog& log, const PageFindings& page) {
    // The first finding of each kind in the order of their lines, then the
    // repeats of each kind.
    FindingKind order[FINDING_KINDS];
    int n = 0;
    for (int kind = 0; kind < FINDING_KINDS; ++kind)
        if (page.count[kind] > 0) order[n++] = static_cast<FindingKind>(kind);
    if (n == 0) return;
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && page.first[order[j]].line < page.first[order[j - 1]].line; --j)
            std::swap(order[j], order[j - 1]);
    for (int i = 0; i < n; ++i)
        warn_at_line(log, page.first[order[i]].line, describe(order[i], page.first[order[i]], page));
    for (int i = 0; i < n; ++i) {
        FindingKind kind = order[i];
        if (page.count[kind] > 1) {
            std::string repeats = describe_repeats(kind, page.count[kind] - 1, page);
            if (!repeats.empty()) warn_at_line(log, page.first[kind].line, repeats);
        }
    }
}
