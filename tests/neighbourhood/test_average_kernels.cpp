// The average filter's kernels on both instruction sets against their plain
// references: horizontal sums for sides within, at and beyond the row, and
// the floor division in each of its forms, in every sum width.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "neighbourhood/average_kernels.h"
#include "reference/average_kernels.h"
#include "qx_each_isa.h"

namespace {

// Exercises the averaging kernels on plain vectors, with no bitmap involved. The helpers are
// templates on the sum type, and each test pairs a type with sides whose sums it can hold. Within
// a helper, the scalar form supplies the expected values and the fast form runs inside forEachIsa,
// so that each instruction set is held to the same answer. Horizontal sums are tried on a bare row
// and on one with padded edges; the emit step is judged both by its output bytes and by the sums
// it leaves behind.
template <class Acc>
void expectHorizontalSums(int64_t side, std::mt19937 &rng) {
    // The widths fall on both sides of most windows. With side 257 on 257 pixels only the middle
    // column, 128, has a window that fits the row exactly.
    for (int32_t width : {1, 2, 3, 7, 16, 33, 100, 257}) {
        for (int32_t b : {1, 3}) {
            std::vector<uint8_t> row(static_cast<size_t>(width) * b);
            for (auto &v : row) v = static_cast<uint8_t>(rng());
            // The prefix buffer is one pixel longer than the row: width 3 with b = 3 has 9 samples
            // and 12 prefix entries.
            std::vector<Acc> want(row.size()), got(row.size()), prefix(row.size() + static_cast<size_t>(b));
            qx::averageHorizontalSumsScalar(row.data(), width, b, side, want.data());
            // A failed ASSERT inside the lambda leaves only the lambda; the outer macro makes the
            // helper stop as well.
            ASSERT_NO_FATAL_FAILURE(qxtest::forEachIsa([&] {
                qx::averageHorizontalSums(row.data(), width, b, side, prefix.data(), got.data());
                ASSERT_EQ(got, want) << "side " << side << " width " << width << " b " << b;
            }));
        }
    }
}

TEST(AverageKernels, HorizontalSumsEqualTheWindowSums) {
    std::mt19937 rng(51);
    for (int64_t side : {1, 2, 3, 4, 5, 15, 16}) expectHorizontalSums<uint16_t>(side, rng);
    // Side 600 is more than twice the widest row, so every window covers the whole row and
    // overruns it at both ends.
    for (int64_t side : {1, 3, 31, 32, 100, 255, 256, 257, 600}) expectHorizontalSums<uint32_t>(side, rng);
    for (int64_t side : {4105, 9001}) expectHorizontalSums<uint64_t>(side, rng);
    expectHorizontalSums<qx::AverageWide>(3, rng);
}

// The padded form: the same sums from a row with its edges repeated into
// the pads, every width to 70 and sides up to its limit.
template <class Acc>
void expectPaddedSums(int64_t side, std::mt19937 &rng) {
    // An even side has its extra column ahead: side 4 gives 1 behind and 2 ahead, side 5 gives 2
    // and 2.
    const int64_t behind = (side - 1) / 2, ahead = side - 1 - behind;
    // The step grows with the width: 1 to 8 one by one, then 10, 12, 14, 16, 19 and on to 64.
    for (int32_t width = 1; width <= 70; width += 1 + width / 8) {
        for (int32_t b : {1, 3}) {
            const size_t n = static_cast<size_t>(width) * b;
            std::vector<uint8_t> padded(static_cast<size_t>(width + side - 1) * b);
            // The row starts inside the buffer, so indices down to -behind * b are valid. Width 3
            // with side 4 takes 6 pixels: 1 pad, 3 of the row, 2 pads.
            uint8_t *row = padded.data() + static_cast<size_t>(behind) * b;
            for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(rng());
            for (int64_t k = 1; k <= behind; ++k)
                for (int32_t c = 0; c < b; ++c) row[-k * b + c] = row[c];
            // The last pixel starts at n - b, so k = 1 writes the first pixel past the row and k =
            // ahead fills the buffer's last one.
            for (int64_t k = 1; k <= ahead; ++k)
                for (int32_t c = 0; c < b; ++c) row[n - b + k * b + c] = row[n - b + c];
            std::vector<Acc> want(n), got(n), prefix(static_cast<size_t>(width + side) * b);
            // The scalar form also accepts a bare row, as in the helper above, so its answer does
            // not rest on the pads written here.
            qx::averageHorizontalSumsScalar(row, width, b, side, want.data());
            ASSERT_NO_FATAL_FAILURE(qxtest::forEachIsa([&] {
                qx::averagePaddedSums(row, width, b, side, prefix.data(), got.data());
                ASSERT_EQ(got, want) << "side " << side << " width " << width << " b " << b;
            }));
        }
    }
}

TEST(AverageKernels, PaddedSumsEqualTheWindowSums) {
    std::mt19937 rng(52);
    // The casts give every list element one type, which the braced list needs beside
    // qx::kPaddedSide. A 16-bit row sum can hold sides up to 257, where 255 * 257 = 65535.
    for (int64_t side : {int64_t(1), int64_t(2), int64_t(3), int64_t(15), int64_t(16), int64_t(31), int64_t(100), int64_t(256), qx::kPaddedSide}) expectPaddedSums<uint16_t>(side, rng);
    expectPaddedSums<uint32_t>(5, rng);
}

template <class Acc>
void expectEmit(int64_t side, std::mt19937 &rng) {
    const qx::AverageDivisor divisor = qx::makeAverageDivisor(side);
    // The wide type is needed for area * 255, which is close to 2^70 at side INT32_MAX.
    const qx::AverageWide area = qx::AverageWide(side) * side;
    for (size_t count : {1u, 7u, 64u, 1001u}) {
        std::vector<Acc> acc(count), leaving(count);
        for (size_t i = 0; i < count; ++i) {
            // Any sum up to 255 side^2, multiples of the area and their
            // neighbours most of all.
            const qx::AverageWide k = rng() % 256;
            // Sums next to a multiple expose a quotient that is off by one: with side 3 and k = 5
            // they are 44, 45 and 46, which must give 4, 5 and 5.
            const qx::AverageWide near = k * area + (rng() % 3) - 1;
            const qx::AverageWide sum = i % 2 ? near : (rng() % 2 ? k * area : area * 255);
            // No window of bytes sums to more than 255 * area, so the near case above k = 255 is
            // cut back to that.
            acc[i] = static_cast<Acc>(sum > area * 255 ? area * 255 : sum);
            leaving[i] = static_cast<Acc>(rng() % 1000);
        }
        ASSERT_NO_FATAL_FAILURE(qxtest::forEachIsa([&] {
            // The emit step changes the sums it is given, so each instruction set starts from new
            // copies.
            std::vector<Acc> wantAcc = acc, gotAcc = acc;
            std::vector<uint8_t> want(count), got(count);
            qx::averageEmitScalar(wantAcc.data(), leaving.data(), want.data(), count, divisor);
            qx::averageEmit(gotAcc.data(), leaving.data(), got.data(), count, divisor);
            ASSERT_EQ(got, want) << "side " << side;
            ASSERT_EQ(gotAcc, wantAcc) << "side " << side;
        }));
    }
}

TEST(AverageKernels, EmitDividesExactly) {
    std::mt19937 rng(52);
    // A float holds every integer up to 2^24 = 16777216: 255 * 256² = 16711680 is below that, 255
    // * 257² = 16842495 above.
    EXPECT_EQ(qx::makeAverageDivisor(256).How, qx::AverageDivisor::Kind::Float);
    EXPECT_EQ(qx::makeAverageDivisor(257).How, qx::AverageDivisor::Kind::Double);
    // 255 * 6000000² is about 9.18e15, beyond the 2^53 (about 9.01e15) up to which a double holds
    // every integer.
    EXPECT_EQ(qx::makeAverageDivisor(6000000).How, qx::AverageDivisor::Kind::Integer);
    for (int64_t side : {1, 2, 3, 15, 16}) expectEmit<uint16_t>(side, rng);
    // 4104 is the last side for 32 bits: 255 * 4104² = 4294918080 fits, while 255 * 4105² =
    // 4297011375 does not.
    for (int64_t side : {17, 181, 255, 256, 257, 4104}) expectEmit<uint32_t>(side, rng);
    for (int64_t side : {4105, 5000000, 268435455}) expectEmit<uint64_t>(side, rng);
    for (int64_t side : {268435457, INT32_MAX}) expectEmit<qx::AverageWide>(side, rng);
}

TEST(AverageKernels, AccumulateScalesBeforeAdding) {
    ASSERT_NO_FATAL_FAILURE(qxtest::forEachIsa([&] {
        // Built inside the lambda so that each instruction set starts from the same values. With
        // factor 7 the first sum is 1 + 7 * 10 = 71, and the last is 0xffffffff + 14, which wraps
        // to 13.
        std::vector<uint32_t> acc = {1, 2, 3, 0xffffffffu}, sums = {10, 20, 30, 2};
        qx::averageAccumulate(acc.data(), sums.data(), acc.size(), 7u);
        EXPECT_EQ(acc, (std::vector<uint32_t>{71, 142, 213, 13}));  // wraps modulo 2^32
        qx::averageAccumulate(acc.data(), sums.data(), acc.size(), 1u);
        EXPECT_EQ(acc, (std::vector<uint32_t>{81, 162, 243, 15}));
    }));
}

}  // namespace
