// Colour matching: target depth, Begin's refusals and allocation failure, the
// object's life, nearest entry (ties, candidate limit), packing at each depth
// in place or not, and the cached search against the plain one.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pixel_math.h"
#include "qxkrn.h"
#include "qxkrn_diag.h"
#include "test_convert_rows.h"

using namespace convtest;

namespace {

// The resource baseline is taken when the fixture is built, once per test. TearDown runs even
// after a fatal assertion, so it ends a match that is still live and turns failure injection off
// before it compares resources. A test that overwrites work.KernelMatch must put the live handle
// back, or that match can no longer be ended here.
class ColorMatch : public testing::Test {
protected:
    // A working descriptor of width pixels (bits 8 = gray, 24 = colour)
    // matching into depth.
    void prepare(int32_t width, int32_t workBits, int depth) {
        // A failing ASSERT leaves only this helper, not the calling test, which then goes on with
        // a half-prepared descriptor.
        ASSERT_EQ(Zo_InitBitmapDescriptor(&work, width, 1, workBits), RC_SUCCESS);
        work.ColorOrder = ZO_ORDER_BGR;
        work.MatchOption = 1;
        ASSERT_EQ(Zo_SetColorMatchTarget(&work, depth), RC_SUCCESS);
    }
    int begin(const std::vector<uint8_t> &entries, uint32_t count) {
        // Only the pointer and the count are passed on, not the vector's length. The callers
        // therefore hand in full 1024-byte tables, 256 entries of 4 bytes, whatever count they ask
        // for.
        return Zo_BeginColorMatch(&work, entries.data(), count);
    }
    void TearDown() override {
        Zo_EndColorMatch(&work);
        Zo_FailAllocationsAfter(-1);
        EXPECT_TRUE(resources.ok());
    }

    qxtest::ResourceCheck resources;
    BitmapDescriptor work{};
};

// Colour working row bytes (B,G,R) of the colours.
std::vector<uint8_t> colourRow(const std::vector<Rgb> &colours) {
    std::vector<uint8_t> row;
    for (const Rgb &c : colours) row.insert(row.end(), {c.b, c.g, c.r});
    return row;
}

// Takes the vector by value, so it can change a temporary inside a case table. The index i must be
// below the size.
std::vector<Rgb> withAt(std::vector<Rgb> colours, size_t i, Rgb c) {
    colours[i] = c;
    return colours;
}

TEST_F(ColorMatch, TargetDepthIsOneToEight) {
    EXPECT_EQ(Zo_SetColorMatchTarget(nullptr, 4), RC_BAD_PARAMETER);
    for (const int bits : {0, 9, 16, -1})
        EXPECT_EQ(Zo_SetColorMatchTarget(&work, bits), RC_BAD_PARAMETER);
    // The fixture's descriptor starts zeroed, so 0 here shows that a refused depth is not stored.
    EXPECT_EQ(work.KernelMatchBits, 0);
    for (int bits = 1; bits <= 8; ++bits) {
        EXPECT_EQ(Zo_SetColorMatchTarget(&work, bits), RC_SUCCESS);
        EXPECT_EQ(work.KernelMatchBits, bits);
    }
}

TEST_F(ColorMatch, BeginRefusesBadArgumentsBeforeAllocating) {
    const std::vector<uint8_t> entries = table256(qxtest::grayRampEntries(8));
    struct Case {
        const char *what;
        bool nullWork, nullEntries;
        uint32_t count;
        int32_t matchBits, workBits;
    } cases[] = {
        {"no descriptor", true, false, 16, 4, 24},
        {"no entries", false, true, 16, 4, 24},
        {"count 0", false, false, 0, 4, 24},
        {"count 257", false, false, 257, 4, 24},
        {"no target depth", false, false, 16, 0, 24},
        {"target depth 9", false, false, 16, 9, 24},
        {"working depth 16", false, false, 16, 4, 16},
        {"working depth 32", false, false, 16, 4, 32},
        {"working depth 1", false, false, 16, 4, 1},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Zo_InitBitmapDescriptor(&work, 8, 1, c.workBits), RC_SUCCESS) << c.what;
        // Written straight into the field, because Zo_SetColorMatchTarget refuses 0 and 9 and
        // could not set up those cases.
        work.KernelMatchBits = c.matchBits;
        // Arguments are tested before the allocation is asked for.
        Zo_FailAllocationsAfter(0);
        // With the next allocation set to fail, a Begin that allocated first would return
        // RC_NO_MEMORY instead of RC_BAD_PARAMETER, so the result code reveals the order of the
        // checks.
        EXPECT_EQ(Zo_BeginColorMatch(c.nullWork ? nullptr : &work,
                                     c.nullEntries ? nullptr : entries.data(), c.count),
                  RC_BAD_PARAMETER)
            << c.what;
        Zo_FailAllocationsAfter(-1);
        EXPECT_EQ(work.KernelMatch, 0u) << c.what;
    }
}

