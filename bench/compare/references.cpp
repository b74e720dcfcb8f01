// Reference forms, written for clarity, not speed: tables from their integer
// formulas, a sliding box sum (one add and one subtract per sample and
// direction) and direct convolution (N² multiply-adds per sample).
#include "references.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cmp {

// The change is in thousandths of the full range. The division truncates toward zero: 100 gives a
// shift of 26, -100 gives -25.
Table intensityTable(int32_t change) {
    Table t{};
    const int32_t d = (255 * change + 500) / 1000;
    for (int32_t i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(std::clamp(i + d, 0, 255));
    return t;
}

// Pushes values away from 128 for a positive change and toward it for a negative one. The clamps
// at 128 stop the halves from crossing: a change of -500 makes k = -63, so 100 becomes 128 and 200
// becomes 137.
Table contrastTable(int32_t change) {
    Table t{};
    const int32_t k = (128 * change + 500) / 1000;
    for (int32_t i = 0; i < 256; ++i)
        t[i] = static_cast<uint8_t>(i < 128 ? std::clamp(i - k, 0, 128)
                                            : std::clamp(i + k, 128, 255));
    return t;
}

// Rounds to the nearest of the levels, then spreads them over 0 to 255. levels must be at least 2
// because n is a divisor. With 4 levels, 100 falls on step 1 and becomes 85.
Table posterizeTable(uint32_t levels) {
    Table t{};
    const uint64_t n = levels - 1u;
    for (uint64_t i = 0; i < 256; ++i) {
        const uint64_t q = (i * n + 128) / 255;
        t[i] = static_cast<uint8_t>((q * 255 + n / 2) / n);
    }
    return t;
}

Table invertTable() {
    Table t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(255 - i);
    return t;
}

// Both ends are inside the band; low above high gives an all-zero table.
Table bandTable(uint32_t low, uint32_t high) {
    Table t{};
    for (uint32_t i = 0; i < 256; ++i) t[i] = low <= i && i <= high ? 255 : 0;
    return t;
}

// Gamma is in hundredths, so 100 is the identity; 200 takes the square root and lifts 64 to 128.
Table gammaTable(uint32_t gamma) {
    Table t{};
    const double e = 100.0 / gamma;
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<uint8_t>(std::pow(i * 0.00392156862745098, e) * 255 + 0.5);
    return t;
}

// The cast wraps modulo 256, so 37 gives 262 and is stored as 6. As 7 is odd, no two inputs share
// an output.
Table remapTable() {
    Table t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i * 7 + 3);
    return t;
}

// Each value's own count is included, so the highest occupied value maps to 255. One sample at 10
// and three at 20 give 63 and 255. Empty counts give zeros.
Table equalizeTable(const uint32_t *counts) {
    Table t{};
    uint64_t area = 0;
    for (int i = 0; i < 256; ++i) area += counts[i];
    uint64_t cumulative = 0;
    for (int i = 0; i < 256; ++i) {
        cumulative += counts[i];
        t[i] = static_cast<uint8_t>(area ? cumulative * 255 / area : 0);
    }
    return t;
}

Image applyTable(const Image &image, const Table &table) {
    Image out = image;
    for (auto &v : out.pixels) v = table[v];
    return out;
}

