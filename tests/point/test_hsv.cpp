// The integer hue, saturation and value model: the listed conversions and
// round trips, and the fast row kernels against the plain per-pixel form on
// a million colours covering every component value, sector and tie.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "point/hsv.h"
#include "point/hsv_kernels.h"
#include "qx_each_isa.h"

namespace {

// Three components in the order they are passed or packed: red, green, blue for a colour, or hue,
// saturation, value for its conversion.
struct Triple {
    uint32_t a, b, c;
};

// The first component takes the low byte and the top byte stays zero, the layout both converters
// are expected to return, so a whole result is checked with one comparison.
uint32_t pack(Triple t) { return t.a | t.b << 8 | t.c << 16; }

// Gray and black have no hue to derive, so their hue and saturation are expected to be 0. For
// 200,100,50 the saturation is (200 - 50) * 255 / 200 = 191, rounded down.
TEST(PointHsv, RgbToHsvExamples) {
    const struct {
        Triple rgb, hsv;
    } cases[] = {
        {{255, 0, 0}, {0, 255, 255}},    {{0, 255, 0}, {85, 255, 255}},
        {{0, 0, 255}, {171, 255, 255}},  {{255, 255, 0}, {43, 255, 255}},
        {{0, 255, 255}, {128, 255, 255}}, {{255, 0, 255}, {213, 255, 255}},
        {{255, 0, 1}, {0, 255, 255}},    // raw above 256 * 360 wraps
        {{200, 100, 50}, {21, 191, 200}}, {{0, 0, 0}, {0, 0, 0}},
        {{77, 77, 77}, {0, 0, 77}},      {{255, 255, 255}, {0, 0, 255}},
        {{1, 0, 0}, {0, 255, 1}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qx::RgbToHsv(c.rgb.a, c.rgb.b, c.rgb.c), pack(c.hsv))
            << c.rgb.a << "," << c.rgb.b << "," << c.rgb.c;
}

TEST(PointHsv, HsvToRgbExamplesAndRoundTrips) {
    // Pure green sits at 256 / 3 = 85.33, which a whole hue of 85 cannot hold, so a red of 2 comes
    // back.
    EXPECT_EQ(qx::HsvToRgb(85, 255, 255), pack({2, 255, 0}));
    EXPECT_EQ(qx::HsvToRgb(213, 255, 255), pack({246, 0, 255}));
    EXPECT_EQ(qx::HsvToRgb(0, 255, 255), pack({255, 0, 0}));
    EXPECT_EQ(qx::HsvToRgb(171, 0, 90), pack({90, 90, 90}));
    const uint32_t hsv = qx::RgbToHsv(200, 100, 50);
    // The round trip is lossy: the largest and smallest components survive, but green returns as
    // 97 instead of 100.
    EXPECT_EQ(qx::HsvToRgb(hsv & 255, (hsv >> 8) & 255, hsv >> 16), pack({200, 97, 50}));
    // Every component lies between m and v, and v is the largest.
    for (uint32_t h = 0; h < 256; ++h) {
        // Steps of 15 land on both ends, 0 and 255.
        for (uint32_t s = 0; s < 256; s += 15) {
            const uint32_t v = (h * 7 + s) % 256;
            const uint32_t rgb = qx::HsvToRgb(h, s, v);
            // The lowest component allowed. With h 10 and s 15, v is 85 and m is 240 * 85 / 255 =
            // 80, so all three must lie in 80 to 85.
            const uint32_t m = (255 - s) * v / 255;
            for (int k = 0; k < 3; ++k) {
                const uint32_t c = (rgb >> (8 * k)) & 255;
                ASSERT_TRUE(c >= m && c <= v) << h << " " << s << " " << v;
            }
        }
    }
}

// Pixels (B,G,R) of a hue row.
std::vector<uint8_t> bgr(std::initializer_list<Triple> rgbs) {
    std::vector<uint8_t> p;
    for (const Triple &t : rgbs) {
        p.push_back(static_cast<uint8_t>(t.c));
        p.push_back(static_cast<uint8_t>(t.b));
        p.push_back(static_cast<uint8_t>(t.a));
    }
    return p;
}

TEST(PointHsv, HueAndSaturationRowsOnListedColours) {
    const struct {
        const char *name;
        bool hue;
        // A hue amount is a rotation in 256ths of a turn, so 85 stands for 120 degrees; a
        // saturation amount is signed and added, with the sum held at 0 or above: 191 - 255 gives
        // 0, hence gray 200. Even a hue amount of 0 changes pixels, since they still pass through
        // the lossy conversion.
        int32_t amount;
        std::vector<uint8_t> in, out;
    } cases[] = {
        {"hue 120 degrees", true, 85, bgr({{255, 0, 0}, {200, 100, 50}}),
         bgr({{2, 255, 0}, {50, 200, 97}})},
        {"hue 0", true, 0, bgr({{200, 100, 50}, {0, 255, 0}}), bgr({{200, 97, 50}, {2, 255, 0}})},
        {"saturation of gray", false, 255, bgr({{128, 128, 128}}), bgr({{128, 0, 0}})},
        {"saturation off", false, -255, bgr({{200, 100, 50}}), bgr({{200, 200, 200}})},
    };
    for (const auto &c : cases) {
        for (bool fast : {false, true}) {
            // The row functions work in place, so each form needs its own copy of the input.
            auto p = c.in;
            const size_t n = p.size() / 3;
            if (c.hue) {
                fast ? qx::hueRow(p.data(), n, static_cast<uint32_t>(c.amount))
                     : qx::hueRowReference(p.data(), n, static_cast<uint32_t>(c.amount));
            } else {
                fast ? qx::saturationRow(p.data(), n, c.amount)
                     : qx::saturationRowReference(p.data(), n, c.amount);
            }
            EXPECT_EQ(p, c.out) << c.name << (fast ? " fast" : " plain");
        }
    }
}

// Every (r, g) with 16 blue values per pair, varying with the pair, so that
// all 256 blue values occur: 2^20 colours, including every tie r == g and
// many ties with blue.
std::vector<uint8_t> coveringColours() {
    std::vector<uint8_t> p;
    p.reserve(3u << 20);
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            for (int k = 0; k < 16; ++k) {
                // The first two values force blue to tie with red and then green; the others are
                // 16 apart, offset by the pair. For r 1, g 2, k 2 blue is 32 + 7 + 6 = 45.
                const int b = k == 0 ? r : k == 1 ? g : (16 * k + r * 7 + g * 3) % 256;
                p.push_back(static_cast<uint8_t>(b));
                p.push_back(static_cast<uint8_t>(g));
                p.push_back(static_cast<uint8_t>(r));
            }
        }
    }
    return p;
}

