// The conversion's vector kernels behind one face: the row decoder, the
// blank-day finder and the month sums, in each set this CPU can run, and the
// one set a process takes, chosen once.
#pragma once

#include <vector>

#include "month_sums.h"
#include "row_decoding.h"

struct VectorKernels {
    const char* name;  // "portable", "sse2", "avx2" or "neon"
    RowDecoder decode_row;
    BlankFinder any_blank;
    MonthTotals month_totals;
};

// The fastest set this CPU runs: chosen at the first call, the same for the
// rest of the process.
const VectorKernels& kernels_for_this_cpu();

// Every set this CPU runs, the portable one first. Each kernel of each set
// gives what the portable one gives (the tests hold every set to it).
std::vector<VectorKernels> kernels_this_cpu_runs();
