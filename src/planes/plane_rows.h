// Moving components between interleaved pixels and plane rows: scatter
// (byte j of pixel x to plane row j [x]) for separation and its inverse,
// interleave, for merge. O(width x planes) each; straight loops with the
// stride fixed at compile time.
#pragma once

#include <cstddef>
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

// Many rows of three planes at once, ordinary stores, the instruction set
// chosen once per call: row y of the pixels at pixels + y * pixelStep, of
// plane j at rows[j] + y * rowStep (scatter) or rows[j] + y * rowSteps[j]
// (interleave). Steps may be negative, for rows stored bottom-up.
void scatterThreeRows(const uint8_t *pixels, ptrdiff_t pixelStep, int32_t width, int32_t count,
                      uint8_t *const *rows, ptrdiff_t rowStep);
void interleaveThreeRows(const uint8_t *const *rows, const ptrdiff_t *rowSteps, int32_t width,
                         int32_t count, uint8_t *pixels, ptrdiff_t pixelStep);

}  // namespace qx
