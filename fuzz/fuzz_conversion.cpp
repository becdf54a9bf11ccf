// Fuzz target: arbitrary bytes through the whole conversion, in memory, in all
// three modes, checking what must hold for any source:
// - every daily record has four fields and ends in CR LF;
// - a page yields at most 372 daily records, and its daily records plus its
//   blank cells make 372; it yields exactly 12 monthly records and 1 yearly;
// - the month sums add up to the year sum, and the month counts to the year
//   count (in integer tenths); a cut page's days after its last row count as
//   invalid there;
// - the page loop of the run writes the same bytes as the writers page by page,
//   with warnings and without: warnings never change what is written;
// - the row decoder, each of its ways on this CPU, takes exactly the fields of
//   the per-field fast path's shapes, and gives for each what the full grammar
//   gives (the first 96 bytes, as a row of twelve fields);
// - all of this with -pages find too, which never fails on bytes in memory,
//   and gives the bytes and result of counting whenever every year line
//   stands where counting puts it and every row where its label says;
// - -pages find reads a page only when its rows are proven, its year from the
//   page's own year line, each row at the day its label names and from a line
//   of its own, and leaves blank every day without a row; counting tells
//   every page whose rows are none;
// - warnings are whole lines of printable text (no control byte, valid UTF-8),
//   at most WARNING_LIMIT a run.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "conversion.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "property violated: %s\n%.*s\n", what, static_cast<int>(text.size() < 400 ? text.size() : 400),
                 text.data());
    std::abort();
}

void check(bool ok, const char* what, const std::string& text) {
    if (!ok) fail(what, text);
}

// Splits CSV records; an attribute may be a quoted field holding a CR.
std::vector<std::vector<std::string>> parse_records(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> fields(1);
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"' && fields.back().empty()) {
            std::size_t j = i + 1;
            for (;;) {
                check(j < text.size(), "unterminated quoted field", text);
                if (text[j] == '"') {
                    if (j + 1 < text.size() && text[j + 1] == '"') {
                        fields.back() += '"';
                        j += 2;
                        continue;
                    }
                    break;
                }
                fields.back() += text[j++];
            }
            i = j + 1;
            check(i < text.size() && (text[i] == ',' || text[i] == '\r'), "text after a quoted field", text);
        } else if (c == ',') {
            fields.emplace_back();
            ++i;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            records.push_back(fields);
            fields.assign(1, std::string());
            i += 2;
        } else {
            check(c != '\n', "a bare LF in a record", text);
            fields.back() += c;
            ++i;
        }
    }
    check(fields.size() == 1 && fields[0].empty(), "a record without CR LF at the end", text);
    return records;
}

// "  123.4" as tenths.
std::int64_t tenths_of(const std::string& field, const std::string& text) {
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    check(field.size() >= 7 && field.size() - i >= 3 && field[field.size() - 2] == '.', "a malformed number", text);
    std::int64_t t = 0;
    for (; i < field.size(); ++i) {
        if (field[i] == '.') continue;
        check(field[i] >= '0' && field[i] <= '9', "a malformed number", text);
        t = t * 10 + (field[i] - '0');
    }
    return t;
}

// Whether `text` is UTF-8 without control characters but its line ends.
bool printable_lines(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || (c >= 0x20 && c < 0x7F)) {
            ++i;
            continue;
        }
        if (c < 0xC2 || c > 0xF4) return false;  // a control byte, a stray continuation byte or overlong
        std::size_t n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (text.size() - i < n) return false;
        std::uint32_t code = c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            code = code << 6 | (d & 0x3F);
        }
        static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code < 0xA0) return false;
        i += n;
    }
    return true;
}

std::string write_page(EvaluationMode mode, const YearTable& table) {
    std::string text;
    auto out = std::make_unique<TargetStream>();
    target_to_string(*out, text);
    write_records(*out, mode, table.year, table);
    target_flush(*out);
    return text;
}


