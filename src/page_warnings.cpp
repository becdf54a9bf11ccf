// The words of the warnings about a page: each event of the diagnosis made
// one line. Every number in them that belongs to the page layout comes from
// the layout's own constants, and every date from the CSV writer's own.
#include "page_warnings.h"

#include <string>

#include "csv_records.h"
#include "page_rules.h"

namespace {

// These phrases are shared by several messages, so a change of a layout constant reaches them
// together. They are built at run time before main begins: a global in another source file whose
// initialiser calls event_text might find them still empty. "Longer than LINE_LIMIT - 1" takes in
// a line of exactly LINE_LIMIT characters, and LINE_LIMIT is also the length of the pieces that
// the messages speak of.
const std::string LONG_LINE = "longer than " + std::to_string(LINE_LIMIT - 1) + " characters";
const std::string AT_YEAR_COLUMN = "column " + std::to_string(YEAR_COLUMN);
const std::string USUAL_YEARS = std::to_string(FIRST_USUAL_YEAR) + " to " + std::to_string(LAST_USUAL_YEAR);
// Written to stand as the last clause of a sentence: the messages put "; " before it and nothing
// after it.
const std::string FIND_REMEDY = "-pages find reads each page from its year line";

// Takes a value in tenths: 123 gives "12.3" and 5 gives "0.5". It must not be negative, as the
// sign would show in both parts (-15 gives "-1.-5"); the callers use a value below zero as the
// mark of a field that gave no number and test for it first.
std::string tenths_text(std::int32_t value) {
    return std::to_string(value / 10) + "." + std::to_string(value % 10);
}

// The form with plain numbers serves findings whose detail is not a CellFinding, such as a blank
// day. Day 3, month 2 and column 20 give "day 3 of month 2 (column 20)".
std::string field_place(int day, int month, std::int64_t column) {
    return "day " + std::to_string(day) + " of month " + std::to_string(month) + " (column " +
           std::to_string(column) + ")";
}

// For findings that carry a CellFinding: ignored text, an unreadable field, a number too large,
// and an attribute that is a decimal. The column comes from the finding itself, the day and month
// from its detail.
std::string field_place(const Finding& f) {
    const CellFinding& c = detail_of<CellFinding>(f);
    return field_place(c.day, c.month, f.column);
}

// "one line", "two lines", "5 lines".
std::string lines_text(std::int64_t n) {
    // The sign is dropped because the callers tell the direction in their own words, "after" or
    // "before", "too many" or "missing": -3 and 3 both give "3 lines". Zero gives "0 lines", so a
    // caller for which no offset is a case of its own must test for it first.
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

// What the lines from where a page begins by the count up to its header
// hold, which is not to say that they are the lines too many: "line 62, where
// page 2 begins by the count, is empty".
std::string extra_lines_text(const ExtraLines& e, std::int64_t page) {
    // The callers make sure that there is at least one extra line. The cases go from the one that
    // costs most, day rows whose records are lost, down to empty lines, and the first that holds
    // is the one told.
    const bool one = e.count == 1;
    const std::string where = one ? "line " + std::to_string(e.first) + ", where " + page_name(page) +
                                        " begins by the count,"
                                  : line_range(e.first, e.count) + ", from where " + page_name(page) +
                                        " begins by the count,";
    // This test must stand before the one for text: add_extra sets text_line for a day row too,
    // because a day row is a line with text, and the lost rows would then be told as mere text.
    // The pronouns follow the number of rows, not of lines: five lines with one row among them
    // still say "its" and "it".
    if (e.rows > 0)
        return where + (one ? std::string(" is a day row") : " hold " + plural(e.rows, "day row", "day rows")) +
               (e.rows > 1 ? ", the first on line " + std::to_string(e.row_line) + "," : "") +
               " with no year line that gives " + (e.rows > 1 ? "their" : "its") + " year: no record is written "
               "for " + (e.rows > 1 ? "them" : "it");
    // Zero stands for no line with text. The sample is taken from the first such line, so with
    // several lines it is given as an example of what they hold.
    if (e.text_line != 0)
        return where + (one ? " holds text: " : " hold text, such as ") + quoted(e.sample, e.sample_length);
    // Reached when no line has text, so with several lines one form feed among them is enough for
    // this wording; the others are white space. A single line that gets here is the form feed
    // itself.
    if (e.form_feed > 0) return where + (one ? " holds a form feed" : " hold nothing but form feeds and white space");
    return where + (one ? " is empty" : " are empty");
}

// Gives a clause that the callers set after "; ". The first page has no page before it to take a
// year from, so the text gives that as the reason instead of naming a source for the year.
std::string year_taken(const PageReport& page) {
    if (page.page == 1) return "took the year " + std::to_string(page.year) + ", as it is the first page";
    return "took the year " + std::to_string(page.year) + " of the page before";
}

// What the first bytes of a source that holds no page look like, as a hint.
std::string looks_like(const PageReport& page) {
    // Returns a clause that begins with "; ", or nothing when no guess fits, so callers can append
    // it as it is. Fewer bytes may be at hand than a test needs, even none, hence the length test
    // in front of each look at b[0] and b[1]. The gzip mark is tested first, as compressed bytes
    // could meet the looser tests below by chance.
    const unsigned char* b = page.first_bytes;
    std::size_t n = page.first_length;
    if (n >= 2 && b[0] == 0x1F && b[1] == 0x8B)
        return "; it looks like a gzip file: unpack it first (zcat FILE.gz | quorva2csv - -output FILE.csv)";
    // Either byte order mark decides at once. Without one, zero bytes do: plain Latin text in
    // UTF-16 has a zero in about every second byte, and a third is enough here. With 8 bytes, 3
    // zeros pass (9 >= 8) and 2 do not (6 < 8); below 8 bytes the share says too little.
    bool utf16 = n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF));
    std::size_t zeros = 0;
    for (std::size_t i = 0; i < n; ++i) zeros += b[i] == 0;
    if (utf16 || (n >= 8 && zeros * 3 >= n))
        return "; it looks like UTF-16 text: convert it first (iconv -f UTF-16 -t LATIN1)";
    // Commas and semicolons count together, and the count stops at the end of the first line. Two
    // of them mean at least three columns in a heading; a single comma may stand in ordinary text.
    std::size_t commas = 0;
    for (std::size_t i = 0; i < n && b[i] != '\n'; ++i) commas += b[i] == ',' || b[i] == ';';
    if (commas >= 2) return "; it looks like a CSV file, not a QUORVA source";
    return "";
}

