// rotate by multiples of 90 degrees and flip end to end: pixels move exactly
// (width and height exchanged for quarter turns), depth, palette and
// compression stay, turns that add up to nothing give the file back byte for
// byte, and the resolution follows a quarter turn.
#include <png.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include <functional>

#include "image_files.h"
#include "tool_runner.h"

using namespace tooltest;

namespace {

// Runs the qximg tool on small images in a scratch directory and checks the files it leaves there.
// A test writes its input, passes a pipeline string to run, which splits it with words and calls
// the tool, and then compares the result as raw bytes, as samples mapped back to the input, or as
// TIFF tags. The fixture object is new for each test, so no test sees another's files. SetUp skips
// the test body where the tool has no flip command, and that one probe stands for rotate as well.
class ToolGeometry : public ::testing::Test {
protected:
    void SetUp() override {
        if (!toolHas("flip")) GTEST_SKIP() << "rotate and flip are not in this build";
    }
    Scratch dir;
};

// Splits "a + b" style pipelines given as one string into words.
std::vector<std::string> words(const std::string &text) {
    std::vector<std::string> out;
    size_t at = 0;
    // Each pass takes the stretch up to the next space and steps over that space; an empty
    // stretch, as from two spaces in a row, is dropped. The last word ends at text.size(), so at
    // becomes one more than that and the loop stops. "rotate 90 + rotate -90" gives five words,
    // with the plus sign as a word of its own.
    while (at < text.size()) {
        const size_t space = text.find(' ', at);
        const size_t end = space == std::string::npos ? text.size() : space;
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Only the pipeline is split at spaces. The two paths are added whole, input before output, so a
// scratch path with a space in it stays one argument.
Outcome run(const std::string &pipeline, const std::string &in, const std::string &out) {
    std::vector<std::string> args = words(pipeline);
    args.push_back(in);
    args.push_back(out);
    args.push_back("--quiet");
    return qximg(args);
}

// A 1-bit G4 TIFF page with a pattern that shows any turn or mirror.
TiffFile bilevelTiff(uint32_t w, uint32_t h) {
    TiffFile t = randomTiff(w, h, 1, 1, PHOTOMETRIC_MINISWHITE, 11);
    // Group 4 codes bilevel data only, so this depends on the 1-bit, one-sample page made above.
    t.compression = COMPRESSION_CCITTFAX4;
    return t;
}

// Pixels are packed eight to a byte with the leftmost in the highest bit: x = 10 is in byte 1,
// shifted down by 5. There is no range check, so callers keep x and y inside the page.
bool tiffBit(const TiffFile &t, uint32_t x, uint32_t y) { return (t.rows[y][x / 8] >> (7 - x % 8)) & 1; }

TEST_F(ToolGeometry, TurnsAndFlipsThatAddUpToNothingGiveTheSameFile) {
    // A width of 37 leaves the last byte of each row only partly used, and so does 22 after a
    // quarter turn, so padding bits come into play both ways.
    ASSERT_TRUE(writeTiff(dir.path("bilevel.tif"), bilevelTiff(37, 22)));
    ASSERT_TRUE(writePng(dir.path("palette.png"), randomPng(29, 13, PNG_COLOR_TYPE_PALETTE, 4, 1, 11)));
    ASSERT_TRUE(writePng(dir.path("gray.png"), randomPng(31, 9, PNG_COLOR_TYPE_GRAY, 8, 2)));
    ASSERT_TRUE(writePng(dir.path("rgb.png"), randomPng(17, 26, PNG_COLOR_TYPE_RGB, 8, 3)));
    const char *pipelines[] = {
        "rotate 90 + rotate 90 + rotate 90 + rotate 90",
        "rotate 90 + rotate -90",
        "rotate 270 + rotate 90",
        "rotate 180 + rotate -180",
        "flip horizontal + flip horizontal",
        "flip vertical + flip vertical",
        "rotate 180 + flip horizontal + flip vertical",
    };
    for (const char *file : {"bilevel.tif", "palette.png", "gray.png", "rgb.png"}) {
        // The output keeps the input's extension, so both sides of the byte comparison are in the
        // same format.
        const std::string ext = std::string(file).substr(std::string(file).find('.'));
        // The reference is the tool's own plain conversion, not the input: the test helpers may
        // encode the same pixels into different bytes than the tool does.
        Outcome r = run("convert", dir.path(file), dir.path("same" + ext));
        ASSERT_EQ(r.exit, 0) << r.err;
        const std::vector<uint8_t> same = readBytes(dir.path("same" + ext));
        for (const char *pipeline : pipelines) {
            r = run(pipeline, dir.path(file), dir.path("back" + ext));
            // The output name is reused for each pipeline, so a failed run has to end the test
            // here, or the file left by the pipeline before it could be compared instead.
            ASSERT_EQ(r.exit, 0) << file << ": " << pipeline << ": " << r.err;
            EXPECT_EQ(readBytes(dir.path("back" + ext)), same) << file << ": " << pipeline;
        }
        // One quarter turn alone is not the same file.
        r = run("rotate 90", dir.path(file), dir.path("turned" + ext));
        ASSERT_EQ(r.exit, 0) << r.err;
        // Guards the comparisons above: they would also pass if rotate did nothing at all.
        EXPECT_NE(readBytes(dir.path("turned" + ext)), same) << file;
    }
}

TEST_F(ToolGeometry, QuarterTurnsAndFlipsMoveEveryPixelOfANonSquareImage) {
    constexpr int kW = 11, kH = 6;
    const PngFile in = randomPng(kW, kH, PNG_COLOR_TYPE_PALETTE, 8, 4, 200);
    ASSERT_TRUE(writePng(dir.path("in.png"), in));
    struct Case {
        const char *pipeline;
        int width, height;
        // The input pixel that output pixel (x, y) shows.
        std::function<std::pair<int, int>(int, int)> from;
    };
    // With 11 x 6 input, output (0, 0) of "rotate 90" shows input (0, 5), the bottom left corner,
    // which makes positive angles clockwise. For "rotate 270" it shows (10, 0), the top right
    // corner.
    const Case cases[] = {
        {"rotate 90", kH, kW, [](int x, int y) { return std::pair{y, kH - 1 - x}; }},
        {"rotate -270", kH, kW, [](int x, int y) { return std::pair{y, kH - 1 - x}; }},
        {"rotate 270", kH, kW, [](int x, int y) { return std::pair{kW - 1 - y, x}; }},
        {"rotate -90", kH, kW, [](int x, int y) { return std::pair{kW - 1 - y, x}; }},
        {"rotate 180", kW, kH, [](int x, int y) { return std::pair{kW - 1 - x, kH - 1 - y}; }},
        {"flip horizontal", kW, kH, [](int x, int y) { return std::pair{kW - 1 - x, y}; }},
        {"flip vertical", kW, kH, [](int x, int y) { return std::pair{x, kH - 1 - y}; }},
        {"rotate 360", kW, kH, [](int x, int y) { return std::pair{x, y}; }},
    };
    for (const Case &c : cases) {
        const Outcome r = run(c.pipeline, dir.path("in.png"), dir.path("out.png"));
        ASSERT_EQ(r.exit, 0) << c.pipeline << ": " << r.err;
        PngFile out;
        ASSERT_TRUE(readPng(dir.path("out.png"), out));
        // The size checks are fatal because the loops below sample the output over the expected
        // width and height.
        ASSERT_EQ(out.width, c.width) << c.pipeline;
        ASSERT_EQ(out.height, c.height) << c.pipeline;
        EXPECT_EQ(out.colorType, PNG_COLOR_TYPE_PALETTE) << c.pipeline;
        EXPECT_EQ(out.palette, in.palette) << c.pipeline;
        // Mismatches are counted so that a wrong mapping gives one failure per case instead of up
        // to 66.
        int wrong = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const auto [fx, fy] = c.from(x, y);
                wrong += out.sample(x, y, 0) != in.sample(fx, fy, 0);
            }
        }
        EXPECT_EQ(wrong, 0) << c.pipeline;
    }

    // A bilevel page keeps its depth and G4 compression through a quarter turn.
    const TiffFile page = bilevelTiff(45, 19);
    ASSERT_TRUE(writeTiff(dir.path("page.tif"), page));
    const Outcome r = run("rotate 90", dir.path("page.tif"), dir.path("page-turned.tif"));
    ASSERT_EQ(r.exit, 0) << r.err;
    TiffFile turned;
    ASSERT_TRUE(readTiff(dir.path("page-turned.tif"), turned));
    ASSERT_EQ(turned.width, 19u);
    ASSERT_EQ(turned.height, 45u);
    EXPECT_EQ(turned.bps, 1);
    EXPECT_EQ(turned.compression, COMPRESSION_CCITTFAX4);
    // The tool may write the page with the opposite photometric meaning. Comparing a turned bit
    // with sameSense leaves it as it is when the meanings agree and inverts it when they differ,
    // so the count below compares ink, not raw bits. The source pixel (y, 18 - x) is the "rotate
    // 90" mapping for a height of 19.
    const bool sameSense = turned.photometric == page.photometric;
    int wrong = 0;
    for (uint32_t y = 0; y < 45; ++y)
        for (uint32_t x = 0; x < 19; ++x) wrong += (tiffBit(turned, x, y) == sameSense) != tiffBit(page, y, 18 - x);
    EXPECT_EQ(wrong, 0);
}

TEST_F(ToolGeometry, OtherAnglesKeepTheSize) {
    ASSERT_TRUE(writePng(dir.path("in.png"), randomPng(23, 14, PNG_COLOR_TYPE_RGB, 8, 5)));
    // 90.5 is close to a quarter turn on purpose: if it were rounded to 90, the output would be 14
    // x 23.
    for (const char *angle : {"45", "90.5", "-1.25"}) {
        const Outcome r = run(std::string("rotate ") + angle, dir.path("in.png"), dir.path("out.png"));
        ASSERT_EQ(r.exit, 0) << angle << ": " << r.err;
        PngFile out;
        ASSERT_TRUE(readPng(dir.path("out.png"), out));
        EXPECT_EQ(out.width, 23) << angle;
        EXPECT_EQ(out.height, 14) << angle;
    }
}

// An 8-bit gray TIFF with different horizontal and vertical resolutions.
bool writeTiffWithResolution(const std::string &path, float x, float y) {
    TIFF *t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 7u);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 4u);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, x);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, y);
    bool ok = true;
    for (uint32_t row = 0; row < 4; ++row) {
        uint8_t line[7];
        for (int i = 0; i < 7; ++i) line[i] = static_cast<uint8_t>(row * 40 + i);
        // The largest value is 3 * 40 + 6 = 126, so no sample wraps. After a failed row the &&
        // skips the remaining writes, but the file is still closed.
        ok = ok && TIFFWriteScanline(t, line, row, 0) == 1;
    }
    TIFFClose(t);
    return ok;
}

