// Noise: first values on a fresh thread, equal noise on two threads, one seed
// step per pixel inside the region, channels, palette bitmaps, argument order,
// refusals, allocation failures, the fast forms against the plain ones, and
// seed jumps against stepping.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "frame/startup.h"
#include "point/noise_kernels.h"
#include "point_support.h"
#include "qx_each_isa.h"
#include "qximg.h"
#include "qxtest.h"
#include "reference/noise_kernels.h"

namespace {

using qxtest::Bitmap;
using qxtest::Rgb;

// Runs f on a thread of its own (a fresh seed of 0).
template <class F>
void onFreshThread(F f) {
    // The join before returning lets f use the caller's locals by reference. A failed ASSERT
    // inside f returns from f alone, so the calling test goes on.
    std::thread t(f);
    t.join();
}

std::vector<uint32_t> row0(const Bitmap &bitmap) {
    std::vector<uint32_t> v;
    for (int x = 0; x < bitmap.width(); ++x) v.push_back(bitmap.get(x, 0));
    return v;
}

// Pins the generator to literal numbers, where the later tests take their expected values from the
// plain form. At full range a value is the seed modulo 511 less 255: 150889 mod 511 is 144, and
// 144 - 255 = -111; 626063 mod 511 is 88, which gives -167.
TEST(PointNoise, FirstValuesOnAFreshThread) {
    onFreshThread([] {
        ASSERT_NE(qx::threadSeed(), nullptr);
        EXPECT_EQ(*qx::threadSeed(), 0u);
        Bitmap bright(4, 1, 0);
        // A white start suits negative values: 255 - 111 = 144 and 255 - 242 = 13 come through
        // without clamping. The black bitmap below does the same for positive ones.
        bright.fill(255);
        ASSERT_EQ(Zo_AddBitmapNoise(bright.desc(), 1000, 0), RC_SUCCESS);  // -111, -167, -44, -242
        EXPECT_EQ(row0(bright), (std::vector<uint32_t>{144, 88, 211, 13}));
        EXPECT_EQ(*qx::threadSeed(), 331141u);
    });
    onFreshThread([] {
        Bitmap dark(4, 1, 0);
        // Needs a second fresh thread, as the first one's seed now stands at 331141. Range 100
        // gives a half width of 26 (25.5 rounded up) and so a modulus of 53: 150889 mod 53 is 51,
        // and 51 - 26 = 25.
        ASSERT_EQ(Zo_AddBitmapNoise(dark.desc(), 100, 0), RC_SUCCESS);  // 25, 1, 5, 24
        EXPECT_EQ(row0(dark), (std::vector<uint32_t>{25, 1, 5, 24}));
    });
    // The plain generator takes the seed by reference, so calls for 1, 1 and 2 values run on as
    // one sequence and show the seed after the first, second and fourth steps.
    uint32_t seed = 0;
    int16_t values[4];
    qx::noiseValuesReference(seed, values, 1, 255);
    EXPECT_EQ(seed, 150889u);
    qx::noiseValuesReference(seed, values + 1, 1, 255);
    EXPECT_EQ(seed, 626063u);
    qx::noiseValuesReference(seed, values + 2, 2, 255);
    EXPECT_EQ(seed, 331141u);
    EXPECT_EQ(std::vector<int16_t>(values, values + 4), (std::vector<int16_t>{-111, -167, -44, -242}));
}

TEST(PointNoise, TwoThreadsGiveEqualNoiseAndASecondCallContinues) {
    std::vector<uint8_t> first[2], second[2];
    // Each worker writes only its own slot k, and the vectors are read after both joins, so no
    // lock is needed. A seed shared between the threads would mix their sequences and break the
    // equality.
    auto work = [&](int k) {
        Bitmap bitmap(37, 5, 24);
        bitmap.fill(0x808080);
        ASSERT_EQ(Zo_AddBitmapNoise(bitmap.desc(), 600, 0), RC_SUCCESS);
        first[k] = bitmap.allRows();
        // Refilling gives the second call the same input as the first, so a different result can
        // only come from the seed, which by then is 37 * 5 = 185 steps further on.
        bitmap.fill(0x808080);
        ASSERT_EQ(Zo_AddBitmapNoise(bitmap.desc(), 600, 0), RC_SUCCESS);
        second[k] = bitmap.allRows();
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    EXPECT_EQ(first[0], first[1]);
    EXPECT_EQ(second[0], second[1]);
    EXPECT_NE(first[0], second[0]);
}

TEST(PointNoise, SeedAdvancesOncePerPixelInsideTheRegionWhateverTheRange) {
    // Range 1 rounds to a half width of 0 (from 0.255) and range 2 to 1 (from 0.51). The first two
    // cases therefore change no pixel, yet must move the seed as far as the others do.
    const struct {
        uint32_t range;
        int32_t low, high;  // the noise values that may occur
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, -1, 1}, {1000, -255, 255}};
    // Leaves out columns 1, 4, 7 and 10, and in row 2 also x above 4. Rows 0, 1 and 3 keep 7
    // pixels each and row 2 keeps 3 (x = 0, 2, 3), so a call takes 24 steps and not 44.
    auto inside = [](int32_t x, int32_t y) { return x % 3 != 1 && !(y == 2 && x > 4); };
    for (const auto &c : cases) {
        Bitmap bitmap(11, 4, 0);
        bitmap.fill(128);
        pointtest::setRegionMask(bitmap, inside);
        uint32_t pixels = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 11; ++x) pixels += inside(x, y);
        // Earlier work on this thread may have moved the seed, so it goes back to 0 for each range
        // to match the start of expected.
        uint32_t *seed = qx::threadSeed();
        *seed = 0;
        ASSERT_EQ(Zo_AddBitmapNoise(bitmap.desc(), c.range, 0), RC_SUCCESS);
        // The same seeds, one per inside pixel in row, span, x order.
        uint32_t expected = 0;
        std::vector<int16_t> values(pixels);
        qx::noiseValuesReference(expected, values.data(), pixels, qx::makeNoiseScale(c.range).half);
        EXPECT_EQ(*seed, expected) << "range " << c.range;
        // Moves on at inside pixels only. An outside pixel uses up no value, so the sequence runs
        // on unbroken over gaps and row ends.
        size_t next = 0;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 11; ++x) {
                const int32_t noise = static_cast<int32_t>(bitmap.get(x, y)) - 128;
                if (!inside(x, y)) {
                    EXPECT_EQ(noise, 0) << x << "," << y;
                    continue;
                }
                const int32_t value = values[next++];
                EXPECT_TRUE(value >= c.low && value <= c.high) << value;
                // On a fill of 128, clamping the pixel to 0..255 is the same as clamping the
                // change to -128..127. At range 1000 the fourth value, -242, takes the pixel to 0
                // and shows here as -128.
                EXPECT_EQ(noise, std::clamp(value, -128, 127)) << "range " << c.range << " at " << x << "," << y;
            }
        }
    }
}

