// Skew measurement in one pass over the rows: a ring of the last 48 rows
// (each read and converted once); for every centre row l = 23..Height-24 the
// 47 row pair scores (l, l + slope) are added to their slopes, centre rows
// taken two at a time so luminance partners serve both. 1-bit rows count
// their dark pairs only over the centre row's dark bytes (margins and blank
// rows cost nothing) and take the bright pairs from the rows' dark counts.
// The hot loop is the row pair score (skew_pair_bits / skew_pair_luma), 47
// per row.
#include "document/skew_measure.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "frame/band_states.h"
#include "document/skew_angles.h"
#include "document/skew_pair_bits.h"
#include "document/skew_pair_luma.h"
#include "document/row_groups.h"
#include "frame/progress.h"
#include "document/skew_source.h"
#include "frame/validate.h"
#include "guards/kernel_block.h"
#include "qx_stored_rows.h"

namespace qx {
namespace {

// What the 1-bit search needs of a row besides its bits: its dark pixels
// among the first `pairs` (as a centre row) and among the `pairs` from pixel
// 128 on (as a partner), and the bytes of the first `pairs` pixels from the
// first to the last that holds a dark one.
struct DarkRow {
    uint64_t head = 0, tail = 0;
    int64_t first = 0, end = 0;
};

// Row slots of the search, stored row y in slot y % 48; rows are kept as
// stored (8 bits whose indices are luminances), as luminance bytes made
// through `staging`, or as 1-bit rows with dark pixels set (the stored bits,
// inverted when 1 is bright).
struct SkewRing {
    std::array<KernelBlock, kSkewRingSlots> slots;
    std::array<DarkRow, kSkewRingSlots> dark;
    // Each slot's dark partner pixels twice over, so that 47 slots from any
    // one on are consecutive.
    std::array<uint64_t, 2 * kSkewRingSlots> tails{};
    KernelBlock staging;
    bool direct = false;

