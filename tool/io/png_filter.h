// PNG row filters (None, Sub, Up, Average, Paeth) and the per-depth rule for
// choosing among them. O(row bytes) per filter; the adaptive rule tries all
// five and keeps the one with the smallest sum of signed byte magnitudes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxtool {

// None for packed (1, 2, 4 bits) and palette rows, where neighbouring bytes
// are not numbers that differences help; Adaptive for 8-bit gray and colour.
enum class PngFilterRule { None, Adaptive };

PngFilterRule pngFilterRule(int colorType, int depth);

// Filters `row` (n bytes, bpp bytes per pixel, at least 1) against `prev`
// (the previous unfiltered row; zeros above the first) into out[0] = filter
// type, out[1..n] = filtered bytes.
void filterPngRow(PngFilterRule rule, const uint8_t *row, const uint8_t *prev, size_t n, size_t bpp,
                  uint8_t *out);

}  // namespace qxtool
