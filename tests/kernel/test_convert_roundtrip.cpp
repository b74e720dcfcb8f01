// Stored rows to working rows (24-bit B,G,R or 8-bit gray) and back, the
// way the row processor uses conversion and matching: indices come back
// exactly at every depth, direct colour exactly where no bits are dropped.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "qxkrn.h"
#include "test_convert_rows.h"

using namespace convtest;

namespace {

// A colour-match on a working descriptor for one row, ended on scope exit.
class Match {
public:
    Match(int32_t width, int32_t workBits, int depth, const std::vector<uint8_t> &entries,
          uint32_t count) {
        EXPECT_EQ(Zo_InitBitmapDescriptor(&work_, width, 1, workBits), RC_SUCCESS);
        work_.ColorOrder = ZO_ORDER_BGR;
        work_.MatchOption = 1;
        EXPECT_EQ(Zo_SetColorMatchTarget(&work_, depth), RC_SUCCESS);
        EXPECT_EQ(Zo_BeginColorMatch(&work_, entries.data(), count), RC_SUCCESS);
    }
    ~Match() { Zo_EndColorMatch(&work_); }
    void row(const void *in, void *out) { Zo_MatchColorRow(&work_, in, out); }

private:
    BitmapDescriptor work_{};
};

TEST(ConvertRoundTrip, IndicesComeBackAtEveryDepth) {
    std::mt19937 rng(5);
    for (int depth = 1; depth <= 8; ++depth) {
        const uint32_t count = 1u << depth;
        for (const bool gray : {false, true}) {
            const std::vector<uint8_t> entries = table256(
                gray ? qxtest::grayRampEntries(depth)
                     : qxtest::paletteEntries(distinctColours(static_cast<int>(count), rng)));
            for (const int width : {1, 13, 64, 333}) {
                SCOPED_TRACE(testing::Message() << "depth " << depth << (gray ? " gray" : " colour")
                                                << " width " << width);
                const size_t stored = rowBytes(width, depth);
                std::vector<uint8_t> indices(stored, 0);
                for (int x = 0; x < width; ++x) {
                    setPixel(indices.data(), x, depth,
                             std::uniform_int_distribution<uint32_t>(0, count - 1)(rng));
                }
                const size_t size = Zo_GetRowBufferSize(width, depth, width, 24);
                ASSERT_GE(size, rowBytes(width, 24));

                // Through colour: back by matching, in place ...
                std::vector<uint8_t> buffer(size);
                std::copy(indices.begin(), indices.end(), buffer.begin());
                ASSERT_EQ(Zo_ConvertRowFormat(buffer.data(), width, depth, 24, 1, 1, entries.data(),
                                              nullptr),
                          RC_SUCCESS);
                std::vector<uint8_t> colour = buffer;
                Match(width, 24, depth, entries, count).row(buffer.data(), buffer.data());
                EXPECT_TRUE(std::equal(indices.begin(), indices.end(), buffer.begin()));

                // ... and by conversion into the entries.
                ASSERT_EQ(Zo_ConvertRowFormat(colour.data(), width, 24, depth, 1, 1, nullptr,
                                              entries.data()),
                          RC_SUCCESS);
                for (int x = 0; x < width; ++x) {
                    ASSERT_EQ(getPixel(colour.data(), x, depth),
                              getPixel(indices.data(), x, depth));
                }

                // Through gray, when the entries are a gray ramp.
                if (gray) {
                    std::copy(indices.begin(), indices.end(), buffer.begin());
                    ASSERT_EQ(Zo_ConvertRowFormat(buffer.data(), width, depth, 0, 1, 1,
                                                  entries.data(), nullptr),
                              RC_SUCCESS);
                    Match(width, 8, depth, entries, count).row(buffer.data(), buffer.data());
                    EXPECT_TRUE(std::equal(indices.begin(), indices.end(), buffer.begin()));
                }
            }
        }
    }
}

// Direct colour out to a working form and back. keep: the bits of each
// stored pixel that survive (bit 15 of a word and the fourth byte of a
// 32-bit pixel come back 0).
TEST(ConvertRoundTrip, DirectColourComesBack) {
    struct Case {
        int form, order, via, viaOrder;
        uint32_t keep;
    } cases[] = {
        {16, 1, 24, 1, 0x7FFF},   {16, 0, 24, 1, 0x7FFF},   {16, 1, 32, 0, 0x7FFF},
        {24, 0, 24, 1, 0xFFFFFF}, {24, 1, 24, 0, 0xFFFFFF}, {24, 0, 32, 1, 0xFFFFFF},
        {32, 1, 24, 1, 0xFFFFFF}, {32, 0, 24, 1, 0xFFFFFF}, {32, 5, 32, 1, 0xFFFFFF},
        {0, 0, 24, 1, 0xFF},      {0, 0, 32, 0, 0xFF},      {0, 0, 24, 0, 0xFF},
    };
    std::mt19937 rng(11);
    for (const Case &c : cases) {
        for (const int width : {1, 9, 257, 1000}) {
            const std::vector<uint8_t> stored = randomBytes(rowBytes(width, c.form), rng);
            std::vector<uint8_t> buffer(Zo_GetRowBufferSize(width, c.form, width, c.via));
            std::copy(stored.begin(), stored.end(), buffer.begin());
            ASSERT_EQ(Zo_ConvertRowFormat(buffer.data(), width, c.form, c.via, c.order, c.viaOrder,
                                          nullptr, nullptr),
                      RC_SUCCESS);
            ASSERT_EQ(Zo_ConvertRowFormat(buffer.data(), width, c.via, c.form, c.viaOrder, c.order,
                                          nullptr, nullptr),
                      RC_SUCCESS);
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(getPixel(buffer.data(), x, c.form),
                          getPixel(stored.data(), x, c.form) & c.keep)
                    << c.form << "/" << c.order << " via " << c.via << "/" << c.viaOrder
                    << " width " << width << " pixel " << x;
            }
        }
    }
}

}  // namespace
