// Standard input and output: pipes read whole whatever their format,
// standard output written only when everything succeeded, --format for it;
// a folder as input; --version.
#include <png.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include "image_files.h"
#include "tool_runner.h"

using namespace tooltest;

namespace {

// Runs a shell line with $QX naming the tool.
Outcome shell(const std::string &line) {
    // The exit code is the shell's, which for a pipeline is that of its last command, so in the
    // lines below a failing tool shows and a failing cat or printf does not. The lines use $QX
    // unquoted: a tool path with spaces would be split into words.
    return program("/bin/sh", {"-c", line}, {std::string("QX=") + QXIMG_TOOL_PATH});
}

// Single quotes stop the shell from expanding anything in the path; a path that holds a single
// quote itself would end the quoting early.
std::string quoted(const std::string &path) { return "'" + path + "'"; }

TEST(ToolStreams, PipesInAndOutGiveWhatFilesGive) {
    Scratch dir;
    ASSERT_TRUE(writePng(dir.path("in.png"), randomPng(23, 9, PNG_COLOR_TYPE_RGB, 8, 1)));
    TiffFile first = randomTiff(8, 3, 1, 1, PHOTOMETRIC_MINISWHITE, 2), second = randomTiff(5, 5, 8, 1, PHOTOMETRIC_MINISBLACK, 3);
    // Group 4 fax coding exists only for 1-bit pixels, so it goes on the bilevel page; the second
    // page differs in size, which shows up pages that are lost or swapped.
    first.compression = COMPRESSION_CCITTFAX4;
    ASSERT_TRUE(writeTiffPages(dir.path("in.tif"), {first, second}));
    Outcome r = qximg({"invert", dir.path("in.png"), dir.path("file.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    // The run between named files is the reference, and each stream form must match it byte for
    // byte, not just pixel for pixel.
    const std::vector<uint8_t> byFile = readBytes(dir.path("file.png"));
    struct Case {
        const char *line;  // IN, OUT replaced
        const char *out;
    };
    const Case cases[] = {
        {"cat IN | $QX invert - - --format png > OUT", "pipe.png"},
        {"cat IN | $QX invert /dev/stdin OUT", "devstdin.png"},
        {"$QX invert - OUT < IN", "redirect.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        std::string line = c.line;
        // The search is case-sensitive, so "IN" matches neither "invert" nor "/dev/stdin", and
        // each placeholder stands once in a line.
        line.replace(line.find("IN"), 2, quoted(dir.path("in.png")));
        line.replace(line.find("OUT"), 3, quoted(dir.path(c.out)));
        r = shell(line);
        ASSERT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(readBytes(dir.path(c.out)), byFile);
    }
    // Every page through a pipe, out as a TIFF on standard output.
    r = shell("cat " + quoted(dir.path("in.tif")) + " | $QX convert - - --format tif > " + quoted(dir.path("pages.tif")));
    ASSERT_EQ(r.exit, 0) << r.err;
    std::vector<TiffFile> got;
    ASSERT_TRUE(readTiffPages(dir.path("pages.tif"), got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(got[0].rows, first.rows);
    EXPECT_EQ(got[1].rows, second.rows);
}

TEST(ToolStreams, StandardOutputGetsNothingFromAFailedRun) {
    Scratch dir;
    ASSERT_TRUE(writePng(dir.path("in.png"), randomPng(23, 9, PNG_COLOR_TYPE_GRAY, 8, 1)));
    const std::string out = quoted(dir.path("out"));
    struct Case {
        std::string line;
        int exit;
        const char *says;
    };
    // The first input begins with the four bytes of a little-endian TIFF (printf turns \000 into a
    // NUL), so it fails after its format is recognised. A missing or unknown --format is a usage
    // error, 2; data that cannot be converted gives 1; the cancelled run gives 130, which is 128 +
    // 2 for SIGINT.
    const Case cases[] = {
        {"printf 'II*\\000 not a TIFF' | $QX convert - - --format png > " + out, 1, "standard input"},
        {"printf '' | $QX convert - - --format png > " + out, 1, "empty"},
        {"$QX convert " + quoted(dir.path("in.png")) + " - > " + out, 2, "--format"},
        {"$QX convert " + quoted(dir.path("in.png")) + " - --format gif > " + out, 2, "--format gif"},
        {"$QX convert " + quoted(dir.path("in.png")) + " - --format pbm > " + out, 1, "black and white"},
        {"QXIMG_CANCEL_AT=1 $QX invert + median 3 " + quoted(dir.path("in.png")) + " - --format png > " + out, 130, "cancelled"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const Outcome r = shell(c.line);
        EXPECT_EQ(r.exit, c.exit) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The redirection makes or empties the file before the tool starts, so it exists even
        // after a failure and only its being empty tells that nothing was written.
        EXPECT_TRUE(readBytes(dir.path("out")).empty());
    }
}

TEST(ToolStreams, AFolderAsInputSaysSo) {
    Scratch dir;
    const Outcome r = qximg({"convert", dir.dir(), dir.path("out.png")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("is a directory"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(dir.path("out.png")));
}

TEST(ToolStreams, VersionNamesTheToolAndItsCodecs) {
    const Outcome r = qximg({"--version"});
    ASSERT_EQ(r.exit, 0) << r.err;
    for (const char *says : {"qximg ", "libpng", "libtiff", "libjpeg", "qpdf", "poppler"})
        EXPECT_NE(r.out.find(says), std::string::npos) << says << "\n" << r.out;
    EXPECT_EQ(r.out.rfind("qximg ", 0), 0u) << r.out;
}

}  // namespace
