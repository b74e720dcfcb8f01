// Generates the benchmark inputs from a fixed seed, so every run and every
// peer sees the same pixels. Linear in the pixels; the hot loop is the
// per-sample gradient plus noise of makePhoto.
#include "inputs.h"

#include <algorithm>

namespace cmp {
namespace {

// xorshift32: cheap, deterministic noise.
struct Noise {
    uint32_t state;
    explicit Noise(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int32_t range(int32_t lo, int32_t hi) {  // lo .. hi inclusive
        return lo + static_cast<int32_t>(next() % static_cast<uint32_t>(hi - lo + 1));
    }
};

// A triangle wave of period 2 * half, 0 .. half.
int32_t triangle(int32_t t, int32_t half) {
    const int32_t m = t % (2 * half);
    return m < half ? m : 2 * half - m;
}

void fillInk(Image &ink, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, ink.width);
    y1 = std::min(y1, ink.height);
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) ink.row(y)[x] = 1;
}

}  // namespace

Image makePhoto(int32_t width, int32_t height, int32_t channels, uint32_t seed) {
    Image image(width, height, channels);
    Noise noise(seed);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *row = image.row(y);
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t c = 0; c < channels; ++c) {
                const int32_t ramp = ((x * (3 + c) + y * (5 - c)) >> 5) & 255;
                const int32_t band = triangle(x / 7 + y / (11 + c) + 40 * c, 96);
                const int32_t v = (ramp + band) * 2 / 3 + noise.range(-12, 12);
                row[static_cast<size_t>(x) * channels + c] =
                    static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
        }
    }
    return image;
}

Image makePageInk(int32_t width, int32_t height, int32_t riseRows, uint32_t seed) {
    Image ink(width, height, 1);
    Noise noise(seed);
    // 300 dpi: margins of about an inch, 12-point text on 50-row lines.
    const int32_t left = width / 10, right = width - width / 10;
    const int32_t top = height / 12, bottom = height - height / 12;
    const int32_t xHeight = 18, ascender = 12, descender = 10, stem = 3;
    for (int32_t base = top + ascender + xHeight; base + descender < bottom; base += 50) {
        // Some lines end early, like the last line of a paragraph.
        const int32_t end = noise.range(0, 6) == 0 ? left + (right - left) * noise.range(2, 7) / 10
                                                    : right;
        int32_t x = left + (noise.range(0, 5) == 0 ? 60 : 0);
        while (x < end - 40) {
            const int32_t letters = noise.range(1, 9);
            for (int32_t l = 0; l < letters && x < end - 16; ++l) {
                // Lines rise to the right as displayed: rows shrink with x.
                const int32_t b = base - (x - left) * riseRows / 128;
                const int32_t w = noise.range(9, 15);
                const int32_t shape = noise.range(0, 5);
                const int32_t up = shape == 1 ? ascender : 0;
                const int32_t down = shape == 2 ? descender : 0;
                fillInk(ink, x, b - xHeight - up, x + stem, b + down);
                if (shape != 4) fillInk(ink, x + w - stem, b - xHeight, x + w, b);
                if (shape == 0 || shape == 3) fillInk(ink, x, b - xHeight, x + w, b - xHeight + stem);
                if (shape == 3 || shape == 5) fillInk(ink, x, b - stem, x + w, b);
                x += w + noise.range(2, 4);
            }
            x += noise.range(14, 22);
        }
    }
    return ink;
}

Image renderPageGray(const Image &ink) {
    Image gray(ink.width, ink.height, 1);
    for (size_t i = 0; i < ink.pixels.size(); ++i) gray.pixels[i] = ink.pixels[i] ? 0 : 255;
    return gray;
}

}  // namespace cmp
