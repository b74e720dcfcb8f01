// The binary filter's hot kernels against their plain forms on random data
// of awkward lengths: the sample kernels (reference, SSE2, AVX2), the grouped
// output row against the position-by-position one, the 1-bit word kernels
// against a pixel-by-pixel model, and the word row packing.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "binary_reference.h"
#include "document/binary_bit_kernels.h"
#include "document/binary_element.h"
#include "document/binary_plan.h"
#include "document/binary_sample_kernels.h"
#include "document/binary_sample_row.h"
#include "qx_each_isa.h"
#include "reference/binary_samples.h"

namespace {

// The helper takes a callable, not a finished table, and hands back one kernel table per
// instruction set it covers.
std::vector<const qx::SampleKernels *> fastSampleKernels() {
    return qxtest::formsOfEachIsa([] { return &qx::sampleKernels(); });
}

// Keeps the low 8 bits of one draw per byte. The generator is taken by reference, so each call
// continues the sequence, and adding or reordering calls changes all later data of that test.
std::vector<uint8_t> randomBytes(std::mt19937 &rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = uint8_t(rng());
    return v;
}

// Each fast table gets the same inputs as the plain one, and whole output vectors are compared.
// The closing literal cases pin the plain form itself, since agreement alone would not show that
// the shared answer is right.
TEST(BinaryKernels, SampleKernelsMatchTheirPlainForm) {
    std::mt19937 rng(11);
    const qx::SampleKernels &ref = qx::sampleKernelsReference();
    // The lengths sit on and beside 16 and 32 bytes, the SSE2 and AVX2 register widths, so whole
    // vectors, leftovers and their mix all occur. With 0 the output vectors are empty and data()
    // may be null.
    const size_t lengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 63, 100, 1027};
    // At 255 and -255 every sum is held at a limit: even 0 + 255 gives 255, and even 255 - 255
    // gives 0.
    const int32_t offsets[] = {0, 1, -1, 77, -200, 255, -255};
    for (const qx::SampleKernels *fast : fastSampleKernels())
        for (size_t n : lengths)
            for (int32_t s : offsets)
                for (bool maximum : {true, false}) {
                    SCOPED_TRACE(testing::Message()
                                 << "n " << n << " s " << s << " max " << maximum);
                    // The 8 spare bytes are needed by the in-place case below, which copies a and
                    // reads n bytes starting up to 8 bytes in.
                    const std::vector<uint8_t> a = randomBytes(rng, n + 8),
                                               b = randomBytes(rng, n + 8),
                                               out0 = randomBytes(rng, n);
                    // combine folds into what the output already holds, so both outputs must start
                    // from the same old bytes.
                    std::vector<uint8_t> x = out0, y = out0;
                    ref.combine(x.data(), a.data(), n, s, maximum);
                    fast->combine(y.data(), a.data(), n, s, maximum);
                    EXPECT_EQ(x, y);
                    x = y = out0;
                    ref.combinePair(x.data(), a.data(), b.data(), n, s, maximum);
                    fast->combinePair(y.data(), a.data(), b.data(), n, s, maximum);
                    EXPECT_EQ(x, y);
                    x = y = out0;
                    ref.pair(x.data(), a.data(), b.data(), n, maximum);
                    fast->pair(y.data(), a.data(), b.data(), n, maximum);
                    EXPECT_EQ(x, y);
                    // Reduction of up to five rows, picked through an index.
                    const std::vector<uint8_t> r0 = randomBytes(rng, n + 8),
                                               r1 = randomBytes(rng, n + 8);
                    const uint8_t *rows[5] = {a.data(), b.data(), r0.data(), r1.data(),
                                              out0.data()};
                    // The picks are row numbers counted from base 10, so they select rows 2, 0, 3
                    // and 1, that is r0, a, r1 and b. The shuffled order shows up a kernel that
                    // walks the rows directly instead of going through the index.
                    const int32_t picks[] = {12, 10, 13, 11};
                    // Only the first count picks take part. With count 1 nothing is left to
                    // compare and the result is r0's bytes alone.
                    for (uint32_t count = 1; count <= 4; ++count) {
                        std::vector<uint8_t> u(n), v(n);
                        // Reading starts at byte 2 of each row and covers n - 2 bytes, while
                        // writing starts at u[0]. The test on n keeps the unsigned subtraction
                        // from wrapping for n of 0 or 1. The last two bytes of u and v stay 0, so
                        // a write past the requested length in one form shows as a difference.
                        ref.reduce(u.data(), rows, picks, 10, count, 2, n > 2 ? n - 2 : 0, maximum);
                        fast->reduce(v.data(), rows, picks, 10, count, 2, n > 2 ? n - 2 : 0,
                                     maximum);
                        EXPECT_EQ(u, v) << "count " << count;
                        if (n > 2) {
                            // The last reduced byte is worked out again by hand, to catch an error
                            // that both forms share. For n = 100, u[97] must be the max or min of
                            // byte 99 of the picked rows.
                            uint8_t m = rows[picks[0] - 10][2 + n - 3];
                            for (uint32_t c = 1; c < count; ++c)
                                m = maximum ? std::max(m, rows[picks[c] - 10][2 + n - 3])
                                            : std::min(m, rows[picks[c] - 10][2 + n - 3]);
                            EXPECT_EQ(u[n - 3], m);
                        }
                    }
                    // In place, the second operand a few bytes ahead.
                    for (size_t ahead : {size_t(1), size_t(3), size_t(8)}) {
                        // Output byte i depends on bytes i and i + ahead, so the kernel has to
                        // work upwards: everything it has overwritten then lies below what it
                        // still reads. Copying a makes x and y n + 8 long, and the comparison
                        // covers that tail too.
                        x = y = a;
                        ref.pair(x.data(), x.data(), x.data() + ahead, n, maximum);
                        fast->pair(y.data(), y.data(), y.data() + ahead, n, maximum);
                        EXPECT_EQ(x, y) << "ahead " << ahead;
                    }
                }
    // The plain form itself: held sums, max or min.
    uint8_t out[4] = {10, 200, 0, 255};
    const uint8_t src[4] = {250, 3, 100, 0};
    // 250 + 20 is held at 255 and replaces 10, 3 + 20 = 23 loses to 200, 100 + 20 = 120 replaces
    // 0, and 0 + 20 loses to 255.
    ref.combine(out, src, 4, 20, true);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{255, 200, 120, 255}));
    // Starts from the result just checked, not from the initial bytes. The shifted sources are
    // 230, 0 (held up from -17), 80 and 0 (held up from -20), and each is the smaller one.
    ref.combine(out, src, 4, -20, false);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{230, 0, 80, 0}));
}

