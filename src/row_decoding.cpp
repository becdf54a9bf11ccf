// The common shapes of a whole day row at once: on x86-64 with AVX2 where the
// CPU has it (checked at run time, so the static program runs on any x86-64;
// not on Windows) and SSE2 otherwise, which every x86-64 has; on arm64 with
// NEON; on other CPUs with the per-field fast path. Fields of any other shape are left to the full grammar.
#include "row_decoding.h"

#include <cstring>
#include <initializer_list>

#ifdef QUORVA_ROW_SIMD
#include <immintrin.h>
#endif
#ifdef QUORVA_ROW_NEON
#include <arm_neon.h>
#endif

#if defined(QUORVA_ROW_SIMD) || defined(QUORVA_ROW_NEON)

// How a field of a common shape is checked, byte by byte, in both ways below:
// s = x -sat '0' (a digit's value, 0 for the blank and the point), and
// c = x - min(s, 9), which is '0' for every digit and x for a blank or a point
// (a byte above '9' gives one above '0', never one of those). A field is of a
// common number shape when c, with 0x10 set at 0 to 3 (so that a blank there
// reads as a digit) and 0xFF at 7 (the attribute may be anything), reads
// "00000.0" and 0xFF, and its leading blanks come first; or it is eight blanks.
// Its tenths are then 100000 d0 + 10000 d1 + 1000 d2 + 100 d3 + 10 d4 + d6,
// summed in steps: 10 d0 + d1, 10 d2 + d3, 10 d4 + d6, then 100 times the
// first and the second, then 100 times that and the third.

namespace {

constexpr long long ORED = static_cast<long long>(0xFF00000010101010ULL);     // 0x10 at 0 to 3, 0xFF at 7
constexpr long long EXPECTED = static_cast<long long>(0xFF302E3030303030ULL);  // "00000.0", 0xFF
constexpr long long EIGHT_BLANKS = 0x2020202020202020LL;
// 0 and CELL_BLANK in the two halves of 64 bits: where a field of eight
// blanks sums to 0, this makes its value the blank code.
constexpr long long BLANK_CODE_HIGH =
    static_cast<long long>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(CELL_BLANK)) << 32);

// Whether the blanks at 0 to 3 of a field (the low 4 bits of `blanks`) come
// before its digits there.
inline bool blanks_lead(unsigned blanks) {
    unsigned leading = blanks & 0x0Fu;
    return (leading & (leading + 1)) == 0;
}

// The fields among `width` (2 or 4) whose bytes are not all acceptable, or
// whose leading blanks do not come first, as a mask. All of them at once
// first, the common case: no carry crosses from one field's byte to the next.
inline std::uint32_t others_among(unsigned acceptable, unsigned blanks, int width) {
    const unsigned all = width == 4 ? 0xFFFFFFFFu : 0xFFFFu;
    const unsigned leading = blanks & (0x0F0F0F0Fu & all);
    if (acceptable == all && (leading & (leading + (0x01010101u & all))) == 0) return 0;
    std::uint32_t other = 0;
    for (int k = 0; k < width; ++k) {
        unsigned shift = 8u * static_cast<unsigned>(k);
        bool common = ((acceptable >> shift) & 0xFFu) == 0xFFu && blanks_lead(blanks >> shift);
        other |= static_cast<std::uint32_t>(!common) << k;
    }
    return other;
}

}  // namespace

#endif  // QUORVA_ROW_SIMD || QUORVA_ROW_NEON

#ifdef QUORVA_ROW_NEON
namespace {

// The top bit of each of 8 bytes, byte k's to bit k, as movemask gives them.
inline unsigned top_bits(std::uint64_t bytes) {
    return static_cast<unsigned>(((bytes & 0x8080808080808080ULL) * 0x0002040810204081ULL) >> 56);
}

}  // namespace

