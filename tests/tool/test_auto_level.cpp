// --bits 1 with --level otsu or sauvola: the same file as binarize otsu or
// sauvola gives, over the whole page whatever --region says, Sauvola's
// window held within small pages, and one line for a page too small.
#include <png.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "image_files.h"
#include "tool_runner.h"

using namespace tooltest;

namespace {

class ToolAutoLevel : public ::testing::Test {
protected:
    void SetUp() override {
        if (!toolHas("binarize")) GTEST_SKIP() << "binarize is not in this build";
    }
    Scratch dir;
};

// Dark text-like strokes (30..69) on an uneven light ground (90..149): a
// fixed level of 128 leaves most of the ground black, Otsu's does not.
PngFile unevenPage(int w, int h) {
    PngFile p;
    p.width = w;
    p.height = h;
    p.colorType = PNG_COLOR_TYPE_GRAY;
    for (int y = 0; y < h; ++y) {
        std::vector<uint8_t> row(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x) {
            const bool stroke = (y % 9 < 2 && x % 13 < 10) || (x % 17 == 3);
            row[static_cast<size_t>(x)] = static_cast<uint8_t>(stroke ? 30 + (x * 7 + y) % 40 : 90 + (x + 2 * y) % 60);
        }
        p.rows.push_back(row);
    }
    return p;
}

TEST_F(ToolAutoLevel, BitsOneWithAnAutomaticLevelIsBinarize) {
    ASSERT_TRUE(writePng(dir.path("gray.png"), unevenPage(83, 61)));
    ASSERT_TRUE(writePng(dir.path("rgb.png"), randomPng(47, 40, PNG_COLOR_TYPE_RGB, 8, 8)));
    for (const char *file : {"gray.png", "rgb.png"}) {
        for (const char *method : {"otsu", "sauvola"}) {
            SCOPED_TRACE(std::string(file) + " " + method);
            Outcome r = qximg({"convert", dir.path(file), dir.path("convert.tif"), "--bits", "1", "--level", method});
            ASSERT_EQ(r.exit, 0) << r.err;
            r = qximg({"binarize", method, dir.path(file), dir.path("binarize.tif")});
            ASSERT_EQ(r.exit, 0) << r.err;
            EXPECT_EQ(readBytes(dir.path("convert.tif")), readBytes(dir.path("binarize.tif")));
            // The run-wide region does not whiten the rest of the page.
            r = qximg({"convert", dir.path(file), dir.path("region.tif"), "--bits", "1", "--level", method,
                       "--region", "0,0,9,7"});
            ASSERT_EQ(r.exit, 0) << r.err;
            EXPECT_EQ(readBytes(dir.path("region.tif")), readBytes(dir.path("binarize.tif")));
        }
    }
    // Otsu's level splits the uneven page where 128 would not.
    TiffFile t;
    ASSERT_TRUE(qximg({"convert", dir.path("gray.png"), dir.path("otsu.tif"), "--bits", "1", "--level", "otsu"}).exit == 0);
    ASSERT_TRUE(readTiff(dir.path("otsu.tif"), t));
    EXPECT_EQ(t.bps, 1);
    EXPECT_EQ(t.compression, COMPRESSION_CCITTFAX4);
    uint32_t set = 0;
    for (const auto &row : t.rows)
        for (uint32_t x = 0; x < t.width; ++x) set += (row[x / 8] >> (7 - x % 8)) & 1;
    EXPECT_GT(set, 0u) << "both black and white";
    EXPECT_LT(set, t.width * t.height) << "both black and white";
}

TEST_F(ToolAutoLevel, SauvolaHoldsItsWindowWithinSmallPages) {
    ASSERT_TRUE(writePng(dir.path("small.png"), unevenPage(40, 10)));
    Outcome r = qximg({"convert", dir.path("small.png"), dir.path("auto.png"), "--bits", "1", "--level", "sauvola"});
    ASSERT_EQ(r.exit, 0) << r.err;
    r = qximg({"binarize", "sauvola", "--window", "9", dir.path("small.png"), dir.path("nine.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(readBytes(dir.path("auto.png")), readBytes(dir.path("nine.png"))) << "window 9 on a 10-row page";

    ASSERT_TRUE(writePng(dir.path("strip.png"), unevenPage(40, 2)));
    r = qximg({"convert", dir.path("strip.png"), dir.path("out.png"), "--bits", "1", "--level", "sauvola"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("3 x 3 pixels at least"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(exists(dir.path("out.png")));
    r = qximg({"convert", dir.path("strip.png"), dir.path("out.png"), "--bits", "1", "--level", "otsu"});
    EXPECT_EQ(r.exit, 0) << "Otsu needs no window: " << r.err;
}

}  // namespace
