// Pixels outside a bitmap's region, remembered before an operation so that
// the run can check they stayed as they were (and so did the palette, which
// a region protects too). O(pixels) per snapshot and check; the hot loop is
// the per-pixel bit comparison of a row.
#pragma once

#include <cstdint>
#include <vector>

#include "qxkrn.h"

namespace qxfuzz {

class RegionGuard {
public:
    // Remembers rows, spans and palette of a bitmap that has a region.
    explicit RegionGuard(const BitmapDescriptor &d);
    // True when every pixel outside the region and every palette entry is
    // as it was.
    bool outsideUnchanged(const BitmapDescriptor &d) const;

private:
    std::vector<uint8_t> rows_;
    std::vector<uint8_t> inside_;  // one byte per pixel, stored rows
    std::vector<uint8_t> palette_;
    size_t rowBytes_ = 0;
};

}  // namespace qxfuzz
