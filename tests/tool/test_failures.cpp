// What goes wrong must say so and leave nothing behind: truncated and
// corrupt files of every format, missing and unknown files, cancels through
// the test switch, and outputs that replace their target only when whole.
#include <png.h>
#include <tiffio.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "image_files.h"
#include "tool_runner.h"

using namespace tooltest;

namespace {

// Only the named files: no temporary left next to them.
void expectOnly(const Scratch &dir, std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.names(), names);
}

// A little-endian TIFF put together field by field, so that a test can forge
// what no writer would: absurd sample counts, strips outside the file.
struct TiffField {
    uint16_t tag, type;  // type 3 = SHORT, 4 = LONG
    std::vector<uint32_t> values;
};

std::vector<uint8_t> forgedTiff(const std::vector<TiffField> &fields, size_t payload) {
    std::vector<uint8_t> b(8 + 2 + 12 * fields.size() + 4, 0);
    auto put = [&b](size_t at, uint32_t v, size_t n) {
        for (size_t i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, 0x002A4949, 4);  // "II", 42
    put(4, 8, 4);           // the directory follows the header
    put(8, static_cast<uint32_t>(fields.size()), 2);
    for (size_t k = 0; k < fields.size(); ++k) {
        const TiffField &e = fields[k];
        const size_t at = 10 + 12 * k, size = e.type == 3 ? 2 : 4;
        put(at, e.tag, 2);
        put(at + 2, e.type, 2);
        put(at + 4, static_cast<uint32_t>(e.values.size()), 4);
        size_t where = at + 8;
        if (e.values.size() * size > 4) {  // the values go after the directory
            put(at + 8, static_cast<uint32_t>(b.size()), 4);
            where = b.size();
            b.resize(b.size() + e.values.size() * size, 0);
        }
        for (size_t i = 0; i < e.values.size(); ++i) put(where + i * size, e.values[i], size);
    }
    b.resize(b.size() + payload, 0x55);
    return b;
}

// The tool run with its address space held to 96 MiB, so that a reader that
// makes the claimed raster before reading runs out of memory instead of
// failing on the short file. Sanitizer builds reserve far more than that for
// their shadow memory and run without the limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QXTEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QXTEST_SANITIZED 1
#endif
#endif

Outcome smallQximg(const std::vector<std::string> &args) {
#ifdef QXTEST_SANITIZED
    return qximg(args);
#else
    std::vector<std::string> shell = {"-c", "ulimit -v 98304 && exec \"$0\" \"$@\"", QXIMG_TOOL_PATH};
    shell.insert(shell.end(), args.begin(), args.end());
    return program("/bin/sh", shell);
#endif
}

class ToolFailures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(writePng(dir.path("rgb.png"), randomPng(64, 48, PNG_COLOR_TYPE_RGB, 8, 1)));
        ASSERT_TRUE(writePng(dir.path("page.png"), randomPng(200, 150, PNG_COLOR_TYPE_GRAY, 1, 2)));
        ASSERT_TRUE(writePng(dir.path("gray.png"), randomPng(64, 48, PNG_COLOR_TYPE_GRAY, 8, 3)));
    }
    // A valid file of the named kind, made by the tool, as bytes.
    std::vector<uint8_t> valid(const std::string &name, const std::string &from) {
        const Outcome r = qximg({"convert", dir.path(from), dir.path(name)});
        EXPECT_EQ(r.exit, 0) << r.err;
        std::vector<uint8_t> bytes = readBytes(dir.path(name));
        unlink(dir.path(name).c_str());
        return bytes;
    }
    Scratch dir;
};

