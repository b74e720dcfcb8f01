// Constant rows and region-clipped row stores of the 1-bit algorithms.
#include "document/binary_bits_common.h"

#include <cstring>

#include "frame/validate.h"

namespace qx {

void writeConstantRows(BitmapDescriptor *bitmap, uint8_t *row, bool bright, bool reversed) {
    const uint32_t bytes = static_cast<uint32_t>(bitmap->BytesPerLine);
    std::memset(row, bright != reversed ? 0xFF : 0x00, bytes);
    for (int32_t y = 0; y < bitmap->Height; ++y) Zo_WriteBitmapRow(bitmap, row, y, bytes);
}

int BitRowWriter::begin() {
    return progress_.begin(0, 100, static_cast<uint32_t>(bitmap_->Height));
}

int BitRowWriter::write(const uint8_t *row, int32_t y) {
    const int32_t stored = storedRow(bitmap_, y);
    uint32_t count = 0;
    Zo_GetRegionRowSpans(bitmap_, stored, spans_, &count);
    Zo_WriteRegionRowSpans(bitmap_, row, stored, 0, spans_, count);
    return progress_.step();
}

size_t bitSpanBytes(const BitmapDescriptor *bitmap) {
    uint32_t values = 0;
    Zo_GetRegionMaxSpanValues(bitmap, &values);
    return size_t(values) * sizeof(int32_t);
}

}  // namespace qx
