// The row loop of the point operations: open a row processor, allocate a
// working row and span array per band, begin progress, then per row of the
// bounds read, change inside the spans, write back, in row bands taken in
// turn by the calling thread's threads. Cost: one read, change and write per
// row, and one wake-up per helper when there is more than one thread.
#pragma once

#include <cstdint>

#include "frame/bands.h"
#include "frame/row_processor.h"
#include "guards/kernel_block.h"
#include "qxkrn.h"

namespace qx {

// A few bands a thread, taken in turn: rows of uneven cost (part of a bitmap
// still in the cache, part not, after it was just written) then spread over
// the threads instead of holding one of them up.
constexpr int32_t kRowBandsPerThread = 4;

// What a band loop knows before its rows run: the rows visited (stored
// rows, bounds.top first) and how they are split.
struct RowBandLayout {
    RowProcessor *processor;
    ZoRect bounds;
    int32_t bands;
    // Stored row of band `band`'s first row.
    int32_t firstRow(int32_t band) const {
        return bounds.top + bandRows(bounds.bottom - bounds.top, bands, band).first;
    }
};

// changeRow(band, row, spans, count, bytesPerPixel) changes one working row
// of band `band`; the spans are value pairs relative to the row's first
// pixel. With RowInPlace among the flags it must change nothing outside the
// spans: the row may be the stored one. Bands run on several threads at once
// and each band's rows in order; changeRow must touch nothing another band
// uses. workPerPixel (about the bytes touched per working pixel, more for
// arithmetic-heavy changes) decides with the row count how many bands pay.
// prepare(layout), on the calling thread before any row, sets up per-band
// state and returns RC_SUCCESS to go on. Everything is released on every
// path; the result is RC_SUCCESS, the processor's failure, RC_NO_MEMORY,
// prepare's failure or the callback's refusal. With one band the reads,
// writes and progress steps are those of a plain loop over the rows.
template <class Prepare, class ChangeRow>
int runRowBands(BitmapDescriptor *bitmap, uint32_t flags, int32_t fromPercent, int32_t toPercent,
                uint64_t workPerPixel, Prepare &&prepare, ChangeRow &&changeRow) {
    // Declared before the processor so that it is closed first, then the
    // buffers are freed.
    KernelBlock rowBlock, spanBlock;
    RowProcessorScope processor;
    int r = processor.open(bitmap, flags);
    if (r != RC_SUCCESS) return r;
    RowProcessor *p = processor.get();
    const int bytesPerPixel = RowProcessorBytesPerPixel(p);
    ZoRect bounds;
    RowProcessorGetBounds(p, &bounds);
    const int32_t rows = bounds.bottom - bounds.top;
    const uint64_t rowWork = static_cast<uint64_t>(bounds.right - bounds.left) *
                             static_cast<uint64_t>(bytesPerPixel) * workPerPixel;
    const int32_t threads = rows > 0 ? bandCount(rows, rowWork) : 1;
    const int32_t bands = bandsInTurn(rows, threads, kRowBandsPerThread);

    // Every band's buffers, allocated here on the calling thread.
    const size_t rowBytes = RowProcessorRowBytes(p);
    if (rowBytes == 0) return RC_NO_MEMORY;
    const size_t rowStride = (rowBytes + 63) & ~size_t{63};
    rowBlock = KernelBlock::array(static_cast<size_t>(bands), rowStride);
    if (!rowBlock) return RC_NO_MEMORY;
    uint32_t maxValues = 0;
    Zo_GetRegionMaxSpanValues(p->Bitmap, &maxValues);
    size_t spanBytes = 0;
    if (!mulSize(static_cast<size_t>(bands) * maxValues, sizeof(int32_t), spanBytes))
        return RC_NO_MEMORY;
    spanBlock = KernelBlock::block(spanBytes);
    if (!spanBlock) return RC_NO_MEMORY;

    const RowBandLayout layout{p, bounds, bands};
    r = prepare(layout);
    if (r != RC_SUCCESS) return r;
    r = RowProcessorBeginRange(p, fromPercent, toPercent);
    if (r != RC_SUCCESS) return r;
    uint8_t *const buffers = rowBlock.get();
    int32_t *const spanArrays = spanBlock.get<int32_t>();
    return runBandsInTurn(p->Progress, rows, threads, bands,
                    [&](int32_t band, int32_t first, int32_t last, BandTicket &ticket) {
                        uint8_t *buffer = buffers + static_cast<size_t>(band) * rowStride;
                        int32_t *spans = spanArrays + static_cast<size_t>(band) * maxValues;
                        const auto *values = static_cast<const int32_t *>(spans);
                        for (int32_t y = bounds.top + first; y < bounds.top + last; ++y) {
                            uint32_t n = 0;
                            if (uint8_t *stored = RowProcessorRowInPlace(p, y, spans, &n)) {
                                changeRow(band, stored, values, n, bytesPerPixel);
                            } else {
                                RowProcessorReadRow(p, buffer, y, spans, &n);
                                changeRow(band, buffer, values, n, bytesPerPixel);
                                RowProcessorStoreRow(p, buffer, y, values, n, spans);
                            }
                            const int rc = ticket.rowDone();
                            if (rc != RC_SUCCESS) return rc;
                        }
                        return RC_SUCCESS;
                    });
}

// The same without per-band state: changeRow(row, spans, count, bytesPerPixel).
template <class ChangeRow>
int runRowLoop(BitmapDescriptor *bitmap, uint32_t flags, int32_t fromPercent, int32_t toPercent,
               uint64_t workPerPixel, ChangeRow &&changeRow) {
    return runRowBands(
        bitmap, flags, fromPercent, toPercent, workPerPixel,
        [](const RowBandLayout &) { return RC_SUCCESS; },
        [&](int32_t, uint8_t *row, const int32_t *spans, uint32_t count, int bytesPerPixel) {
            changeRow(row, spans, count, bytesPerPixel);
        });
}

}  // namespace qx
