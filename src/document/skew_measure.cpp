// Skew measurement in one pass over the rows: a ring of the last 48 rows
// (each read and converted once); for every centre row l = 23..Height-24 the
// 47 row pair scores (l, l + slope) are added to their slopes, centre rows
// taken two at a time so luminance partners serve both. The hot loop is the
// row pair score (skew_pair_bits / skew_pair_luma), 47 per row.
#include "document/skew_measure.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "document/skew_angles.h"
#include "document/skew_pair_bits.h"
#include "document/skew_pair_luma.h"
#include "frame/progress.h"
#include "document/skew_source.h"
#include "frame/validate.h"
#include "kernel/kernel_block.h"

namespace qx {
namespace {

// Row slots of the search, stored row y in slot y % 48; rows are kept as
// stored (1 bit, or 8 bits whose indices are luminances) or as luminance
// bytes made through `staging`.
struct SkewRing {
    std::array<KernelBlock, kSkewRingSlots> slots;
    KernelBlock staging;
    bool direct = false;

    const uint8_t *row(int32_t y) const { return slots[static_cast<size_t>(y % kSkewRingSlots)].get(); }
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

void loadRow(const BitmapDescriptor *bitmap, const SkewSource &source, SkewRing &ring, int32_t row) {
    const uint32_t rowBytes = static_cast<uint32_t>(bitmap->BytesPerLine);
    uint8_t *target = ring.slots[static_cast<size_t>(row % kSkewRingSlots)].get();
    if (ring.direct) {
        Zo_ReadBitmapRow(bitmap, target, row, rowBytes);
    } else {
        Zo_ReadBitmapRow(bitmap, ring.staging.get(), row, rowBytes);
        lumaRow(source, ring.staging.get(), target);
    }
}

// Adds the 47 pair scores of centre row l: both-bright pairs (1 bit) or the
// luminance product sum in whole units of 255 * 255 (one division per pair).
void addCentreRow(const SkewSource &source, const SkewRing &ring, int32_t l, int64_t pairs,
                  std::array<uint64_t, kSkewSlopes> &scores) {
    const uint8_t *row = ring.row(l);
    const bool bits = source.bits == 1;
    const int32_t reach = bits ? kSkewReach / 8 : kSkewReach;  // bytes to the partner pixel
    std::array<const uint8_t *, kSkewSlopes> partners;
    for (int32_t s = 0; s < kSkewSlopes; ++s) partners[s] = ring.row(l + s - kSkewMaxSlope) + reach;
    std::array<uint64_t, kSkewSlopes> sums;
    if (bits) {
        countBrightPairsMany(row, partners.data(), kSkewSlopes, pairs, source.oneIsBright, sums.data());
        for (int32_t s = 0; s < kSkewSlopes; ++s) scores[s] += sums[s];
        return;
    }
    sumLumaProductsMany(row, partners.data(), kSkewSlopes, pairs, sums.data());
    for (int32_t s = 0; s < kSkewSlopes; ++s) scores[s] += sums[s] / 65025u;
}

// Centre rows l and l + 1 at once. Luminance rows share rows l - 22..l + 23
// as partners (slopes -22..23 of l, -23..22 of l + 1); each row's one other
// partner goes alone. Every pair is still divided on its own.
void addCentreRows(const SkewSource &source, const SkewRing &ring, int32_t l, int64_t pairs,
                   std::array<uint64_t, kSkewSlopes> &scores) {
    if (source.bits == 1) {
        addCentreRow(source, ring, l, pairs, scores);
        addCentreRow(source, ring, l + 1, pairs, scores);
        return;
    }
    constexpr int32_t kShared = kSkewSlopes - 1;
    const uint8_t *rowA = ring.row(l), *rowB = ring.row(l + 1);
    std::array<const uint8_t *, kShared> partners;
    for (int32_t k = 0; k < kShared; ++k) partners[k] = ring.row(l - kSkewMaxSlope + 1 + k) + kSkewReach;
    std::array<uint64_t, kShared> sumsA, sumsB;
    sumLumaProductsTwoRows(rowA, rowB, partners.data(), kShared, pairs, sumsA.data(), sumsB.data());
    for (int32_t k = 0; k < kShared; ++k) {
        scores[k + 1] += sumsA[k] / 65025u;
        scores[k] += sumsB[k] / 65025u;
    }
    scores[0] += sumLumaProducts(rowA, ring.row(l - kSkewMaxSlope) + kSkewReach, pairs) / 65025u;
    scores[kShared] += sumLumaProducts(rowB, ring.row(l + 1 + kSkewMaxSlope) + kSkewReach, pairs) / 65025u;
}

// Bright pixels (1 bit) or luminance sum and square sum of the first `pairs`
// pixels of centre row l: what the scores of that row would be by chance.
void addRowStatistics(const SkewSource &source, const SkewRing &ring, int32_t l, int64_t pairs,
                      SkewScores &out) {
    const uint8_t *row = ring.row(l);
    if (source.bits == 1) {
        uint64_t ones = 0;
        const int64_t whole = pairs / 8, words = whole / 8;
        for (int64_t i = 0; i < words; ++i) {
            uint64_t word;
            std::memcpy(&word, row + 8 * i, sizeof word);
            ones += static_cast<uint64_t>(__builtin_popcountll(word));
        }
        for (int64_t i = 8 * words; i < whole; ++i) ones += static_cast<uint64_t>(__builtin_popcount(row[i]));
        if (pairs % 8 != 0) {
            const unsigned mask = 0xFFu << (8 - pairs % 8);
            ones += static_cast<uint64_t>(__builtin_popcount(row[whole] & mask & 0xFFu));
        }
        const uint64_t bright = source.oneIsBright ? ones : static_cast<uint64_t>(pairs) - ones;
        out.sum += bright;
        out.squareSum += bright;
    } else {
        uint64_t sum = 0, squares = 0;
        for (int64_t x = 0; x < pairs; ++x) {
            sum += row[x];
            squares += static_cast<uint64_t>(row[x]) * row[x];
        }
        out.sum += sum;
        out.squareSum += squares;
    }
    out.compared += static_cast<uint64_t>(pairs);
}

// All slopes at once. The progress takes the 47 steps of each centre row
// (one per slope) after its scores: the same reports, in the same order, as
// a pass per slope; nothing is stored before the last step.
int scoreAllSlopes(const BitmapDescriptor *bitmap, const SkewSource &source, SkewRing &ring,
                   ProgressStepper &progress, SkewScores &out, bool statistics) {
    std::array<uint64_t, kSkewSlopes> &scores = out.scores;
    scores.fill(0);
    const int64_t pairs = static_cast<int64_t>(bitmap->Width) - kSkewReach;
    const int32_t last = bitmap->Height - 1 - kSkewMaxSlope;
    if (pairs > 0 && last >= kSkewMaxSlope)
        for (int32_t y = 0; y < kSkewSlopes - 1; ++y) loadRow(bitmap, source, ring, y);
    for (int32_t l = kSkewMaxSlope; l <= last; l += 2) {
        const int32_t centres = l < last ? 2 : 1;
        if (pairs > 0) {
            loadRow(bitmap, source, ring, l + kSkewMaxSlope);
            if (centres == 2) {
                loadRow(bitmap, source, ring, l + 1 + kSkewMaxSlope);
                addCentreRows(source, ring, l, pairs, scores);
            } else {
                addCentreRow(source, ring, l, pairs, scores);
            }
            if (statistics)
                for (int32_t c = 0; c < centres; ++c) addRowStatistics(source, ring, l + c, pairs, out);
        }
        for (int32_t s = 0; s < centres * kSkewSlopes; ++s) {
            const int r = progress.step();
            if (r != RC_SUCCESS) return r;
        }
    }
    return RC_SUCCESS;
}

// The search; `progress` is left for the caller to take the one step of a
// page without compared rows (rows == 0) after storing its result.
int runSearch(BitmapDescriptor *bitmap, SkewScores &out, bool statistics, int32_t fromPercent,
              int32_t toPercent, ProgressStepper &progress, uint64_t &rows) {
    if (testBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    SkewSource source;
    int r = prepareSkewSource(bitmap, source);
    if (r != RC_SUCCESS) return r;
    SkewRing ring;
    r = allocateRing(bitmap, source, ring);
    if (r != RC_SUCCESS) return r;
    BitmapLock lock(bitmap);

    rows = static_cast<uint64_t>(std::max(bitmap->Height - 2 * kSkewMaxSlope, 0));
    // Without compared rows the whole range is one step, taken after the
    // (empty) passes.
    r = progress.begin(fromPercent, toPercent, rows ? kSkewSlopes * rows : 1);
    if (r != RC_SUCCESS) return r;
    out = SkewScores{};
    out.bits = source.bits == 1;
    return scoreAllSlopes(bitmap, source, ring, progress, out, statistics);
}

}  // namespace

int32_t bestSkewSlope(const SkewScores &scores) {
    // Strictly greater only: on equal scores the slope nearest -23 wins, and
    // a page without any score keeps slope 0.
    uint64_t bestScore = 0;
    int32_t bestSlope = 0;
    for (int32_t s = 0; s < kSkewSlopes; ++s) {
        if (scores.scores[s] > bestScore) {
            bestScore = scores.scores[s];
            bestSlope = s - kSkewMaxSlope;
        }
    }
    return bestSlope;
}

int scoreSkewSlopes(BitmapDescriptor *bitmap, SkewScores &out, int32_t fromPercent,
                    int32_t toPercent) {
    SkewScores scores;
    ProgressStepper progress;
    uint64_t rows = 0;
    const int r = runSearch(bitmap, scores, true, fromPercent, toPercent, progress, rows);
    if (r != RC_SUCCESS) return r;
    out = scores;
    return rows == 0 ? progress.step() : RC_SUCCESS;
}

int MeasureSkew(BitmapDescriptor *bitmap, int32_t *angle, int32_t fromPercent,
                int32_t toPercent) {
    SkewScores scores;
    ProgressStepper progress;
    uint64_t rows = 0;
    const int r = runSearch(bitmap, scores, false, fromPercent, toPercent, progress, rows);
    if (r != RC_SUCCESS) return r;
    *angle = skewAngleForSlope(bestSkewSlope(scores), bitmap->RowDirection);
    return rows == 0 ? progress.step() : RC_SUCCESS;
}

}  // namespace qx