// What holds for every page: -pages find reads a page only when its rows
// are proven, takes its year from its own year line (or, where that line
// holds the year word in other letters, keeps the year before, as counting
// does), and reads each row at the day its label names, each from a line of
// its own; counting reads every page, and tells a page whose rows are none.
void check_page_rows(const PageReader& reader, const YearTable& table) {
    const PageReport& report = reader.report;
    const DayRows& rows = reader.rows;
    if (reader.reading == PAGES_COUNT) {
        check(report.proven || report.count[FINDING_NO_ROWS] > 0, "counting read rows that are none, untold", "");
        return;
    }
    check(report.proven, "-pages find read a page whose rows are not proven", "");
    const NoYearFinding& word = detail_of<NoYearFinding>(report.first[FINDING_NO_YEAR]);
    check(report.year_read ||
              (report.count[FINDING_NO_YEAR] > 0 && (word.other_case_column != 0 || word.word_at_year)),
          "-pages find took a year from no year line of the page", "");
    check(report.rows == std::popcount(rows.placed) || !rows.labelled_source, "-pages find counts its rows amiss",
          "");
    for (int d = 0; d < DAYS; ++d) {
        const bool placed = (rows.placed >> d & 1u) != 0;
        if (!placed) {
            for (int m = 0; m < MONTHS; ++m)
                check(table.value[d][m] == CELL_BLANK, "-pages find wrote a day without a row", "");
            continue;
        }
        if (!rows.labelled_source) continue;  // rows without labels, read by their places
        check(row_day(rows.labels[d], rows.tails[d]) == d + 1, "-pages find read a row at another day", "");
        for (int e = 0; e < d; ++e)
            check((rows.placed >> e & 1u) == 0 || rows.row_lines[e] != rows.row_lines[d],
                  "-pages find read one line as two rows", "");
    }
}

// Reads every page of the source with `reading`, checks each page's records,
// and returns the records of each mode; `counted_everywhere` tells whether
// every year line stood where counting puts it.
PageResult read_pages(const std::uint8_t* data, std::size_t size, PageReading reading, std::string (&pages)[3],
                      bool& counted_everywhere) {
    auto in = std::make_unique<SourceStream>();
    auto table = std::make_unique<YearTable>();
    table->year = 0;
    source_from_memory(*in, data, size);
    PageReader reader;
    start_page_reader(reader, reading);
    const PageReport& findings = reader.report;
    counted_everywhere = true;
    PageResult page_result;
    while ((page_result = read_year_page(*in, *table, reader)) == PAGE_READ ||
           page_result == PAGE_TRUNCATED) {
        counted_everywhere = counted_everywhere && !findings.placement.searched && !findings.realigned && findings.proven;
        check(reading == PAGES_FIND || !findings.placement.moved, "counting moved a page", "");
        check_page_rows(reader, *table);
        int blank = 0;
        for (int d = 0; d < DAYS; ++d)
            for (int m = 0; m < MONTHS; ++m) blank += table->value[d][m] == CELL_BLANK;

        std::string daily = write_page(MODE_DAY, *table);
        auto records = parse_records(daily);
        check(records.size() + static_cast<std::size_t>(blank) == 372, "daily records and blank cells are not 372", daily);
        for (const auto& r : records) check(r.size() == 4, "a daily record without four fields", daily);

        if (page_result == PAGE_TRUNCATED) count_cut_days_invalid(*table, reader.rows.placed);
        std::string monthly = write_page(MODE_MONTH, *table);
        auto months = parse_records(monthly);
        check(months.size() == 12, "not 12 monthly records", monthly);
        std::string yearly = write_page(MODE_YEAR, *table);
        auto year = parse_records(yearly);
        check(year.size() == 1 && year[0].size() == 3, "not one yearly record", yearly);
        std::int64_t month_sum = 0;
        long month_invalid = 0;
        for (const auto& r : months) {
            check(r.size() == 3, "a monthly record without three fields", monthly);
            month_sum += tenths_of(r[1], monthly);
            month_invalid += std::strtol(r[2].c_str(), nullptr, 10);
        }
        check(month_sum == tenths_of(year[0][1], yearly), "month sums do not add up to the year sum", monthly + yearly);
        check(month_invalid == std::strtol(year[0][2].c_str(), nullptr, 10), "month counts do not add up", monthly + yearly);

        pages[MODE_DAY] += daily;
        pages[MODE_MONTH] += monthly;
        pages[MODE_YEAR] += yearly;
        if (page_result == PAGE_TRUNCATED) break;
    }
    check(page_result != PAGE_FAILED, "a read from memory failed", "");
    counted_everywhere = counted_everywhere && !findings.searched_at_end;
    return page_result;
}

