// HSV rows by hand-written AVX2: the whole 8-pixel steps of a row, the rest
// left to the caller. O(count); exactly the values of the pixel formulas.
#pragma once

#include <cstdint>

namespace qxk::cs {

// Pixels 0 .. (returned count - 1), whole steps of 8 from the start, of
// B, G, R to H, S, V and back; in and out do not overlap. Call only when the
// processor has AVX2.
int hsvFromBgrAvx2(const uint8_t *in, uint8_t *out, int count);
int hsvToBgrAvx2(const uint8_t *in, uint8_t *out, int count);

}  // namespace qxk::cs