// A character outside ASCII that is one byte in Latin-1 takes two or more in UTF-8, so such
// characters can only push the year word to the right. Two umlauts before it move it two columns
// on. A word left of YEAR_COLUMN therefore has some other cause, whatever bytes stand before it.
bool utf8_case(const Placement& p) { return p.found_column > static_cast<std::int64_t>(YEAR_COLUMN) && p.utf8_before; }

// The year line of a page at another column of its own line.
std::string word_elsewhere(const Placement& p) {
    // Needs a Placement whose search found a year line, since the column is the one that
    // take_candidate stored.
    std::string what = "\"Kalenderjahr\" stands at column " + std::to_string(p.found_column);
    if (utf8_case(p)) what += ", counted in bytes: bytes outside ASCII stand before it, as in UTF-8";
    return what;
}

// The sentence is built in steps: what is wrong, in brackets what stands there instead, then which
// year was taken. Two cases return early because their ending differs: the year line found at
// another column, and a year word in other letters whose year was read after all.
std::string no_year(const Finding& f, const PageReport& page) {
    const Placement& p = page.placement;
    const NoYearFinding& d = detail_of<NoYearFinding>(f);
    std::string what = page_name(page.page) + " has no year at " + AT_YEAR_COLUMN;
    // The search found the year line on the very line where counting puts it. The lines are
    // counted right and the word alone is displaced, so the remedy concerns columns: converting
    // the file where UTF-8 explains the shift, else finding pages by their year lines.
    if (p.searched && p.found_line == f.line) {
        what += " (" + word_elsewhere(p) + "); " + year_taken(page);
        return what + (utf8_case(p) ? "; convert the file to Latin-1 (iconv -f UTF-8 -t LATIN1) or use -pages find"
                                    : "; " + FIND_REMEDY);
    }
    // From the most telling evidence to the least. The case with a year after the word in other
    // letters returns at once, as year_taken would contradict it. Of the last two, the shorter
    // text is for a counted place with day rows after it, or no search made: the line is the year
    // line but damaged. Otherwise the count itself is in doubt, and the text tells how far the
    // search went.
    if (d.word_at_year)
        what += " (no year number follows \"Kalenderjahr\")";
    else if (d.word_column != 0)
        what += " (\"Kalenderjahr\" stands at column " + std::to_string(d.word_column) + ")";
    else if (d.other_case_column != 0 && d.year_after_other_case)
        return what + " (the year word stands at column " + std::to_string(d.other_case_column) +
               " in other letters); read the year " + std::to_string(d.year) + " that follows it";
    else if (d.other_case_column != 0)
        what += " (the year word stands at column " + std::to_string(d.other_case_column) +
                " in other letters; only \"Kalenderjahr\" is read as the year word)";
    else if (!p.searched || p.counted_rows)
        what += " (its year line holds no \"Kalenderjahr\")";
    else
        what += " (line " + std::to_string(f.line) + ", where the line count puts its year line, holds no "
                "\"Kalenderjahr\", and no year line with day rows after it stands within " +
                std::to_string(YEAR_SEARCH_REACH) + " lines after it)";
    // The guess at another file format is made for the first page alone, and not when the search
    // met the year word on some line: a source that holds the word is taken for what it should be,
    // with its lines displaced.
    what += "; " + year_taken(page);
    if (page.page == 1 && p.searched && !p.word_in_reach) what += looks_like(page);
    return what;
}

// Declared here because cause uses it, while its body stands further down with the other texts
// about rows that are off.
std::string lines_off(int off);

// Why a page stands `shift` lines off where counting puts it, as far as it shows.
std::string cause(const PageReport& page, std::int64_t shift, bool describe_lines) {
    // The causes are tried from the best proven to the vaguest: the rows of the page before stood
    // off by the same amount, its trailer was counted too long, and last a plain statement of
    // lines too many or missing with the stretch where they must be.
    const Placement& p = page.placement;
    if (shift == page.previous_rows_off && shift != 0) {
        // An equal offset means that the year line stands right relative to the rows before it, so
        // the fault lies within that page and not between the two. The test for zero matters
        // because previous_rows_off is zero as well when those rows stood in place.
        const std::string rows = " the day rows of " + page_name(page.page - 1) + ", at line " +
                                 std::to_string(page.previous_rows_off_line) + " as their labels tell";
        if (shift > 0)
            return (shift == 1 ? std::string("a line too many stands") : lines_text(shift) + " too many stand") +
                   " among" + rows;
        // A missing day row is told as such; other missing lines go through lines_off, which then
        // has to say whether they are lacking before the rows or among them.
        if (page.previous_rows_off_cause == ROWS_OFF_ROW_MISSING)
            return (shift == -1 ? std::string("a day row is missing") : lines_text(shift) + " are missing") +
                   " among" + rows;
        return lines_off(static_cast<int>(shift)) +
               (page.previous_rows_off_cause == ROWS_OFF_BEFORE_ROWS ? " before" : " among") + rows;
    }
    // A trailer counted one line too long puts the next year line one line earlier than expected,
    // and no further. That is why this cause is offered for a shift of -1 alone.
    if (shift == -1 && page.previous_dash_line != 0)
        return page_name(page.page - 1) + " holds \"   ----\" (line " + std::to_string(page.previous_dash_line) +
               ", column " + std::to_string(page.previous_dash_column) + "), for which the count takes " +
               std::to_string(DASH_TRAILER_LINES) + " trailer lines, but its trailer has " +
               std::to_string(TRAILER_LINES);
    // The stretch runs from the first line that the search looked at, where the day rows before
    // end, to the year line it found. If the rows of the page before were not in their place
    // either, that start is itself doubtful, so the text says so.
    std::string between = " between line " + std::to_string(p.from_line) + " and line " + std::to_string(p.found_line);
    if (page.previous_no_rows_line != 0)
        between += ", after " + page_name(page.page - 1) + ", whose day rows are not where the line count puts them "
                   "(line " + std::to_string(page.previous_no_rows_line) + ")";
    if (shift < 0)
        return (shift == -1 ? std::string("a line is missing") : lines_text(shift) + " are missing") + between;
    std::string what = (shift == 1 ? std::string("a line too many stands") : lines_text(shift) + " too many stand") +
                       between;
    // The entry in first has a meaning only when the count of its kind is above zero, so the count
    // is tested before the line is read from it. The long line must also stand before the year
    // line, as one after it cannot have moved it. It goes ahead of the description of the extra
    // lines because it accounts for them.
    const Finding& long_line = page.first[FINDING_LONG_LINE];
    if (page.count[FINDING_LONG_LINE] > 0 && long_line.line < p.found_line)
        what += " (line " + std::to_string(long_line.line) + " is " + LONG_LINE + ", and each of its pieces counts as a line)";
    else if (describe_lines && p.extra.count > 0)
        what += " (" + extra_lines_text(p.extra, page.page) + ")";
    return what;
}

