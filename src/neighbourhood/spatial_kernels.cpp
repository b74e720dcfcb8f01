// Spatial filter row kernels: per chunk of samples the taps are applied as
// whole-chunk passes (set, add, subtract or multiply-add) in the sum width the
// plan chose, then one vectorised output pass; compiled for baseline and AVX2.
#include "neighbourhood/spatial_kernels.h"

#include "neighbourhood/spatial_output.h"
#include "neighbourhood/spatial_pairs_avx2.h"
#include "neighbourhood/spatial_separable.h"

#include <algorithm>
#include <cstring>
#include "qx_isa.h"

namespace qx {
namespace {

// Samples summed per pass. The sums sit on the stack: 2 KiB in 16 bits, 16 KiB in 128 bits.
constexpr size_t kChunk = 1024;

// Acc is unsigned, so a negative weight works modulo its width: -3 in 16 bits is 65533, and 65533
// x 10 keeps 65506, which the output step reads as the signed -30.
template <class Acc>
QX_ALWAYS_INLINE void tapSet(Acc *__restrict acc, const uint8_t *__restrict src, size_t n, Acc w) {
    for (size_t i = 0; i < n; ++i) acc[i] = static_cast<Acc>(w * static_cast<Acc>(src[i]));
}

template <class Acc>
QX_ALWAYS_INLINE void tapCopy(Acc *__restrict acc, const uint8_t *__restrict src, size_t n) {
    for (size_t i = 0; i < n; ++i) acc[i] = static_cast<Acc>(src[i]);
}

template <class Acc>
QX_ALWAYS_INLINE void tapAdd(Acc *__restrict acc, const uint8_t *__restrict src, size_t n) {
    for (size_t i = 0; i < n; ++i) acc[i] = static_cast<Acc>(acc[i] + src[i]);
}

template <class Acc>
QX_ALWAYS_INLINE void tapSub(Acc *__restrict acc, const uint8_t *__restrict src, size_t n) {
    for (size_t i = 0; i < n; ++i) acc[i] = static_cast<Acc>(acc[i] - src[i]);
}

template <class Acc>
QX_ALWAYS_INLINE void tapMul(Acc *__restrict acc, const uint8_t *__restrict src, size_t n, Acc w) {
    for (size_t i = 0; i < n; ++i) acc[i] = static_cast<Acc>(acc[i] + w * static_cast<Acc>(src[i]));
}

template <class Acc>
QX_ALWAYS_INLINE void convolveTaps(const SpatialRowJob &job) {
    alignas(64) Acc acc[kChunk];
    const SpatialPlan &plan = *job.Plan;
    for (size_t start = 0; start < job.Count; start += kChunk) {
        const size_t n = std::min(kChunk, job.Count - start);
        for (uint32_t t = 0; t < plan.TapCount; ++t) {
            const uint8_t *src = job.Rows[plan.TapRow[t]] + start + plan.TapOffset[t];
            const int64_t w = plan.TapWeight[t];
            // The first tap writes the sums instead of adding to them, because acc starts
            // uninitialised and later holds the previous chunk's sums.
            if (t == 0) {
                if (w == 1) tapCopy(acc, src, n);
                else tapSet(acc, src, n, static_cast<Acc>(w));
            } else if (w == 1) {
                tapAdd(acc, src, n);
            } else if (w == -1) {
                tapSub(acc, src, n);
            } else {
                tapMul(acc, src, n, static_cast<Acc>(w));
            }
        }
        // Without taps no pass has written acc. This can happen when the folded weights are all
        // zero and the divisor is 1, since chooseSumWidth then picks Add, not Constant.
        if (plan.TapCount == 0) std::fill(acc, acc + n, Acc(0));
        output(plan.Rule, acc, job.Out + start, n);
    }
}

template <class Acc>
void convolveTapsBaseline(const SpatialRowJob &job) {
    convolveTaps<Acc>(job);
}

// Forced inlining puts the loops of convolveTaps under this function's target, so one source gives
// both builds.
template <class Acc>
QX_TARGET_AVX2 void convolveTapsAvx2(const SpatialRowJob &job) {
    convolveTaps<Acc>(job);
}

}  // namespace

// The quotient truncates toward zero before the bias is added: sum -7, divisor 2, bias 5 gives -3
// + 5 = 2. The divisor must not be zero.
uint8_t spatialOutputSample(Wide sum, int32_t divisor, int32_t bias) {
    const Wide v = (divisor == 1 ? sum : sum / divisor) + bias;
    return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v);
}

namespace {

void constantRow(const SpatialRowJob &job) { std::memset(job.Out, job.Plan->Rule.Constant, job.Count); }

// Row pointers can change with each output row, so the tap sources are resolved again here. This
// writes to the plan's storage, so two threads must not share one plan.
void pairsRow(const SpatialRowJob &job) {
    const SpatialPlan &plan = *job.Plan;
    for (uint32_t t = 0; t < plan.TapCount; ++t) plan.TapSources[t] = job.Rows[plan.TapRow[t]] + plan.TapOffset[t];
    // An odd tap count leaves the last pair half empty. Its second weight is 0 but its source is
    // still loaded, so it must be readable: 9 taps load entries 8 and 9.
    plan.TapSources[plan.TapCount] = plan.TapSources[plan.TapCount - 1];
    convolvePairsAvx2(job);
}

template <class Acc>
SpatialRowKernel tapsKernel(Isa isa) {
    return isa >= Isa::Avx2 ? convolveTapsAvx2<Acc> : convolveTapsBaseline<Acc>;
}

}  // namespace

// Constant is tested first, as such a row needs no sums; the tap-by-tap kernels at the end take
// what the separable and pair forms refuse.
SpatialRowKernel spatialRowKernel(const SpatialPlan &plan, size_t count) {
    const Isa isa = isaActive();
    if (plan.Rule.Kind == OutputKind::Constant) return constantRow;
    if (separableFits(plan, count)) {
        if (isa >= Isa::Avx2 && plan.Separable.Narrow && count >= 32) return convolveSeparableNarrowAvx2;
        return convolveSeparable;
    }
    if (isa >= Isa::Avx2 && pairKernelFits(plan, count)) return pairsRow;
    switch (plan.Width) {
    case SumWidth::Bits16: return tapsKernel<uint16_t>(isa);
    case SumWidth::Bits32: return tapsKernel<uint32_t>(isa);
    case SumWidth::Bits64: return tapsKernel<uint64_t>(isa);
    case SumWidth::Bits128: break;
    }
    return tapsKernel<unsigned __int128>(isa);
}

void convolveRow(const SpatialRowJob &job) { spatialRowKernel(*job.Plan, job.Count)(job); }

}  // namespace qx
