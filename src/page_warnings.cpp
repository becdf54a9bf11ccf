// The words of the warnings about a page. Every number in them that belongs to
// the page layout comes from the layout's own constants.
#include "page_warnings.h"

#include <algorithm>
#include <string>
#include <utility>

#include "csv_records.h"

namespace {

const std::string LONG_LINE = "longer than " + std::to_string(LINE_LIMIT - 1) + " characters";
const std::string AT_YEAR_COLUMN = "column " + std::to_string(YEAR_COLUMN);
const std::string USUAL_YEARS = std::to_string(FIRST_USUAL_YEAR) + " to " + std::to_string(LAST_USUAL_YEAR);
const std::string FIND_REMEDY = "-pages find reads each page from its year line";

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

// "one line", "two lines", "5 lines".
std::string lines_text(std::int64_t n) {
    if (n < 0) n = -n;
    if (n == 1) return "one line";
    if (n == 2) return "two lines";
    return std::to_string(n) + " lines";
}

std::string line_range(std::int64_t first, std::int64_t count) {
    if (count == 1) return "line " + std::to_string(first);
    return "lines " + std::to_string(first) + " to " + std::to_string(first + count - 1);
}

std::string page_name(std::int64_t page) { return "page " + std::to_string(page); }

// What the lines too many hold: "line 123 is empty", "lines 1 to 2 hold text, such as "..."".
std::string extra_lines_text(const ExtraLines& e) {
    bool one = e.count == 1;
    std::string where = line_range(e.first, e.count);
    if (e.text_line != 0)
        return where + (one ? " holds text: " : " hold text, such as ") + quoted(e.sample, e.sample_length);
    if (e.form_feed > 0) return where + (one ? " holds a form feed" : " hold nothing but form feeds and white space");
    return where + (one ? " is empty" : " are empty");
}

std::string year_taken(const PageReport& page) {
    if (page.page == 1) return "took the year " + std::to_string(page.year) + ", as it is the first page";
    return "took the year " + std::to_string(page.year) + " of the page before";
}

// What the first bytes of a source that holds no page look like, as a hint.
std::string looks_like(const PageReport& page) {
    const unsigned char* b = page.first_bytes;
    std::size_t n = page.first_length;
    if (n >= 2 && b[0] == 0x1F && b[1] == 0x8B)
        return "; it looks like a gzip file: unpack it first (zcat FILE.gz | quorva2csv - -output FILE.csv)";
    bool utf16 = n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF));
    std::size_t zeros = 0;
    for (std::size_t i = 0; i < n; ++i) zeros += b[i] == 0;
    if (utf16 || (n >= 8 && zeros * 3 >= n))
        return "; it looks like UTF-16 text: convert it first (iconv -f UTF-16 -t LATIN1)";
    std::size_t commas = 0;
    for (std::size_t i = 0; i < n && b[i] != '\n'; ++i) commas += b[i] == ',' || b[i] == ';';
    if (commas >= 2) return "; it looks like a CSV file, not a QUORVA source";
    return "";
}

bool utf8_case(const Placement& p) { return p.found_column > static_cast<std::int64_t>(YEAR_COLUMN) && p.utf8_before; }

// The year line of a page at another column of its own line.
std::string word_elsewhere(const Placement& p) {
    std::string what = "\"Kalenderjahr\" stands at column " + std::to_string(p.found_column);
    if (utf8_case(p)) what += ", counted in bytes: bytes outside ASCII stand before it, as in UTF-8";
    return what;
}

std::string no_year(const Finding& f, const PageReport& page) {
    const Placement& p = page.placement;
    std::string what = page_name(page.page) + " has no year at " + AT_YEAR_COLUMN;
    if (p.searched && p.found_line == f.line) {
        what += " (" + word_elsewhere(p) + "); " + year_taken(page);
        return what + (utf8_case(p) ? "; convert the file to Latin-1 (iconv -f UTF-8 -t LATIN1) or use -pages find"
                                    : "; " + FIND_REMEDY);
    }
    if (f.word_at_year)
        what += " (no year number follows \"Kalenderjahr\")";
    else if (f.word_column != 0)
        what += " (\"Kalenderjahr\" stands at column " + std::to_string(f.word_column) + ")";
    else
        what += " (its year line holds no \"Kalenderjahr\")";
    what += "; " + year_taken(page);
    if (page.page == 1 && p.searched && !p.word_in_reach) what += looks_like(page);
    return what;
}