std::string where_year_line_stands(const PageReport& page) {
    const Placement& p = page.placement;
    return page_name(page.page) + "'s year line stands on line " + std::to_string(p.found_line) + ", " +
           lines_text(p.shift) + (p.shift > 0 ? " after" : " before") + " where the line count puts it";
}

// -pages find: the page was read from its year line.
std::string moved(const PageReport& page) {
    // The page was read in the right place, so a cause is added just where something seen supports
    // it. For missing lines with no such evidence the sentence ends after "read from there", as "a
    // line is missing" would merely say the shift again.
    const Placement& p = page.placement;
    std::string what = where_year_line_stands(page) + "; read from there";
    if (p.shift == page.previous_rows_off) return what + ": " + cause(page, p.shift, false);
    if (p.shift > 0) {
        const ExtraLines& e = p.extra;
        const Finding& long_line = page.first[FINDING_LONG_LINE];
        // As in cause, the pieces of a long line explain the shift better than a description of
        // the lines passed over. The extra lines are described only when there is no such line.
        if (page.count[FINDING_LONG_LINE] > 0 && long_line.line < p.found_line)
            what += " (line " + std::to_string(long_line.line) + " is " + LONG_LINE +
                    ", and each of its pieces counts as a line)";
        else if (e.count > 0)
            what += ": " + cause(page, p.shift, true);
        return what;
    }
    // A negative shift gets here unless the rows of the page before explain it, and the trailer
    // counted too long is the one remaining cause that can be proven.
    if (p.shift == -1 && page.previous_dash_line != 0) what += ": " + cause(page, p.shift, false);
    return what;
}

// "days 15 to 31", "day 31".
std::string days_from(int day) {
    // The last day is named alone, so that the text does not read "days 31 to 31".
    return day >= DAYS ? "day " + std::to_string(DAYS) : "days " + std::to_string(day) + " to " + std::to_string(DAYS);
}

// "one line too many stands", "two lines are missing".
std::string lines_off(int off) {
    // The offset must not be zero, which would fall to the last line and read "0 lines are
    // missing"; the callers branch on its sign before they call.
    if (off > 0) return off == 1 ? std::string("a line too many stands") : lines_text(off) + " too many stand";
    return off == -1 ? std::string("a line is missing") : lines_text(off) + " are missing";
}

// Counting: a row whose label is not its place.
std::string row_label_text(const Finding& f, const PageReport& page) {
    // Here rows are read by their place, so the label only shows that something is off. When the
    // offset is known the text tells what it does to the days from this place on; when it is zero,
    // this row's label alone is at odds with its place.
    const RowLabelFinding& d = detail_of<RowLabelFinding>(f);
    std::string what = "the day row on line " + std::to_string(f.line) + ", the place of day " +
                       std::to_string(d.place) + " of " + page_name(page.page) + ", is labelled " +
                       quoted(d.label, LABEL_WIDTH);
    const int off = d.rows_off;
    // Rows too low by one: the place of day 10 holds the row of day 9, the one above its own, and
    // so on to the end, where the row of day 31 falls on the first trailer line. As many rows are
    // lost to the trailer as there are lines too many.
    if (off > 0) {
        what += ": " + lines_off(off) + " among the day rows here; " + days_from(d.place) +
                (d.place == DAYS ? " is read from the row above its own" : " are read from the rows above their own") +
                ", and " + lines_text(off) + " of day rows " + (off == 1 ? "is" : "are") + " left to the trailer";
    } else if (off < 0) {
        if (d.row_missing)
            what += ": " + (off == -1 ? std::string("a day row is missing") : lines_text(off) + " are missing") +
                    " above it";
        else if (d.place == 1)
            what += ": " + lines_off(off) + " before the day rows, whose first stands on line " +
                    std::to_string(f.line + off);
        else
            what += ": " + lines_off(off) + " above it";
        what += "; " + days_from(d.place) +
                (d.place == DAYS ? " is read from the row below its own, a trailer line"
                                 : " are read from the rows below their own, and trailer lines as the last");
    } else if (d.day == 0) {
        // Day 0 is a label from which no day could be read. The row is still used, at its place,
        // because reading by count does not depend on labels.
        what += ", which gives no day; read as day " + std::to_string(d.place) + ", its place";
    } else {
        what += "; read as day " + std::to_string(d.place) + ", its place";
    }
    return what + "; -pages find reads each row as its label says";
}

