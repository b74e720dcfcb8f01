// Colour-match state behind KernelMatch: candidates sorted for a pruned
// vectorised search, a gray-to-index table and a direct-mapped colour cache.
// Built in 256 searches or O(cache slots); a row: one lookup per pixel.
#pragma once

#include <atomic>
#include <cstdint>

#include "objects.h"

namespace qxk {

struct MatchState : Object {
    static constexpr Kind kKind = Kind::Match;
    static constexpr int kCacheBits = 13;
    static constexpr uint32_t kCacheSlots = 1u << kCacheBits;
    static constexpr int kBlock = 8;  // candidates searched together

    // count entries (B,G,R,x) of which the first min(count, 1 << bits) are
    // candidates; gray work rows hold one intensity byte per pixel, colour
    // work rows three bytes B,G,R.
    MatchState(const uint8_t *entries, unsigned count, int bits, bool grayWork);

    // Nearest candidate: smallest squared distance, lowest index on ties.
    unsigned nearest(int r, int g, int b) const;

    // The candidate for colour bytes b | g << 8 | r << 16, through the cache.
    unsigned cachedNearest(uint32_t colour) {
        const uint32_t slot = (colour * 0x9E3779B1u) >> (32 - kCacheBits);
        const uint32_t held = cache[slot].load(std::memory_order_relaxed);
        if ((held >> 8) == colour) return held & 255;
        const unsigned index =
            nearest(static_cast<int>(colour >> 16), static_cast<int>((colour >> 8) & 255),
                    static_cast<int>(colour & 255));
        cache[slot].store((colour << 8) | index, std::memory_order_relaxed);
        return index;
    }

    // width working pixels to indices packed most significant bit first;
    // out may be in. Bits after the last pixel in its byte are 0.
    void matchRow(const uint8_t *in, uint8_t *out, int32_t width);

    int bits;
    bool grayWork;
    unsigned candidates;
    int blocks;  // candidates rounded up to whole blocks, padding out of reach

    // Candidates in order of R + G + B. Position p holds 16-bit pairs
    // (red, green) and (blue, 0) at 2p, so that one multiply-add of the
    // differences gives dr² + dg², another db²; and the entry's index.
    alignas(64) int16_t redGreen[512];
    alignas(64) int16_t blueZero[512];
    alignas(64) int32_t index[256];
    // Smallest and largest R + G + B of each block, and for each sum s the
    // first block whose largest sum reaches s (blocks when none does).
    int32_t blockLow[256 / kBlock];
    int32_t blockHigh[256 / kBlock];
    uint8_t startBlock[766];

    uint8_t grayIndex[256];
    // Slot: colour << 8 | index. Every slot starts as black with black's
    // index; a slot is consulted only for colours equal to its own, so it
    // needs no empty marker. A slot is one word written whole, so row bands
    // matching rows at once share the cache (relaxed atomics: plain moves).
    std::atomic<uint32_t> cache[kCacheSlots];
};

}  // namespace qxk