std::uint32_t decode_common_row_neon(const unsigned char* fields, std::int32_t* values, unsigned char* attributes) {
    const uint8x16_t zero_char = vdupq_n_u8('0');
    const uint8x16_t nine = vdupq_n_u8(9);
    const uint8x16_t ored = vreinterpretq_u8_u64(vdupq_n_u64(static_cast<std::uint64_t>(ORED)));
    const uint8x16_t expected = vreinterpretq_u8_u64(vdupq_n_u64(static_cast<std::uint64_t>(EXPECTED)));
    const uint8x16_t blank = vdupq_n_u8(' ');
    const uint64x2_t eight_blanks = vdupq_n_u64(static_cast<std::uint64_t>(EIGHT_BLANKS));
    // Per field: the bytes 10 1 10 1 10 0 1 0, whose products added in pairs
    // give 10 d0 + d1, 10 d2 + d3, 10 d4 and d6; then those times 10000, 100, 1, 1.
    const std::uint8_t step1_bytes[8] = {10, 1, 10, 1, 10, 0, 1, 0};
    const uint8x8_t step1 = vld1_u8(step1_bytes);
    const std::uint32_t step2_words[4] = {10000, 100, 1, 1};
    const uint32x4_t step2 = vld1q_u32(step2_words);
    std::uint32_t other = 0;
    for (int pair = 0; pair < MONTHS / 2; ++pair) {
        const unsigned char* at = fields + 2 * FIELD_WIDTH * static_cast<std::size_t>(pair);
        const uint8x16_t x = vld1q_u8(at);
        const uint8x16_t s = vqsubq_u8(x, zero_char);
        const uint8x16_t c = vsubq_u8(x, vminq_u8(s, nine));
        const uint64x2_t all_blank = vceqq_u64(vreinterpretq_u64_u8(x), eight_blanks);
        const uint8x16_t ok = vorrq_u8(vceqq_u8(vorrq_u8(c, ored), expected), vreinterpretq_u8_u64(all_blank));
        const uint8x16_t is_blank = vceqq_u8(x, blank);
        // A field of eight blanks sums to 0: it takes the blank code instead.
        const std::uint32_t first = vaddvq_u32(vmulq_u32(vpaddlq_u16(vmull_u8(vget_low_u8(s), step1)), step2));
        const std::uint32_t second = vaddvq_u32(vmulq_u32(vpaddlq_u16(vmull_u8(vget_high_u8(s), step1)), step2));
        values[2 * pair] = vgetq_lane_u64(all_blank, 0) != 0 ? CELL_BLANK : static_cast<std::int32_t>(first);
        values[2 * pair + 1] = vgetq_lane_u64(all_blank, 1) != 0 ? CELL_BLANK : static_cast<std::int32_t>(second);
        attributes[2 * pair] = at[FIELD_WIDTH - 1];
        attributes[2 * pair + 1] = at[2 * FIELD_WIDTH - 1];
        const uint64x2_t ok64 = vreinterpretq_u64_u8(ok);
        const uint64x2_t blank64 = vreinterpretq_u64_u8(is_blank);
        const unsigned acceptable = top_bits(vgetq_lane_u64(ok64, 0)) | top_bits(vgetq_lane_u64(ok64, 1)) << 8;
        const unsigned blanks = top_bits(vgetq_lane_u64(blank64, 0)) | top_bits(vgetq_lane_u64(blank64, 1)) << 8;
        other |= others_among(acceptable, blanks, 2) << (2 * pair);
    }
    return other;
}
#endif  // QUORVA_ROW_NEON

#ifdef QUORVA_ROW_SIMD

