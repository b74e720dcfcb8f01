// Zo_OtsuLevel and Zo_BinarizeBitmap: luminance rows to a black-and-white
// bitmap by a fixed level, Otsu's level, or Sauvola's level per pixel from
// running window sums. O(pixels) whatever the window; the hot loop is the
// per-pixel comparison (Sauvola: a square root and a 128-bit product).
// Both hold the bitmap throughout and read it through a copy of its
// descriptor taken under the lock.
#include <algorithm>
#include <vector>

#include "cleanup/luma_rows.h"
#include "cleanup/otsu_level.h"
#include "cleanup/replace_bitmap.h"
#include "cleanup/sauvola_rows.h"
#include "frame/held_bitmap.h"
#include "frame/progress.h"
#include "frame/validate.h"
#include "histogram/gather_histogram.h"
#include "guards/kernel_block.h"
#include "qxclean.h"

namespace {

// Spans of the region in one stored row, into a block sized for the most.
struct RowSpans {
    // Holds int32 values in pairs, the start of a span and the position just past its end.
    // capacity counts values, not pairs.
    qx::KernelBlock block;
    uint32_t capacity = 0;
    int prepare(const BitmapDescriptor *bitmap) {
        if (Zo_GetRegionMaxSpanValues(bitmap, &capacity) != RC_SUCCESS) return RC_BAD_BITMAP;
        // At least one pair, so a region reporting no spans doesn't ask for an empty block that
        // would look like failed memory.
        block = qx::KernelBlock::array(std::max<uint32_t>(capacity, 2), sizeof(int32_t));
        return block ? RC_SUCCESS : RC_NO_MEMORY;
    }
    uint32_t get(const BitmapDescriptor *bitmap, int32_t row) {
        // count goes in as the room available and comes back as the number of values written. If
        // the query fails, the row is treated as having no spans and stays white in the result.
        uint32_t count = capacity;
        if (Zo_GetRegionRowSpans(bitmap, row, block.get<int32_t>(), &count) != RC_SUCCESS) return 0;
        return count;
    }
    const int32_t *values() const { return block.get<int32_t>(); }
};

// Window sums of one column range: column sums over the window's rows and
// their prefix along the row.
struct Window {
    // Stays 0 for the other methods, whose blocks are never allocated.
    int32_t radius = 0;
    qx::KernelBlock columnSum, columnSquares, prefixSum, prefixSquares, luma;

    int allocate(int32_t width) {
        const size_t w = static_cast<size_t>(width);
        // Zeroed because account adds to what is there. The prefix arrays have one entry more than
        // the width; their entry 0 is never written and must be 0.
        columnSum = qx::KernelBlock::array(w, sizeof(uint64_t), ZO_MEMORY_ZEROED);
        columnSquares = qx::KernelBlock::array(w, sizeof(uint64_t), ZO_MEMORY_ZEROED);
        prefixSum = qx::KernelBlock::array(w + 1, sizeof(uint64_t), ZO_MEMORY_ZEROED);
        prefixSquares = qx::KernelBlock::array(w + 1, sizeof(uint64_t), ZO_MEMORY_ZEROED);
        luma = qx::KernelBlock(w + 8);
        return columnSum && columnSquares && prefixSum && prefixSquares && luma ? RC_SUCCESS : RC_NO_MEMORY;
    }
    // Adds (sign 1) or takes away (sign -1) stored row y's luminances.
    void account(const BitmapDescriptor *bitmap, qx::LumaRows &rows, int32_t y, int sign) {
        // The sums are unsigned, so a row may be taken away only after it was added, with the same
        // pixels; the held bitmap keeps them from changing in between.
        uint8_t *l = luma.get();
        rows.read(bitmap, y, l);
        uint64_t *s = columnSum.get<uint64_t>(), *q = columnSquares.get<uint64_t>();
        for (int32_t x = 0; x < bitmap->Width; ++x) {
            const uint64_t v = l[x];
            if (sign > 0) {
                s[x] += v;
                q[x] += v * v;
            } else {
                s[x] -= v;
                q[x] -= v * v;
            }
        }
    }
    // Entry x + 1 is the sum of columns 0 to x, so columns x0 up to but not including x1 sum to
    // ps[x1] - ps[x0]. Column sums 3, 5, 2 give 0, 3, 8, 10, and the last two columns are 10 - 3 =
    // 7.
    void prefixes(int32_t width) {
        const uint64_t *s = columnSum.get<uint64_t>(), *q = columnSquares.get<uint64_t>();
        uint64_t *ps = prefixSum.get<uint64_t>(), *pq = prefixSquares.get<uint64_t>();
        for (int32_t x = 0; x < width; ++x) {
            ps[x + 1] = ps[x] + s[x];
            pq[x + 1] = pq[x] + q[x];
        }
    }
};

// The leftmost pixel is the highest bit. For x = 10 that is byte 1, mask 0x20, turning 0xFF into
// 0xDF. A cleared bit is black.
inline void setBlack(uint8_t *bits, int32_t x) { bits[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7))); }

