// Plain interleaved 8-bit images shared by qximg and its peers, tightly packed
// rows (stride = width x channels). Holding and comparing them is linear in
// their bytes; the hot loop of a comparison is one pass of byte tests.
#ifndef QXIMG_COMPARE_IMAGE_H
#define QXIMG_COMPARE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cmp {

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 1;
    std::vector<uint8_t> pixels;

    Image() = default;
    Image(int32_t w, int32_t h, int32_t c)
        : width(w), height(h), channels(c),
          pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(c)) {}

    size_t stride() const { return static_cast<size_t>(width) * static_cast<size_t>(channels); }
    uint8_t *row(int32_t y) { return pixels.data() + stride() * static_cast<size_t>(y); }
    const uint8_t *row(int32_t y) const {
        return pixels.data() + stride() * static_cast<size_t>(y);
    }
    double pixelCount() const { return static_cast<double>(width) * height; }
    bool empty() const { return pixels.empty(); }
};

// Number of samples in which two images differ, or -1 when their shapes differ.
int64_t countDifferences(const Image &a, const Image &b);

}  // namespace cmp

#endif
