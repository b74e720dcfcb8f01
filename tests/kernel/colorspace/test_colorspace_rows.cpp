// Zo_ConvertRowColorSpace as a row operation: known colours of each code,
// YCbCr against the real-valued JPEG formulas, the argument tests, copies,
// pairs through code 0, in-place conversion, and the row kernels of every
// build against the plain formulas on rows of awkward widths.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "colorspace/colorspace_rows.h"
#include "colorspace_reference.h"
#include "qx_each_isa.h"
#include "qxkrn.h"

namespace {

std::vector<uint8_t> randomBytes(size_t n, std::mt19937 &rng) {
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = static_cast<uint8_t>(rng());
    return v;
}

std::vector<uint8_t> convert(const std::vector<uint8_t> &in, int from, int to) {
    const int width = static_cast<int>(in.size()) / qxk::cs::spaceBytes(from);
    std::vector<uint8_t> out(static_cast<size_t>(width) * qxk::cs::spaceBytes(to));
    EXPECT_EQ(Zo_ConvertRowColorSpace(in.data(), out.data(), width, from, to), RC_SUCCESS);
    return out;
}

struct KnownColour {
    int code;
    std::vector<uint8_t> bgr;
    std::vector<uint8_t> space;
};

TEST(ColorSpaceRows, KnownColours) {
    const KnownColour cases[] = {
        // CMYK: K from the largest component, the rest scaled to what K leaves.
        {2, {0, 0, 255}, {0, 255, 255, 0}},
        {2, {255, 255, 255}, {0, 0, 0, 0}},
        {2, {0, 0, 0}, {0, 0, 0, 255}},
        {2, {64, 128, 128}, {0, 0, 128, 127}},  // 127.5 rounds up
        // HSV: red 0, green 85, blue 171, yellow 43, cyan 128, magenta 213.
        {3, {0, 0, 255}, {0, 255, 255}},
        {3, {0, 255, 0}, {85, 255, 255}},
        {3, {255, 0, 0}, {171, 255, 255}},
        {3, {0, 255, 255}, {43, 255, 255}},
        {3, {255, 255, 0}, {128, 255, 255}},
        {3, {255, 0, 255}, {213, 255, 255}},
        {3, {1, 0, 255}, {0, 255, 255}},  // just short of a full turn wraps to 0
        {3, {50, 100, 200}, {14, 191, 200}},
        {3, {90, 90, 90}, {0, 0, 90}},
        // HLS: L = (max + min) >> 1, S against the range L allows.
        {4, {0, 0, 255}, {0, 127, 255}},
        {4, {255, 255, 255}, {0, 255, 0}},
        {4, {50, 100, 200}, {14, 125, 152}},
        {4, {128, 128, 128}, {0, 128, 0}},
        // YCbCr: white, black, red and blue (Cr and Cb held to 255).
        {6, {255, 255, 255}, {255, 128, 128}},
        {6, {0, 0, 0}, {0, 128, 128}},
        {6, {0, 0, 255}, {76, 85, 255}},
        {6, {255, 0, 0}, {29, 255, 107}},
    };
    for (const KnownColour &c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << c.code << " B,G,R " << int(c.bgr[0]) << ","
                                          << int(c.bgr[1]) << "," << int(c.bgr[2]));
        EXPECT_EQ(convert(c.bgr, 0, c.code), c.space);
    }
    // Round trips that land off: yellow's hue is 42.67 steps, stored as 43.
    EXPECT_EQ(convert(convert({0, 255, 255}, 0, 3), 3, 0), (std::vector<uint8_t>{0, 255, 253}));
}

// The fixed-point YCbCr against the real-valued JPEG formulas: within half a
// step plus the coefficients' rounding, both ways.
TEST(ColorSpaceRows, YCbCrFollowsTheRealFormulas) {
    std::mt19937 rng(11);
    const std::vector<uint8_t> bgr = randomBytes(3 * 5000, rng);
    const std::vector<uint8_t> ycc = convert(bgr, 0, 6);
    const std::vector<uint8_t> back = convert(bgr, 6, 0);  // the same bytes read as Y, Cb, Cr
    auto held = [](double v) { return std::min(255.0, std::max(0.0, v)); };
    for (size_t i = 0; i < bgr.size(); i += 3) {
        const double b = bgr[i], g = bgr[i + 1], r = bgr[i + 2];
        EXPECT_NEAR(ycc[i], held(0.299 * r + 0.587 * g + 0.114 * b), 0.502);
        EXPECT_NEAR(ycc[i + 1], held(-0.168736 * r - 0.331264 * g + 0.5 * b + 128), 0.502);
        EXPECT_NEAR(ycc[i + 2], held(0.5 * r - 0.418688 * g - 0.081312 * b + 128), 0.502);
        const double y = bgr[i], cb = bgr[i + 1] - 128.0, cr = bgr[i + 2] - 128.0;
        EXPECT_NEAR(back[i], held(y + 1.772 * cb), 0.502);
        EXPECT_NEAR(back[i + 1], held(y - 0.344136 * cb - 0.714136 * cr), 0.502);
        EXPECT_NEAR(back[i + 2], held(y + 1.402 * cr), 0.502);
    }
}

