// The instruction sets the vector code is built for, the one run-time choice
// among them and the spellings of the target and inline attributes; shared by
// libqxkrn and libqximg (each library keeps its own copy of the choice). O(1):
// the processor is asked once, a choice costs one load and one compare.
#pragma once

#include <atomic>

// Forced inlining, for helpers that must be compiled into each build of a
// kernel, and the same for lambdas (placed after the parameter list).
#define QX_ALWAYS_INLINE inline __attribute__((always_inline))
#define QX_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))

// Functions built for an instruction set above the x86-64 baseline; they run
// only where isaUses() says so.
#define QX_TARGET_SSSE3 __attribute__((target("ssse3")))
#define QX_TARGET_POPCNT __attribute__((target("popcnt")))
#define QX_TARGET_AVX2 __attribute__((target("avx2")))
#define QX_TARGET_AVX2_POPCNT __attribute__((target("avx2,popcnt")))
#define QX_TARGET_AVX512 \
    __attribute__((target("avx2,popcnt,avx512f,avx512bw,avx512vl,avx512vpopcntdq")))

namespace qx {

// Ordered: each set includes the ones before it.
enum class Isa : int {
    Scalar,  // no vector code of our own (the colour search's plain loop)
    Sse2,    // the x86-64 baseline
    Sse4,    // SSSE3, SSE4.1, SSE4.2 and POPCNT
    Avx2,    // AVX2 with all of the above
    Avx512,  // AVX-512 F, BW, VL and VPOPCNTDQ with all of the above
};

inline const char *isaName(Isa isa) {
    switch (isa) {
    case Isa::Scalar: return "scalar";
    case Isa::Sse2: return "SSE2";
    case Isa::Sse4: return "SSE4";
    case Isa::Avx2: return "AVX2";
    case Isa::Avx512: return "AVX-512";
    }
    return "?";
}

// The widest set this processor runs, asked once per library.
inline Isa isaSupported() {
    static const Isa widest = [] {
#if defined(__SSE2__)
        __builtin_cpu_init();
        const bool sse4 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
                          __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("popcnt");
        if (!sse4) return Isa::Sse2;
        if (!__builtin_cpu_supports("avx2")) return Isa::Sse4;
        const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") &&
                            __builtin_cpu_supports("avx512vpopcntdq");
        return avx512 ? Isa::Avx512 : Isa::Avx2;
#else
        return Isa::Scalar;
#endif
    }();
    return widest;
}

namespace isa_detail {

// The set in use, or -1 before the first choice. Constant-initialised, so
// that reading it takes one load and no guard.
inline std::atomic<int> inUse{-1};

[[gnu::noinline, gnu::cold]] inline int firstChoice() {
    int expected = -1;
    inUse.compare_exchange_strong(expected, static_cast<int>(isaSupported()),
                                  std::memory_order_relaxed);
    return inUse.load(std::memory_order_relaxed);
}

}  // namespace isa_detail

// The set the vector code uses: the widest supported, unless lowered by
// setIsaLimit.
inline Isa isaActive() {
    int isa = isa_detail::inUse.load(std::memory_order_relaxed);
    if (__builtin_expect(isa < 0, 0)) isa = isa_detail::firstChoice();
    return static_cast<Isa>(isa);
}

// Whether code built for `isa` may run now.
inline bool isaUses(Isa isa) { return isaActive() >= isa; }

// Tests: run no set wider than `limit` (the supported one when it is wider);
// returns the set used before.
inline Isa setIsaLimit(Isa limit) {
    const Isa widest = isaSupported();
    const int before = isa_detail::inUse.exchange(static_cast<int>(limit < widest ? limit : widest),
                                                  std::memory_order_relaxed);
    return before < 0 ? widest : static_cast<Isa>(before);
}

}  // namespace qx
