// The image codecs PDF pages carry, over memory buffers: CCITT fax through
// libtiff (the data wrapped as a one-strip TIFF) and JPEG through libjpeg.
// O(pixels) per call; the hot loops are the libraries' coders.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/outcome.h"

namespace qxtool {

struct FaxParams {
    int k = 0;            // < 0 Group 4, 0 Group 3 one-dimensional, > 0 Group 3 two-dimensional
    uint32_t columns = 0, rows = 0;
    bool byteAlign = false;  // rows start on a byte boundary
};

// Rows of 1 bit per pixel, most significant bit first, (columns + 7) / 8
// bytes each, 1 where the fax has black. False with the reason otherwise.
bool decodeFax(const uint8_t *data, size_t size, const FaxParams &params,
               std::vector<uint8_t> &rows, std::string &why);

// Group 4 data for `rows` rows of `columns` pixels; row(y) gives (columns +
// 7) / 8 bytes with 1 bits black.
bool encodeG4(uint32_t columns, uint32_t rows, const std::function<const uint8_t *(uint32_t)> &row,
              std::string &data, std::string &why);

struct JpegPixels {
    uint32_t width = 0, height = 0;
    int components = 0;  // 1 gray, 3 RGB, 4 CMYK as stored
    std::vector<uint8_t> samples;  // rows of width * components bytes
};

// Decodes a JPEG held in memory. `fits` is asked about the size before any
// pixel memory is taken and may refuse it with its own failure.
Outcome decodeJpeg(const std::string &path, const uint8_t *data, size_t size,
                   const std::function<Outcome(uint32_t, uint32_t)> &fits, JpegPixels &out);

// Encodes rows of 1 (gray) or 3 (R, G, B) bytes per pixel.
bool encodeJpeg(uint32_t width, uint32_t height, int components, int quality,
                const std::function<const uint8_t *(uint32_t)> &row, std::string &data,
                std::string &why);

}  // namespace qxtool
