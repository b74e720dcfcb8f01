// Histogram-driven adjustments: equalisation, intensity stretch and histogram
// contrast. Each gathers the luminance histogram over progress 0..50, builds
// one 256-entry table and applies it to every component over 51..100 (the
// palette for a palette-based bitmap without a region, else the rows inside
// the region). Cost: two passes over the region; hot loops are the gathering
// and the table application.
//
// Equalisation of an empty region (area 0) returns RC_SUCCESS and leaves the
// bitmap unchanged, as does the stretch of a single occupied value; neither
// reports progress beyond 50 then.
#include "frame/held_bitmap.h"
#include "frame/validate.h"
#include "histogram/adjustment_tables.h"
#include "histogram/gather_histogram.h"
#include "guards/kernel_block.h"
#include "point/lookup_table.h"
#include "qximg.h"

namespace qx {
namespace {

// The common frame: histogram, then table, gathering, `build` (false: leave
// the bitmap as it is), application. The bitmap is held from the gathering
// to the end, so both passes see one region and `build` gets the same
// descriptor copy.
template <class Build>
int adjustByHistogram(BitmapDescriptor *caller, Build build) {
    HeldBitmap held(caller);
    BitmapDescriptor *bitmap = held.get();
    KernelBlock histogramBlock(256 * sizeof(uint32_t), 0);
    if (!histogramBlock) return RC_NO_MEMORY;
    KernelBlock tableBlock(256, 0);
    if (!tableBlock) return RC_NO_MEMORY;
    uint32_t *histogram = histogramBlock.get<uint32_t>();
    uint8_t *table = tableBlock.get();

    const int r = GatherHistogram(bitmap, histogram, ZO_CHANNEL_LUMINANCE, 0, 50);
    if (r != RC_SUCCESS) return r;
    if (!build(bitmap, histogram, table)) return RC_SUCCESS;
    return applyTable(bitmap, table, ZO_CHANNEL_ALL, 51, 100);
}

}  // namespace
}  // namespace qx

extern "C" QXIMG_API int Zo_HistoEqualizeBitmap(BitmapDescriptor *bitmap) {
    qx::OperationScope scope;
    return qx::adjustByHistogram(bitmap, [](BitmapDescriptor *held, uint32_t *histogram,
                                            uint8_t *table) {
        uint64_t area = 0;
        Zo_GetRegionArea(held, &area);
        return qx::buildEqualizeTable(histogram, area, table);
    });
}

extern "C" QXIMG_API int Zo_StretchBitmapIntensity(BitmapDescriptor *bitmap) {
    qx::OperationScope scope;
    return qx::adjustByHistogram(bitmap, [](BitmapDescriptor *, uint32_t *histogram,
                                            uint8_t *table) {
        return qx::buildStretchTable(histogram, table);
    });
}

extern "C" QXIMG_API int Zo_HistoContrastBitmap(BitmapDescriptor *bitmap, int32_t change) {
    qx::OperationScope scope;
    if (change < -1000 || change > 1000) return RC_BAD_PARAMETER;
    return qx::adjustByHistogram(bitmap, [change](BitmapDescriptor *, uint32_t *histogram,
                                                  uint8_t *table) {
        qx::buildContrastTable(histogram, change, table);
        return true;
    });
}
