// What a run is asked for: the records, their dates, how pages are placed,
// and whether warnings fail it. The command line settles them; the reader,
// the writers and the run read them.
#pragma once

#include <string>

#include "year_table.h"

// How the DATE column reads: as the format always wrote it (5.3.1995, "M 95",
// 1995), or in ISO 8601 form (1995-03-05, 1995-03, 1995).
enum DateStyle : int { DATES_LEGACY = 0, DATES_ISO = 1 };

// How pages are placed: by counting lines, as the format is laid out (the
// default of one source), or each from its year line (the default of a run of
// many, where one damaged source must not shift every page after it).
enum PageReading : int { PAGES_COUNT = 0, PAGES_FIND = 1 };

// What the target is: CSV (the default), or a Parquet table of the same records.
enum TargetFormat : int { FORMAT_CSV = 0, FORMAT_PARQUET = 1 };

struct Settings {
    EvaluationMode mode = MODE_DAY;     // -evaluate day|month|year
    PageReading reading = PAGES_COUNT;  // -pages count|find
    DateStyle dates = DATES_LEGACY;     // -dates legacy|iso
    bool strict = false;                // -strict: a run with warnings fails
    bool output_named = false;          // the target was named with -output
    bool combine = false;               // -combine: every source into one table with a SOURCE column
    bool reading_named = false;         // -pages was given with one of its words
    std::string report{};               // -report FILE: a record for each source, written at the run's end; empty for none
    TargetFormat format = FORMAT_CSV;   // -format csv|parquet, or a target named *.parquet
    bool format_named = false;          // -format was given with one of its words
};
