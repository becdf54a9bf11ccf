// Whether this CPU has the vector instructions some functions are built for.
#include "cpu_features.h"

#ifdef QUORVA_X86_AVX2
bool cpu_has_avx2() { return __builtin_cpu_supports("avx2"); }
#else
bool cpu_has_avx2() { return false; }
#endif
