// Zo_MeasureSkew and Zo_StraightenBitmap: the skew search's 47 scores judged
// (confidence, verdict, fine angle), then for straightening the background
// level and the kernel's rotation, only when the verdict asks for it. Cost:
// the search (O(47 x pixels)), a histogram and a rotation when turning.
// Both hold the bitmap throughout and never write the caller's descriptor.
#include "cleanup/rect_copy.h"
#include "cleanup/skew_verdict.h"
#include "document/skew_measure.h"
#include "frame/held_bitmap.h"
#include "frame/progress.h"
#include "frame/validate.h"
#include "histogram/gather_histogram.h"
#include "guards/kernel_block.h"
#include "qxclean.h"

namespace {

constexpr uint32_t kMeasureFlags = ZO_SKEW_FINE;
constexpr uint32_t kStraightenFlags = ZO_SKEW_FINE | ZO_SKEW_FORCE | ZO_SKEW_FILL;

int measure(BitmapDescriptor *bitmap, ZoSkewMeasure &out, uint32_t flags, int32_t from, int32_t to) {
    qx::SkewScores scores;
    const int r = qx::scoreSkewSlopes(bitmap, scores, from, to);
    if (r != RC_SUCCESS) return r;
    const qx::SkewJudgement j = qx::judgeSkew(scores);
    out = ZoSkewMeasure{};
    out.coarseAngle = qx::skewAngleForSlope(j.slope, bitmap->RowDirection);
    out.angle = (flags & ZO_SKEW_FINE) ? qx::skewAngleForFineSlope(j.fineSlope, bitmap->RowDirection)
                                       : out.coarseAngle;
    out.confidence = j.confidence;
    out.atLimit = j.slope == qx::kSkewMaxSlope || j.slope == -qx::kSkewMaxSlope;
    if (j.verdict == ZO_SKEW_NOT_TEXT) out.verdict = ZO_SKEW_NOT_TEXT;
    else out.verdict = (out.angle > -ZO_SKEW_LEVEL_LIMIT && out.angle < ZO_SKEW_LEVEL_LIMIT) ? ZO_SKEW_LEVEL
                                                                                          : ZO_SKEW_SKEWED;
    return RC_SUCCESS;
}

// The measurement inside the region: of the bitmap itself without one, else
// of a copy of the region's bounding rectangle (rows in the same order, so
// the angle's sign holds); an empty region has no lines.
int measureRegion(BitmapDescriptor *bitmap, ZoSkewMeasure &out, uint32_t flags, int32_t from, int32_t to) {
    if (bitmap->Region == 0) return measure(bitmap, out, flags, from, to);
    ZoRect stored{};
    if (Zo_GetRegionBounds(bitmap, nullptr, &stored) != RC_SUCCESS) return RC_BAD_BITMAP;
    if (stored.right <= stored.left || stored.bottom <= stored.top) {
        qx::ProgressStepper progress;
        const int r = progress.begin(from, to, 0);
        if (r != RC_SUCCESS) return r;
        out = ZoSkewMeasure{};
        out.verdict = ZO_SKEW_NOT_TEXT;
        return RC_SUCCESS;
    }
    ZoRect shown = stored;
    if (bitmap->RowDirection == ZO_ROWS_BOTTOM_UP) {
        shown.top = bitmap->Height - stored.bottom;
        shown.bottom = bitmap->Height - stored.top;
    }
    qx::PendingBitmap part;
    const int r = qx::copyRect(bitmap, shown, part, nullptr);
    if (r != RC_SUCCESS) return r;
    return measure(part.desc(), out, flags, from, to);
}

// Most frequent luminance of the whole bitmap as a gray fill, the lowest
// level on ties: counted on a private copy of the descriptor without its
// region, so the caller's descriptor is never written.
int backgroundFill(const BitmapDescriptor *bitmap, uint32_t &fill) {
    qx::KernelBlock histogram(256 * sizeof(uint32_t));
    if (!histogram) return RC_NO_MEMORY;
    uint32_t *counts = histogram.get<uint32_t>();
    BitmapDescriptor whole = *bitmap;
    whole.Region = 0;
    const int r = qx::GatherHistogram(&whole, counts, 0, 34, 66);
    if (r != RC_SUCCESS) return r;
    uint32_t level = 0;
    for (uint32_t v = 1; v < 256; ++v)
        if (counts[v] > counts[level]) level = v;
    fill = level * 0x010101u;
    return RC_SUCCESS;
}

}  // namespace

extern "C" QXCLEAN_API int Zo_MeasureSkew(BitmapDescriptor *caller, ZoSkewMeasure *result, uint32_t flags) {
    if (!qx::isUsable(caller)) return RC_BAD_BITMAP;
    if (result == nullptr || (flags & ~kMeasureFlags) != 0) return RC_BAD_PARAMETER;
    qx::OperationScope scope;
    qx::HeldBitmap held(caller);
    BitmapDescriptor *bitmap = held.get();
    if (!qx::isUsable(bitmap)) return RC_BAD_BITMAP;
    ZoSkewMeasure measured;
    const int r = measureRegion(bitmap, measured, flags, 0, 100);
    if (r == RC_SUCCESS) *result = measured;
    return r;
}

extern "C" QXCLEAN_API int Zo_StraightenBitmap(BitmapDescriptor *caller, ZoSkewMeasure *result, uint32_t flags,
                                             uint32_t fill) {
    if (!qx::isUsable(caller)) return RC_BAD_BITMAP;
    if ((flags & ~kStraightenFlags) != 0 || ((flags & ZO_SKEW_FILL) && fill > 0xFFFFFFu))
        return RC_BAD_PARAMETER;
    // Held from the measurement to the rotation, so every stage sees one
    // image, and reached through a copy of the descriptor taken under the lock.
    qx::OperationScope scope;
    qx::HeldBitmap held(caller);
    BitmapDescriptor *bitmap = held.get();
    if (!qx::isUsable(bitmap)) return RC_BAD_BITMAP;
    ZoSkewMeasure measured;
    int r = measureRegion(bitmap, measured, flags & ZO_SKEW_FINE, 0, 33);
    if (r != RC_SUCCESS) return r;
    if (result != nullptr) *result = measured;
    const bool turn = measured.angle != 0 && (measured.verdict == ZO_SKEW_SKEWED || (flags & ZO_SKEW_FORCE));
    if (!turn) return qx::reportProgress(100);
    if (!(flags & ZO_SKEW_FILL)) {
        r = backgroundFill(bitmap, fill);
        if (r != RC_SUCCESS) return r;
    }
    r = Zo_TurnBitmap(bitmap, measured.angle, 0, fill, 67, 100);
    // The kernel's rotation reports to the callback too: a bitmap discarded
    // or remade there was left alone (the copy names the old storage).
    if (r == RC_SUCCESS && !qx::OperationScope::intact()) return RC_BAD_BITMAP;
    return r;
}
