// Kernel preparation: folds the N x N weights into the offsets the bitmap can
// reach (O(N * N) additions), lists the nonzero ones as taps, and picks the
// sum width and output rule from the extreme sums the weights allow.
#include "neighbourhood/spatial_plan.h"

#include <algorithm>

#include "neighbourhood/spatial_separable.h"

namespace qx {
namespace {

constexpr Wide kFloatExact = Wide(1) << 23;  // |S| below this: float quotient is exact

// The Add and FloatDivide rules use this bias, and their quotients stay below 2^23 in size. A bias
// beyond 2^24 gives 0 or 255 in any case, so the clamp changes no result and keeps the 32-bit
// addition from overflowing.
int32_t clampBias(int32_t bias) {
    constexpr int32_t limit = 1 << 24;
    return std::clamp(bias, -limit, limit);
}

uint8_t clampSample(Wide v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v); }

}  // namespace

// The limits apply to the final sum only, as the unsigned accumulators may wrap on the way. Nine
// weights of 1 reach 2295 and take 16 bits; positive weights adding up to 256 reach 65280 and take
// 32.
void chooseSumWidth(Wide minSum, Wide maxSum, int32_t divisor, int32_t bias, SpatialPlan &plan) {
    auto within = [&](Wide low, Wide high) { return minSum >= low && maxSum <= high; };
    if (within(INT16_MIN, INT16_MAX)) {
        plan.Width = SumWidth::Bits16;
    } else if (within(INT32_MIN, INT32_MAX)) {
        plan.Width = SumWidth::Bits32;
    } else if (within(INT64_MIN, INT64_MAX)) {
        plan.Width = SumWidth::Bits64;
    } else {
        plan.Width = SumWidth::Bits128;
    }

    OutputRule &rule = plan.Rule;
    rule = OutputRule{};
    rule.Divisor = divisor;
    rule.Bias = bias;
    rule.NarrowBias = clampBias(bias);
    rule.FloatDivisor = static_cast<float>(divisor);
    rule.DoubleDivisor = static_cast<double>(divisor);
    const Wide largest = std::max(-minSum, maxSum);
    // Widened before negating, because -INT32_MIN does not fit 32 bits.
    const Wide magnitude = divisor < 0 ? -Wide(divisor) : Wide(divisor);
    // A divisor 2^k whose quotient plus the bias stays within 32 bits.
    const bool powerOfTwo = divisor > 1 && (divisor & (divisor - 1)) == 0;
    const int32_t k = powerOfTwo ? __builtin_ctz(static_cast<uint32_t>(divisor)) : 0;
    const Wide absBias = bias < 0 ? -Wide(bias) : Wide(bias);
    // The shift rule adds the unclamped bias in 32 bits, so a bias near the 32-bit limits falls
    // back to division.
    const bool shift = powerOfTwo && (largest >> k) + absBias <= INT32_MAX;
    rule.ShiftBits = k;
    if (plan.Width == SumWidth::Bits64 || plan.Width == SumWidth::Bits128) {
        rule.Kind = OutputKind::WideDivide;
    } else if (largest >= kFloatExact) {
        // Large sums come here even with divisor 1: the clamped bias of Add could give a different
        // byte for them, while both rules here use the full bias.
        rule.Kind = shift ? OutputKind::Shift : OutputKind::DoubleDivide;
    } else if (divisor == 1) {
        rule.Kind = OutputKind::Add;
    } else if (magnitude > largest) {
        // Every quotient truncates to 0: with sums up to 2295 and divisor 3000, each sample is
        // just the clamped bias.
        rule.Kind = OutputKind::Constant;
        rule.Constant = clampSample(bias);
    } else {
        // With a small bias, sums up to 2295 take Shift with k = 3 for divisor 8, and FloatDivide
        // for divisor 9.
        rule.Kind = shift ? OutputKind::Shift : OutputKind::FloatDivide;
    }
}