TEST(PointHsv, FastRowsMatchThePlainFormOnAMillionColours) {
    const auto colours = coveringColours();
    const size_t n = colours.size() / 3;
    auto plain = colours;
    qx::hueRowReference(plain.data(), n, 85);
    // A fatal assertion leaves only the lambda, so the wrapper is what ends the test before the
    // saturation half.
    ASSERT_NO_FATAL_FAILURE(qxtest::forEachIsa([&] {
        auto fast = colours;
        qx::hueRow(fast.data(), n, 85);
        ASSERT_EQ(fast, plain) << "hue";
    }));

    plain = colours;
    qx::saturationRowReference(plain.data(), n, 77);
    qxtest::forEachIsa([&] {
        auto fast = colours;
        qx::saturationRow(fast.data(), n, 77);
        ASSERT_EQ(fast, plain) << "saturation";
    });
}

// The buffer holds 600 pixels and at most 510 are processed, so comparing whole buffers also
// catches writes past the requested length, including length 0.
TEST(PointHsv, FastRowsMatchThePlainFormForEveryAmountAndAwkwardLengths) {
    std::mt19937 rng(21);
    std::vector<uint8_t> colours(3 * 600);
    for (auto &c : colours) c = static_cast<uint8_t>(rng());
    qxtest::forEachIsa([&] {
        for (int32_t amount = -255; amount <= 255; ++amount) {
            const size_t n = static_cast<size_t>(amount + 255);  // 0 .. 510 pixels
            // Negative amounts wrap, -255 becoming 1, so every nonzero shift is tried at two
            // lengths: shift 1 at 0 and 256 pixels.
            const uint32_t shift = static_cast<uint32_t>(amount) & 255;
            auto fast = colours, plain = colours;
            qx::hueRow(fast.data(), n, shift);
            qx::hueRowReference(plain.data(), n, shift);
            ASSERT_EQ(fast, plain) << "hue " << shift << ", " << n << " pixels";
            fast = colours;
            plain = colours;
            qx::saturationRow(fast.data(), n, amount);
            qx::saturationRowReference(plain.data(), n, amount);
            ASSERT_EQ(fast, plain) << "saturation " << amount << ", " << n << " pixels";
        }
    });
}

}  // namespace
