// The month sums and invalid counts of a page, a cell at a time or, with
// AVX2, eight at a time; every way gives the same.
#include "month_sums.h"

#ifdef QUORVA_X86_AVX2
#include <immintrin.h>
#endif

// The order of integer additions does not matter, so the table is read as it lies.
void month_totals_portable(const YearTable& table, std::int64_t (&sum)[MONTHS], int (&invalid)[MONTHS]) {
    for (int m = 0; m < MONTHS; ++m) {
        sum[m] = 0;
        invalid[m] = 0;
    }
    for (int d = 0; d < DAYS; ++d)
        for (int m = 0; m < MONTHS; ++m) {
            std::int32_t v = table.value[d][m];
            sum[m] += cell_is_valid(v) ? v : 0;
            invalid[m] += cell_is_invalid(v);
        }
}

#ifdef QUORVA_X86_AVX2
namespace {

// The page's 372 cells as they lie, eight to a register: three registers
// hold two rows, the first months 1 to 8, the second 9 to 12 and 1 to 4, the
// third 5 to 12, so three sums and three counts take every cell in turn.
struct LaneTotals {
    __m256i sum[3];
    __m256i invalid[3];
    __m256i seen;  // every valid cell or'ed
};

__attribute__((target("avx2"))) inline __m256i load8(const std::int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline void add_cells(LaneTotals& t, int k, __m256i v) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i valid = _mm256_and_si256(v, _mm256_cmpgt_epi32(v, _mm256_set1_epi32(-1)));
    t.sum[k] = _mm256_add_epi32(t.sum[k], valid);
    t.seen = _mm256_or_si256(t.seen, valid);
    // An invalid cell is a code other than the blank's; each compare gives -1.
    const __m256i is_invalid =
        _mm256_andnot_si256(_mm256_cmpeq_epi32(v, _mm256_set1_epi32(CELL_BLANK)), _mm256_cmpgt_epi32(zero, v));
    t.invalid[k] = _mm256_sub_epi32(t.invalid[k], is_invalid);
}

// Added in 32 bits, each lane taking at most 16 cells: exact while every
// valid cell is below 2^26; a page with a larger one is added again cell by
// cell in 64 bits. Returns false then.
__attribute__((target("avx2"))) bool month_totals_in_lanes(const YearTable& table, std::int64_t (&sum)[MONTHS],
                                                           int (&invalid)[MONTHS]) {
    static_assert(DAYS == 31 && MONTHS == 12 && 16 * (1LL << 26) <= 0x7FFFFFFFLL);
    const std::int32_t* cells = &table.value[0][0];
    LaneTotals t;
    for (__m256i& r : t.sum) r = _mm256_setzero_si256();
    for (__m256i& r : t.invalid) r = _mm256_setzero_si256();
    t.seen = _mm256_setzero_si256();
    for (int pair = 0; pair < DAYS / 2; ++pair)
        for (int k = 0; k < 3; ++k) add_cells(t, k, load8(cells + 24 * pair + 8 * k));
    // The 31st row: months 1 to 8, and 9 to 12 in the second register's first lanes (a zero adds nothing).
    const std::int32_t* last = cells + 24 * (DAYS / 2);
    add_cells(t, 0, load8(last));
    add_cells(t, 1, _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last + 8))));
    if (!_mm256_testz_si256(t.seen, _mm256_set1_epi32(~((1 << 26) - 1)))) return false;
    std::int32_t s[3][8], n[3][8];
    for (int k = 0; k < 3; ++k) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s[k]), t.sum[k]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(n[k]), t.invalid[k]);
    }
    for (int m = 0; m < MONTHS; ++m) {
        // Month m's lanes: the first register's m, the second's m + 4 (or m - 8), the third's m - 4.
        const int second = m < 4 ? m + 4 : m >= 8 ? m - 8 : -1;
        sum[m] = std::int64_t{m < 8 ? s[0][m] : 0} + (second >= 0 ? s[1][second] : 0) + (m >= 4 ? s[2][m - 4] : 0);
        invalid[m] = (m < 8 ? n[0][m] : 0) + (second >= 0 ? n[1][second] : 0) + (m >= 4 ? n[2][m - 4] : 0);
    }
    return true;
}

}  // namespace

void month_totals_avx2(const YearTable& table, std::int64_t (&sum)[MONTHS], int (&invalid)[MONTHS]) {
    if (!month_totals_in_lanes(table, sum, invalid)) month_totals_portable(table, sum, invalid);
}
#endif

