// The two readers of year pages. Counting reads each page where the line
// count puts it, as the format is laid out, and tells every row whose label
// is not its place. Finding reads each page from its year line, proven by the
// day rows after it, each row at the day its label names.
#include "page_layout.h"

#include <bit>
#include <cstring>

#include "field_decoding.h"

namespace {

// Reads the next line piece, noting a line too long to be read whole.
inline bool next_line(SourceStream& in, Line& line, PageReport& report) {
    if (!read_line(in, line)) return false;
    if (line.continues && line.offset == 0) [[unlikely]] {
        if (Finding* f = note_finding(report, FINDING_LONG_LINE, line.number))
            f->detail = LongLineFinding{std::memchr(line.text, '\r', line.length) != nullptr, false, false};
    }
    return true;
}

void skip_lines(SourceStream& in, int count, PageReport& report) {
    Line line;
    for (int i = 0; i < count && next_line(in, line, report); ++i) {
    }
}

// The lines of a page before its day rows: how many, and their lengths or'ed
// together, which stays zero while all were empty.
struct HeaderLines {
    int header;
    std::size_t length;
};

inline bool read_header_line(SourceStream& in, Line& line, PageReport& report, HeaderLines& seen) {
    if (!next_line(in, line, report)) return false;
    ++seen.header;
    seen.length |= line.length;
    return true;
}

void skip_header_lines(SourceStream& in, int count, PageReport& report, HeaderLines& seen) {
    Line line;
    for (int i = 0; i < count && read_header_line(in, line, report, seen); ++i) {
    }
}

// Whether the `count` lines after the first `skip` from the mark hold more
// than white space; when the mark is gone, whether they held anything.
bool lines_hold_text(SourceStream& in, int skip, int count, std::size_t length) {
    if (length == 0) return false;
    if (!back_to_mark(in)) return true;
    skip_lines_again(in, skip);
    Line line;
    bool text = false;
    for (int i = 0; i < count && read_line(in, line); ++i) text = text || has_text(line);
    return text;
}

// Reads `lines` lines again after a search went back, the first `noted` of
// which were read (and noted) before it.
void read_up_to(SourceStream& in, int lines, int noted, PageReport& report) {
    skip_lines_again(in, lines < noted ? lines : noted);
    if (lines > noted) skip_lines(in, lines - noted, report);
}

// A new report for the next page; what the page before showed that the next
// page's place depends on stays known.
void start_report(PageReader& reader) {
    PageReport& report = reader.report;
    clear_counts(report);
    report.placement = Placement{};
    report.previous_dash_line = report.dash_line;
    report.previous_dash_column = report.dash_column;
    report.dash_line = report.dash_column = 0;
    report.previous_rows_off = report.rows_off;
    report.previous_rows_off_line = report.rows_off_line;
    report.previous_rows_off_cause = report.rows_off_cause;
    report.rows_off = 0;
    report.rows_off_line = 0;
    report.rows_off_cause = ROWS_OFF_AMONG_ROWS;
    report.previous_no_rows_line = report.no_rows_line;
    report.no_rows_line = 0;
    report.year_line = 0;
    report.year_read = false;
    report.realigned = false;
    report.proven = false;
}

// Where a page begins: its first line, read, and what the lines before its day
// rows held so far.
struct PageStart {
    Line line;
    std::int64_t first_line;
    HeaderLines seen;
};

// Reads a page's first line. False at the end of the source (or a failed read).
bool begin_page(SourceStream& in, PageReader& reader, PageStart& start) {
    PageReport& report = reader.report;
    const bool first_page = reader.pages == 0;
    start.seen = HeaderLines{0, 0};
    if (!read_header_line(in, start.line, report, start.seen)) {
        report.empty_source = first_page && in.error == 0 && in.line_number == 1 && in.line_offset == 0;
        return false;
    }
    if (first_page) {
        std::size_t at = in.mark.pos != NO_MARK ? in.mark.pos : 0;
        std::size_t n = in.len - at < sizeof report.first_bytes ? in.len - at : sizeof report.first_bytes;
        std::memcpy(report.first_bytes, in.data + at, n);
        report.first_length = n;
    }
    report.page = reader.pages + 1;
    start.first_line = start.line.number;
    return true;
}

// Lines at the end that make no page: worth a word unless all are blank, or,
// with `last_trailer`, they are the trailer of the page before. A long line
// among them is told too; a missing year is no news.
void no_page_at_end(SourceStream& in, PageReader& reader, const PageStart& start, bool last_trailer) {
    PageReport& report = reader.report;
    report.count[FINDING_NO_YEAR] = 0;
    report.count[FINDING_YEAR_TEXT] = report.count[FINDING_YEAR_RANGE] = 0;
    report.searched_at_end = report.placement.searched;
    report.placement = Placement{};
    if (!last_trailer && lines_hold_text(in, reader.trailer_before, start.seen.header, start.seen.length)) {
        if (Finding* f = note_finding(report, FINDING_STRAY_LINES, start.first_line))
            f->detail = StrayLinesFinding{start.seen.header, false, 0};
    }
}

// The lines after the year line and the day rows where counting puts them.
// Returns the rows read, or -1 when the page makes none.
int read_counted_rows(SourceStream& in, YearTable& table, PageReader& reader, PageStart& start) {
    PageReport& report = reader.report;
    report.year = table.year;
    // The line before the day rows' places is kept: a row there is day 1's.
    Line line;
    line.length = 0;
    for (int i = 0; i < LINES_AFTER_YEAR_LINE && read_header_line(in, line, report, start.seen); ++i) {
    }
    unsigned char padded[FIRST_FIELD];
    const std::size_t n = line.length < FIRST_FIELD ? line.length : FIRST_FIELD;
    if (n > 0) std::memcpy(padded, line.text, n);  // no line read: none to copy
    std::memset(padded + n, ' ', FIRST_FIELD - n);
    std::memcpy(&reader.rows.label_before, padded, LABEL_WIDTH);
    std::memcpy(&reader.rows.tail_before, padded + FIRST_FIELD - LABEL_WIDTH, LABEL_WIDTH);
    int rows = read_day_rows(in, table, reader);
    if (in.error || rows > 0) return rows;
    no_page_at_end(in, reader, start, false);
    return -1;
}

}  // namespace