// -pages find: what the labels of a page's rows show.
std::string row_text(FindingKind kind, const Finding& f, const PageReport& page) {
    // The fields of RowFinding change meaning with the kind. other_line is the row read instead,
    // the first or last row in order, the neighbour out of order, or the next page's year line.
    // last_day is the end of a gap, or the day of the row that follows or stands beside. Whoever
    // fills in a finding must keep to the sense its case uses here.
    const RowFinding& d = detail_of<RowFinding>(f);
    const std::string of_page = " of " + page_name(page.page);
    switch (kind) {
        case FINDING_ROW_TWICE:
            return "the day row on line " + std::to_string(f.line) + " is labelled day " + std::to_string(d.day) +
                   ", whose row" + of_page + " is line " + std::to_string(d.other_line) + "; skipped: day " +
                   std::to_string(d.day) + " is read from line " + std::to_string(d.other_line);
        // Differs from a plain repeat in that the two rows disagree, so the choice between them
        // can change values. The text therefore says what would be wrong if the skipped row were
        // the right one.
        case FINDING_ROW_RIVAL:
            return "the day row on line " + std::to_string(f.line) + " is labelled day " + std::to_string(d.day) +
                   ", as line " + std::to_string(d.other_line) + " is, and their fields differ; skipped: day " +
                   std::to_string(d.day) + " is read from line " + std::to_string(d.other_line) + ", but if line " +
                   std::to_string(f.line) + " is the page's own, that day's values may be wrong";
        case FINDING_NOT_A_ROW:
            // Day 0 means that no row of the page stands before the note, so its place is told by
            // the year line. Otherwise the days of the rows on both sides are named, which is the
            // ground for taking the line as a note.
            if (d.year_note && d.day == 0)
                return "line " + std::to_string(f.line) + ", between the year line and the day rows" + of_page +
                       ", holds \"Kalenderjahr\" and the year " + std::to_string(d.year) +
                       ": a note, not a year line; skipped";
            if (d.year_note)
                return "line " + std::to_string(f.line) + ", among the day rows" + of_page + " (after day " +
                       std::to_string(d.day) + "'s row), holds \"Kalenderjahr\" and the year " +
                       std::to_string(d.year) + ", but day " + std::to_string(d.last_day) +
                       "'s row follows it: a note among the rows, not a year line; skipped";
            return "line " + std::to_string(f.line) + ", among the day rows" + of_page + " (after day " +
                   std::to_string(d.day) + "'s row), is no day row: it begins " + quoted(d.text, d.text_length) +
                   "; skipped";
        case FINDING_ROW_OUTSIDE:
            return "the day row on line " + std::to_string(f.line) + " is labelled day " + std::to_string(d.day) +
                   ", but stands " + (d.after ? "after" : "before") + " the day rows" + of_page + " in their order (" +
                   (d.after ? "the last" : "the first") + " is line " + std::to_string(d.other_line) +
                   "); skipped";
        case FINDING_ROW_MISSING: {
            // day and last_day are both without a row, and line f.line holds the row right after
            // the gap: with days 12 to 14 lacking, that row is labelled 15. Days lacking up to the
            // end of a page have no such row and are told as FINDING_ROWS_CUT.
            const std::string days = d.day == d.last_day ? "day " + std::to_string(d.day)
                                                         : "days " + std::to_string(d.day) + " to " +
                                                               std::to_string(d.last_day);
            return "the day rows" + of_page + " hold no row of " + days + " (the row on line " +
                   std::to_string(f.line) + " is labelled day " + std::to_string(d.last_day + 1) + "); " +
                   (d.day == d.last_day ? "that day gets" : "those days get") + " no record";
        }
        // before_earlier gives the side of the neighbour: with the rows of days 1 and 2 swapped,
        // the row of day 2 stands before that of day 1. When it is false, the row stands after one
        // of a later day. In both cases the label decides the day.
        case FINDING_ROW_ORDER:
            return "the day row on line " + std::to_string(f.line) + " is labelled day " + std::to_string(d.day) +
                   (d.before_earlier ? ", before" : ", after") + " the row of day " + std::to_string(d.last_day) +
                   " (line " + std::to_string(d.other_line) + "); read as day " + std::to_string(d.day) +
                   ", as its label says";
        // Without labels, day is the number of rows read, since the first row is taken as day 1. A
        // row lost in the middle then cannot be noticed, and the rows after it move up a day,
        // which is why the text warns of it. With 30 rows it says "day 31 gets", with 20 "days 21
        // to 31 get".
        case FINDING_ROWS_CUT:
            if (d.unlabelled)
                return "the day rows" + of_page + ", which carry no day labels, end after " +
                       plural(d.day, "row", "rows") + " (the last on line " + std::to_string(f.line) +
                       "), and the lines after them are no day rows; " + (d.day + 1 == DAYS ? "day " + std::to_string(DAYS) + " gets"
                                                            : days_from(d.day + 1) + " get") +
                       " no record; if a row is missing among them, the rows after it are read a day early";
            // other_line is zero unless the next page's rows carry on with the very day after the
            // last one here. That may be one page split by a pasted year line, so the reader is
            // asked to check it.
            return "the day rows" + of_page + " end with day " + std::to_string(d.day) + "'s row, and the lines "
                   "after it are no day rows; " + (d.day + 1 == DAYS ? "day " + std::to_string(DAYS) + " gets"
                                                                       : days_from(d.day + 1) + " get") +
                   " no record" +
                   (d.other_line == 0
                        ? std::string()
                        : "; the next page's rows, after its year line on line " + std::to_string(d.other_line) +
                              ", go on with day " + std::to_string(d.day + 1) +
                              "'s: if they are this page's (another page's year line and first rows pasted in), "
                              "their records may be dated wrong: check that year line");
        default: break;
    }
    return "";
}

