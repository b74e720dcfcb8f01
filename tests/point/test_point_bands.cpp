// Point operations in row bands: hue, saturation, noise and table operations
// on 2 to 5 threads give the bits (and the noise seed) of one thread on random
// bitmaps of awkward sizes with rectangle and mask regions; progress comes in
// order up to 100, a refusal in the middle is returned with nothing leaked
// and the seed kept, and a failed allocation gives RC_NO_MEMORY with nothing
// leaked or changed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "frame/startup.h"
#include "point_support.h"
#include "qx_thread_count.h"
#include "qximg.h"
#include "qxtest.h"

namespace {

using qxtest::Bitmap;

// The factor 167 is odd, so i * 167 + 89 modulo 256 hits each byte value once: 0 gives 89, 1 gives
// 0, 2 gives 167. The table is static, so the pointer outlives the call, and later calls write the
// same bytes again.
const uint8_t *scrambledTable() {
    static uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i * 167 + 89);
    return table;
}

struct Case {
    const char *name;
    int32_t bits;
    std::function<int(BitmapDescriptor *)> op;
};

// A new case has to change the input of makeInput in all three areas, report progress at least
// three times and allocate at least once on a masked bitmap; otherwise the checks against empty
// tests below fail.
const Case kCases[] = {
    {"hue 24-bit", 24, [](BitmapDescriptor *b) { return Zo_ChangeBitmapHue(b, 130); }},
    {"hue 16-bit", 16, [](BitmapDescriptor *b) { return Zo_ChangeBitmapHue(b, 77); }},
    {"hue 8-bit palette", 8, [](BitmapDescriptor *b) { return Zo_ChangeBitmapHue(b, 200); }},
    {"saturation 32-bit", 32, [](BitmapDescriptor *b) { return Zo_ChangeBitmapSaturation(b, 400); }},
    {"saturation 16-bit", 16, [](BitmapDescriptor *b) { return Zo_ChangeBitmapSaturation(b, -300); }},
    {"noise gray", 0, [](BitmapDescriptor *b) { return Zo_AddBitmapNoise(b, 700, 0); }},
    {"noise 24-bit", 24, [](BitmapDescriptor *b) { return Zo_AddBitmapNoise(b, 300, 0); }},
    {"noise 24-bit red", 24, [](BitmapDescriptor *b) { return Zo_AddBitmapNoise(b, 1000, 1); }},
    {"remap 24-bit", 24, [](BitmapDescriptor *b) { return Zo_RemapBitmapIntensity(b, scrambledTable(), 0); }},
    {"remap 32-bit green", 32, [](BitmapDescriptor *b) { return Zo_RemapBitmapIntensity(b, scrambledTable(), 2); }},
    {"invert gray", 0, [](BitmapDescriptor *b) { return Zo_InvertBitmap(b); }},
    {"brightness 24-bit", 24, [](BitmapDescriptor *b) { return Zo_ChangeBitmapIntensity(b, 250); }},
};

enum class Area { Whole, Rect, Mask };

// 47 rows divide evenly by none of the thread counts 2 to 5 (47 = 5 * 9 + 2), so equal bands are
// impossible.
constexpr int32_t kWidth = 53, kHeight = 47;

// A random bitmap; 8 bits have a palette of 256 random colours, so that
// the row path runs through colour matching.
std::unique_ptr<Bitmap> makeInput(const Case &c, Area area) {
    // The generator's seed depends on depth and area alone, for instance 24 * 31 + 1 = 745 for 24
    // bits with a rectangle. Repeated calls thus give identical bitmaps, which the comparisons
    // between runs rely on.
    std::mt19937 rng(static_cast<uint32_t>(c.bits * 31 + static_cast<int>(area)));
    std::vector<qxtest::Rgb> colours(c.bits == 8 ? 256 : 0);
    for (auto &colour : colours) {
        colour = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
    }
    auto bitmap = std::make_unique<Bitmap>(kWidth, kHeight, c.bits, ZO_ORDER_BGR,
                                           qxtest::paletteEntries(colours));
    bitmap->fillRandom(rng);
    if (area == Area::Rect) pointtest::setRegion(*bitmap, 3, 5, 50, 44);
    if (area == Area::Mask) {
        // Drops the pixels where x and y agree modulo 5, and rows 21 to 25 entirely. Other rows
        // keep 42 or 43 pixels, so the noise seed at the start of a band follows from the inside
        // pixels above it, not from rows times width.
        pointtest::setRegionMask(*bitmap, [](int32_t x, int32_t y) {
            return (x * 7 + y * 3) % 5 != 0 && !(y > 20 && y < 26);
        });
    }
    return bitmap;
}