// The grouped row (vertical passes, doubling) equals the plain row, for
// random elements, widths and 1 or 3 bytes per pixel.
TEST(BinaryKernels, GroupedSampleRowMatchesThePlainRow) {
    std::mt19937 rng(12);
    for (int i = 0; i < 300; ++i) {
        // Every third element is flat with one shared offset from -10 to 10, and the rest are
        // random. Sides up to 20 often exceed the bitmap, whose width can be 1.
        const int side = 1 + int(rng() % 20);
        binarytest::Element e =
            i % 3 == 0 ? binarytest::flatElement(i % 2 == 0, side, int32_t(rng() % 21) - 10)
                       : binarytest::randomElement(rng, i % 2 == 0, side);
        const int32_t width = 1 + int32_t(rng() % 90), height = 1 + int32_t(rng() % 30);
        const int32_t b = i % 4 == 0 ? 3 : 1;
        qx::BinaryElement element;
        ASSERT_EQ(qx::selectBinaryElement(e.record(), element), RC_SUCCESS);
        qx::ElementPlan plan;
        ASSERT_EQ(qx::buildSamplePlan(element, width, height, plan), RC_SUCCESS);
        // The plan has to be cut down to the bitmap, which limits the padding below to width - 1
        // pixels on either side. A width of 1 leaves dx = 0 alone.
        ASSERT_GE(plan.dxMin, -(width - 1));
        ASSERT_LE(plan.dxMax, width - 1);
        ASSERT_GE(plan.dyMin, -(height - 1));
        ASSERT_LE(plan.dyMax, height - 1);

        qx::SampleRowWork work;
        work.plan = &plan;
        work.width = width;
        work.bytesPerPixel = b;
        // The dx range need not contain 0. If it were 2..5, the left padding would be 0, not -2.
        work.padLeft = std::max(0, -plan.dxMin);
        work.padRight = std::max(0, plan.dxMax);
        const size_t padded = size_t(width + work.padLeft + work.padRight) * size_t(b);
        std::vector<std::vector<uint8_t>> rows;
        std::vector<const uint8_t *> byDy;
        for (int32_t dy = plan.dyMin; dy <= plan.dyMax; ++dy) {
            // Growing the outer vector moves the inner ones but leaves their heap buffers in
            // place, so the pointers kept in byDy stay valid.
            rows.push_back(randomBytes(rng, padded));
            // Pixel 0 lies behind the left padding, so negative offsets down to -padLeft still
            // land inside the buffer. Entry k of byDy is the row for dy = dyMin + k.
            uint8_t *pixel0 = rows.back().data() + size_t(work.padLeft) * size_t(b);
            qx::padSampleRow(pixel0, width, b, work.padLeft, work.padRight);
            byDy.push_back(pixel0);
        }
        std::vector<uint8_t> vertical(padded), doubling(padded);
        // The vertical scratch row is addressed from pixel 0 like the source rows, with padding on
        // both sides, while the doubling scratch is passed from its first byte.
        work.vertical = vertical.data() + size_t(work.padLeft) * size_t(b);
        work.doubling = doubling.data();
        std::vector<uint8_t> expected(size_t(width) * size_t(b)), actual(expected.size());
        work.kernels = &qx::sampleKernelsReference();
        qx::filterSampleRowReference(work, byDy.data(), expected.data());
        // Running the grouped row with the plain kernels as well separates the causes of a
        // failure: if that pass fails, the grouping is at fault and not the vector code.
        for (const qx::SampleKernels *k : {&qx::sampleKernelsReference(), &qx::sampleKernels()}) {
            work.kernels = k;
            qx::filterSampleRow(work, byDy.data(), actual.data());
            ASSERT_EQ(actual, expected) << "case " << i << " side " << side << " width " << width;
        }
    }
}

