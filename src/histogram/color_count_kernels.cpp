// Colour-count kernels: the plain form tests and sets one bit per pixel; the
// fast form gives the same set and count. O(span) per call.
#include "histogram/color_count_kernels.h"

#include <cstring>

#include "histogram/packed_pixels.h"

namespace qx {
namespace {

// Spans shorter than this are marked plainly.
constexpr int32_t kByteSetMinimum = 256;

// Marks one key; 1 when it was new.
inline uint32_t markKey(uint8_t *seen, uint32_t key) {
    uint8_t &byte = seen[key >> 3];
    const uint8_t bit = static_cast<uint8_t>(0x80u >> (key & 7));
    if (byte & bit) return 0;
    byte = static_cast<uint8_t>(byte | bit);
    return 1;
}

// The same without a branch on the bit: a store every time.
inline uint32_t markKeyBranchless(uint8_t *seen, uint32_t key) {
    uint8_t &byte = seen[key >> 3];
    const uint32_t old = byte;
    const uint32_t bit = 0x80u >> (key & 7);
    byte = static_cast<uint8_t>(old | bit);
    return (old & bit) == 0 ? 1u : 0u;
}

inline uint32_t wordKey(const uint8_t *row, int64_t x) {
    return (static_cast<uint32_t>(row[2 * x]) | (static_cast<uint32_t>(row[2 * x + 1]) << 8)) &
           0x7FFFu;
}

inline uint32_t colourKey(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

// 1-, 2-, 4- and 8-bit pixels: byte values met in the whole bytes of the
// span are flagged first, then the keys of each flagged value are marked.
uint32_t markPackedBytes(const ColorKeyPlan &plan, const uint8_t *row, int32_t s, int32_t e,
                         uint8_t *seen) {
    const int32_t d = plan.Bits;
    const int32_t perByte = 8 / d;
    uint32_t found = 0;
    int32_t head = s;
    while (head < e && head % perByte != 0)
        found += markKey(seen, plan.KeyOf[packedIndex(row, head++, d)]);
    int32_t tail = e;
    while (tail > head && tail % perByte != 0)
        found += markKey(seen, plan.KeyOf[packedIndex(row, --tail, d)]);
    if (head >= tail) return found;

    uint8_t met[256];
    std::memset(met, 0, sizeof met);
    const uint8_t *p = row + head / perByte;
    const size_t n = static_cast<size_t>((tail - head) / perByte);
    for (size_t i = 0; i < n; ++i) met[p[i]] = 1;
    const uint32_t mask = (1u << d) - 1;
    for (uint32_t b = 0; b < 256; ++b) {
        if (!met[b]) continue;
        for (int32_t k = 1; k <= perByte; ++k)
            found += markKey(seen, plan.KeyOf[(b >> (8 - d * k)) & mask]);
    }
    return found;
}

// The key of a colour pixel from one 4-byte load: byte 0 goes to bits 16-23.
// The load reaches one byte past a 3-byte pixel, so the caller keeps it off
// the last pixel of a span.
inline uint32_t colourKeyWide(const uint8_t *p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return __builtin_bswap32(w) >> 8;
}

template <size_t Stride>
uint32_t markColourFast(const uint8_t *row, int32_t s, int32_t e, uint8_t *seen) {
    const uint8_t *p = row + static_cast<size_t>(s) * Stride;
    uint32_t previous = colourKey(p);
    uint32_t found = markKey(seen, previous);
    for (int32_t x = s + 1; x + 1 < e; ++x) {
        p += Stride;
        const uint32_t key = colourKeyWide(p);
        if (key == previous) continue;
        previous = key;
        found += markKeyBranchless(seen, key);
    }
    if (e - s > 1) found += markKey(seen, colourKey(row + static_cast<size_t>(e - 1) * Stride));
    return found;
}

}  // namespace

size_t colorSetBytes(int32_t bits) {
    if (bits >= 1 && bits <= 8) return ((size_t{1} << bits) + 7) / 8;
    if (bits == 16) return 4096;
    return 2097152;
}

void makeColorKeyPlan(ColorKeyPlan &plan, int32_t bits, const uint8_t *entries,
                      uint32_t entryCount) {
    plan = ColorKeyPlan{};
    plan.Bits = bits;
    switch (bits) {
    case 16:
        plan.Layout = ColorKeyLayout::Word15;
        plan.Limit = 32768;
        return;
    case 24:
    case 32:
        plan.Layout = bits == 24 ? ColorKeyLayout::Bytes3 : ColorKeyLayout::Bytes4;
        plan.Limit = 16777216;
        return;
    default:
        break;
    }
    if (bits < 1 || bits > 8) return;

    plan.Layout = ColorKeyLayout::Packed;
    const uint32_t n = entryCount < 256 ? entryCount : 256;
    uint32_t distinct = n;
    int32_t firstBlack = -1;
    for (uint32_t j = 0; j < n; ++j) {
        const uint8_t *ej = entries + 4 * j;
        plan.KeyOf[j] = static_cast<uint8_t>(j);
        for (uint32_t k = 0; k < j; ++k) {
            const uint8_t *ek = entries + 4 * k;
            if (ek[0] == ej[0] && ek[1] == ej[1] && ek[2] == ej[2]) {
                plan.KeyOf[j] = static_cast<uint8_t>(k);
                --distinct;
                break;
            }
        }
        if (firstBlack < 0 && ej[0] == 0 && ej[1] == 0 && ej[2] == 0) firstBlack = static_cast<int32_t>(j);
    }
    // Indices without an entry show black: the first black entry's key, or
    // one extra key shared by all of them (n itself, below 1 << bits whenever
    // such an index can occur).
    const uint32_t blackKey = firstBlack >= 0 ? static_cast<uint32_t>(firstBlack) : n;
    for (uint32_t j = n; j < 256; ++j) plan.KeyOf[j] = static_cast<uint8_t>(blackKey);
    const bool extraKey = firstBlack < 0 && n < (1u << bits);
    plan.Limit = distinct + (extraKey ? 1u : 0u);
}

uint32_t markSpanPlain(const ColorKeyPlan &plan, const uint8_t *row, int32_t s, int32_t e,
                       uint8_t *seen) {
    uint32_t found = 0;
    switch (plan.Layout) {
    case ColorKeyLayout::Packed:
        for (int32_t x = s; x < e; ++x)
            found += markKey(seen, plan.KeyOf[packedIndex(row, x, plan.Bits)]);
        break;
    case ColorKeyLayout::Word15:
        for (int32_t x = s; x < e; ++x) found += markKey(seen, wordKey(row, x));
        break;
    case ColorKeyLayout::Bytes3:
        for (int32_t x = s; x < e; ++x) found += markKey(seen, colourKey(row + 3 * static_cast<size_t>(x)));
        break;
    case ColorKeyLayout::Bytes4:
        for (int32_t x = s; x < e; ++x) found += markKey(seen, colourKey(row + 4 * static_cast<size_t>(x)));
        break;
    case ColorKeyLayout::None:
        break;
    }
    return found;
}

uint32_t markSpan(const ColorKeyPlan &plan, const uint8_t *row, int32_t s, int32_t e,
                  uint8_t *seen) {
    if (s >= e) return 0;
    switch (plan.Layout) {
    case ColorKeyLayout::Packed:
        if (e - s >= kByteSetMinimum && 8 % plan.Bits == 0) return markPackedBytes(plan, row, s, e, seen);
        return markSpanPlain(plan, row, s, e, seen);
    case ColorKeyLayout::Bytes3: return markColourFast<3>(row, s, e, seen);
    case ColorKeyLayout::Bytes4: return markColourFast<4>(row, s, e, seen);
    case ColorKeyLayout::Word15:
    case ColorKeyLayout::None:
        break;
    }
    return markSpanPlain(plan, row, s, e, seen);
}

}  // namespace qx