bool readResolution(const std::string &path, float &x, float &y) {
    TIFF *t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr) return false;
    // A missing tag makes the result false, and y is not read when x is missing, so the values
    // count only on true.
    const bool ok = TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) == 1 && TIFFGetField(t, TIFFTAG_YRESOLUTION, &y) == 1;
    TIFFClose(t);
    return ok;
}

TEST_F(ToolGeometry, TheResolutionFollowsAQuarterTurn) {
    ASSERT_TRUE(writeTiffWithResolution(dir.path("in.tif"), 200, 100));
    struct Case {
        const char *pipeline;
        float x, y;
    };
    // What matters is the sum of the turns: 270 + 180 is 450, a quarter turn, so the values swap,
    // while 90 + 90 swaps them twice and restores 200 by 100.
    const Case cases[] = {
        {"rotate 90", 100, 200},   {"rotate -90", 100, 200}, {"rotate 270 + rotate 180", 100, 200},
        {"rotate 180", 200, 100},  {"rotate 90 + rotate 90", 200, 100},
        {"flip horizontal", 200, 100}, {"flip vertical", 200, 100},
    };
    for (const Case &c : cases) {
        const Outcome r = run(c.pipeline, dir.path("in.tif"), dir.path("out.tif"));
        ASSERT_EQ(r.exit, 0) << c.pipeline << ": " << r.err;
        float x = 0, y = 0;
        ASSERT_TRUE(readResolution(dir.path("out.tif"), x, y)) << c.pipeline;
        EXPECT_FLOAT_EQ(x, c.x) << c.pipeline;
        EXPECT_FLOAT_EQ(y, c.y) << c.pipeline;
    }
}

