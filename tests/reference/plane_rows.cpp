// Plain forms of the plane scatter and interleave: the reference for the
// fast loops. O(width x planes), one byte per step.
#include "reference/plane_rows.h"

namespace qx {

void scatterPlanesPlain(const uint8_t *pixels, int planes, int32_t width, uint8_t *const *rows) {
    for (int32_t x = 0; x < width; ++x) {
        for (int j = 0; j < planes; ++j) rows[j][x] = pixels[static_cast<int64_t>(x) * planes + j];
    }
}

void interleavePlanesPlain(const uint8_t *const *rows, int planes, int32_t width, uint8_t *pixels) {
    for (int32_t x = 0; x < width; ++x) {
        for (int j = 0; j < planes; ++j) pixels[static_cast<int64_t>(x) * planes + j] = rows[j][x];
    }
}

}  // namespace qx
