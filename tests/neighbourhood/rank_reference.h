// Brute-force references for the median and despeckle tests: the samples a
// filter sees (read through qxtest's own pixel access), plain clamped-index
// window loops, and a checker that compares a filtered bitmap pixel by pixel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "qxtest.h"

namespace rankref {

// The kinds of bitmap the filters are compared on.
struct Depth {
    const char *name;
    int32_t bits;   // as for Zo_MakeBitmap (0 = 8-bit gray)
    int32_t order;  // ColorOrder
    enum Palette { None, GrayRamp, Colours } palette;
};
const std::vector<Depth> &sampleDepths();
inline void PrintTo(const Depth &depth, std::ostream *os) {
    *os << depth.name;
}  // 4 (gray and colour), 8 gray, 8 colour, 16, 24, 32

// A bitmap of the kind with random pixels; palettes of Colours are random.
std::unique_ptr<qxtest::Bitmap> randomBitmap(const Depth &depth, int32_t width, int32_t height,
                                             int32_t rowDirection, std::mt19937 &rng);

// Sets a random region (a rectangle or a scatter of pixels) or none; returns
// the mask by stored row (Width bytes per row, 1 = inside), all ones for none.
std::vector<uint8_t> randomRegion(qxtest::Bitmap &bitmap, std::mt19937 &rng);

// Working samples by stored row: B, G, R bytes, or one gray byte when the
// bitmap's gray kind is not 0.
struct Samples {
    int32_t width = 0, height = 0, b = 1;
    std::vector<uint8_t> data;
    uint8_t at(int64_t x, int64_t y, int c) const;  // x and y held inside
};
Samples samplesOf(const qxtest::Bitmap &bitmap);

// Everything the checker needs from before the operation.
struct Snapshot {
    Samples samples;
    std::vector<uint32_t> raw;  // stored values, row by row
};
Snapshot snapshot(const qxtest::Bitmap &bitmap);

using SampleRule = std::function<uint8_t(const Samples &, int32_t x, int32_t y, int c)>;

// Inside the mask every pixel shows the colour the kernel stores for the
// rule's samples (quantised to 5 bits at 16, nearest palette entry for
// palette depths); outside it every stored value is unchanged; at 32 bits
// the fourth byte is kept. Returns a description of the first difference or
// an empty string.
std::string compareFiltered(const qxtest::Bitmap &after, const Snapshot &before,
                            const std::vector<uint8_t> &mask, const SampleRule &rule);

// k-th smallest, k = (N² + 1) / 2, of the clamped N x N window: the literal
// loop over N² positions, and the same multiset counted with each row's and
// column's repeat count (for sides far beyond the bitmap).
uint8_t medianBrute(const Samples &s, int32_t x, int32_t y, int c, int64_t side);
uint8_t medianCounted(const Samples &s, int32_t x, int32_t y, int c, int64_t side);

// The 3 x 3 despeckle rule for samples.
uint8_t despeckleBrute(const Samples &s, int32_t x, int32_t y, int c);

// The 1-bit despeckle on raw stored bits: flips a pixel when at most one of
// its eight clamped neighbours has its value.
uint32_t despeckleBitBrute(const std::vector<uint32_t> &raw, int32_t width, int32_t height,
                           int32_t x, int32_t y);

}  // namespace rankref
