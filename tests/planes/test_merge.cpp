// Zo_ColorMergeBitmap: separations merged back, the common top-left area of
// planes of different sizes and row orders, planes read through their
// palettes, the tests and their order, progress and refusals, and every
// allocation failing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "plane_test_support.h"
#include "qximg.h"

using planetest::Created;
using planetest::Kind;
using planetest::PlaneSet;
using qxtest::Bitmap;
using qxtest::Rgb;

namespace {

// B, G, R of displayed pixel (x, y) of a 24-bit B,G,R result.
Rgb shownColour(const BitmapDescriptor &b, int32_t x, int32_t y) {
    const std::vector<uint8_t> row = planetest::shownRow(b, y);
    return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
}

void expectResultForm(const BitmapDescriptor &result, int32_t width, int32_t height) {
    ASSERT_NE(result.Flags & ZO_FLAG_ALLOCATED, 0u);
    EXPECT_EQ(result.Width, width);
    EXPECT_EQ(result.Height, height);
    EXPECT_EQ(result.BitsPerPixel, 24);
    EXPECT_EQ(result.ColorOrder, ZO_ORDER_BGR);
    EXPECT_EQ(result.RowDirection, ZO_ROWS_BOTTOM_UP);
    EXPECT_EQ(result.Palette, 0u);
    EXPECT_EQ(Zo_GetBitmapLockCount(&result), 0);
}

TEST(ColorMerge, KindZeroMergeOfASeparationGivesTheSourceBack) {
    std::mt19937 rng(1);
    Bitmap source(23, 7, 24, ZO_ORDER_BGR);
    source.fillRandom(rng);
    PlaneSet planes;
    ASSERT_EQ(Zo_ColorSeparateBitmap(source.desc(), planes.p, 0), RC_SUCCESS);
    Created result;
    ASSERT_EQ(Zo_ColorMergeBitmap(&result.d, planes.p, 0), RC_SUCCESS);
    expectResultForm(result.d, 23, 7);
    for (int32_t y = 0; y < 7; ++y) {
        // Stored bottom-up, blue first: displayed row y is stored row 6 - y.
        const std::vector<uint8_t> stored = planetest::storedRow(result.d, 6 - y);
        const std::vector<uint8_t> original = source.row(y);
        ASSERT_TRUE(std::equal(original.begin(), original.begin() + 3 * 23, stored.begin())) << y;
    }
}

// Kinds 1 to 4: the merge of a separation is the kernel's round trip of
// every colour.
TEST(ColorMerge, EveryKindInvertsItsSeparation) {
    std::mt19937 rng(2);
    Bitmap source(17, 5, 24, ZO_ORDER_BGR, {}, ZO_ROWS_BOTTOM_UP);
    source.fillRandom(rng);
    for (const Kind &k : planetest::kKinds) {
        SCOPED_TRACE(k.kind);
        PlaneSet planes;
        ASSERT_EQ(Zo_ColorSeparateBitmap(source.desc(), planes.p, k.kind), RC_SUCCESS);
        Created result;
        ASSERT_EQ(Zo_ColorMergeBitmap(&result.d, planes.p, k.kind), RC_SUCCESS);
        expectResultForm(result.d, 17, 5);
        for (int32_t y = 0; y < 5; ++y) {
            for (int32_t x = 0; x < 17; ++x) {
                const std::vector<uint8_t> space =
                    planetest::inSpace(source.color(x, source.storedRow(y)), k.code);
                uint8_t back[3];
                ASSERT_EQ(Zo_ConvertRowColorSpace(space.data(), back, 1, k.code, 0), RC_SUCCESS);
                ASSERT_EQ(shownColour(result.d, x, y), (Rgb{back[2], back[1], back[0]}))
                    << x << "," << y;
            }
            // Past the 51 pixel bytes the row's padding is stored as zeros.
            const std::vector<uint8_t> stored = planetest::storedRow(result.d, y);
            for (size_t i = 3 * 17; i < stored.size(); ++i) EXPECT_EQ(stored[i], 0) << y;
        }
    }
}

// Narrow rows go many at a time, from the bottom up into the result; rows of
// 8192 pixels or more one at a time from the top: both whatever the planes'
// row orders and sizes.
TEST(ColorMerge, CommonTopLeftAreaWhateverTheRowOrders) {
    std::mt19937 rng(3);
    const struct {
        int32_t width, height;
    } kAreas[] = {{90, 60}, {8200, 2}};
    for (const auto area : kAreas) {
        for (int orders = 0; orders < 8; ++orders) {
            SCOPED_TRACE(::testing::Message() << area.width << " wide, orders " << orders);
            auto direction = [&](int j) { return (orders >> j) & 1 ? ZO_ROWS_BOTTOM_UP : 0; };
            const int32_t w = area.width, h = area.height;
            Bitmap p0(w + 10, h + 20, 0, ZO_ORDER_BGR, {}, direction(0));
            Bitmap p1(w, h + 40, 0, ZO_ORDER_BGR, {}, direction(1));
            Bitmap p2(w + 30, h, 0, ZO_ORDER_BGR, {}, direction(2));
            for (Bitmap *p : {&p0, &p1, &p2}) p->fillRandom(rng);
            BitmapDescriptor *planes[3] = {p0.desc(), p1.desc(), p2.desc()};
            Created result;
            ASSERT_EQ(Zo_ColorMergeBitmap(&result.d, planes, 0), RC_SUCCESS);
            expectResultForm(result.d, w, h);
            for (int32_t y = 0; y < h; ++y) {
                const std::vector<uint8_t> row = planetest::shownRow(result.d, y);
                for (int32_t x = 0; x < w; ++x) {
                    ASSERT_EQ(row[3 * x], p0.getShown(x, y)) << x << "," << y;
                    ASSERT_EQ(row[3 * x + 1], p1.getShown(x, y)) << x << "," << y;
                    ASSERT_EQ(row[3 * x + 2], p2.getShown(x, y)) << x << "," << y;
                }
            }
        }
    }
}

// Planes of 1 and 4 bits are read through their own palettes (a colour entry
// as its luminance, an index without an entry as 0), a 24-bit plane as the
// luminance of its colours.
TEST(ColorMerge, PlanesAreReadThroughTheirPalettes) {
    std::mt19937 rng(4);
    Bitmap p0(21, 6, 1, ZO_ORDER_BGR, qxtest::paletteEntries({{10, 10, 10}, {200, 200, 200}}));
    Bitmap p1(21, 6, 4, ZO_ORDER_BGR,
              qxtest::paletteEntries(
                  {{0, 0, 0}, {40, 40, 40}, {90, 90, 90}, {250, 20, 60}, {255, 255, 255}}));
    Bitmap p2(21, 6, 24, ZO_ORDER_RGB);
    for (Bitmap *p : {&p0, &p1, &p2}) p->fillRandom(rng);
    p1.set(5, 1, 12);  // no entry
    auto luminance = [](const Rgb &c) {
        return static_cast<uint8_t>((2 * c.r + 5 * c.g + c.b + 4) >> 3);
    };
    BitmapDescriptor *planes[3] = {p0.desc(), p1.desc(), p2.desc()};
    Created result;
    ASSERT_EQ(Zo_ColorMergeBitmap(&result.d, planes, 0), RC_SUCCESS);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 21; ++x) {
            const Rgb got = shownColour(result.d, x, y);
            ASSERT_EQ(got.b, luminance(p0.color(x, y)));
            ASSERT_TRUE(got.b == 10 || got.b == 200);
            ASSERT_EQ(got.g, luminance(p1.color(x, y)));
            ASSERT_EQ(got.r, luminance(p2.color(x, y)));
        }
    }
    EXPECT_EQ(shownColour(result.d, 5, 1).g, 0);

    // An 8-bit plane whose palette is not the identity ramp is read through it
    // too: the reversed ramp gives 255 - index.
    Bitmap reversed(21, 6, 8, ZO_ORDER_BGR, qxtest::grayRampEntries(8, true));
    reversed.fillRandom(rng);
    planes[1] = reversed.desc();
    Created again;
    ASSERT_EQ(Zo_ColorMergeBitmap(&again.d, planes, 0), RC_SUCCESS);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 21; ++x)
            ASSERT_EQ(shownColour(again.d, x, y).g, 255 - reversed.getShown(x, y));
    }
}

