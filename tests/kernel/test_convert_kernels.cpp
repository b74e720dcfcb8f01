// The fast kernels, compiled into this test, against the plain forms in every
// build the processor runs: conversion kernels byte for byte with
// convertRowPlain, the pruned search with the one-at-a-time search.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "convert/convert_kernels.h"
#include "convert/convert_plain.h"
#include "match/match_state.h"
#include "pixel_math.h"
#include "qx_each_isa.h"
#include "test_convert_rows.h"

using namespace convtest;

namespace {

// The chosen kernel and the plain form on the same random rows of awkward
// widths and widths around the chunk size.
void expectKernelMatchesPlain(const qxk::ConvertArgs &args, std::mt19937 &rng) {
    const qxk::RowKernel kernel = qxk::selectKernel(args);
    ASSERT_NE(kernel, nullptr);
    for (const int width : {1, 5, 31, 32, 33, 255, 256, 257, 700}) {
        const size_t size = std::max(rowBytes(width, args.bitsIn), rowBytes(width, args.bitsOut));
        std::vector<uint8_t> fast = randomBytes(size, rng);
        std::vector<uint8_t> plain = fast;
        kernel(fast.data(), width, args);
        qxk::convertRowPlain(plain.data(), width, args);
        ASSERT_EQ(fast, plain) << args.bitsIn << "/" << args.orderIn << " -> " << args.bitsOut
                               << "/" << args.orderOut << " width " << width;
    }
}

TEST(ConvertKernels, AgreeWithThePlainForm) {
    std::mt19937 rng(99);
    const std::vector<uint8_t> entries = randomBytes(1024, rng);
    qxtest::forEachIsa([&] {
        for (int in : allForms()) {
            for (int out : {0, 16, 24, 32}) {
                for (const int orderIn : {0, 1}) {
                    for (const int orderOut : {0, 1}) {
                        if (in == out && (in < 16 || orderIn == orderOut)) continue;  // no work
                        expectKernelMatchesPlain(
                            {in, out, orderIn, orderOut, entries.data(), nullptr}, rng);
                    }
                }
            }
        }
    });
}

TEST(ConvertKernels, IntoIndicesThePlainFormServes) {
    for (int out = 1; out <= 8; ++out) {
        for (int in : allForms()) {
            EXPECT_EQ(qxk::selectKernel({in, out, 1, 1, nullptr, nullptr}), nullptr)
                << in << " -> " << out;
        }
    }
}

// Palettes that stress the pruning: random with repeats (ties, equal sums
// across blocks), a colour cube (many equal sums), a line of one sum, one
// colour 256 times, a gray ramp.
std::vector<std::vector<uint8_t>> searchPalettes(std::mt19937 &rng) {
    std::vector<std::vector<uint8_t>> palettes;
    std::vector<uint8_t> random = randomBytes(1024, rng);
    for (int i = 0; i < 40; ++i) {
        const int from = std::uniform_int_distribution<int>(0, 255)(rng);
        const int to = std::uniform_int_distribution<int>(0, 255)(rng);
        std::copy_n(random.begin() + 4 * from, 4, random.begin() + 4 * to);
    }
    palettes.push_back(random);
    std::vector<Rgb> cube, line, same(256, Rgb{90, 10, 200});
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 6; ++b)
                cube.push_back({uint8_t(r * 51), uint8_t(g * 42), uint8_t(b * 51)});
    for (int i = 0; i < 256; ++i)
        line.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i % 2 * 7)});
    palettes.push_back(table256(qxtest::paletteEntries(cube)));
    palettes.push_back(table256(qxtest::paletteEntries(line)));
    palettes.push_back(table256(qxtest::paletteEntries(same)));
    palettes.push_back(table256(qxtest::grayRampEntries(8, true)));
    return palettes;
}

TEST(MatchSearch, AgreesWithThePlainSearch) {
    std::mt19937 rng(8);
    const auto palettes = searchPalettes(rng);
    qxtest::forEachIsa([&] {
        for (const auto &entries : palettes) {
            for (const int depth : {1, 2, 4, 5, 8}) {
                for (const unsigned count : {1u, 3u, 8u, 9u, 100u, 256u}) {
                    const auto state =
                        std::make_unique<qxk::MatchState>(entries.data(), count, depth, false);
                    const unsigned candidates = std::min(count, 1u << depth);
                    for (int n = 0; n < 1500; ++n) {
                        int r, g, b;
                        if (n % 3 == 0) {  // an entry's own colour, or next to it
                            const unsigned i =
                                std::uniform_int_distribution<unsigned>(0, candidates - 1)(rng);
                            const uint8_t *e = entries.data() + 4 * i;
                            r = std::clamp(e[2] + static_cast<int>(rng() % 3) - 1, 0, 255);
                            g = e[1];
                            b = e[0];
                        } else if (n % 3 == 1) {  // corners and edges of the cube
                            r = rng() % 2 * 255, g = rng() % 2 * 255,
                            b = static_cast<int>(rng() % 256);
                        } else {
                            r = static_cast<int>(rng() % 256), g = static_cast<int>(rng() % 256),
                            b = static_cast<int>(rng() % 256);
                        }
                        ASSERT_EQ(state->nearest(r, g, b),
                                  qxk::nearestEntry(entries.data(), candidates, r, g, b))
                            << "palette " << (&entries - palettes.data()) << " depth " << depth
                            << " count " << count << " colour " << r << "," << g << "," << b;
                    }
                }
            }
        }
    });
}

// A tie exactly on the pruning bound: entry 0 lies on the gray diagonal
// from the query, its sum 3|t| away, at distance 3t² = (3t)² / 3; entry 1
// is as far but in the block searched first. The bound must not end the
// search before entry 0 (the lower index) is seen, in either direction.
TEST(MatchSearch, TieOnThePruningBoundGoesToTheLowerIndex) {
    for (const int t : {10, -10}) {
        const int q = 100;
        std::vector<Rgb> colours{{uint8_t(q + t), uint8_t(q + t), uint8_t(q + t)},
                                 {uint8_t(q + t), uint8_t(q - t), uint8_t(q + t)}};
        // Seven far entries make the blocks: searching up, they follow
        // entry 1 in its block (sums between entry 1's and entry 0's);
        // searching down, they precede entry 0 in its block (sums near 0).
        for (int i = 1; i <= 7; ++i) {
            colours.push_back(t > 0 ? Rgb{255, uint8_t(3 * q + t + i - 255), 0}
                                    : Rgb{0, 0, uint8_t(i)});
        }
        const std::vector<uint8_t> entries = table256(qxtest::paletteEntries(colours));
        ASSERT_EQ(qxk::nearestEntry(entries.data(), 9, q, q, q), 0u);
        qxtest::forEachIsa([&] {
            const auto state = std::make_unique<qxk::MatchState>(entries.data(), 9, 4, false);
            EXPECT_EQ(state->nearest(q, q, q), 0u) << "t " << t;
        });
    }
}

}  // namespace