// Edges repeat the border samples. An even n reaches one further right and down: n = 4 covers
// offsets -1 to 2.
Image boxMean(const Image &image, int32_t n, bool nearest) {
    const int32_t w = image.width, hgt = image.height, ch = image.channels;
    const int32_t h = (n - 1) / 2;
    const uint32_t area = static_cast<uint32_t>(n) * static_cast<uint32_t>(n);
    const auto rowAt = [&](int32_t y) { return image.row(std::clamp(y, 0, hgt - 1)); };
    const auto colAt = [&](int32_t x) { return static_cast<size_t>(std::clamp(x, 0, w - 1)); };
    Image out(w, hgt, ch);
    // Column sums over the window rows, slid down one row at a time.
    std::vector<uint32_t> column(image.stride(), 0);
    // Builds the sums for output row 0; offsets above the image add row 0 again.
    for (int32_t t = -h; t <= n - 1 - h; ++t) {
        const uint8_t *r = rowAt(t);
        for (size_t i = 0; i < column.size(); ++i) column[i] += r[i];
    }
    for (int32_t y = 0; y < hgt; ++y) {
        uint8_t *o = out.row(y);
        for (int32_t c = 0; c < ch; ++c) {
            uint32_t s = 0;
            for (int32_t u = -h; u <= n - 1 - h; ++u) s += column[colAt(u) * ch + c];
            for (int32_t x = 0; x < w; ++x) {
                // For n = 3 a sum of 14 gives 2 when rounded and 1 when truncated.
                const uint32_t v = nearest ? (s + area / 2) / area : s / area;
                o[static_cast<size_t>(x) * ch + c] = static_cast<uint8_t>(std::min(v, 255u));
                // Moves the window to x + 1, whose last column is x + n - h; column x - h drops
                // out.
                s += column[colAt(x + n - h) * ch + c];
                s -= column[colAt(x - h) * ch + c];
            }
        }
        const uint8_t *enter = rowAt(y + n - h), *leave = rowAt(y - h);
        // A negative difference wraps in unsigned arithmetic, and the sum still comes out exact.
        for (size_t i = 0; i < column.size(); ++i) column[i] += enter[i] - leave[i];
    }
    return out;
}

// Coefficients are n x n in row order and applied unmirrored: the first one meets the sample h
// rows up and h columns left. divisor must not be zero.
Image convolve(const Image &image, const int32_t *coefficients, int32_t n, int32_t divisor,
               int32_t bias, bool nearest) {
    const int32_t w = image.width, hgt = image.height, ch = image.channels;
    const int32_t h = (n - 1) / 2;
    Image out(w, hgt, ch);
    // Clamped sample offsets, n for each x, worked out once so the inner loop needs no edge tests.
    std::vector<size_t> cols(static_cast<size_t>(w) * static_cast<size_t>(n));
    for (int32_t x = 0; x < w; ++x)
        for (int32_t u = 0; u < n; ++u)
            cols[static_cast<size_t>(x) * n + u] =
                static_cast<size_t>(std::clamp(x + u - h, 0, w - 1)) * ch;
    std::vector<const uint8_t *> rows(static_cast<size_t>(n));
    for (int32_t y = 0; y < hgt; ++y) {
        for (int32_t t = 0; t < n; ++t) rows[t] = image.row(std::clamp(y + t - h, 0, hgt - 1));
        uint8_t *o = out.row(y);
        for (int32_t x = 0; x < w; ++x) {
            const size_t *cx = &cols[static_cast<size_t>(x) * n];
            for (int32_t c = 0; c < ch; ++c) {
                int64_t s = 0;
                for (int32_t t = 0; t < n; ++t)
                    for (int32_t u = 0; u < n; ++u)
                        s += int64_t{coefficients[t * n + u]} * rows[t][cx[u] + c];
                // In the default rounding mode nearbyint sends ties to even, so 2.5 becomes 2; the
                // integer division truncates toward zero.
                const int64_t q = nearest ? static_cast<int64_t>(std::nearbyint(
                                                static_cast<double>(s) / divisor))
                                          : s / divisor;
                // The bias joins after the division, so it is not scaled by the divisor.
                o[static_cast<size_t>(x) * ch + c] =
                    static_cast<uint8_t>(std::clamp<int64_t>(q + bias, 0, 255));
            }
        }
    }
    return out;
}

// Both images must have the same shape. A sample is replaced only when it is more than 128 from
// the median: 200 against 72 stays, against 71 it becomes 71.
Image despeckleFromMedian(const Image &image, const Image &median3) {
    Image out = image;
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        const int s = image.pixels[i], m = median3.pixels[i];
        if (s - m > 128 || m - s > 128) out.pixels[i] = static_cast<uint8_t>(m);
    }
    return out;
}

}  // namespace cmp
