// Every colour through every colour-space code and back: the kernel's
// conversion equals the plain formulas both ways, and the round trip errs by
// exactly the stated largest error per component. Every triple of a
// three-byte space converts back as the formulas say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "colorspace_reference.h"
#include "qxkrn.h"

using cstest::Space;

namespace {

// Component levels visited: all 256, or every 7th and 255 at small scale.
std::vector<int> levels() {
    const int step = cstest::smallScale() ? 7 : 1;
    std::vector<int> v;
    for (int i = 0; i < 256; ++i)
        if (i % step == 0 || i == 255) v.push_back(i);
    return v;
}

// Index of the first pixel at which a and b differ, or -1.
long firstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int bytes) {
    if (std::memcmp(a.data(), b.data(), a.size()) == 0) return -1;
    const auto where = std::mismatch(a.begin(), a.end(), b.begin());
    return where.first == a.end() ? -1 : (where.first - a.begin()) / bytes;
}

class EveryColour : public ::testing::TestWithParam<Space> {};

TEST_P(EveryColour, MatchesTheFormulasAndComesBackWithinItsError) {
    const Space s = GetParam();
    const std::vector<int> v = levels();
    const int n = static_cast<int>(v.size() * v.size());  // one row: every green and blue
    std::vector<uint8_t> bgr(3 * n), space(s.bytes * n), expected(s.bytes * n), back(3 * n),
        expectedBack(3 * n);
    int worst[3] = {};
    for (const int r : v) {
        uint8_t *p = bgr.data();
        for (const int g : v) {
            for (const int b : v) {
                *p++ = static_cast<uint8_t>(b);
                *p++ = static_cast<uint8_t>(g);
                *p++ = static_cast<uint8_t>(r);
            }
        }
        ASSERT_EQ(Zo_ConvertRowColorSpace(bgr.data(), space.data(), n, 0, s.code), RC_SUCCESS);
        cstest::referenceFromBgr(s.code, bgr.data(), expected.data(), n);
        const long forward = firstDifference(space, expected, s.bytes);
        ASSERT_EQ(forward, -1) << "B,G,R " << int(bgr[3 * forward]) << ","
                               << int(bgr[3 * forward + 1]) << "," << r;

        ASSERT_EQ(Zo_ConvertRowColorSpace(space.data(), back.data(), n, s.code, 0), RC_SUCCESS);
        cstest::referenceToBgr(s.code, space.data(), expectedBack.data(), n);
        const long backward = firstDifference(back, expectedBack, 3);
        ASSERT_EQ(backward, -1) << "from B,G,R " << int(bgr[3 * backward]) << ","
                                << int(bgr[3 * backward + 1]) << "," << r;
        for (size_t i = 0; i < bgr.size(); i += 3) {
            for (int c = 0; c < 3; ++c) {
                worst[c] = std::max(worst[c], std::abs(back[i + c] - bgr[i + c]));
            }
        }
    }
    for (int c = 0; c < 3; ++c) {
        if (cstest::smallScale()) {
            EXPECT_LE(worst[c], s.maxError) << "component " << c;
        } else {
            EXPECT_EQ(worst[c], s.maxError) << "component " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, EveryColour, ::testing::ValuesIn(cstest::kSpaces),
                         [](const auto &info) { return std::string(info.param.name); });

// Values that no colour converts to come back as the formulas say too.
TEST(EverySpaceValue, ConvertsBackAsTheFormulasSay) {
    const std::vector<int> v = levels();
    const int n = static_cast<int>(v.size() * v.size());
    std::vector<uint8_t> space(3 * n), back(3 * n), expected(3 * n);
    for (const int code : {3, 4, 6}) {
        SCOPED_TRACE(code);
        for (const int first : v) {
            uint8_t *p = space.data();
            for (const int second : v) {
                for (const int third : v) {
                    *p++ = static_cast<uint8_t>(first);
                    *p++ = static_cast<uint8_t>(second);
                    *p++ = static_cast<uint8_t>(third);
                }
            }
            ASSERT_EQ(Zo_ConvertRowColorSpace(space.data(), back.data(), n, code, 0), RC_SUCCESS);
            cstest::referenceToBgr(code, space.data(), expected.data(), n);
            const long at = firstDifference(back, expected, 3);
            ASSERT_EQ(at, -1) << int(space[3 * at]) << "," << int(space[3 * at + 1]) << ","
                              << int(space[3 * at + 2]);
        }
    }
    // CMYK has 2^32 values: a random million of them.
    std::mt19937 rng(7);
    const int count = cstest::smallScale() ? 1 << 16 : 1 << 20;
    std::vector<uint8_t> cmyk(4 * count), cmykBack(3 * count), cmykExpected(3 * count);
    for (auto &b : cmyk) b = static_cast<uint8_t>(rng());
    ASSERT_EQ(Zo_ConvertRowColorSpace(cmyk.data(), cmykBack.data(), count, 2, 0), RC_SUCCESS);
    cstest::referenceToBgr(2, cmyk.data(), cmykExpected.data(), count);
    EXPECT_EQ(firstDifference(cmykBack, cmykExpected, 3), -1);
}

}  // namespace
