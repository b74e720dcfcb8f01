// Zo_GetBitmapHistogram: the 256 counters of one channel (0 luminance, 1 red,
// 2 green, 3 blue) inside the region, over the whole progress range. Cost and
// hot loop are those of GatherHistogram.
#include "frame/held_bitmap.h"
#include "histogram/gather_histogram.h"
#include "qximg.h"

extern "C" QXIMG_API int Zo_GetBitmapHistogram(BitmapDescriptor *bitmap, uint32_t *counts,
                                               uint32_t channel) {
    qx::OperationScope scope;
    return qx::GatherHistogram(bitmap, counts, channel, 0, 100);
}
