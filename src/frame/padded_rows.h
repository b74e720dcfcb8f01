// Three source rows of a 3 x 3 window (previous, current, next) over a row
// processor's working rows, each padded with a copy of its first and last
// pixel, plus an output row; rotated by exchanging pointers. O(row) per read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/row_processor.h"
#include "kernel/kernel_block.h"

namespace qx {

// Bytes from one row buffer to the next when several share a block: `bytes`
// rounded up to an odd number of 64-byte cache lines.
size_t oddLineStride(size_t bytes);

class PaddedRows3 {
public:
    // The output buffer, then one block for the three source buffers, each
    // RowBytes + 2 B bytes, spaced an odd number of cache lines apart so that
    // the same byte of the three rows falls in different cache sets.
    // RC_SUCCESS or RC_NO_MEMORY.
    int allocate(const RowProcessor *processor);

    // Reads `row` (a stored row number) into the previous-row buffer, pads it
    // and copies it into the current-row buffer: at the first row the row
    // above is the row itself.
    void readFirst(RowProcessor *processor, int32_t row);
    // Reads `row` into the next-row buffer and pads it.
    void readNext(RowProcessor *processor, int32_t row);
    // previous <- current, current <- next, next <- old previous.
    void rotate();

    // Pixel 0 of each row; pixel -1 and pixel Width are the pads.
    uint8_t *previous() const { return rows_[0] + b_; }
    uint8_t *current() const { return rows_[1] + b_; }
    uint8_t *next() const { return rows_[2] + b_; }
    // The output row handed to RowProcessorWriteRow (no pads in use).
    uint8_t *output() const { return output_.get(); }
    int bytesPerPixel() const { return b_; }

private:
    void pad(uint8_t *row) const;
    KernelBlock output_, sources_;
    uint8_t *rows_[3] = {nullptr, nullptr, nullptr};
    int b_ = 1;
    int32_t width_ = 0;
    uint32_t bytes_ = 0;
};

}  // namespace qx