// A flat square becomes one group of N rows with one run of N columns, and
// the diagonal cross two groups: the fast forms depend on this reduction.
TEST(BinaryKernels, PlansGroupEqualRows) {
    // The bitmap is 100 x 100, so the reach of 7 is not cut and the run keeps its full extent,
    // from dx = -7 to 7, which is 15 columns.
    binarytest::Element square = binarytest::flatElement(true, 15);
    qx::BinaryElement element;
    qx::selectBinaryElement(square.record(), element);
    qx::ElementPlan plan;
    ASSERT_EQ(qx::buildSamplePlan(element, 100, 100, plan), RC_SUCCESS);
    ASSERT_EQ(plan.groupCount, 1u);
    EXPECT_EQ(plan.groups[0].rowCount, 15u);
    ASSERT_EQ(plan.groups[0].runCount, 1u);
    EXPECT_EQ(plan.runs[0].dx, -7);
    EXPECT_EQ(plan.runs[0].length, 15);

    qx::selectBinaryElement(ZO_PREDEFINED_ELEMENT(BinaryMaxDiagonal), element);
    ASSERT_EQ(qx::buildBitPlan(element, 10, 10, plan), RC_SUCCESS);
    EXPECT_EQ(plan.constant, qx::PlanConstant::None);
    EXPECT_EQ(plan.groupCount, 2u);
}

// ---- 1-bit words ---------------------------------------------------------

bool pixelOf(const std::vector<uint64_t> &w, size_t origin, int64_t p) {
    const size_t bit = size_t(int64_t(origin) + p);
    return (w[bit / 64] >> (63 - bit % 64)) & 1;
}