std::uint32_t decode_common_row_sse2(const unsigned char* fields, std::int32_t* values, unsigned char* attributes) {
    const __m128i zero_char = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i ored = _mm_set1_epi64x(ORED);
    const __m128i expected = _mm_set1_epi64x(EXPECTED);
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i zero = _mm_setzero_si128();
    const __m128i step1 = _mm_setr_epi16(10, 1, 10, 1, 10, 0, 1, 0);
    const __m128i step2 = _mm_setr_epi16(100, 1, 1, 1, 100, 1, 1, 1);
    const __m128i step3 = _mm_setr_epi16(100, 1, 100, 1, 0, 0, 0, 0);
    const __m128i blank_code = _mm_setr_epi32(0, CELL_BLANK, 0, CELL_BLANK);
    std::uint32_t other = 0;
    for (int pair = 0; pair < MONTHS / 2; ++pair) {
        const unsigned char* at = fields + 2 * FIELD_WIDTH * static_cast<std::size_t>(pair);
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i s = _mm_subs_epu8(x, zero_char);
        const __m128i c = _mm_sub_epi8(x, _mm_min_epu8(s, nine));
        const __m128i is_blank = _mm_cmpeq_epi8(x, blank);
        const __m128i halves = _mm_cmpeq_epi32(is_blank, _mm_set1_epi32(-1));
        const __m128i all_blank = _mm_and_si128(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128i ok = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(c, ored), expected), all_blank);
        // The sums; a field of eight blanks sums to 0, and to the blank code
        // with -3 where its last step adds.
        const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(s, zero), step1);
        const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(s, zero), step1);
        __m128i sums = _mm_madd_epi16(_mm_packs_epi32(lo, hi), step2);
        sums = _mm_or_si128(sums, _mm_and_si128(all_blank, blank_code));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(values + 2 * pair),
                         _mm_madd_epi16(_mm_packs_epi32(sums, sums), step3));
        attributes[2 * pair] = at[FIELD_WIDTH - 1];
        attributes[2 * pair + 1] = at[2 * FIELD_WIDTH - 1];
        unsigned acceptable = static_cast<unsigned>(_mm_movemask_epi8(ok));
        unsigned blanks = static_cast<unsigned>(_mm_movemask_epi8(is_blank));
        other |= others_among(acceptable, blanks, 2) << (2 * pair);
    }
    return other;
}

#ifdef QUORVA_ROW_AVX2
// The row in three registers of four fields. A row whose every field is of a
// common shape (nearly every row) is told by two tests for the whole row:
// every byte acceptable, and no blank among bytes 1 to 3 of a field after a
// byte that is none (its leading blanks come first). Only another row is
// looked at field by field. The attributes, byte 7 of each field, are
// gathered by a shuffle into one word of four.
__attribute__((target("avx2"))) std::uint32_t decode_common_row_avx2(const unsigned char* fields,
                                                                    std::int32_t* values,
                                                                    unsigned char* attributes) {
    const __m256i zero_char = _mm256_set1_epi8('0');
    const __m256i nine = _mm256_set1_epi8(9);
    const __m256i ored = _mm256_set1_epi64x(ORED);
    const __m256i expected = _mm256_set1_epi64x(EXPECTED);
    const __m256i blank = _mm256_set1_epi8(' ');
    const __m256i eight_blanks = _mm256_set1_epi64x(EIGHT_BLANKS);
    const __m256i step1 = _mm256_set1_epi64x(0x0001000A010A010ALL);  // bytes 10 1 10 1 10 0 1 0
    const __m256i step2 = _mm256_set1_epi64x(0x0001000100010064LL);  // words 100 1 1 1
    const __m256i step3 = _mm256_set1_epi32(0x00010064);               // words 100 1
    const __m256i blank_code = _mm256_set1_epi64x(BLANK_CODE_HIGH);
    const __m256i leading = _mm256_set1_epi64x(0x00000000FFFFFF00LL);  // bytes 1 to 3 of each field
    // Bytes 7 and 15 of each half to bytes 0 and 1 of the low half's word, 2 and 3 of the high half's.
    const __m256i attribute_bytes = _mm256_setr_epi8(7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                     -1, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    __m256i all_ok = _mm256_set1_epi8(-1);
    __m256i misplaced = _mm256_setzero_si256();
    for (int quad = 0; quad < MONTHS / 4; ++quad) {
        const unsigned char* at = fields + 4 * FIELD_WIDTH * static_cast<std::size_t>(quad);
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i s = _mm256_subs_epu8(x, zero_char);
        const __m256i c = _mm256_sub_epi8(x, _mm256_min_epu8(s, nine));
        const __m256i all_blank = _mm256_cmpeq_epi64(x, eight_blanks);
        const __m256i ok = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(c, ored), expected), all_blank);
        const __m256i is_blank = _mm256_cmpeq_epi8(x, blank);
        all_ok = _mm256_and_si256(all_ok, ok);
        // A blank whose byte before it in the field is none.
        misplaced = _mm256_or_si256(misplaced, _mm256_andnot_si256(_mm256_slli_epi64(is_blank, 8), is_blank));
        __m256i sums = _mm256_madd_epi16(_mm256_maddubs_epi16(s, step1), step2);
        sums = _mm256_or_si256(sums, _mm256_and_si256(all_blank, blank_code));
        // Per half, fields 0 1 0 1 | 2 3 2 3: the four in order.
        const __m256i tenths = _mm256_madd_epi16(_mm256_packs_epi32(sums, sums), step3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values + 4 * quad),
                         _mm256_castsi256_si128(_mm256_permute4x64_epi64(tenths, _MM_SHUFFLE(3, 1, 2, 0))));
        const __m256i gathered = _mm256_shuffle_epi8(x, attribute_bytes);
        const auto four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(
            _mm_or_si128(_mm256_castsi256_si128(gathered), _mm256_extracti128_si256(gathered, 1))));
        std::memcpy(attributes + 4 * quad, &four, sizeof four);
    }
    if (_mm256_movemask_epi8(all_ok) == -1 && _mm256_testz_si256(misplaced, leading)) return 0;
    // The fields of other shapes, a register at a time, its checks made again.
    std::uint32_t other = 0;
    for (int quad = 0; quad < MONTHS / 4; ++quad) {
        const unsigned char* at = fields + 4 * FIELD_WIDTH * static_cast<std::size_t>(quad);
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i c = _mm256_sub_epi8(x, _mm256_min_epu8(_mm256_subs_epu8(x, zero_char), nine));
        const __m256i ok = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(c, ored), expected),
                                           _mm256_cmpeq_epi64(x, eight_blanks));
        const auto acceptable = static_cast<unsigned>(_mm256_movemask_epi8(ok));
        const auto blanks = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, blank)));
        other |= others_among(acceptable, blanks, 4) << (4 * quad);
    }
    return other;
}