TEST_F(ColorMatch, AllocationFailureLeavesNothing) {
    prepare(4, 24, 4);
    const std::vector<uint8_t> entries = table256(qxtest::grayRampEntries(4));
    // The sweep's last run succeeds and leaves its match live, which is why one object is counted
    // after it. The part below relies on that match to try a failing Begin over an existing one.
    const int failures = qxtest::sweepAllocationFailures(
        [&] { Zo_EndColorMatch(&work); },  // reset
        [&] { return begin(entries, 16); },
        [&](int k) {
            EXPECT_EQ(work.KernelMatch, 0u) << k;
            EXPECT_EQ(resources.objectDelta(), 0) << k;
            EXPECT_EQ(resources.blockDelta(), 0) << k;
        });
    EXPECT_EQ(failures, 1);  // one allocation per Begin
    EXPECT_NE(work.KernelMatch, 0u);
    EXPECT_EQ(resources.objectDelta(), 1);

    // A failing Begin over a live match ends that match too.
    Zo_FailAllocationsAfter(0);
    EXPECT_EQ(begin(entries, 16), RC_NO_MEMORY);
    Zo_FailAllocationsAfter(-1);
    EXPECT_EQ(work.KernelMatch, 0u);
    EXPECT_EQ(resources.objectDelta(), 0);
}

TEST_F(ColorMatch, BeginReplacesAndEndReleases) {
    prepare(2, 24, 1);
    const std::vector<uint8_t> entries =
        table256(qxtest::paletteEntries({{0, 0, 0}, {255, 255, 255}}));
    ASSERT_EQ(begin(entries, 2), RC_SUCCESS);
    // Kept as a stale handle: the next Begin ends this match, and the new one must get a different
    // handle, or the stale handle would reach the new match.
    const ZoHandle first = work.KernelMatch;
    ASSERT_EQ(begin(entries, 2), RC_SUCCESS);
    EXPECT_NE(work.KernelMatch, first);
    EXPECT_EQ(resources.objectDelta(), 1);

    // A stale handle and a missing one do nothing.
    const ZoHandle live = work.KernelMatch;
    // Two white pixels match entry 1 at one bit each, giving the bits 11 and then zeros, so the
    // first output byte is 0xC0. The second byte lies outside the packed row.
    const std::vector<uint8_t> in = colourRow({{255, 255, 255}, {255, 255, 255}});
    std::vector<uint8_t> out{0x11, 0x22};
    work.KernelMatch = first;
    Zo_MatchColorRow(&work, in.data(), out.data());
    work.KernelMatch = 0;
    Zo_MatchColorRow(&work, in.data(), out.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{0x11, 0x22}));

    // The live handle goes back before End; otherwise the match would stay allocated and the
    // object count would not return to 0.
    work.KernelMatch = live;
    Zo_MatchColorRow(&work, in.data(), out.data());
    EXPECT_EQ(out[0], 0xC0);
    Zo_EndColorMatch(&work);
    EXPECT_EQ(work.KernelMatch, 0u);
    EXPECT_EQ(resources.objectDelta(), 0);
    Zo_EndColorMatch(&work);  // nothing left: harmless
    Zo_EndColorMatch(nullptr);
}

