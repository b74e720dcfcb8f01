// Row kernels of the rotation: each fills one output row (Width pixels, the
// stored form of the depth) from the source positions of a TurnLine; pixels
// whose position falls outside the source take `fill` (a stored value). O(Width).
#pragma once

#include <cstdint>

#include "turn_geometry.h"

namespace qxk {

// Bilinear, 8 bits of weight per axis; edge pixels repeat within the half
// pixel around the source border.
void turnRowBilinear8(const TurnSource &source, const TurnLine &line, uint8_t *out, uint32_t fill);
void turnRowBilinear555(const TurnSource &source, const TurnLine &line, uint8_t *out, uint32_t fill);
void turnRowBilinear24(const TurnSource &source, const TurnLine &line, uint8_t *out, uint32_t fill);
void turnRowBilinear32(const TurnSource &source, const TurnLine &line, uint8_t *out, uint32_t fill);

// Nearest neighbour on bytes, and on packed pixels of 1..8 bits one at a time
// (the plain form that the 1-bit run kernel must equal).
void turnRowNearestBytes(const TurnSource &source, const TurnLine &line, uint8_t *out, uint32_t fill);
void turnRowNearestPacked(const TurnSource &source, const TurnLine &line, uint8_t *out,
                          int32_t bits, uint32_t fill);

// Nearest neighbour on 1-bit rows as runs of bits copied from one source row
// (64 bits per step); below a quarter turn only, otherwise the packed form.
void turnRowBits(const TurnSource &source, const TurnLine &line, uint8_t *out, uint32_t fill);

}  // namespace qxk
