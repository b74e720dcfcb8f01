// Plain integer references that the table checks qximg and its peers against:
// the operations' tables, the box mean, convolution with truncating or
// nearest division, and despeckle derived from a 3 x 3 median. Each is a
// straightforward loop; cost is linear in the samples (N² for convolution).
#ifndef QXIMG_COMPARE_REFERENCES_H
#define QXIMG_COMPARE_REFERENCES_H

#include <array>
#include <cstdint>

#include "compare_image.h"

namespace cmp {

using Table = std::array<uint8_t, 256>;

Table intensityTable(int32_t change);
Table contrastTable(int32_t change);
Table posterizeTable(uint32_t levels);
Table invertTable();
Table bandTable(uint32_t low, uint32_t high);
Table gammaTable(uint32_t gamma);
Table remapTable();
// Histogram equalisation: ⌊cumulative count x 255 / area⌋.
Table equalizeTable(const uint32_t *counts);

Image applyTable(const Image &image, const Table &table);

// Box mean over N x N with edge samples repeated, window -h .. N - 1 - h,
// h = (N - 1) / 2: rounded down (floor) or to nearest.
Image boxMean(const Image &image, int32_t n, bool nearest);

// Convolution with edge samples repeated: v = S / divisor (toward zero, or to
// nearest when nearest is set) + bias, held within 0 to 255.
Image convolve(const Image &image, const int32_t *coefficients, int32_t n, int32_t divisor,
               int32_t bias, bool nearest);

// A sample becomes its 3 x 3 median when they differ by more than 128.
Image despeckleFromMedian(const Image &image, const Image &median3);

}  // namespace cmp

#endif
