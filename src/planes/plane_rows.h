// Moving components between interleaved pixels and plane rows: scatter
// (byte j of pixel x to plane row j [x]) for separation and its inverse,
// interleave, for merge. O(width x planes) each; straight loops with the
// stride fixed at compile time.
#pragma once

#include <cstdint>

namespace qx {

// rows[j][x] = pixels[x * planes + j] for j < planes (3 or 4), x < width.
void scatterPlanes(const uint8_t *pixels, int planes, int32_t width, uint8_t *const *rows);
// The same, storing past the cache where it can: for planes too large for
// the cache to hold.
void scatterPlanesStreaming(const uint8_t *pixels, int planes, int32_t width,
                            uint8_t *const *rows);

// pixels[x * planes + j] = rows[j][x] for j < planes (3 or 4), x < width.
void interleavePlanes(const uint8_t *const *rows, int planes, int32_t width, uint8_t *pixels);
// The same, storing past the cache where it can: for rows of storage too
// large for the cache to hold.
void interleavePlanesStreaming(const uint8_t *const *rows, int planes, int32_t width,
                               uint8_t *pixels);

}  // namespace qx
