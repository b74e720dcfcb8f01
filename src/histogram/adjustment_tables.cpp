// Table builders of the histogram-driven adjustments: one pass over the 256
// counters and one over the 256 entries each, integer arithmetic throughout.
#include "histogram/adjustment_tables.h"

namespace qx {

OccupiedRange occupiedRange(const uint32_t *counts) {
    OccupiedRange r{255, 0, 0};
    for (int32_t i = 0; i < 255; ++i) {
        if (counts[i] != 0) {
            r.Low = i;
            break;
        }
    }
    for (int32_t i = 255; i >= 1; --i) {
        if (counts[i] != 0) {
            r.High = i;
            break;
        }
    }
    r.Mid = (r.Low + r.High) / 2;
    return r;
}

bool buildEqualizeTable(uint32_t *counts, uint64_t area, uint8_t *table) {
    for (int i = 1; i < 256; ++i) counts[i] += counts[i - 1];
    if (area == 0) return false;
    for (int i = 0; i < 256; ++i) {
        const uint64_t level = static_cast<uint64_t>(counts[i]) * 255u / area;
        // The cumulative count never exceeds the area; the bound only guards
        // a kernel whose area and spans disagree.
        table[i] = static_cast<uint8_t>(level > 255 ? 255 : level);
    }
    return true;
}

bool buildStretchTable(const uint32_t *counts, uint8_t *table) {
    const OccupiedRange r = occupiedRange(counts);
    if (r.Mid == r.High) return false;
    for (int32_t j = 0; j < 256; ++j) {
        const int32_t t = 128 * (j - r.Mid) / (r.High - r.Mid) + 127;
        table[j] = static_cast<uint8_t>(t >= 255 ? 255 : t <= 0 ? 0 : t);
    }
    return true;
}

void buildContrastTable(const uint32_t *counts, int32_t change, uint8_t *table) {
    const OccupiedRange r = occupiedRange(counts);
    const int32_t s = (change * 128 + 500) / 1000;
    for (int32_t j = 0; j < r.Mid; ++j) {
        int32_t v = j - s;
        if (v >= r.Mid) v = r.Mid;
        if (v <= 0) v = 0;
        table[j] = static_cast<uint8_t>(v);
    }
    for (int32_t j = r.Mid; j < 256; ++j) {
        int32_t v = j + s;
        if (v <= r.Mid) v = r.Mid;
        if (v >= 255) v = 255;
        table[j] = static_cast<uint8_t>(v);
    }
}

}  // namespace qx
