// RgbToHsv and HsvToRgb as plain integer arithmetic: the hue is measured in
// one of three sectors chosen by the smallest component, and rebuilt in one
// of six by the hue in whole degrees. Three or four divisions per colour.
#include "point/hsv.h"

#include <algorithm>

namespace qx {

uint32_t RgbToHsv(uint32_t r, uint32_t g, uint32_t b) {
    const uint32_t max = std::max({r, g, b});
    const uint32_t min = std::min({r, g, b});
    if (max == min) return max << 16;
    uint32_t raw;
    if (b == min) {
        raw = 30720 * (g - min) / (r + g - 2 * min) + 180;
    } else if (r == min) {
        raw = 30720 * (b - min) / (b + g - 2 * min) + 30900;
    } else {
        raw = 30720 * (r - min) / (b + r - 2 * min) + 61620;
    }
    const uint32_t h = (raw / 360) & 0xFF;
    const uint32_t s = 255 * (max - min) / max;
    return h | s << 8 | max << 16;
}

uint32_t HsvToRgb(uint32_t h, uint32_t s, uint32_t v) {
    const uint32_t d = (h * 360) >> 8;
    if (s == 0) return v | v << 8 | v << 16;
    const uint32_t m = (255 - s) * v / 255;
    const uint32_t t = v - m;
    uint32_t r, g, b;
    if (d <= 60) {
        r = v; g = m + t * d / (120 - d); b = m;
    } else if (d <= 120) {
        r = m + t * (120 - d) / d; g = v; b = m;
    } else if (d <= 180) {
        r = m; g = v; b = m + t * (d - 120) / (240 - d);
    } else if (d <= 240) {
        r = m; g = m + t * (240 - d) / (d - 120); b = v;
    } else if (d <= 300) {
        r = m + t * (d - 240) / (360 - d); g = m; b = v;
    } else {
        r = v; g = m; b = m + t * (360 - d) / (d - 240);
    }
    return r | g << 8 | b << 16;
}

}  // namespace qx
