// Plain sample kernels: one byte at a time, max or min then an offset held
// within 0..255; rows reduced in blocks of 16 as the vector forms do, so an
// output that overlaps a source row gives the same bytes. O(bytes) each.
#include "reference/binary_samples.h"

#include <algorithm>
#include <cstring>

namespace qx {
namespace {

// Takes the max or min of sample bytes, chosen by one flag, with an offset whose result is clamped
// to a byte. The four span loops are handed out together in one constant table, and the 3 x 3 row
// loop as a plain function. The filtered row walks an element plan from groups to rows to runs and
// folds each position into the output through combinePlain, so out itself carries the running
// result.
inline uint8_t held(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

inline uint8_t pick(bool maximum, uint8_t a, uint8_t b) {
    return maximum ? std::max(a, b) : std::min(a, b);
}

void pairPlain(uint8_t *dst, const uint8_t *a, const uint8_t *b, size_t n, bool maximum) {
    for (size_t i = 0; i < n; ++i) dst[i] = pick(maximum, a[i], b[i]);
}

void combinePlain(uint8_t *out, const uint8_t *src, size_t n, int32_t s, bool maximum) {
    for (size_t i = 0; i < n; ++i) out[i] = pick(maximum, out[i], held(src[i] + s));
}

void combinePairPlain(uint8_t *out, const uint8_t *a, const uint8_t *b, size_t n, int32_t s,
                      bool maximum) {
    for (size_t i = 0; i < n; ++i)
        out[i] = pick(maximum, out[i], held(pick(maximum, a[i], b[i]) + s));
}

constexpr uint32_t kBlock = 16;

// The first block seeds from p[0], later blocks from dst: with count 20, one pass reduces 16 rows
// and the next folds rows 16..19 into what dst holds. A count of 0 leaves dst unwritten.
void reducePlain(uint8_t *dst, const uint8_t *const *rows, const int32_t *index, int32_t base,
                 uint32_t count, ptrdiff_t offset, size_t n, bool maximum) {
    const uint8_t *p[kBlock];
    for (uint32_t done = 0; done < count; done += kBlock) {
        const uint32_t m = std::min(kBlock, count - done);
        for (uint32_t k = 0; k < m; ++k) p[k] = rows[index[done + k] - base] + offset;
        const bool onto = done != 0;
        for (size_t i = 0; i < n; ++i) {
            uint8_t v = onto ? dst[i] : p[0][i];
            for (uint32_t k = onto ? 0 : 1; k < m; ++k) v = pick(maximum, v, p[k][i]);
            dst[i] = v;
        }
    }
}

void rectPlain(uint8_t *out, const uint8_t *const *r, const ptrdiff_t *c, size_t n, int32_t s,
               bool maximum, uint8_t *) {
    for (size_t i = 0; i < n; ++i) {
        const ptrdiff_t at = static_cast<ptrdiff_t>(i);
        uint8_t v = r[0][at + c[0]];
        // Visits the seed sample again, which changes nothing under max or min.
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j) v = pick(maximum, v, r[k][at + c[j]]);
        out[i] = held(int32_t(v) + s);
    }
}

const SampleKernels kPlain{pairPlain, combinePlain, combinePairPlain, reducePlain};

}  // namespace

const SampleKernels &sampleKernelsReference() { return kPlain; }

SampleRectRow sampleRectRowReference() { return rectPlain; }

void filterSampleRowReference(const SampleRowWork &w, const uint8_t *const *rowsByDy,
                              uint8_t *out) {
    const ElementPlan &plan = *w.plan;
    const size_t b = static_cast<size_t>(w.bytesPerPixel);
    const size_t n = static_cast<size_t>(w.width) * b;
    // 0 for max and 255 for min give way to any sample. The fill comes before the rows are read,
    // so out must not overlap them.
    std::memset(out, plan.maximum ? 0 : 255, n);
    for (uint32_t g = 0; g < plan.groupCount; ++g) {
        const PlanGroup &group = plan.groups[g];
        for (uint32_t i = 0; i < group.rowCount; ++i) {
            const uint8_t *row = rowsByDy[plan.rows[group.firstRow + i] - plan.dyMin];
            for (uint32_t r = 0; r < group.runCount; ++r) {
                const PlanRun &run = plan.runs[group.firstRun + r];
                for (int32_t c = 0; c < run.length; ++c) {
                    // Signed, so positions to the left stay negative: dx = -2, c = 0 at 3 bytes
                    // per pixel gives -6. Nothing is clamped, so rows need readable bytes as far
                    // as the runs reach.
                    const ptrdiff_t at =
                        static_cast<ptrdiff_t>(run.dx + c) * static_cast<ptrdiff_t>(b);
                    combinePlain(out, row + at, n, run.offset, plan.maximum);
                }
            }
        }
    }
}

}  // namespace qx