// Needs a Dimension above 0, its square of coefficients in row order, and a plan whose GroupCount
// is still 0, as the count is only incremented here.
int buildSpatialPlan(const KernelView &kernel, int32_t width, int32_t height,
                     int32_t bytesPerPixel, bool fold, SpatialPlan &plan, bool separable) {
    const int64_t n = kernel.Dimension;
    const int64_t h = (n - 1) / 2;
    int64_t rowFirst = -h, rowLast = n - 1 - h, colFirst = -h, colLast = n - 1 - h;
    // With repeated edges, an offset of height - 1 or more reaches the last row from any row, so
    // farther weights can be merged into that one. A side of 9 on a width of 3 keeps columns -2 to
    // 2 instead of -4 to 4.
    if (fold) {
        rowFirst = std::max<int64_t>(rowFirst, 1 - int64_t(height));
        rowLast = std::min<int64_t>(rowLast, int64_t(height) - 1);
        colFirst = std::max<int64_t>(colFirst, 1 - int64_t(width));
        colLast = std::min<int64_t>(colLast, int64_t(width) - 1);
    }
    plan.RowFirst = static_cast<int32_t>(rowFirst);
    plan.RowLast = static_cast<int32_t>(rowLast);
    plan.ColFirst = static_cast<int32_t>(colFirst);
    plan.ColLast = static_cast<int32_t>(colLast);
    const size_t rows = static_cast<size_t>(rowLast - rowFirst + 1);
    const size_t cols = static_cast<size_t>(colLast - colFirst + 1);

    // Folded weights, then the taps. The grid is zero-filled.
    size_t cells = 0;
    if (!mulSize(rows, cols, cells)) return RC_NO_MEMORY;
    KernelBlock grid = KernelBlock::array(cells, sizeof(int64_t), ZO_MEMORY_ZEROED);
    if (!grid) return RC_NO_MEMORY;
    int64_t *folded = grid.get<int64_t>();
    const int32_t *coefficient = kernel.Coefficients;
    for (int64_t t = 0; t < n; ++t) {
        const int64_t r = std::clamp(t - h, rowFirst, rowLast) - rowFirst;
        int64_t *line = folded + static_cast<size_t>(r) * cols;
        for (int64_t u = 0; u < n; ++u, ++coefficient) {
            const int64_t c = std::clamp(u - h, colFirst, colLast) - colFirst;
            // A cell that overflows 64 bits is reported with the same code as a failed allocation.
            if (__builtin_add_overflow(line[c], int64_t(*coefficient), &line[c])) return RC_NO_MEMORY;
        }
    }

    size_t taps = 0;
    // Kept apart because the extreme sums come from samples of 255 under the weights of one sign
    // and 0 under the others.
    Wide positive = 0, negative = 0;
    for (size_t i = 0; i < cells; ++i) {
        if (folded[i] == 0) continue;
        ++taps;
        (folded[i] > 0 ? positive : negative) += folded[i];
    }
    // One block: sources, weights, offsets, rows, pair words, group ends,
    // byte pairs.
    const size_t perTap = sizeof(uint8_t *) + sizeof(int64_t) + 4 * sizeof(int32_t) + sizeof(int16_t);
    plan.Storage = KernelBlock::array(taps + 1, perTap);
    if (!plan.Storage) return RC_NO_MEMORY;
    // The arrays follow in falling alignment, 8-byte entries, then 4, then 2, so none needs
    // padding. The extra source entry is the spare one pairsRow fills.
    auto *sources = plan.Storage.get<const uint8_t *>();
    auto *weight = reinterpret_cast<int64_t *>(sources + taps + 1);
    auto *offset = reinterpret_cast<int32_t *>(weight + taps);
    auto *row = reinterpret_cast<uint32_t *>(offset + taps);
    auto *pair = reinterpret_cast<int32_t *>(row + taps);
    const size_t pairs = (taps + 1) / 2;
    auto *groupEnd = reinterpret_cast<uint32_t *>(pair + pairs);
    auto *bytePair = reinterpret_cast<int16_t *>(groupEnd + pairs);
    plan.GroupEnd = groupEnd;
    plan.BytePairWeights = bytePair;
    plan.TapSources = sources;
    plan.TapWeight = weight;
    plan.TapOffset = offset;
    plan.TapRow = row;
    plan.PairWeights = pair;
    plan.TapCount = static_cast<uint32_t>(taps);
    plan.WeightsFit16 = true;
    for (size_t r = 0, k = 0; r < rows; ++r) {
        for (size_t c = 0; c < cols; ++c) {
            const int64_t w = folded[r * cols + c];
            if (w == 0) continue;
            weight[k] = w;
            // Counted in samples: column -1 with 3 bytes per pixel gives -3, the same channel of
            // the pixel to the left.
            offset[k] = static_cast<int32_t>((colFirst + int64_t(c)) * bytesPerPixel);
            row[k] = static_cast<uint32_t>(r);
            plan.WeightsFit16 = plan.WeightsFit16 && w >= -32767 && w <= 32767;
            ++k;
        }
    }
    plan.WeightsFit8 = true;
    int64_t groupBound = 0;
    for (size_t k = 0; k < taps; k += 2) {
        const int64_t w0 = weight[k], w1 = k + 1 < taps ? weight[k + 1] : 0;
        // The first weight takes the low half, matching the interleaved bytes: 3 and -1 give
        // 0xFFFF0003. Wider weights are cut here, but WeightsFit16 is then false and
        // pairKernelFits refuses the plan.
        pair[k / 2] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(w0)) |
                                           static_cast<uint32_t>(static_cast<uint16_t>(w1)) << 16);
        const int64_t bound = 255 * ((w0 < 0 ? -w0 : w0) + (w1 < 0 ? -w1 : w1));
        plan.WeightsFit8 = plan.WeightsFit8 && bound <= 255 * 128;
        // Once a pair fails, the flag stays false and the group arrays stay incomplete; emitBlock
        // then reads PairWeights instead.
        if (!plan.WeightsFit8) continue;
        bytePair[k / 2] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(w0) |
                                                                     static_cast<uint8_t>(w1) << 8));
        // Two pairs with weights 40 and 40 have a bound of 20400 each; together 40800 exceeds
        // 32767, so the second opens a new group.
        if (plan.GroupCount > 0 && groupBound + bound <= INT16_MAX) {
            groupBound += bound;
        } else {
            ++plan.GroupCount;
            groupBound = bound;
        }
        groupEnd[plan.GroupCount - 1] = static_cast<uint32_t>(k / 2 + 1);
    }

    chooseSumWidth(negative * 255, positive * 255, kernel.Divisor, kernel.Bias, plan);
    // Must follow chooseSumWidth, which sets the rule tested here. The grid is freed on return, so
    // folded is valid only while planSeparable runs.
    if (!separable || plan.Rule.Kind == OutputKind::Constant) return RC_SUCCESS;
    return planSeparable(folded, width, bytesPerPixel, plan);
}

}  // namespace qx
