// Padded three-row window: one read and two pixel copies per row, pointer
// rotation instead of copies; the three source rows share one block.
#include "frame/padded_rows.h"

#include <cstring>

namespace qx {

// Rounds up to whole 64-byte lines, then to an odd number of them: 100 bytes need 2 lines, so 3
// are taken and the result is 192. The odd count keeps the same column of neighbouring rows in
// different cache sets.
size_t oddLineStride(size_t bytes) {
    constexpr size_t line = 64;
    size_t lines = bytes / line + (bytes % line != 0);
    if (lines % 2 == 0) ++lines;
    return lines * line;
}

int PaddedRows3::allocate(const RowProcessor *p) {
    b_ = RowProcessorBytesPerPixel(p);
    width_ = p->AreaWidth;
    bytes_ = RowProcessorRowBytes(p) + 2u * static_cast<uint32_t>(b_);
    if (RowProcessorRowBytes(p) == 0) return RC_NO_MEMORY;
    output_ = KernelBlock(bytes_);
    if (!output_) return RC_NO_MEMORY;
    const size_t stride = oddLineStride(bytes_);
    sources_ = KernelBlock::array(3, stride);
    if (!sources_) return RC_NO_MEMORY;
    for (size_t i = 0; i < 3; ++i) rows_[i] = sources_.get() + i * stride;
    return RC_SUCCESS;
}

// Here row points at the first real pixel, with b_ bytes of room before it and after the last one.
// At width 1 both sides repeat the same pixel.
void PaddedRows3::pad(uint8_t *row) const {
    std::memcpy(row - b_, row, static_cast<size_t>(b_));
    std::memcpy(row + static_cast<size_t>(width_) * b_, row + static_cast<size_t>(width_ - 1) * b_,
                static_cast<size_t>(b_));
}

void PaddedRows3::readFirst(RowProcessor *p, int32_t row) {
    RowProcessorReadRow(p, previous(), row, nullptr, nullptr);
    pad(previous());
    // The first row also stands in for its missing neighbour above; copying bytes_ takes the
    // padding along.
    std::memcpy(rows_[1], rows_[0], bytes_);
}

void PaddedRows3::readNext(RowProcessor *p, int32_t row) {
    RowProcessorReadRow(p, next(), row, nullptr, nullptr);
    pad(next());
}

// The oldest buffer moves to rows_[2] with stale contents, ready to be overwritten.
void PaddedRows3::rotate() {
    uint8_t *old = rows_[0];
    rows_[0] = rows_[1];
    rows_[1] = rows_[2];
    rows_[2] = old;
}

}  // namespace qx
