// Histogram span kernels: a plain form that counts pixel by pixel (the
// reference) and a fast form that gives the same counts, kept in sub-histograms
// across spans. O(span) per call; the fast form's hot loop takes eight values
// from two 32-bit loads and adds them into eight interleaved sub-histograms,
// or, with a pair table, four pairs from one 64-bit load of whole packed bytes
// or of colour values picked out by vector shuffles.
#include "histogram/histogram_kernels.h"

#include <cstring>

#include "histogram/color_luminance.h"
#include "histogram/packed_pixels.h"
#include "histogram/pair_counts.h"
#include "qx_isa.h"

namespace qx {
namespace {

// Spans shorter than this are counted plainly by countSpan: setting up and
// folding the sub-histograms for one span would cost more than it saves. The
// counter keeps its sub-histograms across spans and takes the fast path on
// every span.
constexpr int32_t kSplitMinimum = 512;
// Pixels whose channel values are gathered into one chunk before counting.
constexpr int32_t kChunk = 256;
constexpr int kSplitCount = HistogramCounter::kSplitCount;

static_assert(kSplitCount == kPairSplitCount);

// n bytes counted as values into the sub-histograms. The counter updates are
// bound by stores, so the values come from wide loads and neighbouring pixels
// go to different sub-histograms (equal neighbours do not queue on one counter).
void addBytes(SplitBins &bins, const uint8_t *v, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint32_t a, b;
        std::memcpy(&a, v + i, 4);
        std::memcpy(&b, v + i + 4, 4);
        ++bins[0][a & 255];
        ++bins[1][(a >> 8) & 255];
        ++bins[2][(a >> 16) & 255];
        ++bins[3][a >> 24];
        ++bins[4][b & 255];
        ++bins[5][(b >> 8) & 255];
        ++bins[6][(b >> 16) & 255];
        ++bins[7][b >> 24];
    }
    for (; i < n; ++i) ++bins[0][v[i]];
}

// n bytes taken every Stride bytes from p. Byte loads: they are not the limit
// here, and shifting values out of wider loads costs more.
template <size_t Stride>
void addStrided(SplitBins &bins, const uint8_t *p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8, p += 8 * Stride) {
        ++bins[0][p[0]];
        ++bins[1][p[Stride]];
        ++bins[2][p[2 * Stride]];
        ++bins[3][p[3 * Stride]];
        ++bins[4][p[4 * Stride]];
        ++bins[5][p[5 * Stride]];
        ++bins[6][p[6 * Stride]];
        ++bins[7][p[7 * Stride]];
    }
    for (; i < n; ++i, p += Stride) ++bins[0][p[0]];
}

// Whole bytes of a row counted as values: into the pair table when there is one.
void addRowBytes(uint32_t *pairs, SplitBins &bins, const uint8_t *v, size_t n) {
    if (pairs != nullptr) addPairBytes<true>(pairs, bins, v, n);
    else addBytes(bins, v, n);
}

uint32_t wordAt(const uint8_t *row, int64_t x) {
    return static_cast<uint32_t>(row[2 * x]) | (static_cast<uint32_t>(row[2 * x + 1]) << 8);
}

uint8_t wordValue(const HistogramPlan &plan, uint32_t w) {
    if (plan.Channel != 0) return static_cast<uint8_t>(widen5((w >> plan.ChannelAt) & 31));
    return luminance(widen5((w >> plan.RedAt) & 31), widen5((w >> 5) & 31),
                     widen5((w >> plan.BlueAt) & 31));
}

uint8_t colourValue(const HistogramPlan &plan, const uint8_t *p) {
    if (plan.Channel != 0) return p[plan.ChannelAt];
    return luminance(p[plan.RedAt], p[1], p[plan.BlueAt]);
}

// ---- 1 bit ------------------------------------------------------------------

uint64_t onesByTable(const uint8_t *p, size_t n, const uint8_t *bitCount) {
    uint64_t ones = 0;
    for (size_t i = 0; i < n; ++i) ones += bitCount[p[i]];
    return ones;
}

QX_TARGET_POPCNT uint64_t onesByPopcnt(const uint8_t *p, size_t n) {
    uint64_t ones = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        ones += static_cast<uint64_t>(__builtin_popcountll(w));
    }
    for (; i < n; ++i) ones += static_cast<uint64_t>(__builtin_popcount(p[i]));
    return ones;
}

bool cpuHasPopcnt() {
    return isaUses(Isa::Sse4);
}

