// Brute-force references for the spatial, average and mosaic tests: the
// working samples a filter sees (read through qxtest's own pixel access), the
// filters as plain loops over clamped window positions, and a checker that
// compares a filtered bitmap with the expected samples pixel by pixel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "qximg.h"
#include "qxtest.h"

namespace linearref {

// The kinds of bitmap the filters are compared on.
struct Depth {
    const char *name;
    int32_t bits;   // as for Zo_MakeBitmap (0 = 8-bit gray)
    int32_t order;  // ColorOrder
    enum Palette { None, GrayRamp, Colours } palette;
};
// 1 and 4 bits (gray ramp and colour), 8 gray, 8 colour, 16, 24 and 32 in
// both orders.
const std::vector<Depth> &allDepths();
inline void PrintTo(const Depth &depth, std::ostream *out) { *out << depth.name; }

// An 8-bit gray bitmap holding the given values, rows listed as displayed
// (y = 0 at the top) or as stored.
enum class RowsAre { Shown, Stored };
std::unique_ptr<qxtest::Bitmap> grayBitmap(const std::vector<std::vector<uint32_t>> &rows,
                                           int32_t rowDirection = 0,
                                           RowsAre listed = RowsAre::Shown);

std::unique_ptr<qxtest::Bitmap> makeBitmap(const Depth &depth, int32_t width, int32_t height,
                                           int32_t rowDirection, std::mt19937 &rng);

// A bitmap of the same size, depth, order, direction, palette and pixels.
std::unique_ptr<qxtest::Bitmap> clone(const qxtest::Bitmap &bitmap);

// Region kinds set in display coordinates; the returned mask is by stored
// row (1 = inside), all ones for None.
enum class RegionKind { None, Rect, Mask, Empty };
std::vector<uint8_t> setRegion(qxtest::Bitmap &bitmap, RegionKind kind, std::mt19937 &rng);

// Working samples by stored row: B, G, R, or one gray value when the
// kernel reports the bitmap as grayscale.
struct Samples {
    int32_t width = 0, height = 0, channels = 1;
    std::vector<int32_t> data;
    int32_t at(int64_t x, int64_t y, int c) const;  // x and y held inside
    int32_t &ref(int32_t x, int32_t y, int c);
};
Samples samplesOf(const qxtest::Bitmap &bitmap);

struct Snapshot {
    Samples samples;
    std::vector<uint32_t> raw;  // stored values, row by row
};
Snapshot snapshot(const qxtest::Bitmap &bitmap);

// Inside the mask every pixel holds what the kernel stores for `expected`
// (5-bit fields at 16 bits, nearest palette entry for palette depths, the
// fourth byte kept at 32 bits); outside it nothing changed. Returns the first
// difference or an empty string.
std::string compareFiltered(const qxtest::Bitmap &after, const Snapshot &before,
                            const std::vector<uint8_t> &mask, const Samples &expected);

// A square kernel as plain numbers.
struct Kernel {
    int32_t divisor = 1, bias = 0, side = 3;
    std::vector<int32_t> weights;  // side x side, row by row
};
// A record of ZO_SPATIAL_KERNEL_WORDS(side) words holding the kernel.
std::vector<int32_t> recordOf(const Kernel &kernel);
const SpatialKernel *asRecord(const std::vector<int32_t> &words);

// The convolution by logical rows (bottomUp: stored row H - 1 - y is logical
// row y), window rows and columns clamped, sums in 128 bits.
Samples spatialBrute(const Samples &s, const Kernel &kernel, bool bottomUp);
// floor(S / N^2) over the clamped N x N window, stored rows.
Samples averageBrute(const Samples &s, int64_t side);
// The same from each row's and column's repeat count: for sides far beyond
// the bitmap.
Samples averageCounted(const Samples &s, int64_t side);
// Tiles of side s from the top-left pixel as displayed, floor means.
Samples mosaicBrute(const Samples &s, int64_t side, bool bottomUp);

// Runs a filter of one side argument on random bitmaps of the depth (awkward
// shapes, no region / rect / mask, both row directions, sides drawn from
// `sides`) and compares each result with reference(samples, side, bottomUp).
void expectMatchesReference(
    const Depth &depth, unsigned seed, const std::vector<std::pair<int32_t, int32_t>> &shapes,
    const std::vector<int32_t> &sides, const std::function<int(BitmapDescriptor *, int32_t)> &run,
    const std::function<Samples(const Samples &, int32_t, bool)> &reference);

}  // namespace linearref
