// Zo_ColorSeparateBitmap: planes of every kind from sources of every depth,
// row order kept row for row, the tests and their order, the unwinding of
// created planes, progress and refusals, and every allocation failing.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>

#include "plane_test_support.h"
#include "qximg.h"

using planetest::Kind;
using planetest::PlaneSet;
using qxtest::Bitmap;
using qxtest::Rgb;

namespace {

std::vector<Rgb> randomColours(size_t n, std::mt19937 &rng) {
    std::vector<Rgb> c(n);
    for (auto &e : c)
        e = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
    return c;
}

// Every plane of a successful separation: an 8-bit gray bitmap of the
// source's size and row order whose stored pixels are component j of the
// colour each source pixel shows.
void expectPlanesOf(const Bitmap &source, const PlaneSet &planes, const Kind &k) {
    for (int j = 0; j < 4; ++j) {
        const BitmapDescriptor &plane = planes.d[j];
        if (j >= k.planes) {
            EXPECT_EQ(plane.Flags & ZO_FLAG_ALLOCATED, 0u) << "plane " << j << " created";
            continue;
        }
        ASSERT_NE(plane.Flags & ZO_FLAG_ALLOCATED, 0u) << "plane " << j;
        EXPECT_EQ(plane.BitsPerPixel, 8);
        EXPECT_EQ(Zo_GetGrayKind(&plane), 1);
        EXPECT_EQ(plane.Width, source.width());
        EXPECT_EQ(plane.Height, source.height());
        EXPECT_EQ(plane.RowDirection, source.desc()->RowDirection);
        EXPECT_EQ(Zo_GetBitmapLockCount(&plane), 0);
    }
    for (int32_t y = 0; y < source.height(); ++y) {
        std::vector<std::vector<uint8_t>> rows;
        for (int j = 0; j < k.planes; ++j) rows.push_back(planetest::storedRow(planes.d[j], y));
        for (int32_t x = 0; x < source.width(); ++x) {
            const std::vector<uint8_t> expected = planetest::inSpace(source.color(x, y), k.code);
            for (int j = 0; j < k.planes; ++j) {
                ASSERT_EQ(rows[j][x], expected[j])
                    << "kind " << k.kind << " plane " << j << " at " << x << "," << y;
            }
        }
    }
}

TEST(ColorSeparate, KindZeroGivesTheBlueGreenAndRedBytes) {
    std::mt19937 rng(1);
    Bitmap source(37, 11, 24, ZO_ORDER_BGR);
    source.fillRandom(rng);
    PlaneSet planes;
    ASSERT_EQ(Zo_ColorSeparateBitmap(source.desc(), planes.p, 0), RC_SUCCESS);
    for (int32_t y = 0; y < source.height(); ++y) {
        const std::vector<uint8_t> row = source.row(y);
        for (int j = 0; j < 3; ++j) {
            const std::vector<uint8_t> plane = planetest::storedRow(planes.d[j], y);
            for (int32_t x = 0; x < source.width(); ++x) ASSERT_EQ(plane[x], row[3 * x + j]) << j;
        }
    }
    EXPECT_EQ(planes.allocated(), 3);
}

struct SourceCase {
    const char *name;
    int32_t bits;
    int32_t order;
    std::vector<Rgb> palette;
};

// Kinds 0 to 4 (four planes for kind 1) from sources of every depth; palette
// sources expand through their entries, indices without one read as black.
TEST(ColorSeparate, EveryKindFromEveryDepth) {
    std::mt19937 rng(2);
    const SourceCase sources[] = {
        {"24-bit B,G,R", 24, ZO_ORDER_BGR, {}},
        {"24-bit R,G,B", 24, ZO_ORDER_RGB, {}},
        {"32-bit", 32, ZO_ORDER_BGR, {}},
        {"16-bit", 16, ZO_ORDER_BGR, {}},
        {"8-bit gray", 0, ZO_ORDER_BGR, {}},
        {"8-bit colour", 8, ZO_ORDER_BGR, randomColours(256, rng)},
        {"4-bit, 5 entries", 4, ZO_ORDER_BGR, randomColours(5, rng)},
        {"1-bit", 1, ZO_ORDER_BGR, {{200, 30, 10}, {5, 90, 250}}},
    };
    for (const SourceCase &s : sources) {
        SCOPED_TRACE(s.name);
        Bitmap source(19, 6, s.bits, s.order, qxtest::paletteEntries(s.palette));
        source.fillRandom(rng);
        if (s.bits == 4) source.set(3, 2, 9);  // no entry: black
        for (const Kind &k : planetest::kKinds) {
            PlaneSet planes;
            ASSERT_EQ(Zo_ColorSeparateBitmap(source.desc(), planes.p, k.kind), RC_SUCCESS);
            expectPlanesOf(source, planes, k);
            if (s.bits == 1) {
                for (int j = 0; j < k.planes; ++j) {
                    std::set<uint8_t> values;
                    for (int32_t y = 0; y < source.height(); ++y) {
                        const std::vector<uint8_t> row = planetest::storedRow(planes.d[j], y);
                        values.insert(row.begin(), row.begin() + source.width());
                    }
                    EXPECT_LE(values.size(), 2u) << "kind " << k.kind << " plane " << j;
                }
            }
        }
    }
}

TEST(ColorSeparate, BottomUpSourceGivesBottomUpPlanesRowForRow) {
    std::mt19937 rng(3);
    Bitmap source(13, 9, 24, ZO_ORDER_BGR, {}, ZO_ROWS_BOTTOM_UP);
    source.fillRandom(rng);
    PlaneSet planes;
    ASSERT_EQ(Zo_ColorSeparateBitmap(source.desc(), planes.p, 0), RC_SUCCESS);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(planes.d[j].RowDirection, ZO_ROWS_BOTTOM_UP);
        for (int32_t y = 0; y < source.height(); ++y) {
            const std::vector<uint8_t> row = source.row(y),
                                       plane = planetest::storedRow(planes.d[j], y);
            for (int32_t x = 0; x < source.width(); ++x) ASSERT_EQ(plane[x], row[3 * x + j]);
        }
    }
}

