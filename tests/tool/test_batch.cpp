// Batch runs: every file through the pipeline on several threads, one line
// per failed file, an exit status that tells whether all succeeded, the
// same noise as a single run, and inputs that are never overwritten.
#include <png.h>
#include <tiffio.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "image_files.h"
#include "tool_runner.h"

using namespace tooltest;

namespace {

TEST(ToolBatch, SummaryNamesEachFailedFile) {
    Scratch dir;
    // Arguments run in order: options, then the pipeline with its steps joined by "+", then the
    // input files, so inputs can simply be appended below.
    std::vector<std::string> args = {"batch", "--jobs", "2", "--output-dir", dir.path("out"), "invert", "+",
                                     "brightness", "100"};
    for (int i = 0; i < 4; ++i) {
        const std::string name = dir.path("in" + std::to_string(i) + ".png");
        ASSERT_TRUE(writePng(name, randomPng(17, 9, PNG_COLOR_TYPE_RGB, 8, static_cast<uint32_t>(i))));
        args.push_back(name);
    }
    // The file opens with the eight-byte PNG signature, but no valid chunk follows, so it looks
    // like a PNG and still cannot be decoded.
    writeText(dir.path("broken.png"), "\x89PNG\r\n\x1a\nnot really");
    // The broken file goes last because the second half of the test drops it again with pop_back.
    args.push_back(dir.path("broken.png"));
    const Outcome r = qximg(args);
    EXPECT_EQ(r.exit, 1) << r.err;
    // One newline in the error output means one line for the one bad file, and no extra lines from
    // the four good ones.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("broken.png"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("batch: 5 files, 4 written (4 pages), 1 failed"), std::string::npos) << r.out;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(exists(dir.path("out/in" + std::to_string(i) + ".png")));
    EXPECT_FALSE(exists(dir.path("out/broken.png")));

    // All good: status 0; --format changes the outputs' extension.
    args.pop_back();
    // The option goes in right after "batch", ahead of the pipeline. The output folder is the same
    // as before, so the check on in3.tif looks for a name the first run did not write.
    args.insert(args.begin() + 1, {"--format", "tif"});
    const Outcome ok = qximg(args);
    EXPECT_EQ(ok.exit, 0) << ok.err;
    EXPECT_TRUE(exists(dir.path("out/in3.tif")));
}

TEST(ToolBatch, SummaryCountsPagesAndAMultiPageFileNeedsAFormatThatHoldsThem) {
    Scratch dir;
    std::vector<TiffFile> pages;
    for (uint32_t i = 0; i < 3; ++i) pages.push_back(randomTiff(6, 4, 8, 1, PHOTOMETRIC_MINISBLACK, i));
    ASSERT_TRUE(writeTiffPages(dir.path("book.tif"), pages));
    ASSERT_TRUE(writePng(dir.path("one.png"), randomPng(5, 5, PNG_COLOR_TYPE_GRAY, 8, 9)));
    // Pages are counted over all files: three from book.tif and one from one.png give the 4 in the
    // summary.
    Outcome r = qximg({"batch", "--output-dir", dir.path("out"), "invert", dir.path("book.tif"), dir.path("one.png")});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("batch: 2 files, 2 written (4 pages), 0 failed"), std::string::npos) << r.out;
    std::vector<TiffFile> got;
    ASSERT_TRUE(readTiffPages(dir.path("out/book.tif"), got));
    EXPECT_EQ(got.size(), 3u);
    // As PNG the three pages have nowhere to go: that file fails, nothing is dropped quietly.
    r = qximg({"batch", "--output-dir", dir.path("png"), "--format", "png", "invert", dir.path("book.tif"),
               dir.path("one.png")});
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_NE(r.out.find("batch: 2 files, 1 written (1 page), 1 failed"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("book.tif"), std::string::npos) << r.err;
    // The file that fails must not leave its first page behind as a partial result.
    EXPECT_FALSE(exists(dir.path("png/book.png")));
}

TEST(ToolBatch, EveryFileGetsTheNoiseOfASingleRun) {
    if (!toolHas("noise")) GTEST_SKIP() << "noise is not in this build";
    Scratch dir;
    const PngFile picture = randomPng(31, 13, PNG_COLOR_TYPE_RGB, 8, 77);
    // Five copies of one picture run on three threads. Noise that depended on the file's place in
    // the list, its name or its thread would make the outputs differ.
    std::vector<std::string> args = {"batch", "--jobs", "3", "--output-dir", dir.path("out"), "noise", "400"};
    for (int i = 0; i < 5; ++i) {
        const std::string name = dir.path("copy" + std::to_string(i) + ".png");
        ASSERT_TRUE(writePng(name, picture));
        args.push_back(name);
    }
    ASSERT_EQ(qximg(args).exit, 0);
    ASSERT_EQ(qximg({"noise", "400", dir.path("copy0.png"), dir.path("single.png")}).exit, 0);
    const std::vector<uint8_t> single = readBytes(dir.path("single.png"));
    PngFile noisy;
    ASSERT_TRUE(readPng(dir.path("single.png"), noisy));
    // samePixels gives an empty string for equal pictures. Without this check a noise step that
    // did nothing would pass the comparison below.
    EXPECT_NE(samePixels(noisy, picture), "");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(readBytes(dir.path("out/copy" + std::to_string(i) + ".png")), single) << i;
}

TEST(ToolBatch, UsageErrorsComeBeforeAnyWork) {
    Scratch dir;
    ASSERT_TRUE(writePng(dir.path("a.png"), randomPng(4, 4, PNG_COLOR_TYPE_GRAY, 8, 1)));
    // This second a.png has the same base name in another folder, so both inputs would be written
    // to out/a.png.
    mkdir(dir.path("other").c_str(), 0777);
    ASSERT_TRUE(writePng(dir.path("other/a.png"), randomPng(4, 4, PNG_COLOR_TYPE_GRAY, 8, 2)));
    const struct {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"batch", "invert", dir.path("a.png")}, "--output-dir"},
        {{"batch", "--output-dir", dir.dir(), "invert", dir.path("a.png")}, "would be overwritten"},
        {{"batch", "--output-dir", dir.path("out"), "invert", dir.path("a.png"), dir.path("other/a.png")}, "also written"},
        {{"batch", "--output-dir", dir.path("out"), "--format", "gif", "invert", dir.path("a.png")}, "--format"},
        {{"batch", "--output-dir", dir.path("out"), "--jobs", "0", "invert", dir.path("a.png")}, "--jobs"},
        {{"batch", "--output-dir", dir.path("out"), "invert"}, "INPUT"},
    };
    for (const auto &c : cases) {
        const Outcome r = qximg(c.args);
        EXPECT_EQ(r.exit, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Checked after all the cases: a refused command line must not even create the output folder.
    EXPECT_FALSE(exists(dir.path("out")));
}

TEST(ToolBatch, CancelStopsTheRun) {
    Scratch dir;
    std::vector<std::string> args = {"batch", "--jobs", "1", "--output-dir", dir.path("out"), "invert"};
    for (int i = 0; i < 3; ++i) {
        const std::string name = dir.path("in" + std::to_string(i) + ".png");
        ASSERT_TRUE(writePng(name, randomPng(8, 8, PNG_COLOR_TYPE_GRAY, 8, static_cast<uint32_t>(i))));
        args.push_back(name);
    }
    // Exit status 130 keeps a cancelled run apart from one with failed files (1) and one with bad
    // arguments (2). All three inputs count as cancelled, and none may leave an output.
    const Outcome r = qximg(args, {"QXIMG_CANCEL_AT=1"});
    EXPECT_EQ(r.exit, 130) << r.err;
    EXPECT_NE(r.out.find("3 cancelled"), std::string::npos) << r.out;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(exists(dir.path("out/in" + std::to_string(i) + ".png")));
}

}  // namespace