// Each refusal leaves the result descriptor as it was and nothing allocated
// or locked.
TEST(ColorMerge, RefusalsInTheirOrder) {
    std::mt19937 rng(5);
    Bitmap a(6, 4, 0), b(6, 4, 0), c(6, 4, 0), d(6, 4, 0);
    Bitmap noPalette(6, 4, 4);
    BitmapDescriptor unallocated{};
    BitmapDescriptor target;
    struct Case {
        const char *name;
        BitmapDescriptor *into;                  // the result descriptor
        std::vector<BitmapDescriptor *> planes;  // empty: a null array
        uint32_t kind;
        int result;
    };
    const Case cases[] = {
        {"null result", nullptr, {a.desc(), b.desc(), c.desc()}, 0, RC_BAD_PARAMETER},
        {"null result, null array", nullptr, {}, 9, RC_BAD_PARAMETER},
        {"null planes array", &target, {}, 0, RC_BAD_PARAMETER},
        {"kind 7", &target, {a.desc(), b.desc(), c.desc(), d.desc()}, 7, RC_BAD_PARAMETER},
        {"kind 7 before the planes",
         &target,
         {nullptr, nullptr, nullptr, nullptr},
         7,
         RC_BAD_PARAMETER},
        {"kind 1, null fourth", &target, {a.desc(), b.desc(), c.desc(), nullptr}, 1, RC_BAD_BITMAP},
        {"null second", &target, {a.desc(), nullptr, c.desc()}, 2, RC_BAD_BITMAP},
        {"unallocated third", &target, {a.desc(), b.desc(), &unallocated}, 0, RC_BAD_BITMAP},
        {"no palette", &target, {a.desc(), noPalette.desc(), c.desc()}, 3, RC_BAD_BITMAP},
        // Creating the result there would destroy the plane.
        {"result is a plane", b.desc(), {a.desc(), b.desc(), c.desc()}, 0, RC_BAD_PARAMETER},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::memset(&target, 0xA5, sizeof target);
        BitmapDescriptor before{};
        if (k.into != nullptr) std::memcpy(&before, k.into, sizeof before);
        std::vector<BitmapDescriptor *> planes = k.planes;
        qxtest::ResourceCheck resources;
        EXPECT_EQ(Zo_ColorMergeBitmap(k.into, planes.empty() ? nullptr : planes.data(), k.kind),
                  k.result);
        if (k.into != nullptr) {
            EXPECT_EQ(std::memcmp(k.into, &before, sizeof before), 0)
                << "result descriptor changed";
        }
        EXPECT_TRUE(resources.ok({a.desc(), b.desc(), c.desc(), d.desc()}));
    }
}

