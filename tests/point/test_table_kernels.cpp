// The table plans and fast table kernels against their plain forms on random
// rows of awkward lengths and misaligned starts, under every instruction set,
// and the span walk of one working row.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "point/table_kernels.h"
#include "qx_each_isa.h"
#include "reference/table_kernels.h"

namespace {

std::vector<uint8_t> randomBytes(std::mt19937 &rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = static_cast<uint8_t>(rng());
    return v;
}

TEST(PointTableKernels, FastBytesMatchReference) {
    qxtest::forEachIsa([] {
        std::mt19937 rng(11);
        for (int trial = 0; trial < 40; ++trial) {
            const auto table = randomBytes(rng, 256);
            qx::TablePlan plan;
            qx::planTable(plan, table.data());
            for (size_t n : {0u, 1u, 7u, 8u, 31u, 32u, 63u, 64u, 65u, 95u, 127u, 200u, 1031u}) {
                const size_t start = rng() % 5;  // misaligned starts
                auto fast = randomBytes(rng, n + start);
                auto words = fast, plain = fast;
                qx::mapBytes(plan, fast.data() + start, n);
                qx::mapBytesWords(words.data() + start, n, table.data());
                qx::mapBytesReference(plain.data() + start, n, table.data());
                ASSERT_EQ(fast, plain) << "n " << n << " start " << start;
                ASSERT_EQ(words, plain) << "n " << n << " start " << start;
            }
        }
    });
}

// A random table is looked up by AVX2 slices where the set has them, by
// words everywhere else; one plan serves every later run.
TEST(PointTableKernels, PlanFormFollowsTheInstructionSet) {
    std::vector<uint8_t> table(256);
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i * 167 + 89);
    qxtest::forEachIsa([&](qx::Isa isa) {
        qx::TablePlan plan;
        qx::planTable(plan, table.data());
        EXPECT_EQ(plan.form, isa >= qx::Isa::Avx2 ? qx::TablePlan::Form::Slices
                                                  : qx::TablePlan::Form::Words);
    });
}

TEST(PointTableKernels, FastBytesEveryValueEveryPosition) {
    // Every byte value at every position of a vector, through a table whose
    // entries differ in every nibble from their neighbours.
    std::vector<uint8_t> table(256);
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i * 167 + 89);
    std::vector<uint8_t> input(256 * 33);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i % 256 + i / 256);
    auto plain = input;
    qx::mapBytesReference(plain.data(), plain.size(), table.data());
    qxtest::forEachIsa([&] {
        qx::TablePlan plan;
        qx::planTable(plan, table.data());
        auto bytes = input;
        qx::mapBytes(plan, bytes.data(), bytes.size());
        EXPECT_EQ(bytes, plain);
    });
}

// Tables the arithmetic path recognises, and near misses that must fall back
// to the lookup: every result equals the plain lookup.
TEST(PointTableKernels, ArithmeticTablesMatchReference) {
    std::vector<std::vector<uint8_t>> tables;
    std::vector<bool> recognisable;
    const auto add = [&](auto entry, bool exact = true) {
        std::vector<uint8_t> t(256);
        for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(entry(i));
        tables.push_back(t);
        recognisable.push_back(exact);
    };
    add([](int i) { return i; });
    add([](int i) { return 255 - i; });
    for (int d : {1, 2, 17, 128, 254, 255}) {
        add([d](int i) { return std::min(255, i + d); });
        add([d](int i) { return std::max(0, i - d); });
    }
    const int bands[][2] = {{0, 0},   {0, 255}, {255, 255}, {0, 127},  {128, 255},
                            {10, 20}, {77, 77}, {1, 254},   {200, 100}, {255, 0}};
    for (const auto &b : bands) {
        const int lo = b[0], hi = b[1];
        add([lo, hi](int i) { return lo <= i && i <= hi ? 255 : 0; });
    }
    // One entry off each: at the ends, in the middle, and a second band.
    const size_t exact = tables.size();
    for (size_t k = 0; k < exact; ++k) {
        for (int at : {0, 1, 128, 254, 255}) {
            std::vector<uint8_t> t = tables[k];
            t[at] = static_cast<uint8_t>(t[at] == 255 ? 0 : t[at] == 0 ? 255 : t[at] + 1);
            tables.push_back(t);
            recognisable.push_back(false);
            t = tables[k];
            t[at] = static_cast<uint8_t>(t[at] ^ 1);
            tables.push_back(t);
            recognisable.push_back(false);
        }
    }
    std::mt19937 rng(13);
    qxtest::forEachIsa([&](qx::Isa isa) {
        for (size_t k = 0; k < tables.size(); ++k) {
            const std::vector<uint8_t> &table = tables[k];
            qx::TablePlan plan;
            qx::planTable(plan, table.data());
            // A near miss may still be another such map (one entry off a band
            // can be a band); the exact patterns must all be recognised
            // wherever there are vectors.
            if (recognisable[k] && isa != qx::Isa::Scalar) {
                ASSERT_EQ(plan.form, qx::TablePlan::Form::Arithmetic) << "table " << k;
            }
            for (size_t n : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 65u, 1000u}) {
                const size_t start = rng() % 5;
                const auto input = randomBytes(rng, n + start);
                auto plain = input;
                qx::mapBytesReference(plain.data() + start, n, table.data());
                auto fast = input;
                qx::mapBytes(plan, fast.data() + start, n);
                ASSERT_EQ(fast, plain) << "table " << k << " n " << n;
            }
        }
    });
}

TEST(PointTableKernels, FastChannelMatchesReference) {
    std::mt19937 rng(12);
    const auto table = randomBytes(rng, 256);
    for (size_t offset = 0; offset < 3; ++offset) {
        for (size_t n : {0u, 1u, 3u, 4u, 5u, 17u, 100u}) {
            auto fast = randomBytes(rng, 3 * n);
            auto plain = fast;
            qx::mapChannel(fast.data(), n, offset, table.data());
            qx::mapChannelReference(plain.data(), n, offset, table.data());
            ASSERT_EQ(fast, plain) << "n " << n << " offset " << offset;
        }
    }
}

TEST(PointTableKernels, RowSpansTouchOnlyTheSpansAndTheChannel) {
    std::vector<uint8_t> table(256);
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
    const int32_t spans[] = {1, 3, 5, 6};
    struct Case {
        int bpp;
        uint32_t channel;
        std::vector<int> changedBytes;
    } cases[] = {
        {1, 0, {1, 2, 5}},
        {3, 0, {3, 4, 5, 6, 7, 8, 15, 16, 17}},
        {3, 1, {5, 8, 17}},
        {3, 2, {4, 7, 16}},
        {3, 3, {3, 6, 15}},
    };
    qx::TablePlan plan;
    qx::planTable(plan, table.data());
    for (const Case &c : cases) {
        std::vector<uint8_t> row(8 * 3, 10);
        qx::mapRowSpans(row.data(), spans, 4, c.bpp, c.channel, plan);
        for (int i = 0; i < static_cast<int>(row.size()); ++i) {
            const bool changed = std::find(c.changedBytes.begin(), c.changedBytes.end(), i) !=
                                 c.changedBytes.end();
            EXPECT_EQ(row[i], changed ? 245 : 10)
                << "bpp " << c.bpp << " channel " << c.channel << " byte " << i;
        }
    }
}

}  // namespace
