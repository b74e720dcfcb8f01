// Brute-force oracles of the binary filter tests: O(W H N^2) loops that clamp
// every index, written straight from the rule, and a pixel model of the row
// processor built on qxtest's raw pixel access.
#include "binary_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace binarytest {

// Lays the record out as 32-bit words: the maximum flag, the side, then the coefficients. The
// pointer refers to words_, so it ends with the element or at the next call, and later changes to
// the fields do not reach it until record() is called again.
const BinaryKernel *Element::record() {
    words_.assign({maximum ? 1 : 0, side});
    words_.insert(words_.end(), coefficients.begin(), coefficients.end());
    return reinterpret_cast<const BinaryKernel *>(words_.data());
}

Element flatElement(bool maximum, int side, int32_t value) {
    Element e;
    e.maximum = maximum;
    e.side = side;
    e.coefficients.assign(size_t(side) * size_t(side), value);
    return e;
}

// Of twelve equal draws, 0..3 make a position absent, 4..7 flat, 8..10 an offset in -300..300 and
// 11 an extreme.
Element randomElement(std::mt19937 &rng, bool maximum, int side) {
    // 257 sits next to the absent marker 256 and must act as an ordinary offset; the INT32 limits
    // would overflow a 32-bit sum.
    static const int32_t extremes[] = {INT32_MIN, INT32_MAX, 128, -128, 127, -127, 255, -255, 257};
    Element e = flatElement(maximum, side);
    for (int32_t &c : e.coefficients) {
        const unsigned kind = rng() % 12;
        if (kind < 4)
            c = 256;
        else if (kind < 8)
            c = 0;
        else if (kind < 11)
            c = int32_t(rng() % 601) - 300;
        else
            c = extremes[rng() % (sizeof extremes / sizeof extremes[0])];
        // The offset draw can hit 256 by chance, which would mean absent; 255 keeps it a real
        // offset.
        if (c == 256 && kind >= 8) c = 255;
    }
    return e;
}

std::vector<uint8_t> filterSamples(const std::vector<uint8_t> &samples, int width, int height,
                                   int channels, const Element &e) {
    std::vector<uint8_t> out(samples.size());
    // For an even side the window leans down and to the right: side 4 gives h = 1, so it reaches
    // one sample back and two forward.
    const int h = (e.side - 1) / 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // The neutral start of a maximum or minimum. An element whose positions are all
                // absent leaves it unchanged, so the output is 0 or 255 everywhere.
                int best = e.maximum ? 0 : 255;
                for (int t = 0; t < e.side; ++t)
                    for (int u = 0; u < e.side; ++u) {
                        const int32_t s = e.at(t, u);
                        if (s == 256) continue;
                        // Clamping repeats the edge sample outward: with side 3, row 0 uses itself
                        // in place of row -1.
                        const int sy = std::clamp(y + t - h, 0, height - 1);
                        const int sx = std::clamp(x + u - h, 0, width - 1);
                        // 64 bits hold the sum for any coefficient: 200 + INT32_MAX would overflow
                        // an int, but here it simply clamps to 255.
                        const int64_t p =
                            samples[(size_t(sy) * size_t(width) + size_t(sx)) * size_t(channels) +
                                    size_t(c)];
                        const int v = int(std::clamp<int64_t>(p + s, 0, 255));
                        best = e.maximum ? std::max(best, v) : std::min(best, v);
                    }
                out[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(c)] =
                    uint8_t(best);
            }
    return out;
}

// Follows from the sample rule with black as 0, white as 255 and a result of 128 or more counted
// as bright. An offset of 128 lifts even black to 128, while 127 leaves it at 127, still dark; the
// minimum mirrors this, as 255 - 128 = 127.
Constant bitConstant(const Element &e) {
    bool active = false;
    for (int32_t c : e.coefficients) {
        // Must come first, or the absent marker 256 would pass for an offset of at least 128.
        if (c == 256) continue;
        if (e.maximum && c >= 128) return Constant::Bright;
        if (!e.maximum && c <= -128) return Constant::Dark;
        // Only noted, not returned, because a later coefficient may still force a constant.
        if (c >= -127 && c <= 127) active = true;
    }
    if (active) return Constant::None;
    // No position lets the pixel's own bit through. A maximum with offsets of -128 or less brings
    // even white down to 127, so the result is dark; a minimum ends bright in the same way.
    return e.maximum ? Constant::Dark : Constant::Bright;
}

Working workingSamples(const qxtest::Bitmap &bitmap) {
    const BitmapDescriptor *d = bitmap.desc();
    const int kind = Zo_GetGrayKind(d);
    Working w;
    w.channels = kind == 0 ? 3 : 1;
    for (int y = 0; y < d->Height; ++y)
        for (int x = 0; x < d->Width; ++x) {
            const int32_t stored = bitmap.storedRow(y);
            const qxtest::Rgb c = bitmap.color(x, stored);
            // At 8 bits with gray kind 1 the stored value is itself the intensity. Other gray
            // bitmaps go through their colors with weights 2, 5 and 1 over 8, rounded: white gives
            // (8 * 255 + 4) >> 3 = 255.
            if (w.channels == 1) {
                w.samples.push_back(d->BitsPerPixel == 8 && kind == 1
                                        ? uint8_t(bitmap.get(x, stored))
                                        : uint8_t((2 * c.r + 5 * c.g + c.b + 4) >> 3));
            } else {
                w.samples.insert(w.samples.end(), {c.b, c.g, c.r});
            }
        }
    return w;
}

