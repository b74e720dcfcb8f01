// A PNG's image data made at once: every row filtered into one buffer, then
// compressed into a single zlib stream by libdeflate (several times faster
// than zlib at the same size). O(image bytes) memory twice; the hot loops are
// the row filters and libdeflate's matcher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/png_filter.h"

namespace qxtool {

class PngDeflate {
public:
    // Filtered images above this are written row by row through libpng
    // instead, so a huge image does not need two more copies of itself.
    static constexpr size_t kMaxBytes = size_t{64} << 20;

    // Room for `height` rows of `rowBytes` bytes; false when the image is
    // above kMaxBytes or the memory cannot be had.
    bool begin(size_t rowBytes, uint32_t height, size_t bytesPerPixel, PngFilterRule rule);
    // The next row, unfiltered (rowBytes bytes).
    void addRow(const uint8_t *row);
    // Compresses every row at `level` (0 stored .. 12); false without memory.
    bool finish(int level);

    const uint8_t *data() const { return out_.get(); }
    size_t size() const { return outSize_; }

private:
    size_t rowBytes_ = 0, bpp_ = 1, rows_ = 0, height_ = 0;
    PngFilterRule rule_ = PngFilterRule::None;
    std::unique_ptr<uint8_t[]> filtered_, previous_, out_;
    size_t outSize_ = 0;
};

}  // namespace qxtool