TEST(ColorSpaceRows, RefusesUnknownCodesAndBadArguments) {
    uint8_t in[16] = {}, out[16] = {};
    struct Case {
        const void *source;
        void *target;
        int32_t width, from, to, result;
    };
    const Case cases[] = {
        {in, out, 2, 0, 1, RC_BAD_PARAMETER},  // 1 is no code
        {in, out, 2, 5, 0, RC_BAD_PARAMETER},
        {in, out, 2, 0, 7, RC_BAD_PARAMETER},
        {in, out, 2, -1, 0, RC_BAD_PARAMETER},
        {in, out, 0, 0, 9, RC_BAD_PARAMETER},  // the codes are tested before the width
        {in, out, -1, 0, 3, RC_BAD_PARAMETER},
        {nullptr, nullptr, 0, 2, 6, RC_SUCCESS},  // no pixels: nothing is touched
        {nullptr, out, 1, 0, 3, RC_BAD_PARAMETER},
        {in, nullptr, 1, 0, 3, RC_BAD_PARAMETER},
        {in, in, 2, 0, 2, RC_BAD_PARAMETER},  // 3 and 4 bytes cannot share a buffer
        {in, in, 2, 2, 4, RC_BAD_PARAMETER},
        {in, in, 2, 3, 6, RC_SUCCESS},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Zo_ConvertRowColorSpace(c.source, c.target, c.width, c.from, c.to), c.result)
            << c.width << " pixels " << c.from << " -> " << c.to;
    }
}

// Same code: a copy of whatever the bytes are. Any other pair: through code
// 0. In place (equal bytes per pixel): the same as into another buffer.
// Widths around the 256-pixel chunk.
TEST(ColorSpaceRows, PairsCopiesAndInPlace) {
    std::mt19937 rng(5);
    const int codes[] = {0, 2, 3, 4, 6};
    for (const int width : {1, 255, 256, 257, 1000}) {
        for (const int from : codes) {
            const std::vector<uint8_t> in =
                randomBytes(static_cast<size_t>(width) * qxk::cs::spaceBytes(from), rng);
            for (const int to : codes) {
                SCOPED_TRACE(::testing::Message()
                             << from << " -> " << to << ", " << width << " pixels");
                const std::vector<uint8_t> out = convert(in, from, to);
                if (from == to) {
                    EXPECT_EQ(out, in);
                } else if (from != 0 && to != 0) {
                    EXPECT_EQ(out, convert(convert(in, from, 0), 0, to));
                }
                if (qxk::cs::spaceBytes(from) == qxk::cs::spaceBytes(to)) {
                    std::vector<uint8_t> same = in;
                    ASSERT_EQ(Zo_ConvertRowColorSpace(same.data(), same.data(), width, from, to),
                              RC_SUCCESS);
                    EXPECT_EQ(same, out);
                }
            }
        }
    }
}

TEST(ColorSpaceRows, KernelsOfEveryBuildMatchTheFormulas) {
    std::mt19937 rng(3);
    qxtest::forEachIsa([&] {
        for (const int code : {2, 3, 4, 6}) {
            const qxk::cs::SpaceRows rows = qxk::cs::spaceRows(code);
            const int bytes = rows.bytes;
            for (const int width : {1, 2, 3, 7, 15, 16, 17, 31, 33, 64, 255}) {
                SCOPED_TRACE(::testing::Message() << "code " << code << ", " << width << " pixels");
                const std::vector<uint8_t> bgr = randomBytes(3 * width, rng);
                std::vector<uint8_t> fast(bytes * width), plain(bytes * width);
                rows.fromBgr(bgr.data(), fast.data(), width);
                cstest::referenceFromBgr(code, bgr.data(), plain.data(), width);
                EXPECT_EQ(fast, plain);
                const std::vector<uint8_t> space = randomBytes(bytes * width, rng);
                std::vector<uint8_t> fastBack(3 * width), plainBack(3 * width);
                rows.toBgr(space.data(), fastBack.data(), width);
                cstest::referenceToBgr(code, space.data(), plainBack.data(), width);
                EXPECT_EQ(fastBack, plainBack);
            }
        }
    });
}

}  // namespace