uint32_t storedValue(const qxtest::Bitmap &bitmap, const uint8_t *pixel, int channels,
                     uint32_t old) {
    const BitmapDescriptor *d = bitmap.desc();
    // A single intensity stands for all three colors, so the cases below need not know the channel
    // count.
    const uint8_t b = pixel[0], g = channels == 3 ? pixel[1] : pixel[0],
                  r = channels == 3 ? pixel[2] : pixel[0];
    const bool bgr = d->ColorOrder == ZO_ORDER_BGR;
    switch (d->BitsPerPixel) {
    case 16: {
        // Five bits per color with the top bit left 0; the color order decides whether red or blue
        // takes the high field.
        const uint32_t hi = uint32_t(bgr ? r : b) >> 3, lo = uint32_t(bgr ? b : r) >> 3;
        return hi << 10 | uint32_t(g >> 3) << 5 | lo;
    }
    case 24:
    case 32: {
        const uint32_t b0 = bgr ? b : r, b2 = bgr ? r : b;
        // The working pixel carries no fourth byte, so a 32-bit pixel must get its old one back.
        return b0 | uint32_t(g) << 8 | b2 << 16 | (d->BitsPerPixel == 32 ? old & 0xFF000000u : 0);
    }
    default: {
        // The counterpart of the direct read in workingSamples: no palette search, the intensity
        // is the stored value.
        if (d->BitsPerPixel == 8 && Zo_GetGrayKind(d) == 1) return pixel[0];
        const std::vector<uint8_t> entries = bitmap.paletteBytes();
        uint32_t best = 0;
        int64_t bestDistance = INT64_MAX;
        for (uint32_t i = 0; i < d->ColorCount; ++i) {
            const int db = int(entries[4 * i]) - b, dg = int(entries[4 * i + 1]) - g,
                      dr = int(entries[4 * i + 2]) - r;
            const int64_t distance = int64_t(db) * db + int64_t(dg) * dg + int64_t(dr) * dr;
            // The strict comparison gives a tie to the lowest index; a palette with repeated
            // colors depends on that.
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        return best;
    }
    }
}

std::vector<uint8_t> randomMask(std::mt19937 &rng, int width, int height) {
    std::vector<uint8_t> mask(size_t(width) * size_t(height), 0);
    switch (rng() % 3) {
    case 0: {
        const int x0 = int(rng() % unsigned(width)), y0 = int(rng() % unsigned(height));
        // x1 lies in x0 + 1..width, so the rectangle has at least one pixel and stays on the page.
        // Width and height must be positive, since they are used as divisors.
        const int x1 = x0 + 1 + int(rng() % unsigned(width - x0));
        const int y1 = y0 + 1 + int(rng() % unsigned(height - y0));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) mask[size_t(y) * size_t(width) + size_t(x)] = 1;
        break;
    }
    case 1:
        for (auto &m : mask) m = rng() % 2;
        break;
    default:
        // Up to four pixels, as the same position may be drawn twice.
        for (int i = 0; i < 4; ++i) mask[rng() % mask.size()] = 1;
        break;
    }
    return mask;
}

std::vector<uint32_t> shownValues(const qxtest::Bitmap &bitmap) {
    std::vector<uint32_t> v;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) v.push_back(bitmap.getShown(x, y));
    return v;
}

void expectSampleRule(qxtest::Bitmap &bitmap, Element &element, std::mt19937 &rng,
                      bool withRegion) {
    const int32_t width = bitmap.width(), height = bitmap.height();
    std::vector<uint8_t> mask;
    if (withRegion) {
        mask = randomMask(rng, width, height);
        ASSERT_EQ(Zo_SetBitmapRegionMask(bitmap.desc(), mask.data(), width), RC_SUCCESS);
    }
    // These three must be taken before the filter runs, because it overwrites the bitmap.
    const std::vector<uint32_t> before = shownValues(bitmap);
    const Working work = workingSamples(bitmap);
    // The whole picture is filtered without regard to the mask: the region limits which pixels are
    // written, while neighbors outside it still count in the window.
    const std::vector<uint8_t> filtered =
        filterSamples(work.samples, width, height, work.channels, element);

    qxtest::ResourceCheck resources;
    ASSERT_EQ(Zo_BinaryFilterBitmap(bitmap.desc(), element.record()), RC_SUCCESS);
    EXPECT_TRUE(resources.ok({bitmap.desc()}));
    const std::vector<uint32_t> after = shownValues(bitmap);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const size_t p = size_t(y) * size_t(width) + size_t(x);
            // Outside the region the raw stored value must be untouched. Comparing colors would
            // miss a pixel rewritten to another palette index of the same color.
            const uint32_t expected =
                inside(mask, width, x, y)
                    ? storedValue(bitmap, &filtered[p * size_t(work.channels)], work.channels,
                                  before[p])
                    : before[p];
            ASSERT_EQ(after[p], expected) << "pixel " << x << "," << y;
        }
}

}  // namespace binarytest
