// EXIF orientation: the TIFF header inside the APP1 block, IFD0's entry
// count, and the 12-byte entries until tag 0x0112 (a SHORT, count 1).
// Every read is checked against the block's size first. O(entries).
#include "io/exif_orientation.h"

#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace qxtool {
namespace {

// Finds a JPEG's orientation in the APP1 blocks that libjpeg saved while reading the header.
// jpegOrientation walks the saved markers and hands each APP1 payload to exifOrientation, which
// reads through a bounds-checked Reader in the block's own byte order. Blocks without a usable
// value give 0 and the walk goes on.
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShort = 3;

struct Reader {
    const uint8_t *base;
    size_t size;
    bool little;
    bool read16(size_t at, uint16_t &v) const {
        // Testing at against size first keeps the unsigned subtraction from wrapping.
        if (at > size || size - at < 2) return false;
        v = little ? static_cast<uint16_t>(base[at] | base[at + 1] << 8)
                   : static_cast<uint16_t>(base[at] << 8 | base[at + 1]);
        return true;
    }
    bool read32(size_t at, uint32_t &v) const {
        uint16_t a = 0, b = 0;
        if (!read16(at, a) || !read16(at + 2, b)) return false;
        v = little ? (uint32_t{b} << 16 | a) : (uint32_t{a} << 16 | b);
        return true;
    }
};

}  // namespace

int exifOrientation(const uint8_t *data, size_t size) {
    static const uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    // The 8 extra bytes are the TIFF header, so the direct reads of tiff[0] and tiff[1] stay
    // inside the block.
    if (data == nullptr || size < sizeof kHeader + 8 || std::memcmp(data, kHeader, sizeof kHeader) != 0) return 0;
    const uint8_t *tiff = data + sizeof kHeader;
    Reader r{tiff, size - sizeof kHeader, tiff[0] == 'I'};
    if (!(tiff[0] == 'I' && tiff[1] == 'I') && !(tiff[0] == 'M' && tiff[1] == 'M')) return 0;
    uint16_t magic = 0, count = 0;
    uint32_t ifd = 0;
    if (!r.read16(2, magic) || magic != 42 || !r.read32(4, ifd) || !r.read16(ifd, count)) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Entries follow the 2-byte count: with ifd 8, entry 1 starts at 8 + 2 + 12 = 22.
        const size_t entry = static_cast<size_t>(ifd) + 2 + static_cast<size_t>(i) * 12;
        uint16_t tag = 0, type = 0, value = 0;
        uint32_t n = 0;
        if (!r.read16(entry, tag) || !r.read16(entry + 2, type) || !r.read32(entry + 4, n) ||
            !r.read16(entry + 8, value)) {
            return 0;
        }
        if (tag != kOrientationTag) continue;
        // A single SHORT sits in the first two bytes of the value field, hence the read at entry +
        // 8. The first orientation entry decides, even when its value is invalid.
        return type == kShort && n == 1 && value >= 1 && value <= 8 ? value : 0;
    }
    return 0;
}

void keepExifBlocks(jpeg_decompress_struct *cinfo) { jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF); }

int jpegOrientation(const jpeg_decompress_struct *cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
        if (m->marker != JPEG_APP0 + 1) continue;
        const int o = exifOrientation(m->data, m->data_length);
        // APP1 also carries other data, such as XMP, so a 0 moves on to the next block.
        if (o != 0) return o;
    }
    return 1;
}

}  // namespace qxtool