// Why a page stands `shift` lines off where counting puts it, as far as it shows.
std::string cause(const PageReport& page, std::int64_t shift, bool describe_lines) {
    const Placement& p = page.placement;
    if (shift == -1 && page.previous_dash_line != 0)
        return page_name(page.page - 1) + " holds \"   ----\" (line " + std::to_string(page.previous_dash_line) +
               ", column " + std::to_string(page.previous_dash_column) + "), for which the count takes " +
               std::to_string(DASH_TRAILER_LINES) + " trailer lines, but its trailer has " +
               std::to_string(TRAILER_LINES);
    std::string between = " between line " + std::to_string(p.from_line) + " and line " + std::to_string(p.found_line);
    if (shift < 0)
        return (shift == -1 ? std::string("a line is missing") : lines_text(shift) + " are missing") + between;
    std::string what = (shift == 1 ? std::string("a line too many stands") : lines_text(shift) + " too many stand") +
                       between;
    const Finding& long_line = page.first[FINDING_LONG_LINE];
    if (page.count[FINDING_LONG_LINE] > 0 && long_line.line < p.found_line)
        what += " (line " + std::to_string(long_line.line) + " is " + LONG_LINE + ", and each of its pieces counts as a line)";
    else if (describe_lines && p.extra.count > 0)
        what += " (" + extra_lines_text(p.extra) + ")";
    return what;
}

std::string where_year_line_stands(const PageReport& page) {
    const Placement& p = page.placement;
    return page_name(page.page) + "'s year line stands on line " + std::to_string(p.found_line) + ", " +
           lines_text(p.shift) + (p.shift > 0 ? " after" : " before") + " where the line count puts it";
}

// -pages find: the page was read from its year line.
std::string moved(const PageReport& page) {
    const Placement& p = page.placement;
    std::string what = where_year_line_stands(page) + "; read from there";
    if (p.shift > 0) {
        const ExtraLines& e = p.extra;
        const Finding& long_line = page.first[FINDING_LONG_LINE];
        if (page.count[FINDING_LONG_LINE] > 0 && long_line.line < p.found_line)
            what += " (line " + std::to_string(long_line.line) + " is " + LONG_LINE +
                    ", and each of its pieces counts as a line)";
        else if (e.count > 0)
            what += ", skipping what stands beyond the trailer and header between two pages: " + extra_lines_text(e);
        return what;
    }
    if (p.shift == -1 && page.previous_dash_line != 0) what += ": " + cause(page, p.shift, false);
    return what;
}

// The first finding of a kind on a page, as "<what was found>; <what was done>".
std::string describe(FindingKind kind, const Finding& f, const PageReport& page) {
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
            if (page.page == 1)
                return "no page begins in the source: its " + plural(f.value, "line makes", "lines make") +
                       " none (a page has " + std::to_string(LINES_BEFORE_DAY_ROWS) +
                       " lines before its day rows); the target holds the header line alone" + looks_like(page);
            return "the source ends with " + plural(f.value, "line that makes", "lines that make") +
                   " no page (a page has " + std::to_string(LINES_BEFORE_DAY_ROWS) +
                   " lines before its day rows); ignored";
        case FINDING_YEAR_TEXT: {
            std::size_t length = f.text_length;
            while (length > 0 && (f.text[length - 1] == ' ' || f.text[length - 1] == '\t')) --length;
            return "the year line of " + page_name(page.page) + " has text after its year " +
                   std::to_string(f.value) + " (column " + std::to_string(f.column) + "); took the year " +
                   std::to_string(f.value) + ", ignoring " + quoted(f.text, length);
        }
        case FINDING_YEAR_RANGE: {
            int two_digits = f.value % 100;
            std::string shown = std::string(1, month_letter(0)) + " " + (two_digits <= 9 ? "0" : "") +
                                std::to_string(two_digits);
            return page_name(page.page) + " has the year " + std::to_string(f.value) +
                   ", outside " + USUAL_YEARS + "; taken as it stands, the monthly records show it as \"" + shown + "\"";
        }
        case FINDING_ATTRIBUTE_DECIMAL:
            return "the value text " + quoted(f.field, VALUE_TEXT_WIDTH) + " of " + field_place(f) +
                   " ends in a point, and its attribute " + quoted(f.field + VALUE_TEXT_WIDTH, 1) +
                   " is its decimal, as when the day rows stand one column to the right; read as " +
                   tenths_text(f.value) + " with the attribute " + quoted(f.field + VALUE_TEXT_WIDTH, 1);
    }
    return "";
}

