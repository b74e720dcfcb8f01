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

// Checks the fast routines that split interleaved 3- or 4-component pixel rows into plane rows,
// and those that join such rows again, byte for byte against plain reference forms. The whole body
// of a test runs inside forEachIsa, so the full set of widths is repeated for each build it
// selects. Expected bytes come from the plain form or, for the inverse direction, from the data
// that went in. Bytes preset to 0xAB around the output reveal stray writes. Each test seeds its
// own generator, so the tests share no state and may run in any order.
std::vector<uint8_t> randomBytes(size_t n, std::mt19937 &rng) {
    std::vector<uint8_t> v(n);
    // The cast keeps the low 8 bits of each draw; with a fixed seed the byte sequence repeats from
    // run to run.
    for (auto &b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Values on both sides of 16, 32 and 64 exercise full blocks as well as leftover pixels: 33 is one
// block of 32 plus 1. The largest, 257, also sizes the fixed buffers below, so a wider entry needs
// those enlarged too.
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
                // With 3 planes the fourth pointer stays uninitialised, so the routines may only
                // use the first `planes` entries.
                uint8_t *fastRows[4], *plainRows[4];
                for (int j = 0; j < planes; ++j)
                    fastRows[j] = fast[j].data(), plainRows[j] = plain[j].data();
                qx::scatterPlanes(pixels.data(), planes, width, fastRows);
                qx::scatterPlanesPlain(pixels.data(), planes, width, plainRows);
                EXPECT_EQ(fast, plain) << planes << " planes, " << width << " pixels";
                // Streaming stores need a 32-byte boundary: rows reaching one
                // at the same pixel (0 or 5 bytes in), or at different ones.
                for (const size_t second : {0u, 5u, 9u}) {
                    // Room for the largest shift, the widest row and the byte checked after it: 9
                    // + 257 + 1 = 267 of 321 bytes.
                    alignas(32) static uint8_t streamed[4][257 + 64];
                    uint8_t *streamedRows[4];
                    for (int j = 0; j < planes; ++j) {
                        // The array is static and keeps its bytes between passes. Without the
                        // refill, the 257-pixel rows of the 3-plane pass would still lie there
                        // when the 4-plane pass starts again at width 1, and the check past the
                        // row would fail.
                        std::memset(streamed[j], 0xAB, sizeof streamed[j]);
                        streamedRows[j] = streamed[j] + (j == 1 ? second : second == 9 ? 0 : second);
                    }
                    qx::scatterPlanesStreaming(pixels.data(), planes, width, streamedRows);
                    for (int j = 0; j < planes; ++j) {
                        // A failed ASSERT returns from the lambda only, which skips the remaining
                        // widths and plane counts of this call.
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
                    // The pointer stays valid when `rows` grows, because moving an inner vector
                    // hands over its heap buffer instead of copying the bytes.
                    rowPointers[j] = rows.back().data();
                }
                std::vector<uint8_t> fast(static_cast<size_t>(planes) * width), plain(fast.size());
                qx::interleavePlanes(rowPointers, planes, width, fast.data());
                qx::interleavePlanesPlain(rowPointers, planes, width, plain.data());
                ASSERT_EQ(fast, plain) << planes << " planes, " << width << " pixels";
                // Streaming stores need a 32-byte boundary: aligned and not.
                for (const size_t offset : {0u, 1u}) {
                    // The largest case needs 1 + 4 * 257 bytes plus the one checked behind them,
                    // 1030 of the 1060 here. The base is aligned to 32, so offset 0 is on a
                    // boundary and offset 1 is not.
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
                // Splitting the joined pixels must return the input rows, which ties the two fast
                // routines to each other as well as to their plain forms.
                qx::scatterPlanes(fast.data(), planes, width, backPointers);
                EXPECT_EQ(back, rows);
            }
        }
    });
}

// Many rows in one call: rows `gap` bytes longer than their pixels (whose
// bytes must stay untouched), walked downwards or upwards in storage (a
// negative step), against the plain form row by row.
TEST(PlaneRows, ManyRowsAtOnceMatchThePlainFormInEitherDirection) {
    constexpr int kRows = 5;
    constexpr uint8_t kUntouched = 0xAB;
    std::mt19937 rng(3);
    qxtest::forEachIsa([&] {
        for (const int width : kWidths) {
            for (const int gap : {0, 3}) {
                for (const bool upwards : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << width << " pixels, gap " << gap
                                                      << (upwards ? ", upwards" : ""));
                    // Distance in bytes between rows in storage: width 15 with gap 3 gives 48 for
                    // pixels and 18 for a plane.
                    const ptrdiff_t pixelLine = 3 * width + gap, planeLine = width + gap;
                    const std::vector<uint8_t> pixels = randomBytes(kRows * pixelLine, rng);
                    std::vector<std::vector<uint8_t>> planes(
                        3, std::vector<uint8_t>(kRows * planeLine, kUntouched));
                    // Row y of a call starts at `first` + y * step.
                    const ptrdiff_t firstRow = upwards ? kRows - 1 : 0, sign = upwards ? -1 : 1;
                    uint8_t *planeStarts[3];
                    // Upwards, the call's row 0 is storage row 4 and its row 4 is storage row 0,
                    // so the start pointer must be at the last row for the negative step to stay
                    // inside the buffer.
                    for (int j = 0; j < 3; ++j) planeStarts[j] = planes[j].data() + firstRow * planeLine;
                    qx::scatterThreeRows(pixels.data() + firstRow * pixelLine, sign * pixelLine,
                                         width, kRows, planeStarts, sign * planeLine);
                    // Pixels and planes are walked in the same direction, so storage row y of one
                    // matches storage row y of the other and the check needs no case for
                    // `upwards`.
                    for (int y = 0; y < kRows; ++y) {
                        uint8_t plain[3][257];
                        uint8_t *plainRows[3] = {plain[0], plain[1], plain[2]};
                        qx::scatterPlanesPlain(pixels.data() + y * pixelLine, 3, width, plainRows);
                        for (int j = 0; j < 3; ++j) {
                            const uint8_t *row = planes[j].data() + y * planeLine;
                            ASSERT_TRUE(std::equal(plain[j], plain[j] + width, row))
                                << "row " << y << ", plane " << j;
                            // Covers the gap after every row, the last included; with gap 0 the
                            // loop has nothing to check.
                            for (int k = width; k < planeLine; ++k) ASSERT_EQ(row[k], kUntouched);
                        }
                    }

                    std::vector<uint8_t> merged(kRows * pixelLine, kUntouched);
                    const uint8_t *rowStarts[3] = {planeStarts[0], planeStarts[1], planeStarts[2]};
                    // The join takes a separate step for each plane, while the split above takes
                    // one step shared by all three.
                    const ptrdiff_t steps[3] = {sign * planeLine, sign * planeLine,
                                                sign * planeLine};
                    qx::interleaveThreeRows(rowStarts, steps, width, kRows,
                                            merged.data() + firstRow * pixelLine,
                                            sign * pixelLine);
                    for (int y = 0; y < kRows; ++y) {
                        const uint8_t *row = merged.data() + y * pixelLine;
                        // Only the 3 * width pixel bytes can be compared with the source: its gap
                        // bytes are random, while those of `merged` must still hold the fill
                        // value.
                        ASSERT_TRUE(std::equal(row, row + 3 * width, pixels.data() + y * pixelLine))
                            << "row " << y;
                        for (int k = 3 * width; k < pixelLine; ++k) ASSERT_EQ(row[k], kUntouched);
                    }
                }
            }
        }
    });
}

}  // namespace
