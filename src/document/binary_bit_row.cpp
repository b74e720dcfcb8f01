// Output row of the 1-bit word path: a fill, then per group one pass per
// extra row and per run either L shifted passes (L < 3) or the doubling
// passes between two scratch rows.
#include "document/binary_bit_row.h"

#include <algorithm>
#include <utility>

namespace qx {
namespace {

struct Operand {
    const uint64_t *words;
    unsigned shift;
};

// The pixels from pixel p of a row whose pixel 0 starts word 0.
Operand at(const uint64_t *row0, int64_t p) {
    return {row0 + (p >> 6), static_cast<unsigned>(p & 63)};
}

size_t wordsFor(int64_t pixels) { return static_cast<size_t>((pixels + 63) / 64); }

void applyRun(const BitRowWork &w, const PlanRun &run, const uint64_t *v, uint64_t *out) {
    const BitKernels &k = *w.kernels;
    const int64_t width = w.width, length = run.length;
    if (length < 3) {
        for (int64_t i = 0; i < length; ++i) {
            const Operand a = at(v, run.dx + i);
            k.accumulate(out, a.words, a.shift, w.rowWords, w.any);
        }
        return;
    }
    // d holds windows of `span` pixels starting at every pixel x of
    // 0 .. width + length - span - 1 (relative to dx).
    uint64_t *d = w.doubling[0], *e = w.doubling[1];
    const Operand a = at(v, run.dx), b = at(v, int64_t(run.dx) + 1);
    k.pair(d, a.words, a.shift, b.words, b.shift, wordsFor(width + length - 2), w.any);
    int64_t span = 2;
    while (2 * span <= length) {
        const Operand later = at(d, span);
        k.pair(e, d, 0, later.words, later.shift, wordsFor(width + length - 2 * span), w.any);
        std::swap(d, e);
        span *= 2;
    }
    if (span == length) {
        k.accumulate(out, d, 0, w.rowWords, w.any);
    } else {
        const Operand later = at(d, length - span);
        k.accumulatePair(out, d, 0, later.words, later.shift, w.rowWords, w.any);
    }
}

}  // namespace

void setBitRowGeometry(BitRowWork &w, const ElementPlan &plan, int32_t width) {
    const int64_t left = std::max(0, -plan.dxMin), right = std::max(0, plan.dxMax);
    w.width = width;
    w.leftWords = wordsFor(left);
    w.rowWords = wordsFor(width);
    // Shifted reads run up to two words past the last pad pixel.
    w.rightWords = wordsFor(right) + 2;
    w.doublingWords = wordsFor(int64_t(width) + left + right + 1) + 2;
}

void filterBitRow(const BitRowWork &w, const uint64_t *const *rowsByDy, uint64_t *out) {
    const ElementPlan &plan = *w.plan;
    std::fill(out, out + w.rowWords, w.any ? uint64_t(0) : ~uint64_t(0));
    const size_t total = w.leftWords + w.rowWords + w.rightWords;
    for (uint32_t g = 0; g < plan.groupCount; ++g) {
        const PlanGroup &group = plan.groups[g];
        const int32_t *dys = plan.rows + group.firstRow;
        const uint64_t *v = rowsByDy[dys[0] - plan.dyMin];
        if (group.rowCount > 1) {
            uint64_t *base = w.vertical - w.leftWords;
            w.kernels->pair(base, v - w.leftWords, 0, rowsByDy[dys[1] - plan.dyMin] - w.leftWords,
                            0, total, w.any);
            for (uint32_t i = 2; i < group.rowCount; ++i)
                w.kernels->accumulate(base, rowsByDy[dys[i] - plan.dyMin] - w.leftWords, 0, total,
                                      w.any);
            v = w.vertical;
        }
        for (uint32_t r = 0; r < group.runCount; ++r)
            applyRun(w, plan.runs[group.firstRun + r], v, out);
    }
}

}  // namespace qx
