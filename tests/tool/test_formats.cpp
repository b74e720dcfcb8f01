// Files through the tool unchanged: round trips of every PNG kind through
// PNG, TIFF and PNM; TIFF's photometric, compression, palette and
// orientation; 16-bit reduction; JPEG keeping gray and colour; PNM input.
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>

#include <gtest/gtest.h>

#include "image_files.h"
#include "tool_runner.h"

using namespace tooltest;

namespace {

// Sends pictures through the tool, mostly with convert, and reads the results back with the shared
// helpers to see that pixels, palettes, tags and resolution come through. A parameterised suite
// takes the kinds in the table below through PNG, TIFF and PNM; the other tests each look at one
// matter, such as orientation, sample reduction or JPEG loss. Inputs come from fixed seeds or are
// spelled out in the test, so expected values are computed here and never taken from the tool.
// Nearly every step asserts success first, because the next one opens the file it made.
struct Kind {
    const char *name;
    int colorType, depth, paletteCount;
};

// GoogleTest finds this overload through the argument's namespace and prints the name instead of
// the raw bytes of the struct.
void PrintTo(const Kind &k, std::ostream *os) { *os << k.name; }

// The palettes at 2, 4 and 8 bits are deliberately not full (3 of 4, 11 of 16, 200 of 256
// entries), so that a change in palette length shows. Kinds without a palette have 0.
const Kind kKinds[] = {
    {"gray1", PNG_COLOR_TYPE_GRAY, 1, 0},    {"gray2", PNG_COLOR_TYPE_GRAY, 2, 0},
    {"gray4", PNG_COLOR_TYPE_GRAY, 4, 0},    {"gray8", PNG_COLOR_TYPE_GRAY, 8, 0},
    {"pal1", PNG_COLOR_TYPE_PALETTE, 1, 2},  {"pal2", PNG_COLOR_TYPE_PALETTE, 2, 3},
    {"pal4", PNG_COLOR_TYPE_PALETTE, 4, 11}, {"pal8", PNG_COLOR_TYPE_PALETTE, 8, 200},
    {"rgb8", PNG_COLOR_TYPE_RGB, 8, 0},      {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, 0},
};

// Palettes must match entry for entry; a TIFF colour map may add black entries.
void expectPalette(const PngFile &want, const PngFile &got, bool blackTail, const std::string &what) {
    // A failed assertion leaves only this helper, not the calling test, but it does keep the loop
    // from comparing against a palette that is too short.
    ASSERT_GE(got.palette.size(), want.palette.size()) << what;
    if (!blackTail) {
        EXPECT_EQ(got.palette.size(), want.palette.size()) << what;
    }
    const Rgb black{0, 0, 0};
    for (size_t i = 0; i < got.palette.size(); ++i) {
        // A TIFF colour map has an entry for each possible sample value, so a 3-entry palette at 2
        // bits comes back with 4; the fourth must be black.
        EXPECT_EQ(got.palette[i], i < want.palette.size() ? want.palette[i] : black) << what << " entry " << i;
    }
}

Outcome convert(const std::string &from, const std::string &to) { return qximg({"convert", from, to}); }

// Adds nothing to the base class; it gives the two parameterised tests a common suite to be
// instantiated with.
class ToolRoundTrip : public ::testing::TestWithParam<Kind> {};

TEST_P(ToolRoundTrip, PixelsAndPaletteSurvivePngAndTiff) {
    const Kind k = GetParam();
    Scratch dir;
    // A width of 37 makes rows of less than 8 bits a pixel end inside a byte: at 1 bit, 5 bytes
    // with 3 bits to spare.
    const PngFile original = randomPng(37, 11, k.colorType, k.depth, 7, k.paletteCount);
    ASSERT_TRUE(writePng(dir.path("in.png"), original));
    for (const char *via : {"png", "tif"}) {
        const std::string middle = dir.path(std::string("mid.") + via), back = dir.path(std::string("back-") + via + ".png");
        Outcome r = convert(dir.path("in.png"), middle);
        ASSERT_EQ(r.exit, 0) << r.err;
        r = convert(middle, back);
        ASSERT_EQ(r.exit, 0) << r.err;
        PngFile got;
        ASSERT_TRUE(readPng(back, got));
        // The helper returns a description of the difference, so an empty string means equal and a
        // failure explains itself.
        EXPECT_EQ(samePixels(original, got), "") << k.name << " via " << via;
        expectPalette(original, got, std::string(via) == "tif", std::string(k.name) + " via " + via);
    }
}

TEST_P(ToolRoundTrip, ColorsSurvivePnm) {
    const Kind k = GetParam();
    Scratch dir;
    const PngFile original = randomPng(37, 11, k.colorType, k.depth, 9, k.paletteCount);
    ASSERT_TRUE(writePng(dir.path("in.png"), original));
    // The .pnm ending names no particular kind, which leaves the choice between P4, P5 and P6 to
    // the tool; the magic is checked at the end.
    const std::string middle = dir.path("mid.pnm");
    Outcome r = convert(dir.path("in.png"), middle);
    ASSERT_EQ(r.exit, 0) << r.err;
    r = convert(middle, dir.path("back.png"));
    ASSERT_EQ(r.exit, 0) << r.err;
    PngFile got;
    ASSERT_TRUE(readPng(dir.path("back.png"), got));
    // Colours are compared, not samples, because PNM has no palette and an indexed picture comes
    // back as RGB.
    EXPECT_EQ(sameColors(original, got), "") << k.name;
    // Gray pictures stay gray and 1-bit pages stay 1-bit.
    const char magic = readBytes(middle).at(1);
    // Anything but gray is expected as P6, even a 1-bit palette; gray is P4 at 1 bit and P5 at 2,
    // 4 and 8 bits.
    const char want = k.colorType != PNG_COLOR_TYPE_GRAY ? '6' : k.depth == 1 ? '4' : '5';
    EXPECT_EQ(magic, want) << k.name;
}

// The kind's name becomes the test's suffix, so names in the table must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryKind, ToolRoundTrip, ::testing::ValuesIn(kKinds),
                         [](const auto &info) { return std::string(info.param.name); });