    const uint8_t *row(int32_t y) const { return slots[static_cast<size_t>(y % kSkewRingSlots)].get(); }
    const DarkRow &darkRow(int32_t y) const { return dark[static_cast<size_t>(y % kSkewRingSlots)]; }
};

// Bytes past a 1-bit row that a partner read may touch: dark pairs are
// counted over whole 32-byte pieces of the centre row.
constexpr size_t kPieceBytes = 32;

int allocateRing(const BitmapDescriptor *bitmap, const SkewSource &source, SkewRing &ring) {
    const bool bits = source.bits == 1;
    ring.direct = bits || source.storedIsLuma;
    const size_t rowBytes = static_cast<size_t>(bitmap->BytesPerLine);
    const size_t slotBytes = bits ? rowBytes + kPieceBytes
                             : ring.direct ? rowBytes : static_cast<size_t>(bitmap->Width);
    for (KernelBlock &slot : ring.slots) {
        slot = KernelBlock(slotBytes, bits ? ZO_MEMORY_ZEROED : 0);
        if (!slot) return RC_NO_MEMORY;
    }
    if (!ring.direct || bits) {
        // Luminance: one spare byte at least, packed pixels are read as byte
        // pairs. 1 bit: the centre row's dark bytes in whole pieces.
        ring.staging = KernelBlock(rowBytes + kPieceBytes, ZO_MEMORY_ZEROED);
        if (!ring.staging) return RC_NO_MEMORY;
    }
    return RC_SUCCESS;
}

inline uint64_t load64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Dark pixels of the first `pairs` of a dark-set row: a row paired with itself.
uint64_t darkPixels(const uint8_t *row, int64_t pairs) {
    uint64_t count = 0;
    countBrightPairsMany(row, &row, 1, pairs, true, &count);
    return count;
}

void describeDarkRow(uint8_t *row, size_t rowBytes, int64_t pairs, bool oneIsBright, DarkRow &dark) {
    const int64_t bytes = (pairs + 7) / 8;
    if (oneIsBright)
        for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    dark.head = darkPixels(row, pairs);
    dark.tail = darkPixels(row + kSkewReach / 8, pairs);
    dark.first = 0;
    while (dark.first + 8 <= bytes && load64(row + dark.first) == 0) dark.first += 8;
    while (dark.first < bytes && row[dark.first] == 0) ++dark.first;
    dark.end = bytes;
    while (dark.end - 8 >= dark.first && load64(row + dark.end - 8) == 0) dark.end -= 8;
    while (dark.end > dark.first && row[dark.end - 1] == 0) --dark.end;
}

void loadRow(const StoredRows &rows, const SkewSource &source, SkewRing &ring, int32_t row) {
    const BitmapDescriptor *bitmap = rows.bitmap;
    const uint32_t rowBytes = static_cast<uint32_t>(bitmap->BytesPerLine);
    uint8_t *target = ring.slots[static_cast<size_t>(row % kSkewRingSlots)].get();
    if (ring.direct) {
        rows.read(row, target);
        const int64_t pairs = static_cast<int64_t>(bitmap->Width) - kSkewReach;
        if (source.bits == 1 && pairs > 0) {
            const size_t slot = static_cast<size_t>(row % kSkewRingSlots);
            describeDarkRow(target, rowBytes, pairs, source.oneIsBright, ring.dark[slot]);
            ring.tails[slot] = ring.tails[slot + kSkewRingSlots] = ring.dark[slot].tail;
        }
    } else {
        rows.read(row, ring.staging.get());
        lumaRow(source, ring.staging.get(), target);
    }
}

// Adds the 47 pair scores of centre row l: both-bright pairs (1 bit) or the
// luminance product sum in whole units of 255 * 255 (one division per pair).
// Bright pairs are pairs - dark centres - dark partners + both dark, and
// dark pairs lie within the centre row's dark bytes: a row without dark
// pixels costs no pass, a page's margins none either.
void addCentreRow(const SkewSource &source, const SkewRing &ring, int32_t l, int64_t pairs,
                  std::array<uint64_t, kSkewSlopes> &scores) {
    const uint8_t *row = ring.row(l);
    const bool bits = source.bits == 1;
    const int32_t reach = bits ? kSkewReach / 8 : kSkewReach;  // bytes to the partner pixel
    std::array<const uint8_t *, kSkewSlopes> partners;
    for (int32_t s = 0; s < kSkewSlopes; ++s) partners[s] = ring.row(l + s - kSkewMaxSlope) + reach;
    std::array<uint64_t, kSkewSlopes> sums;
    if (bits) {
        const DarkRow &centre = ring.darkRow(l);
        sums.fill(0);
        if (centre.head != 0) {
            // The dark bytes in whole pieces, zero past them and past `pairs`.
            const int64_t first = centre.first, used = centre.end - first;
            const int64_t bytes = (used + int64_t(kPieceBytes) - 1) / int64_t(kPieceBytes) * int64_t(kPieceBytes);
            uint8_t *piece = ring.staging.get();
            std::memcpy(piece, row + first, static_cast<size_t>(used));
            std::memset(piece + used, 0, static_cast<size_t>(bytes - used));
            if (8 * centre.end > pairs) piece[used - 1] &= static_cast<uint8_t>(0xFF00u >> (pairs % 8));
            for (const uint8_t *&partner : partners) partner += first;
            countBrightPairsMany(piece, partners.data(), kSkewSlopes, 8 * bytes, true, sums.data());
        }
        const uint64_t base = static_cast<uint64_t>(pairs) - centre.head;
        const size_t firstSlot = static_cast<size_t>((l - kSkewMaxSlope) % kSkewRingSlots);
        for (int32_t s = 0; s < kSkewSlopes; ++s)
            scores[s] += base - ring.tails[firstSlot + static_cast<size_t>(s)] + sums[s];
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
        const uint64_t bright = static_cast<uint64_t>(pairs) - ring.darkRow(l).head;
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

// Bands a thread takes in turn.
constexpr int32_t kSkewBandsPerThread = 4;

// The ring and sums of one thread, over the bands of centre rows it takes.
struct SkewBand {
    SkewRing ring;
    SkewScores part;
};

// All slopes at once for the band's centre rows, taken two at a time from
// its first one. Rows the band's partners reach are read here, so bands
// never wait for one another (nothing is written).
int scoreBand(const StoredRows &stored, const SkewSource &source, SkewBand &band, int32_t first,
              int32_t end, bool statistics, GroupTicket &ticket) {
    const BitmapDescriptor *bitmap = stored.bitmap;
    SkewRing &ring = band.ring;
    SkewScores &out = band.part;
    const int64_t pairs = static_cast<int64_t>(bitmap->Width) - kSkewReach;
    if (pairs > 0 && first < end)
        for (int32_t y = first - kSkewMaxSlope; y < first + kSkewMaxSlope; ++y)
            loadRow(stored, source, ring, y);
    for (int32_t l = first; l < end; l += 2) {
        const int32_t centres = l + 1 < end ? 2 : 1;
        if (pairs > 0) {
            loadRow(stored, source, ring, l + kSkewMaxSlope);
            if (centres == 2) {
                loadRow(stored, source, ring, l + 1 + kSkewMaxSlope);
                addCentreRows(source, ring, l, pairs, out.scores);
            } else {
                addCentreRow(source, ring, l, pairs, out.scores);
            }
            if (statistics)
                for (int32_t c = 0; c < centres; ++c) addRowStatistics(source, ring, l + c, pairs, out);
        }
        for (int32_t c = 0; c < centres; ++c) {
            const int r = ticket.rowDone(l + c - kSkewMaxSlope);
            if (r != RC_SUCCESS) return r;
        }
    }
    return RC_SUCCESS;
}

// The search; `progress` is left for the caller to take the one step of a
// page without compared rows (rows == 0) after storing its result. Centre
// rows run in bands on the calling thread's thread count; the threads' sums
// are added at the end. The progress takes the 47 steps of each centre
// row (one per slope) after its scores: the same reports, in the same order,
// as a pass per slope; nothing is stored before the last step.
int runSearch(BitmapDescriptor *bitmap, SkewScores &out, bool statistics, int32_t fromPercent,
              int32_t toPercent, ProgressStepper &progress, uint64_t &rows) {
    if (testBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    SkewSource source;
    int r = prepareSkewSource(bitmap, source);
    if (r != RC_SUCCESS) return r;
    const int32_t centres = std::max(bitmap->Height - 2 * kSkewMaxSlope, 0);
    const uint64_t rowWork = static_cast<uint64_t>(kSkewSlopes) *
                             static_cast<uint64_t>(source.bits == 1 ? bitmap->BytesPerLine : bitmap->Width);
    // Several bands a thread, taken in turn: the calling thread also takes
    // every progress step, and the rows differ in cost; each band of at
    // least twice its prologue (2 x kSkewMaxSlope rows). Each thread keeps
    // one ring and one set of sums over the bands it takes (integer sums,
    // the same whatever the order).
    const RowGroups groups = planRowGroups(centres, rowWork, kSkewBandsPerThread, 4 * kSkewMaxSlope);
    const int32_t threads = groups.threads;
    BandStates<SkewBand> states(threads);
    if (!states) return RC_NO_MEMORY;
    for (int32_t t = 0; t < threads; ++t) {
        r = allocateRing(bitmap, source, states[t].ring);
        if (r != RC_SUCCESS) return r;
    }
    BitmapLock lock(bitmap);
    const StoredRows stored(bitmap);

    rows = static_cast<uint64_t>(centres);
    // Without compared rows the whole range is one step, taken after the
    // (empty) passes.
    r = progress.begin(fromPercent, toPercent, rows ? kSkewSlopes * rows : 1);
    if (r != RC_SUCCESS) return r;
    auto slopeSteps = [&progress] {
        for (int32_t s = 0; s < kSkewSlopes; ++s) {
            const int rc = progress.step();
            if (rc != RC_SUCCESS) return rc;
        }
        return RC_SUCCESS;
    };
    r = runRowGroups(slopeSteps, centres, groups,
                     [&](int32_t, int32_t first, int32_t last, GroupTicket &ticket) {
                         return scoreBand(stored, source, states[ticket.thread()], first + kSkewMaxSlope,
                                          last + kSkewMaxSlope, statistics, ticket);
                     });
    if (r != RC_SUCCESS) return r;
    out = SkewScores{};
    out.bits = source.bits == 1;
    for (int32_t t = 0; t < threads; ++t) {
        const SkewScores &part = states[t].part;
        for (int32_t s = 0; s < kSkewSlopes; ++s) out.scores[s] += part.scores[s];
        out.compared += part.compared;
        out.sum += part.sum;
        out.squareSum += part.squareSum;
    }
    return RC_SUCCESS;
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
