// A 1-bit drawing surface (1 = white, most significant bit first) with a
// filled convex quadrilateral, the only primitive the page needs.
// O(area) per quad; the hot loop sets the bits of one row's run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qxtool {

struct Point {
    double x, y;
};

class Raster {
public:
    Raster(int32_t width, int32_t height);
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t rowBytes() const { return rowBytes_; }
    const uint8_t *row(int32_t y) const { return bits_.data() + static_cast<size_t>(y) * rowBytes_; }

    bool black(int32_t x, int32_t y) const;
    void setBlack(int32_t x, int32_t y);
    // Blackens the pixels whose centres lie inside the convex quad p[0..3].
    void fillQuad(const Point p[4]);

private:
    void blackenRun(int32_t y, int32_t from, int32_t to);  // [from, to)
    int32_t width_, height_, rowBytes_;
    std::vector<uint8_t> bits_;
};

}  // namespace qxtool
