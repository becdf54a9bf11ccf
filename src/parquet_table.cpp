// The program's Parquet table: which columns each mode has, and each page's
// records made rows of them.
#include "parquet_table.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The years every reader's date type holds (Python's datetime.date is the narrowest).
constexpr int FIRST_DATE_YEAR = 1;
constexpr int LAST_DATE_YEAR = 9999;

int write_to_target(void* context, const char* bytes, std::size_t length) {
    return target_write_raw(*static_cast<TargetStream*>(context), bytes, length);
}

// The columns' places in each mode.
struct Places {
    std::size_t source, date, value, attribute, value_again, invalid, date_text;
};

Places places(const ParquetTable& t) {
    const std::size_t s = t.with_source ? 1 : 0;
    switch (t.mode) {
        case MODE_DAY: return {0, s, s + 1, s + 2, s + 3, 0, s + 4};
        case MODE_MONTH: return {0, s, s + 1, 0, 0, s + 2, s + 3};
        case MODE_YEAR: return {0, s, s + 1, 0, 0, s + 2, 0};
    }
    return {};
}

std::vector<ParquetColumnShape> columns_of(EvaluationMode mode, bool with_source) {
    // The numbers' pages are written as encoded: Huffman coding shrinks their
    // dictionary indexes by a tenth to a third, for nearly half of the run's
    // time, and every reader reads them faster so. The strings' pages, a few
    // runs of indexes, are GZIP-compressed.
    constexpr bool AS_ENCODED = false;
    std::vector<ParquetColumnShape> c;
    if (with_source) c.push_back({"SOURCE", PARQUET_BYTE_ARRAY, ANNOTATION_STRING_IF_UTF8, false, true});
    const ParquetColumnShape date_text{"DATE_TEXT", PARQUET_BYTE_ARRAY, ANNOTATION_STRING, true, false};
    switch (mode) {
        case MODE_DAY:
            c.push_back({"DATE", PARQUET_INT32, ANNOTATION_DATE, true, false, AS_ENCODED});
            c.push_back({"P_DAY", PARQUET_DOUBLE, ANNOTATION_NONE, true, false, AS_ENCODED});
            c.push_back({"ATTR", PARQUET_BYTE_ARRAY, ANNOTATION_STRING, false, true});
            c.push_back({"P_DAY_MODI", PARQUET_DOUBLE, ANNOTATION_NONE, false, false, AS_ENCODED});
            c.push_back(date_text);
            break;
        case MODE_MONTH:
            c.push_back({"DATE", PARQUET_INT32, ANNOTATION_DATE, true, false, AS_ENCODED});
            c.push_back({"P_MONTH", PARQUET_DOUBLE, ANNOTATION_NONE, false, false, AS_ENCODED});
            c.push_back({"INVALID", PARQUET_INT32, ANNOTATION_NONE, false, false, AS_ENCODED});
            c.push_back(date_text);
            break;
        case MODE_YEAR:
            c.push_back({"DATE", PARQUET_INT32, ANNOTATION_NONE, false, false, AS_ENCODED});
            c.push_back({"P_YEAR", PARQUET_DOUBLE, ANNOTATION_NONE, false, false, AS_ENCODED});
            c.push_back({"INVALID", PARQUET_INT32, ANNOTATION_NONE, false, false, AS_ENCODED});
            break;
    }
    return c;
}

// The indexes cached for a row group start again with the next.
void refresh_cache(ParquetTable& t) {
    if (t.cached_group == t.file.groups_written) return;
    t.cached_group = t.file.groups_written;
    t.source_index = PARQUET_NULL;
    for (std::uint32_t& a : t.attribute_index) a = PARQUET_NULL;
}

void add_source(ParquetTable& t) {
    if (!t.with_source) return;
    if (t.source_index == PARQUET_NULL) t.source_index = parquet_string(t.file.columns[0], t.source);
    t.file.columns[0].rows.push_back(t.source_index);
}

// The DATE_TEXT of a daily record, as the daily CSV writer writes its DATE.
std::string daily_date_text(int year, int month, int day, DateStyle dates) {
    if (dates == DATES_ISO) {
        char text[40];
        char* p = put_iso_year(text, year);
        *p++ = '-';
        *p++ = static_cast<char>('0' + month / 10);
        *p++ = static_cast<char>('0' + month % 10);
        *p++ = '-';
        *p++ = static_cast<char>('0' + day / 10);
        *p++ = static_cast<char>('0' + day % 10);
        return std::string(text, p);
    }
    return std::to_string(day) + "." + std::to_string(month) + "." + std::to_string(year);
}

int propagate(ParquetTable& t) {
    if (t.file.error != 0 && t.out->error == 0) t.out->error = t.file.error;
    return t.out->error;
}

bool year_has_dates(std::int64_t year) { return year >= FIRST_DATE_YEAR && year <= LAST_DATE_YEAR; }

}  // namespace

