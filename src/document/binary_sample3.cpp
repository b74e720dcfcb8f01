// Binary filter, 3 x 3 element, on working rows: a three-row window of
// padded logical rows (frame/row_window.h), each read once. Per row one pass
// when the element is a rectangle with one offset (binary_sample_rect.h),
// else a handful of vector passes (binary_sample_row.h). Rows run in bands
// on the calling thread's thread count, each band with its own window.
#include <algorithm>

#include "frame/band_states.h"
#include "document/binary_plan.h"
#include "document/binary_sample.h"
#include "document/binary_sample_rect.h"
#include "document/binary_sample_row.h"
#include "document/row_groups.h"
#include "document/sample_bands.h"
#include "frame/row_processor.h"
#include "frame/row_window.h"
#include "frame/validate.h"

namespace qx {
namespace {

// What every band shares.
struct Sample3Shared {
    SampleRowWork work;  // without scratch rows
    SampleRect rect;
    bool isRect;
    SampleRectRow rectRow;
    size_t scratchBytes;
};

// One band's window and scratch rows.
struct Sample3Band {
    RowWindow rows;
    SampleRowWork work;
    KernelBlock output, vertical, doubling, spans;

    int open(RowProcessor *p, const Sample3Shared &s, BandRows band) {
        work = s.work;
        output = KernelBlock(s.scratchBytes);
        vertical = KernelBlock(s.scratchBytes);
        doubling = KernelBlock(s.scratchBytes);
        spans = KernelBlock::adopt(RowProcessorAllocSpans(p));
        if (!output || !vertical || !doubling || !spans) return RC_NO_MEMORY;
        work.vertical = vertical.get() + work.bytesPerPixel;
        work.doubling = doubling.get();
        RowWindowShape shape;
        shape.logical = true;
        return rows.reserve(p, shape, band.first, band.last);
    }
    void readHalo() { rows.readHalo(); }

    int run(RowProcessor *p, BitmapDescriptor *bitmap, const Sample3Shared &s, int32_t first,
            int32_t last, GroupTicket &ticket) {
        const ElementPlan &plan = *work.plan;
        const size_t rowBytes = size_t(work.width) * size_t(work.bytesPerPixel);
        for (int32_t y = first; y < last; ++y) {
            rows.advance(y);
            const uint8_t *window[3] = {rows.row(-1), rows.row(0), rows.row(1)};
            const uint8_t *const *byDy = window + (plan.dyMin + 1);
            // Straight into the stored row when it may take the whole output row.
            const int32_t stored = storedRow(bitmap, y);
            uint8_t *whole = wholeStoredRow(p, stored);
            uint8_t *out = whole != nullptr ? whole : output.get();
            if (s.isRect) {
                const uint8_t *rectRows[3] = {byDy[s.rect.rowIndex[0]], byDy[s.rect.rowIndex[1]],
                                              byDy[s.rect.rowIndex[2]]};
                s.rectRow(out, rectRows, s.rect.columns, rowBytes, s.rect.offset, s.rect.maximum,
                          work.vertical);
            } else {
                filterSampleRow(work, byDy, out);
            }
            if (whole == nullptr)
                RowProcessorStoreRow(p, output.get(), stored, nullptr, 0, spans.get<int32_t>());
            const int r = ticket.rowDone(y);
            if (r != RC_SUCCESS) return r;
        }
        return RC_SUCCESS;
    }
};

}  // namespace

int binaryFilterSamples3(BitmapDescriptor *bitmap, const BinaryElement &element) {
    RowProcessorScope processor;
    int r = processor.open(bitmap, RowWholeBitmap | RowInPlace);
    if (r != RC_SUCCESS) return r;
    RowProcessor *p = processor.get();

    const int32_t width = bitmap->Width, height = bitmap->Height;
    const int32_t b = RowProcessorBytesPerPixel(p);
    Sample3Shared s;
    s.scratchBytes = size_t(RowProcessorRowBytes(p)) + 2u * size_t(b);
    ElementPlan plan;
    if (buildSamplePlan(element, width, height, plan) != RC_SUCCESS) return RC_NO_MEMORY;

    SampleRowWork &work = s.work;
    work.plan = &plan;
    work.kernels = &sampleKernels();
    work.width = width;
    work.bytesPerPixel = b;
    work.padLeft = std::max(0, -plan.dxMin);
    work.padRight = std::max(0, plan.dxMax);
    s.isRect = sampleRectOf(plan, b, s.rect);
    s.rectRow = sampleRectRow();

    const RowGroups groups = planRowGroups(height, uint64_t(s.scratchBytes) * 4);
    return runSampleBands<Sample3Band>(
        p, height, groups, [&](Sample3Band &band, BandRows rows) { return band.open(p, s, rows); },
        [&](Sample3Band &band, int32_t first, int32_t last, GroupTicket &ticket) {
            return band.run(p, bitmap, s, first, last, ticket);
        });
}

}  // namespace qx