// Stored rows and palette entries (a palette bitmap without a region
// takes the palette path).
std::vector<uint8_t> contents(const Bitmap &bitmap) {
    std::vector<uint8_t> bytes = bitmap.allRows();
    if (bitmap.bits() <= 8) {
        const std::vector<uint8_t> entries = bitmap.paletteBytes();
        bytes.insert(bytes.end(), entries.begin(), entries.end());
    }
    return bytes;
}

struct Outcome {
    std::vector<uint8_t> rows;
    uint32_t seed;
};

Outcome run(const Case &c, Area area, int32_t threads) {
    // Both objects work through their lifetime, so they need names: an unnamed temporary would be
    // gone before the operation runs.
    const qxtest::ThreadCount count(threads);
    const qxtest::SmallBands small;
    auto bitmap = makeInput(c, area);
    *qx::threadSeed() = 4242;
    EXPECT_EQ(c.op(bitmap->desc()), RC_SUCCESS);
    return {contents(*bitmap), *qx::threadSeed()};
}

TEST(PointBands, EveryThreadCountGivesTheBitsOfOne) {
    for (const Case &c : kCases) {
        for (Area area : {Area::Whole, Area::Rect, Area::Mask}) {
            SCOPED_TRACE(std::string(c.name) + " area " + std::to_string(static_cast<int>(area)));
            const Outcome one = run(c, area, 1);
            // Guards against an empty comparison: if the operation did nothing, all thread counts
            // would agree trivially. The untouched input is simply built again.
            ASSERT_NE(one.rows, contents(*makeInput(c, area))) << "the operation changed nothing";
            for (int32_t threads = 2; threads <= 5; ++threads) {
                const Outcome many = run(c, area, threads);
                ASSERT_EQ(many.rows, one.rows) << threads << " threads";
                ASSERT_EQ(many.seed, one.seed) << threads << " threads";
            }
        }
    }
}

TEST(PointBands, ProgressInOrderAndARefusalStopsEveryBand) {
    const qxtest::ThreadCount count(4);
    const qxtest::SmallBands small;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> calls;
        {
            auto bitmap = makeInput(c, Area::Mask);
            // This first run refuses nothing and records how many reports the operation makes,
            // which places the refusal of the second run.
            qxtest::ProgressLog log;
            ASSERT_EQ(c.op(bitmap->desc()), RC_SUCCESS);
            calls = log.calls();
        }
        // With three or more reports, half the count is at least 1, so there is a call to refuse.
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls.front(), 0);
        EXPECT_EQ(calls.back(), 100);
        for (size_t i = 1; i < calls.size(); ++i) ASSERT_LE(calls[i - 1], calls[i]) << i;

        auto bitmap = makeInput(c, Area::Mask);
        const qxtest::ResourceCheck resources;
        *qx::threadSeed() = 99;
        {
            // Of 11 reports, for example, the fifth would be refused with 7. The log must then
            // hold exactly 5 entries, as no band may report afterwards.
            qxtest::ProgressLog log(static_cast<int>(calls.size() / 2), 7);
            EXPECT_EQ(c.op(bitmap->desc()), 7);
            EXPECT_EQ(log.calls().size(), calls.size() / 2) << "a report after the refusal";
        }
        // On several bands the seed stays at its starting value, unlike a refusal on one thread,
        // which keeps the steps of the finished rows. The rows themselves are not compared here.
        EXPECT_EQ(*qx::threadSeed(), 99u) << "the seed of a refused run on several bands";
        EXPECT_TRUE(resources.ok({bitmap->desc()}));
    }
}

TEST(PointBands, AllocationFailuresLeakNothingAndChangeNothing) {
    const qxtest::ThreadCount count(3);
    const qxtest::SmallBands small;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Bitmap> bitmap;
        std::vector<uint8_t> rows;
        std::optional<qxtest::ResourceCheck> resources;
        // The order matters: bitmap, saved rows and seed come first, so that the resource check
        // made last takes them as its baseline.
        auto reset = [&] {
            bitmap = makeInput(c, Area::Mask);
            rows = bitmap->allRows();
            *qx::threadSeed() = 4242;  // the seed block exists before counting
            resources.emplace();
        };
        const int failures = qxtest::sweepAllocationFailures(
            reset, [&] { return c.op(bitmap->desc()); },
            [&](int k) {
                EXPECT_TRUE(resources->ok({bitmap->desc()})) << "k " << k;
                // For this to hold, a call must have all the memory it can fail to get before it
                // changes the first row, on whichever thread the failure falls.
                EXPECT_EQ(bitmap->allRows(), rows) << "k " << k;
                EXPECT_EQ(*qx::threadSeed(), 4242u) << "k " << k;
            });
        EXPECT_GT(failures, 0);
        EXPECT_TRUE(resources->ok({bitmap->desc()}));
    }
}

}  // namespace