std::int64_t days_since_epoch(std::int64_t year, int month, int day) {
    // Counted from 1 March of year 0, so that a leap day ends its year.
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t year_of_era = y - era * 400;
    const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

int days_in_month(std::int64_t year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

int parquet_table_start(ParquetTable& t, TargetStream& out, EvaluationMode mode, DateStyle dates, bool with_source) {
    t.out = &out;
    t.mode = mode;
    t.dates = dates;
    t.with_source = with_source;
    t.source.clear();
    t.cached_group = -1;
    t.file.created_by = "quorva2csv version " QUORVA2CSV_VERSION;
    parquet_start(t.file, columns_of(mode, with_source), ParquetSink{&out, write_to_target});
    return propagate(t);
}

void parquet_table_source(ParquetTable& t, std::string_view name) {
    t.source.assign(name);
    t.source_index = PARQUET_NULL;
    // Decided for every name of the run, records or none, as the run tells it of each.
    if (t.with_source && !is_utf8(name)) t.file.columns[0].all_utf8 = false;
}

int parquet_table_page(ParquetTable& t, int year, const YearTable& page, std::string& lacking) {
    const Places at = places(t);
    std::vector<ParquetColumn>& c = t.file.columns;
    if (t.mode == MODE_DAY) {
        for (int m = 0; m < MONTHS; ++m) {
            const int month_days = days_in_month(year, m + 1);
            const bool has_dates = year_has_dates(year);
            const std::int64_t first = has_dates ? days_since_epoch(year, m + 1, 1) : 0;
            for (int d = 0; d < DAYS; ++d) {
                const std::int32_t v = page.value[d][m];
                if (v == CELL_BLANK) continue;
                refresh_cache(t);
                add_source(t);
                if (has_dates && d < month_days) {
                    c[at.date].rows.push_back(parquet_number(c[at.date], first + d));
                    c[at.date_text].rows.push_back(PARQUET_NULL);
                } else {
                    const std::string text = daily_date_text(year, m + 1, d + 1, t.dates);
                    if (lacking.empty()) lacking = text;
                    c[at.date].rows.push_back(PARQUET_NULL);
                    c[at.date_text].rows.push_back(parquet_string(c[at.date_text], text));
                }
                const bool valid = cell_is_valid(v);
                c[at.value].rows.push_back(valid ? parquet_number(c[at.value], v) : PARQUET_NULL);
                const unsigned char a = page.attribute[d][m];
                std::uint32_t& attribute = t.attribute_index[a];
                if (attribute == PARQUET_NULL) attribute = parquet_string(c[at.attribute], latin1_character(a));
                c[at.attribute].rows.push_back(attribute);
                c[at.value_again].rows.push_back(parquet_number(c[at.value_again], valid ? v : 0));
                if (parquet_end_row(t.file) != 0) return propagate(t);
            }
        }
        return propagate(t);
    }
    std::int64_t sums[MONTHS];
    int invalid[MONTHS];
    month_totals(page, sums, invalid);
    if (t.mode == MODE_YEAR) {
        std::int64_t sum = 0;
        std::int64_t count = 0;
        for (int m = 0; m < MONTHS; ++m) {
            sum += sums[m];
            count += invalid[m];
        }
        refresh_cache(t);
        add_source(t);
        c[at.date].rows.push_back(parquet_number(c[at.date], year));
        c[at.value].rows.push_back(parquet_number(c[at.value], sum));
        c[at.invalid].rows.push_back(parquet_number(c[at.invalid], count));
        parquet_end_row(t.file);
        return propagate(t);
    }
    for (int m = 0; m < MONTHS; ++m) {
        refresh_cache(t);
        add_source(t);
        if (year_has_dates(year)) {
            c[at.date].rows.push_back(parquet_number(c[at.date], days_since_epoch(year, m + 1, 1)));
            c[at.date_text].rows.push_back(PARQUET_NULL);
        } else {
            const std::string text = month_date_text(year, m, t.dates);
            if (lacking.empty()) lacking = text;
            c[at.date].rows.push_back(PARQUET_NULL);
            c[at.date_text].rows.push_back(parquet_string(c[at.date_text], text));
        }
        c[at.value].rows.push_back(parquet_number(c[at.value], sums[m]));
        c[at.invalid].rows.push_back(parquet_number(c[at.invalid], invalid[m]));
        if (parquet_end_row(t.file) != 0) break;
    }
    return propagate(t);
}

ParquetMark parquet_table_mark(const ParquetTable& t) {
    return {t.file.groups_written, t.file.rows, t.file.total_rows + static_cast<std::int64_t>(t.file.rows)};
}

std::int64_t parquet_table_rewind(ParquetTable& t, const ParquetMark& mark) {
    // The rows after the mark that a row group took since are written; every
    // row held now (all of them after the mark, when a row group went out
    // since) is dropped.
    const bool went_out = t.file.groups_written != mark.groups_written;
    const std::size_t kept = went_out ? 0 : mark.rows;
    // The dictionary entries of the rows dropped stay, unused: the statistics count only entries in use.
    for (ParquetColumn& c : t.file.columns) c.rows.resize(kept);
    t.file.rows = kept;
    return went_out ? t.file.total_rows - mark.total : 0;
}

int parquet_table_finish(ParquetTable& t) {
    if (t.out->error == 0) parquet_finish(t.file);
    return propagate(t);
}