// The byte-wise method: the whole bytes that hold the span are counted, then
// the pixels of the first and last byte outside the span are taken back.
void countOneBit(const HistogramPlan &plan, const uint8_t *row, int32_t s, int32_t e,
                 uint32_t *counts, bool wordWide) {
    const uint8_t *bc = plan.BitCount;
    const uint32_t c0 = plan.EntryValue[0];
    const uint32_t c1 = plan.EntryValue[1];
    const int32_t first = s / 8;
    const int32_t last = (e + 7) / 8;  // exclusive
    const size_t bytes = static_cast<size_t>(last - first);
    const uint64_t ones = wordWide ? onesByPopcnt(row + first, bytes)
                                   : onesByTable(row + first, bytes, bc);
    counts[c0] += static_cast<uint32_t>(8 * bytes - ones);
    counts[c1] += static_cast<uint32_t>(ones);
    if (const int32_t k = s % 8; k != 0) {
        const uint32_t m = bc[static_cast<uint8_t>(row[first] & (0xFFu << (8 - k)))];
        counts[c0] -= static_cast<uint32_t>(k) - m;
        counts[c1] -= m;
    }
    if (const int32_t k = e % 8; k != 0) {
        const uint32_t m = bc[static_cast<uint8_t>(row[e / 8] & (0xFFu >> k))];
        counts[c0] -= static_cast<uint32_t>(8 - k) - m;
        counts[c1] -= m;
    }
}

// ---- packed 2, 4 and 8 bits: whole bytes counted as bytes ---------------------

// Pixels before the first and after the last byte boundary go to `single`,
// the whole bytes between them to the sub-histograms as byte values.
void countPackedBytes(const HistogramPlan &plan, const uint8_t *row, int32_t s, int32_t e,
                      uint32_t *pairs, SplitBins &bins, uint32_t *single) {
    const int32_t d = plan.Bits;
    // 8 / d pixels per byte, a power of two: masks and shifts, no division
    // (which would cost more than a narrow row's counting).
    const int32_t shift = d == 1 ? 3 : d == 2 ? 2 : d == 4 ? 1 : 0;
    const int32_t within = (1 << shift) - 1;
    const uint8_t *ev = plan.EntryValue;
    int32_t head = s;
    while (head < e && (head & within) != 0) ++single[ev[packedIndex(row, head++, d)]];
    int32_t tail = e;
    while (tail > head && (tail & within) != 0) ++single[ev[packedIndex(row, --tail, d)]];
    if (head >= tail) return;
    addRowBytes(pairs, bins, row + (head >> shift), static_cast<size_t>((tail - head) >> shift));
}

// Adds byte-value counts to the channel-value counters: each byte holds
// 8 / bits pixels, each counted under its entry's value.
void addPackedTotals(const HistogramPlan &plan, const uint32_t *raw, uint32_t *counts) {
    const int32_t d = plan.Bits;
    const int32_t perByte = 8 / d;
    const uint8_t *ev = plan.EntryValue;
    if (perByte == 1) {
        for (uint32_t b = 0; b < 256; ++b) counts[ev[b]] += raw[b];
        return;
    }
    const uint32_t mask = (1u << d) - 1;
    for (uint32_t b = 0; b < 256; ++b) {
        const uint32_t c = raw[b];
        if (c == 0) continue;
        for (int32_t k = 1; k <= perByte; ++k) counts[ev[(b >> (8 - d * k)) & mask]] += c;
    }
}

// ---- every other layout: channel values gathered a chunk at a time ---------

template <class ValueAt>
void countByChunks(int32_t s, int32_t e, SplitBins &bins, ValueAt valueAt) {
    uint8_t chunk[kChunk];
    for (int32_t x = s; x < e; x += kChunk) {
        const int32_t n = e - x < kChunk ? e - x : kChunk;
        for (int32_t i = 0; i < n; ++i) chunk[i] = valueAt(x + i);
        addBytes(bins, chunk, static_cast<size_t>(n));
    }
}

void countWordsFast(const HistogramPlan &plan, const uint8_t *row, int32_t s, int32_t e,
                    SplitBins &bins) {
    if (plan.Channel != 0) {
        const uint32_t at = plan.ChannelAt;
        countByChunks(s, e, bins, [&](int32_t x) {
            return static_cast<uint8_t>(widen5((wordAt(row, x) >> at) & 31));
        });
        return;
    }
    const uint32_t redAt = plan.RedAt, blueAt = plan.BlueAt;
    countByChunks(s, e, bins, [&](int32_t x) {
        const uint32_t w = wordAt(row, x);
        return luminance(widen5((w >> redAt) & 31), widen5((w >> 5) & 31),
                         widen5((w >> blueAt) & 31));
    });
}

