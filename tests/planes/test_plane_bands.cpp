// Colour separation and merge in row bands: every kind on 2 to 5 threads
// gives the planes and results of one thread, from sources of several depths
// and planes of several depths and sizes; progress comes in order up to 100,
// a refusal in the middle is returned with the rows no band reached cleared
// and nothing leaked, and failed allocations leak nothing.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "plane_test_support.h"
#include "qx_thread_count.h"
#include "qximg.h"
#include "qxtest.h"

namespace {

using planetest::Created;
using planetest::PlaneSet;
using qxtest::Bitmap;

constexpr int32_t kWidth = 37, kHeight = 29;

std::vector<qxtest::Rgb> randomColours(size_t n, std::mt19937 &rng) {
    std::vector<qxtest::Rgb> c(n);
    for (auto &colour : c) {
        colour = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
    }
    return c;
}

// Sources of every path: blue, green, red as stored; another order; 16 bits;
// 4-bit indices through a palette; 32 bits; blue, green, red rows without
// padding (scattered many rows at a time).
constexpr int kSourceCount = 6;

std::unique_ptr<Bitmap> makeSource(int which) {
    std::mt19937 rng(static_cast<uint32_t>(which + 1));
    static const struct {
        int32_t bits, order, width;
    } kSources[kSourceCount] = {{24, ZO_ORDER_BGR, kWidth}, {24, ZO_ORDER_RGB, kWidth},
                                {16, ZO_ORDER_BGR, kWidth}, {4, ZO_ORDER_BGR, kWidth},
                                {32, ZO_ORDER_BGR, kWidth}, {24, ZO_ORDER_BGR, 8}};
    const auto &s = kSources[which];
    auto b = std::make_unique<Bitmap>(s.width, kHeight, s.bits, s.order,
                                      s.bits == 4 ? qxtest::paletteEntries(randomColours(16, rng))
                                                  : std::vector<uint8_t>{});
    b->fillRandom(rng);
    return b;
}

std::vector<uint8_t> contents(const BitmapDescriptor &b) {
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < b.Height; ++y) {
        const std::vector<uint8_t> row = planetest::storedRow(b, y);
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
}

int planeCount(uint32_t kind) { return kind == 1 ? 4 : 3; }

std::vector<uint8_t> separated(const Bitmap &source, uint32_t kind, int32_t threads) {
    const qxtest::ThreadCount count(threads);
    const qxtest::SmallBands small;
    PlaneSet planes;
    EXPECT_EQ(Zo_ColorSeparateBitmap(const_cast<BitmapDescriptor *>(source.desc()), planes.p, kind),
              RC_SUCCESS);
    std::vector<uint8_t> all;
    for (int j = 0; j < planeCount(kind); ++j) {
        const std::vector<uint8_t> plane = contents(planes.d[j]);
        all.insert(all.end(), plane.begin(), plane.end());
    }
    return all;
}

TEST(PlaneBands, SeparationOnEveryThreadCountGivesThePlanesOfOne) {
    for (int which = 0; which < kSourceCount; ++which) {
        const auto source = makeSource(which);
        for (uint32_t kind = 0; kind <= 4; ++kind) {
            SCOPED_TRACE(::testing::Message() << "source " << which << ", kind " << kind);
            const std::vector<uint8_t> one = separated(*source, kind, 1);
            for (int32_t threads = 2; threads <= 5; ++threads) {
                ASSERT_EQ(separated(*source, kind, threads), one) << threads << " threads";
            }
        }
    }
}

// Planes for a merge: separated gray planes, one of them replaced by a
// 16-bit or a 4-bit palette plane, and one plane a few pixels larger, so that
// the common area and the converted rows show.
struct MergeInput {
    PlaneSet planes;
    std::unique_ptr<Bitmap> odd, larger;
    BitmapDescriptor *p[4];
};

void makeMergeInput(MergeInput &in, uint32_t kind, int variant) {
    const auto source = makeSource(0);
    ASSERT_EQ(Zo_ColorSeparateBitmap(source->desc(), in.planes.p, kind), RC_SUCCESS);
    for (int j = 0; j < 4; ++j) in.p[j] = in.planes.p[j];
    std::mt19937 rng(static_cast<uint32_t>(variant + 10));
    if (variant == 1) {
        in.odd = std::make_unique<Bitmap>(kWidth, kHeight, 16);
        in.odd->fillRandom(rng);
        in.p[1] = in.odd->desc();
    } else if (variant == 2) {
        in.odd = std::make_unique<Bitmap>(kWidth, kHeight, 4, ZO_ORDER_BGR,
                                          qxtest::paletteEntries(randomColours(16, rng)));
        in.odd->fillRandom(rng);
        in.p[2] = in.odd->desc();
        in.larger = std::make_unique<Bitmap>(kWidth + 5, kHeight + 3, 0, ZO_ORDER_BGR,
                                             std::vector<uint8_t>{}, ZO_ROWS_BOTTOM_UP);
        in.larger->fillRandom(rng);
        in.p[0] = in.larger->desc();
    }
}

std::vector<uint8_t> merged(MergeInput &in, uint32_t kind, int32_t threads) {
    const qxtest::ThreadCount count(threads);
    const qxtest::SmallBands small;
    Created result;
    EXPECT_EQ(Zo_ColorMergeBitmap(&result.d, in.p, kind), RC_SUCCESS);
    return contents(result.d);
}

TEST(PlaneBands, MergeOnEveryThreadCountGivesTheResultOfOne) {
    for (uint32_t kind = 0; kind <= 4; ++kind) {
        for (int variant = 0; variant < 3; ++variant) {
            SCOPED_TRACE(::testing::Message() << "kind " << kind << ", variant " << variant);
            MergeInput in;
            ASSERT_NO_FATAL_FAILURE(makeMergeInput(in, kind, variant));
            const std::vector<uint8_t> one = merged(in, kind, 1);
            for (int32_t threads = 2; threads <= 5; ++threads) {
                ASSERT_EQ(merged(in, kind, threads), one) << threads << " threads";
            }
        }
    }
}

// Progress in order to 100; a refusal at the middle report is returned, the
// created bitmaps stay the caller's and unlocked, and rows are either
// those of a whole run or cleared.
TEST(PlaneBands, ProgressInOrderAndARefusalInTheMiddle) {
    const qxtest::ThreadCount count(4);
    const qxtest::SmallBands small;
    const auto source = makeSource(1);
    for (uint32_t kind : {0u, 1u, 3u}) {
        SCOPED_TRACE(kind);
        std::vector<int32_t> calls;
        std::vector<uint8_t> whole;
        {
            qxtest::ProgressLog log;
            PlaneSet planes;
            ASSERT_EQ(Zo_ColorSeparateBitmap(source->desc(), planes.p, kind), RC_SUCCESS);
            calls = log.calls();
            whole = contents(planes.d[0]);
        }
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls.front(), 0);
        EXPECT_EQ(calls.back(), 100);
        for (size_t i = 1; i < calls.size(); ++i) ASSERT_LE(calls[i - 1], calls[i]) << i;

        const qxtest::ResourceCheck resources;
        {
            PlaneSet planes;
            {
                qxtest::ProgressLog log(static_cast<int>(calls.size() / 2), 9);
                EXPECT_EQ(Zo_ColorSeparateBitmap(source->desc(), planes.p, kind), 9);
            }
            ASSERT_EQ(planes.allocated(), planeCount(kind));
            EXPECT_TRUE(planes.unlocked());
            const auto line = static_cast<size_t>(planes.d[0].BytesPerLine);
            const std::vector<uint8_t> refused = contents(planes.d[0]);
            // How many rows other bands finished before they saw the
            // refusal depends on timing; each is whole or cleared.
            for (int32_t y = 0; y < kHeight; ++y) {
                const std::vector<uint8_t> row(refused.begin() + y * line,
                                               refused.begin() + (y + 1) * line);
                const std::vector<uint8_t> want(whole.begin() + y * line,
                                                whole.begin() + (y + 1) * line);
                EXPECT_TRUE(row == want || row == std::vector<uint8_t>(line, 0)) << "row " << y;
            }

            MergeInput in;
            ASSERT_NO_FATAL_FAILURE(makeMergeInput(in, kind, 0));
            Created result;
            {
                qxtest::ProgressLog log(static_cast<int>(calls.size() / 2), 9);
                EXPECT_EQ(Zo_ColorMergeBitmap(&result.d, in.p, kind), 9);
            }
            EXPECT_EQ(Zo_GetBitmapLockCount(&result.d), 0);
        }
        EXPECT_TRUE(resources.ok({source->desc()}));
    }
}