TEST(PointNoise, ChannelsOfColourBitmapsInEitherOrder) {
    for (int32_t order : {ZO_ORDER_RGB, ZO_ORDER_BGR}) {
        for (uint32_t channel = 0; channel < 4; ++channel) {
            Bitmap bitmap(9, 3, 24, order);
            // Equal bytes make the same grey in both orders, so a mix-up of red and blue shows
            // only through the component that gets the noise.
            bitmap.fill(0x808080);
            *qx::threadSeed() = 0;
            ASSERT_EQ(Zo_AddBitmapNoise(bitmap.desc(), 800, channel), RC_SUCCESS);
            uint32_t seed = 0;
            std::vector<int16_t> values(27);
            qx::noiseValuesReference(seed, values.data(), 27, qx::makeNoiseScale(800).half);
            for (int y = 0, i = 0; y < 3; ++y) {
                for (int x = 0; x < 9; ++x, ++i) {
                    // One value serves the whole pixel; channel 0 adds it to all three components.
                    // At range 800 the first value is 173 (150889 mod 409 is 377, less 204), and
                    // 128 + 173 = 301 is held at 255.
                    const uint8_t n = static_cast<uint8_t>(std::clamp(128 + values[i], 0, 255));
                    const Rgb want = channel == 0   ? Rgb{n, n, n}
                                     : channel == 1 ? Rgb{n, 128, 128}
                                     : channel == 2 ? Rgb{128, n, 128}
                                                    : Rgb{128, 128, n};
                    ASSERT_EQ(bitmap.color(x, y), want) << "order " << order << " channel " << channel;
                }
            }
        }
    }
}