std::vector<const qx::BitKernels *> allBitKernels() {
    return qxtest::formsOfEachIsa([] { return &qx::bitKernels(); });
}

TEST(BinaryKernels, BitKernelsMatchAPixelModel) {
    std::mt19937_64 rng(13);
    for (const qx::BitKernels *k : allBitKernels())
        for (size_t n : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(8), size_t(13)})
            for (unsigned ra : {0u, 1u, 31u, 63u})
                for (unsigned rb : {0u, 7u, 62u})
                    for (bool any : {true, false}) {
                        // The sources need one word more than the output, because a start bit
                        // above 0 makes the last output word straddle two source words. With n = 1
                        // and ra = 63, pixel 63 is bit 126, in the second word.
                        std::vector<uint64_t> a(n + 1), b(n + 1), d0(n);
                        for (auto &w : a) w = rng();
                        for (auto &w : b) w = rng();
                        for (auto &w : d0) w = rng();
                        std::vector<uint64_t> pair(n), acc = d0, accPair = d0;
                        k->pair(pair.data(), a.data(), ra, b.data(), rb, n, any);
                        k->accumulate(acc.data(), a.data(), ra, n, any);
                        k->accumulatePair(accPair.data(), a.data(), ra, b.data(), rb, n, any);
                        for (size_t p = 0; p < 64 * n; ++p) {
                            const bool x = pixelOf(a, ra, int64_t(p)),
                                       y = pixelOf(b, rb, int64_t(p)),
                                       d = pixelOf(d0, 0, int64_t(p));
                            // On single bits the maximum is OR and the minimum is AND, so any
                            // chooses between them.
                            auto op = [any](bool u, bool v) { return any ? (u || v) : (u && v); };
                            ASSERT_EQ(pixelOf(pair, 0, int64_t(p)), op(x, y));
                            ASSERT_EQ(pixelOf(acc, 0, int64_t(p)), op(d, x));
                            ASSERT_EQ(pixelOf(accPair, 0, int64_t(p)), op(d, op(x, y)));
                        }
                    }
}

TEST(BinaryKernels, BitRowsPackAndPadTheEdges) {
    std::mt19937 rng(14);
    // The widths lie on and beside byte and word borders, where the masks for the last partial
    // byte or word change.
    for (int32_t width : {1, 7, 8, 9, 63, 64, 65, 130}) {
        const size_t bytes = size_t(width + 7) / 8 + 3;
        // The bits past width are random too, so a load that lets them into the padding fails the
        // check below.
        std::vector<uint8_t> row = randomBytes(rng, bytes);
        const size_t left = 2, right = 3, words = size_t(width + 63) / 64;
        std::vector<uint64_t> w(left + words + right, 0x5555);
        qx::loadBitRow(row.data(), width, w.data() + left, left, right);
        auto pixel = [&](int32_t x) { return (row[size_t(x) / 8] >> (7 - x % 8)) & 1; };
        for (int64_t p = -int64_t(64 * left); p < int64_t(64 * (words + right)); ++p) {
            // Every position outside the row must repeat the nearest edge pixel, including the
            // unused end of the last word. For width 65, pixels 65 to 319 all equal pixel 64.
            const int32_t clamped = int32_t(std::clamp<int64_t>(p, 0, width - 1));
            ASSERT_EQ(pixelOf(w, 64 * left, p), pixel(clamped) != 0) << width << " " << p;
        }
        std::vector<uint8_t> back(bytes, 0xAA);
        qx::storeBitRow(w.data() + left, width, back.data(), bytes);
        for (size_t i = 0; i < bytes; ++i) {
            // keep is the number of row pixels in byte i. For width 9 it is 8, 1, then 0, and the
            // masks are 0xFF, 0x80 and 0x00. The store must therefore clear the bits past width
            // and the spare bytes, which were filled with 0xAA.
            const int32_t keep = std::clamp<int32_t>(width - int32_t(8 * i), 0, 8);
            const uint8_t mask = uint8_t(0xFF00u >> keep);
            EXPECT_EQ(back[i], row[i] & mask) << width << " byte " << i;
        }
    }
}

}  // namespace
