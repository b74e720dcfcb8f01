// Whether a bitmap's region covers its bounding rectangle whole (no region,
// or a rectangle), so that every row of the bounds is one span and the
// counting loops need no span look-up per row; and the spans of one row
// either way. O(1): one area query; a row's spans, one look-up.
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

// The spans of row y, `count` values: the bounds' one span `wholeRow` when
// the region is its bounds, else the region's, looked up into `spans` (room
// for maxValues).
inline const int32_t *rowSpansOf(BitmapDescriptor *bitmap, int32_t y, bool whole,
                                 const int32_t *wholeRow, int32_t *spans, uint32_t maxValues,
                                 uint32_t &count) {
    count = 2;
    if (whole) return wholeRow;
    Zo_GetRegionRowSpans(bitmap, y, spans, &count);
    if (count > maxValues) count = maxValues;
    return spans;
}

}  // namespace qx
