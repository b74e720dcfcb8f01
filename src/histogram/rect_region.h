// Whether a bitmap's region covers its bounding rectangle whole (no region,
// or a rectangle), so that every row of the bounds is one span and the
// counting loops need no span look-up per row. O(1): one area query.
#pragma once

#include <cstdint>

#include "qxkrn.h"

namespace qx {

inline bool regionIsItsBounds(const BitmapDescriptor *bitmap, const ZoRect &bounds) {
    if (bitmap->Region == 0) return true;
    uint64_t area = 0;
    if (Zo_GetRegionArea(bitmap, &area) != RC_SUCCESS) return false;
    const int64_t width = int64_t{bounds.right} - bounds.left;
    const int64_t height = int64_t{bounds.bottom} - bounds.top;
    return width > 0 && height > 0 && area == static_cast<uint64_t>(width * height);
}

}  // namespace qx
