// Otsu's level of a 256-bin histogram: the split [0, t] / [t + 1, 255] of
// largest between-class variance. O(256).
#pragma once

#include <cstdint>

namespace qx {

// The lowest t of largest (N S(t) - n(t) S)^2 / (n(t) (N - n(t))); 0 when
// every split leaves a class empty.
int32_t otsuLevel(const uint32_t *counts);

}  // namespace qx