// Scales 0..65535 to 0..255, rounding to the nearest: 128 gives 0, 129 gives 1, 65535 gives 255.
// The largest product is about 16.7 million and fits 32 bits. Dropping the low byte would differ,
// giving 0 for 129.
uint8_t reduced(uint32_t v) { return static_cast<uint8_t>((v * 255 + 32767) / 65535); }

TEST(ToolFormats, SixteenBitSamplesAndGrayAlphaBecomeEightBit) {
    struct Case {
        int colorType, depth, wantType;
    } cases[] = {{PNG_COLOR_TYPE_GRAY, 16, PNG_COLOR_TYPE_GRAY},
                 {PNG_COLOR_TYPE_RGB, 16, PNG_COLOR_TYPE_RGB},
                 {PNG_COLOR_TYPE_RGB_ALPHA, 16, PNG_COLOR_TYPE_RGB_ALPHA},
                 {PNG_COLOR_TYPE_GRAY_ALPHA, 16, PNG_COLOR_TYPE_RGB_ALPHA},
                 {PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_COLOR_TYPE_RGB_ALPHA}};
    for (const Case &c : cases) {
        Scratch dir;
        const PngFile original = randomPng(13, 5, c.colorType, c.depth, 3);
        ASSERT_TRUE(writePng(dir.path("in.png"), original));
        Outcome r = convert(dir.path("in.png"), dir.path("out.png"));
        ASSERT_EQ(r.exit, 0) << r.err;
        PngFile got;
        ASSERT_TRUE(readPng(dir.path("out.png"), got));
        EXPECT_EQ(got.colorType, c.wantType);
        EXPECT_EQ(got.depth, 8);
        // Gray with alpha has no 8-bit counterpart among the expected types and must come out as
        // RGBA, so its channels need the mapping in the loop.
        const bool grayIn = c.colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 13; ++x) {
                for (size_t ch = 0; ch < got.channels(); ++ch) {
                    // Gray and alpha spread over R, G, B and A.
                    const int from = grayIn ? (ch == 3 ? 1 : 0) : static_cast<int>(ch);
                    const uint32_t v = original.sample(x, y, from);
                    // 8-bit gray with alpha is only spread over more channels; its values must not
                    // change.
                    const uint32_t want = c.depth == 16 ? reduced(v) : v;
                    ASSERT_EQ(got.sample(x, y, static_cast<int>(ch)), want) << x << "," << y << " ch " << ch;
                }
            }
        }
    }
}