// -pages find: two year lines before one page's rows.
std::string year_rival_text(const Finding& f, const PageReport& page) {
    // f.line is the year line that was passed over and page_line the one that was kept; the texts
    // have to keep the two apart, as both years are printed.
    const YearRivalFinding& d = detail_of<YearRivalFinding>(f);
    std::string what = "line " + std::to_string(f.line) + " holds \"Kalenderjahr\" and the year " +
                       std::to_string(d.year) + " before the same day rows as the year line of " +
                       page_name(page.page) + " on line " + std::to_string(d.page_line) + " (the year " +
                       std::to_string(d.page_year) + "); read the year " + std::to_string(d.page_year);
    // Rule 2's reason for the choice decides how sure the warning sounds. The text before the year
    // word and a year common to the rivals settle the date, so those two cases carry no call to
    // check. The others are a judgement between different years, and the user is told that the
    // records may be dated wrong.
    switch (d.choice) {
        case YEAR_BY_TEXT:
            return what + ", whose line has what the page before's year line had before the year word; skipped";
        case YEAR_BY_SEQUENCE:
            return what + ", which follows the year of the page before; skipped, but the page's records may be dated "
                          "wrong where the archive lacks a year: check which year line is the page's";
        case YEAR_BY_FORM:
            return what + ", whose year word stands as the format writes it, at column " +
                   std::to_string(YEAR_COLUMN) + "; skipped, but the page's records may be dated wrong: check which "
                   "year line is the page's";
        case YEAR_SAME:
            return what + ", as it has; skipped";
        case YEAR_BY_PLACE:
            return what + ", from where the line count puts the year line; skipped, but the page's records may be "
                          "dated wrong: check which year line is the page's";
        // Stands for the choice by order, where nothing but nearness to the rows spoke for the
        // line.
        default:
            return what + ", from the line nearer the day rows; skipped, but the page's records may be dated wrong: "
                          "check which year line is the page's";
    }
}

std::string short_row_text(const Finding& f) {
    // The column is where the row ends. Three cases follow: before the first field, exactly
    // between two fields, or inside one, where the part that is there is still read.
    const ShortRowFinding& d = detail_of<ShortRowFinding>(f);
    std::string what = "the day row of day " + std::to_string(d.day) + " ends at column " + std::to_string(f.column);
    if (f.column <= static_cast<std::int64_t>(FIRST_FIELD))
        return what + ", before its first field; all its fields read as blank, so its days get no record";
    // The row ends on a field border when its length past FIRST_FIELD is a multiple of
    // FIELD_WIDTH: at FIRST_FIELD + 2 * FIELD_WIDTH two fields are whole and the third is the
    // first blank one. The return above has dealt with shorter rows, so the unsigned subtraction
    // cannot wrap.
    const bool at_field = (static_cast<std::size_t>(f.column) - FIRST_FIELD) % FIELD_WIDTH == 0;
    if (at_field)
        return what + ", before the field of month " + std::to_string(d.month) +
               "; the fields from there on read as blank, so their days get no record";
    return what + ", inside the field of month " + std::to_string(d.month) +
           ", before its twelfth field ends; that field is read as far as it goes and the fields after it as blank, "
           "so their days get no record";
}