// 3- and 4-byte pixels: without a pair table a single channel is counted
// straight from the row; otherwise the values (the channel picked out by
// shuffles, or the luminance) are worked out a chunk of pixels at a time,
// then counted as bytes: by pairs when there is a pair table, the vector
// loops picking one chunk ahead of the counting.
void countColourFast(const HistogramPlan &plan, const uint8_t *row, int32_t s, int32_t e,
                     uint32_t stride, uint32_t *pairs, SplitBins &bins) {
    const uint8_t *p = row + static_cast<size_t>(s) * stride;
    const size_t n = static_cast<size_t>(e - s);
    if (plan.Channel != 0 && pairs == nullptr) {
        if (stride == 3) {
            addStrided<3>(bins, p + plan.ChannelAt, n);
        } else {
            addStrided<4>(bins, p + plan.ChannelAt, n);
        }
        return;
    }
    const bool byLuminance = plan.Channel == 0;
    const uint32_t at = byLuminance ? plan.RedAt : plan.ChannelAt;
    size_t x = pairs != nullptr ? countPairsOfPixels(p, n, stride, byLuminance, at, pairs, bins) : 0;
    uint8_t chunk[kChunk];
    for (; x < n; x += kChunk) {
        const size_t count = n - x < size_t(kChunk) ? n - x : size_t(kChunk);
        const uint8_t *q = p + x * stride;
        if (byLuminance) {
            luminanceOfPixels(q, count, stride, at, chunk);
        } else {
            channelOfPixels(q, count, stride, at, chunk);
        }
        if (pairs != nullptr) {
            addPairBytes<false>(pairs, bins, chunk, count);
        } else {
            addBytes(bins, chunk, count);
        }
    }
}

}  // namespace

int32_t storedPixelBits(const HistogramPlan &plan) {
    switch (plan.Layout) {
    case HistogramLayout::Packed: return plan.Bits;
    case HistogramLayout::OneBit: return 1;
    case HistogramLayout::Word555: return 16;
    case HistogramLayout::Bytes3: return 24;
    case HistogramLayout::Bytes4: return 32;
    }
    return 32;
}

void makeHistogramPlan(HistogramPlan &plan, int32_t bits, int32_t colorOrder, uint32_t channel,
                       const uint8_t *entries, uint32_t entryCount, const uint8_t *bitCount) {
    plan = HistogramPlan{};
    plan.Bits = bits;
    plan.Channel = channel;
    plan.BitCount = bitCount;
    const bool blueFirst = colorOrder == ZO_ORDER_BGR;
    if (bits < 16) {
        plan.Layout = bits == 1 ? HistogramLayout::OneBit : HistogramLayout::Packed;
        const uint32_t n = entryCount < 256 ? entryCount : 256;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t *e = entries + 4 * i;
            plan.EntryValue[i] = channelValue(e[2], e[1], e[0], channel);
        }
        return;
    }
    if (bits == 16) {
        plan.Layout = HistogramLayout::Word555;
        plan.RedAt = blueFirst ? 10 : 0;
        plan.BlueAt = blueFirst ? 0 : 10;
        plan.ChannelAt = channel == 1 ? plan.RedAt : channel == 2 ? 5 : plan.BlueAt;
        return;
    }
    plan.Layout = bits == 24 ? HistogramLayout::Bytes3 : HistogramLayout::Bytes4;
    plan.RedAt = blueFirst ? 2 : 0;
    plan.BlueAt = blueFirst ? 0 : 2;
    plan.ChannelAt = channel == 1 ? plan.RedAt : channel == 2 ? 1 : plan.BlueAt;
}

void countSpanPlain(const HistogramPlan &plan, const uint8_t *row, int32_t s, int32_t e,
                    uint32_t *counts) {
    switch (plan.Layout) {
    case HistogramLayout::Packed:
        for (int32_t x = s; x < e; ++x) ++counts[plan.EntryValue[packedIndex(row, x, plan.Bits)]];
        return;
    case HistogramLayout::OneBit:
        countOneBit(plan, row, s, e, counts, false);
        return;
    case HistogramLayout::Word555:
        for (int32_t x = s; x < e; ++x) ++counts[wordValue(plan, wordAt(row, x))];
        return;
    case HistogramLayout::Bytes3:
        for (int32_t x = s; x < e; ++x) ++counts[colourValue(plan, row + 3 * static_cast<size_t>(x))];
        return;
    case HistogramLayout::Bytes4:
        for (int32_t x = s; x < e; ++x) ++counts[colourValue(plan, row + 4 * static_cast<size_t>(x))];
        return;
    }
}

