// The intensity table builders: integer formulas with division truncating
// toward zero, posterize in 64-bit unsigned arithmetic, gamma in double.
// One pass over 256 entries each.
#include "point/intensity_tables.h"

#include <algorithm>
#include <cmath>

namespace qx {

void buildIntensityTable(int32_t change, uint8_t *table) {
    const int32_t d = (255 * change + 500) / 1000;
    for (int32_t i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(std::clamp(i + d, 0, 255));
}

void buildContrastTable(int32_t change, uint8_t *table) {
    const int32_t k = (128 * change + 500) / 1000;
    for (int32_t i = 0; i < 128; ++i) table[i] = static_cast<uint8_t>(std::clamp(i - k, 0, 128));
    for (int32_t i = 128; i < 256; ++i)
        table[i] = static_cast<uint8_t>(std::clamp(i + k, 128, 255));
}

void buildPosterizeTable(uint32_t levels, uint8_t *table) {
    const uint64_t n = uint64_t(levels) - 1;
    for (uint64_t i = 0; i < 256; ++i) {
        const uint64_t q = (i * n + 128) / 255;
        table[i] = static_cast<uint8_t>((q * 255 + n / 2) / n);
    }
}

void buildInvertTable(uint8_t *table) {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
}

void buildBandTable(uint32_t low, uint32_t high, uint8_t *table) {
    for (uint32_t i = 0; i < 256; ++i) table[i] = low <= i && i <= high ? 255 : 0;
}

void buildGammaTable(uint32_t gamma, uint8_t *table) {
    const double exponent = 100.0 / static_cast<double>(gamma);
    for (int i = 0; i < 256; ++i) {
        // Separate statements: no fused multiply-add, so every build rounds alike.
        const double scaled = std::pow(i * 0.00392156862745098, exponent) * 255.0;
        const double value = scaled + 0.5;
        table[i] = static_cast<uint8_t>(std::min(static_cast<int>(value), 255));
    }
}

}  // namespace qx
