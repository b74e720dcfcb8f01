// The module's whole-number hue, saturation and value model: RgbToHsv and
// HsvToRgb in their plain form, a few integer divisions each. The row kernels
// (hsv_kernels.h) compute the same values without integer division.
#pragma once

#include <cstdint>

namespace qx {

// h in bits 0-7 (256 steps per turn, 0 red), s in bits 8-15, v in bits 16-23.
uint32_t RgbToHsv(uint32_t r, uint32_t g, uint32_t b);
// r in bits 0-7, g in bits 8-15, b in bits 16-23.
uint32_t HsvToRgb(uint32_t h, uint32_t s, uint32_t v);

}  // namespace qx
