// The sample page: a title and paragraphs of word-like letters built from
// rectangular strokes, each stroke turned about the page centre by the page's
// angle before it is filled, then isolated specks on white ground.
// O(pixels + stroke area); the hot loop is the quad fill's row runs.
#include "sample/page.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "sample/raster.h"

namespace qxtool {
namespace {

// splitmix64: the same page for the same seed on every machine.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int32_t below(int32_t n) { return static_cast<int32_t>(next() % static_cast<uint64_t>(n)); }
    int32_t between(int32_t lo, int32_t hi) { return lo + below(hi - lo + 1); }

private:
    uint64_t state_;
};

// Draws upright rectangles of the page's layout turned by the page's angle.
class TiltedPen {
public:
    TiltedPen(Raster &raster, double degrees)
        : raster_(raster), cx_(raster.width() / 2.0), cy_(raster.height() / 2.0),
          c_(std::cos(degrees * std::numbers::pi / 180.0)), s_(std::sin(degrees * std::numbers::pi / 180.0)) {}

    // The rectangle [u0, u1) x [v0, v1) of the untilted layout. A positive
    // angle makes a horizontal layout line rise to the right on the page.
    void rect(double u0, double v0, double u1, double v1) {
        const Point p[4] = {turn(u0, v0), turn(u1, v0), turn(u1, v1), turn(u0, v1)};
        raster_.fillQuad(p);
    }

private:
    Point turn(double u, double v) const {
        const double du = u - cx_, dv = v - cy_;
        return {cx_ + du * c_ + dv * s_, cy_ - du * s_ + dv * c_};
    }
    Raster &raster_;
    double cx_, cy_, c_, s_;
};

struct Metrics {
    double xHeight, ascender, descender, stroke, gap;
};

// One letter at (x, baseline); returns its advance.
double letter(TiltedPen &pen, Random &rnd, double x, double base, const Metrics &m) {
    const double s = m.stroke, xh = m.xHeight;
    const double w = m.stroke * (3.0 + rnd.below(3));
    auto stem = [&](double at, double top, double bottom) { pen.rect(at, base - top, at + s, base + bottom); };
    auto bar = [&](double from, double to, double height) { pen.rect(from, base - height, to, base - height + s); };
    switch (rnd.below(12)) {
    case 0:  // o
    case 1:
        stem(x, xh, 0), stem(x + w - s, xh, 0), bar(x, x + w, xh), bar(x, x + w, s);
        return w;
    case 2:  // n
    case 3:
        stem(x, xh, 0), stem(x + w - s, xh, 0), bar(x, x + w, xh);
        return w;
    case 4:  // l
        stem(x, m.ascender, 0);
        return s;
    case 5:  // d
        stem(x, xh, 0), stem(x + w - s, m.ascender, 0), bar(x, x + w, xh), bar(x, x + w, s);
        return w;
    case 6:  // p
        stem(x, xh, m.descender), stem(x + w - s, xh, 0), bar(x, x + w, xh), bar(x, x + w, s);
        return w;
    case 7:  // i
        stem(x, xh - s, 0), pen.rect(x, base - xh - 2 * s, x + s, base - xh - s);
        return s;
    case 8: {  // m
        const double wide = w * 1.6;
        stem(x, xh, 0), stem(x + wide / 2 - s / 2, xh, 0), stem(x + wide - s, xh, 0), bar(x, x + wide, xh);
        return wide;
    }
    case 9:  // e
        stem(x, xh, 0), stem(x + w - s, xh, -xh / 2), bar(x, x + w, xh), bar(x, x + w, xh / 2 + s / 2),
            bar(x, x + w, s);
        return w;
    case 10:  // t
        stem(x + s, m.ascender - 2 * s, 0), bar(x, x + 3 * s, xh);
        return 3 * s;
    default:  // c
        stem(x, xh, 0), bar(x, x + w, xh), bar(x, x + w, s);
        return w;
    }
}

// A line of words from `left`, ending before `right`.
void textLine(TiltedPen &pen, Random &rnd, double left, double right, double base, const Metrics &m) {
    double x = left;
    for (;;) {
        const int32_t letters = 1 + rnd.below(4) + rnd.below(5);
        const double room = right - x;
        if (room < letters * m.stroke * 5) return;
        for (int32_t i = 0; i < letters && x < right - m.stroke * 5; ++i) {
            x += letter(pen, rnd, x, base, m) + m.gap;
        }
        x += m.gap * 3.5;
    }
}

}  // namespace

int makeSamplePage(const PageSpec &spec, Image &page) {
    Raster raster(spec.width, spec.height);
    Random rnd(spec.seed);
    TiltedPen pen(raster, spec.angle / 100.0);
    const double k = spec.width / 2480.0;  // layout scale: 1 at 300 dpi A4
    const Metrics body{22 * k, 34 * k, 10 * k, 4 * k, 4 * k};
    const Metrics title{40 * k, 60 * k, 18 * k, 7 * k, 7 * k};
    const double left = 236 * k, right = spec.width - 236 * k;
    const double pitch = 56 * k, bottom = spec.height - 300 * k;

    double base = 300 * k;
    textLine(pen, rnd, spec.width * 0.3, spec.width * 0.7, base, title);
    base += pitch * 2.2;
    while (base < bottom) {
        const int32_t lines = rnd.between(4, 10);
        for (int32_t i = 0; i < lines && base < bottom; ++i) {
            const double start = i == 0 ? left + 64 * k : left;
            const double end = i + 1 == lines ? left + (right - left) * (0.3 + rnd.below(60) / 100.0) : right;
            textLine(pen, rnd, start, end, base, body);
            base += pitch;
        }
        base += pitch * 0.6;
    }

    // Specks: single black pixels (some pairs) where the ground is white around them.
    for (uint32_t n = 0, tries = 0; n < spec.specks && tries < spec.specks * 20u + 100; ++tries) {
        const int32_t x = rnd.below(spec.width), y = rnd.below(spec.height);
        bool clear = true;
        for (int32_t dy = -2; dy <= 2 && clear; ++dy) {
            for (int32_t dx = -2; dx <= 3 && clear; ++dx) clear = !raster.black(x + dx, y + dy);
        }
        if (!clear) continue;
        raster.setBlack(x, y);
        if (rnd.below(5) == 0) raster.setBlack(x + 1, y);
        ++n;
    }

    const int rc = page.makeGrayRamp(spec.width, spec.height, 1);
    if (rc != RC_SUCCESS) return rc;
    for (int32_t y = 0; y < spec.height; ++y) {
        page.writeRow(y, raster.row(y), static_cast<uint32_t>(raster.rowBytes()));
    }
    page.meta.dpiX = page.meta.dpiY = 300.0 * k;
    page.meta.grayFile = true;
    return RC_SUCCESS;
}

}  // namespace qxtool
