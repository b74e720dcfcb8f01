// Row loops of the 3 x 3 sample filters: stored rows in increasing order, each
// read and converted once, through a row window (the pair loop's in place
// where rows already are in working form), in row bands.
#include "neighbourhood/window3_rows.h"

#include <algorithm>
#include <cstring>

#include "frame/row_processor.h"
#include "frame/row_window.h"
#include "guards/kernel_block.h"
#include "neighbourhood/filter_bands.h"

namespace qx {

namespace {

// Output rows [y0, y1) of a one-row 3 x 3 kernel over a padded window.
class Rows3Band {
public:
    int open(RowProcessor *p, Row3Kernel kernel, int32_t y0, int32_t y1) {
        kernel_ = kernel;
        b_ = RowProcessorBytesPerPixel(p);
        bytes_ = static_cast<size_t>(p->AreaWidth) * static_cast<size_t>(b_);
        output_ = KernelBlock(RowProcessorRowBytes(p) + 2u * static_cast<size_t>(b_));
        if (!output_ || rows_.reserve(p, RowWindowShape{}, y0, y1) != RC_SUCCESS) return RC_NO_MEMORY;
        return RC_SUCCESS;
    }

    // The rows of other bands this one reads, read before any band stores.
    void readHalo() { rows_.readHalo(); }

    template <class Store>
    int run(int32_t y0, int32_t y1, Store &&store) {
        for (int32_t y = y0; y < y1; ++y) {
            rows_.advance(y);
            kernel_(Rows3{rows_.row(-1), rows_.row(0), rows_.row(1)}, output_.get(), bytes_, b_);
            const int rc = store(output_.get(), y);
            if (rc != RC_SUCCESS) return rc;
        }
        return RC_SUCCESS;
    }

private:
    RowWindow rows_;
    KernelBlock output_;
    Row3Kernel kernel_ = nullptr;
    size_t bytes_ = 0;
    int b_ = 1;
};

}  // namespace

int filterRows3(BitmapDescriptor *bitmap, Row3Kernel kernel) {
    RowProcessorScope processor;
    const int r = processor.open(bitmap, RowWholeBitmap);
    if (r != RC_SUCCESS) return r;
    RowProcessor *p = processor.get();
    FilterBandPlan plan;
    plan.Rows = p->Bounds.bottom;
    plan.WorkPerRow = uint64_t(RowProcessorRowBytes(p)) * 9;
    return runFilterBands<Rows3Band>(p, plan, [&](Rows3Band &band, int32_t y0, int32_t y1) {
        return band.open(p, kernel, y0, y1);
    });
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

namespace {

// Output rows [y0, y1) two at a time: rows y - 1 .. y + 2 from a window of
// padded copies, or, where stored rows are working rows at least three
// pixels wide, from a window in place (each pair's second row copied before
// it is stored, for the next pair's row above).
class RowPairsBand {
public:
    int open(RowProcessor *p, Row3PairKernel pair, Row3Kernel single, int32_t y0, int32_t y1) {
        pair_ = pair;
        single_ = single;
        const size_t rowBytes = RowProcessorRowBytes(p);
        if (rowBytes == 0) return RC_NO_MEMORY;
        b_ = RowProcessorBytesPerPixel(p);
        const size_t pixel = static_cast<size_t>(b_);
        const size_t width = static_cast<size_t>(p->AreaWidth);
        bytes_ = width * pixel;
        // Two output rows spaced an odd number of cache lines apart.
        stride_ = oddLineStride(rowBytes + 2 * pixel);
        outputs_ = KernelBlock::array(2, stride_);
        if (!outputs_) return RC_NO_MEMORY;
        RowWindowShape shape;
        shape.last = 2;
        shape.inPlaceRows = width >= 3 ? 2 : 0;
        return rows_.reserve(p, shape, y0, y1) == RC_SUCCESS ? RC_SUCCESS : RC_NO_MEMORY;
    }

    // The rows of other bands this one reads, read before any band stores.
    void readHalo() { rows_.readHalo(); }

    template <class Store>
    int run(int32_t y0, int32_t y1, Store &&store) {
        uint8_t *top = outputs_.get(), *bottom = top + stride_;
        const size_t pixel = static_cast<size_t>(b_);
        for (int32_t y = y0; y < y1; y += 2) {
            rows_.advance(y);
            const bool both = y + 1 < y1;
            if (rows_.inPlace()) {
                const uint8_t *source[4] = {rows_.row(-1), rows_.row(0), rows_.row(1), rows_.row(2)};
                pairFromStoredRows(source, both, top, bottom, bytes_, pixel, pair_, single_);
            } else if (both) {
                pair_(Rows4{rows_.row(-1), rows_.row(0), rows_.row(1), rows_.row(2)}, top, bottom,
                      bytes_, b_);
            } else {
                single_(Rows3{rows_.row(-1), rows_.row(0), rows_.row(1)}, top, bytes_, b_);
            }
            int rc = store(top, y);
            if (rc != RC_SUCCESS) return rc;
            if (!both) continue;
            rc = store(bottom, y + 1);
            if (rc != RC_SUCCESS) return rc;
        }
        return RC_SUCCESS;
    }

private:
    RowWindow rows_;
    KernelBlock outputs_;
    Row3PairKernel pair_ = nullptr;
    Row3Kernel single_ = nullptr;
    size_t bytes_ = 0, stride_ = 0;
    int b_ = 1;
};

}  // namespace

int filterRowPairs3(BitmapDescriptor *bitmap, Row3PairKernel pair, Row3Kernel single) {
    RowProcessorScope processor;
    const int r = processor.open(bitmap, RowWholeBitmap | RowInPlace);
    if (r != RC_SUCCESS) return r;
    RowProcessor *p = processor.get();
    FilterBandPlan plan;
    plan.Rows = p->Bounds.bottom;
    plan.WorkPerRow = uint64_t(RowProcessorRowBytes(p)) * 9;
    return runFilterBands<RowPairsBand>(p, plan, [&](RowPairsBand &band, int32_t y0, int32_t y1) {
        return band.open(p, pair, single, y0, y1);
    });
}

}  // namespace qx
