// The twelve fields of a day row decoded at once, for the shapes nearly every
// field has; the ways this CPU offers, and the one a run takes.
#pragma once

#include <cstdint>

#include "cpu_features.h"
#include "field_decoding.h"

#ifdef QUORVA_X86_SIMD
#define QUORVA_ROW_SIMD 1
#endif
#ifdef QUORVA_X86_AVX2
#define QUORVA_ROW_AVX2 1
#endif
#ifdef QUORVA_ARM_NEON
#define QUORVA_ROW_NEON 1
#endif

// A way to decode a day row's FIELDS_IN_ROW characters at `fields`: every
// field of a common shape (eight blanks, or blanks, digits, a point and one
// decimal) goes into `values` and `attributes`, and the result has bit m set
// for each field m of another shape, left for decode_any_field. Every way
// gives, for every field it decodes, what decode_cell gives.
using RowDecoder = std::uint32_t (*)(const unsigned char* fields, std::int32_t* values, unsigned char* attributes);

// Field by field, on any CPU.
std::uint32_t decode_common_row_portable(const unsigned char* fields, std::int32_t* values,
                                         unsigned char* attributes);
#ifdef QUORVA_ROW_SIMD
// Two fields at a time; every x86-64 has SSE2.
std::uint32_t decode_common_row_sse2(const unsigned char* fields, std::int32_t* values, unsigned char* attributes);
#endif
#ifdef QUORVA_ROW_AVX2
// Four fields at a time, on a CPU with AVX2 only.
std::uint32_t decode_common_row_avx2(const unsigned char* fields, std::int32_t* values, unsigned char* attributes);
#endif

#ifdef QUORVA_ROW_NEON
// Two fields at a time, on arm64.
std::uint32_t decode_common_row_neon(const unsigned char* fields, std::int32_t* values, unsigned char* attributes);
#endif

// The fastest way this CPU has: the one of the set vector_kernels chose for
// the process. The reader asks once for each source, not once a row.
RowDecoder row_decoder_for_this_cpu();

// A way to tell whether a page's decoded cells (DAYS rows of MONTHS) hold
// CELL_BLANK, a field of blanks, where `existing` holds -1 (the days that
// exist). Days 1 to 28 exist in every month: only the last three rows are
// looked at through `existing`.
using BlankFinder = bool (*)(const std::int32_t* cells, const std::int32_t* existing);
bool blank_day_portable(const std::int32_t* cells, const std::int32_t* existing);
#ifdef QUORVA_ROW_AVX2
// Eight cells at a time, on a CPU with AVX2 only.
bool blank_day_avx2(const std::int32_t* cells, const std::int32_t* existing);
#endif
// This CPU's way, of the set vector_kernels chose for the process.
BlankFinder blank_finder_for_this_cpu();