TEST(PointNoise, PaletteBitmapsChangeThroughTheirPixels) {
    const std::vector<Rgb> colours = {{0, 0, 0}, {90, 90, 90}, {128, 128, 128}, {200, 10, 10},
                                      {255, 255, 255}, {10, 200, 10}};
    const auto entries = qxtest::paletteEntries(colours);
    Bitmap bitmap(8, 3, 4, ZO_ORDER_BGR, entries);
    bitmap.fill(2);
    *qx::threadSeed() = 0;
    ASSERT_EQ(Zo_AddBitmapNoise(bitmap.desc(), 300, 1), RC_SUCCESS);
    // The entries must stay as they were, since pixels that share one get different noise. Each
    // pixel moves instead to the index of the entry nearest to its noisy colour, starting from
    // entry 2, the middle grey.
    EXPECT_EQ(bitmap.paletteBytes(), entries);
    uint32_t seed = 0;
    std::vector<int16_t> values(24);
    qx::noiseValuesReference(seed, values.data(), 24, qx::makeNoiseScale(300).half);
    for (int y = 0, i = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x, ++i) {
            const Rgb noisy{static_cast<uint8_t>(std::clamp(128 + values[i], 0, 255)), 128, 128};
            ASSERT_EQ(bitmap.get(x, y), pointtest::nearestEntry(entries, noisy)) << x << "," << y;
        }
}

TEST(PointNoise, ArgumentsAreTestedBeforeTheBitmapAndKeepTheSeed) {
    Bitmap bitmap(3, 3, 24);
    *qx::threadSeed() = 12345;
    // A null bitmap together with a bad range or channel reveals the order of the tests:
    // RC_BAD_PARAMETER wins. RC_BAD_BITMAP appears only once the range is at most 1000 and the
    // channel at most 3.
    EXPECT_EQ(Zo_AddBitmapNoise(nullptr, 1001, 0), RC_BAD_PARAMETER);
    EXPECT_EQ(Zo_AddBitmapNoise(nullptr, 1000, 4), RC_BAD_PARAMETER);
    EXPECT_EQ(Zo_AddBitmapNoise(bitmap.desc(), 1001, 0), RC_BAD_PARAMETER);
    EXPECT_EQ(Zo_AddBitmapNoise(bitmap.desc(), 0, 4), RC_BAD_PARAMETER);
    EXPECT_EQ(Zo_AddBitmapNoise(nullptr, 1000, 3), RC_BAD_BITMAP);
    // Flags is cleared in a copy, so the descriptor that bitmap owns stays intact.
    BitmapDescriptor unallocated = *bitmap.desc();
    unallocated.Flags = 0;
    EXPECT_EQ(Zo_AddBitmapNoise(&unallocated, 1000, 3), RC_BAD_BITMAP);
    EXPECT_EQ(*qx::threadSeed(), 12345u);
    EXPECT_EQ(bitmap.allRows(), std::vector<uint8_t>(bitmap.allRows().size(), 0));
}

TEST(PointNoise, RefusalKeepsTheRowsAndSeedOfWhatWasDone) {
    Bitmap bitmap(5, 10, 0);
    bitmap.fill(128);
    *qx::threadSeed() = 0;
    qxtest::ResourceCheck resources;
    {
        // With ten rows each one is worth 10 percent. The report of 0 comes before the first row,
        // so the fourth call is the one with 30, and its answer of 9 becomes the return code.
        qxtest::ProgressLog log(4, 9);  // refuses after the third row
        EXPECT_EQ(Zo_AddBitmapNoise(bitmap.desc(), 1000, 0), 9);
        EXPECT_EQ(log.calls(), (std::vector<int32_t>{0, 10, 20, 30}));
    }
    EXPECT_TRUE(resources.ok({bitmap.desc()}));
    uint32_t seed = 0;
    // Three finished rows of 5 pixels took 15 steps. Row 2 begins at value 2 * 5 = 10, and row 3
    // must still hold the fill.
    std::vector<int16_t> values(15);
    qx::noiseValuesReference(seed, values.data(), 15, 255);
    EXPECT_EQ(*qx::threadSeed(), seed);
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(bitmap.get(x, 2), static_cast<uint32_t>(std::clamp(128 + values[10 + x], 0, 255)));
        EXPECT_EQ(bitmap.get(x, 3), 128u);
    }
}