// Works on `bitmap`, the held copy of the caller's descriptor; the result
// takes the caller's place.
int binarize(BitmapDescriptor *caller, BitmapDescriptor *bitmap, int32_t method, int32_t level, int32_t window,
             int32_t k) {
    const int32_t w = bitmap->Width, h = bitmap->Height;
    qx::LumaRows rows;
    int r = rows.prepare(bitmap);
    if (r != RC_SUCCESS) return r;
    RowSpans spans;
    r = spans.prepare(bitmap);
    if (r != RC_SUCCESS) return r;
    qx::KernelBlock luma(static_cast<size_t>(w) + 8);
    if (!luma) return RC_NO_MEMORY;
    Window sums;
    if (method == ZO_BINARIZE_SAUVOLA) {
        // The window is odd, so 15 gives radius 7: seven pixels on either side of the middle one.
        sums.radius = window / 2;
        r = sums.allocate(w);
        if (r != RC_SUCCESS) return r;
    }
    // Has the source's row direction, so stored row y means the same row in both. The caller's
    // bitmap is replaced in the last step, so an earlier error return leaves it as it was.
    qx::PendingBitmap out;
    r = qx::makeBlackWhite(out, w, h, bitmap->RowDirection);
    if (r != RC_SUCCESS) return r;
    qx::KernelBlock bits(static_cast<size_t>(out.desc()->BytesPerLine));
    if (!bits) return RC_NO_MEMORY;

    // Otsu reads the image twice: the histogram reports progress up to 49 and the rows go on from
    // 50. The other methods give the rows the full range.
    const int32_t from = method == ZO_BINARIZE_OTSU ? 50 : 0;
    if (method == ZO_BINARIZE_OTSU) {
        qx::KernelBlock counts(256 * sizeof(uint32_t));
        if (!counts) return RC_NO_MEMORY;
        r = qx::GatherHistogram(bitmap, counts.get<uint32_t>(), 0, 0, 49);
        if (r != RC_SUCCESS) return r;
        // Replaces the caller's level, which Otsu's method ignores.
        level = qx::otsuLevel(counts.get<uint32_t>());
    }
    qx::ProgressStepper progress;
    r = progress.begin(from, 100, static_cast<uint64_t>(h));
    if (r != RC_SUCCESS) return r;
    const int32_t radius = sums.radius;
    // Loads rows 0 to radius - 1; the main loop adds row radius on its first turn. With radius 1,
    // y = 0 covers rows 0 and 1, and y = 2 adds row 3 and drops row 0, leaving 1 to 3.
    if (method == ZO_BINARIZE_SAUVOLA)
        for (int32_t y = 0; y < std::min(radius, h); ++y) sums.account(bitmap, rows, y, 1);
    for (int32_t y = 0; y < h; ++y) {
        if (method == ZO_BINARIZE_SAUVOLA) {
            if (y + radius < h) sums.account(bitmap, rows, y + radius, 1);
            if (y - radius - 1 >= 0) sums.account(bitmap, rows, y - radius - 1, -1);
            sums.prefixes(w);
        }
        uint8_t *b = bits.get();
        // Starts all white, so pixels outside the region and the padding bits end up white.
        std::fill(b, b + out.desc()->BytesPerLine, uint8_t{0xFF});
        const uint32_t count = spans.get(bitmap, y);
        if (count != 0) {
            uint8_t *l = luma.get();
            // Read into a buffer of its own: sums.luma holds whichever row was accounted last, not
            // row y.
            rows.read(bitmap, y, l);
            const int32_t *v = spans.values();
            // Rows of the window that lie inside the bitmap: with radius 7, row 0 has 8 of them,
            // not 15.
            const uint64_t windowRows =
                static_cast<uint64_t>(std::min(y + radius, h - 1) - std::max(y - radius, 0) + 1);
            const uint64_t *ps = sums.prefixSum.get<uint64_t>(), *pq = sums.prefixSquares.get<uint64_t>();
            for (uint32_t i = 0; i + 1 < count; i += 2) {
                for (int32_t x = v[i]; x < v[i + 1]; ++x) {
                    bool black;
                    if (method == ZO_BINARIZE_SAUVOLA) {
                        // x1 is exclusive, to suit the prefix sums. With radius 7 and width 100, x
                        // = 98 gives 91 to 100, nine columns. The sums cover whole rows, so pixels
                        // outside the region still influence the level of those inside.
                        const int32_t x0 = std::max(x - radius, 0), x1 = std::min(x + radius, w - 1) + 1;
                        const uint64_t n = windowRows * static_cast<uint64_t>(x1 - x0);
                        black = qx::sauvolaBlack(l[x], n, ps[x1] - ps[x0], pq[x1] - pq[x0], k);
                    } else {
                        // The level itself counts as black, so level 0 still blackens pixels of
                        // luminance 0.
                        black = l[x] <= level;
                    }
                    if (black) setBlack(b, x);
                }
            }
        }
        // Written for rows without spans too, since that is what makes them white.
        Zo_WriteBitmapRow(out.desc(), b, y, static_cast<uint32_t>(out.desc()->BytesPerLine));
        r = progress.step();
        if (r != RC_SUCCESS) return r;
    }
    return qx::replaceHeld(out, caller);
}

}  // namespace

