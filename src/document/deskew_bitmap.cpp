// Zo_DeskewBitmap: measures the skew (0..33 %), takes the most frequent
// luminance of the whole bitmap as the fill level (34..66 %) and has the
// kernel rotate the page back (67..100 %). Cost: that of the three stages.
#include "document/skew_measure.h"
#include "histogram/gather_histogram.h"
#include "kernel/kernel_block.h"
#include "qximg.h"

namespace {

// Most frequent luminance of the whole bitmap, the lowest level on ties: the
// region is set aside for the histogram pass and put back whatever happens.
int backgroundLevel(BitmapDescriptor *bitmap, uint32_t *counts, uint32_t &level) {
    const ZoHandle region = bitmap->Region;
    bitmap->Region = 0;
    const int r = qx::GatherHistogram(bitmap, counts, 0, 34, 66);
    bitmap->Region = region;
    if (r != RC_SUCCESS) return r;
    level = 0;
    for (uint32_t v = 1; v < 256; ++v)
        if (counts[v] > counts[level]) level = v;
    return RC_SUCCESS;
}

}  // namespace

extern "C" QXIMG_API int Zo_DeskewBitmap(BitmapDescriptor *bitmap, int32_t *angle) {
    qx::KernelBlock histogram(256 * sizeof(uint32_t));
    if (!histogram) return RC_NO_MEMORY;
    int32_t measured = 0;
    int r = qx::MeasureSkew(bitmap, &measured, 0, 33);
    if (r != RC_SUCCESS) return r;
    if (angle != nullptr) *angle = measured;
    uint32_t level = 0;
    if (measured != 0) {
        r = backgroundLevel(bitmap, histogram.get<uint32_t>(), level);
        if (r != RC_SUCCESS) return r;
    }
    return Zo_TurnBitmap(bitmap, measured, 0, level * 0x010101u, 67, 100);
}
