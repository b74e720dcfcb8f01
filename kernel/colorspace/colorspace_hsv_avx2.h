// HSV rows by hand-written AVX2: the whole steps of a row (8 pixels forward,
// 16 back), the rest left to the caller. O(count); exactly the values of the pixel formulas.
#pragma once

#include <cstdint>

namespace qxk::cs {

// Pixels 0 .. (returned count - 1), whole steps from the start, of
// B, G, R to H, S, V and back; in and out do not overlap. Call only when the
// processor has AVX2.
int hsvFromBgrAvx2(const uint8_t *in, uint8_t *out, int count);
int hsvToBgrAvx2(const uint8_t *in, uint8_t *out, int count);

}  // namespace qxk::cs