PageResult finish_page(SourceStream& in, YearTable& table, PageReader& reader, int rows, bool truncated) {
    PageReport& report = reader.report;
    ++reader.pages;
    report.rows = rows;
    if (report.proven) note_blank_days(report, table, reader.rows, table.year, report.year_read);
    if (reader.reading == PAGES_COUNT) set_mark(in);
    reader.trailer_before = table.dashes ? DASH_TRAILER_LINES : TRAILER_LINES;
    return truncated ? PAGE_TRUNCATED : PAGE_READ;
}

namespace {

// Counting: the page where the line count puts it, its trailer read with it.
// A year line elsewhere is only looked for, to tell where the page stands.
PageResult read_counted_page(SourceStream& in, YearTable& table, PageReader& reader) {
    PageReport& report = reader.report;
    PageStart start;
    if (!begin_page(in, reader, start)) return in.error ? PAGE_FAILED : PAGE_NONE;
    skip_header_lines(in, LINES_BEFORE_YEAR_LINE - 1, report, start.seen);
    Line& line = start.line;
    if (read_header_line(in, line, report, start.seen)) {
        report.year_line = line.number;
        std::size_t end;
        const int counted = reader.trailer_before + LINES_BEFORE_YEAR_LINE;
        if (scan_year_at(line, YEAR_OFFSET, table.year, end)) {
            note_year(report, line, table.year, end);
            report.year_read = true;
            unsigned char year_text[YEAR_OFFSET];
            std::memcpy(year_text, line.text, YEAR_OFFSET);
            if (reader.rows.year_text_known && !usual_year_text(reader.rows, line)) {
                // Other text before the year word than the page before's: a
                // note may stand where the year line should. Read as counted,
                // but where the year line stands is told.
                Placement& p = report.placement;
                if (search_year_line(in, p, report, reader.trailer_before, counted, false, 0, reader.rows))
                    read_up_to(in, counted + 1, counted + 1, report);
                if (p.found_line == line.number || p.found_line == 0) {
                    p = Placement{};  // it is the year line, of another station, say
                } else {
                    std::memcpy(year_text, reader.rows.year_text, YEAR_OFFSET);
                }
            }
            keep_year_text(reader.rows, year_text);
        } else {
            note_no_year(report, line);
            if (search_year_line(in, report.placement, report, reader.trailer_before, counted, false, 0,
                                 reader.rows))
                read_up_to(in, counted + 1, counted + 1, report);
        }
    }
    int rows = read_counted_rows(in, table, reader, start);
    if (in.error) return PAGE_FAILED;
    if (rows < 0) return PAGE_NONE;
    int labelled = 0;
    const RowsProof proof = check_counted_rows(reader.rows, table, report, rows, labelled);
    report.proven = proof != ROWS_REFUTED;
    if (!report.proven) {
        // The lines where the day rows stand are none: what their fields gave
        // is no news beside that.
        report.no_rows_line = reader.rows.row_lines[0];
        if (Finding* f = note_finding(report, FINDING_NO_ROWS, reader.rows.row_lines[0])) {
            NoRowsFinding d{};
            d.counted_place = true;
            d.labelled = labelled;
            std::memcpy(d.label, &reader.rows.labels[0], LABEL_WIDTH);
            f->detail = d;
        }
    }
    PageResult result = finish_page(in, table, reader, rows, rows < DAYS);
    if (result == PAGE_TRUNCATED) return result;
    // A source that ends inside the trailer loses nothing of this page, but
    // may have lost pages after it: told.
    Line piece;
    int trailer = 0;
    while (trailer < reader.trailer_before && next_line(in, piece, report)) ++trailer;
    if (in.error) return PAGE_FAILED;
    const bool in_last_line = trailer == reader.trailer_before && trailer > 0 && ends_inside_line(in);
    if (trailer < reader.trailer_before || in_last_line) {
        const std::int64_t at = trailer > 0 ? piece.number : reader.rows.row_lines[DAYS - 1];
        if (Finding* f = note_finding(report, FINDING_TRAILER_CUT, at))
            f->detail = TrailerCutFinding{reader.pages, trailer, reader.trailer_before, in_last_line};
    }
    return PAGE_READ;
}

}  // namespace

