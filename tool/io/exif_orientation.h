// The orientation tag of a JPEG's EXIF block (APP1 "Exif"): a small parser
// that reads only IFD0 and checks every offset against the block's end.
// O(entries of IFD0); no other loops.
#pragma once

#include <cstddef>
#include <cstdint>

struct jpeg_decompress_struct;

namespace qxtool {

// 1..8 from an APP1 payload (starting with "Exif\0\0"), or 0 when the block
// is not EXIF, holds no orientation, or is malformed.
int exifOrientation(const uint8_t *data, size_t size);

// Asks libjpeg to keep APP1 blocks (call before jpeg_read_header).
void keepExifBlocks(jpeg_decompress_struct *cinfo);
// The orientation from the APP1 blocks libjpeg kept, 1 when none says.
int jpegOrientation(const jpeg_decompress_struct *cinfo);

}  // namespace qxtool