// The repeats of a kind on a page, summed up; empty for the kinds that are
// told once a page.
std::string describe_repeats(FindingKind kind, std::int64_t more, const PageReport& page) {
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
        case FINDING_YEAR_TEXT:
        case FINDING_YEAR_RANGE:
        case FINDING_ATTRIBUTE_DECIMAL:
            break;
    }
    return "";
}

// The findings that follow from reading a page off its lines.
bool follows_from_shift(FindingKind kind) {
    switch (kind) {
        case FINDING_NO_YEAR:
        case FINDING_IGNORED_TEXT:
        case FINDING_UNREADABLE:
        case FINDING_TOO_LARGE:
        case FINDING_YEAR_TEXT:
        case FINDING_YEAR_RANGE:
        case FINDING_ATTRIBUTE_DECIMAL:
        case FINDING_STRAY_LINES:  // the last page's trailer, pushed past the end
            return true;
        case FINDING_LONG_LINE:
            break;
    }
    return false;
}

// Counts `count` warnings that follow from pages read off their lines, from
// `line` of `page`, into the summary line.
void count_off(PageWarnings& state, std::int64_t line, std::int64_t page, std::int64_t count, bool on_a_page) {
    if (state.off_findings == 0) {
        state.off_first_line = line;
        state.off_first_page = page;
    }
    state.off_findings += count;
    if (on_a_page) state.off_last_page = page;
}

void tell_off_findings(MessageLog& log, PageWarnings& state) {
    if (state.off_findings == 0) return;
    std::string pages = state.off_first_page == state.off_last_page
                            ? page_name(state.off_first_page)
                            : "pages " + std::to_string(state.off_first_page) + " to " +
                                  std::to_string(state.off_last_page);
    warn_at_line(log, state.off_first_line,
                 pages + ", read off their lines, gave " + plural(state.off_findings, "more warning", "more warnings") +
                     " about their fields and year lines; not shown one by one, as they follow from the lines off; " +
                     FIND_REMEDY);
    state.off_findings = 0;
}

void tell_column_repeats(MessageLog& log, PageWarnings& state) {
    if (state.column_repeats == 0) return;
    std::string done = state.reading == PAGES_FIND ? "each read there" : "each took the year of the page before";
    warn_at_line(log, state.column_first_line,
                 "and " + plural(state.column_repeats, "more page", "more pages") + " with \"Kalenderjahr\" at column " +
                     std::to_string(state.word_column) + "; " + done);
    state.column_repeats = 0;
}

// A warning to be told in the order of the lines.
struct Told {
    std::int64_t line;
    std::string text;
    std::int64_t column = 0;
};

// Counting: how far off its lines the page is read, told at its root cause.
// Returns whether the page is read off its lines.
bool report_shift(MessageLog& log, PageWarnings& state, const PageReport& page, Told& told) {
    const Placement& p = page.placement;
    if (!p.searched && page.count[FINDING_STRAY_LINES] > 0) return state.shift != 0;  // the end of the source
    std::int64_t shift = 0;
    bool known = true;
    if (p.searched && p.found_line != 0)
        shift = p.shift;
    else if (p.searched && state.shift != 0)
        shift = state.shift + state.growth;  // out of reach: taken to drift on as before
    else if (p.searched)
        known = false;
    if (!known || shift == 0) {
        if (state.shift != 0) tell_off_findings(log, state);
        state.shift = state.growth = 0;
        return false;
    }
    std::int64_t growth = shift - state.shift;
    if (state.shift == 0) {
        told = {p.found_line, where_year_line_stands(page) + ": " + cause(page, growth, true) +
                                  "; this page and the ones after it are read " + lines_text(shift) + " off; " +
                                  FIND_REMEDY};
        state.growth_page = page.page;
    } else if (growth != 0 && growth == state.growth && state.growth_page == page.page - 1) {
        // The second page off by as much again: every page is longer or shorter.
        told = {p.found_line != 0 ? p.found_line : p.counted_line,
                "every page from " + page_name(state.growth_page) + " on is " + lines_text(growth) +
                    (growth > 0 ? " longer" : " shorter") + " than the format's " + std::to_string(PAGE_LINES) +
                    " lines (" + std::to_string(DASH_PAGE_LINES) + " with \"   ----\"), so each page is read " +
                    lines_text(growth) + " further off than the one before; " + FIND_REMEDY};
    } else if (growth != 0) {
        // Read off its lines, a page can take a trailer of the wrong length:
        // what changes then follows from the first cause, and is only counted.
        count_off(state, p.found_line != 0 ? p.found_line : p.counted_line, page.page, 1, false);
    }
    state.growth = growth;
    state.shift = shift;
    return true;
}

}  // namespace

