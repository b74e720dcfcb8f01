// The seven intensity operations end to end: the order of their argument
// tests, the table each one applies on both roads, the remap's channels,
// double inversion, and release of everything when allocations fail.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <random>

#include "point_support.h"
#include "qximg.h"
#include "qxtest.h"

namespace {

using qxtest::Bitmap;
using qxtest::Rgb;

using Operation = std::function<int(BitmapDescriptor *)>;

// Adds 3 modulo 256, so 252 becomes 255, 253 becomes 0 and 254 becomes 1. The wrap makes it easy
// to tell from a clamped brightness change. The static storage keeps the pointer valid after the
// return and lets the lambdas below use the table without capturing it; refilling it on each call
// writes the same values.
const uint8_t *shiftTable() {
    static uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i + 3);
    return table;
}

// One operation bound twice, with parameters just inside and just outside a limit. An empty
// invalid means that the operation has no parameter that could be wrong.
struct Validation {
    const char *name;
    Operation valid;     // parameters in range
    Operation invalid;   // a parameter out of range
    bool bitmapFirst;    // the bitmap test comes before the parameter test
};

// Most pairs stand on the two sides of one limit, as 1000 and 1001. Posterize accepts the largest
// 32-bit count, so it has a lower limit of 2 and no upper one. The first band pair passes a low
// edge of 255 with a high edge of 0: reversed edges are accepted, and what counts is that each is
// at most 255.
std::vector<Validation> validations() {
    return {
        {"remap channel 3 / 4", [](BitmapDescriptor *b) { return Zo_RemapBitmapIntensity(b, shiftTable(), 3); },
         [](BitmapDescriptor *b) { return Zo_RemapBitmapIntensity(b, shiftTable(), 4); }, true},
        {"remap null table", [](BitmapDescriptor *b) { return Zo_RemapBitmapIntensity(b, shiftTable(), 0); },
         [](BitmapDescriptor *b) { return Zo_RemapBitmapIntensity(b, nullptr, 0); }, true},
        {"intensity 1000 / 1001", [](BitmapDescriptor *b) { return Zo_ChangeBitmapIntensity(b, 1000); },
         [](BitmapDescriptor *b) { return Zo_ChangeBitmapIntensity(b, 1001); }, false},
        {"intensity -1000 / -1001", [](BitmapDescriptor *b) { return Zo_ChangeBitmapIntensity(b, -1000); },
         [](BitmapDescriptor *b) { return Zo_ChangeBitmapIntensity(b, -1001); }, false},
        {"contrast 1000 / 1001", [](BitmapDescriptor *b) { return Zo_ChangeBitmapContrast(b, 1000); },
         [](BitmapDescriptor *b) { return Zo_ChangeBitmapContrast(b, 1001); }, false},
        {"contrast -1000 / -1001", [](BitmapDescriptor *b) { return Zo_ChangeBitmapContrast(b, -1000); },
         [](BitmapDescriptor *b) { return Zo_ChangeBitmapContrast(b, -1001); }, false},
        {"posterize 2 / 1", [](BitmapDescriptor *b) { return Zo_PosterizeBitmap(b, 2); },
         [](BitmapDescriptor *b) { return Zo_PosterizeBitmap(b, 1); }, false},
        {"posterize 0", [](BitmapDescriptor *b) { return Zo_PosterizeBitmap(b, 0xFFFFFFFFu); },
         [](BitmapDescriptor *b) { return Zo_PosterizeBitmap(b, 0); }, false},
        {"band low 255 / 256", [](BitmapDescriptor *b) { return Zo_IntensityDetectBitmap(b, 255, 0); },
         [](BitmapDescriptor *b) { return Zo_IntensityDetectBitmap(b, 256, 0); }, false},
        {"band high 255 / 256", [](BitmapDescriptor *b) { return Zo_IntensityDetectBitmap(b, 0, 255); },
         [](BitmapDescriptor *b) { return Zo_IntensityDetectBitmap(b, 0, 256); }, false},
        {"gamma 1 / 0", [](BitmapDescriptor *b) { return Zo_GammaCorrectBitmap(b, 1); },
         [](BitmapDescriptor *b) { return Zo_GammaCorrectBitmap(b, 0); }, false},
        {"invert", [](BitmapDescriptor *b) { return Zo_InvertBitmap(b); }, nullptr, false},
    };
}

