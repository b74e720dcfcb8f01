// Zo_OtsuLevel and Zo_BinarizeBitmap: Otsu's level against a plain
// floating-point reference on every depth (and OpenCV's when installed),
// fixed levels and Sauvola's per-pixel levels against a reference that sums
// every window pixel by pixel, the region, and refused arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "deskew_pages.h"
#include "opencv_otsu.h"
#include "qxclean.h"
#include "qximg.h"
#include "qxtest.h"

namespace {

using deskew_test::Page;

// Otsu from the textbook: class weights and means in doubles, the first
// largest between-class variance.
int32_t referenceOtsu(const std::vector<uint8_t> &gray) {
    // Serves as the oracle for Zo_OtsuLevel, so it favours plainness over speed: it sums both
    // classes afresh for each of the 256 levels from one histogram.
    double counts[256] = {};
    for (uint8_t g : gray) counts[g] += 1;
    const double n = static_cast<double>(gray.size());
    // Level 0 is also the answer when no split is usable, as for an image of one value.
    int32_t best = 0;
    double bestValue = 0;
    for (int32_t t = 0; t < 256; ++t) {
        double w0 = 0, s0 = 0, w1 = 0, s1 = 0;
        for (int32_t v = 0; v < 256; ++v) {
            // A value equal to the level belongs to the lower class, which matches binarizing,
            // where pixels at or below the level turn black.
            if (v <= t) { w0 += counts[v]; s0 += v * counts[v]; }
            else { w1 += counts[v]; s1 += v * counts[v]; }
        }
        // An empty class has no mean, and dividing by its zero weight would give NaN. Level 255
        // always ends here, since no byte lies above it.
        if (w0 == 0 || w1 == 0) continue;
        const double d = s0 / w0 - s1 / w1;
        const double value = (w0 / n) * (w1 / n) * d * d;
        // Levels that split the pixels alike should score the same, but rounding can lift a later
        // one by a few units in the last place. The relative margin of 1e-12 keeps the lowest of
        // such equals.
        if (value > bestValue * (1 + 1e-12)) {
            bestValue = value;
            best = t;
        }
    }
    return best;
}

// Brings any depth down to one gray byte per pixel, so that referenceOtsu and the library are
// compared on the same picture.
std::vector<uint8_t> lumaOf(const qxtest::Bitmap &b) { return deskew_test::shownPage(b).gray; }

// Gray images: uniform, two bumps, a light page with a little ink, a smooth
// picture, and seven levels only (the variance repeats over the empty levels
// between them, where the lowest level must win).
std::vector<uint8_t> grayImage(int kind, int32_t w, int32_t h, std::mt19937 &rng) {
    std::vector<uint8_t> g(static_cast<size_t>(w) * h);
    std::normal_distribution<double> dark(60, 18), light(190, 25);
    // Kind 3 has no case of its own and falls to the default, the smooth picture. Kind 4 yields
    // 11, 48, 85 and so on up to 37 * 6 + 11 = 233.
    for (size_t i = 0; i < g.size(); ++i) {
        double v = 0;
        switch (kind) {
        case 0: v = static_cast<double>(rng() % 256); break;
        case 1: v = rng() % 3 == 0 ? dark(rng) : light(rng); break;
        case 2: v = rng() % 20 == 0 ? dark(rng) : light(rng) + 30; break;
        case 4: v = 37.0 * static_cast<double>(rng() % 7) + 11; break;  // few levels, empty bins between
        default: {
            const double x = static_cast<double>(i % w), y = static_cast<double>(i / w);
            v = 128 + 90 * std::sin(x / 17.0) * std::cos(y / 11.0) + static_cast<double>(rng() % 9);
        }
        }
        // The normal distributions have tails beyond a byte (kind 2 centres its light pixels on
        // 220 with a deviation of 25), and converting an out-of-range double to uint8_t is
        // undefined, so the clamp must come first.
        g[i] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    }
    return g;
}

TEST(Otsu, LevelMatchesTheReferenceOnEveryDepth) {
    // The fixed seed makes a failure repeat with the same pixels. The generator is shared by the
    // loops below, so adding or reordering a case changes the content of those after it.
    std::mt19937 rng(21);
    struct Kind {
        const char *name;
        int32_t bits;
        std::vector<uint8_t> palette;
    };
    std::vector<qxtest::Rgb> colours;
    for (int i = 0; i < 60; ++i)
        colours.push_back({static_cast<uint8_t>(i * 4), static_cast<uint8_t>(255 - i * 3), static_cast<uint8_t>(i * i % 256)});
    const std::vector<Kind> kinds = {{"1-bit", 1, deskew_test::whiteBlack()}, {"4-bit gray", 4, qxtest::grayRampEntries(4)},
                                     {"8-bit gray", 0, {}},  {"8-bit colour", 8, qxtest::paletteEntries(colours)},
                                     {"16-bit", 16, {}},     {"24-bit", 24, {}},
                                     {"32-bit", 32, {}}};
    for (const Kind &k : kinds) {
        // The width of 97 is 12 * 8 + 1, so a 1-bit row ends in a byte with a single used pixel.
        qxtest::Bitmap b(97, 61, k.bits, ZO_ORDER_BGR, k.palette);
        b.fillRandom(rng);
        // No valid level is negative, so a call that reports success without storing a level fails
        // the comparison.
        int32_t level = -1;
        ASSERT_EQ(Zo_OtsuLevel(b.desc(), &level), RC_SUCCESS);
        EXPECT_EQ(level, referenceOtsu(lumaOf(b))) << k.name;
    }
    for (int kind = 0; kind < 5; ++kind) {
        const std::vector<uint8_t> g = grayImage(kind, 120, 80, rng);
        qxtest::Bitmap b(120, 80, 0);
        b.fillWith([&](int32_t x, int32_t y) { return g[static_cast<size_t>(y) * 120 + x]; });
        int32_t level = -1;
        ASSERT_EQ(Zo_OtsuLevel(b.desc(), &level), RC_SUCCESS);
        // The expectation comes from g itself and not from lumaOf, so this also requires an 8-bit
        // gray bitmap to be measured by its stored values.
        EXPECT_EQ(level, referenceOtsu(g)) << "kind " << kind;
    }
}

TEST(Otsu, FlatAndTwoLevelImagesTakeTheLowestLevel) {
    qxtest::Bitmap flat(20, 10, 0);
    flat.fill(77);
    int32_t level = -1;
    ASSERT_EQ(Zo_OtsuLevel(flat.desc(), &level), RC_SUCCESS);
    EXPECT_EQ(level, 0) << "every split leaves a class empty";
    qxtest::Bitmap two(20, 10, 0);
    // 7 of 20 columns are dark, so levels 40 to 199 all give weights 0.35 and 0.65 and means 160
    // apart: 0.35 * 0.65 * 160 * 160 = 5824 each time. Only the tie rule decides between them.
    two.fillWith([](int32_t x, int32_t) { return x < 7 ? 40u : 200u; });
    ASSERT_EQ(Zo_OtsuLevel(two.desc(), &level), RC_SUCCESS);
    EXPECT_EQ(level, 40) << "levels 41..199 hold nobody and repeat the value of 40";
}

TEST(Otsu, LevelEqualsOpenCvs) {
    std::mt19937 rng(8);
    for (int kind = 0; kind < 5; ++kind) {
        for (const auto &size : {std::pair{64, 48}, std::pair{333, 211}}) {
            const int32_t w = size.first, h = size.second;
            const std::vector<uint8_t> g = grayImage(kind, w, h, rng);
            const int expected = opencvOtsuLevel(g, w, h);
            // Level 0 is a real answer, so only a negative value means there is no oracle. The
            // skip returns from the whole test at the first image.
            if (expected < 0) GTEST_SKIP() << "configured without OpenCV";
            qxtest::Bitmap b(w, h, 0);
            b.fillWith([&](int32_t x, int32_t y) { return g[static_cast<size_t>(y) * w + x]; });
            int32_t level = -1;
            ASSERT_EQ(Zo_OtsuLevel(b.desc(), &level), RC_SUCCESS);
            EXPECT_EQ(level, expected) << "kind " << kind << ", " << w << " x " << h;
        }
    }
}

// Sauvola written out per pixel: every window pixel summed, the test in
// 128-bit integers with a square root found by bisection.
bool referenceSauvolaBlack(const Page &p, int32_t x, int32_t y, int32_t window, int32_t k) {
    // The window is odd, so it reaches r pixels to each side of its centre: 3 gives r = 1.
    const int32_t r = window / 2;
    unsigned __int128 n = 0, s = 0, q = 0;
    // The window is cut off at the page edges and n counts only the pixels inside. At a corner, a
    // window of 3 has n = 4, and the mean and deviation are taken over those four.
    for (int32_t yy = std::max(y - r, 0); yy <= std::min(y + r, p.height - 1); ++yy)
        for (int32_t xx = std::max(x - r, 0); xx <= std::min(x + r, p.width - 1); ++xx) {
            ++n;
            s += p.at(xx, yy);
            q += static_cast<unsigned>(p.at(xx, yy)) * p.at(xx, yy);
        }
    // This is n * n times the variance. It cannot be negative, so the unsigned subtraction does
    // not wrap.
    const unsigned __int128 v = n * q - s * s;
    // The loop keeps lo * lo <= v < hi * hi and stops when they are neighbours, which leaves lo as
    // the square root rounded down, equal to n times the deviation.
    unsigned __int128 lo = 0, hi = static_cast<unsigned __int128>(1) << 40;
    while (lo + 1 < hi) {
        const unsigned __int128 mid = (lo + hi) / 2;
        (mid * mid <= v ? lo : hi) = mid;
    }
    // The test is pixel <= mean * (1 + k / 1000 * (deviation / 128 - 1)), multiplied by 128000 * n
    // * n to avoid fractions. In a flat window of 200 with k = 200 the root is 0 and the level is
    // 200 * 0.8 = 160, so the pixel is white. A flat window of 0 gives 0 <= 0, which is black.
    const __int128 left = static_cast<__int128>(128000) * n * n * p.at(x, y);
    const __int128 right = static_cast<__int128>(s) * (128000 * static_cast<__int128>(n) + k * static_cast<__int128>(lo) -
                                                       128 * k * static_cast<__int128>(n));
    return left <= right;
}

// The 1-bit result as displayed: true where black.
std::vector<bool> blackShown(const qxtest::Bitmap &b) {
    // Also pins the format of the result: one bit per pixel, with palette entry 0 black and entry
    // 1 white.
    EXPECT_EQ(b.bits(), 1);
    EXPECT_EQ(b.paletteBytes(), qxtest::paletteEntries({{0, 0, 0}, {255, 255, 255}}));
    // Filled row by row from the top as displayed, so callers find a pixel at y * width + x
    // whatever the row direction.
    std::vector<bool> black;
    for (int32_t y = 0; y < b.height(); ++y)
        for (int32_t x = 0; x < b.width(); ++x) black.push_back(b.getShown(x, y) == 0);
    return black;
}

TEST(Sauvola, EveryPixelMatchesTheWindowByWindowReference) {
    std::mt19937 rng(31);
    struct Case {
        int32_t width, height, window, k, bits, direction;
    };
    // The cases touch the limits: window 3 is the smallest allowed, 9 and 25 equal the shorter
    // side of their bitmaps, and k takes both its ends, 1 and 1000.
    const Case cases[] = {{37, 23, 3, 340, 0, 0},  {41, 29, 7, 200, 24, ZO_ROWS_BOTTOM_UP},
                          {30, 31, 29, 500, 0, 0}, {64, 9, 9, 1000, 16, 0},
                          {25, 25, 25, 1, 4, ZO_ROWS_BOTTOM_UP}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " window " << c.window << " k " << c.k);
        qxtest::Bitmap b(c.width, c.height, c.bits, ZO_ORDER_BGR, c.bits == 4 ? qxtest::grayRampEntries(4) : std::vector<uint8_t>{},
                         c.direction);
        b.fillRandom(rng);
        // Must be read before the call, which replaces the gray pixels with the 1-bit result.
        const Page shown = deskew_test::shownPage(b);
        ASSERT_EQ(Zo_BinarizeBitmap(b.desc(), ZO_BINARIZE_SAUVOLA, 0, c.window, c.k), RC_SUCCESS);
        EXPECT_EQ(b.desc()->RowDirection, c.direction);
        const std::vector<bool> black = blackShown(b);
        // Counting the mismatches gives one message per case instead of one per pixel.
        size_t wrong = 0;
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                wrong += black[static_cast<size_t>(y) * c.width + x] != referenceSauvolaBlack(shown, x, y, c.window, c.k);
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(Sauvola, KeepsTextOnAnUnevenlyLitPage) {
    // Dark strokes on a background that fades from light to mid gray: one
    // level cannot separate them, the local one does.
    Page page = deskew_test::textPage(400, 300, 9, 20);
    for (int32_t y = 0; y < page.height; ++y)
        for (int32_t x = 0; x < page.width; ++x) {
            // Paper runs from 250 at the left to 131 at the right, and ink is 90 darker, from 160
            // to 41. Ink at the left is thus lighter than paper at the right, which rules out a
            // single level.
            const int32_t shade = 250 - x * 120 / page.width;
            page.at(x, y) = static_cast<uint8_t>(page.at(x, y) == 0 ? shade - 90 : shade);
        }
    qxtest::Bitmap b(400, 300, 0);
    deskew_test::storePage(b, page);
    ASSERT_EQ(Zo_BinarizeBitmap(b.desc(), ZO_BINARIZE_SAUVOLA, 0, 31, 340), RC_SUCCESS);
    const std::vector<bool> black = blackShown(b);
    // The page above was repainted with shades, so the same arguments build it again to tell ink
    // (0) from paper.
    const Page ink = deskew_test::textPage(400, 300, 9, 20);
    size_t inkBlack = 0, inkAll = 0, paperBlack = 0;
    for (size_t i = 0; i < black.size(); ++i) {
        if (ink.gray[i] == 0) { ++inkAll; inkBlack += black[i]; }
        else paperBlack += black[i];
    }
    EXPECT_GT(inkBlack * 10, inkAll * 9) << "most ink stays black";
    // The limit is 1% of all pixels, not of the paper alone: fewer than 1200 of 120000.
    EXPECT_LT(paperBlack * 100, black.size()) << "almost no paper turns black";
}

TEST(Binarize, FixedLevelAndOtsuGiveBlackAtOrBelowTheLevelAndWhiteOutsideTheRegion) {
    std::mt19937 rng(41);
    qxtest::Bitmap b(53, 21, 24, ZO_ORDER_RGB, {}, ZO_ROWS_BOTTOM_UP);
    b.fillRandom(rng);
    const Page shown = deskew_test::shownPage(b);
    const ZoRect area = {5, 3, 40, 18};
    ASSERT_EQ(Zo_SetBitmapRegionRect(b.desc(), &area), RC_SUCCESS);
    // Taken once the region is set, so the region counts in the starting balance.
    qxtest::ResourceCheck resources;
    ASSERT_EQ(Zo_BinarizeBitmap(b.desc(), ZO_BINARIZE_LEVEL, 100, 0, 0), RC_SUCCESS);
    const std::vector<bool> black = blackShown(b);
    for (int32_t y = 0; y < 21; ++y)
        for (int32_t x = 0; x < 53; ++x) {
            // Right and bottom are exclusive: the region covers columns 5 to 39 and rows 3 to 17.
            // A dark pixel outside it must still come out white.
            const bool inside = x >= 5 && x < 40 && y >= 3 && y < 18;
            ASSERT_EQ(black[static_cast<size_t>(y) * 53 + x], inside && shown.at(x, y) <= 100) << x << "," << y;
        }
    EXPECT_EQ(b.desc()->Region, 0u) << "the region goes with the old bitmap";
    // Old storage and region out, new storage and palette in; no blocks left.
    EXPECT_EQ(resources.objectDelta(), 0);
    EXPECT_EQ(resources.blockDelta(), 0);

    qxtest::Bitmap gray(60, 40, 0);
    const std::vector<uint8_t> g = grayImage(1, 60, 40, rng);
    gray.fillWith([&](int32_t x, int32_t y) { return g[static_cast<size_t>(y) * 60 + x]; });
    int32_t level = -1;
    // The level has to be asked for first, as binarizing overwrites the gray pixels it is derived
    // from.
    ASSERT_EQ(Zo_OtsuLevel(gray.desc(), &level), RC_SUCCESS);
    ASSERT_EQ(Zo_BinarizeBitmap(gray.desc(), ZO_BINARIZE_OTSU, 0, 0, 0), RC_SUCCESS);
    const std::vector<bool> otsu = blackShown(gray);
    for (size_t i = 0; i < g.size(); ++i) ASSERT_EQ(otsu[i], g[i] <= level) << i;
}

TEST(Binarize, RefusedArgumentsLeaveTheBitmapAsItWas) {
    std::mt19937 rng(5);
    qxtest::Bitmap b(40, 20, 0);
    b.fillRandom(rng);
    const auto before = b.allRows();
    // In order: levels outside 0 to 255, an unknown method, a window that is even, too small, or
    // larger than the height of 20, and k outside 1 to 1000.
    const struct { int32_t method, level, window, k; } bad[] = {
        {ZO_BINARIZE_LEVEL, 256, 0, 0}, {ZO_BINARIZE_LEVEL, -1, 0, 0}, {3, 0, 0, 0},
        {ZO_BINARIZE_SAUVOLA, 0, 4, 340}, {ZO_BINARIZE_SAUVOLA, 0, 1, 340}, {ZO_BINARIZE_SAUVOLA, 0, 21, 340},
        {ZO_BINARIZE_SAUVOLA, 0, 5, 0},  {ZO_BINARIZE_SAUVOLA, 0, 5, 1001}};
    for (const auto &a : bad) {
        EXPECT_EQ(Zo_BinarizeBitmap(b.desc(), a.method, a.level, a.window, a.k), RC_BAD_PARAMETER)
            << a.method << " " << a.level << " " << a.window << " " << a.k;
    }
    EXPECT_EQ(b.allRows(), before);
    // The bitmap was created with depth 0, which reads back as 8 bits; a conversion would have
    // left 1.
    EXPECT_EQ(b.bits(), 8);
    EXPECT_EQ(Zo_OtsuLevel(b.desc(), nullptr), RC_BAD_PARAMETER);
    EXPECT_EQ(Zo_BinarizeBitmap(nullptr, ZO_BINARIZE_OTSU, 0, 0, 0), RC_BAD_BITMAP);
}

}  // namespace