TEST_F(ColorMatch, NearestEntryLowestIndexOnTiesWithinTheDepth) {
    // Worked distances: from (20,0,0), black is 400 away and (12,12,12) is 64+144+144 = 352, so
    // entry 1 wins, while plain sums of 20 and 32 would pick entry 0. For the match past the
    // depth, 2 bits can name only entries 0 to 3, so the exact entry 4 is out of reach and
    // (90,90,90) at index 1 wins with 36300 against 120000 for black.
    struct Case {
        const char *what;
        int depth;
        Rgb colour;
        uint32_t expected;
        std::vector<Rgb> entries;
    } cases[] = {
        {"exact", 2, {10, 20, 30}, 1, {{9, 9, 9}, {10, 20, 30}, {0, 0, 0}}},
        {"duplicate entries", 2, {50, 50, 50}, 1, {{1, 1, 1}, {50, 50, 50}, {50, 50, 50}}},
        {"equally far", 1, {10, 0, 0}, 0, {{0, 0, 0}, {20, 0, 0}}},
        {"equally far, reversed", 1, {10, 0, 0}, 0, {{20, 0, 0}, {0, 0, 0}}},
        {"equally far across channels", 2, {0, 0, 0}, 0, {{100, 0, 0}, {0, 100, 0}, {0, 0, 100}}},
        {"squared distance, not summed", 1, {20, 0, 0}, 1, {{0, 0, 0}, {12, 12, 12}}},
        {"exact match past the depth", 2, {200, 200, 200}, 1,
         {{0, 0, 0}, {90, 90, 90}, {0, 0, 0}, {0, 0, 0}, {200, 200, 200}}},
        {"tie past block boundaries", 6, {7, 7, 7}, 0, std::vector<Rgb>(40, Rgb{7, 7, 7})},
        {"exact in a later block", 6, {60, 60, 60}, 33,
         withAt(std::vector<Rgb>(40, Rgb{50, 50, 50}), 33, {60, 60, 60})},
        {"nearest in a later block", 6, {60, 60, 60}, 21,
         withAt(std::vector<Rgb>(40, Rgb{0, 0, 0}), 21, {60, 60, 61})},
    };
    for (const Case &c : cases) {
        for (const int workBits : {24, 8}) {
            // A gray working row has one byte per pixel, so only colours with equal channels can
            // be tried in it.
            if (workBits == 8 && !(c.colour.r == c.colour.g && c.colour.g == c.colour.b)) continue;
            prepare(1, workBits, c.depth);
            const std::vector<uint8_t> entries = table256(qxtest::paletteEntries(c.entries));
            // The count is passed unclamped, for example 5 entries at depth 2, so limiting the
            // candidates to the depth is left to the kernel.
            ASSERT_EQ(begin(entries, static_cast<uint32_t>(c.entries.size())), RC_SUCCESS)
                << c.what;
            std::vector<uint8_t> in =
                workBits == 24 ? colourRow({c.colour}) : std::vector<uint8_t>{c.colour.r};
            // Starts with all bits set, so the check for zero low bits fails unless the kernel
            // clears them itself.
            uint8_t out = 0xFF;
            Zo_MatchColorRow(&work, in.data(), &out);
            // The first pixel sits in the top bits of the byte. At depth 6, index 33 is 100001,
            // stored as 10000100 = 0x84, and shifting right by 2 gives 33 back.
            EXPECT_EQ(out >> (8 - c.depth), c.expected) << c.what << " work " << workBits;
            EXPECT_EQ(out & ((1 << (8 - c.depth)) - 1), 0) << c.what;
            Zo_EndColorMatch(&work);
        }
    }
}

