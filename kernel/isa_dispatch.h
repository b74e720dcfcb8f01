// Run-time choice among the builds of a kernel: AVX2 (the compiler vectorises
// three-byte pixel loops only with its byte shuffles), baseline SSE2, or
// scalar for the colour search. O(1); the processor is asked once.
#pragma once

#define QXK_ALWAYS_INLINE inline __attribute__((always_inline))
#define QXK_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))
#define QXK_AVX2 __attribute__((target("avx2")))

namespace qxk {

enum class Build { Scalar, Sse2, Avx2 };

// The widest build kernels may use. Lowered only by tests that compile the
// kernels in, to run the narrower builds on a processor that has AVX2.
inline Build &buildLimit() {
    static Build limit = Build::Avx2;
    return limit;
}

inline bool useAvx2() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported && buildLimit() == Build::Avx2;
}

inline bool useSse2() {
#if defined(__SSE2__)
    return buildLimit() != Build::Scalar;
#else
    return false;
#endif
}

}  // namespace qxk
