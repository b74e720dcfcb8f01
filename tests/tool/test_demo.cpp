// The main job: the demo script's generated page, deskewed and despeckled,
// reports a measured angle within one slope step (about 45 hundredths) of the
// known one, and writes its result.
#include <gtest/gtest.h>

#include "image_files.h"
#include "tool_runner.h"

using namespace tooltest;

namespace {

int numberAfter(const std::string &text, const std::string &label) {
    const size_t at = text.find(label);
    if (at == std::string::npos) return 1 << 30;
    return std::stoi(text.substr(at + label.size()));
}

TEST(ToolDemo, MeasuredAngleIsWithinOneStepOfTheKnownOne) {
    if (!toolHas("deskew") || !toolHas("despeckle")) GTEST_SKIP() << "deskew or despeckle is not in this build";
    Scratch dir;
    const Outcome r = program("/bin/bash", {QXIMG_DEMO_SCRIPT, QXIMG_BUILD_DIR, dir.path("out")});
    ASSERT_EQ(r.exit, 0) << r.out << r.err;
    const int known = numberAfter(r.out, "known angle");
    const int measured = numberAfter(r.out, "measured angle");
    EXPECT_EQ(known, 150) << r.out;
    EXPECT_LE(std::abs(measured - known), 45) << r.out;
    EXPECT_NE(r.out.find(" ms "), std::string::npos) << r.out;
    PngFile page;
    ASSERT_TRUE(readPng(dir.path("out/page-clean.png"), page));
    EXPECT_EQ(page.width, 2480);
    EXPECT_EQ(page.height, 3508);
    EXPECT_EQ(page.depth, 1);
}

}  // namespace