// Each refusal leaves no plane created, nothing allocated or locked, and the
// source as it was.
TEST(ColorSeparate, RefusalsInTheirOrder) {
    std::mt19937 rng(4);
    Bitmap colour(8, 5, 24);
    colour.fillRandom(rng);
    Bitmap noPalette(8, 5, 4);  // 4 bits without a palette
    Bitmap indexed(8, 5, 4, ZO_ORDER_BGR, qxtest::paletteEntries(randomColours(16, rng)));
    BitmapDescriptor unallocated{};
    BitmapDescriptor noColours = *indexed.desc();  // the same storage, ColorCount 0
    noColours.ColorCount = 0;
    BitmapDescriptor shortPalette = *indexed.desc();  // more colours than entries
    shortPalette.ColorCount = 200;

    struct Case {
        const char *name;
        BitmapDescriptor *source;
        uint32_t kind;
        std::function<void(PlaneSet &)> change;  // to the planes array
        int result;
        bool noArray = false;
    };
    auto keep = [](PlaneSet &) {};
    const Case cases[] = {
        {"null source", nullptr, 0, keep, RC_BAD_BITMAP},
        {"null source, bad kind", nullptr, 5, keep, RC_BAD_BITMAP},
        {"unallocated source, kind 5", &unallocated, 5, keep, RC_BAD_BITMAP},
        {"kind 5", colour.desc(), 5, keep, RC_BAD_PARAMETER},
        {"no palette, bad kind", noPalette.desc(), 9, keep, RC_BAD_PARAMETER},
        {"no palette", noPalette.desc(), 0, keep, RC_BAD_BITMAP},
        {"ColorCount 0", &noColours, 2, keep, RC_BAD_BITMAP},
        {"short palette", &shortPalette, 0, keep, RC_BAD_BITMAP},
        {"no planes array", colour.desc(), 0, keep, RC_BAD_PARAMETER, true},
        // Planes 0 and 1 are created, then unlocked and discarded again.
        {"null third plane", colour.desc(), 0, [](PlaneSet &p) { p.p[2] = nullptr; },
         RC_BAD_PARAMETER},
        {"null fourth plane, kind 1", colour.desc(), 1, [](PlaneSet &p) { p.p[3] = nullptr; },
         RC_BAD_PARAMETER},
        {"plane is the source", colour.desc(), 0, [&](PlaneSet &p) { p.p[1] = colour.desc(); },
         RC_BAD_PARAMETER},
        {"plane given twice", colour.desc(), 2, [](PlaneSet &p) { p.p[2] = p.p[0]; },
         RC_BAD_PARAMETER},
    };
    const std::vector<uint8_t> pixels = colour.allRows();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qxtest::ResourceCheck resources;
        PlaneSet planes;
        c.change(planes);
        EXPECT_EQ(Zo_ColorSeparateBitmap(c.source, c.noArray ? nullptr : planes.p, c.kind),
                  c.result);
        EXPECT_EQ(planes.allocated(), 0);
        EXPECT_TRUE(resources.ok({colour.desc(), indexed.desc()}));
        EXPECT_EQ(colour.allRows(), pixels);
        EXPECT_EQ(colour.desc()->Flags & ZO_FLAG_ALLOCATED, ZO_FLAG_ALLOCATED);
    }
    {
        // Planes 0 and 1 were made (their descriptors filled) and undone.
        PlaneSet planes;
        planes.p[2] = nullptr;
        EXPECT_EQ(Zo_ColorSeparateBitmap(colour.desc(), planes.p, 0), RC_BAD_PARAMETER);
        EXPECT_EQ(planes.d[0].Width, colour.width());
        EXPECT_EQ(planes.d[1].Width, colour.width());
        EXPECT_EQ(planes.d[3].Width, 0);
        EXPECT_EQ(planes.allocated(), 0);
    }
    // The scratch descriptor is obtained before the kind is looked at.
    PlaneSet planes;
    qxtest::FailAllocations fail(0);
    EXPECT_EQ(Zo_ColorSeparateBitmap(colour.desc(), planes.p, 5), RC_NO_MEMORY);
}

