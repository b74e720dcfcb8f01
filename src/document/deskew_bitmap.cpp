// Zo_DeskewBitmap: measures the skew (0..33 %), takes the most frequent
// luminance of the whole bitmap as the fill level (34..66 %) and has the
// kernel rotate the page back (67..100 %). Cost: that of the three stages.
//
// The bitmap is held from the measurement to the rotation, so the three
// stages see one image, and every stage works on a private copy of the
// descriptor: the caller's descriptor is never written, which other threads
// may be reading at the same time.
#include "document/skew_measure.h"
#include "frame/held_bitmap.h"
#include "histogram/gather_histogram.h"
#include "guards/kernel_block.h"
#include "qximg.h"

namespace {

// Most frequent luminance of the whole bitmap, the lowest level on ties: the
// histogram is gathered on a copy of the descriptor without its region.
int backgroundLevel(const BitmapDescriptor *bitmap, uint32_t *counts, uint32_t &level) {
    BitmapDescriptor whole = *bitmap;
    whole.Region = 0;
    const int r = qx::GatherHistogram(&whole, counts, 0, 34, 66);
    if (r != RC_SUCCESS) return r;
    level = 0;
    for (uint32_t v = 1; v < 256; ++v)
        if (counts[v] > counts[level]) level = v;
    return RC_SUCCESS;
}

}  // namespace

extern "C" QXIMG_API int Zo_DeskewBitmap(BitmapDescriptor *caller, int32_t *angle) {
    qx::OperationScope scope;
    qx::KernelBlock histogram(256 * sizeof(uint32_t));
    if (!histogram) return RC_NO_MEMORY;
    qx::HeldBitmap held(caller);
    BitmapDescriptor *bitmap = held.get();
    int32_t measured = 0;
    int r = qx::MeasureSkew(bitmap, &measured, 0, 33);
    if (r != RC_SUCCESS) return r;
    if (angle != nullptr) *angle = measured;
    uint32_t level = 0;
    if (measured != 0) {
        r = backgroundLevel(bitmap, histogram.get<uint32_t>(), level);
        if (r != RC_SUCCESS) return r;
    }
    r = Zo_TurnBitmap(bitmap, measured, 0, level * 0x010101u, 67, 100);
    // The kernel's rotation reports to the callback too: a bitmap discarded
    // or remade there was left alone (the copy names the old storage).
    if (r == RC_SUCCESS && !qx::OperationScope::intact()) return RC_BAD_BITMAP;
    return r;
}
