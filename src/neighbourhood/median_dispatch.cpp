// Kernel form choice: one processor query, one relaxed flag read per row.
#include "neighbourhood/median_dispatch.h"

#include <atomic>

namespace qx {
namespace {
std::atomic<bool> baselineOnly{false};
}  // namespace

bool useAvx2Kernels() {
    return !baselineOnly.load(std::memory_order_relaxed) && __builtin_cpu_supports("avx2");
}

void forceBaselineKernels(bool baseline) {
    baselineOnly.store(baseline, std::memory_order_relaxed);
}

}  // namespace qx
