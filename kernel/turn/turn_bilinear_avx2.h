// AVX2 interiors of the bilinear rotation: pixels whose four neighbours all
// lie on the source, 8 (gray) or 4 (colour) per step. O(count).
#pragma once

#include <cstdint>

namespace qxk {

// Output pixels 0.. of a run starting at source position (u, v), stepping
// (du, dv); every offset iy * stride + ix + stride + 3 must fit in 31 bits.
// Returns how many pixels it wrote: count rounded down to a multiple of 8.
int32_t turnInteriorGrayAvx2(const uint8_t *pixels, int32_t stride, int64_t u, int64_t v,
                             int64_t du, int64_t dv, int32_t count, uint8_t *out);

// The same for 3- and 4-byte pixels, 4 per step: count rounded down to a
// multiple of 4. The 3-byte form reads 2 bytes past the right neighbour.
int32_t turnInterior24Avx2(const uint8_t *pixels, int32_t stride, int64_t u, int64_t v,
                           int64_t du, int64_t dv, int32_t count, uint8_t *out);
int32_t turnInterior32Avx2(const uint8_t *pixels, int32_t stride, int64_t u, int64_t v,
                           int64_t du, int64_t dv, int32_t count, uint8_t *out);

// Whether this CPU runs the AVX2 forms.
bool turnHasAvx2();

}  // namespace qxk