// The run's own loop writes the same bytes as the pages read one by one, with
// warnings and without, and the warnings are well-formed lines.
void check_run(const std::uint8_t* data, std::size_t size, PageReading reading, PageResult last,
               const std::string (&pages)[3]) {
    auto in = std::make_unique<SourceStream>();
    auto table = std::make_unique<YearTable>();
    for (EvaluationMode mode : {MODE_DAY, MODE_MONTH, MODE_YEAR}) {
        std::string text;
        auto out = std::make_unique<TargetStream>();
        target_to_string(*out, text);
        source_from_memory(*in, data, size);
        table->year = 0;
        CutPage cut{};
        ConvertResult result = convert_pages(*in, *out, mode, *table, cut, nullptr, reading);
        target_flush(*out);
        check(result == (last == PAGE_TRUNCATED ? CONVERT_TRUNCATED : CONVERT_DONE), "unexpected result", text);
        check(text == pages[mode], "the page loop wrote other bytes", text);

        std::string warned_text, warnings;
        MessageLog log;
        messages_to(log, nullptr, "f.tab");
        log.collected = &warnings;
        target_to_string(*out, warned_text);
        source_from_memory(*in, data, size);
        table->year = 0;
        ConvertResult warned_result = convert_pages(*in, *out, mode, *table, cut, &log, reading);
        finish_warnings(log);
        target_flush(*out);
        check(warned_result == result, "warnings changed the result", warnings);
        check(warned_text == text, "warnings changed the bytes written", warnings);
        std::size_t lines = 0;
        for (char c : warnings) lines += c == '\n';
        check(printable_lines(warnings), "a warning holds a byte that is not printable", warnings);
        check(warnings.empty() || warnings.back() == '\n', "a warning without its line end", warnings);
        check(lines <= static_cast<std::size_t>(WARNING_LIMIT), "more warning lines than the limit", warnings);
        for (std::size_t at = 0; at < warnings.size(); at = warnings.find('\n', at) + 1)
            check(warnings.compare(at, 31, "quorva2csv: warning: f.tab: lin") == 0, "a warning of another form",
                  warnings);
    }
}

void check_row_decoder(const std::uint8_t* data, std::size_t size) {
    if (size < FIELDS_IN_ROW) return;
    const RowDecoder ways[] = {
        decode_common_row_portable,
#ifdef QUORVA_ROW_SIMD
        decode_common_row_sse2,
#endif
#ifdef QUORVA_ROW_AVX2
        cpu_has_avx2() ? decode_common_row_avx2 : decode_common_row_portable,
#endif
#ifdef QUORVA_ROW_NEON
        decode_common_row_neon,
#endif
    };
    const std::string row(reinterpret_cast<const char*>(data), FIELDS_IN_ROW);
    for (auto way : ways) {
        std::int32_t values[MONTHS];
        unsigned char attributes[MONTHS];
        std::uint32_t other = way(data, values, attributes);
        for (int m = 0; m < MONTHS; ++m) {
            const unsigned char* field = data + FIELD_WIDTH * static_cast<std::size_t>(m);
            std::int32_t common = 0;
            bool taken = (other >> m & 1u) == 0;
            check(taken == field_detail::decode_common_shape(field, common), "the row decoder takes other fields", row);
            if (!taken) continue;
            DecodedCell full = decode_any_field(field);
            check(values[m] == full.value && attributes[m] == full.attribute && full.finding == FIELD_AS_EXPECTED &&
                      !full.dashes,
                  "the row decoder gives another cell than the full grammar", row);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_row_decoder(data, size);
    std::string counted[3], found[3];
    bool counted_everywhere = false, found_where_counted = false;
    PageResult count_last = read_pages(data, size, PAGES_COUNT, counted, counted_everywhere);
    PageResult find_last = read_pages(data, size, PAGES_FIND, found, found_where_counted);
    check_run(data, size, PAGES_COUNT, count_last, counted);
    check_run(data, size, PAGES_FIND, find_last, found);
    // Where every year line stands where counting puts it, with its day rows
    // after it, the two readings are one.
    if (counted_everywhere && found_where_counted) {
        check(find_last == count_last, "-pages find ended otherwise on a well-formed source", "");
        for (int mode = 0; mode < 3; ++mode)
            check(found[mode] == counted[mode], "-pages find wrote other bytes on a well-formed source", found[mode]);
    }
    return 0;
}
