// A PNG's image data read at once: the IDAT chunks after the one libpng
// stopped at gathered (each chunk's CRC checked), inflated in one call by
// libdeflate (its Adler-32 checked too) and every row unfiltered in place.
// O(image bytes) memory about twice; the hot loops are libdeflate's decoder
// and the Paeth and Average filters of 8-bit rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace qxtool {

class PngInflate {
public:
    // Images whose rows take more than this are read row by row through
    // libpng instead (the same bound as the writer's).
    static constexpr size_t kMaxBytes = size_t{64} << 20;

    // Whether an image of `height` rows of `rowBytes` bytes is read here.
    static bool fits(size_t rowBytes, uint32_t height);

    // Reads from `file`, just past the header of the first IDAT chunk of
    // `idatLength` bytes, to the end of the file's IEND chunk; false with
    // `why` set when the data is truncated or corrupt or memory is short.
    bool read(FILE *file, uint32_t idatLength, size_t rowBytes, uint32_t height, size_t bytesPerPixel,
              std::string &why);

    // Row y, unfiltered (rowBytes bytes).
    const uint8_t *row(uint32_t y) const { return rows_.get() + static_cast<size_t>(y) * (rowBytes_ + 1) + 1; }

private:
    size_t rowBytes_ = 0;
    std::unique_ptr<uint8_t[]> rows_;  // each row's filter byte, then the row
};

}  // namespace qxtool