TEST(PlaneBands, AllocationFailuresLeakNothing) {
    const qxtest::ThreadCount count(3);
    const qxtest::SmallBands small;
    const auto source = makeSource(3);
    for (uint32_t kind : {0u, 2u}) {
        SCOPED_TRACE(kind);
        const qxtest::ResourceCheck resources;
        PlaneSet planes;
        int failures = qxtest::sweepAllocationFailures(
            [&] { planes.discard(); },
            [&] { return Zo_ColorSeparateBitmap(source->desc(), planes.p, kind); },
            [&](int k) {
                EXPECT_EQ(planes.allocated(), 0) << "after " << k;
                EXPECT_TRUE(resources.ok({source->desc()})) << "after " << k;
            });
        EXPECT_GT(failures, 0);
        Created result;
        failures = qxtest::sweepAllocationFailures(
            [&] {
                if (result.d.Flags & ZO_FLAG_ALLOCATED) Zo_DiscardBitmap(&result.d);
            },
            [&] { return Zo_ColorMergeBitmap(&result.d, planes.p, kind); },
            [&](int k) { EXPECT_FALSE(result.d.Flags & ZO_FLAG_ALLOCATED) << "after " << k; });
        EXPECT_GT(failures, 0);
        Zo_DiscardBitmap(&result.d);
        planes.discard();
        EXPECT_TRUE(resources.ok({source->desc()}));
    }
}

}  // namespace