// The first finding of a kind on a page, as "<what was found>; <what was done>".
std::string describe(FindingKind kind, const Finding& f, const PageReport& page, DateStyle dates) {
    // Each case reads the detail type that belongs to its kind, so a kind and its detail must be
    // changed together. The switch has no default, which lets a compiler that checks enum switches
    // point out a kind without a sentence.
    switch (kind) {
        case FINDING_LONG_LINE:
            // Three outcomes, told apart because their effects differ. A day row that is whole in
            // its first part, and a line taken as one, lose their rest but leave the line count as
            // it was. A line read in pieces adds to the count, so what follows on the page moves
            // down.
            if (detail_of<LongLineFinding>(f).row_whole)
                return "the day row is " + LONG_LINE + "; its first " + std::to_string(LINE_LIMIT) +
                       " characters are read as the row, and the rest is passed over";
            if (detail_of<LongLineFinding>(f).one_line)
                return "the line is " + LONG_LINE +
                       (detail_of<LongLineFinding>(f).lone_cr ? " (it holds line ends of a CR alone, which end no line here)"
                                                              : "") +
                       "; it is taken as one line by its first " + std::to_string(LINE_LIMIT) +
                       " characters, and the rest is passed over";
            return "the line is " + LONG_LINE +
                   (detail_of<LongLineFinding>(f).lone_cr ? " (it holds line ends of a CR alone, which end no line here)" : "") +
                   "; read in pieces of " + std::to_string(LINE_LIMIT) +
                   ", each taken as a line of the page, so the page layout shifts from here";
        case FINDING_NO_YEAR:
            return no_year(f, page);
        case FINDING_IGNORED_TEXT: {
            const CellFinding& c = detail_of<CellFinding>(f);
            // number_end counts from the start of the field and may lie past the value text, where
            // the attribute stands, so it is cut to VALUE_TEXT_WIDTH. The loop below stops at end,
            // which keeps last - end from going below zero: with end 4 and last 6, two characters
            // are quoted.
            std::size_t end = c.number_end < static_cast<std::int64_t>(VALUE_TEXT_WIDTH)
                                  ? static_cast<std::size_t>(c.number_end)
                                  : VALUE_TEXT_WIDTH;
            std::string done = c.value >= 0 ? "read as " + tenths_text(c.value) : "counted as invalid";
            std::size_t last = VALUE_TEXT_WIDTH;  // trailing blanks of the value text are no part of what was ignored
            while (last > end && c.field[last - 1] == ' ') --last;
            return "the value " + quoted(c.field, VALUE_TEXT_WIDTH) + " of " + field_place(f) +
                   " has characters after its number; " + done + ", ignoring " + quoted(c.field + end, last - end);
        }
        case FINDING_UNREADABLE:
            // Quotes the whole field with its attribute, since here no part of it could be told
            // apart as a number. The messages about values quote the value text alone.
            return "the field " + quoted(detail_of<CellFinding>(f).field, FIELD_WIDTH) + " of " + field_place(f) +
                   " is neither a number, nor \"   ----\", \"   ****\" or \"     . \", nor blank; counted as invalid";
        case FINDING_TOO_LARGE:
            return "the value " + quoted(detail_of<CellFinding>(f).field, VALUE_TEXT_WIDTH) + " of " + field_place(f) +
                   " is a number too large to hold; counted as invalid";
        case FINDING_STRAY_LINES: {
            // The first two cases mean that the source gave no page, so they say that the target
            // has just its header and add a guess at what the file is. The last two come after
            // pages that were read, where such a guess would make no sense.
            const StrayLinesFinding& d = detail_of<StrayLinesFinding>(f);
            if (d.whole_source)
                return "no page begins in the source: none of its " + plural(d.lines, "line", "lines") +
                       " is a year line with day rows after it; the target holds the header line alone" +
                       looks_like(page);
            if (page.page == 1)
                return "no page begins in the source: its " + plural(d.lines, "line makes", "lines make") +
                       " none (a page has " + std::to_string(LINES_BEFORE_DAY_ROWS) +
                       " lines before its day rows); the target holds the header line alone" + looks_like(page);
            // A day row among the last lines means that data is lost and not just blank lines or
            // remarks, so its line is named. Zero stands for no such row.
            if (d.row_line != 0)
                return "the source ends with " + plural(d.lines, "line that makes", "lines that make") +
                       " no page: line " + std::to_string(d.row_line) + " is a day row, but no year line with day "
                       "rows after it stands before it; ignored, no records from them";
            return "the source ends with " + plural(d.lines, "line that makes", "lines that make") +
                   " no page (a page has " + std::to_string(LINES_BEFORE_DAY_ROWS) +
                   " lines before its day rows); ignored";
        }
        case FINDING_YEAR_TEXT: {
            const YearFinding& d = detail_of<YearFinding>(f);
            // Blanks and tabs at the end are not shown as ignored text. The test of the length
            // comes first, so a text of nothing but blanks shrinks to nothing without a read
            // before its start.
            std::size_t length = d.text_length;
            while (length > 0 && (d.text[length - 1] == ' ' || d.text[length - 1] == '\t')) --length;
            return "the year line of " + page_name(page.page) + " has text after its year " +
                   std::to_string(d.year) + " (column " + std::to_string(f.column) + "); took the year " +
                   std::to_string(d.year) + ", ignoring " + quoted(d.text, length);
        }
        case FINDING_YEAR_RANGE: {
            // The year goes through the CSV writer's own function with the date style in use, so
            // the warning shows the year in the form it has in the monthly records.
            const int year = detail_of<YearFinding>(f).year;
            return page_name(page.page) + " has the year " + std::to_string(year) + ", outside " + USUAL_YEARS +
                   "; taken as it stands, the monthly records show it as \"" + month_date_text(year, 0, dates) +
                   "\"";
        }
        case FINDING_SHORT_ROW: return short_row_text(f);
        case FINDING_BLANK_DAY: {
            const BlankDayFinding& d = detail_of<BlankDayFinding>(f);
            return "the field of " + field_place(d.day, d.month, f.column) + " is blank, on a day that " +
                   std::to_string(d.year) + " has; no record is written for it";
        }
        case FINDING_ROW_LABEL: return row_label_text(f, page);
        case FINDING_NO_ROWS: {
            // One kind serves three situations. counted_place is about the lines where counting
            // expects rows, which are read all the same. The other two are about a line with the
            // year word where no page is read; note_no_rows fills in what tells them apart.
            const NoRowsFinding& d = detail_of<NoRowsFinding>(f);
            if (d.counted_place)
                return "the lines where the line count puts the day rows of " + page_name(page.page) +
                       " do not read as day rows (line " + std::to_string(f.line) + " begins " +
                       quoted(d.label, LABEL_WIDTH) + "; " +
                       (d.labelled == 0 ? std::string("none of them is labelled with a day")
                                        : "only " + std::to_string(d.labelled) + " of them " +
                                              (d.labelled == 1 ? "is" : "are") + " labelled with a day") +
                       "); read as they stand; " + FIND_REMEDY;
            // The day is that of the first row after the line, found by rows_follow when two rows
            // of earlier, rising days stand before it. With rows 8 and 9 before and 10 after, the
            // text names day 10. Zero means that the line is not among rows.
            if (d.among_rows_day != 0)
                return "line " + std::to_string(f.line) + " holds \"Kalenderjahr\" and the year " +
                       std::to_string(d.year) + " (column " + std::to_string(f.column) + "), but stands among day "
                       "rows, which go on after it with day " + std::to_string(d.among_rows_day) +
                       "'s: a note, not a year line; no page is read there";
            return "line " + std::to_string(f.line) + " holds \"Kalenderjahr\" and the year " + std::to_string(d.year) +
                   " (column " + std::to_string(f.column) + "), but the lines after it do not read as a page's day "
                   "rows: a page cut after its header" +
                   (d.at_end ? std::string(", where the source ends") : std::string(", a note, or a table without day "
                                                                                    "labels")) +
                   "; no page is read there";
        }
        case FINDING_ATTRIBUTE_DECIMAL: {
            // The same character is quoted twice on purpose: it supplies the decimal of the value
            // and is kept as the attribute as well. It stands right after the value text, at
            // VALUE_TEXT_WIDTH.
            const CellFinding& c = detail_of<CellFinding>(f);
            return "the value text " + quoted(c.field, VALUE_TEXT_WIDTH) + " of " + field_place(f) +
                   " ends in a point, and its attribute " + quoted(c.field + VALUE_TEXT_WIDTH, 1) +
                   " is its decimal, as when the day rows stand one column to the right; " +
                   (c.value >= 0 ? "read as " + tenths_text(c.value) : std::string("counted as invalid,")) +
                   " with the attribute " + quoted(c.field + VALUE_TEXT_WIDTH, 1);
        }
        // These kinds share the RowFinding detail and are worded in row_text. A kind added here
        // needs a case there too, else its warning comes out empty.
        case FINDING_ROW_TWICE:
        case FINDING_NOT_A_ROW:
        case FINDING_ROW_MISSING:
        case FINDING_ROW_ORDER:
        case FINDING_ROWS_CUT:
        case FINDING_ROW_OUTSIDE:
        case FINDING_ROW_RIVAL:
            return row_text(kind, f, page);
        case FINDING_YEAR_RIVAL: return year_rival_text(f, page);
        case FINDING_TRAILER_CUT: {
            // The page named is the one in the finding, not the number of the report that carries
            // it. A last line without its line end is told apart from a trailer that lacks whole
            // lines, because there the number of lines is complete and only the end of the text is
            // in doubt.
            const TrailerCutFinding& d = detail_of<TrailerCutFinding>(f);
            if (d.in_last_line)
                return "the source ends inside the last line of the trailer of " + page_name(d.page) +
                       ", without its line end: it may have been cut short, and pages after it lost; every page up "
                       "to there is written";
            return "the source ends " + (d.lines == 0 ? std::string("right") : plural(d.lines, "line", "lines")) +
                   " after the day rows of " + page_name(d.page) + ", inside its trailer of " + std::to_string(d.expected) +
                   " lines: it may have been cut short, and pages after it lost; every page up to there is written";
        }
    }
    return "";
}

