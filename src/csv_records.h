// Writes the CSV target: the header line of an Evaluation mode and the daily,
// monthly or yearly records of one Year table, in blocks of 4096 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "cpu_features.h"
#include "run_settings.h"
#include "year_table.h"

constexpr std::size_t TARGET_BLOCK = 4096;
// Room past the block for the record that fills it; no record is longer.
constexpr std::size_t RECORD_ROOM = 128;

struct ParquetTable;

struct TargetStream {
    std::FILE* file;    // where full blocks go; when null they go to `sink`
    std::string* sink;
    std::size_t used;   // bytes collected in `block`
    int error;          // errno of the first failed write, 0 when none failed
    std::uint64_t flushed;  // bytes handed to the file (or sink) so far; `used` more are collected
    std::string_view record_prefix;  // a combined table's SOURCE and comma, before every record (see convert_pages)
    ParquetTable* parquet;           // when not null, the records go into this Parquet table, not into CSV
    char block[TARGET_BLOCK + RECORD_ROOM];
};

// Sets up `out` to collect into blocks for `file`, which should be unbuffered
// (each full block is then one write), or, with a null file, for `sink`.
void target_to_file(TargetStream& out, std::FILE* file);
void target_to_string(TargetStream& out, std::string& sink);

// Writes what is collected. Returns 0, or the errno of the first failed write.
int target_flush(TargetStream& out);

// Writes what is collected at the end of a target. Returns 0, or the errno
// of the first failed write.
int target_finish(TargetStream& out);

// Appends text, each LF written as CR LF. Returns `out.error`.
int target_write(TargetStream& out, const char* text, std::size_t length);
// Appends bytes as they are (a Parquet file's); what does not fit a block is
// written at once. Returns `out.error`.
int target_write_raw(TargetStream& out, const char* bytes, std::size_t length);

int write_header(TargetStream& out, EvaluationMode mode);
// The records of one page in `mode`, each behind `prefix`, written as it
// stands (a combined table's SOURCE field and its comma).
int write_records_behind(TargetStream& out, std::string_view prefix, EvaluationMode mode, int year,
                         const YearTable& table, DateStyle dates);

// The header of a combined table: "SOURCE," and the mode's header line.
int write_combined_header(TargetStream& out, EvaluationMode mode);

// A source's name as a CSV field, quoted as RFC 4180 asks only when it must
// be: when it holds a comma, a double quote, a CR or an LF.
std::string csv_field(std::string_view text);
// The records of one page in `mode`: the one place that picks the writer.
int write_records(TargetStream& out, EvaluationMode mode, int year, const YearTable& table,
                  DateStyle dates = DATES_LEGACY);
int write_daily_records(TargetStream& out, int year, const YearTable& table, DateStyle dates = DATES_LEGACY);
int write_monthly_summaries(TargetStream& out, int year, const YearTable& table, DateStyle dates = DATES_LEGACY);
int write_yearly_summary(TargetStream& out, int year, const YearTable& table, DateStyle dates = DATES_LEGACY);

// A year as ISO 8601 writes it: four digits from 0 to 9999 (0005), a sign and
// at least four digits otherwise (-0005, +10000). Returns the end of the text.
char* put_iso_year(char* p, std::int64_t year);

// The DATE column of the monthly record of a month (index 0 for January) of
// `year`, as the monthly writer writes it.
std::string month_date_text(int year, int month_index, DateStyle dates);

// The letter of a month from index 0 (January); indexes past 10 give 'D'.
char month_letter(int month_index);

// Each month's sum of valid cells, in tenths, and its count of invalid cells
// (blank cells are neither): what the monthly and yearly records hold. This
// CPU's way (month_sums), of the set vector_kernels chose for the process.
void month_totals(const YearTable& table, std::int64_t (&sum)[MONTHS], int (&invalid)[MONTHS]);