void start_page_warnings(PageWarnings& state, PageReading reading) {
    state = PageWarnings{};
    state.reading = reading;
}

void report_findings(MessageLog& log, PageWarnings& state, const PageReport& page) {
    const Placement& p = page.placement;
    if (!p.searched && state.shift == 0) {  // the common case: a page on its lines, nothing to tell
        bool any = false;
        for (int k = 0; k < FINDING_KINDS; ++k) any = any || page.count[k] != 0;
        if (!any) return;
    }
    // What the page holds is told in the order of its lines: where the page
    // stands first of all on its line, then the first finding of each kind;
    // then the repeats of each kind.
    Told told[FINDING_KINDS + 2];
    int n = 0;
    Told shift_told{0, ""};
    bool off = state.reading == PAGES_COUNT && report_shift(log, state, page, shift_told);
    if (!shift_told.text.empty()) told[n++] = std::move(shift_told);
    if (state.reading == PAGES_FIND && p.moved) told[n++] = {p.found_line, moved(page)};

    // The year word at another column, page after page, is told once.
    bool word_moved = p.searched && p.found_line != 0 && p.shift == 0;
    if (word_moved && state.word_column == p.found_column) {
        if (state.column_repeats++ == 0) state.column_first_line = p.found_line;
    } else if (word_moved) {
        tell_column_repeats(log, state);
        state.word_column = p.found_column;
        if (state.reading == PAGES_FIND)
            told[n++] = {p.found_line, page_name(page.page) + " has no year at " + AT_YEAR_COLUMN + " (" +
                                           word_elsewhere(p) +
                                           "); read the year there, and so on every later page like it" +
                                           (utf8_case(p) ? "; converting the file to Latin-1 (iconv -f UTF-8 -t "
                                                           "LATIN1) puts it back at " + AT_YEAR_COLUMN
                                                         : "")};
    }

    FindingKind repeated[FINDING_KINDS];
    int r = 0;
    for (int k = 0; k < FINDING_KINDS; ++k) {
        FindingKind kind = static_cast<FindingKind>(k);
        if (page.count[kind] == 0) continue;
        if (off && follows_from_shift(kind)) {
            // Lines after the last page are no page of the range.
            count_off(state, page.first[kind].line, page.page, page.count[kind], kind != FINDING_STRAY_LINES);
            continue;
        }
        if (kind == FINDING_NO_YEAR && word_moved && state.column_repeats > 0) continue;
        if (kind == FINDING_YEAR_RANGE && state.range_told) {
            if (state.range_repeats++ == 0) state.range_first_line = page.first[kind].line;
            continue;
        }
        if (kind == FINDING_YEAR_RANGE) state.range_told = true;
        told[n++] = {page.first[kind].line, describe(kind, page.first[kind], page), page.first[kind].column};
        if (page.count[kind] > 1) repeated[r++] = kind;
    }
    std::stable_sort(told, told + n, [](const Told& a, const Told& b) {
        return a.line < b.line || (a.line == b.line && a.column < b.column);
    });
    for (int i = 0; i < n; ++i) warn_at_line(log, told[i].line, told[i].text);
    std::stable_sort(repeated, repeated + r,
                     [&page](FindingKind a, FindingKind b) { return page.first[a].line < page.first[b].line; });
    for (int i = 0; i < r; ++i) {
        FindingKind kind = repeated[i];
        std::string repeats = describe_repeats(kind, page.count[kind] - 1, page);
        if (!repeats.empty()) warn_at_line(log, page.first[kind].line, repeats);
    }
}

void finish_page_warnings(MessageLog& log, PageWarnings& state, const PageReport& page, SourceStream& in) {
    tell_off_findings(log, state);
    tell_column_repeats(log, state);
    if (state.range_repeats > 0) {
        warn_at_line(log, state.range_first_line,
                     "and " + plural(state.range_repeats, "more page", "more pages") +
                         " with a year outside " + USUAL_YEARS + "; each taken as it stands");
        state.range_repeats = 0;
    }
    if (page.empty_source) warn_at_line(log, 1, "the source is empty; the target holds the header line alone");
    AfterEndOfText after;
    if (after_end_of_text(in, after) && after.text)
        warn_at_line(log, after.line,
                     "a Ctrl-Z (byte 0x1A) ends the input here, as the format has it; the " +
                         plural(after.bytes, "byte", "bytes") + " in " + plural(after.lines, "line", "lines") +
                         " after it are not read; remove it if they belong to the source");
}