// Exact colours of a palette pack to their indices, the bits after the last
// pixel are 0 and nothing after the packed bytes is written; in == out too.
TEST_F(ColorMatch, PacksAtEveryDepthInPlaceOrNot) {
    std::mt19937 rng(3);
    for (int depth = 1; depth <= 8; ++depth) {
        // The colours must differ from one another: with a duplicate, the lowest-index rule could
        // return another index than the one drawn below.
        const std::vector<Rgb> palette = distinctColours(1 << depth, rng);
        const std::vector<uint8_t> entries = table256(qxtest::paletteEntries(palette));
        for (const int width : {1, 7, 9, 13, 16, 33}) {
            for (const bool inPlace : {false, true}) {
                prepare(width, 24, depth);
                ASSERT_EQ(begin(entries, 1u << depth), RC_SUCCESS);
                std::vector<uint32_t> indices;
                std::vector<Rgb> colours;
                for (int x = 0; x < width; ++x) {
                    indices.push_back(
                        std::uniform_int_distribution<uint32_t>(0, (1u << depth) - 1)(rng));
                    colours.push_back(palette[indices.back()]);
                }
                const std::vector<uint8_t> in = colourRow(colours);
                // For width 13 at depth 3 this is 39 bits, so 5 bytes with one spare bit at the
                // end.
                const size_t packed = rowBytes(width, depth);
                // Out of place, the guard starts right behind the packed bytes and catches a write
                // one byte too far. In place, the buffer must first hold the input at 3 bytes per
                // pixel, which is larger than the packed row at any of these depths, so the guard
                // starts after the input.
                GuardedRow out(inPlace ? in.size() : packed);
                if (inPlace) std::copy(in.begin(), in.end(), out.data());
                Zo_MatchColorRow(&work, inPlace ? out.data() : in.data(), out.data());

                SCOPED_TRACE(testing::Message() << "depth " << depth << " width " << width
                                                << (inPlace ? " in place" : ""));
                EXPECT_TRUE(out.guardIntact());
                // Zeros as the starting value make the comparison cover the spare bits of the last
                // byte too. An output byte the kernel skipped would still hold the fill value or
                // the input.
                std::vector<uint8_t> expected(packed, 0);
                for (int x = 0; x < width; ++x) setPixel(expected.data(), x, depth, indices[x]);
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.data()));
                if (!inPlace) {
                    for (size_t i = packed; i < out.size(); ++i)
                        EXPECT_EQ(out.data()[i], GuardedRow::kFill);
                }
                Zo_EndColorMatch(&work);
            }
        }
    }
}

// The cached, vectorised search against the plain search: random palettes,
// rows with repeated colours (cache hits) and many distinct ones (misses and
// slot collisions), gray and colour work, several depths.
TEST_F(ColorMatch, AgreesWithThePlainSearch) {
    std::mt19937 rng(17);
    const int width = 5000;
    for (const int depth : {1, 3, 4, 7, 8}) {
        for (const uint32_t count : {1u, 5u, 200u, 256u}) {
            for (const int workBits : {24, 8}) {
                // Entries beyond count are random as well, not zero, so a search that runs past
                // the candidates is likely to pick a wrong index and be noticed.
                const std::vector<uint8_t> entries = randomBytes(1024, rng);
                prepare(width, workBits, depth);
                ASSERT_EQ(begin(entries, count), RC_SUCCESS);
                const int bytesPerPixel = workBits / 8;
                std::vector<uint8_t> in =
                    randomBytes(static_cast<size_t>(width) * bytesPerPixel, rng);
                // Sources are the first 64 pixels only, so 2500 pixels share at most 64 colours.
                // The black and white runs written afterwards cover pixels 64 to 71 and leave both
                // the sources and the copies as they are.
                for (int x = width / 2; x < width; ++x) {  // second half: colours of the first
                    const int from = std::uniform_int_distribution<int>(0, 63)(rng);
                    std::copy_n(in.begin() + from * bytesPerPixel, bytesPerPixel,
                                in.begin() + x * bytesPerPixel);
                }
                std::fill_n(in.begin() + 64 * bytesPerPixel, 4 * bytesPerPixel, 0);    // black
                std::fill_n(in.begin() + 68 * bytesPerPixel, 4 * bytesPerPixel, 255);  // white
                std::vector<uint8_t> out(rowBytes(width, depth));
                Zo_MatchColorRow(&work, in.data(), out.data());

                // Both limits apply: count 200 at depth 3 leaves 8 candidates, count 5 at depth 8
                // leaves 5.
                const unsigned candidates = std::min(count, 1u << depth);
                for (int x = 0; x < width; ++x) {
                    const uint8_t *p = in.data() + x * bytesPerPixel;
                    // Working pixels are stored B,G,R, so red is p[2]. A gray pixel has a single
                    // byte, which stands for all three channels.
                    const unsigned expected =
                        workBits == 8
                            ? qxk::nearestEntry(entries.data(), candidates, p[0], p[0], p[0])
                            : qxk::nearestEntry(entries.data(), candidates, p[2], p[1], p[0]);
                    // Fatal on purpose of volume: one wrong search could otherwise print thousands
                    // of failures for a single row.
                    ASSERT_EQ(getPixel(out.data(), x, depth), expected)
                        << "depth " << depth << " count " << count << " work " << workBits
                        << " pixel " << x;
                }
                Zo_EndColorMatch(&work);
            }
        }
    }
}

}  // namespace