TEST_F(ToolFailures, TruncatedAndCorruptFilesOfEveryFormat) {
    struct Case {
        const char *name, *from;
    } kinds[] = {{"a.png", "rgb.png"}, {"b.tif", "page.png"}, {"c.tif", "rgb.png"},  {"d.jpg", "rgb.png"},
                 {"e.ppm", "rgb.png"}, {"f.pbm", "page.png"}, {"g.pgm", "gray.png"}, {"h.jpg", "gray.png"}};
    for (const Case &k : kinds) {
        const std::vector<uint8_t> good = valid(k.name, k.from);
        ASSERT_GT(good.size(), 64u) << k.name;
        // Cut in half, cut after the signature, a damaged header; and for PNG,
        // whose chunks carry CRCs, damage in the middle of the pixels.
        std::vector<std::vector<uint8_t>> damaged = {
            std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
            std::vector<uint8_t>(good.begin(), good.begin() + 12),
            good,
        };
        for (size_t i = 4; i < 28; ++i) damaged[2][i] ^= 0x5A;
        const std::string ext = std::string(k.name).substr(2);
        if (ext == "png") {
            damaged.push_back(good);
            for (size_t i = good.size() / 2; i < good.size() / 2 + 16; ++i) damaged.back()[i] ^= 0x5A;
        }
        for (size_t d = 0; d < damaged.size(); ++d) {
            const std::string bad = dir.path(std::string("bad-") + k.name);
            writeBytes(bad, damaged[d]);
            const Outcome r = qximg({"convert", bad, dir.path("out.png")});
            EXPECT_EQ(r.exit, 1) << k.name << " damage " << d << ": " << r.err;
            EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            unlink(bad.c_str());
            expectOnly(dir, {"gray.png", "page.png", "rgb.png"});
        }
    }
}

