// Luminance (2R + 5G + B + 4) >> 3, or one channel, of each pixel of a run of
// 3- or 4-byte pixels, into a byte buffer or counted by pairs. O(n); the hot
// loop takes 16 or 32 pixels apart with byte shuffles (SSSE3, AVX2) when the
// processor has them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "histogram/pair_counts.h"

namespace qx {

// out[i] = luminance of pixel i of n pixels of `stride` bytes (3 or 4): red at
// byte redAt (0 or 2), green at 1, blue at 2 - redAt. Plain form.
void luminanceOfPixelsPlain(const uint8_t *p, size_t n, uint32_t stride, uint32_t redAt,
                            uint8_t *out);

// The same values, many pixels at a time where the processor allows.
void luminanceOfPixels(const uint8_t *p, size_t n, uint32_t stride, uint32_t redAt,
                       uint8_t *out);

// out[i] = byte `channel` (0..2) of pixel i of n pixels of `stride` bytes
// (3 or 4), many pixels at a time where the processor allows.
void channelOfPixels(const uint8_t *p, size_t n, uint32_t stride, uint32_t channel, uint8_t *out);

// The luminance (red at byte `at`) or byte `at` of the pixels of whole chunks
// at the start of the run, counted by pairs (addPairBytes) where the
// processor has vectors for it; returns the pixels counted, 0 without them.
size_t countPairsOfPixels(const uint8_t *p, size_t n, uint32_t stride, bool luminance,
                          uint32_t at, uint32_t *pairs, SplitBins &bins);

}  // namespace qx
