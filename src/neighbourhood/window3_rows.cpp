// Row loops of the 3 x 3 sample filters: stored rows in increasing order, each
// read and converted once (the one-row loop through a row window; the pair
// loop repeats edge rows by pointer, and reads rows already in working form
// where they are stored).
#include "neighbourhood/window3_rows.h"

#include <algorithm>
#include <cstring>

#include "frame/row_processor.h"
#include "frame/row_window.h"
#include "kernel/kernel_block.h"

namespace qx {

int filterRows3(BitmapDescriptor *bitmap, Row3Kernel kernel) {
    RowProcessorScope processor;
    int r = processor.open(bitmap, RowWholeBitmap);
    if (r != RC_SUCCESS) return r;
    RowProcessor *p = processor.get();
    const int b = RowProcessorBytesPerPixel(p);
    const size_t bytes = static_cast<size_t>(p->AreaWidth) * static_cast<size_t>(b);
    const int32_t height = p->Bounds.bottom;
    KernelBlock output(RowProcessorRowBytes(p) + 2u * static_cast<size_t>(b));
    RowWindow rows;
    if (!output || rows.open(p, RowWindowShape{}, 0, height) != RC_SUCCESS) return RC_NO_MEMORY;
    r = RowProcessorBegin(p);
    if (r != RC_SUCCESS) return r;

    for (int32_t y = 0; y < height; ++y) {
        rows.advance(y);
        kernel(Rows3{rows.row(-1), rows.row(0), rows.row(1)}, output.get(), bytes, b);
        r = RowProcessorWriteRow(p, output.get(), y, nullptr, 0);
        if (r != RC_SUCCESS) return r;
    }
    return RC_SUCCESS;
}

namespace {

// Rows y and y + 1 (or y alone) from the stored rows themselves: the pixels
// between the first and the last from the rows in place, and those two, whose
// windows reach past the row, from three-pixel copies padded at the edge.
void pairFromStoredRows(const uint8_t *const source[4], bool both, uint8_t *top, uint8_t *bottom,
                        size_t bytes, size_t pixel, Row3PairKernel pair, Row3Kernel single) {
    const int b = static_cast<int>(pixel);
    const size_t inner = bytes - 2 * pixel;
    if (both) {
        pair(Rows4{source[0] + pixel, source[1] + pixel, source[2] + pixel, source[3] + pixel},
             top + pixel, bottom + pixel, inner, b);
    } else {
        single(Rows3{source[0] + pixel, source[1] + pixel, source[2] + pixel}, top + pixel, inner, b);
    }
    // Edge windows: pixels (0, 0, 1) and (W - 2, W - 1, W - 1) of each row.
    uint8_t edge[2][4][9];
    for (int k = 0; k < 4; ++k) {
        const uint8_t *row = source[k];
        std::memcpy(edge[0][k], row, pixel);
        std::memcpy(edge[0][k] + pixel, row, 2 * pixel);
        std::memcpy(edge[1][k], row + bytes - 2 * pixel, 2 * pixel);
        std::memcpy(edge[1][k] + 2 * pixel, row + bytes - pixel, pixel);
    }
    for (int side = 0; side < 2; ++side) {
        const size_t at = side == 0 ? 0 : bytes - pixel;
        uint8_t(*e)[9] = edge[side];
        if (both) {
            pair(Rows4{e[0] + pixel, e[1] + pixel, e[2] + pixel, e[3] + pixel}, top + at,
                 bottom + at, pixel, b);
        } else {
            single(Rows3{e[0] + pixel, e[1] + pixel, e[2] + pixel}, top + at, pixel, b);
        }
    }
}

}  // namespace

int filterRowPairs3(BitmapDescriptor *bitmap, Row3PairKernel pair, Row3Kernel single) {
    RowProcessorScope processor;
    int r = processor.open(bitmap, RowWholeBitmap | RowInPlace);
    if (r != RC_SUCCESS) return r;
    RowProcessor *p = processor.get();
    const size_t rowBytes = RowProcessorRowBytes(p);
    if (rowBytes == 0) return RC_NO_MEMORY;
    const int b = RowProcessorBytesPerPixel(p);
    const size_t pixel = static_cast<size_t>(b);
    const size_t width = static_cast<size_t>(p->AreaWidth), bytes = width * pixel;
    // Stored rows that already are working rows are read where they are.
    const bool inPlace = width >= 3 && RowProcessorRowInPlace(p, 0, nullptr, nullptr) != nullptr;
    // Two output rows, then either one held row (in place) or a row window
    // of four padded source rows, rows spaced an odd number of cache lines
    // apart.
    const size_t stride = oddLineStride(rowBytes + 2 * pixel);
    KernelBlock outputs = KernelBlock::array(2, stride);
    if (!outputs) return RC_NO_MEMORY;
    KernelBlock heldRow;
    RowWindow rows;
    if (inPlace) {
        heldRow = KernelBlock(stride);
        if (!heldRow) return RC_NO_MEMORY;
    } else {
        RowWindowShape shape;
        shape.last = 2;
        if (rows.open(p, shape, 0, p->Bounds.bottom) != RC_SUCCESS) return RC_NO_MEMORY;
    }
    r = RowProcessorBegin(p);
    if (r != RC_SUCCESS) return r;

    uint8_t *top = outputs.get(), *bottom = top + stride;
    const int32_t height = p->Bounds.bottom;
    auto stored = [&](int32_t row) {
        return static_cast<const uint8_t *>(
            RowProcessorRowInPlace(p, std::clamp(row, 0, height - 1), nullptr, nullptr));
    };
    // In place, row y + 1 is written before the next pair reads it as its
    // row above: its old bytes are kept in the held row for that.
    uint8_t *held = heldRow.get();
    for (int32_t y = 0; y < height; y += 2) {
        if (inPlace) {
            const uint8_t *source[4] = {y == 0 ? stored(0) : held, stored(y), stored(y + 1),
                                        stored(y + 2)};
            const bool both = y + 1 < height;
            pairFromStoredRows(source, both, top, bottom, bytes, pixel, pair, single);
            r = RowProcessorWriteRow(p, top, y, nullptr, 0);
            if (r != RC_SUCCESS) return r;
            if (!both) continue;
            std::memcpy(held, source[2], bytes);
            r = RowProcessorWriteRow(p, bottom, y + 1, nullptr, 0);
            if (r != RC_SUCCESS) return r;
            continue;
        }
        rows.advance(y);
        if (y + 1 < height) {
            pair(Rows4{rows.row(-1), rows.row(0), rows.row(1), rows.row(2)}, top, bottom, bytes, b);
            r = RowProcessorWriteRow(p, top, y, nullptr, 0);
            if (r != RC_SUCCESS) return r;
            r = RowProcessorWriteRow(p, bottom, y + 1, nullptr, 0);
        } else {
            single(Rows3{rows.row(-1), rows.row(0), rows.row(1)}, top, bytes, b);
            r = RowProcessorWriteRow(p, top, y, nullptr, 0);
        }
        if (r != RC_SUCCESS) return r;
    }
    return RC_SUCCESS;
}

}  // namespace qx
