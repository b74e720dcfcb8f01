// Brute-force references for the median and despeckle tests: plain loops,
// clamped indices, sorting; no shortcut shared with the code under test.
#include "rank_reference.h"

#include <algorithm>
#include <sstream>

namespace rankref {
namespace {

// The draws are made in a fixed order, since a braced list is evaluated left to right; a seed
// therefore fixes the palette.
std::vector<uint8_t> randomColours(int count, std::mt19937 &rng) {
    std::vector<qxtest::Rgb> colours;
    for (int i = 0; i < count; ++i)
        colours.push_back({static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                           static_cast<uint8_t>(rng())});
    return qxtest::paletteEntries(colours);
}

// A depth of 0 stands for 8-bit gray, so it has to become 8 before it can size a palette.
int paletteBits(int32_t bits) { return bits == 0 ? 8 : bits; }

// The colour the kernel stores for working sample `v` (b bytes, B,G,R or gray).
qxtest::Rgb storedColour(const qxtest::Bitmap &bm, const uint8_t *v, int b) {
    // A single gray sample is used for all three colours, so the code below needs no separate gray
    // path.
    const uint8_t blue = v[0], green = b == 3 ? v[1] : v[0], red = b == 3 ? v[2] : v[0];
    const int32_t bits = bm.bits();
    if (bits >= 24) return {red, green, blue};
    if (bits == 16) {
        // Cuts a sample to 5 bits and widens it again by repeating the top three of them: 200
        // becomes 25, then 200 | 6 = 206, while 255 stays 255.
        auto q = [](uint8_t c) { return static_cast<uint8_t>(((c >> 3) << 3) | ((c >> 3) >> 2)); };
        return {q(red), q(green), q(blue)};
    }
    const std::vector<uint8_t> entries = bm.paletteBytes();
    // -1 marks that no entry has been looked at, so the first one is always taken.
    int64_t best = -1;
    qxtest::Rgb colour{0, 0, 0};
    for (size_t i = 0; i + 3 < entries.size(); i += 4) {
        const int64_t db = entries[i] - blue, dg = entries[i + 1] - green,
                      dr = entries[i + 2] - red;
        const int64_t d = db * db + dg * dg + dr * dr;
        // Ties keep the earlier entry. Since the colour and not the index is returned, two entries
        // with the same colour count as equal in compareFiltered.
        if (best < 0 || d < best) {
            best = d;
            colour = {entries[i + 2], entries[i + 1], entries[i]};
        }
    }
    return colour;
}

}  // namespace

const std::vector<Depth> &sampleDepths() {
    // Lives until the program ends, so the reference handed out stays valid.
    static const std::vector<Depth> depths = {
        {"4gray", 4, ZO_ORDER_BGR, Depth::GrayRamp}, {"4colour", 4, ZO_ORDER_BGR, Depth::Colours},
        {"8gray", 0, ZO_ORDER_BGR, Depth::None},     {"8colour", 8, ZO_ORDER_BGR, Depth::Colours},
        {"16", 16, ZO_ORDER_BGR, Depth::None},       {"24bgr", 24, ZO_ORDER_BGR, Depth::None},
        {"24rgb", 24, ZO_ORDER_RGB, Depth::None},    {"32", 32, ZO_ORDER_BGR, Depth::None},
    };
    return depths;
}

std::unique_ptr<qxtest::Bitmap> randomBitmap(const Depth &depth, int32_t width, int32_t height,
                                             int32_t rowDirection, std::mt19937 &rng) {
    std::vector<uint8_t> palette;
    if (depth.palette == Depth::GrayRamp)
        palette = qxtest::grayRampEntries(paletteBits(depth.bits));
    // One colour per possible index, 16 at 4 bits and 256 at 8. The palette is drawn before the
    // pixels, from the same generator.
    if (depth.palette == Depth::Colours) palette = randomColours(1 << paletteBits(depth.bits), rng);
    auto bm = std::make_unique<qxtest::Bitmap>(width, height, depth.bits, depth.order, palette,
                                               rowDirection);
    bm->fillRandom(rng);
    return bm;
}

std::vector<uint8_t> randomRegion(qxtest::Bitmap &bitmap, std::mt19937 &rng) {
    const int32_t w = bitmap.width(), h = bitmap.height();
    // All ones is already the right mask for the case without a region; the other two cases
    // overwrite every element.
    std::vector<uint8_t> shown(static_cast<size_t>(w) * h, 1);
    switch (rng() % 3) {
        case 0: break;  // no region
        case 1: {
            ZoRect rect;
            rect.left = static_cast<int32_t>(rng() % w);
            rect.top = static_cast<int32_t>(rng() % h);
            // At least one column and never past the edge: w = 10 with left = 7 gives a right of 8
            // to 10, exclusive. Rows work the same way.
            rect.right = rect.left + 1 + static_cast<int32_t>(rng() % (w - rect.left));
            rect.bottom = rect.top + 1 + static_cast<int32_t>(rng() % (h - rect.top));
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    shown[static_cast<size_t>(y) * w + x] =
                        x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
            Zo_SetBitmapRegionRect(bitmap.desc(), &rect);
            break;
        }
        default:
            // About two pixels in three are inside, in no regular pattern, so the edge of the
            // region runs through most filter windows.
            for (uint8_t &m : shown) m = (rng() % 3) != 0;
            Zo_SetBitmapRegionMask(bitmap.desc(), shown.data(), w);
            break;
    }
    // The region was described as displayed, while compareFiltered reads by stored row, so the
    // rows are rearranged before returning.
    std::vector<uint8_t> stored(shown.size());
    for (int32_t y = 0; y < h; ++y)
        std::copy_n(shown.begin() + static_cast<ptrdiff_t>(y) * w, w,
                    stored.begin() + static_cast<ptrdiff_t>(bitmap.storedRow(y)) * w);
    return stored;
}

// Positions outside take the nearest edge sample, which is what lets the windows below run over
// the borders without checks of their own.
uint8_t Samples::at(int64_t x, int64_t y, int c) const {
    x = std::clamp<int64_t>(x, 0, width - 1);
    y = std::clamp<int64_t>(y, 0, height - 1);
    return data[(static_cast<size_t>(y) * width + static_cast<size_t>(x)) * b + c];
}

Samples samplesOf(const qxtest::Bitmap &bm) {
    Samples s;
    s.width = bm.width();
    s.height = bm.height();
    s.b = Zo_GetGrayKind(bm.desc()) == 0 ? 3 : 1;
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x) {
            const qxtest::Rgb c = bm.color(x, y);
            if (s.b == 3) {
                // Appending row by row in B, G, R order gives exactly the layout that Samples::at
                // indexes, so loop order and channel order must stay as they are.
                s.data.insert(s.data.end(), {c.b, c.g, c.r});
            } else {
                // Weighted by 2, 5 and 1 eighths and rounded to nearest: red 10, green 20, blue 30
                // gives 154 >> 3 = 19.
                s.data.push_back(static_cast<uint8_t>((2 * c.r + 5 * c.g + c.b + 4) >> 3));
            }
        }
    return s;
}

