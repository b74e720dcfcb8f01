// What an image file will cost before it is read: its size and the depth of
// the bitmap the tool will hold, from the header alone (libpng, libtiff and
// libjpeg read just their headers; PNM's is parsed here). O(header).
#pragma once

#include <cstdint>
#include <string>

#include "io/image.h"

namespace qxtool {

struct ImageShape {
    FileFormat format = FileFormat::Unknown;
    uint32_t width = 0, height = 0;
    int bits = 0;              // of the bitmap the reader makes: 1, 2, 4, 8, 24 or 32
    uint64_t readerBytes = 0;  // what the reader holds beside the bitmap (a whole
                               // interlaced PNG, libtiff's RGBA raster, JPEG coefficients)
};

// False for anything but a regular file with a header the probe can read
// (a stream, a damaged or unknown file): the reader then has its say.
bool probeImage(const std::string &path, ImageShape &shape);

}  // namespace qxtool
