// qximg --version on its own: the word form prints the same, and anything
// beside it (files, operations, options) is a usage error of one line.
#include <gtest/gtest.h>

#include <algorithm>

#include "tool_runner.h"

using namespace tooltest;

namespace {

TEST(ToolVersion, StandsAloneAndTheWordFormSaysTheSame) {
    const Outcome flag = qximg({"--version"});
    ASSERT_EQ(flag.exit, 0) << flag.err;
    const Outcome word = qximg({"version", "--quiet"});
    ASSERT_EQ(word.exit, 0) << word.err;
    EXPECT_EQ(word.out, flag.out);
    const std::vector<std::vector<std::string>> extra = {
        {"--version", "in.png"},
        {"--version", "+", "invert"},
        {"invert", "--version", "in.png", "out.png"},
        {"--version", "--fill", "white"},
    };
    for (const auto &args : extra) {
        const Outcome r = qximg(args);
        EXPECT_EQ(r.exit, 2) << args[1];
        EXPECT_NE(r.err.find("--version takes no files or operations"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "") << "no versions printed beside a usage error";
    }
}

}  // namespace