TEST(ToolFormats, BilevelTiffStaysBilevelWithItsPhotometric) {
    // Both polarities are tried because a reader that ignores the tag would get one of them right
    // by chance.
    for (const uint16_t photometric : {PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK}) {
        Scratch dir;
        TiffFile page = randomTiff(45, 19, 1, 1, photometric, 5);
        page.compression = COMPRESSION_CCITTFAX4;
        ASSERT_TRUE(writeTiff(dir.path("in.tif"), page));
        Outcome r = convert(dir.path("in.tif"), dir.path("out.tif"));
        ASSERT_EQ(r.exit, 0) << r.err;
        TiffFile got;
        ASSERT_TRUE(readTiff(dir.path("out.tif"), got));
        EXPECT_EQ(got.bps, 1);
        EXPECT_EQ(got.photometric, photometric);
        EXPECT_EQ(got.compression, COMPRESSION_CCITTFAX4);
        // With the photometric unchanged, the packed rows can be compared as they are; had the
        // tool switched polarity, the bits would be inverted.
        EXPECT_EQ(got.rows, page.rows);
        // As PNG: a 1-bit gray picture showing the same page.
        r = convert(dir.path("in.tif"), dir.path("out.png"));
        ASSERT_EQ(r.exit, 0) << r.err;
        PngFile png;
        ASSERT_TRUE(readPng(dir.path("out.png"), png));
        EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_GRAY);
        EXPECT_EQ(png.depth, 1);
        for (uint32_t y = 0; y < page.height; ++y) {
            for (uint32_t x = 0; x < page.width; ++x) {
                const bool bit = (page.rows[y][x / 8] >> (7 - x % 8)) & 1;
                // PNG gray has one fixed meaning, 0 for black, so the tag has to be resolved here
                // before comparing.
                const bool white = photometric == PHOTOMETRIC_MINISWHITE ? !bit : bit;
                ASSERT_EQ(png.color(static_cast<int>(x), static_cast<int>(y))[0], white ? 255 : 0) << x << "," << y;
            }
        }
    }
}

TEST(ToolFormats, GrayTiffWithAColorMapIsReadThroughTheMap) {
    // Like the 4-bit scan in the sample data: min-is-black, values 0 and 1,
    // and a ColorMap that makes 1 white.
    Scratch dir;
    TiffFile t = randomTiff(20, 6, 4, 1, PHOTOMETRIC_MINISBLACK, 2);
    // Keeps the lowest bit of both 4-bit pixels in the byte, so samples are only 0 or 1. Read as
    // plain gray, 1 of 15 would be nearly black.
    for (auto &row : t.rows) for (uint8_t &b : row) b &= 0x11;
    // Three planes of 16 entries, one after the other: red from 0, green from 16, blue from 32.
    t.map.assign(48, 0);
    // Sets entry 1 to full in the three planes, at indices 1, 17 and 33; entry 0 stays black.
    t.map[1] = t.map[16 + 1] = t.map[32 + 1] = 65535;
    ASSERT_TRUE(writeTiff(dir.path("in.tif"), t));
    Outcome r = convert(dir.path("in.tif"), dir.path("out.png"));
    ASSERT_EQ(r.exit, 0) << r.err;
    PngFile png;
    ASSERT_TRUE(readPng(dir.path("out.png"), png));
    // A gray result would mean that the map had been dropped or folded into the samples.
    ASSERT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.depth, 4);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 20; ++x) {
            // Two pixels share a byte, the even one in the high half: x = 3 is the low half of
            // byte 1.
            const int v = (t.rows[y][x / 2] >> (x % 2 ? 0 : 4)) & 15;
            const Rgb want = v ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
            EXPECT_EQ(png.color(x, y), want);
        }
    }
    r = qximg({"info", dir.path("in.tif")});
    EXPECT_NE(r.out.find("ColorMap"), std::string::npos) << r.out;
}

