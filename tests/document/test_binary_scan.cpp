// The 1-bit binary filter on a real fax scan (skipped when the shared sample
// folder is absent): the word path agrees with the column registers, a
// minimum thickens the dark strokes and a maximum thins them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "binary_reference.h"
#include "document/binary_bits.h"
#include "document/binary_element.h"
#include "qximg.h"
#include "qxtest.h"
#include "reference/binary_bits_registers.h"

namespace {

struct Pbm {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bits;  // rows of (width + 7) / 8 bytes, 1 = black
};

std::string dataFolder() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../../../shared/data/";
}

// Binary PBM (P4), the header's numbers separated by white space or comments.
bool readPbm(const std::string &path, Pbm &pbm) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    if (!(in >> magic) || magic != "P4") return false;
    auto number = [&](int32_t &v) {
        for (;;) {
            in >> std::ws;
            if (in.peek() != '#') break;
            std::string comment;
            std::getline(in, comment);
        }
        return bool(in >> v);
    };
    if (!number(pbm.width) || !number(pbm.height)) return false;
    in.get();
    pbm.bits.resize(size_t(pbm.height) * size_t((pbm.width + 7) / 8));
    return bool(
        in.read(reinterpret_cast<char *>(pbm.bits.data()), std::streamsize(pbm.bits.size())));
}

size_t countDark(const qxtest::Bitmap &b, int32_t width) {
    size_t dark = 0;
    for (int32_t y = 0; y < b.height(); ++y) {
        const std::vector<uint8_t> row = b.row(y);
        for (int32_t x = 0; x < width; ++x) dark += (row[size_t(x) / 8] >> (7 - x % 8)) & 1;
    }
    return dark;
}

TEST(BinaryFilterScan, FaxPageAgreesWithTheRegisters) {
    Pbm pbm;
    if (!readPbm(dataFolder() + "jbigkit_ccitt1.pbm", pbm)) GTEST_SKIP() << "no sample scan";
    const int32_t rows = std::min(pbm.height, 700);  // the letter head and first lines
    const size_t lineBytes = size_t((pbm.width + 7) / 8);
    // Palette white, black: gray kind 2, the PBM bits stored as they are.
    auto load = [&] {
        auto b = std::make_unique<qxtest::Bitmap>(
            pbm.width, rows, 1, ZO_ORDER_BGR, qxtest::paletteEntries({{255, 255, 255}, {0, 0, 0}}));
        for (int32_t y = 0; y < rows; ++y) {
            std::vector<uint8_t> row = b->row(y);
            std::copy_n(pbm.bits.begin() + std::ptrdiff_t(size_t(y) * lineBytes), lineBytes,
                        row.begin());
            b->setRow(y, row);
        }
        return b;
    };
    const size_t darkBefore = countDark(*load(), pbm.width);
    ASSERT_GT(darkBefore, 0u);

    std::mt19937 rng(15);
    binarytest::Element elements[] = {
        binarytest::flatElement(false, 3), binarytest::flatElement(true, 3),
        binarytest::flatElement(false, 8), binarytest::randomElement(rng, true, 7)};
    for (binarytest::Element &e : elements) {
        SCOPED_TRACE(testing::Message() << "side " << e.side << (e.maximum ? " max" : " min"));
        auto words = load(), registers = load();
        ASSERT_EQ(Zo_BinaryFilterBitmap(words->desc(), e.record()), RC_SUCCESS);
        qx::BinaryElement element;
        qx::selectBinaryElement(e.record(), element);
        ASSERT_EQ(e.side == 3 ? qx::binaryFilterBitsRegisters3(registers->desc(), element, true)
                              : qx::binaryFilterBitsRegisters(registers->desc(), element, true),
                  RC_SUCCESS);
        EXPECT_EQ(words->allRows(), registers->allRows());
        const size_t darkAfter = countDark(*words, pbm.width);
        if (e.coefficients == binarytest::flatElement(e.maximum, e.side).coefficients) {
            if (e.maximum)
                EXPECT_LT(darkAfter, darkBefore);
            else
                EXPECT_GT(darkAfter, darkBefore);
        }
    }
}

}  // namespace
