// Builders of the 256-entry intensity tables: brightness, contrast,
// posterize, negative, intensity band and gamma. Each is one pass over 256
// entries; gamma costs 256 powers in double precision.
#pragma once

#include <cstdint>

namespace qx {

// t[i] = i + d held within 0..255, d = (255 * change + 500) / 1000.
void buildIntensityTable(int32_t change, uint8_t *table);
// k = (128 * change + 500) / 1000; below 128 i - k held within 0..128, from
// 128 on i + k held within 128..255.
void buildContrastTable(int32_t change, uint8_t *table);
// levels >= 2 equally spaced values, 64-bit unsigned arithmetic.
void buildPosterizeTable(uint32_t levels, uint8_t *table);
// t[i] = 255 - i.
void buildInvertTable(uint8_t *table);
// t[i] = 255 for low <= i <= high, else 0.
void buildBandTable(uint32_t low, uint32_t high, uint8_t *table);
// gamma > 0 in hundredths: t[i] = floor((i * 0.00392156862745098)^(100 / gamma) * 255 + 0.5).
void buildGammaTable(uint32_t gamma, uint8_t *table);

}  // namespace qx
