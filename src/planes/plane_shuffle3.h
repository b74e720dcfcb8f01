// Three-plane scatter and interleave by byte shuffles (AVX2): 32 pixels per
// step, nine shuffles and three lane permutes each way. O(width); the tail
// of fewer than 32 pixels is left to the caller.
#pragma once

#include <cstdint>

namespace qx {

// Both return the pixels done, a multiple of 32 no larger than width. With
// `stream`, pixels on a 32-byte boundary are stored past the cache, for rows
// of storage too large for it.
int32_t scatterThreeAvx2(const uint8_t *pixels, int32_t width, uint8_t *const *rows);
int32_t interleaveThreeAvx2(const uint8_t *const *rows, int32_t width, uint8_t *pixels,
                            bool stream);

}  // namespace qx
