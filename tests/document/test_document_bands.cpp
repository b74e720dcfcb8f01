// The document filters in row bands: the binary filter (1-bit words, 3 x 3
// and any side on working rows, sparse table included), the rotation and the
// skew search give the same bits on 1 to 5 threads as on one, over awkward
// sizes and a region; progress runs forward to 100, a refusal at a middle
// report comes back with nothing leaked, and every allocation failing in turn
// gives RC_NO_MEMORY with nothing leaked.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "binary_reference.h"
#include "deskew_pages.h"
#include "document/skew_measure.h"
#include "qx_thread_count.h"
#include "qximg.h"
#include "qxtest.h"

namespace {

// Runs the binary filter, the rotation and the skew search through one table of cases and demands
// that splitting the work among threads changes nothing. Each case names a bitmap and an
// operation; makeBitmap builds the same pixels for it each time, so separate runs can be compared
// byte for byte. One test compares 2 to 5 threads with one, another records the progress reports
// and then refuses a middle one, and the last lets allocations fail on three threads. The bitmap
// is made anew for each run because the filter and the turn work in place.
struct BandCase {
    const char *name;
    int32_t width, height, bits;
    std::vector<uint8_t> palette;
    bool region;
    // Runs the operation; may add to `out` what it finds besides the pixels.
    std::function<int(BitmapDescriptor *, std::vector<uint64_t> &out)> run;
};

std::vector<BandCase> bandCases() {
    // The element sits in a shared_ptr because std::function copies its callable: the copies share
    // one element, and it lives as long as any of them can still pass its record to the filter.
    auto filter = [](binarytest::Element element) {
        auto kept = std::make_shared<binarytest::Element>(std::move(element));
        return [kept](BitmapDescriptor *b, std::vector<uint64_t> &) {
            return Zo_BinaryFilterBitmap(b, kept->record());
        };
    };
    auto turn = [](int32_t angle) {
        return [angle](BitmapDescriptor *b, std::vector<uint64_t> &) {
            return Zo_TurnBitmap(b, angle, 0, 0x00FFFFFF, 0, 100);
        };
    };
    // Hands back the raw scores and totals instead of an angle, since two different sets of scores
    // can still favour the same slope.
    auto measure = [](BitmapDescriptor *b, std::vector<uint64_t> &out) {
        qx::SkewScores scores;
        const int r = qx::scoreSkewSlopes(b, scores, 0, 100);
        out.assign(scores.scores.begin(), scores.scores.end());
        out.insert(out.end(), {scores.compared, scores.sum, scores.squareSum});
        return r;
    };
    // The fixed seed and the left-to-right evaluation of a braced list give the random elements
    // the same values on each call. Moving one random case past another changes both.
    std::mt19937 rng(3);
    const std::vector<uint8_t> whiteBlack = deskew_test::whiteBlack();
    return {
        {"1-bit max 5", 203, 61, 1, whiteBlack, true, filter(binarytest::flatElement(true, 5))},
        {"1-bit min 9", 131, 50, 1, whiteBlack, true, filter(binarytest::flatElement(false, 9))},
        {"gray 3 x 3 min", 97, 45, 0, {}, true, filter(binarytest::flatElement(false, 3))},
        {"gray random 3 x 3", 61, 40, 0, {}, false, filter(binarytest::randomElement(rng, true, 3))},
        {"24-bit random 7", 77, 43, 24, {}, true, filter(binarytest::randomElement(rng, true, 7))},
        {"gray max 13 (sparse table)", 90, 70, 0, {}, true, filter(binarytest::flatElement(true, 13))},
        {"turn 1-bit", 333, 57, 1, whiteBlack, true, turn(150)},
        {"turn 24-bit", 129, 41, 24, {}, false, turn(-700)},
        {"turn 32-bit", 67, 39, 32, {}, false, turn(21000)},
        {"turn 8-bit gray", 150, 47, 0, {}, true, turn(4500)},
        {"skew 1-bit", 389, 120, 1, whiteBlack, false, measure},
        {"skew 8-bit", 300, 97, 0, {}, false, measure},
    };
}

std::unique_ptr<qxtest::Bitmap> makeBitmap(const BandCase &c) {
    auto bitmap = std::make_unique<qxtest::Bitmap>(c.width, c.height, c.bits, ZO_ORDER_BGR, c.palette);
    // The seed depends on the size alone, 203 * 7 + 61 = 1482 for the first case, so a rebuilt
    // case has identical pixels.
    std::mt19937 rng(static_cast<uint32_t>(c.width * 7 + c.height));
    bitmap->fillRandom(rng);
    if (c.region) {
        const ZoRect rect{3, 2, c.width - 5, c.height - 4};
        Zo_SetBitmapRegionRect(bitmap->desc(), &rect);
    }
    return bitmap;
}

struct Outcome {
    int status;
    std::vector<uint8_t> rows;
    std::vector<uint64_t> found;
};

Outcome runOn(const BandCase &c, int32_t threads) {
    const qxtest::ThreadCount count(threads);
    auto bitmap = makeBitmap(c);
    Outcome o;
    o.status = c.run(bitmap->desc(), o.found);
    o.rows = bitmap->allRows();
    return o;
}

TEST(DocumentBands, EveryThreadCountGivesTheBitsOfOne) {
    // Stays in scope for the whole test, so the single-thread reference runs under the same
    // setting.
    const qxtest::SmallBands small(2);
    for (const BandCase &c : bandCases()) {
        const Outcome one = runOn(c, 1);
        ASSERT_EQ(one.status, RC_SUCCESS) << c.name;
        for (int32_t threads = 2; threads <= 5; ++threads) {
            const Outcome many = runOn(c, threads);
            ASSERT_EQ(many.status, RC_SUCCESS) << c.name;
            EXPECT_EQ(many.rows, one.rows) << c.name << " on " << threads << " threads";
            EXPECT_EQ(many.found, one.found) << c.name << " on " << threads << " threads";
        }
    }
}

TEST(DocumentBands, ProgressRunsForwardToTheEndAndRefusalsComeBack) {
    const qxtest::SmallBands small(2);
    const qxtest::ThreadCount count(4);
    for (const BandCase &c : bandCases()) {
        int reports = 0;
        {
            auto bitmap = makeBitmap(c);
            qxtest::ProgressLog log;
            std::vector<uint64_t> found;
            ASSERT_EQ(c.run(bitmap->desc(), found), RC_SUCCESS) << c.name;
            const std::vector<int32_t> &calls = log.calls();
            ASSERT_FALSE(calls.empty()) << c.name;
            // Equal neighbours are allowed; only a step backwards fails.
            EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end())) << c.name;
            EXPECT_EQ(calls.back(), 100) << c.name;
            reports = static_cast<int>(calls.size());
        }
        auto bitmap = makeBitmap(c);
        qxtest::ResourceCheck resources;
        {
            // Picks a report in the middle: of 101 reports the 51st is refused. The number never
            // exceeds the count, because the run above made at least one.
            qxtest::ProgressLog log(reports / 2 + 1, -9);
            std::vector<uint64_t> found;
            EXPECT_EQ(c.run(bitmap->desc(), found), -9) << c.name;
            // The operation must stop at the refusal and report nothing more, whichever thread was
            // working.
            EXPECT_EQ(static_cast<int>(log.calls().size()), reports / 2 + 1) << c.name;
        }
        EXPECT_EQ(Zo_GetBitmapLockCount(bitmap->desc()), 0) << c.name;
        EXPECT_TRUE(resources.ok({bitmap->desc()})) << c.name;
    }
}

TEST(DocumentBands, AllocationFailuresOnThreeThreadsLeakNothing) {
    const qxtest::SmallBands small(2);
    const qxtest::ThreadCount count(3);
    for (const BandCase &c : bandCases()) {
        std::unique_ptr<qxtest::Bitmap> bitmap;
        qxtest::ResourceCheck resources;
        const int failures = qxtest::sweepAllocationFailures(
            [&] { bitmap = makeBitmap(c); },
            [&] {
                std::vector<uint64_t> found;
                return c.run(bitmap->desc(), found);
            },
            [&](int k) { EXPECT_EQ(Zo_GetBitmapLockCount(bitmap->desc()), 0) << c.name << " k " << k; });
        // Without at least one forced failure the checks inside the sweep would never have run.
        EXPECT_GT(failures, 0) << c.name;
        bitmap.reset();
        EXPECT_TRUE(resources.ok()) << c.name;
    }
}

}  // namespace
