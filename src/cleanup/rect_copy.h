// A rectangle of a bitmap copied into a new bitmap of the same depth,
// palette, colour order and row direction. O(rectangle); the hot loop is a
// row copy, with a bit shift for packed depths.
#pragma once

#include "cleanup/replace_bitmap.h"
#include "frame/progress.h"
#include "qxkrn.h"

namespace qx {

// rect in displayed coordinates, within the bitmap and not empty. Steps
// `progress` once per row when it is given. RC_SUCCESS, the kernel's status
// or the callback's refusal.
int copyRect(const BitmapDescriptor *from, const ZoRect &rect, PendingBitmap &out, ProgressStepper *progress);

}  // namespace qx
