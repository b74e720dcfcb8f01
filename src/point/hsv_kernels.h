// Per-row hue and saturation changes on 3-byte B,G,R working pixels: each
// pixel to hue, saturation and value, one of them changed, and back. O(pixels);
// plain form per pixel, fast form branch-free, several pixels per vector.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// h becomes (h + shift) mod 256; shift in 0..255.
void hueRowReference(uint8_t *pixels, size_t count, uint32_t shift);
void hueRow(uint8_t *pixels, size_t count, uint32_t shift);

// s becomes s + change held within 0..255; change in -255..255.
void saturationRowReference(uint8_t *pixels, size_t count, int32_t change);
void saturationRow(uint8_t *pixels, size_t count, int32_t change);

}  // namespace qx