TEST(ToolFormats, TiffPaletteSixteenBitGrayAndRgb) {
    Scratch dir;
    TiffFile palette = randomTiff(9, 7, 8, 1, PHOTOMETRIC_PALETTE, 4);
    palette.map.resize(768);  // red, green and blue planes of 256 entries
    for (int i = 0; i < 256; ++i) {
        // Multiplying by 257 spreads 0..255 evenly over 0..65535, so entry i must come back as
        // exactly i in 8 bits; the constant 16 * 257 likewise gives 16.
        palette.map[i] = static_cast<uint16_t>(i * 257);
        palette.map[256 + i] = 16 * 257;
        palette.map[512 + i] = 65535;
    }
    ASSERT_TRUE(writeTiff(dir.path("pal.tif"), palette));
    Outcome r = convert(dir.path("pal.tif"), dir.path("pal.png"));
    ASSERT_EQ(r.exit, 0) << r.err;
    PngFile png;
    ASSERT_TRUE(readPng(dir.path("pal.png"), png));
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE);
    for (int x = 0; x < 9; ++x) {
        // The sample is an index, and since the red plane is a ramp it is also the expected red
        // value.
        const uint8_t i = palette.rows[3][x];
        EXPECT_EQ(png.color(x, 3), (Rgb{i, 16, 255}));
    }

    TiffFile gray16 = randomTiff(6, 3, 16, 1, PHOTOMETRIC_MINISBLACK, 6);
    ASSERT_TRUE(writeTiff(dir.path("g16.tif"), gray16));
    r = convert(dir.path("g16.tif"), dir.path("g16.png"));
    ASSERT_EQ(r.exit, 0) << r.err;
    ASSERT_TRUE(readPng(dir.path("g16.png"), png));
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(png.depth, 8);
    for (int x = 0; x < 6; ++x) {
        uint16_t v = 0;
        // Rows are held as bytes; copying two of them avoids an unaligned read through a cast
        // pointer.
        std::memcpy(&v, &gray16.rows[1][2 * x], 2);  // native order, as libtiff takes it
        EXPECT_EQ(png.sample(x, 1, 0), reduced(v));
    }

    TiffFile rgb = randomTiff(5, 4, 8, 3, PHOTOMETRIC_RGB, 8);
    ASSERT_TRUE(writeTiff(dir.path("rgb.tif"), rgb));
    r = convert(dir.path("rgb.tif"), dir.path("rgb.png"));
    ASSERT_EQ(r.exit, 0) << r.err;
    ASSERT_TRUE(readPng(dir.path("rgb.png"), png));
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
    // 8-bit RGB is laid out alike in both helpers, three bytes per pixel, so one whole row can be
    // compared directly.
    EXPECT_EQ(png.rows[2], rgb.rows[2]);
}

TEST(ToolFormats, MultiPageTiffKeepsEveryPage) {
    Scratch dir;
    // The pages differ in size, 8 x 3 and 5 x 5, so one lost, repeated or fitted to the other's
    // size cannot pass.
    const TiffFile first = randomTiff(8, 3, 8, 1, PHOTOMETRIC_MINISBLACK, 1);
    const TiffFile second = randomTiff(5, 5, 8, 1, PHOTOMETRIC_MINISBLACK, 2);
    ASSERT_TRUE(writeTiffPages(dir.path("two.tif"), {first, second}));
    const Outcome r = convert(dir.path("two.tif"), dir.path("out.tif"));
    ASSERT_EQ(r.exit, 0) << r.err;
    std::vector<TiffFile> got;
    ASSERT_TRUE(readTiffPages(dir.path("out.tif"), got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].rows, first.rows);
    EXPECT_EQ(got[1].rows, second.rows);
}

