// The 1-bit surface and its quad fill: for each pixel row, the quad's span
// at the row's centre line, then one run of bits cleared. O(area + rows).
#include "sample/raster.h"

#include <algorithm>
#include <cmath>

namespace qxtool {

// Keeps the page as packed rows that start all white, so drawing only ever clears bits. Shapes go
// from fillQuad, which limits the rows, to blackenRun, which limits the columns. Padding bits past
// the width therefore stay set.
Raster::Raster(int32_t width, int32_t height)
    : width_(width), height_(height), rowBytes_((width + 7) / 8),
      bits_(static_cast<size_t>(rowBytes_) * static_cast<size_t>(height), 0xFF) {}

// Outside pixels read as white, so callers may probe neighbourhoods that cross the page edge.
bool Raster::black(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    return (row(y)[x >> 3] & (0x80u >> (x & 7))) == 0;
}

void Raster::setBlack(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t &b = bits_[static_cast<size_t>(y) * rowBytes_ + (x >> 3)];
    b = static_cast<uint8_t>(b & ~(0x80u >> (x & 7)));
}

// Clips columns only; y must already be a valid row.
void Raster::blackenRun(int32_t y, int32_t from, int32_t to) {
    from = std::max(from, 0);
    to = std::min(to, width_);
    uint8_t *r = bits_.data() + static_cast<size_t>(y) * rowBytes_;
    for (int32_t x = from; x < to; ++x) r[x >> 3] = static_cast<uint8_t>(r[x >> 3] & ~(0x80u >> (x & 7)));
}

void Raster::fillQuad(const Point p[4]) {
    double top = p[0].y, bottom = p[0].y;
    for (int i = 1; i < 4; ++i) {
        top = std::min(top, p[i].y);
        bottom = std::max(bottom, p[i].y);
    }
    // Rows are sampled at y + 0.5: top 2.6 gives ceil(2.1) = 3, as row 2's centre, 2.5, lies above
    // the quad.
    const int32_t y0 = std::max(0, static_cast<int32_t>(std::ceil(top - 0.5)));
    const int32_t y1 = std::min(height_ - 1, static_cast<int32_t>(std::floor(bottom - 0.5)));
    for (int32_t y = y0; y <= y1; ++y) {
        const double yc = y + 0.5;
        double left = 1e30, right = -1e30;
        for (int i = 0; i < 4; ++i) {
            const Point &a = p[i], &b = p[(i + 1) % 4];
            // A vertex on the centre line matches both its edges, harmless under min/max.
            // Horizontal edges contribute both ends, avoiding division by zero.
            if ((a.y <= yc && b.y >= yc) || (b.y <= yc && a.y >= yc)) {
                const double dy = b.y - a.y;
                const double x = dy == 0 ? a.x : a.x + (yc - a.y) * (b.x - a.x) / dy;
                left = std::min(left, dy == 0 ? std::min(a.x, b.x) : x);
                right = std::max(right, dy == 0 ? std::max(a.x, b.x) : x);
            }
        }
        if (left > right) continue;
        // Half-open: left 1.5 and right 3.5 blacken pixels 1 and 2.
        blackenRun(y, static_cast<int32_t>(std::ceil(left - 0.5)), static_cast<int32_t>(std::ceil(right - 0.5)));
    }
}

}  // namespace qxtool