TEST_F(ToolFailures, MissingEmptyAndUnknownFiles) {
    writeText(dir.path("empty.png"), "");
    writeText(dir.path("text.png"), "this is not an image at all");
    writeText(dir.path("header.pgm"), "P5\n12 x\n255\n");
    const struct {
        const char *file, *says;
    } cases[] = {{"missing.png", "No such file"},
                 {"empty.png", "empty"},
                 {"text.png", "not a PNG, TIFF, JPEG, PNM or PDF"},
                 {"header.pgm", "corrupt PNM header"}};
    for (const auto &c : cases) {
        const Outcome r = qximg({"invert", dir.path(c.file), dir.path("out.png")});
        EXPECT_EQ(r.exit, 1) << c.file;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
    }
    expectOnly(dir, {"empty.png", "gray.png", "header.pgm", "page.png", "rgb.png", "text.png"});
    // An output folder that does not exist.
    const Outcome r = qximg({"invert", dir.path("rgb.png"), dir.path("no/such/folder/out.png")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("out.png"), std::string::npos) << r.err;
}

TEST_F(ToolFailures, CancelLeavesNoOutputAndKeepsAnOldOne) {
    writeText(dir.path("old.png"), "the previous output");
    for (const char *at : {"1", "2", "5"}) {
        const Outcome r = qximg({"invert", "+", "median", "3", dir.path("rgb.png"), dir.path("old.png")},
                            {std::string("QXIMG_CANCEL_AT=") + at});
        EXPECT_EQ(r.exit, 130) << at << ": " << r.err;
        EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
        const std::vector<uint8_t> old = readBytes(dir.path("old.png"));
        EXPECT_EQ(std::string(old.begin(), old.end()), "the previous output");
        expectOnly(dir, {"gray.png", "old.png", "page.png", "rgb.png"});
    }
    // Far enough on, the run completes and replaces the old output.
    const Outcome done = qximg({"invert", dir.path("rgb.png"), dir.path("old.png")}, {"QXIMG_CANCEL_AT=100000"});
    EXPECT_EQ(done.exit, 0) << done.err;
    PngFile png;
    EXPECT_TRUE(readPng(dir.path("old.png"), png));
}

TEST_F(ToolFailures, InterruptStopsTheOperationAndWritesNothing) {
    if (!toolHas("median")) GTEST_SKIP() << "median is not in this build";
    Outcome r = qximg({"sample", "page", dir.path("big.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    // Twenty wide medians of a whole page take seconds; Ctrl-C comes long before the end.
    std::vector<std::string> args = {"median", "31"};
    for (int i = 1; i < 20; ++i) args.insert(args.end(), {"+", "median", "31"});
    args.insert(args.end(), {dir.path("big.png"), dir.path("out.png")});
    Started run(args);
    usleep(300 * 1000);
    run.signal(SIGINT);
    r = run.finish();
    EXPECT_EQ(r.exit, 130) << r.err;
    EXPECT_FALSE(exists(dir.path("out.png")));
    expectOnly(dir, {"big.png", "gray.png", "page.png", "rgb.png"});
}

TEST_F(ToolFailures, OutputReplacesItsTargetOnlyWhenWhole) {
    // The input named as the output is replaced through the same rename.
    ASSERT_TRUE(writePng(dir.path("self.png"), randomPng(9, 9, PNG_COLOR_TYPE_GRAY, 8, 4)));
    PngFile before, after;
    ASSERT_TRUE(readPng(dir.path("self.png"), before));
    Outcome r = qximg({"invert", dir.path("self.png"), dir.path("self.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    ASSERT_TRUE(readPng(dir.path("self.png"), after));
    EXPECT_EQ(after.color(4, 4)[0], 255 - before.color(4, 4)[0]);
    // A failing write (a PBM cannot hold gray) keeps what was there.
    writeText(dir.path("keep.pbm"), "keep me");
    r = qximg({"convert", dir.path("gray.png"), dir.path("keep.pbm")});
    EXPECT_EQ(r.exit, 1);
    const std::vector<uint8_t> kept = readBytes(dir.path("keep.pbm"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
    expectOnly(dir, {"gray.png", "keep.pbm", "page.png", "rgb.png", "self.png"});
}

TEST_F(ToolFailures, OneBitMorphNeedsABlackAndWhitePalette) {
    if (!toolHas("morph")) GTEST_SKIP() << "morph is not in this build";
    ASSERT_TRUE(writePng(dir.path("two.png"), randomPng(16, 8, PNG_COLOR_TYPE_PALETTE, 1, 6, 2)));
    const Outcome r = qximg({"morph", "max-square", dir.path("two.png"), dir.path("out.png")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("black-and-white palette"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(dir.path("out.png")));
}

// Headers that claim far more than the file holds fail at once, before any
// large allocation or long decode, with the message of a truncated file.
TEST_F(ToolFailures, ForgedSizesFailBeforeTheRasterIsMade) {
    std::vector<TiffField> manySamples = {
        {256, 4, {4}}, {257, 4, {4}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {5}},
        {273, 4, {200}}, {277, 3, {5000}}, {278, 4, {4}}, {279, 4, {80000}}};
    // Deflate, separate planes (libtiff's RGBA path), 286 M pixels in a few
    // hundred bytes: the strips are empty or run past the end of the file.
    auto hugePlanes = [](uint32_t bytes) {
        return std::vector<TiffField>{{256, 4, {16919}}, {257, 4, {16913}}, {258, 3, {8, 8, 8}},
                                      {259, 3, {8}},     {262, 3, {2}},     {273, 4, {300, 400, 500}},
                                      {277, 3, {3}},     {278, 4, {16913}}, {279, 4, {100, bytes, 100}},
                                      {284, 3, {2}}};
    };
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *says;
    } cases[] = {
        {"wide.ppm", {}, "truncated or corrupt PNM at row 0"},
        {"wide-text.ppm", {}, "truncated or corrupt PNM at row 0"},
        {"tall.pbm", {}, "truncated or corrupt PNM at row 2"},
        {"deep.pgm", {}, "truncated or corrupt PNM at row 2"},
        {"samples.tif", forgedTiff(manySamples, 64), "5000 samples per pixel"},
        {"empty-strip.tif", forgedTiff(hugePlanes(0), 600), "strip 1 is empty"},
        {"past-end.tif", forgedTiff(hugePlanes(100000), 600), "strip 1 lies beyond the end of the file"},
    };
    const std::string pnm[] = {"P6\n502545550 2\n255\n\1\2\3", "P3\n55555555 1\n255\n1 2 3 4 5 6\n",
                               "P1\n10 5\n01010101010101010101011", "P5\n4 4\n65535\n0123456789abcdef"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        const std::string bad = dir.path(c.name);
        if (i < std::size(pnm)) writeText(bad, pnm[i]);
        else writeBytes(bad, c.bytes);
        const Outcome r = smallQximg({"convert", bad, dir.path("out.png")});
        EXPECT_EQ(r.exit, 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(exists(dir.path("out.png"))) << c.name;
        unlink(bad.c_str());
    }
    // Text files as short as their samples allow still read: one digit per
    // PBM pixel, a digit and a separator per sample with none after the last.
    for (const char *text : {"P1\n3 2\n011010", "P2\n2 2\n9\n1 2 3 4", "P3\n1 1\n9\n1 2 3"}) {
        writeText(dir.path("short.pnm"), text);
        const Outcome r = qximg({"convert", dir.path("short.pnm"), dir.path("out.png")});
        EXPECT_EQ(r.exit, 0) << text << ": " << r.err;
        unlink(dir.path("out.png").c_str());
    }
}

}  // namespace