TEST(ToolFormats, TiffOrientationIsUndoneOnReadingAndKeptOnWriting) {
    Scratch dir;
    TiffFile t = randomTiff(7, 5, 8, 1, PHOTOMETRIC_MINISBLACK, 11);
    // The first row in the file is the bottom of the picture, so displayed row 0 is file row 4.
    t.orientation = ORIENTATION_BOTLEFT;
    ASSERT_TRUE(writeTiff(dir.path("in.tif"), t));
    Outcome r = convert(dir.path("in.tif"), dir.path("out.png"));
    ASSERT_EQ(r.exit, 0) << r.err;
    PngFile png;
    ASSERT_TRUE(readPng(dir.path("out.png"), png));
    for (int y = 0; y < 5; ++y) EXPECT_EQ(png.rows[y], t.rows[4 - y]) << "displayed row " << y;
    r = convert(dir.path("in.tif"), dir.path("out.tif"));
    ASSERT_EQ(r.exit, 0) << r.err;
    TiffFile got;
    ASSERT_TRUE(readTiff(dir.path("out.tif"), got));
    EXPECT_EQ(got.orientation, ORIENTATION_BOTLEFT);
    // The tag alone would not do: the rows must also be back in file order, or the picture would
    // show upside down.
    EXPECT_EQ(got.rows, t.rows);

    // The same samples are written again under another tag, so the expected values still come from
    // t.rows.
    t.orientation = ORIENTATION_TOPRIGHT;  // columns right to left
    ASSERT_TRUE(writeTiff(dir.path("mirror.tif"), t));
    r = convert(dir.path("mirror.tif"), dir.path("mirror.png"));
    ASSERT_EQ(r.exit, 0) << r.err;
    ASSERT_TRUE(readPng(dir.path("mirror.png"), png));
    // Row 2 is the middle one of five, so this looks at the column order only; the rows are
    // covered by the case above.
    for (int x = 0; x < 7; ++x) EXPECT_EQ(png.rows[2][x], t.rows[2][6 - x]);

    // 5: rows and columns exchanged (file row r is displayed column r).
    t.orientation = ORIENTATION_LEFTTOP;
    ASSERT_TRUE(writeTiff(dir.path("turned.tif"), t));
    r = convert(dir.path("turned.tif"), dir.path("turned.png"));
    ASSERT_EQ(r.exit, 0) << r.err;
    ASSERT_TRUE(readPng(dir.path("turned.png"), png));
    // The file is 7 wide and 5 high, so exchanging the axes gives 5 by 7. The sizes are asserted
    // first because the loop below indexes by them.
    ASSERT_EQ(png.width, 5);
    ASSERT_EQ(png.height, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(png.rows[y][x], t.rows[x][y]) << x << "," << y;
}

// Takes size and channel count from the first picture, so the second must have at least as many
// pixels and channels. Returns the largest absolute difference of any one sample, 0 for equal
// pictures.
int largestDifference(const PngFile &a, const PngFile &b) {
    int worst = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            for (size_t c = 0; c < a.channels(); ++c) {
                const int d = static_cast<int>(a.sample(x, y, static_cast<int>(c))) -
                              static_cast<int>(b.sample(x, y, static_cast<int>(c)));
                worst = std::max(worst, std::abs(d));
            }
        }
    }
    return worst;
}

