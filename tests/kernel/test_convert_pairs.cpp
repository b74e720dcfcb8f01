// Every pair of row forms on random rows: each pixel becomes what its colour
// should, and nothing is written past the larger of the two row sizes
// (straddling depths at awkward widths included).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "qxkrn.h"
#include "test_convert_rows.h"

using namespace convtest;

namespace {

struct Tables {
    std::vector<uint8_t> in, out;
};

// Input entries: fewer than the depth can index, so that some indices fall
// past them (zero entries, black). Output entries drawn from a small set of
// colours, so that ties are common.
Tables randomTables(int bitsIn, std::mt19937 &rng) {
    const int reach = isPacked(bitsIn) ? 1 << bitsIn : 256;
    const int count = std::uniform_int_distribution<int>(1, reach)(rng);
    Tables t;
    t.in = table256(qxtest::paletteEntries(distinctColours(count, rng)));
    const std::vector<Rgb> pool = distinctColours(40, rng);
    std::vector<Rgb> out;
    const int outCount = std::uniform_int_distribution<int>(1, 256)(rng);
    for (int i = 0; i < outCount; ++i)
        out.push_back(pool[std::uniform_int_distribution<int>(0, 39)(rng)]);
    t.out = table256(qxtest::paletteEntries(out));
    return t;
}

int orderName(int order) { return order == 1 ? 1 : 0; }

TEST(ConvertRowPairs, EachPixelBecomesItsColourInsideTheRow) {
    std::mt19937 rng(2024);
    const int widths[] = {1, 7, 9, 13, 33, 70};
    const int orders[][2] = {{1, 1}, {0, 1}, {1, 0}, {5, 0}};
    for (int in : allForms()) {
        for (int out : allForms()) {
            const Tables t = randomTables(in, rng);
            for (const auto &order : orders) {
                for (int width : widths) {
                    const size_t inBytes = rowBytes(width, in), outBytes = rowBytes(width, out);
                    GuardedRow row(std::max(inBytes, outBytes));
                    const std::vector<uint8_t> input = randomBytes(inBytes, rng);
                    std::copy(input.begin(), input.end(), row.data());

                    ASSERT_EQ(Zo_ConvertRowFormat(row.data(), width, in, out, order[0], order[1],
                                                  t.in.data(), t.out.data()),
                              RC_SUCCESS);
                    SCOPED_TRACE(testing::Message() << in << "/" << order[0] << " -> " << out << "/"
                                                    << order[1] << " width " << width);
                    ASSERT_TRUE(row.guardIntact());
                    const bool hasOrder = in >= 16;
                    const bool same =
                        in == out && (!hasOrder || orderName(order[0]) == orderName(order[1]));
                    for (int x = 0; x < width; ++x) {
                        const uint32_t raw = getPixel(input.data(), x, in);
                        const uint32_t expected =
                            same ? raw
                                 : encode(colourOf(raw, in, order[0], t.in.data()), out, order[1],
                                          t.out.data());
                        ASSERT_EQ(getPixel(row.data(), x, out), expected) << "pixel " << x;
                    }
                }
            }
        }
    }
}

}  // namespace