TEST_F(ToolGeometry, FlipRefusesAnUnknownAxisAndBothChainInBatch) {
    const Outcome help = qximg({"rotate", "--help"});
    EXPECT_EQ(help.exit, 0) << help.err;
    EXPECT_NE(help.out.find("Multiples of 90"), std::string::npos) << help.out;
    const PngFile a = randomPng(9, 5, PNG_COLOR_TYPE_GRAY, 8, 6);
    ASSERT_TRUE(writePng(dir.path("a.png"), a));
    // Numbers are refused just like an unknown word; the axis has to be given by name.
    for (const char *axis : {"diagonal", "0", "3"}) {
        const Outcome r = run(std::string("flip ") + axis, dir.path("a.png"), dir.path("out.png"));
        EXPECT_EQ(r.exit, 2) << axis;
        EXPECT_NE(r.err.find("flip AXIS"), std::string::npos) << r.err;
        EXPECT_FALSE(exists(dir.path("out.png")));
    }
    // Called without run, because batch takes an output directory instead of an output path and
    // writes the result there under the input's name.
    const Outcome r = qximg({"batch", "--output-dir", dir.path("out"), "flip", "vertical", "+", "rotate", "90",
                             dir.path("a.png"), "--quiet"});
    ASSERT_EQ(r.exit, 0) << r.err;
    PngFile out;
    ASSERT_TRUE(readPng(dir.path("out/a.png"), out));
    // The flip puts a(x, 4 - y) at (x, y), and the turn then reads that at (y, 4 - x), which gives
    // a(y, x). The order of the steps shows: turning first would put a(8, 4) at the top left
    // instead of a(0, 0).
    ASSERT_EQ(out.width, 5);
    ASSERT_EQ(out.height, 9);
    // Upside down, then a quarter turn clockwise: the transpose.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(out.sample(x, y, 0), a.sample(y, x, 0)) << x << "," << y;
}

}  // namespace
