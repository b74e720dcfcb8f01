// The row loop of the point operations: open a row processor, get the working
// row and span array, begin progress, then per row of the bounds read, change
// inside the spans, write back. Cost: one read, change and write per row.
#pragma once

#include <cstdint>

#include "frame/row_processor.h"
#include "kernel/kernel_block.h"
#include "qxkrn.h"

namespace qx {

// changeRow(row, spans, count, bytesPerPixel) changes one working row; the
// spans are value pairs relative to the row's first pixel. With RowInPlace
// among the flags it must change nothing outside the spans: the row may be
// the stored one. Everything is released on every path; the result is
// RC_SUCCESS, the processor's failure, RC_NO_MEMORY or the callback's refusal.
template <class ChangeRow>
int runRowLoop(BitmapDescriptor *bitmap, uint32_t flags, int32_t fromPercent, int32_t toPercent,
               ChangeRow &&changeRow) {
    // Declared before the processor so that it is closed first, then the
    // buffers are freed.
    KernelBlock row, spans;
    RowProcessorScope processor;
    int r = processor.open(bitmap, flags);
    if (r != RC_SUCCESS) return r;
    const int bytesPerPixel = RowProcessorBytesPerPixel(processor.get());
    row = KernelBlock::adopt(RowProcessorAllocRow(processor.get()));
    if (!row) return RC_NO_MEMORY;
    spans = KernelBlock::adopt(RowProcessorAllocSpans(processor.get()));
    if (!spans) return RC_NO_MEMORY;

    r = RowProcessorBeginRange(processor.get(), fromPercent, toPercent);
    if (r != RC_SUCCESS) return r;
    ZoRect bounds;
    RowProcessorGetBounds(processor.get(), &bounds);
    uint8_t *buffer = row.get();
    int32_t *spanValues = spans.get<int32_t>();
    for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
        uint32_t n = 0;
        if (uint8_t *stored = RowProcessorRowInPlace(processor.get(), y, spanValues, &n)) {
            changeRow(stored, static_cast<const int32_t *>(spanValues), n, bytesPerPixel);
            r = RowProcessorEndRowInPlace(processor.get());
            if (r != RC_SUCCESS) return r;
            continue;
        }
        RowProcessorReadRow(processor.get(), buffer, y, spanValues, &n);
        changeRow(buffer, static_cast<const int32_t *>(spanValues), n, bytesPerPixel);
        r = RowProcessorWriteRow(processor.get(), buffer, y, spanValues, n);
        if (r != RC_SUCCESS) return r;
    }
    return RC_SUCCESS;
}

}  // namespace qx
