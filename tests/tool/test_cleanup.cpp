// The clean-up commands end to end: deskew turns only skewed text pages and
// says why it leaves others, --measure and --dry-run write nothing, binarize
// writes 1-bit files, crop, trim, border and rotate keep what they should,
// and bad arguments are usage errors that name the argument.
#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "image_files.h"
#include "tool_runner.h"

using namespace tooltest;

namespace {

// The tests share one check: if either command is absent, the skip in SetUp keeps the test body
// from running. Each test gets its own fixture object and so its own scratch folder, which lets
// them reuse names such as page.png and out.png.
class ToolCleanup : public ::testing::Test {
protected:
    void SetUp() override {
        if (!toolHas("binarize") || !toolHas("deskew")) GTEST_SKIP() << "the clean-up commands are not in this build";
    }
    Scratch dir;

    // A generated page; true when the tool wrote it.
    bool samplePage(const std::string &name, int angle, const std::string &size = "1240x1754") {
        // The angle is given in hundredths, the unit hundredthsIn reads back, so tests compare the
        // two directly.
        const Outcome r = qximg({"sample", "page", dir.path(name), "--size", size, "--angle", std::to_string(angle),
                                 "--specks", "300", "--quiet"});
        return r.exit == 0;
    }
};

// Builds an 8-bit gray picture by calling f(x, y) for each pixel, row by row from the top, so a
// test can state its picture as a formula and check exact values later.
PngFile grayPng(int w, int h, const std::function<uint8_t(int, int)> &f) {
    PngFile p;
    p.width = w;
    p.height = h;
    p.colorType = PNG_COLOR_TYPE_GRAY;
    p.depth = 8;
    for (int y = 0; y < h; ++y) {
        std::vector<uint8_t> row(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = f(x, y);
        p.rows.push_back(row);
    }
    return p;
}

// The number in "(N hundredths)".
int hundredthsIn(const std::string &text) {
    // Finds the unit first and then searches backwards for its opening parenthesis, so earlier
    // parentheses in the report do no harm. From "(-415 hundredths)" it takes the four characters
    // "-415".
    const size_t at = text.find(" hundredths)");
    // A report without the number gives a value far outside every tolerance used here, so the
    // caller's EXPECT_NEAR fails and prints the output.
    if (at == std::string::npos) return 1 << 30;
    const size_t open = text.rfind('(', at);
    return std::stoi(text.substr(open + 1, at - open - 1));
}

TEST_F(ToolCleanup, DeskewTurnsASkewedPageWithTheFineAngle) {
    for (const int angle : {-1000, -415, 690, 1000}) {
        ASSERT_TRUE(samplePage("page.png", angle, "2480x3508"));
        const Outcome r = qximg({"deskew", "--fine", dir.path("page.png"), dir.path("straight.png"), "--quiet"});
        ASSERT_EQ(r.exit, 0) << r.err;
        EXPECT_NEAR(hundredthsIn(r.out), angle, 5) << r.out;
        EXPECT_EQ(r.err.find("left as it is"), std::string::npos) << r.err;
        // The note about the edge of the range must appear for -1000 and 1000, the ends of the
        // range, and must be absent for -415 and 690.
        EXPECT_EQ(r.err.find("edge of the range") != std::string::npos, std::abs(angle) == 1000) << r.err;
        // Measuring the result again proves the turn went the right way: turning a 690 page in the
        // wrong direction would leave it at about 1380.
        const Outcome again = qximg({"deskew", "--measure", "--fine", dir.path("straight.png")});
        EXPECT_NEAR(hundredthsIn(again.out), 0, 5) << again.out;
    }
}

TEST_F(ToolCleanup, DeskewLeavesPagesSteeperThanTheRangeAsTheyAre) {
    // 1100 lies just past the 1000 that the test above still expects to be corrected.
    ASSERT_TRUE(samplePage("steep.png", 1100, "2480x3508"));
    const Outcome r = qximg({"deskew", "--fine", dir.path("steep.png"), dir.path("out.png"), "--quiet"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.err.find("left as it is: the best slope is the steepest searched"), std::string::npos) << r.err;
    PngFile in, out;
    ASSERT_TRUE(readPng(dir.path("steep.png"), in));
    ASSERT_TRUE(readPng(dir.path("out.png"), out));
    // Declining to turn is not a failure: the exit status is 0 and the output is still written,
    // with the pixels of the input.
    EXPECT_EQ(samePixels(out, in), "");
    const Outcome m = qximg({"deskew", "--measure", dir.path("steep.png")});
    EXPECT_NE(m.out.find("lines steeper than the range searched?"), std::string::npos) << m.out;
}

TEST_F(ToolCleanup, DeskewLeavesPhotosAndBlankPagesAsTheyAreUnlessForced) {
    // A smooth pattern with values between 48 and 208: it has plenty of contrast but no rows of
    // text to line up.
    const PngFile photo = grayPng(400, 300, [](int x, int y) {
        return static_cast<uint8_t>(128 + 80 * std::sin(x / 29.0) * std::cos(y / 17.0));
    });
    const PngFile blank = grayPng(400, 300, [](int, int) { return uint8_t{255}; });
    for (const auto &[name, png] : {std::pair{"photo.png", photo}, std::pair{"blank.png", blank}}) {
        ASSERT_TRUE(writePng(dir.path(name), png));
        const Outcome r = qximg({"deskew", dir.path(name), dir.path("out.png")});
        ASSERT_EQ(r.exit, 0) << r.err;
        EXPECT_NE(r.err.find(std::string(name) + ": deskew: page left as it is: no clear lines of text"), std::string::npos)
            << "the note names the file: " << r.err;
        PngFile out;
        ASSERT_TRUE(readPng(dir.path("out.png"), out));
        EXPECT_EQ(samePixels(out, png), "") << name;
    }
    // The clean command has to reach the same verdict on the photo as deskew does alone.
    const Outcome preset = qximg({"clean", "--dry-run", dir.path("photo.png")});
    ASSERT_EQ(preset.exit, 0) << preset.err;
    EXPECT_NE(preset.out.find("deskew: left as it is"), std::string::npos) << preset.out;
    const Outcome forced = qximg({"deskew", "--force", "--fill", "#000000", dir.path("photo.png"), dir.path("out.png")});
    ASSERT_EQ(forced.exit, 0) << forced.err;
    PngFile out;
    ASSERT_TRUE(readPng(dir.path("out.png"), out));
    // The slope found in a photo is arbitrary and may be zero, in which case a forced turn rightly
    // changes nothing. The pixels are compared only when some angle was reported.
    if (hundredthsIn(forced.out) != 0) {
        EXPECT_NE(samePixels(out, photo), "") << "forced: turned";
    }
}

TEST_F(ToolCleanup, MeasureAndDryRunWriteNothing) {
    ASSERT_TRUE(samplePage("page.png", 300));
    // The whole list of names is compared afterwards, so a stray file under any name would show,
    // not just an expected output.
    const auto before = dir.names();
    Outcome r = qximg({"deskew", "--measure", dir.path("page.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("confidence"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("skewed"), std::string::npos) << r.out;
    // Without --fine the tolerance grows from 5 to 23, about half a slope step of 45 hundredths.
    EXPECT_NEAR(hundredthsIn(r.out), 300, 23) << r.out;
    r = qximg({"clean", "--dry-run", "--binarize", dir.path("page.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    for (const char *step : {"border:", "deskew: turned by", "despeckle:", "binarize: Otsu level", "nothing written"})
        EXPECT_NE(r.out.find(step), std::string::npos) << step << " in " << r.out;
    EXPECT_EQ(dir.names(), before);
    // The same command without --dry-run does write its file, which shows that the unchanged
    // folder above was due to the option.
    r = qximg({"clean", dir.path("page.png"), dir.path("clean.png"), "--quiet"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(exists(dir.path("clean.png")));
}

TEST_F(ToolCleanup, BinarizeWritesOneBitFiles) {
    // The left 20 columns run from 30 to 69 and the rest from 202 to 207. Any level in the wide
    // gap between them, including the fixed 100 used below, splits the picture at x = 20.
    const PngFile gray = grayPng(64, 40, [](int x, int y) { return static_cast<uint8_t>(x < 20 ? 30 + y : 200 + x / 8); });
    ASSERT_TRUE(writePng(dir.path("gray.png"), gray));
    Outcome r = qximg({"binarize", "otsu", dir.path("gray.png"), dir.path("otsu.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("Otsu level"), std::string::npos) << r.out;
    PngFile out;
    ASSERT_TRUE(readPng(dir.path("otsu.png"), out));
    EXPECT_EQ(out.depth, 1);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(out.color(x, y)[0], x < 20 ? 0 : 255) << x << "," << y;
    // The method is the same for both files; only the extension of the output picks the format.
    for (const char *file : {"fixed.pbm", "fixed.tif"}) {
        r = qximg({"binarize", "100", dir.path("gray.png"), dir.path(file)});
        ASSERT_EQ(r.exit, 0) << r.err;
    }
    TiffFile tiff;
    ASSERT_TRUE(readTiff(dir.path("fixed.tif"), tiff));
    EXPECT_EQ(tiff.bps, 1);
    EXPECT_EQ(tiff.compression, 4) << "CCITT G4";
    const std::vector<uint8_t> pbm = readBytes(dir.path("fixed.pbm"));
    ASSERT_GE(pbm.size(), 2u);
    // P4 is the mark of the packed binary PBM form; the plain text form would start with P1.
    EXPECT_EQ(std::string(pbm.begin(), pbm.begin() + 2), "P4");
    r = qximg({"binarize", "sauvola", "--window", "15", "--k", "0.2", dir.path("gray.png"), dir.path("local.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    ASSERT_TRUE(readPng(dir.path("local.png"), out));
    EXPECT_EQ(out.depth, 1);
    r = qximg({"binarize", "sauvola", "--window=15", "--k=0.2", dir.path("gray.png"), dir.path("local2.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(readBytes(dir.path("local2.png")), readBytes(dir.path("local.png"))) << "the = forms read alike";
    // Only k differs from the first sauvola run, so different bytes can come only from it. A
    // larger k lowers Sauvola's threshold where local contrast is low.
    r = qximg({"binarize", "sauvola", "--window", "15", "--k", "0.9", dir.path("gray.png"), dir.path("local3.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(readBytes(dir.path("local3.png")), readBytes(dir.path("local.png"))) << "k reaches the library";
}

TEST_F(ToolCleanup, BadArgumentsAreUsageErrorsAndNothingIsWritten) {
    ASSERT_TRUE(writePng(dir.path("in.png"), grayPng(30, 20, [](int x, int) { return static_cast<uint8_t>(x * 8); })));
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char *names;
    };
    // Status 2 is for arguments that are wrong in themselves, status 1 for well-formed ones that
    // do not fit this 30 x 20 picture: a window of 31 exceeds both sides, and a crop from 20 with
    // width 11 ends at 31, one past the right edge.
    const std::vector<Case> cases = {
        {{"binarize", "256"}, 2, "METHOD"},
        {{"binarize", "sauvola", "--window", "4"}, 2, "--window"},
        {{"binarize", "sauvola", "--k", "1.5"}, 2, "--k"},
        {{"binarize", "sauvola", "--window", "31"}, 1, "larger than the image"},
        {{"crop", "1,2,3"}, 2, "LEFT,TOP,WIDTH,HEIGHT"},
        {{"crop", "20,0,11,5"}, 1, "outside the image"},
        {{"crop", "0,0,0,5"}, 2, "WIDTH"},
        {{"rotate", "ninety"}, 2, "ANGLE"},
        {{"rotate", "400"}, 2, "out of range"},
        {{"deskew", "--fill", "#12345"}, 2, "--fill"},
        {{"border", "--dark", "0"}, 2, "--dark"},
        {{"trim", "--tolerance", "300"}, 2, "--tolerance"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(dir.path("in.png"));
        args.push_back(dir.path("out.png"));
        const Outcome r = qximg(args);
        // The message prints args[1], so each case needs at least two arguments of its own.
        EXPECT_EQ(r.exit, c.exit) << c.args[0] << " " << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
        EXPECT_FALSE(exists(dir.path("out.png"))) << c.args[0];
    }
}

TEST_F(ToolCleanup, CropTrimBorderAndRotateKeepDepthAndPalette) {
    // At 4 bits two pixels share a byte, so the crop below, starting at the odd column 3, begins
    // in the middle of one and tests the shifting of packed rows.
    const PngFile palette = randomPng(23, 17, PNG_COLOR_TYPE_PALETTE, 4, 9);
    ASSERT_TRUE(writePng(dir.path("pal.png"), palette));
    Outcome r = qximg({"crop", "3,2,11,9", dir.path("pal.png"), dir.path("crop.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    PngFile out;
    ASSERT_TRUE(readPng(dir.path("crop.png"), out));
    EXPECT_EQ(out.width, 11);
    EXPECT_EQ(out.height, 9);
    EXPECT_EQ(out.colorType, PNG_COLOR_TYPE_PALETTE);
    // Colors are compared after the palette lookup, not as indices, so the output may order its
    // palette differently.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 11; ++x) ASSERT_EQ(out.color(x, y), palette.color(x + 3, y + 2));

    // White page, black frame 6 pixels wide, a dark block inside.
    const PngFile page = grayPng(120, 90, [](int x, int y) {
        // The frame leaves columns 6 to 113 and rows 6 to 83 as the inner page. The block in it
        // covers columns 40 to 69 and rows 30 to 49, which is 30 x 20 pixels.
        if (x < 6 || y < 6 || x >= 114 || y >= 84) return uint8_t{0};
        return (x >= 40 && x < 70 && y >= 30 && y < 50) ? uint8_t{20} : uint8_t{250};
    });
    ASSERT_TRUE(writePng(dir.path("page.png"), page));
    r = qximg({"trim", "--margin", "2", dir.path("page.png"), dir.path("trim.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    ASSERT_TRUE(readPng(dir.path("trim.png"), out));
    EXPECT_EQ(out.width, 120) << "the frame is content to trim";
    // With the frame cleared first, only the block is left to trim to: 30 + 2 * 3 = 36 wide and 20
    // + 2 * 3 = 26 high.
    r = qximg({"border", "--trim", "--margin", "3", dir.path("page.png"), dir.path("border.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    ASSERT_TRUE(readPng(dir.path("border.png"), out));
    EXPECT_EQ(out.width, 36) << r.out;
    EXPECT_EQ(out.height, 26) << r.out;
    EXPECT_EQ(out.color(3, 3)[0], 20) << "the block stays, 3 pixels in";
    // Without --trim the page keeps its size and the frame is painted white, so the checks use the
    // page's own coordinates: (117, 50) lies in the right side of the frame and (50, 40) in the
    // block.
    r = qximg({"border", dir.path("page.png"), dir.path("border.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    ASSERT_TRUE(readPng(dir.path("border.png"), out));
    EXPECT_EQ(out.color(0, 0)[0], 255) << "the frame became white";
    EXPECT_EQ(out.color(117, 50)[0], 255) << "the frame became white";
    EXPECT_EQ(out.color(50, 40)[0], 20) << "the block stays";
    EXPECT_NE(r.out.find("border: 2376 pixels"), std::string::npos) << "120 x 90 less 108 x 78: " << r.out;

    // Dark content over half the page touching the edge is not a border.
    const PngFile half = grayPng(60, 40, [](int x, int y) { return static_cast<uint8_t>(y < 15 ? 250 : x); });
    // Rows 15 to 39 are dark, 25 of 40 or 62.5 percent, which the message gives as 62%.
    ASSERT_TRUE(writePng(dir.path("half.png"), half));
    r = qximg({"border", dir.path("half.png"), dir.path("half-out.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("left as it is: the dark area touching the edge is 62% of the page"), std::string::npos) << r.out;
    ASSERT_TRUE(readPng(dir.path("half-out.png"), out));
    EXPECT_EQ(samePixels(out, half), "");

    r = qximg({"rotate", "90", dir.path("page.png"), dir.path("turned.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    ASSERT_TRUE(readPng(dir.path("turned.png"), out));
    EXPECT_EQ(out.width, 90) << "a quarter turn exchanges width and height";
    EXPECT_EQ(out.height, 120);
    EXPECT_EQ(out.colorType, PNG_COLOR_TYPE_GRAY);
}

// The environment variable wins. Otherwise the path comes from where this source was compiled:
// "/r/tests/tool/test_cleanup.cpp" gives "/r/../shared/data", a folder beside the repository.
std::string dataFolder() {
    if (const char *dir = std::getenv("QXIMG_DATA_DIR")) return dir;
    const std::string source = __FILE__;  // <repository>/tests/tool/this file
    return source.substr(0, source.rfind("/tests/tool/")) + "/../shared/data";
}

TEST_F(ToolCleanup, RealScansAndPhotosGetTheirVerdicts) {
    struct Case {
        const char *file;
        const char *verdict;
        int angle, tolerance;  // fine angle in hundredths
    };
    // The huge tolerance for the photos leaves their angle open, yet the report must still hold a
    // number: the value hundredthsIn returns when it finds none is larger still.
    const Case cases[] = {
        {"leptonica_feyn.tif", "skewed", -90, 12},      {"jbigkit_ccitt1.pbm", "skewed", 20, 10},
        {"pillow_pport_g4.tif", "skewed", -20, 10},     {"skimage_astronaut.png", "not a text page", 0, 100000},
        {"skimage_coffee.png", "not a text page", 0, 100000},
    };
    for (const Case &c : cases) {
        const std::string path = dataFolder() + "/" + c.file;
        // The first missing file ends the whole test as skipped, so the files listed after it are
        // not measured either.
        if (!exists(path)) GTEST_SKIP() << "sample scans not present in " << dataFolder();
        const Outcome r = qximg({"deskew", "--measure", "--fine", path});
        ASSERT_EQ(r.exit, 0) << r.err;
        // The text before the verdict ties it to its place right after the score out of 1000, so
        // the same word elsewhere in the report does not count.
        EXPECT_NE(r.out.find(std::string("of 1000, ") + c.verdict), std::string::npos) << r.out;
        EXPECT_NEAR(hundredthsIn(r.out), c.angle, c.tolerance) << r.out;
    }
}

}  // namespace
