// Per-span histogram counting over one buffer of stored pixels, at every
// depth: packed indices through the entry-value table, 1-bit a byte at a time,
// 5-5-5 words, 3- and 4-byte colour. O(span) per call; the hot loop is one
// table lookup or add per pixel (per byte for 1-bit).
#pragma once

#include <cstdint>

#include "qxkrn.h"

namespace qx {

enum class HistogramLayout : uint8_t {
    Packed,   // 2..8 bits: palette indices through EntryValue
    OneBit,   // 1 bit: whole bytes through the bit-count table
    Word555,  // 16 bits: little-endian words, three 5-bit fields, bit 15 ignored
    Bytes3,   // 24 bits
    Bytes4,   // 32 bits and any other depth: 3 colour bytes, the fourth ignored
};

// Everything a span count needs, fixed once per call.
struct HistogramPlan {
    HistogramLayout Layout = HistogramLayout::Bytes4;
    int32_t Bits = 0;          // stored depth (packed layouts)
    uint32_t Channel = 0;      // 0 luminance, 1 red, 2 green, 3 blue
    uint32_t RedAt = 2;        // colour: byte of red; 16 bits: shift of the red field
    uint32_t BlueAt = 0;       // colour: byte of blue; 16 bits: shift of the blue field
    uint32_t ChannelAt = 0;    // the selected single channel's byte or shift
    const uint8_t *BitCount = nullptr;  // 1 bit: ones per byte value
    // Palette-based: channel value of each entry; zero beyond ColorCount, so
    // an index without a palette entry counts as black.
    uint8_t EntryValue[256] = {};
};

// Bits that one pixel of the layout occupies in a stored row.
int32_t storedPixelBits(const HistogramPlan &plan);

// Fills the plan for a bitmap of `bits` and `colorOrder`; for bits below 16,
// `entries` holds `entryCount` palette entries (blue, green, red, reserved).
void makeHistogramPlan(HistogramPlan &plan, int32_t bits, int32_t colorOrder, uint32_t channel,
                       const uint8_t *entries, uint32_t entryCount, const uint8_t *bitCount);

// Adds the pixels start..end-1 of `row` (pixel 0 = first pixel of the buffer,
// which starts on a byte boundary) to counts, 32-bit wrap-around. Plain form.
void countSpanPlain(const HistogramPlan &plan, const uint8_t *row, int32_t start, int32_t end,
                    uint32_t *counts);

// The same counts, faster: split sub-histograms on long spans, whole-byte
// counting for 2-, 4- and 8-bit pixels, word-wide bit counts for 1 bit.
void countSpan(const HistogramPlan &plan, const uint8_t *row, int32_t start, int32_t end,
               uint32_t *counts);

// The fast counts of many spans, gathered into sub-histograms that are kept
// from span to span and row to row; foldInto adds everything gathered since
// the last fold to the caller's counters. Counters wrap at 32 bits as the
// caller's do, and additions modulo 2^32 may be regrouped freely, so the folded
// result equals countSpan applied span by span.
//
// Given a pair table (kPairEntries zeroed counters, for whole bitmaps: a fold
// walks all of it), the whole bytes of spans of 2-, 4- and 8-bit pixels and
// the values of 3- and 4-byte colour pixels are counted two at a time: one
// increment per pair of neighbours, indexed by both, which halves the counter
// updates that bound the plain loop. Other layouts ignore the table.
class HistogramCounter {
public:
    static constexpr int kSplitCount = 8;  // interleaved sub-histograms
    static constexpr size_t kPairEntries = 65536;

    explicit HistogramCounter(const HistogramPlan &plan, uint32_t *pairs = nullptr);
    void add(const uint8_t *row, int32_t start, int32_t end);
    void foldInto(uint32_t *counts);

private:
    void clear();

    const HistogramPlan &Plan;
    uint32_t *Pairs;         // pair table or null
    bool Pending = false;    // something gathered since the last fold
    bool RawBytes = false;   // Split holds whole packed bytes, not channel values
    // Interleaved sub-histograms: neighbouring pixels of equal value land in
    // different counters, so their increments do not wait on one another.
    alignas(64) uint32_t Split[kSplitCount][256];
    uint32_t Single[256];    // pixels counted one at a time, by channel value
};

// Whether counting a rectangle of width x rows pixels of this plan gains from
// a pair table.
bool histogramPairsPay(const HistogramPlan &plan, int64_t width, int64_t rows);

}  // namespace qx