TEST(PointNoise, ReleasesEverythingWhenAllocationsFail) {
    const auto entries = qxtest::paletteEntries({{0, 0, 0}, {255, 255, 255}, {255, 0, 0}});
    for (int32_t bits : {2, 0, 24}) {
        for (uint32_t channel : {0u, 2u}) {
            std::unique_ptr<Bitmap> bitmap;
            std::vector<uint8_t> rows;
            std::optional<qxtest::ResourceCheck> resources;
            // Builds the starting state anew. The resource check is made last, so that the bitmap,
            // the saved rows and the seed block belong to its baseline and don't look like leaks.
            auto reset = [&] {
                bitmap.reset();
                bitmap = std::make_unique<Bitmap>(7, 4, bits, ZO_ORDER_BGR,
                                                  bits == 2 ? entries : std::vector<uint8_t>{});
                pointtest::setRegion(*bitmap, 1, 0, 6, 3);
                rows = bitmap->allRows();
                qx::threadSeed();  // the seed block exists before counting
                resources.emplace();
            };
            const int failures = qxtest::sweepAllocationFailures(
                reset, [&] { return Zo_AddBitmapNoise(bitmap->desc(), 500, channel); },
                [&](int k) {
                    EXPECT_TRUE(resources->ok({bitmap->desc()})) << bits << " bits, k " << k;
                    EXPECT_EQ(bitmap->allRows(), rows) << bits << " bits, k " << k;
                });
            // Without a single failed allocation the checks in the sweep would have proved
            // nothing.
            EXPECT_GT(failures, 0);
            EXPECT_TRUE(resources->ok({bitmap->desc()}));
        }
    }
}

TEST(PointNoise, FastGeneratorMatchesThePlainOne) {
    std::mt19937 rng(31);
    // The generator leaves seeds from 0 to 714024. Larger ones can only be set from outside, and
    // both forms must reduce them alike.
    for (uint32_t start : {0u, 1u, 714024u, 714025u, 0xFFFFFFFFu, 4000000000u}) {
        for (uint32_t range : {0u, 1u, 2u, 100u, 555u, 1000u}) {
            const qx::NoiseScale scale = qx::makeNoiseScale(range);
            for (size_t n : {0u, 1u, 2u, 8u, 9u, 10u, 16u, 17u, 18u, 33u, 100u, 1000u}) {
                uint32_t plainSeed = start;
                // The extra element holding 7 is a guard: a kernel that writes past n values
                // changes it, and the comparison of the whole vectors fails. At n = 0 it is the
                // only element.
                std::vector<int16_t> plain(n + 1, 7);
                qx::noiseValuesReference(plainSeed, plain.data(), n, scale.half);
                // An ASSERT inside the lambda leaves only the lambda; the wrapper makes such a
                // failure end the test too.
                ASSERT_NO_FATAL_FAILURE(qxtest::forEachIsa([&] {
                    uint32_t fastSeed = start;
                    std::vector<int16_t> fast(n + 1, 7);
                    qx::noiseValues(fastSeed, fast.data(), n, scale);
                    ASSERT_EQ(fast, plain) << start << " " << range << " " << n;
                    ASSERT_EQ(fastSeed, plainSeed) << start << " " << range << " " << n;
                }));
            }
        }
    }
    // Every modulus over a stretch with many seeds that are multiples of it,
    // and one whole period of the generator (its seed 0 included).
    for (uint32_t range = 0; range <= 1000; ++range) {
        const qx::NoiseScale scale = qx::makeNoiseScale(range);
        uint32_t fastSeed = range, plainSeed = range;
        std::vector<int16_t> fast(3000), plain(3000);
        qx::noiseValues(fastSeed, fast.data(), fast.size(), scale);
        qx::noiseValuesReference(plainSeed, plain.data(), plain.size(), scale.half);
        ASSERT_EQ(fast, plain) << "range " << range;
    }
    {
        const qx::NoiseScale scale = qx::makeNoiseScale(700);
        uint32_t plainSeed = 0;
        // This is 75 more than the 714025 seeds of the period, so the run passes the point where
        // the sequence closes and starts over.
        std::vector<int16_t> plain(714100);
        qx::noiseValuesReference(plainSeed, plain.data(), plain.size(), scale.half);
        ASSERT_NO_FATAL_FAILURE(qxtest::forEachIsa([&] {
            uint32_t fastSeed = 0;
            std::vector<int16_t> fast(714100);
            qx::noiseValues(fastSeed, fast.data(), fast.size(), scale);
            ASSERT_EQ(fast, plain);
            ASSERT_EQ(fastSeed, plainSeed);
        }));
    }
    // The division by the modulus through its inverse: every seed the
    // generator can give for a few moduli, and every modulus for a spread of
    // seeds.
    auto check = [](uint32_t s, const qx::NoiseScale &scale) {
        // The high half of a product stands in for the division. Multiples of the modulus are the
        // critical spots: with 511, a seed of 510 must give 0 and 511 must give 1, and an inverse
        // slightly too small fails there first.
        const uint32_t q = static_cast<uint32_t>((s * scale.inverse) >> 32);
        return q == s / scale.modulus;
    };
    for (uint32_t range : {0u, 2u, 100u, 500u, 1000u}) {
        const qx::NoiseScale scale = qx::makeNoiseScale(range);
        for (uint32_t s = 0; s < 714025; ++s) ASSERT_TRUE(check(s, scale)) << s << " / " << scale.modulus;
    }
    for (uint32_t range = 0; range <= 1000; ++range) {
        const qx::NoiseScale scale = qx::makeNoiseScale(range);
        // Stopping above 97 keeps the unsigned s from wrapping below 0; the last seed tested is
        // 104.
        for (uint32_t s = 714024; s > 97; s -= 97) ASSERT_TRUE(check(s, scale)) << s << " / " << scale.modulus;
    }
}