// To be called before the filter, which overwrites the bitmap. It keeps the raw values too, for
// pixels outside the region and for the fourth byte.
Snapshot snapshot(const qxtest::Bitmap &bm) {
    Snapshot shot{samplesOf(bm), {}};
    for (int32_t y = 0; y < bm.height(); ++y)
        for (int32_t x = 0; x < bm.width(); ++x) shot.raw.push_back(bm.get(x, y));
    return shot;
}

std::string compareFiltered(const qxtest::Bitmap &after, const Snapshot &before,
                            const std::vector<uint8_t> &mask, const SampleRule &rule) {
    const Samples &s = before.samples;
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x) {
            const size_t i = static_cast<size_t>(y) * s.width + x;
            std::ostringstream where;
            where << "pixel (" << x << ", stored row " << y << ")";
            const uint32_t raw = after.get(x, y);
            if (!mask[i]) {
                // Outside the region the stored values are compared, so even a switch between two
                // equal palette colours is reported.
                if (raw != before.raw[i]) return where.str() + " outside the region changed";
                continue;
            }
            // The colour comparison below covers only red, green and blue, so the top byte of a
            // 32-bit pixel needs a check of its own.
            if (after.bits() == 32 && (raw >> 24) != (before.raw[i] >> 24))
                return where.str() + " lost its fourth byte";
            uint8_t v[3] = {0, 0, 0};
            // The rule sees the samples from before the filter, so pixels already changed cannot
            // influence what is expected here.
            for (int c = 0; c < s.b; ++c) v[c] = rule(s, x, y, c);
            const qxtest::Rgb want = storedColour(after, v, s.b), got = after.color(x, y);
            if (!(want == got)) {
                where << " shows " << int(got.r) << "," << int(got.g) << "," << int(got.b)
                      << ", expected " << int(want.r) << "," << int(want.g) << "," << int(want.b);
                return where.str();
            }
        }
    return {};
}

