// Skew measurement: 47 passes, one per slope, each over rows 23..Height-24
// with a ring of |slope| + 1 row slots so every row is read once per pass.
// The hot loop is the row pair score (skew_pair_bits / skew_pair_luma).
#include "document/skew_measure.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "document/skew_angles.h"
#include "document/skew_pair_bits.h"
#include "document/skew_pair_luma.h"
#include "frame/progress.h"
#include "document/skew_source.h"
#include "frame/validate.h"
#include "kernel/kernel_block.h"

namespace qx {
namespace {

// Row slots of the search; rows are kept as stored (1 bit, or 8 bits whose
// indices are luminances) or as luminance bytes made through `staging`.
struct SkewRing {
    std::array<KernelBlock, kSkewRingSlots> slots;
    std::array<bool, kSkewRingSlots> loaded{};
    KernelBlock staging;
    bool direct = false;
};

int allocateRing(const BitmapDescriptor *bitmap, const SkewSource &source, SkewRing &ring) {
    ring.direct = source.bits == 1 || source.storedIsLuma;
    const size_t rowBytes = static_cast<size_t>(bitmap->BytesPerLine);
    const size_t slotBytes = ring.direct ? rowBytes : static_cast<size_t>(bitmap->Width);
    for (KernelBlock &slot : ring.slots) {
        slot = KernelBlock(slotBytes);
        if (!slot) return RC_NO_MEMORY;
    }
    if (!ring.direct) {
        // One spare byte at least: packed pixels are read as byte pairs.
        ring.staging = KernelBlock(rowBytes + 8, ZO_MEMORY_ZEROED);
        if (!ring.staging) return RC_NO_MEMORY;
    }
    return RC_SUCCESS;
}

void loadRow(const BitmapDescriptor *bitmap, const SkewSource &source, SkewRing &ring, int slot,
             int32_t row) {
    if (ring.loaded[slot]) return;
    const uint32_t rowBytes = static_cast<uint32_t>(bitmap->BytesPerLine);
    uint8_t *target = ring.slots[slot].get();
    if (ring.direct) {
        Zo_ReadBitmapRow(bitmap, target, row, rowBytes);
    } else {
        Zo_ReadBitmapRow(bitmap, ring.staging.get(), row, rowBytes);
        lumaRow(source, ring.staging.get(), target);
    }
    ring.loaded[slot] = true;
}

// Score of one row pair: both-bright pairs (1 bit) or the luminance product
// sum in whole units of 255 * 255 (one division per row).
uint64_t pairScore(const SkewSource &source, const uint8_t *row, const uint8_t *partner,
                   int64_t pairs) {
    if (source.bits == 1) return countBrightPairs(row, partner + kSkewReach / 8, pairs, source.oneIsBright);
    return sumLumaProducts(row, partner + kSkewReach, pairs) / 65025u;
}

// One pass: rows l = 23..Height-24 against rows l + slope.
int scorePass(const BitmapDescriptor *bitmap, const SkewSource &source, SkewRing &ring,
              int32_t slope, ProgressStepper &progress, uint64_t &score) {
    score = 0;
    const int n = std::abs(slope) + 1;
    std::fill(ring.loaded.begin(), ring.loaded.begin() + n, false);
    int early = 0, late = n - 1;  // slots of the earlier and the later row of a pair
    const int64_t pairs = static_cast<int64_t>(bitmap->Width) - kSkewReach;
    for (int32_t l = kSkewMaxSlope; l <= bitmap->Height - 1 - kSkewMaxSlope; ++l) {
        if (pairs > 0) {
            const int rowSlot = slope >= 0 ? early : late;
            const int partnerSlot = slope >= 0 ? late : early;
            loadRow(bitmap, source, ring, rowSlot, l);
            loadRow(bitmap, source, ring, partnerSlot, l + slope);
            score += pairScore(source, ring.slots[rowSlot].get(), ring.slots[partnerSlot].get(), pairs);
        }
        const int r = progress.step();
        if (r != RC_SUCCESS) return r;
        early = (early + 1) % n;
        late = (late + 1) % n;
        ring.loaded[late] = false;  // the later row is always read fresh
    }
    return RC_SUCCESS;
}

}  // namespace

int MeasureSkew(BitmapDescriptor *bitmap, int32_t *angle, int32_t fromPercent,
                int32_t toPercent) {
    if (testBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    SkewSource source;
    int r = prepareSkewSource(bitmap, source);
    if (r != RC_SUCCESS) return r;
    SkewRing ring;
    r = allocateRing(bitmap, source, ring);
    if (r != RC_SUCCESS) return r;
    BitmapLock lock(bitmap);

    const uint64_t rows = static_cast<uint64_t>(std::max(bitmap->Height - 2 * kSkewMaxSlope, 0));
    // Without compared rows the whole range is one step, taken after the
    // (empty) passes.
    ProgressStepper progress;
    r = progress.begin(fromPercent, toPercent, rows ? kSkewSlopes * rows : 1);
    if (r != RC_SUCCESS) return r;

    // Strictly greater only: on equal scores the slope nearest -23 wins, and
    // a page without any score keeps slope 0.
    uint64_t bestScore = 0;
    int32_t bestSlope = 0;
    for (int32_t slope = -kSkewMaxSlope; slope <= kSkewMaxSlope; ++slope) {
        uint64_t score = 0;
        r = scorePass(bitmap, source, ring, slope, progress, score);
        if (r != RC_SUCCESS) return r;
        if (score > bestScore) {
            bestScore = score;
            bestSlope = slope;
        }
    }
    *angle = skewAngleForSlope(bestSlope, bitmap->RowDirection);
    return rows == 0 ? progress.step() : RC_SUCCESS;
}

}  // namespace qx