void countSpan(const HistogramPlan &plan, const uint8_t *row, int32_t s, int32_t e,
               uint32_t *counts) {
    if (plan.Layout == HistogramLayout::OneBit) {
        countOneBit(plan, row, s, e, counts, cpuHasPopcnt());
        return;
    }
    if (e - s < kSplitMinimum) {
        countSpanPlain(plan, row, s, e, counts);
        return;
    }
    HistogramCounter counter(plan);
    counter.add(row, s, e);
    counter.foldInto(counts);
}

bool histogramPairsPay(const HistogramPlan &plan, int64_t width, int64_t rows) {
    // Whole bytes read straight from the rows, and colour values picked out
    // or worked out by vectors a chunk at a time (single channels by pairs
    // measured 1.3 to 1.4 times as fast as eight sub-histograms with byte
    // loads). Below about a million pixels, clearing and folding the table's
    // 64 Ki counters costs more than the pairs save. Narrow rows of whole
    // bytes use it too (the counter takes the fast path on every span);
    // narrow colour rows measured faster without, picking their values out
    // in chunks of a few vectors costing more than the pairs save.
    const bool wholeBytes = plan.Layout == HistogramLayout::Packed && 8 % plan.Bits == 0;
    const bool colour = plan.Layout == HistogramLayout::Bytes3 || plan.Layout == HistogramLayout::Bytes4;
    const bool wide = wholeBytes || (colour && width >= kSplitMinimum);
    return wide && width > 0 && rows > 0 && width * rows >= (int64_t(1) << 20);
}

HistogramCounter::HistogramCounter(const HistogramPlan &plan, uint32_t *pairs)
    : Plan(plan), Pairs(nullptr), RawBytes(plan.Layout == HistogramLayout::Packed && 8 % plan.Bits == 0) {
    const bool colour = plan.Layout == HistogramLayout::Bytes3 || plan.Layout == HistogramLayout::Bytes4;
    Pairs = RawBytes || colour ? pairs : nullptr;
    clear();
}

void HistogramCounter::clear() {
    std::memset(Split, 0, sizeof Split);
    std::memset(Single, 0, sizeof Single);
    Pending = false;
}

void HistogramCounter::add(const uint8_t *row, int32_t s, int32_t e) {
    Pending = true;
    if (Plan.Layout == HistogramLayout::OneBit) {
        countOneBit(Plan, row, s, e, Single, cpuHasPopcnt());
        return;
    }
    // Short spans too: the sub-histograms are kept across spans and rows, so
    // nothing is set up per span, and narrow rows take the same fast paths.
    switch (Plan.Layout) {
    case HistogramLayout::Packed:
        if (RawBytes) {
            countPackedBytes(Plan, row, s, e, Pairs, Split, Single);
        } else {
            const uint8_t *ev = Plan.EntryValue;
            const int32_t d = Plan.Bits;
            countByChunks(s, e, Split, [&](int32_t x) { return ev[packedIndex(row, x, d)]; });
        }
        return;
    case HistogramLayout::OneBit: return;
    case HistogramLayout::Word555: countWordsFast(Plan, row, s, e, Split); return;
    case HistogramLayout::Bytes3: countColourFast(Plan, row, s, e, 3, Pairs, Split); return;
    case HistogramLayout::Bytes4: countColourFast(Plan, row, s, e, 4, Pairs, Split); return;
    }
}

void HistogramCounter::foldInto(uint32_t *counts) {
    if (!Pending) return;
    uint32_t raw[256];
    for (int v = 0; v < 256; ++v) {
        uint32_t sum = 0;
        for (int k = 0; k < kSplitCount; ++k) sum += Split[k][v];
        raw[v] = sum;
    }
    if (Pairs != nullptr) {
        // Entry (second << 8 | first) counts one of each value: the first
        // values of a block of 256 entries run along the block, the second
        // is the block's.
        for (uint32_t second = 0; second < 256; ++second) {
            const uint32_t *block = Pairs + (second << 8);
            uint32_t sum = 0;
            for (uint32_t first = 0; first < 256; ++first) {
                raw[first] += block[first];
                sum += block[first];
            }
            raw[second] += sum;
        }
        std::memset(Pairs, 0, kPairEntries * sizeof(uint32_t));
    }
    if (RawBytes) {
        addPackedTotals(Plan, raw, counts);
    } else {
        for (int v = 0; v < 256; ++v) counts[v] += raw[v];
    }
    for (int v = 0; v < 256; ++v) counts[v] += Single[v];
    clear();
}

}  // namespace qx
