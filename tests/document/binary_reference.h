// Test oracles for the binary filter: a brute-force sample rule over plain
// loops with clamped indices, the bit rule's constant results, structuring
// element records of any side, and a model of how the row processor sees a
// bitmap's pixels and stores them back (independent of the kernel's
// conversions).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "qximg.h"
#include "qxtest.h"

namespace binarytest {

struct Element {
    bool maximum = true;
    int32_t side = 3;
    std::vector<int32_t> coefficients;  // side * side, row by row

    // The record as the caller passes it (kept alive by this object).
    const BinaryKernel *record();
    int32_t at(int t, int u) const { return coefficients[size_t(t) * size_t(side) + size_t(u)]; }

private:
    std::vector<int32_t> words_;
};

Element flatElement(bool maximum, int side, int32_t value = 0);
// Random side x side element: about a third of the positions absent, a third
// flat, the rest offsets in -300..300 with a few extremes (INT32_MIN/MAX,
// +-128, +-127).
Element randomElement(std::mt19937 &rng, bool maximum, int side);

// The sample rule on `channels`-byte pixels, rows top first.
std::vector<uint8_t> filterSamples(const std::vector<uint8_t> &samples, int width, int height,
                                   int channels, const Element &element);

// The 1-bit rule: the constant an element makes of every pixel, if any.
enum class Constant { None, Bright, Dark };
Constant bitConstant(const Element &element);

// How the binary filter's row processor sees a bitmap: 1 channel for gray
// kinds 1 and 2 (the intensity), else 3 (blue, green, red); rows top first.
struct Working {
    int channels = 1;
    std::vector<uint8_t> samples;
};
Working workingSamples(const qxtest::Bitmap &bitmap);
// The stored value a working pixel is written back as (old: the stored value
// before, for the fourth byte of 32-bit pixels).
uint32_t storedValue(const qxtest::Bitmap &bitmap, const uint8_t *pixel, int channels,
                     uint32_t old);

// Display-coordinate inside test for a mask of width * height bytes (empty:
// everything inside).
inline bool inside(const std::vector<uint8_t> &mask, int width, int x, int y) {
    return mask.empty() || mask[size_t(y) * size_t(width) + size_t(x)] != 0;
}
// A random mask: a rectangle, blobs, or a few scattered pixels.
std::vector<uint8_t> randomMask(std::mt19937 &rng, int width, int height);

// Stored values of every pixel, display rows top first.
std::vector<uint32_t> shownValues(const qxtest::Bitmap &bitmap);

// Filters the bitmap (a random mask region when asked) and checks every
// pixel against the sample rule, and that nothing is left held.
void expectSampleRule(qxtest::Bitmap &bitmap, Element &element, std::mt19937 &rng,
                      bool withRegion);

}  // namespace binarytest
