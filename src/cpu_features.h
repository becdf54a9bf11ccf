// The vector instructions this program may use beyond its architecture's
// baseline, and whether the CPU it runs on has them (asked at run time, so
// one static program runs on any CPU of its architecture).
#pragma once

// x86-64 with GCC or Clang: SSE2 always, and AVX2 where the CPU has it; not on
// Windows, whose stack GCC does not align for 32-byte registers it may spill.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORVA_X86_SIMD 1
#ifndef _WIN32
#define QUORVA_X86_AVX2 1
#endif
#endif

// arm64: Advanced SIMD (NEON) is part of every such CPU.
#if defined(__aarch64__) && defined(__ARM_NEON) && (defined(__GNUC__) || defined(__clang__))
#define QUORVA_ARM_NEON 1
#endif

// Whether this CPU runs the functions built for AVX2; false where none are built.
bool cpu_has_avx2();
