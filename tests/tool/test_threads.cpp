// --threads: the same files for every thread count (a pipeline of
// neighbourhood filters and noise, deskew and despeckle of a page, a batch
// that shares the threads between its files), and bad counts refused as
// usage errors in one line.
#include <png.h>

#include <gtest/gtest.h>

#include "cli/threads.h"
#include "image_files.h"
#include "tool_runner.h"

using namespace tooltest;

namespace {

// Runs args + {--threads N, --quiet} and gives what the listed outputs hold.
std::vector<std::vector<uint8_t>> outputsWith(std::vector<std::string> args, const std::string &threads,
                                              const std::vector<std::string> &outputs) {
    args.insert(args.end(), {"--threads", threads, "--quiet"});
    const Outcome r = qximg(args);
    EXPECT_EQ(r.exit, 0) << "--threads " << threads << ": " << r.err;
    std::vector<std::vector<uint8_t>> bytes;
    for (const std::string &out : outputs) bytes.push_back(readBytes(out));
    return bytes;
}

TEST(ToolThreads, FilesAreTheSameForOneAndFourThreads) {
    Scratch dir;
    // Large enough for the operations to split their rows into bands.
    ASSERT_TRUE(writePng(dir.path("photo.png"), randomPng(641, 517, PNG_COLOR_TYPE_RGB, 8, 5)));
    ASSERT_EQ(qximg({"sample", "page", dir.path("page.tif"), "--size", "1201x1700", "--angle", "170"}).exit, 0);
    // A rank-1 kernel (the 5 x 5 binomial), which runs as two passes.
    writeText(dir.path("binomial.txt"), "divisor 256\n1 4 6 4 1\n4 16 24 16 4\n6 24 36 24 6\n4 16 24 16 4\n1 4 6 4 1\n");
    const struct {
        std::vector<std::string> args;  // the output is the last word
    } runs[] = {
        {{"median", "5", "+", "filter", dir.path("binomial.txt"), "+", "noise", "300", "+", "hue", "40", dir.path("photo.png"),
          dir.path("photo-out.png")}},
        {{"average", "7", "+", "mosaic", "6", "+", "morph", "max-square", dir.path("photo.png"),
          dir.path("photo-out.png")}},
        {{"deskew", "--force", "+", "despeckle", dir.path("page.tif"), dir.path("page-out.tif")}},
    };
    for (const auto &run : runs) {
        const std::string out = run.args.back();
        const auto one = outputsWith(run.args, "1", {out});
        const auto four = outputsWith(run.args, "4", {out});
        ASSERT_FALSE(one[0].empty()) << run.args[0];
        EXPECT_TRUE(one == four) << run.args[0] << " differs between 1 and 4 threads";
    }
}

TEST(ToolThreads, BatchGivesTheSameFilesHoweverItSharesTheThreads) {
    Scratch dir;
    std::vector<std::string> args = {"batch", "--jobs", "2", "--output-dir", dir.path("out"), "median", "3",
                                     "+", "noise", "200"};
    std::vector<std::string> outputs;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "in" + std::to_string(i) + ".png";
        ASSERT_TRUE(writePng(dir.path(name), randomPng(400 + i, 300, PNG_COLOR_TYPE_RGB, 8, static_cast<uint32_t>(i))));
        args.push_back(dir.path(name));
        outputs.push_back(dir.path("out/" + name));
    }
    const auto one = outputsWith(args, "1", outputs);
    const auto eight = outputsWith(args, "8", outputs);  // 4 threads for each of the 2 files at work
    args.erase(args.begin() + 1, args.begin() + 3);        // no --jobs: one file per thread of the 3
    const auto three = outputsWith(args, "3", outputs);
    for (size_t i = 0; i < outputs.size(); ++i) {
        ASSERT_FALSE(one[i].empty()) << outputs[i];
        EXPECT_TRUE(one[i] == eight[i]) << outputs[i];
        EXPECT_TRUE(one[i] == three[i]) << outputs[i];
    }
}

TEST(ToolThreads, BatchJobsShareTheThreadsEvenlyAndGetOneAtLeast) {
    const struct {
        int32_t total;
        size_t jobs;
        int32_t each;
    } cases[] = {{8, 2, 4}, {15, 4, 3}, {15, 1, 15}, {3, 5, 1}, {1, 1, 1}, {256, 0, 256}};
    for (const auto &c : cases) EXPECT_EQ(qxtool::threadsPerJob(c.total, c.jobs), c.each) << c.total << "/" << c.jobs;
    const int32_t online = qxtool::onlineProcessors();
    EXPECT_GE(online, 1);
    EXPECT_EQ(qxtool::runThreads(0), online);
    EXPECT_EQ(qxtool::runThreads(3), 3);
}

TEST(ToolThreads, BadCountsAreUsageErrorsInOneLine) {
    Scratch dir;
    ASSERT_TRUE(writePng(dir.path("in.png"), randomPng(9, 7, PNG_COLOR_TYPE_GRAY, 8, 1)));
    for (const std::string bad : {"0", "257", "-2", "two", "4x", ""}) {
        for (const bool batch : {false, true}) {
            std::vector<std::string> args = {"invert", dir.path("in.png"), dir.path("out.png"), "--threads", bad};
            if (batch) args = {"batch", "--output-dir", dir.path("out"), "--threads", bad, "invert", dir.path("in.png")};
            const Outcome r = qximg(args);
            EXPECT_EQ(r.exit, 2) << bad << ": " << r.err;
            EXPECT_EQ(r.err, "qximg: --threads " + bad + ": give a whole number of threads from 1 to 256\n");
        }
    }
    EXPECT_FALSE(exists(dir.path("out.png")));
    EXPECT_FALSE(exists(dir.path("out")));
    const Outcome last = qximg({"invert", dir.path("in.png"), dir.path("out.png"), "--threads"});
    EXPECT_EQ(last.exit, 2);
    EXPECT_NE(last.err.find("--threads: needs a value"), std::string::npos) << last.err;
}

}  // namespace
