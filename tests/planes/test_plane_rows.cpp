// The fast plane scatter and interleave against their plain forms, in each build
// the processor runs, on random rows of awkward widths, streaming stores on and
// off 32-byte boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "planes/plane_rows.h"
#include "qx_each_isa.h"
#include "reference/plane_rows.h"

namespace {

std::vector<uint8_t> randomBytes(size_t n, std::mt19937 &rng) {
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = static_cast<uint8_t>(rng());
    return v;
}

const int kWidths[] = {1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 257};

TEST(PlaneRows, ScatterMatchesThePlainForm) {
    std::mt19937 rng(1);
    qxtest::forEachIsa([&] {
        for (const int planes : {3, 4}) {
            for (const int width : kWidths) {
                const std::vector<uint8_t> pixels =
                    randomBytes(static_cast<size_t>(planes) * width, rng);
                std::vector<std::vector<uint8_t>> fast(planes, std::vector<uint8_t>(width)),
                    plain(planes, std::vector<uint8_t>(width));
                uint8_t *fastRows[4], *plainRows[4];
                for (int j = 0; j < planes; ++j)
                    fastRows[j] = fast[j].data(), plainRows[j] = plain[j].data();
                qx::scatterPlanes(pixels.data(), planes, width, fastRows);
                qx::scatterPlanesPlain(pixels.data(), planes, width, plainRows);
                EXPECT_EQ(fast, plain) << planes << " planes, " << width << " pixels";
                // Streaming stores need a 32-byte boundary: rows reaching one
                // at the same pixel (0 or 5 bytes in), or at different ones.
                for (const size_t second : {0u, 5u, 9u}) {
                    alignas(32) static uint8_t streamed[4][257 + 64];
                    uint8_t *streamedRows[4];
                    for (int j = 0; j < planes; ++j) {
                        std::memset(streamed[j], 0xAB, sizeof streamed[j]);
                        streamedRows[j] = streamed[j] + (j == 1 ? second : second == 9 ? 0 : second);
                    }
                    qx::scatterPlanesStreaming(pixels.data(), planes, width, streamedRows);
                    for (int j = 0; j < planes; ++j) {
                        ASSERT_TRUE(std::equal(plain[j].begin(), plain[j].end(), streamedRows[j]))
                            << planes << " planes, " << width << " pixels, plane " << j
                            << ", offset " << second;
                        EXPECT_EQ(streamedRows[j][width], 0xAB) << "wrote past the row";
                    }
                }
            }
        }
    });
}

TEST(PlaneRows, InterleaveMatchesThePlainFormAndUndoesTheScatter) {
    std::mt19937 rng(2);
    qxtest::forEachIsa([&] {
        for (const int planes : {3, 4}) {
            for (const int width : kWidths) {
                std::vector<std::vector<uint8_t>> rows;
                const uint8_t *rowPointers[4];
                for (int j = 0; j < planes; ++j) {
                    rows.push_back(randomBytes(width, rng));
                    rowPointers[j] = rows.back().data();
                }
                std::vector<uint8_t> fast(static_cast<size_t>(planes) * width), plain(fast.size());
                qx::interleavePlanes(rowPointers, planes, width, fast.data());
                qx::interleavePlanesPlain(rowPointers, planes, width, plain.data());
                ASSERT_EQ(fast, plain) << planes << " planes, " << width << " pixels";
                // Streaming stores need a 32-byte boundary: aligned and not.
                for (const size_t offset : {0u, 1u}) {
                    alignas(32) static uint8_t streamed[4 * 257 + 32];
                    std::memset(streamed, 0xAB, sizeof streamed);
                    qx::interleavePlanesStreaming(rowPointers, planes, width, streamed + offset);
                    ASSERT_TRUE(std::equal(plain.begin(), plain.end(), streamed + offset))
                        << planes << " planes, " << width << " pixels, offset " << offset;
                    EXPECT_EQ(streamed[offset + plain.size()], 0xAB) << "wrote past the row";
                }
                std::vector<std::vector<uint8_t>> back(planes, std::vector<uint8_t>(width));
                uint8_t *backPointers[4];
                for (int j = 0; j < planes; ++j) backPointers[j] = back[j].data();
                qx::scatterPlanes(fast.data(), planes, width, backPointers);
                EXPECT_EQ(back, rows);
            }
        }
    });
}

}  // namespace
