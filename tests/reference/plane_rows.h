// Plain forms of the plane scatter and interleave, the reference the fast
// loops of planes/plane_rows.h are tested against. O(width x planes), one
// byte per step.
#pragma once

#include <cstdint>

namespace qx {

// rows[j][x] = pixels[x * planes + j] for j < planes (3 or 4), x < width.
void scatterPlanesPlain(const uint8_t *pixels, int planes, int32_t width, uint8_t *const *rows);

// pixels[x * planes + j] = rows[j][x] for j < planes (3 or 4), x < width.
void interleavePlanesPlain(const uint8_t *const *rows, int planes, int32_t width, uint8_t *pixels);

}  // namespace qx
