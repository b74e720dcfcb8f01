// Padded three-row window: one read and two pixel copies per row, pointer
// rotation instead of copies.
#include "frame/padded_rows.h"

#include <cstring>

namespace qx {

int PaddedRows3::allocate(const RowProcessor *p) {
    b_ = RowProcessorBytesPerPixel(p);
    width_ = p->AreaWidth;
    bytes_ = RowProcessorRowBytes(p) + 2u * static_cast<uint32_t>(b_);
    if (RowProcessorRowBytes(p) == 0) return RC_NO_MEMORY;
    output_ = KernelBlock(bytes_);
    if (!output_) return RC_NO_MEMORY;
    for (int i = 0; i < 3; ++i) {
        blocks_[i] = KernelBlock(bytes_);
        if (!blocks_[i]) return RC_NO_MEMORY;
        rows_[i] = blocks_[i].get();
    }
    return RC_SUCCESS;
}

void PaddedRows3::pad(uint8_t *row) const {
    std::memcpy(row - b_, row, static_cast<size_t>(b_));
    std::memcpy(row + static_cast<size_t>(width_) * b_, row + static_cast<size_t>(width_ - 1) * b_,
                static_cast<size_t>(b_));
}

void PaddedRows3::readFirst(RowProcessor *p, int32_t row) {
    RowProcessorReadRow(p, previous(), row, nullptr, nullptr);
    pad(previous());
    std::memcpy(rows_[1], rows_[0], bytes_);
}

void PaddedRows3::readNext(RowProcessor *p, int32_t row) {
    RowProcessorReadRow(p, next(), row, nullptr, nullptr);
    pad(next());
}

void PaddedRows3::rotate() {
    uint8_t *old = rows_[0];
    rows_[0] = rows_[1];
    rows_[1] = rows_[2];
    rows_[2] = old;
}

}  // namespace qx