namespace {

constexpr int CELLS = DAYS * MONTHS;      // 372
constexpr int EVERY_MONTH = 28 * MONTHS;  // the cells of days 1 to 28: 336, 42 registers of 8

}  // namespace

__attribute__((target("avx2"))) bool blank_day_avx2(const std::int32_t* cells, const std::int32_t* existing) {
    const __m256i blank = _mm256_set1_epi32(CELL_BLANK);
    __m256i found = _mm256_setzero_si256();
#pragma GCC unroll 6
    for (int i = 0; i < EVERY_MONTH; i += 8)
        found = _mm256_or_si256(
            found, _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + i)), blank));
    // The last 36 cells, in registers of 8 that end at the last one.
    for (int i : {EVERY_MONTH, EVERY_MONTH + 8, EVERY_MONTH + 16, EVERY_MONTH + 24, CELLS - 8}) {
        const __m256i cell = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + i));
        const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(existing + i));
        found = _mm256_or_si256(found, _mm256_and_si256(_mm256_cmpeq_epi32(cell, blank), mask));
    }
    return !_mm256_testz_si256(found, found);
}
#endif

#endif  // QUORVA_ROW_SIMD

std::uint32_t decode_common_row_portable(const unsigned char* fields, std::int32_t* values,
                                         unsigned char* attributes) {
    std::uint32_t other = 0;
    for (int m = 0; m < MONTHS; ++m) {
        const unsigned char* field = fields + FIELD_WIDTH * static_cast<std::size_t>(m);
        attributes[m] = field[FIELD_WIDTH - 1];
        if (!field_detail::decode_common_shape(field, values[m])) other |= 1u << m;
    }
    return other;
}

bool blank_day_portable(const std::int32_t* cells, const std::int32_t* existing) {
    std::uint32_t found = 0;
    for (int i = 0; i < DAYS * MONTHS; ++i)
        found |= static_cast<std::uint32_t>(cells[i] == CELL_BLANK) & static_cast<std::uint32_t>(existing[i]);
    return found != 0;
}