uint8_t medianBrute(const Samples &s, int32_t x, int32_t y, int c, int64_t side) {
    // An even side reaches one further to the right and down: side 4 gives h = 1 and offsets -1 to
    // 2.
    const int64_t h = (side - 1) / 2;
    std::vector<uint8_t> window;
    for (int64_t dy = -h; dy <= side - 1 - h; ++dy)
        for (int64_t dx = -h; dx <= side - 1 - h; ++dx) window.push_back(s.at(x + dx, y + dy, c));
    // The rank counts from 1: side 3 takes the 5th of 9 values, and side 2 the 2nd of 4, the lower
    // of the two middle ones.
    const size_t k = static_cast<size_t>((side * side + 1) / 2);
    // Only the element at k - 1 needs to be in its sorted place; nth_element guarantees that and
    // leaves the rest unordered.
    std::nth_element(window.begin(), window.begin() + static_cast<ptrdiff_t>(k - 1), window.end());
    return window[k - 1];
}

// Gives the same value as medianBrute without listing the window, so the cost grows with the
// bitmap and not with the side.
uint8_t medianCounted(const Samples &s, int32_t x, int32_t y, int c, int64_t side) {
    const int64_t h = (side - 1) / 2;
    // How many window positions fall on index i of a line of n, window from
    // `first` to `first + side - 1`, positions outside taking the edge.
    auto repeats = [side](int64_t first, int64_t n, int64_t i) {
        const int64_t last = first + side - 1;
        // The position itself counts once if the window covers it, and the two edges add what
        // falls beyond them. For n = 4, first = -2 and side = 9 the counts are 3, 1, 1, 4, which
        // add up to 9.
        int64_t count = (i >= first && i <= last) ? 1 : 0;
        if (i == 0 && first < 0) count += std::min<int64_t>(last, -1) - first + 1;
        if (i == n - 1 && last > n - 1) count += last - std::max<int64_t>(first, n) + 1;
        return count;
    };
    uint64_t histogram[256] = {};
    for (int64_t row = 0; row < s.height; ++row)
        for (int64_t col = 0; col < s.width; ++col)
            histogram[s.at(col, row, c)] += static_cast<uint64_t>(repeats(y - h, s.height, row)) *
                                            static_cast<uint64_t>(repeats(x - h, s.width, col));
    const uint64_t k = static_cast<uint64_t>((side * side + 1) / 2);
    uint64_t sum = 0;
    // Walks up until k values are covered. The counts add up to side * side, which is at least k,
    // so the walk ends within the 256 bins.
    int v = 0;
    while (sum + histogram[v] < k) sum += histogram[v++];
    return static_cast<uint8_t>(v);
}

uint8_t despeckleBrute(const Samples &s, int32_t x, int32_t y, int c) {
    const int m = medianBrute(s, x, y, c, 3), v = s.at(x, y, c);
    // The median replaces a sample only when they differ by more than 128: with a median of 72, a
    // value of 200 stays and 201 becomes 72.
    return static_cast<uint8_t>(std::abs(v - m) > 128 ? m : v);
}

// Expects raw values of 0 or 1 only, since 1 - own is used to flip a pixel.
uint32_t despeckleBitBrute(const std::vector<uint32_t> &raw, int32_t width, int32_t height,
                           int32_t x, int32_t y) {
    // Neighbours outside repeat the edge, so a pixel at the border can meet itself. A corner pixel
    // does so three times, which means it is never flipped.
    auto at = [&](int32_t px, int32_t py) {
        px = std::clamp(px, 0, width - 1);
        py = std::clamp(py, 0, height - 1);
        return raw[static_cast<size_t>(py) * width + px];
    };
    const uint32_t own = at(x, y);
    int agree = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if ((dx != 0 || dy != 0) && at(x + dx, y + dy) == own) ++agree;
    // A pixel flips when no more than one of its eight neighbours shares its value; two that agree
    // are enough to keep it.
    return agree <= 1 ? 1 - own : own;
}

}  // namespace rankref
