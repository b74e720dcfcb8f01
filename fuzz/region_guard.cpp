// Remembers the pixels outside a region and tells whether they changed.
// O(pixels) per snapshot and check; the hot loop compares the bits of one
// pixel at a time (bitmaps here are at most 256 x 64).
#include "region_guard.h"

namespace qxfuzz {
namespace {

// Bit i of a row, the first pixel in the most significant bit of byte 0.
bool bitAt(const uint8_t *row, size_t i) { return (row[i >> 3] >> (7 - (i & 7))) & 1; }

std::vector<uint8_t> paletteOf(const BitmapDescriptor &d) {
    std::vector<uint8_t> entries(1024, 0);
    Zo_ReadBitmapColors(&d, 0, 256, entries.data());
    return entries;
}

}  // namespace

RegionGuard::RegionGuard(const BitmapDescriptor &d)
    : rowBytes_(static_cast<size_t>(d.BytesPerLine)) {
    const size_t width = static_cast<size_t>(d.Width);
    rows_.assign(rowBytes_ * static_cast<size_t>(d.Height), 0);
    inside_.assign(width * static_cast<size_t>(d.Height), 0);
    uint32_t most = 2;
    Zo_GetRegionMaxSpanValues(&d, &most);
    std::vector<int32_t> spans(most + 2);
    for (int32_t y = 0; y < d.Height; ++y) {
        Zo_ReadBitmapRow(&d, rows_.data() + rowBytes_ * size_t(y), y, static_cast<uint32_t>(rowBytes_));
        uint32_t count = most;
        if (Zo_GetRegionRowSpans(&d, y, spans.data(), &count) != RC_SUCCESS) count = 0;
        uint8_t *in = inside_.data() + width * size_t(y);
        for (uint32_t k = 0; k + 1 < count; k += 2)
            for (int32_t x = spans[k]; x < spans[k + 1]; ++x)
                if (x >= 0 && size_t(x) < width) in[x] = 1;
    }
    palette_ = paletteOf(d);
}

bool RegionGuard::outsideUnchanged(const BitmapDescriptor &d) const {
    if (paletteOf(d) != palette_) return false;
    const size_t width = static_cast<size_t>(d.Width), bits = static_cast<size_t>(d.BitsPerPixel);
    std::vector<uint8_t> row(rowBytes_);
    for (int32_t y = 0; y < d.Height; ++y) {
        Zo_ReadBitmapRow(&d, row.data(), y, static_cast<uint32_t>(rowBytes_));
        const uint8_t *was = rows_.data() + rowBytes_ * size_t(y);
        const uint8_t *in = inside_.data() + width * size_t(y);
        for (size_t x = 0; x < width; ++x) {
            if (in[x]) continue;
            for (size_t b = x * bits; b < (x + 1) * bits; ++b)
                if (bitAt(row.data(), b) != bitAt(was, b)) return false;
        }
    }
    return true;
}

}  // namespace qxfuzz