// The repeats of a kind on a page, summed up; empty for the kinds that are
// told once a page.
std::string describe_repeats(FindingKind kind, std::int64_t more, const PageReport& page) {
    // more leaves out the first finding, which describe has told in full. last_line gives the user
    // the end of the stretch to look through, as the repeats are not listed line by line.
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
        case FINDING_SHORT_ROW:
            return "and " + plural(more, "more day row", "more day rows") + " ending before their twelfth field" +
                   where + "; each read as far as it goes";
        case FINDING_BLANK_DAY:
            return "and " + plural(more, "more blank field", "more blank fields") + " on days that exist" + where +
                   "; no records for them";
        case FINDING_NO_ROWS:
            // Leaves out the page number that the other kinds give, because lines without day rows
            // after them belong to no page.
            return "and " + plural(more, "more line", "more lines") + " with \"Kalenderjahr\" and a year but no day "
                   "rows after it, up to line " + std::to_string(page.last_line[kind]) + "; no page read there";
        case FINDING_ROW_LABEL:
            return "and " + plural(more, "more day row", "more day rows") + " labelled with another day than their "
                   "place" + where + "; each read as the day of its place";
        case FINDING_ROW_TWICE:
            return "and " + plural(more, "more day row", "more day rows") + " labelled with a day that has its row "
                   "already" + where + "; each skipped";
        case FINDING_NOT_A_ROW:
            return "and " + plural(more, "more line", "more lines") + " among the day rows that are no day rows" +
                   where + "; each skipped";
        case FINDING_ROW_MISSING:
            return "and " + plural(more, "more stretch", "more stretches") + " of days without a row" + where +
                   "; no records for them";
        case FINDING_ROW_ORDER:
            return "and " + plural(more, "more day row", "more day rows") + " out of the order of their days" + where +
                   "; each read as its label says";
        case FINDING_ROW_OUTSIDE:
            return "and " + plural(more, "more day row", "more day rows") + " before or after the day rows in their "
                   "order" + where + "; each skipped";
        case FINDING_YEAR_RIVAL:
            return "and " + plural(more, "more line", "more lines") + " with \"Kalenderjahr\" and a year before the "
                   "same day rows" + where + "; each skipped";
        case FINDING_ROW_RIVAL:
            return "and " + plural(more, "more day row", "more day rows") + " labelled with a day that has its row "
                   "already, with other fields" + where + "; each skipped, and those days' values may be wrong";
        case FINDING_TRAILER_CUT:
        case FINDING_NO_YEAR:
        case FINDING_STRAY_LINES:
        case FINDING_YEAR_TEXT:
        case FINDING_YEAR_RANGE:
        case FINDING_ATTRIBUTE_DECIMAL:
        case FINDING_ROWS_CUT:
            break;
    }
    return "";
}

std::string column_repeats_text(const PageEvent& e, PageReading reading) {
    // The reading mode decides what became of these pages: with PAGES_FIND the year was read where
    // the word stands, otherwise it was carried over from the page before.
    std::string done = reading == PAGES_FIND ? "each read there" : "each took the year of the page before";
    return "and " + plural(detail_of<RepeatedPagesEvent>(e).pages, "more page", "more pages") + " with \"Kalenderjahr\" at column " +
           std::to_string(e.column) + "; " + done;
}

std::string off_summary_text(const PageEvent& e) {
    // Stands in place of many warnings that have one common cause, so it gives their number and
    // the pages they came from, and points to the remedy for the cause.
    const OffSummaryEvent& d = detail_of<OffSummaryEvent>(e);
    std::string pages = d.first_page == d.last_page
                            ? page_name(d.first_page)
                            : "pages " + std::to_string(d.first_page) + " to " + std::to_string(d.last_page);
    return pages + ", read off their lines, gave " + plural(d.findings, "more warning", "more warnings") +
           " about their fields and year lines; not shown one by one, as they follow from the lines off; " +
           FIND_REMEDY;
}

std::string pages_grow_text(const PageEvent& e) {
    // The sign of the growth picks "longer" or "shorter", as lines_text drops it. The error adds
    // up: with pages two lines too long, the reading falls behind by two more lines on each page.
    const PagesGrowEvent& d = detail_of<PagesGrowEvent>(e);
    return "every page from " + page_name(d.first_page) + " on is " + lines_text(d.growth) +
           (d.growth > 0 ? " longer" : " shorter") + " than the format's " + std::to_string(PAGE_LINES) + " lines (" +
           std::to_string(DASH_PAGE_LINES) + " with \"   ----\"), so each page is read " + lines_text(d.growth) +
           " further off than the one before; " + FIND_REMEDY;
}

