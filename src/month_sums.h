// Each month's sum of valid cells and count of invalid cells, the ways a CPU
// can make them; vector_kernels chooses one for the process.
#pragma once

#include <cstdint>

#include "cpu_features.h"
#include "year_table.h"

// A way to make them: the sums in tenths, the counts (blank cells are neither).
using MonthTotals = void (*)(const YearTable& table, std::int64_t (&sum)[MONTHS], int (&invalid)[MONTHS]);
// A cell at a time, on any CPU.
void month_totals_portable(const YearTable& table, std::int64_t (&sum)[MONTHS], int (&invalid)[MONTHS]);
#ifdef QUORVA_X86_AVX2
// Eight cells at a time, on a CPU with AVX2 only.
void month_totals_avx2(const YearTable& table, std::int64_t (&sum)[MONTHS], int (&invalid)[MONTHS]);
#endif
