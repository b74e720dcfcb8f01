// Depth changes on writing (--bits 1 by a level on luminance, --bits 8 gray
// by luminance, --bits 24) and the PNM rule: .pbm only black and white,
// .pgm colour made gray with a note, .ppm widening.
#include <png.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include "image_files.h"
#include "tool_runner.h"

using namespace tooltest;

namespace {

// Runs the image tool on small random pictures and compares the depth and colour of its output,
// sample by sample, with values worked out in the test. Expected gray is an integer sum with
// weights 2, 5 and 1 over 8, rounded by the added 4: pure red 255 gives 514 >> 3 = 64, and white
// stays 255. PNG and TIFF results are read back through the shared helpers, PNM results through
// the small parser below. Each test has its own Scratch folder and asserts a conversion's exit
// code before it opens the file made.
int luminance(const Rgb &c) { return (2 * c[0] + 5 * c[1] + c[2] + 4) >> 3; }

// A PNM's samples after its header (P4 rows packed, 1 = black).
struct Pnm {
    std::string magic;
    int width = 0, height = 0;
    // Nothing is unpacked here, so a test must index P4 by bit, P5 by byte and P6 by three bytes
    // per pixel.
    std::vector<uint8_t> data;
};

// Splits the header on whitespace and knows no # comments, so it suits only headers without them.
// An empty file or a size that is not a number makes std::stoi throw.
Pnm readPnm(const std::string &path) {
    const std::vector<uint8_t> bytes = readBytes(path);
    Pnm p;
    std::string text(bytes.begin(), bytes.end());
    size_t at = 0;
    // Moves the shared position on and leaves it on the whitespace that ended the word, which the
    // single skip before the samples relies on.
    auto word = [&] {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        const size_t start = at;
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        return text.substr(start, at - start);
    };
    p.magic = word();
    p.width = std::stoi(word());
    p.height = std::stoi(word());
    // P4 has no maxval; asking for one there would swallow packed pixels as if they were a word.
    if (p.magic != "P4") word();  // maxval
    // Steps over exactly one whitespace byte. Skipping a run of them could eat samples whose value
    // happens to be 0x0A or 0x20.
    ++at;
    p.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return p;
}

TEST(ToolDepth, BitsOneCutsLuminanceAtTheLevelIntoAG4Tiff) {
    Scratch dir;
    const PngFile colour = randomPng(29, 7, PNG_COLOR_TYPE_RGB, 8, 3);
    ASSERT_TRUE(writePng(dir.path("in.png"), colour));
    for (const int level : {128, 1, 200}) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::vector<std::string> args = {"convert", dir.path("in.png"), dir.path("out.tif"), "--bits", "1"};
        // 128 is run without the option, which makes it the check of the default level; 1 and 200
        // are passed explicitly.
        if (level != 128) args.insert(args.end(), {"--level", std::to_string(level)});
        const Outcome r = qximg(args);
        ASSERT_EQ(r.exit, 0) << r.err;
        TiffFile t;
        ASSERT_TRUE(readTiff(dir.path("out.tif"), t));
        EXPECT_EQ(t.bps, 1);
        EXPECT_EQ(t.compression, COMPRESSION_CCITTFAX4);
        // Mismatches are counted over the 29 x 7 pixels, so a wrong cut gives one failure per
        // level instead of up to 203.
        int wrong = 0;
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 29; ++x) {
                // Pixels are packed with the leftmost in the highest bit: x = 10 is in byte 1,
                // shifted down by 5.
                const bool bit = (t.rows[y][x / 8] >> (7 - x % 8)) & 1;
                // The photometric tag decides whether a set bit is white, so the test accepts
                // either polarity as long as the tag agrees with the bits.
                const bool white = t.photometric == PHOTOMETRIC_MINISBLACK ? bit : !bit;
                // A luminance equal to the level counts as white; at level 1 only luminance 0
                // turns black.
                wrong += white != (luminance(colour.color(x, y)) >= level);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ToolDepth, BitsEightIsTheHistogramLuminanceAndBitsTwentyFourWidens) {
    Scratch dir;
    const PngFile colour = randomPng(17, 5, PNG_COLOR_TYPE_RGB, 8, 4);
    ASSERT_TRUE(writePng(dir.path("in.png"), colour));
    Outcome r = qximg({"convert", dir.path("in.png"), dir.path("gray.png"), "--bits", "8"});
    ASSERT_EQ(r.exit, 0) << r.err;
    PngFile gray;
    ASSERT_TRUE(readPng(dir.path("gray.png"), gray));
    ASSERT_EQ(gray.colorType, PNG_COLOR_TYPE_GRAY);
    ASSERT_EQ(gray.depth, 8);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 17; ++x) EXPECT_EQ(gray.rows[y][x], luminance(colour.color(x, y))) << x << "," << y;
    // The histogram's luminance channel counts the same values.
    r = qximg({"histogram", dir.path("in.png")});
    // Both histogram runs come before the build is asked whether it has the operation; their
    // results are looked at only if it does.
    const Outcome g = qximg({"histogram", dir.path("gray.png")});
    if (toolHas("histogram")) {
        EXPECT_EQ(r.exit, 0) << r.err;
        // The first line has to go because the two runs were given different files. With no
        // newline in the output, npos + 1 wraps to 0 and the whole text is kept.
        auto counts = [](const std::string &out) { return out.substr(out.find('\n') + 1); };  // past the file name
        EXPECT_EQ(counts(r.out), counts(g.out));
    }