// The call with both a null bitmap and a bad parameter is the one that reveals the order: the
// remap reports the bitmap, the others report the parameter. Callers can see this difference, so
// moving a test inside an operation breaks it.
TEST(PointIntensityOperations, TestsTheirArgumentsInTheirOrder) {
    Bitmap bitmap(3, 2, 24);
    BitmapDescriptor unallocated = *bitmap.desc();
    // Clears the one flag in a copy. The dimensions and the other flags still describe a real
    // bitmap, so nothing but the allocation flag can cause the refusal.
    unallocated.Flags &= ~ZO_FLAG_ALLOCATED;
    for (const Validation &v : validations()) {
        EXPECT_EQ(v.valid(nullptr), RC_BAD_BITMAP) << v.name;
        EXPECT_EQ(v.valid(&unallocated), RC_BAD_BITMAP) << v.name;
        EXPECT_EQ(v.valid(bitmap.desc()), RC_SUCCESS) << v.name;
        if (!v.invalid) continue;
        EXPECT_EQ(v.invalid(nullptr), v.bitmapFirst ? RC_BAD_BITMAP : RC_BAD_PARAMETER) << v.name;
        // Taken after the valid call, which has already changed the pixels. What must stay the
        // same is the state just before the rejected call.
        const auto before = bitmap.allRows();
        EXPECT_EQ(v.invalid(bitmap.desc()), RC_BAD_PARAMETER) << v.name;
        EXPECT_EQ(bitmap.allRows(), before) << v.name;
    }
}

// Each operation's table as seen through one pixel value, on the row path
// (24-bit) and on the palette path (the entry of a 256-gray palette).
TEST(PointIntensityOperations, ApplyTheirTablesOnBothRoads) {
    const struct {
        const char *name;
        Operation op;
        std::vector<std::pair<int, int>> values;
    } cases[] = {
        {"intensity 500", [](BitmapDescriptor *b) { return Zo_ChangeBitmapIntensity(b, 500); },
         {{0, 128}, {127, 255}, {200, 255}}},
        {"intensity -6", [](BitmapDescriptor *b) { return Zo_ChangeBitmapIntensity(b, -6); },
         {{0, 0}, {5, 4}}},
        {"contrast 500", [](BitmapDescriptor *b) { return Zo_ChangeBitmapContrast(b, 500); },
         {{100, 36}, {127, 63}, {128, 192}, {200, 255}}},
        {"posterize 4", [](BitmapDescriptor *b) { return Zo_PosterizeBitmap(b, 4); },
         {{42, 0}, {43, 85}, {127, 85}, {128, 170}, {213, 255}}},
        {"invert", [](BitmapDescriptor *b) { return Zo_InvertBitmap(b); }, {{0, 255}, {100, 155}}},
        {"band 100..150", [](BitmapDescriptor *b) { return Zo_IntensityDetectBitmap(b, 100, 150); },
         {{99, 0}, {100, 255}, {150, 255}, {151, 0}}},
        {"gamma 200", [](BitmapDescriptor *b) { return Zo_GammaCorrectBitmap(b, 200); },
         {{1, 16}, {64, 128}, {192, 221}}},
        {"remap", [](BitmapDescriptor *b) { return Zo_RemapBitmapIntensity(b, shiftTable(), 0); },
         {{0, 3}, {254, 1}}},
    };
    for (const auto &c : cases) {
        const int n = static_cast<int>(c.values.size());
        Bitmap direct(n, 1, 24, ZO_ORDER_RGB);
        for (int x = 0; x < n; ++x) {
            const uint32_t v = static_cast<uint32_t>(c.values[x].first);
            // The same value goes into all three bytes, so the result does not depend on the
            // channel order of the bitmap.
            direct.set(x, 0, v | v << 8 | v << 16);
        }
        // A gray bitmap without a region takes the palette path. Its pixels do not matter, because
        // the entry numbered by the input value is read afterwards.
        Bitmap gray(n, 1, 0);
        qxtest::ProgressLog log;
        ASSERT_EQ(c.op(direct.desc()), RC_SUCCESS) << c.name;
        // Checked before the second operation runs, since that one reports to the same log. With a
        // single row the row path gives just its start and its end.
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 100})) << c.name;
        ASSERT_EQ(c.op(gray.desc()), RC_SUCCESS) << c.name;
        const auto entries = gray.paletteBytes();
        for (int x = 0; x < n; ++x) {
            const auto [in, out] = c.values[x];
            const uint8_t o = static_cast<uint8_t>(out);
            EXPECT_EQ(direct.color(x, 0), (Rgb{o, o, o})) << c.name << " row path " << in;
            EXPECT_EQ(entries[4 * in], out) << c.name << " palette path " << in;
            EXPECT_EQ(entries[4 * in + 1], out) << c.name << " palette path " << in;
            EXPECT_EQ(entries[4 * in + 2], out) << c.name << " palette path " << in;
        }
    }
}

