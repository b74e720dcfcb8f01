// Packed-bit despeckle: per 64 pixels, eight shifted neighbour planes and two
// "at least two" accumulators (one for set, one for clear neighbours), about
// seventy word operations; no pixel is ever unpacked.
#include "neighbourhood/stray_bits.h"

#include <cstring>

namespace qx {
namespace {

constexpr uint64_t Top = uint64_t(1) << 63;

// Bit of pixel x in a bit row.
inline uint64_t bitOf(int32_t x) { return Top >> (x & 63); }

inline uint64_t loadWord(const uint64_t *words, size_t i) {
    uint64_t w;
    std::memcpy(&w, words + i, sizeof w);
    return __builtin_bswap64(w);
}

// Neighbour planes of word i: pixel x's bit holds pixel x − 1 (left) or
// x + 1 (right); the left of pixel 0 is pixel 0.
inline uint64_t leftOf(const uint64_t *r, size_t i) {
    const uint64_t before = i == 0 ? (r[0] & Top) : (r[i - 1] << 63);
    return (r[i] >> 1) | before;
}
inline uint64_t rightOf(const uint64_t *r, size_t i, size_t words) {
    const uint64_t after = i + 1 < words ? (r[i + 1] >> 63) : 0;
    return (r[i] << 1) | after;
}

// Bits set in at least two of the planes.
struct AtLeastTwo {
    uint64_t one = 0, two = 0;
    void add(uint64_t plane) {
        two |= one & plane;
        one |= plane;
    }
};

}  // namespace

size_t bitRowWords(int32_t width) { return static_cast<size_t>(width) / 64 + 1; }

void loadBitRow(uint64_t *words, size_t rowBytes, int32_t width) {
    const size_t n = bitRowWords(width);
    uint8_t *bytes = reinterpret_cast<uint8_t *>(words);
    if (rowBytes < n * 8) std::memset(bytes + rowBytes, 0, n * 8 - rowBytes);
    for (size_t i = 0; i < n; ++i) words[i] = loadWord(words, i);
    const bool last = (words[static_cast<size_t>(width - 1) / 64] & bitOf(width - 1)) != 0;
    uint64_t &edge = words[static_cast<size_t>(width) / 64];
    edge = last ? (edge | bitOf(width)) : (edge & ~bitOf(width));
}

void storeBitRow(uint64_t *words, int32_t width) {
    const size_t n = bitRowWords(width);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t w = __builtin_bswap64(words[i]);
        std::memcpy(words + i, &w, sizeof w);
    }
}

void despeckleBitRow(const uint64_t *above, const uint64_t *row, const uint64_t *below,
                     uint64_t *out, int32_t width) {
    const size_t n = bitRowWords(width);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t planes[8] = {
            leftOf(above, i), above[i], rightOf(above, i, n), leftOf(row, i), rightOf(row, i, n),
            leftOf(below, i), below[i], rightOf(below, i, n)};
        AtLeastTwo set, clear;
        for (uint64_t plane : planes) {
            set.add(plane);
            clear.add(~plane);
        }
        const uint64_t c = row[i];
        // A set pixel stays set with two set neighbours; a clear one becomes
        // set when fewer than two neighbours are clear.
        out[i] = (c & set.two) | (~c & ~clear.two);
    }
    // Pixels from `width` on are not the row's: keep them as they were.
    const size_t last = static_cast<size_t>(width) / 64;
    const uint64_t mask = ((Top >> (width & 63)) << 1) - 1;  // pixels >= width in word `last`
    out[last] = (out[last] & ~mask) | (row[last] & mask);
}

}  // namespace qx