// Kind 0 reads three pointers and never a fourth (an array of three).
TEST(ColorMerge, KindZeroNeverLooksAtAFourthPlane) {
    Bitmap a(6, 4, 0), b(6, 4, 0), c(6, 4, 0);
    BitmapDescriptor *three[3] = {a.desc(), b.desc(), c.desc()};
    Created result;
    EXPECT_EQ(Zo_ColorMergeBitmap(&result.d, three, 0), RC_SUCCESS);
}

TEST(ColorMerge, ReportsProgressAndKeepsTheResultWhenRefused) {
    std::mt19937 rng(6);
    Bitmap a(8, 7, 0), b(8, 9, 0), c(8, 10, 0);  // 7 rows in common
    for (Bitmap *p : {&a, &b, &c}) p->fillWith([&](int32_t, int32_t) { return 1 + rng() % 255; });
    BitmapDescriptor *planes[3] = {a.desc(), b.desc(), c.desc()};
    {
        qxtest::ProgressLog log;
        Created result;
        EXPECT_EQ(Zo_ColorMergeBitmap(&result.d, planes, 0), RC_SUCCESS);
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 14, 28, 42, 57, 71, 85, 100}));
    }
    struct Refusal {
        int call;
        int32_t value;
        int rowsDone;  // displayed rows written before the refusal
    };
    for (const Refusal &refusal : {Refusal{1, 0, 0}, Refusal{4, 3, 3}, Refusal{8, 2, 7}}) {
        SCOPED_TRACE(refusal.call);
        qxtest::ResourceCheck resources;
        {
            Created result;
            {
                qxtest::ProgressLog log(refusal.call, refusal.value);
                EXPECT_EQ(Zo_ColorMergeBitmap(&result.d, planes, 0), refusal.value);
            }
            expectResultForm(result.d, 8, 7);  // the caller's, unlocked
            for (int32_t y = 0; y < 7; ++y) {
                EXPECT_EQ(planetest::shownRow(result.d, y)[0] != 0, y < refusal.rowsDone) << y;
            }
        }
        EXPECT_TRUE(resources.ok({a.desc(), b.desc(), c.desc()}));
    }
}

// Every allocation failing in turn: RC_NO_MEMORY (also when the result
// cannot be created), no result left, nothing leaked or locked.
TEST(ColorMerge, EveryAllocationFailingInTurn) {
    std::mt19937 rng(7);
    Bitmap a(9, 5, 0), b(11, 4, 1, ZO_ORDER_BGR, qxtest::paletteEntries({{9, 9, 9}, {99, 99, 99}})),
        c(9, 6, 24), d(10, 5, 16);
    for (Bitmap *p : {&a, &b, &c, &d}) p->fillRandom(rng);
    BitmapDescriptor *planes[4] = {a.desc(), b.desc(), c.desc(), d.desc()};
    for (const uint32_t kind : {0u, 1u, 4u}) {
        SCOPED_TRACE(kind);
        qxtest::ResourceCheck resources;
        Created result;
        const int failures = qxtest::sweepAllocationFailures(
            [&] {
                if (result.d.Flags & ZO_FLAG_ALLOCATED) Zo_DiscardBitmap(&result.d);
            },
            [&] { return Zo_ColorMergeBitmap(&result.d, planes, kind); },
            [&](int k) {
                EXPECT_EQ(result.d.Flags & ZO_FLAG_ALLOCATED, 0u) << "after " << k;
                EXPECT_TRUE(resources.ok({a.desc(), b.desc(), c.desc(), d.desc()}))
                    << "after " << k;
            });
        EXPECT_GT(failures, 0);
        expectResultForm(result.d, 9, 4);
    }
}

}  // namespace
