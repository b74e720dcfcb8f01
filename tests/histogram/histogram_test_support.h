// Helpers of the histogram tests: expected histograms and colour counts worked
// out from the colours qxtest reads (independent of the module's kernels),
// random palettes and region masks in display rows.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "qximg.h"
#include "qxtest.h"

namespace histtest {

using Counts = std::array<uint32_t, 256>;

inline uint8_t channelOf(qxtest::Rgb c, uint32_t channel) {
    switch (channel) {
    case 1: return c.r;
    case 2: return c.g;
    case 3: return c.b;
    default: return static_cast<uint8_t>((2 * c.r + 5 * c.g + c.b + 4) >> 3);
    }
}

inline std::vector<qxtest::Rgb> randomColors(size_t n, std::mt19937 &rng) {
    std::vector<qxtest::Rgb> colors(n);
    for (auto &c : colors) {
        c = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
    }
    return colors;
}

// Width x Height bytes from the top as displayed, runs of inside and outside
// pixels of random lengths (some of one pixel).
inline std::vector<uint8_t> randomMask(int32_t w, int32_t h, std::mt19937 &rng) {
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t inside = rng() & 1;
        for (int32_t x = 0; x < w;) {
            const int32_t run = 1 + static_cast<int32_t>(rng() % 13);
            for (int32_t i = 0; i < run && x < w; ++i, ++x) mask[static_cast<size_t>(y) * w + x] = inside;
            inside ^= 1;
        }
    }
    return mask;
}

// Inside test in display rows; an empty mask is the whole bitmap.
inline bool inside(const std::vector<uint8_t> &mask, int32_t w, int32_t x, int32_t shownY) {
    return mask.empty() || mask[static_cast<size_t>(shownY) * w + x] != 0;
}

// The colours of every pixel, indexed [storedRow * Width + x].
inline std::vector<qxtest::Rgb> colorsOf(const qxtest::Bitmap &bm) {
    std::vector<qxtest::Rgb> colors;
    colors.reserve(static_cast<size_t>(bm.width()) * bm.height());
    for (int32_t y = 0; y < bm.height(); ++y)
        for (int32_t x = 0; x < bm.width(); ++x) colors.push_back(bm.color(x, y));
    return colors;
}

// Expected counts from colours of colorsOf(bm).
inline Counts expectedHistogram(const qxtest::Bitmap &bm, const std::vector<qxtest::Rgb> &colors,
                                const std::vector<uint8_t> &mask, uint32_t channel) {
    Counts counts{};
    for (int32_t y = 0; y < bm.height(); ++y) {
        const int32_t stored = bm.storedRow(y);
        for (int32_t x = 0; x < bm.width(); ++x) {
            if (!inside(mask, bm.width(), x, y)) continue;
            ++counts[channelOf(colors[static_cast<size_t>(stored) * bm.width() + x], channel)];
        }
    }
    return counts;
}

inline Counts expectedHistogram(const qxtest::Bitmap &bm, const std::vector<uint8_t> &mask,
                                uint32_t channel) {
    return expectedHistogram(bm, colorsOf(bm), mask, channel);
}

// Distinct colours shown inside the mask.
inline uint32_t expectedColorCount(const qxtest::Bitmap &bm, const std::vector<uint8_t> &mask) {
    const auto colors = colorsOf(bm);
    std::set<uint32_t> seen;
    for (int32_t y = 0; y < bm.height(); ++y) {
        const int32_t stored = bm.storedRow(y);
        for (int32_t x = 0; x < bm.width(); ++x) {
            if (!inside(mask, bm.width(), x, y)) continue;
            const qxtest::Rgb c = colors[static_cast<size_t>(stored) * bm.width() + x];
            seen.insert((uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b);
        }
    }
    return static_cast<uint32_t>(seen.size());
}

inline Counts histogramOf(qxtest::Bitmap &bm, uint32_t channel, int *result = nullptr) {
    Counts counts;
    counts.fill(0xDEADBEEF);
    const int r = Zo_GetBitmapHistogram(bm.desc(), counts.data(), channel);
    if (result) *result = r;
    return counts;
}

inline uint64_t total(const Counts &c) {
    uint64_t t = 0;
    for (uint32_t v : c) t += v;
    return t;
}

}  // namespace histtest