extern "C" QXCLEAN_API int Zo_OtsuLevel(BitmapDescriptor *bitmap, int32_t *level) {
    if (!qx::isUsable(bitmap)) return RC_BAD_BITMAP;
    if (level == nullptr) return RC_BAD_PARAMETER;
    qx::OperationScope scope;
    qx::KernelBlock counts(256 * sizeof(uint32_t));
    if (!counts) return RC_NO_MEMORY;
    // The histogram is the whole job here, so it gets the full progress range. On failure *level
    // is left untouched.
    const int r = qx::GatherHistogram(bitmap, counts.get<uint32_t>(), 0, 0, 100);
    if (r != RC_SUCCESS) return r;
    *level = qx::otsuLevel(counts.get<uint32_t>());
    return RC_SUCCESS;
}

extern "C" QXCLEAN_API int Zo_BinarizeBitmap(BitmapDescriptor *caller, int32_t method, int32_t level,
                                            int32_t window, int32_t k) {
    if (!qx::isUsable(caller)) return RC_BAD_BITMAP;
    qx::OperationScope scope;
    qx::HeldBitmap held(caller);
    BitmapDescriptor *bitmap = held.get();
    // Checked again on the held copy, because the descriptor may have changed between the first
    // check and the lock.
    if (!qx::isUsable(bitmap)) return RC_BAD_BITMAP;
    switch (method) {
    case ZO_BINARIZE_LEVEL:
        if (level < 0 || level > 255) return RC_BAD_PARAMETER;
        break;
    case ZO_BINARIZE_OTSU: break;
    case ZO_BINARIZE_SAUVOLA:
        if (window < 3 || window > 4095 || window % 2 == 0 || k < 1 || k > 1000) return RC_BAD_PARAMETER;
        // Needs the held copy's size, so it follows the lock. A window of 15 on a bitmap 10 rows
        // high is refused.
        if (window > bitmap->Width || window > bitmap->Height) return RC_BAD_PARAMETER;
        break;
    default: return RC_BAD_PARAMETER;
    }
    return binarize(caller, bitmap, method, level, window, k);
}
