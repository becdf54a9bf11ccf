// The records of a run as one Parquet table: the columns of the CSV of the
// same run, typed (dates as dates, values as doubles, counts as integers),
// with DATE_TEXT keeping a date the calendar lacks as the CSV writes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "csv_records.h"
#include "parquet_writer.h"
#include "run_settings.h"
#include "year_table.h"

struct ParquetTable {
    ParquetFile file;
    TargetStream* out = nullptr;
    EvaluationMode mode = MODE_DAY;
    DateStyle dates = DATES_LEGACY;
    bool with_source = false;
    std::string source;  // the SOURCE of the records to come
    // Dictionary indexes taken in the row group `cached_group`: the source's
    // and each attribute byte's (PARQUET_NULL until taken).
    std::int64_t cached_group = -1;
    std::uint32_t source_index = PARQUET_NULL;
    std::uint32_t attribute_index[256];
};

// Starts the table of `mode` (with a SOURCE column first when `with_source`)
// into `out`. Returns `out.error`.
int parquet_table_start(ParquetTable& table, TargetStream& out, EvaluationMode mode, DateStyle dates,
                        bool with_source);

// The SOURCE of the records that follow, its bytes as they are.
void parquet_table_source(ParquetTable& table, std::string_view name);

// The records of one page, as the CSV writer of the mode writes them. When a
// record's date is none the calendar has (30 February, or a year outside 1 to
// 9999, the years every reader's date holds), `lacking` is set to the first
// such date's text, if it was empty. Returns `out.error`.
int parquet_table_page(ParquetTable& table, int year, const YearTable& page, std::string& lacking);

// Where a source's rows begin: rows held since the last row group was written
// can be dropped again.
struct ParquetMark {
    std::int64_t groups_written;
    std::size_t rows;
    std::int64_t total;  // rows before the mark, written or held
};
ParquetMark parquet_table_mark(const ParquetTable& table);
// Drops the rows after `mark` that are still held, and returns how many rows
// after it went out already in a row group (0 when none did: every row after
// it is dropped).
std::int64_t parquet_table_rewind(ParquetTable& table, const ParquetMark& mark);

// Writes the rows still held and the footer. Returns `out.error`.
int parquet_table_finish(ParquetTable& table);

// Days since 1970-01-01 of a day of the proleptic Gregorian calendar.
std::int64_t days_since_epoch(std::int64_t year, int month, int day);
// The days of a month (1 to 12) of the proleptic Gregorian calendar.
int days_in_month(std::int64_t year, int month);
