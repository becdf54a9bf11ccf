// The sets of vector kernels, and the choice among them: AVX2 where the CPU
// has it (asked at run time, so one static program runs on any x86-64), SSE2
// on every other x86-64, NEON on arm64, the portable ways elsewhere. A set
// without a way of its own for a kernel takes the portable one, which the
// compiler vectorises as well as a hand-written SSE2 or NEON way did.
#include "vector_kernels.h"

#include "cpu_features.h"

namespace {

constexpr VectorKernels PORTABLE{"portable", decode_common_row_portable, blank_day_portable, month_totals_portable};
#ifdef QUORVA_ROW_SIMD
constexpr VectorKernels SSE2{"sse2", decode_common_row_sse2, blank_day_portable, month_totals_portable};
#endif
#ifdef QUORVA_ROW_AVX2
constexpr VectorKernels AVX2{"avx2", decode_common_row_avx2, blank_day_avx2, month_totals_avx2};
#endif
#ifdef QUORVA_ROW_NEON
constexpr VectorKernels NEON{"neon", decode_common_row_neon, blank_day_portable, month_totals_portable};
#endif

}  // namespace

std::vector<VectorKernels> kernels_this_cpu_runs() {
    std::vector<VectorKernels> sets{PORTABLE};
#ifdef QUORVA_ROW_SIMD
    sets.push_back(SSE2);
#endif
#ifdef QUORVA_ROW_AVX2
    if (cpu_has_avx2()) sets.push_back(AVX2);
#endif
#ifdef QUORVA_ROW_NEON
    sets.push_back(NEON);
#endif
    return sets;
}

const VectorKernels& kernels_for_this_cpu() {
    static const VectorKernels& chosen = [] () -> const VectorKernels& {
#ifdef QUORVA_ROW_AVX2
        if (cpu_has_avx2()) return AVX2;
#endif
#if defined(QUORVA_ROW_SIMD)
        return SSE2;
#elif defined(QUORVA_ROW_NEON)
        return NEON;
#else
        return PORTABLE;
#endif
    }();
    return chosen;
}

RowDecoder row_decoder_for_this_cpu() { return kernels_for_this_cpu().decode_row; }

BlankFinder blank_finder_for_this_cpu() { return kernels_for_this_cpu().any_blank; }