TEST(ColorSeparate, ReportsProgressAndKeepsThePlanesWhenRefused) {
    std::mt19937 rng(5);
    Bitmap source(10, 7, 24);
    source.fillWith([&](int32_t, int32_t) { return 0x010101u | rng(); });  // no zero byte
    {
        qxtest::ProgressLog log;
        PlaneSet planes;
        EXPECT_EQ(Zo_ColorSeparateBitmap(source.desc(), planes.p, 0), RC_SUCCESS);
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 14, 28, 42, 57, 71, 85, 100}));
    }
    struct Refusal {
        int call;       // 1-based call that refuses
        int32_t value;  // what it returns
        int rowsDone;   // rows written before it
    };
    for (const Refusal &refusal : {Refusal{1, 0, 0}, Refusal{3, 7, 2}, Refusal{8, -5, 7}}) {
        SCOPED_TRACE(refusal.call);
        qxtest::ResourceCheck resources;
        PlaneSet planes;
        {
            qxtest::ProgressLog log(refusal.call, refusal.value);
            EXPECT_EQ(Zo_ColorSeparateBitmap(source.desc(), planes.p, 0), refusal.value);
        }
        ASSERT_EQ(planes.allocated(), 3);  // the planes are the caller's
        EXPECT_TRUE(planes.unlocked());
        EXPECT_EQ(Zo_GetBitmapLockCount(source.desc()), 0);
        for (int32_t y = 0; y < source.height(); ++y) {
            const std::vector<uint8_t> blue = planetest::storedRow(planes.d[0], y);
            EXPECT_EQ(blue[0] != 0, y < refusal.rowsDone) << "row " << y;
        }
        planes.discard();
        EXPECT_TRUE(resources.ok({source.desc()}));
    }
}

// Rows of a multiple of 4 pixels have no padding in the source or the
// planes, so narrow ones are scattered many rows at a time: the planes are
// right, and after a refusal the rows before the refusing report are kept
// and the rest cleared, as row by row.
TEST(ColorSeparate, NarrowRowsWithoutPaddingGoManyAtATime) {
    std::mt19937 rng(8);
    Bitmap source(8, 700, 24);
    source.fillWith([&](int32_t, int32_t) { return 0x010101u | rng(); });  // no zero byte
    {
        PlaneSet planes;
        ASSERT_EQ(Zo_ColorSeparateBitmap(source.desc(), planes.p, 0), RC_SUCCESS);
        expectPlanesOf(source, planes, planetest::kKinds[0]);
    }
    for (int refuseAt : {2, 40, 101}) {
        SCOPED_TRACE(refuseAt);
        PlaneSet planes;
        std::vector<int32_t> calls;
        {
            qxtest::ProgressLog log(refuseAt, 3);
            EXPECT_EQ(Zo_ColorSeparateBitmap(source.desc(), planes.p, 0), 3);
            calls = log.calls();
        }
        // The refusing report came right after the first `done` rows, the
        // fewest whose percentage 100 * done / 700 reaches its value.
        int32_t done = 0;
        while (done * 100 / 700 < calls.back()) ++done;
        ASSERT_GT(done, 0);
        ASSERT_EQ(planes.allocated(), 3);
        for (int32_t y = 0; y < source.height(); ++y) {
            const std::vector<uint8_t> green = planetest::storedRow(planes.d[1], y);
            ASSERT_EQ(green[0] != 0, y < done) << "row " << y << " of " << done;
        }
    }
}

// Every allocation failing in turn: RC_NO_MEMORY (the kernel's code for a
// plane that cannot be created), no plane left, nothing leaked or locked.
TEST(ColorSeparate, EveryAllocationFailingInTurn) {
    std::mt19937 rng(6);
    Bitmap colour(9, 4, 24);
    colour.fillRandom(rng);
    Bitmap indexed(9, 4, 2, ZO_ORDER_BGR, qxtest::paletteEntries(randomColours(4, rng)));
    indexed.fillRandom(rng);
    for (Bitmap *source : {&colour, &indexed}) {
        for (const uint32_t kind : {0u, 1u}) {
            SCOPED_TRACE(::testing::Message() << source->bits() << " bits, kind " << kind);
            qxtest::ResourceCheck resources;
            PlaneSet planes;
            const int failures = qxtest::sweepAllocationFailures(
                [&] { planes.discard(); },
                [&] { return Zo_ColorSeparateBitmap(source->desc(), planes.p, kind); },
                [&](int k) {
                    EXPECT_EQ(planes.allocated(), 0) << "after " << k;
                    EXPECT_TRUE(resources.ok({source->desc()})) << "after " << k;
                });
            EXPECT_GT(failures, 0);
            const Kind &k = planetest::kKinds[kind];
            expectPlanesOf(*source, planes, k);
            planes.discard();
            EXPECT_TRUE(resources.ok({source->desc()}));
        }
    }
}

}  // namespace
