// Builds region objects from a rectangle or a byte mask: O(height) for a
// rectangle, O(width * height) for a mask, whose rows are scanned twice for
// runs of nonzero bytes (once to count, once to store).
#include <algorithm>
#include <new>

#include "region.h"

namespace qxk {
namespace {

constexpr uint64_t kMostValues = uint64_t{1} << 36;  // far beyond any real region

// Fills bounds, area and the largest row count from the span lists.
void summarise(Region &r) {
    int32_t left = r.width, right = 0, top = -1, bottom = 0;
    uint64_t area = 0;
    uint32_t most = 0;
    for (int32_t y = 0; y < r.height; ++y) {
        const uint32_t n = r.rowValueCount(y);
        if (n == 0) continue;
        const int32_t *v = r.rowValues(y);
        most = std::max(most, n);
        left = std::min(left, v[0]);
        right = std::max(right, v[n - 1]);
        for (uint32_t k = 0; k + 1 < n; k += 2) area += static_cast<uint64_t>(v[k + 1] - v[k]);
        if (top < 0) top = y;
        bottom = y + 1;
    }
    r.area = area;
    r.maxValues = most;
    r.bounds = top < 0 ? ZoRect{0, 0, 0, 0} : ZoRect{left, top, right, bottom};
}

// A region with row offsets (all zero) and room for `values` span values.
std::shared_ptr<Region> newRegion(int32_t width, int32_t height, uint64_t values) {
    if (values > kMostValues) return nullptr;
    std::shared_ptr<Region> r(new (std::nothrow) Region);
    if (!r) return nullptr;
    r->width = width;
    r->height = height;
    r->rowStart.reset(new (std::nothrow) uint64_t[static_cast<size_t>(height) + 1]());
    r->values.reset(new (std::nothrow) int32_t[values == 0 ? 1 : values]);
    if (!r->rowStart || !r->values) return nullptr;
    return r;
}

// Span values on one mask row; stores them when out is given.
uint64_t maskRowSpans(const uint8_t *m, int32_t width, int32_t *out) {
    uint64_t n = 0;
    int32_t x = 0;
    while (x < width) {
        while (x < width && m[x] == 0) ++x;
        if (x == width) break;
        const int32_t start = x;
        while (x < width && m[x] != 0) ++x;
        if (out != nullptr) {
            out[n] = start;
            out[n + 1] = x;
        }
        n += 2;
    }
    return n;
}

}  // namespace

std::shared_ptr<Region> makeRectRegion(int32_t width, int32_t height, bool bottomUp,
                                       const ZoRect &rect) {
    const int32_t left = std::max(rect.left, 0);
    const int32_t right = std::min(rect.right, width);
    const int32_t top = std::max(rect.top, 0);
    const int32_t bottom = std::min(rect.bottom, height);
    const bool empty = left >= right || top >= bottom;
    // Display rows [top, bottom) are stored rows [first, last).
    const int32_t first = empty ? 0 : bottomUp ? height - bottom : top;
    const int32_t last = empty ? 0 : bottomUp ? height - top : bottom;
    auto r = newRegion(width, height, static_cast<uint64_t>(last - first) * 2);
    if (!r) return nullptr;
    uint64_t n = 0;
    for (int32_t y = 0; y < height; ++y) {
        if (y >= first && y < last) {
            r->values[n++] = left;
            r->values[n++] = right;
        }
        r->rowStart[y + 1] = n;
    }
    summarise(*r);
    return r;
}

std::shared_ptr<Region> makeMaskRegion(int32_t width, int32_t height, bool bottomUp,
                                       const uint8_t *mask, int32_t stride) {
    const auto maskRow = [&](int32_t y) {
        const int32_t shown = bottomUp ? height - 1 - y : y;
        return mask + static_cast<size_t>(shown) * static_cast<size_t>(stride);
    };
    uint64_t total = 0;
    for (int32_t y = 0; y < height; ++y) total += maskRowSpans(maskRow(y), width, nullptr);
    auto r = newRegion(width, height, total);
    if (!r) return nullptr;
    uint64_t n = 0;
    for (int32_t y = 0; y < height; ++y) {
        n += maskRowSpans(maskRow(y), width, r->values.get() + n);
        r->rowStart[y + 1] = n;
    }
    summarise(*r);
    return r;
}

}  // namespace qxk