TEST(ToolFormats, JpegKeepsGrayAsGrayAndColourAsColour) {
    for (const int type : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB}) {
        Scratch dir;
        PngFile smooth;
        smooth.width = 40;
        smooth.height = 24;
        smooth.colorType = type;
        for (int y = 0; y < 24; ++y) {
            std::vector<uint8_t> row;
            for (int x = 0; x < 40; ++x) {
                // Ramps suit a lossy format, where random pixels would come back far off. The
                // steps stay within a byte: 39 * 6 = 234 across and 23 * 10 = 230 down.
                row.push_back(static_cast<uint8_t>(x * 6));
                if (type == PNG_COLOR_TYPE_RGB) row.push_back(static_cast<uint8_t>(y * 10)), row.push_back(128);
            }
            smooth.rows.push_back(row);
        }
        ASSERT_TRUE(writePng(dir.path("in.png"), smooth));
        Outcome r = convert(dir.path("in.png"), dir.path("mid.jpg"));
        ASSERT_EQ(r.exit, 0) << r.err;
        // Going from JPEG to JPEG checks that gray is still gray on a second writing, and tries
        // the longer file ending as well.
        r = convert(dir.path("mid.jpg"), dir.path("again.jpeg"));
        ASSERT_EQ(r.exit, 0) << r.err;
        r = convert(dir.path("again.jpeg"), dir.path("back.png"));
        ASSERT_EQ(r.exit, 0) << r.err;
        PngFile got;
        ASSERT_TRUE(readPng(dir.path("back.png"), got));
        EXPECT_EQ(got.colorType, type);
        EXPECT_EQ(got.depth, 8);
        // The bound covers the loss of two JPEG encodings, not one.
        EXPECT_LE(largestDifference(smooth, got), 12);
    }
}