    r = qximg({"convert", dir.path("gray.png"), dir.path("wide.png"), "--bits", "24"});
    ASSERT_EQ(r.exit, 0) << r.err;
    PngFile wide;
    ASSERT_TRUE(readPng(dir.path("wide.png"), wide));
    ASSERT_EQ(wide.colorType, PNG_COLOR_TYPE_RGB);
    // One row is enough of a sample here: the gray value must be repeated in red, green and blue.
    for (int x = 0; x < 17; ++x) EXPECT_EQ(wide.color(x, 2), (Rgb{gray.rows[2][x], gray.rows[2][x], gray.rows[2][x]}));

    for (const char *bad : {"2", "16", "x"}) {
        r = qximg({"convert", dir.path("in.png"), dir.path("x.png"), "--bits", bad});
        // A bad option value exits with 2, unlike a conversion that is refused, which exits with
        // 1.
        EXPECT_EQ(r.exit, 2) << bad;
    }
    // A word, one past the 8-bit range and a negative number; the message must name the option at
    // fault.
    for (const char *bad : {"mean", "256", "-1"}) {
        r = qximg({"convert", dir.path("in.png"), dir.path("x.tif"), "--bits", "1", "--level", bad});
        EXPECT_EQ(r.exit, 2) << bad;
        EXPECT_NE(r.err.find("--level"), std::string::npos) << r.err;
    }
    // Checked once after both loops, as the refused runs share these two output names.
    EXPECT_FALSE(exists(dir.path("x.png")) || exists(dir.path("x.tif")));
}

TEST(ToolDepth, ThresholdResultsGoToPbmAndToABilevelTiff) {
    if (!toolHas("threshold")) GTEST_SKIP() << "threshold not in this build";
    Scratch dir;
    const PngFile gray = randomPng(21, 6, PNG_COLOR_TYPE_GRAY, 8, 5);
    ASSERT_TRUE(writePng(dir.path("in.png"), gray));
    Outcome r = qximg({"threshold", "100", dir.path("in.png"), dir.path("out.pbm")});
    ASSERT_EQ(r.exit, 0) << r.err;
    const Pnm pbm = readPnm(dir.path("out.pbm"));
    ASSERT_EQ(pbm.magic, "P4");
    // 21 pixels pack into 3 bytes a row, so 6 rows make 18. The assertion also keeps the indexing
    // below within the data.
    ASSERT_EQ(pbm.data.size(), 3u * 6);
    r = qximg({"threshold", "100", dir.path("in.png"), dir.path("out.tif"), "--bits", "1"});
    ASSERT_EQ(r.exit, 0) << r.err;
    TiffFile t;
    ASSERT_TRUE(readTiff(dir.path("out.tif"), t));
    EXPECT_EQ(t.bps, 1);
    EXPECT_EQ(t.compression, COMPRESSION_CCITTFAX4);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 21; ++x) {
            // The threshold itself belongs to white: 100 is white, 99 is black.
            const bool white = gray.rows[y][x] >= 100;
            // A set PBM bit is black, so white is expected as 0, while the TIFF check below goes
            // by the photometric tag.
            EXPECT_EQ((pbm.data[y * 3 + x / 8] >> (7 - x % 8)) & 1, white ? 0 : 1) << "PBM " << x << "," << y;
            const bool bit = (t.rows[y][x / 8] >> (7 - x % 8)) & 1;
            EXPECT_EQ(t.photometric == PHOTOMETRIC_MINISBLACK ? bit : !bit, white) << "TIFF " << x << "," << y;
        }
    }
}

TEST(ToolDepth, PnmKindsFollowOneRule) {
    Scratch dir;
    const PngFile colour = randomPng(9, 4, PNG_COLOR_TYPE_RGB, 8, 6);
    const PngFile gray = randomPng(9, 4, PNG_COLOR_TYPE_GRAY, 8, 7);
    ASSERT_TRUE(writePng(dir.path("colour.png"), colour));
    ASSERT_TRUE(writePng(dir.path("gray.png"), gray));
    // Colour to .pgm: gray by luminance, and a note says so; gray input: no note.
    Outcome r = qximg({"convert", dir.path("colour.png"), dir.path("c.pgm")});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.err.find("note: colour made gray"), std::string::npos) << r.err;
    const Pnm pgm = readPnm(dir.path("c.pgm"));
    ASSERT_EQ(pgm.magic, "P5");
    // Index 9 + x is row 1, since a row is 9 one-byte samples.
    for (int x = 0; x < 9; ++x) EXPECT_EQ(pgm.data[9 + x], luminance(colour.color(x, 1)));
    r = qximg({"convert", dir.path("gray.png"), dir.path("g.pgm")});
    ASSERT_EQ(r.exit, 0) << r.err;
    // The whole error output must be empty, so a stray note on gray input fails the test.
    EXPECT_EQ(r.err, "");
    // Gray to .ppm widens.
    r = qximg({"convert", dir.path("gray.png"), dir.path("g.ppm")});
    ASSERT_EQ(r.exit, 0) << r.err;
    const Pnm ppm = readPnm(dir.path("g.ppm"));
    ASSERT_EQ(ppm.magic, "P6");
    // Reads the green sample of row 1: for x = 0 that is byte 3 * 9 + 1 = 28.
    for (int x = 0; x < 9; ++x) EXPECT_EQ(ppm.data[3 * (9 + x) + 1], gray.rows[1][x]);
    // Colour to .pbm is refused and writes nothing.
    r = qximg({"convert", dir.path("colour.png"), dir.path("c.pbm")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("only black and white"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(dir.path("c.pbm")));
    // The rule is in the help.
    r = qximg({"--help"});
    EXPECT_NE(r.out.find(".pbm takes only black and white"), std::string::npos);
    EXPECT_NE(r.out.find(".pgm makes colour gray"), std::string::npos);
}

}  // namespace