TEST(PointNoise, FastPixelsMatchThePlainOnes) {
    std::mt19937 rng(32);
    const struct {
        int bpp;
        uint32_t channel;
    } forms[] = {{1, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}};
    for (const auto &f : forms) {
        for (size_t n : {1u, 5u, 15u, 16u, 17u, 47u, 511u, 512u, 513u, 1500u}) {
            std::vector<uint8_t> input(n * f.bpp);
            // About a third of the bytes are 0 or 255, where noise of the wrong sign is clamped at
            // once, so both limits are met at many positions.
            for (auto &b : input) b = static_cast<uint8_t>(rng() % 3 == 0 ? (rng() % 2) * 255 : rng());
            auto plain = input;
            const uint32_t seed = rng() % 714025;
            uint32_t plainSeed = seed;
            const qx::NoiseScale scale = qx::makeNoiseScale(900);
            qx::addNoiseReference(plain.data(), n, f.bpp, f.channel, plainSeed, scale.half);
            ASSERT_NO_FATAL_FAILURE(qxtest::forEachIsa([&] {
                // The noise is added in place, so each instruction set needs its own copy of the
                // input and of the starting seed.
                auto fast = input;
                uint32_t fastSeed = seed;
                qx::addNoise(fast.data(), n, f.bpp, f.channel, fastSeed, scale);
                ASSERT_EQ(fast, plain) << f.bpp << " " << f.channel << " " << n;
                ASSERT_EQ(fastSeed, plainSeed);
            }));
        }
    }
}

TEST(PointNoise, SeedJumpsMatchSteppingOneByOne) {
    // Seeds above the modulus too, whose first step wraps in 32 bits.
    for (uint32_t start : {0u, 1u, 714024u, 714025u, 0xFFFFFFFFu}) {
        // Carried from one target to the next, so only the difference is stepped. The targets must
        // ascend, because target - steps is unsigned.
        uint32_t stepped = start;
        uint64_t steps = 0;
        for (uint64_t target : {0u, 1u, 2u, 3u, 64u, 1000u, 4097u}) {
            // The spare element keeps the buffer from being empty at target 0, where no value is
            // asked for.
            std::vector<int16_t> values(target - steps + 1);
            qx::noiseValuesReference(stepped, values.data(), target - steps, 255);
            steps = target;
            ASSERT_EQ(qx::noiseSeedAfter(start, target), stepped) << start << " + " << target;
        }
        // A jump of a jump is the jump of the sum.
        const uint64_t big = (uint64_t{1} << 33) + 12345;
        EXPECT_EQ(qx::noiseSeedAfter(qx::noiseSeedAfter(start, big), 77),
                  qx::noiseSeedAfter(start, big + 77));
    }
}

}  // namespace
