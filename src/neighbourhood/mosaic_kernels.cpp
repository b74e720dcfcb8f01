// Mosaic kernels: tile sums as contiguous per-tile reductions (vectorised for
// gray rows), compiled for baseline and AVX2; painting fills each tile's
// bytes from its means.
#include "neighbourhood/mosaic_kernels.h"

#include <algorithm>
#include <cstring>
#include "qx_isa.h"

namespace qx {
namespace {

// Adds to what sums already holds, so the caller must zero it before the first row of a tile row.
// Acc must hold 255 times the pixels of a whole tile, not just of one row.
template <class Acc>
QX_ALWAYS_INLINE void addRow(const uint8_t *__restrict row, int32_t width, int32_t b, int64_t side,
                             Acc *__restrict sums) {
    for (int64_t x0 = 0, t = 0; x0 < width; x0 += side, ++t) {
        // The last tile is cut at the row's end: width 10 and side 4 give columns 0-3, 4-7 and
        // 8-9. The 64-bit sum keeps x0 + side from overflowing for a huge side.
        const int64_t x1 = std::min<int64_t>(x0 + side, width);
        if (b == 1) {
            Acc s = 0;
            for (int64_t x = x0; x < x1; ++x) s += row[x];
            sums[t] += s;
        } else {
            // Every b other than 1 is read as three interleaved channels.
            Acc s0 = 0, s1 = 0, s2 = 0;
            for (int64_t x = x0; x < x1; ++x) {
                s0 += row[3 * x];
                s1 += row[3 * x + 1];
                s2 += row[3 * x + 2];
            }
            sums[3 * t] += s0;
            sums[3 * t + 1] += s1;
            sums[3 * t + 2] += s2;
        }
    }
}

template <class Acc>
void addRowBaseline(const uint8_t *row, int32_t width, int32_t b, int64_t side, Acc *sums) {
    addRow(row, width, b, side, sums);
}
// addRow is force-inlined here, so its loops are compiled with AVX2 enabled; mosaicAddRow must
// check the CPU before calling this.
template <class Acc>
QX_TARGET_AVX2 void addRowAvx2(const uint8_t *row, int32_t width, int32_t b, int64_t side,
                               Acc *sums) {
    addRow(row, width, b, side, sums);
}

}  // namespace

template <class Acc>
void mosaicAddRow(const uint8_t *row, int32_t width, int32_t b, int64_t side, Acc *sums) {
    if (isaUses(Isa::Avx2)) addRowAvx2(row, width, b, side, sums);
    else addRowBaseline(row, width, b, side, sums);
}

template <class Acc>
void mosaicPaintRow(const Acc *sums, int32_t width, int32_t b, int64_t side, int64_t bandRows,
                    uint8_t *row) {
    for (int64_t x0 = 0, t = 0; x0 < width; x0 += side, ++t) {
        const int64_t x1 = std::min<int64_t>(x0 + side, width);
        // Uses the clipped width and the rows really summed, so edge tiles are not darkened: 2
        // columns by 3 rows divide by 6, and a sum of 1000 gives 166.
        const uint64_t count = static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(bandRows);
        uint8_t mean[3];
        for (int32_t c = 0; c < b; ++c) {
            // A sum is at most 255 * count, so the quotient fits a byte.
            mean[c] = static_cast<uint8_t>(static_cast<uint64_t>(sums[t * b + c]) / count);
        }
        uint8_t *p = row + x0 * b;
        if (b == 1) {
            std::memset(p, mean[0], static_cast<size_t>(x1 - x0));
        } else {
            for (int64_t x = x0; x < x1; ++x, p += 3) {
                p[0] = mean[0];
                p[1] = mean[1];
                p[2] = mean[2];
            }
        }
    }
}

// The template bodies are visible only in this source, so each accumulator type that callers use
// needs an instance here.
#define QX_MOSAIC_INSTANCES(Acc)                                                             \
    template void mosaicAddRow<Acc>(const uint8_t *, int32_t, int32_t, int64_t, Acc *);      \
    template void mosaicPaintRow<Acc>(const Acc *, int32_t, int32_t, int64_t, int64_t, uint8_t *);

QX_MOSAIC_INSTANCES(uint32_t)
QX_MOSAIC_INSTANCES(uint64_t)

}  // namespace qx