TEST(ToolFormats, PnmInputOfEveryKind) {
    struct Case {
        const char *name;
        // The binary cases give their length explicitly because P5's samples start with a zero
        // byte, which would end a plain C string.
        std::string bytes;
        // Colours are after scaling to 8 bits: in the P2 case the last sample, 15 with a maxval of
        // 15, must come out as 255. In PBM a 1 is black, so 0xA0 (bits 101) starts with black and
        // 0x40 (010) ends with white.
        Rgb first, last;  // colours of the first and last pixel
    } cases[] = {
        {"p1.pbm", "P1\n# comment\n3 2\n1 0 1\n0 1 0\n", {0, 0, 0}, {255, 255, 255}},
        {"p1packed.pbm", "P1 3 2 101010", {0, 0, 0}, {255, 255, 255}},
        {"p2.pgm", "P2 2 2 15\n0 5\n10 15\n", {0, 0, 0}, {255, 255, 255}},
        {"p3.ppm", "P3 2 1 255 1 2 3 4 5 6\n", {1, 2, 3}, {4, 5, 6}},
        {"p4.pbm", std::string("P4\n3 2\n\xA0\x40", 9), {0, 0, 0}, {255, 255, 255}},
        {"p5.pgm", std::string("P5\n2 1\n65535\n\x00\x00\xff\xff", 17), {0, 0, 0}, {255, 255, 255}},
        {"p6.ppm", std::string("P6\n1 2\n255\n\x01\x02\x03\x04\x05\x06", 17), {1, 2, 3}, {4, 5, 6}},
    };
    for (const Case &c : cases) {
        Scratch dir;
        writeText(dir.path(c.name), c.bytes);
        Outcome r = convert(dir.path(c.name), dir.path("out.png"));
        ASSERT_EQ(r.exit, 0) << c.name << ": " << r.err;
        PngFile png;
        ASSERT_TRUE(readPng(dir.path("out.png"), png));
        EXPECT_EQ(png.color(0, 0), c.first) << c.name;
        EXPECT_EQ(png.color(png.width - 1, png.height - 1), c.last) << c.name;
        // PBM round trip keeps the very bytes.
        if (c.name[1] == '4') {
            // Goes back from the PNG, so equality needs the same header layout and zero bits after
            // the third pixel of both rows, not only equal pixels.
            r = convert(dir.path("out.png"), dir.path("back.pbm"));
            ASSERT_EQ(r.exit, 0) << r.err;
            EXPECT_EQ(readBytes(dir.path("back.pbm")), std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        }
    }
}

TEST(ToolFormats, ResolutionIsKept) {
    Scratch dir;
    Outcome r = qximg({"sample", "page", dir.path("page.tif"), "--size", "620x877", "--specks", "0"});
    ASSERT_EQ(r.exit, 0) << r.err;
    for (const char *ext : {"png", "jpg", "tif"}) {
        const std::string out = dir.path(std::string("copy.") + ext);
        // The formats store resolution differently: PNG holds whole pixels per metre, where 75 dpi
        // becomes 2953, or 75.006 dpi, and must still be reported as 75.
        ASSERT_EQ(convert(dir.path("page.tif"), out).exit, 0);
        r = qximg({"info", out});
        EXPECT_NE(r.out.find("75 x 75 dpi"), std::string::npos) << ext << ": " << r.out;
    }
}

TEST(ToolFormats, GrayStaysGrayAndPaletteStaysPaletteAfterPaletteOperations) {
    // brightness on a bitmap without a region changes only its palette.
    if (!toolHas("brightness")) GTEST_SKIP() << "brightness is not in this build";
    Scratch dir;
    const PngFile gray = randomPng(12, 7, PNG_COLOR_TYPE_GRAY, 8, 31);
    const PngFile palette = randomPng(12, 7, PNG_COLOR_TYPE_PALETTE, 8, 32, 40);
    ASSERT_TRUE(writePng(dir.path("gray.png"), gray));
    ASSERT_TRUE(writePng(dir.path("palette.png"), palette));
    // The gray picture goes to PNG and to TIFF, since each writer has to recognise on its own that
    // the changed picture is still gray.
    ASSERT_EQ(qximg({"brightness", "300", dir.path("gray.png"), dir.path("gray-out.png")}).exit, 0);
    ASSERT_EQ(qximg({"brightness", "300", dir.path("gray.png"), dir.path("gray-out.tif")}).exit, 0);
    ASSERT_EQ(qximg({"brightness", "300", dir.path("palette.png"), dir.path("palette-out.png")}).exit, 0);
    PngFile out;
    ASSERT_TRUE(readPng(dir.path("gray-out.png"), out));
    EXPECT_EQ(out.colorType, PNG_COLOR_TYPE_GRAY);
    // A gray PNG has no palette to carry the change, so it must show in the samples: 77 is added
    // and capped at 255, so 177 gives 254 and 200 gives 255.
    for (int x = 0; x < 12; ++x) EXPECT_EQ(out.sample(x, 4, 0), std::min(255u, gray.sample(x, 4, 0) + 77));
    TiffFile tif;
    ASSERT_TRUE(readTiff(dir.path("gray-out.tif"), tif));
    EXPECT_EQ(tif.photometric, PHOTOMETRIC_MINISBLACK);
    EXPECT_EQ(tif.bps, 8);
    ASSERT_TRUE(readPng(dir.path("palette-out.png"), out));
    EXPECT_EQ(out.colorType, PNG_COLOR_TYPE_PALETTE);
    // Here the samples are palette indices and must be untouched; brightness may alter only the
    // colours they point to.
    for (int x = 0; x < 12; ++x) EXPECT_EQ(out.sample(x, 4, 0), palette.sample(x, 4, 0));
}

TEST(ToolFormats, PbmOutputNeedsBlackAndWhite) {
    Scratch dir;
    // Random 8-bit gray holds values between black and white, which a PBM cannot store; the tool
    // must refuse it, not threshold it unasked.
    ASSERT_TRUE(writePng(dir.path("in.png"), randomPng(5, 5, PNG_COLOR_TYPE_GRAY, 8, 1)));
    const Outcome r = convert(dir.path("in.png"), dir.path("out.pbm"));
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("only black and white"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(dir.path("out.pbm")));
}

}  // namespace
