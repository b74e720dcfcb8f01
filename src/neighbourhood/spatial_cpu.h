// Instruction-set choice for the neighbourhood pixel kernels: each hot kernel
// is compiled for the x86-64 baseline and for AVX2, and the best form this
// processor runs is asked once per process. O(1).
#pragma once

#define QX_KERNEL_INLINE [[gnu::always_inline]] inline
#define QX_TARGET_AVX2 __attribute__((target("avx2")))

namespace qx {

enum class KernelIsa { Baseline, Avx2 };

inline bool kernelIsaSupported(KernelIsa isa) {
    return isa == KernelIsa::Baseline || __builtin_cpu_supports("avx2");
}

inline KernelIsa bestKernelIsa() {
    static const KernelIsa isa =
        kernelIsaSupported(KernelIsa::Avx2) ? KernelIsa::Avx2 : KernelIsa::Baseline;
    return isa;
}

}  // namespace qx