// The 24-bit bitmap stores red first while palette entries store blue first. A channel number
// taken as a byte position would therefore hit the wrong colour in one of the two. The white entry
// also shows the wrap, as 255 becomes 2 in a selected channel.
TEST(PointIntensityOperations, RemapChangesOnlyTheGivenChannel) {
    const std::vector<Rgb> colours = {{10, 20, 30}, {200, 100, 0}, {255, 255, 255}};
    const uint8_t *t = shiftTable();
    for (uint32_t channel = 0; channel < 4; ++channel) {
        Bitmap palette(3, 1, 2, ZO_ORDER_BGR, qxtest::paletteEntries(colours));
        ASSERT_EQ(Zo_RemapBitmapIntensity(palette.desc(), t, channel), RC_SUCCESS);
        Bitmap direct(3, 1, 24, ZO_ORDER_RGB);
        for (int x = 0; x < 3; ++x)
            direct.set(x, 0, colours[x].r | colours[x].g << 8 | colours[x].b << 16);
        ASSERT_EQ(Zo_RemapBitmapIntensity(direct.desc(), t, channel), RC_SUCCESS);
        const auto entries = palette.paletteBytes();
        for (int i = 0; i < 3; ++i) {
            const Rgb want = pointtest::mapRgb(colours[i], t, channel);
            EXPECT_EQ((Rgb{entries[4 * i + 2], entries[4 * i + 1], entries[4 * i]}), want)
                << "palette, channel " << channel;
            EXPECT_EQ(direct.color(i, 0), want) << "24-bit RGB order, channel " << channel;
        }
    }
}

// Inversion is its own opposite even at five bits per channel. A field of 5 widens to 41, inverts
// to 214 and is stored as 26, which is 31 - 5, and the second pass brings back 5.
TEST(PointIntensityOperations, InvertTwiceRestoresPaletteAndDirectColour) {
    std::mt19937 rng(7);
    for (int32_t bits : {0, 4, 16, 24, 32}) {
        Bitmap bitmap(10, 3, bits, ZO_ORDER_BGR,
                      bits == 4 ? qxtest::grayRampEntries(4, true) : std::vector<uint8_t>{});
        bitmap.fillRandom(rng);
        // If random pixels kept bit 15, the first inversion would clear it and the second could
        // not restore it, so the rows would differ although the colours agree.
        if (bits == 16) {  // bit 15 of a 5-5-5 word is not colour and is written as 0
            bitmap.fillWith([&](int32_t, int32_t) { return static_cast<uint32_t>(rng() & 0x7FFF); });
        }
        const auto rows = bitmap.allRows();
        const auto entries = bitmap.paletteBytes();
        ASSERT_EQ(Zo_InvertBitmap(bitmap.desc()), RC_SUCCESS);
        // Makes sure that the first call did something, for an operation that changes nothing
        // would also pass the comparison after two calls. Direct colour must change its rows, the
        // palette bitmaps their entries.
        EXPECT_TRUE(bits >= 16 ? bitmap.allRows() != rows : bitmap.paletteBytes() != entries) << bits;
        ASSERT_EQ(Zo_InvertBitmap(bitmap.desc()), RC_SUCCESS);
        EXPECT_EQ(bitmap.allRows(), rows) << bits;
        EXPECT_EQ(bitmap.paletteBytes(), entries) << bits;
    }
}

// Runs the valid form of each operation, since the invalid one is refused for its parameter. An
// operation that fails for lack of memory, or that is stopped at its first progress call, must
// leave the rows as they were and hold on to no resource.
TEST(PointIntensityOperations, RefusalsAndAllocationFailuresLeaveNothingBehind) {
    std::mt19937 rng(8);
    const auto entries = qxtest::paletteEntries({{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}});
    for (const Validation &v : validations()) {
        for (int32_t bits : {2, 24}) {
            std::unique_ptr<Bitmap> bitmap;
            std::vector<uint8_t> rows;
            std::optional<qxtest::ResourceCheck> resources;
            // Every attempt needs a new bitmap with new reference rows, because a run that
            // succeeds changes the pixels. The snapshot comes last, after the bitmap has made its
            // own allocations.
            auto reset = [&] {
                bitmap.reset();
                bitmap = std::make_unique<Bitmap>(6, 5, bits, ZO_ORDER_BGR, entries);
                bitmap->fillRandom(rng);
                // With a region even the 2-bit bitmap has its pixels rewritten, so comparing the
                // rows says something for both depths.
                pointtest::setRegion(*bitmap, 1, 1, 5, 4);
                rows = bitmap->allRows();
                resources.emplace();
            };
            const int failures = qxtest::sweepAllocationFailures(
                reset, [&] { return v.valid(bitmap->desc()); },
                [&](int k) {
                    EXPECT_TRUE(resources->ok({bitmap->desc()})) << v.name << " k " << k;
                    EXPECT_EQ(bitmap->allRows(), rows) << v.name << " k " << k;
                });
            // Proves that allocations were really made to fail, so the checks above have run.
            EXPECT_GT(failures, 0) << v.name;
            EXPECT_TRUE(resources->ok({bitmap->desc()})) << v.name;

            // The last run of the sweep went through and altered the bitmap, so the refusal test
            // starts from a new one.
            reset();
            // The refusal value 0 must come back as the result itself, and the call comes early
            // enough that no row has been written.
            qxtest::ProgressLog log(1, 0);
            EXPECT_EQ(v.valid(bitmap->desc()), 0) << v.name;
            EXPECT_EQ(bitmap->allRows(), rows) << v.name;
            EXPECT_TRUE(resources->ok({bitmap->desc()})) << v.name;
        }
    }
}

}  // namespace
