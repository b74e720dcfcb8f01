// The 256-entry tables of the histogram-driven adjustments, built from a
// luminance histogram: equalisation, intensity stretch and histogram contrast.
// O(256) each.
#pragma once

#include <cstdint>

namespace qx {

// The occupied range of a histogram: Low is the first of 0..254 with a nonzero
// counter (255 when there is none), High the last of 255..1 (0 when there is
// none), Mid = (Low + High) / 2.
struct OccupiedRange {
    int32_t Low, High, Mid;
};
OccupiedRange occupiedRange(const uint32_t *counts);

// Turns counts into cumulative counts in place, then table[i] =
// counts[i] * 255 / area with a 64-bit product. False, table untouched, when
// area is 0.
bool buildEqualizeTable(uint32_t *counts, uint64_t area, uint8_t *table);

// Linear stretch of the occupied range around Mid. False, table untouched,
// when Mid equals High (a single occupied value: nothing to stretch).
bool buildStretchTable(const uint32_t *counts, uint8_t *table);

// Contrast change of `change` thousandths (-1000..1000) around Mid; values
// never cross Mid.
void buildContrastTable(const uint32_t *counts, int32_t change, uint8_t *table);

}  // namespace qx
