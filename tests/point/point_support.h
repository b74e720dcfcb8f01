// Helpers of the point-operation tests: what colour matching and gray
// conversion must give, regions by rectangle, and a model of the row path
// that tells which pixels an operation may change.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "qxkrn.h"
#include "qxtest.h"

namespace pointtest {

using qxtest::Rgb;

// Index of the nearest of `count` entries (B,G,R,x) by squared distance,
// the lowest on ties.
inline uint32_t nearestEntry(const std::vector<uint8_t> &entries, Rgb c) {
    uint32_t best = 0;
    int64_t bestDistance = -1;
    for (uint32_t i = 0; i < entries.size() / 4; ++i) {
        const int db = entries[4 * i] - c.b, dg = entries[4 * i + 1] - c.g,
                  dr = entries[4 * i + 2] - c.r;
        const int64_t d = int64_t(db) * db + int64_t(dg) * dg + int64_t(dr) * dr;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

inline uint8_t luminance(Rgb c) {
    return static_cast<uint8_t>((2 * c.r + 5 * c.g + c.b + 4) >> 3);
}

inline void setRegion(qxtest::Bitmap &bitmap, int32_t left, int32_t top, int32_t right,
                      int32_t bottom) {
    const ZoRect rect{left, top, right, bottom};
    ASSERT_EQ(Zo_SetBitmapRegionRect(bitmap.desc(), &rect), RC_SUCCESS);
}

// A region of the pixels where inside(x, y) holds (y as displayed).
inline void setRegionMask(qxtest::Bitmap &bitmap,
                          const std::function<bool(int32_t, int32_t)> &inside) {
    std::vector<uint8_t> mask(static_cast<size_t>(bitmap.width()) * bitmap.height());
    for (int32_t y = 0; y < bitmap.height(); ++y)
        for (int32_t x = 0; x < bitmap.width(); ++x)
            mask[static_cast<size_t>(y) * bitmap.width() + x] = inside(x, y) ? 1 : 0;
    ASSERT_EQ(Zo_SetBitmapRegionMask(bitmap.desc(), mask.data(), bitmap.width()), RC_SUCCESS);
}

// Every pixel's colour, row by stored row.
inline std::vector<Rgb> colours(const qxtest::Bitmap &bitmap) {
    std::vector<Rgb> c;
    for (int32_t y = 0; y < bitmap.height(); ++y)
        for (int32_t x = 0; x < bitmap.width(); ++x) c.push_back(bitmap.color(x, y));
    return c;
}

inline Rgb mapRgb(Rgb c, const uint8_t *table, uint32_t channel) {
    if (channel == 0 || channel == 1) c.r = table[c.r];
    if (channel == 0 || channel == 2) c.g = table[c.g];
    if (channel == 0 || channel == 3) c.b = table[c.b];
    return c;
}

}  // namespace pointtest