std::string word_column_text(const PageReport& page) {
    // Tells of the first page of this sort; the later ones are summed up by column_repeats_text.
    // Converting is suggested just where UTF-8 explains the column, since elsewhere it would not
    // move the word.
    const Placement& p = page.placement;
    return page_name(page.page) + " has no year at " + AT_YEAR_COLUMN + " (" + word_elsewhere(p) +
           "); read the year there, and so on every later page like it" +
           (utf8_case(p) ? "; converting the file to Latin-1 (iconv -f UTF-8 -t LATIN1) puts it back at " + AT_YEAR_COLUMN
                         : "");
}

}  // namespace

// Events about a certain page read it through e.page, so the report must still exist when the text
// is made. Summaries and events about the whole source carry what they need in their detail and
// leave the pointer alone. dates matters to the findings and reading to the column repeats; the
// other kinds ignore both.
std::string event_text(const PageEvent& e, PageReading reading, DateStyle dates) {
    switch (e.kind) {
        case EVENT_FINDING: {
            // The event names only the kind; the finding itself is looked up in the page's report,
            // which keeps the first of each kind.
            const FindingKind kind = detail_of<FindingEvent>(e).finding;
            return describe(kind, e.page->first[kind], *e.page, dates);
        }
        case EVENT_REPEATS: {
            const FindingEvent& d = detail_of<FindingEvent>(e);
            return describe_repeats(d.finding, d.more, *e.page);
        }
        case EVENT_PAGE_OFF: {
            // The cause is worked out from growth and the last clause tells shift, and the two can
            // differ: with growth 1 and shift 3 the text blames one line too many, yet says that
            // the pages are read 3 lines off.
            const PageOffEvent& d = detail_of<PageOffEvent>(e);
            return where_year_line_stands(*e.page) + ": " + cause(*e.page, d.growth, true) +
                   "; this page and the ones after it are read " + lines_text(d.shift) + " off; " + FIND_REMEDY;
        }
        case EVENT_PAGES_GROW: return pages_grow_text(e);
        case EVENT_OFF_SUMMARY: return off_summary_text(e);
        case EVENT_PAGE_MOVED: return moved(*e.page);
        case EVENT_WORD_COLUMN: return word_column_text(*e.page);
        case EVENT_COLUMN_REPEATS: return column_repeats_text(e, reading);
        case EVENT_RANGE_REPEATS:
            return "and " + plural(detail_of<RepeatedPagesEvent>(e).pages, "more page", "more pages") +
                   " with a year outside " + USUAL_YEARS +
                   "; each taken as it stands";
        case EVENT_EMPTY_SOURCE: return "the source is empty; the target holds the header line alone";
        case EVENT_YEAR_REPEATED: {
            const YearOrderEvent& d = detail_of<YearOrderEvent>(e);
            // The line of the earlier year line is given because both pages are written; the user
            // has to compare the two places to decide which one to remove.
            return page_name(e.page->page) + " has the year " + std::to_string(d.year) + ", as " +
                   page_name(d.page_before) + " has (its year line is line " + std::to_string(d.line_before) +
                   "); both are written, so the target holds that year's records twice";
        }
        case EVENT_YEAR_LOWER: {
            const YearOrderEvent& d = detail_of<YearOrderEvent>(e);
            return page_name(e.page->page) + " has the year " + std::to_string(d.year) + ", lower than " +
                   std::to_string(d.year_before) + " of " + page_name(d.page_before) +
                   " before it (its year line is line " + std::to_string(d.line_before) +
                   "); the pages are written in the order they stand";
        }
        case EVENT_AFTER_END_OF_TEXT: {
            const AfterEndEvent& d = detail_of<AfterEndEvent>(e);
            return "a Ctrl-Z (byte 0x1A) ends the input here, as the format has it; the " +
                   plural(d.bytes, "byte", "bytes") + " in " + plural(d.lines, "line", "lines") +
                   " after it are not read; remove it if they belong to the source";
        }
    }
    return "";
}

// To be called before the first page of a source. It also drops events left from a source before,
// which would otherwise be told under the new one.
void start_page_warnings(PageWarnings& warnings, PageReading reading, DateStyle dates) {
    start_page_diagnosis(warnings.diagnosis, reading);
    warnings.dates = dates;
    warnings.events.clear();
}

namespace {

void tell(MessageLog& log, PageWarnings& warnings) {
    for (const PageEvent& e : warnings.events) {
        // Counted here, as the events pass, so the total in the log agrees with the number of
        // warnings about moved pages.
        if (e.kind == EVENT_PAGE_MOVED) ++log.found_elsewhere;
        warn_at_line(log, e.line, event_text(e, warnings.diagnosis.reading, warnings.dates));
    }
    // The list is used again for the next page. Left as it is, it would repeat these warnings, and
    // its events would still point to a report that may be gone or filled with another page.
    warnings.events.clear();
}

}  // namespace

// Called with one page's report at a time. The events are worded at once, while page is still at
// hand, because they point into it instead of holding copies of its findings.
void report_findings(MessageLog& log, PageWarnings& warnings, const PageReport& page) {
    diagnose_page(warnings.diagnosis, page, warnings.events);
    tell(log, warnings);
}

void finish_page_warnings(MessageLog& log, PageWarnings& warnings, const PageReport& page,
                          const AfterEndOfText& after) {
    // Brings out what can be told only when the source has ended, such as sums over several pages
    // and text after a Ctrl-Z. It goes through the same tell, so these warnings come after those
    // of the last page reported.
    finish_diagnosis(warnings.diagnosis, page, after, warnings.events);
    tell(log, warnings);
}
