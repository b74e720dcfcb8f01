// Region objects: per stored row a sorted, disjoint list of spans (x pairs,
// end exclusive), kept as one value array and per-row offsets, with the
// bounding rectangle, area and largest row precomputed. A row's spans are
// reached in O(1).
#pragma once

#include <cstdint>
#include <memory>

#include "objects.h"
#include "storage.h"

namespace qxk {

struct Region final : Object {
    static constexpr Kind kKind = Kind::Region;

    ZoHandle owner = 0;  // storage the region was made for
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<int32_t[]> values;    // span values of every row, row after row
    std::unique_ptr<uint64_t[]> rowStart;  // height + 1 offsets into values
    ZoRect bounds{0, 0, 0, 0};       // stored rows; all zero when empty
    uint64_t area = 0;
    uint32_t maxValues = 0;  // most values in one row

    uint32_t rowValueCount(int32_t y) const {
        return static_cast<uint32_t>(rowStart[y + 1] - rowStart[y]);
    }
    const int32_t *rowValues(int32_t y) const { return values.get() + rowStart[y]; }
};

// Regions made from a rectangle or a mask, given as displayed (y = 0 at the
// top); bottomUp maps display row y to stored row height - 1 - y. Null when
// memory cannot be had.
std::shared_ptr<Region> makeRectRegion(int32_t width, int32_t height, bool bottomUp,
                                       const ZoRect &rect);
std::shared_ptr<Region> makeMaskRegion(int32_t width, int32_t height, bool bottomUp,
                                       const uint8_t *mask, int32_t stride);

// What the Region field of a descriptor with live storage stands for.
struct RegionView {
    bool whole = true;               // no region: the whole bitmap
    std::shared_ptr<Region> region;  // the region; null and !whole = empty
};
RegionView viewRegion(const BitmapDescriptor *bitmap);

}  // namespace qxk
