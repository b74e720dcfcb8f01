// Histogram span kernels: a plain form that counts pixel by pixel (the
// reference) and a fast form that gives the same counts. O(span) per call;
// the fast form's hot loop adds bytes into four interleaved sub-histograms.
#include "histogram/histogram_kernels.h"

#include <cstring>

#include "histogram/packed_pixels.h"

namespace qx {
namespace {

// Spans shorter than this are counted plainly: setting up and folding the
// sub-histograms would cost more than it saves.
constexpr int32_t kSplitMinimum = 512;
// Pixels whose channel values are gathered into one chunk before counting.
constexpr int32_t kChunk = 256;

// Four sub-histograms side by side: neighbouring pixels of equal value land in
// different counters, so their increments do not wait on one another.
struct SplitCounts {
    alignas(64) uint32_t Bins[4][256];

    SplitCounts() { std::memset(Bins, 0, sizeof Bins); }

    void addBytes(const uint8_t *v, size_t n) {
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            ++Bins[0][v[i]];
            ++Bins[1][v[i + 1]];
            ++Bins[2][v[i + 2]];
            ++Bins[3][v[i + 3]];
        }
        for (; i < n; ++i) ++Bins[0][v[i]];
    }

    // n bytes taken every `stride` bytes from p.
    void addStrided(const uint8_t *p, size_t n, size_t stride) {
        size_t i = 0;
        for (; i + 4 <= n; i += 4, p += 4 * stride) {
            ++Bins[0][p[0]];
            ++Bins[1][p[stride]];
            ++Bins[2][p[2 * stride]];
            ++Bins[3][p[3 * stride]];
        }
        for (; i < n; ++i, p += stride) ++Bins[0][p[0]];
    }

    // The four sub-histograms summed.
    void total(uint32_t *out) const {
        for (int v = 0; v < 256; ++v) out[v] = Bins[0][v] + Bins[1][v] + Bins[2][v] + Bins[3][v];
    }
};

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

__attribute__((target("popcnt"))) uint64_t onesByPopcnt(const uint8_t *p, size_t n) {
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
    static const bool has = __builtin_cpu_supports("popcnt");
    return has;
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

void countPackedBytes(const HistogramPlan &plan, const uint8_t *row, int32_t s, int32_t e,
                      uint32_t *counts) {
    const int32_t d = plan.Bits;
    const int32_t perByte = 8 / d;
    const uint8_t *ev = plan.EntryValue;
    // Pixels before the first byte boundary and after the last one.
    int32_t head = s;
    while (head < e && head % perByte != 0) ++counts[ev[packedIndex(row, head++, d)]];
    int32_t tail = e;
    while (tail > head && tail % perByte != 0) ++counts[ev[packedIndex(row, --tail, d)]];
    if (head >= tail) return;

    SplitCounts split;
    split.addBytes(row + head / perByte, static_cast<size_t>((tail - head) / perByte));
    uint32_t raw[256];
    split.total(raw);
    const uint32_t mask = (1u << d) - 1;
    for (uint32_t b = 0; b < 256; ++b) {
        const uint32_t c = raw[b];
        if (c == 0) continue;
        for (int32_t k = 1; k <= perByte; ++k) counts[ev[(b >> (8 - d * k)) & mask]] += c;
    }
}

// ---- every other layout: channel values gathered a chunk at a time ---------

template <class ValueAt>
void countByChunks(int32_t s, int32_t e, uint32_t *counts, ValueAt valueAt) {
    SplitCounts split;
    uint8_t chunk[kChunk];
    for (int32_t x = s; x < e; x += kChunk) {
        const int32_t n = e - x < kChunk ? e - x : kChunk;
        for (int32_t i = 0; i < n; ++i) chunk[i] = valueAt(x + i);
        split.addBytes(chunk, static_cast<size_t>(n));
    }
    uint32_t raw[256];
    split.total(raw);
    for (int v = 0; v < 256; ++v) counts[v] += raw[v];
}

void countWordsFast(const HistogramPlan &plan, const uint8_t *row, int32_t s, int32_t e,
                    uint32_t *counts) {
    if (plan.Channel != 0) {
        const uint32_t at = plan.ChannelAt;
        countByChunks(s, e, counts, [&](int32_t x) {
            return static_cast<uint8_t>(widen5((wordAt(row, x) >> at) & 31));
        });
        return;
    }
    const uint32_t redAt = plan.RedAt, blueAt = plan.BlueAt;
    countByChunks(s, e, counts, [&](int32_t x) {
        const uint32_t w = wordAt(row, x);
        return luminance(widen5((w >> redAt) & 31), widen5((w >> 5) & 31),
                         widen5((w >> blueAt) & 31));
    });
}

// Luminance of 3- or 4-byte pixels with red at byte R and blue at B, counted
// straight into the sub-histograms.
template <size_t Stride, size_t R, size_t B>
void countLuminance(const uint8_t *row, int32_t s, int32_t e, uint32_t *counts) {
    SplitCounts split;
    const uint8_t *p = row + static_cast<size_t>(s) * Stride;
    auto lum = [](const uint8_t *q) { return (2u * q[R] + 5u * q[1] + q[B] + 4u) >> 3; };
    int32_t x = s;
    for (; x + 4 <= e; x += 4, p += 4 * Stride) {
        ++split.Bins[0][lum(p)];
        ++split.Bins[1][lum(p + Stride)];
        ++split.Bins[2][lum(p + 2 * Stride)];
        ++split.Bins[3][lum(p + 3 * Stride)];
    }
    for (; x < e; ++x, p += Stride) ++split.Bins[0][lum(p)];
    uint32_t raw[256];
    split.total(raw);
    for (int v = 0; v < 256; ++v) counts[v] += raw[v];
}

template <size_t Stride>
void countColourFast(const HistogramPlan &plan, const uint8_t *row, int32_t s, int32_t e,
                     uint32_t *counts) {
    if (plan.Channel != 0) {
        SplitCounts split;
        split.addStrided(row + static_cast<size_t>(s) * Stride + plan.ChannelAt,
                         static_cast<size_t>(e - s), Stride);
        uint32_t raw[256];
        split.total(raw);
        for (int v = 0; v < 256; ++v) counts[v] += raw[v];
        return;
    }
    if (plan.RedAt == 2) {
        countLuminance<Stride, 2, 0>(row, s, e, counts);
    } else {
        countLuminance<Stride, 0, 2>(row, s, e, counts);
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
    switch (plan.Layout) {
    case HistogramLayout::Packed:
        if (8 % plan.Bits == 0) {
            countPackedBytes(plan, row, s, e, counts);
        } else {
            const uint8_t *ev = plan.EntryValue;
            const int32_t d = plan.Bits;
            countByChunks(s, e, counts, [&](int32_t x) { return ev[packedIndex(row, x, d)]; });
        }
        return;
    case HistogramLayout::OneBit: return;
    case HistogramLayout::Word555: countWordsFast(plan, row, s, e, counts); return;
    case HistogramLayout::Bytes3: countColourFast<3>(plan, row, s, e, counts); return;
    case HistogramLayout::Bytes4: countColourFast<4>(plan, row, s, e, counts); return;
    }
}

}  // namespace qx
