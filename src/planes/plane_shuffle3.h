// Three-plane scatter and interleave by byte shuffles (AVX2): 32 pixels per
// step, nine shuffles and three lane permutes each way. O(width); the tail
// of fewer than 32 pixels is left to the caller.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// Both return the first pixel not done: whole 32-pixel steps from the start,
// no further than width. With `stream`, pixels on a 32-byte boundary are
// stored past the cache, for rows of storage too large for it; the scatter
// then starts at the pixel where all three plane rows reach a boundary and
// leaves the *head pixels before it to the caller (*head is 0 otherwise).
int32_t scatterThreeAvx2(const uint8_t *pixels, int32_t width, uint8_t *const *rows,
                         int32_t *head, bool stream);
int32_t interleaveThreeAvx2(const uint8_t *const *rows, int32_t width, uint8_t *pixels,
                            bool stream);

// `count` whole rows, width >= 32, ordinary stores: row y of the pixels at
// pixels + y * pixelStep, of plane j at rows[j] + y * (its step); steps may
// be negative (rows stored bottom-up).
void scatterThreeRowsAvx2(const uint8_t *pixels, ptrdiff_t pixelStep, int32_t width,
                          int32_t count, uint8_t *const *rows, ptrdiff_t rowStep);
void interleaveThreeRowsAvx2(const uint8_t *const *rows, const ptrdiff_t *rowSteps,
                             int32_t width, int32_t count, uint8_t *pixels, ptrdiff_t pixelStep);

}  // namespace qx