void start_page_reader(PageReader& reader, PageReading reading) {
    reader = PageReader{};
    reader.reading = reading;
    reader.rows.decode_row = row_decoder_for_this_cpu();
    reader.rows.any_blank = blank_finder_for_this_cpu();
}

int read_day_rows(SourceStream& in, YearTable& table, PageReader& reader) {
    table.dashes = false;
    DayRows& rows = reader.rows;
    rows.short_rows = 0;
    int read = 0;
    Line line;
    while (read < DAYS) {
        // Nearly every row is plain: taken in one step. Any other is read
        // as a line and decoded field by field where it needs it.
        read += take_plain_rows(in, table, rows, read);
        if (read == DAYS || !next_line(in, line, reader.report)) break;
        decode_row_line(line, table, rows, reader.report, read);
        ++read;
    }
    rows.placed = read == DAYS ? ALL_DAYS : (1u << read) - 1;
    if (read < DAYS) blank_rows_except(table, rows.placed);
    return read;
}

PageResult read_year_page(SourceStream& in, YearTable& table, PageReader& reader) {
    start_report(reader);
    if (reader.pages == 0) set_mark(in);  // the first page is looked for from line 1
    switch (reader.reading) {
        case PAGES_COUNT: return read_counted_page(in, table, reader);
        case PAGES_FIND: return read_found_page(in, table, reader);
    }
    return PAGE_FAILED;  // not reached
}
