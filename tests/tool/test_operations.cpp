// Each subcommand on generated images: its happy path with the pixels it
// must give, its out-of-range arguments (usage error, nothing written),
// regions and masks, info, histogram, planes and help.
#include <png.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>

#include "image_files.h"
#include "tool_runner.h"

using namespace tooltest;

namespace {

using PixelRule = std::function<Rgb(Rgb)>;

// Builds the picture in memory with rows of w * 3 interleaved bytes, so the 19 pixel wide one has
// 57 bytes a row.
PngFile uniform(int w, int h, Rgb c) {
    PngFile p;
    p.width = w;
    p.height = h;
    p.colorType = PNG_COLOR_TYPE_RGB;
    for (int y = 0; y < h; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < w; ++x) row.insert(row.end(), c.begin(), c.end());
        p.rows.push_back(row);
    }
    return p;
}

// Applies f to the three channels separately. The cast keeps only the low eight bits, so f has to
// clamp by itself: 200 + 128 would come back as 72 without the std::min the callers use.
Rgb each(Rgb c, const std::function<int(int)> &f) {
    return {static_cast<uint8_t>(f(c[0])), static_cast<uint8_t>(f(c[1])), static_cast<uint8_t>(f(c[2]))};
}

// One row of the happy-path table. The arguments stop before the input and output paths, which the
// loop appends, and a word in capitals stands for a file in the scratch directory.
struct OpCase {
    std::vector<std::string> args;
    bool onUniform;  // else on random colour pixels
    PixelRule rule;  // expected colour from the input colour; null: only success
};

// Writes the 256 entries in the order of their index, sixteen to a line, under a "#" line that the
// tool has to skip. The position of a number is the level it replaces, so no entry may be left
// out.
std::string table(const std::function<int(int)> &f) {
    std::string text = "# a remap table\n";
    for (int v = 0; v < 256; ++v) text += std::to_string(f(v)) + (v % 16 == 15 ? "\n" : " ");
    return text;
}

class ToolOperations : public ::testing::Test {
protected:
    // Runs before each test of the fixture. A failed ASSERT here keeps the test body from running,
    // so the tests can rely on both images being on disk.
    void SetUp() override {
        // Entry v holds 255 - v, so remapping through this table must give the same pixels as
        // invert.
        writeText(dir.path("reverse.txt"), table([](int v) { return 255 - v; }));
        writeText(dir.path("identity.kernel"), "# one weight\n1\n");
        // A single weight of 1, halved and then raised by 10: level 201 becomes 100 + 10 = 110,
        // with the half dropped.
        writeText(dir.path("halve.kernel"), "divisor 2\nbias 10\n1\n");
        // Only the middle weight counts, so this 3 x 3 kernel must return the image unchanged,
        // border pixels included, although it is larger than the one-weight identity.
        writeText(dir.path("centre.kernel"), "0 0 0\n0 1 0\n0 0 0\n");
        // With one cell of offset 0 each pixel is its own maximum, so nothing may change.
        writeText(dir.path("flat.element"), "maximum\n0\n");
        // One cell makes the minimum trivial and leaves just the offset: 100 becomes 150, and 230
        // stops at 255.
        writeText(dir.path("plus50.element"), "minimum\n50\n");
        // Five offsets of 0 with dots in the corners. It is run on the uniform image, where the
        // minimum over equal neighbours is the same colour.
        writeText(dir.path("cross.element"), "minimum\n. 0 .\n0 0 0\n. 0 .\n");
        ASSERT_TRUE(writePng(dir.path("random.png"), random));
        ASSERT_TRUE(writePng(dir.path("uniform.png"), flat));
    }
    Scratch dir;
    // The tests take their expected pixels from this copy in memory, not from random.png read
    // back. At 23 pixels a 1-bit mask row of the same width ends inside a byte.
    const PngFile random = randomPng(23, 17, PNG_COLOR_TYPE_RGB, 8, 21);
    // Must stay declared before flat, which is built from it: members are initialised in the order
    // of their declaration.
    const Rgb colour{200, 140, 90};
    const PngFile flat = uniform(19, 13, colour);
};

TEST_F(ToolOperations, HappyPathsGiveTheirPixels) {
    // (400 + 700 + 90 + 4) >> 3 = 149, a rounded weighted mean in eighths. The equalize case
    // compares each channel with it, so 200 becomes 255 while 140 and 90 become 0.
    const int luminance = (2 * 200 + 5 * 140 + 90 + 4) >> 3;
    // A rule sees one input pixel only, so operations that read neighbours run on the uniform
    // image, unless their size or weights reduce them to the pixel itself. Some limits are
    // deliberately exact. 500 thousandths of 255 is 127.5, and the expected changes are +128 and
    // -127, both halves rounded upwards. Level 127 turns black under full contrast but white under
    // two-level posterize. A threshold band includes both ends, so 100 and 150 are white and 151
    // is black.
    const OpCase cases[] = {
        {{"convert"}, false, [](Rgb c) { return c; }},
        {{"invert"}, false, [](Rgb c) { return each(c, [](int v) { return 255 - v; }); }},
        {{"brightness", "500"}, false, [](Rgb c) { return each(c, [](int v) { return std::min(255, v + 128); }); }},
        {{"brightness", "-500"}, false, [](Rgb c) { return each(c, [](int v) { return std::max(0, v - 127); }); }},
        {{"contrast", "1000"}, false, [](Rgb c) { return each(c, [](int v) { return v < 128 ? 0 : 255; }); }},
        {{"posterize", "2"}, false, [](Rgb c) { return each(c, [](int v) { return v < 127 ? 0 : 255; }); }},
        {{"threshold", "100", "--high", "150"}, false,
         [](Rgb c) { return each(c, [](int v) { return v >= 100 && v <= 150 ? 255 : 0; }); }},
        {{"threshold", "128"}, false, [](Rgb c) { return each(c, [](int v) { return v >= 128 ? 255 : 0; }); }},
        {{"gamma", "100"}, false, [](Rgb c) { return c; }},
        {{"noise", "0"}, false, [](Rgb c) { return c; }},
        {{"noise", "300", "--channel", "green"}, false, nullptr},
        {{"remap", "REVERSE"}, false, [](Rgb c) { return each(c, [](int v) { return 255 - v; }); }},
        {{"remap", "REVERSE", "--channel", "red"}, false,
         [](Rgb c) { return Rgb{static_cast<uint8_t>(255 - c[0]), c[1], c[2]}; }},
        {{"hue", "120"}, false, nullptr},
        {{"saturation", "-1000"}, false, nullptr},
        {{"histo-contrast", "0"}, false, [](Rgb c) { return c; }},
        {{"equalize"}, true,
         [=](Rgb c) { return each(c, [=](int v) { return v >= luminance ? 255 : 0; }); }},
        {{"stretch"}, true, [](Rgb c) { return c; }},
        {{"filter", "IDENTITY"}, false, [](Rgb c) { return c; }},
        {{"filter", "CENTRE"}, false, [](Rgb c) { return c; }},
        {{"filter", "HALVE"}, false, [](Rgb c) { return each(c, [](int v) { return v / 2 + 10; }); }},
        {{"filter", "laplacian-8"}, true, [](Rgb) { return Rgb{0, 0, 0}; }},
        {{"filter", "0"}, true, [](Rgb) { return Rgb{128, 128, 128}; }},
        {{"sharpen", "0"}, false, [](Rgb c) { return c; }},
        {{"sharpen", "700"}, true, [](Rgb c) { return c; }},
        {{"sharpen", "-1000"}, true, [](Rgb c) { return c; }},
        {{"emboss", "up-left", "--depth", "900"}, true, [](Rgb) { return Rgb{128, 128, 128}; }},
        {{"emboss", "3"}, true, [](Rgb) { return Rgb{128, 128, 128}; }},
        {{"average", "1"}, false, [](Rgb c) { return c; }},
        {{"average", "4"}, true, [](Rgb c) { return c; }},
        {{"median", "1"}, false, [](Rgb c) { return c; }},
        {{"median", "3"}, true, [](Rgb c) { return c; }},
        {{"median", "4"}, true, [](Rgb c) { return c; }},
        {{"mosaic", "1"}, false, [](Rgb c) { return c; }},
        {{"mosaic", "64"}, true, [](Rgb c) { return c; }},
        {{"despeckle"}, true, [](Rgb c) { return c; }},
        {{"morph", "FLAT"}, false, [](Rgb c) { return c; }},
        {{"morph", "PLUS50"}, false, [](Rgb c) { return each(c, [](int v) { return std::min(255, v + 50); }); }},
        {{"morph", "min-square"}, true, [](Rgb c) { return c; }},
        {{"morph", "CROSS"}, true, [](Rgb c) { return c; }},
    };
    for (const OpCase &c : cases) {
        // An operation may be left out of the build; its cases are passed over here, and
        // MissingOperationsSaySo checks what the tool answers for it.
        if (!toolHas(c.args[0])) continue;
        std::vector<std::string> args;
        // Taken by value because a placeholder is replaced by its real path before being passed
        // on.
        for (std::string a : c.args) {
            if (a == "REVERSE") a = dir.path("reverse.txt");
            if (a == "IDENTITY") a = dir.path("identity.kernel");
            if (a == "HALVE") a = dir.path("halve.kernel");
            if (a == "CENTRE") a = dir.path("centre.kernel");
            if (a == "FLAT") a = dir.path("flat.element");
            if (a == "PLUS50") a = dir.path("plus50.element");
            if (a == "CROSS") a = dir.path("cross.element");
            args.push_back(a);
        }
        // Must follow the same flag as the file name on the next line, or the rule would be
        // applied to pixels the tool never read.
        const PngFile &in = c.onUniform ? flat : random;
        args.push_back(dir.path(c.onUniform ? "uniform.png" : "random.png"));
        args.push_back(dir.path("out.png"));
        const Outcome r = qximg(args);
        // Fatal, so the first failing case ends the whole table instead of going on to compare an
        // output that may not belong to it.
        ASSERT_EQ(r.exit, 0) << c.args[0] << ": " << r.err;
        PngFile out;
        ASSERT_TRUE(readPng(dir.path("out.png"), out)) << c.args[0];
        ASSERT_EQ(out.width, in.width);
        ASSERT_EQ(out.height, in.height);
        // Cases with a null rule stop here: the exit code, a readable output and an unchanged size
        // are all they check.
        if (!c.rule) continue;
        for (int y = 0; y < in.height; ++y) {
            for (int x = 0; x < in.width; ++x) {
                // The argument count in the message tells apart cases of one operation: plain
                // remap has 2 arguments, remap limited to red has 4.
                ASSERT_EQ(out.color(x, y), c.rule(in.color(x, y))) << c.args[0] << " " << c.args.size() << " at " << x << "," << y;
            }
        }
    }
}

// Each row must be turned down with exit code 2, one line on the error stream that names the
// problem, and no output file.
TEST_F(ToolOperations, OutOfRangeArgumentsAreUsageErrors) {
    // The second member is a fragment that the message must contain, usually the argument's name
    // or its permitted range, so the wording around it may change freely.
    struct Bad {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"brightness", "1001"}, "out of range"},       {{"brightness", "-1001"}, "-1000 to 1000"},
        {{"brightness", "abc"}, "not a whole number"},  {{"brightness"}, "expects brightness CHANGE INPUT OUTPUT"},
        {{"contrast", "2000"}, "CHANGE"},               {{"posterize", "1"}, "LEVELS"},
        {{"threshold", "256"}, "0 to 255"},             {{"threshold", "0", "--high", "300"}, "--high"},
        {{"gamma", "0"}, "GAMMA"},                      {{"hue", "1000001"}, "ANGLE"},
        {{"saturation", "1001"}, "CHANGE"},             {{"noise", "1001"}, "RANGE"},
        {{"noise", "10", "--channel", "purple"}, "purple"}, {{"remap", "no-such-table.txt"}, "cannot be read"},
        {{"histo-contrast", "-1001"}, "CHANGE"},        {{"filter", "33"}, "predefined kernel"},
        {{"filter", "no-such-kernel"}, "cannot be read"}, {{"sharpen", "1001"}, "SHARPNESS"},
        {{"emboss", "8"}, "up-left"},                   {{"emboss", "sideways"}, "sideways"},
        {{"emboss", "up", "--depth", "1001"}, "DEPTH"}, {{"average", "0"}, "SIZE"},
        {{"median", "1001"}, "SIZE"},                   {{"mosaic", "0"}, "SIZE"},
        {{"morph", "8"}, "predefined element"},         {{"invert", "extra"}, "expects invert INPUT OUTPUT"},
        {{"invert", "--bogus", "1"}, "no option --bogus"}, {{"frobnicate"}, "not an operation"},
        {{"invert", "--region", "5,5,2,9"}, "RIGHT must exceed LEFT"}, {{"invert", "--region", "0,0,99,5"}, "outside"},
        {{"invert", "--region", "1,2,3"}, "LEFT,TOP,RIGHT,BOTTOM"}, {{"invert", "--quality", "0"}, "--quality"},
        {{"invert", "+", "+"}, "missing"}, {{"invert", "+"}, "not an operation"},
    };
    // Both paths are appended to every row, which decides what some rows mean. A lone "brightness"
    // ends up one operand short, "extra" gives invert one too many, and after "invert +" the input
    // path lands where an operation name belongs.
    for (const Bad &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(dir.path("random.png"));
        args.push_back(dir.path("out.png"));
        const Outcome r = qximg(args);
        EXPECT_EQ(r.exit, 2) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "") << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Exactly one newline: a second line, such as a usage text after the message, would fail
        // here.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
        // All rows share this output path and none may create it, so a file written by one row
        // also fails the rows after it.
        EXPECT_FALSE(exists(dir.path("out.png"))) << c.args[0];
    }
    // Kernel and element files that say something impossible.
    writeText(dir.path("five.kernel"), "1 2 3 4 5\n");
    // A divisor of zero has to be caught while the kernel file is read, before any pixel is
    // divided by it.
    writeText(dir.path("zero.kernel"), "divisor 0\n1\n");
    // Offsets are limited to -255 to 255, the largest difference between two 8-bit levels, so 300
    // is refused.
    writeText(dir.path("huge.element"), "maximum 300\n");
    // The deduced tuples all hold three const char pointers whatever the lengths of the strings;
    // one common type is what lets them share a braced list. Five weights fail because a kernel
    // must be square, and 5 is not a square number.
    for (const auto &[op, file, says] : {std::tuple{"filter", "five.kernel", "square"},
                                         std::tuple{"filter", "zero.kernel", "divisor"},
                                         std::tuple{"morph", "huge.element", "-255 to 255"}}) {
        const Outcome r = qximg({op, dir.path(file), dir.path("random.png"), dir.path("out.png")});
        EXPECT_EQ(r.exit, 2) << file;
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    }
    // The output format follows from the file name, so an extension the tool cannot write is a
    // usage error like a bad argument.
    const Outcome r = qximg({"invert", dir.path("random.png"), dir.path("out.bmp")});
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find("unknown output format"), std::string::npos) << r.err;
}

TEST_F(ToolOperations, PipelineRunsStepsInOrder) {
    // brightness then invert differs from invert then brightness.
    Outcome r = qximg({"brightness", "500", "+", "invert", dir.path("random.png"), dir.path("a.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    PngFile a;
    ASSERT_TRUE(readPng(dir.path("a.png"), a));
    // One row is enough to tell the orders apart. Level 100 is brightened to 228 and inverted to
    // 27, whereas inverting first gives 155, which brightening then takes to 255.
    for (int x = 0; x < random.width; ++x) {
        const Rgb want = each(random.color(x, 3), [](int v) { return 255 - std::min(255, v + 128); });
        ASSERT_EQ(a.color(x, 3), want);
    }
    // Two inversions cancel out and convert changes nothing, so a step skipped or run twice would
    // leave the image inverted.
    r = qximg({"invert", "+", "invert", "+", "convert", dir.path("random.png"), dir.path("b.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    PngFile b;
    ASSERT_TRUE(readPng(dir.path("b.png"), b));
    EXPECT_EQ(samePixels(random, b), "");
}

TEST_F(ToolOperations, RegionAndMaskLimitWhereTheOperationWrites) {
    // RIGHT and BOTTOM are exclusive: 2,3,10,9 covers columns 2 to 9 and rows 3 to 8, which is 48
    // pixels.
    Outcome r = qximg({"invert", "--region", "2,3,10,9", dir.path("random.png"), dir.path("region.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    PngFile out;
    ASSERT_TRUE(readPng(dir.path("region.png"), out));
    for (int y = 0; y < random.height; ++y) {
        for (int x = 0; x < random.width; ++x) {
            const bool inside = x >= 2 && x < 10 && y >= 3 && y < 9;
            const Rgb c = random.color(x, y);
            // Pixels outside are compared too, because the operation must leave them exactly as
            // they were.
            ASSERT_EQ(out.color(x, y), inside ? each(c, [](int v) { return 255 - v; }) : c) << x << "," << y;
        }
    }
    // A mask: inside where it is not black; with --region as well, both must hold.
    PngFile mask = randomPng(23, 17, PNG_COLOR_TYPE_GRAY, 1, 5);
    // The mask has the same 23 x 17 size as the image, which the tool insists on; the 5 x 5 one
    // further down is refused.
    ASSERT_TRUE(writePng(dir.path("mask.png"), mask));
    // The region spans the full height, so only its right edge at column 12 cuts into the mask.
    r = qximg({"invert", "--mask", dir.path("mask.png"), "--region", "0,0,12,17", dir.path("random.png"),
               dir.path("masked.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    ASSERT_TRUE(readPng(dir.path("masked.png"), out));
    for (int y = 0; y < random.height; ++y) {
        for (int x = 0; x < random.width; ++x) {
            // The expected area is the intersection: a white mask pixel in column 12 or beyond
            // stays untouched.
            const bool inside = mask.sample(x, y, 0) != 0 && x < 12;
            const Rgb c = random.color(x, y);
            ASSERT_EQ(out.color(x, y), inside ? each(c, [](int v) { return 255 - v; }) : c) << x << "," << y;
        }
    }
    // A mask of another size is neither stretched nor tiled. The message has to name its 5 x 5
    // size, and nothing is written.
    ASSERT_TRUE(writePng(dir.path("small-mask.png"), randomPng(5, 5, PNG_COLOR_TYPE_GRAY, 8, 1)));
    r = qximg({"invert", "--mask", dir.path("small-mask.png"), dir.path("random.png"), dir.path("x.png")});
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find("5 x 5"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(dir.path("x.png")));
}

TEST_F(ToolOperations, OneBitPagesDespeckleMorphAndDeskew) {
    // A white 1-bit page (1 = white) with one black speck.
    PngFile page;
    page.width = 40;
    page.height = 30;
    page.depth = 1;
    page.colorType = PNG_COLOR_TYPE_GRAY;
    // 40 pixels at one bit each fill exactly 5 bytes a row, so there are no padding bits to
    // consider.
    page.rows.assign(30, std::vector<uint8_t>(5, 0xFF));
    // The leftmost pixel is the highest bit. 0xEF is 1110 1111, whose clear bit is the fourth from
    // the left, so the pixel is 2 * 8 + 3 = 19.
    page.rows[12][2] = 0xEF;  // pixel (19, 12) black
    ASSERT_TRUE(writePng(dir.path("page.png"), page));
    // Counts black pixels and also demands that the output is still 1 bit deep, so an operation
    // that quietly widens the page fails even with the right count.
    auto blackPixels = [&](const std::string &file) {
        PngFile p;
        // EXPECT rather than ASSERT, since ASSERT returns without a value and would not compile in
        // a lambda that returns an int.
        EXPECT_TRUE(readPng(file, p));
        EXPECT_EQ(p.depth, 1) << file;
        int n = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) n += p.color(x, y)[0] == 0;
        return n;
    };
    if (toolHas("despeckle")) {
        ASSERT_EQ(qximg({"despeckle", dir.path("page.png"), dir.path("clean.png")}).exit, 0);
        EXPECT_EQ(blackPixels(dir.path("clean.png")), 0);
    }
    if (toolHas("morph")) {
        ASSERT_EQ(qximg({"morph", "min-square", dir.path("page.png"), dir.path("grown.png")}).exit, 0);
        // The minimum spreads black to every pixel whose 3 x 3 square touches the speck. The speck
        // lies well away from the edges, so all nine of them are on the page.
        EXPECT_EQ(blackPixels(dir.path("grown.png")), 9);
        ASSERT_EQ(qximg({"morph", "max-square", dir.path("page.png"), dir.path("gone.png")}).exit, 0);
        // Every 3 x 3 square around or beside the speck also holds white, so the maximum wipes it
        // out.
        EXPECT_EQ(blackPixels(dir.path("gone.png")), 0);
    }
    if (toolHas("deskew")) {
        // The tool draws its own tilted test page. The angle is given in hundredths, so -300 is a
        // tilt of three degrees.
        Outcome r = qximg({"sample", "page", dir.path("tilted.png"), "--size", "1240x1754", "--angle", "-300"});
        ASSERT_EQ(r.exit, 0) << r.err;
        r = qximg({"deskew", dir.path("tilted.png"), dir.path("straight.tif")});
        ASSERT_EQ(r.exit, 0) << r.err;
        // The report gives the angle it found right after the first opening bracket; stoi reads
        // the sign and digits and stops at the next other character.
        const size_t at = r.out.find("(");
        ASSERT_NE(at, std::string::npos) << r.out;
        // The angle is an estimate, so anything from -345 to -255 passes.
        EXPECT_NEAR(std::stoi(r.out.substr(at + 1)), -300, 45) << r.out;
    }
}

TEST_F(ToolOperations, InfoTellsSizeDepthPaletteGrayKindAndColours) {
    // 11 entries are fewer than the 16 that 4 bits allow, so the report must give the palette's
    // real size and not the one implied by the depth.
    ASSERT_TRUE(writePng(dir.path("pal.png"), randomPng(8, 4, PNG_COLOR_TYPE_PALETTE, 4, 3, 11)));
    ASSERT_TRUE(writePng(dir.path("gray.png"), randomPng(8, 4, PNG_COLOR_TYPE_GRAY, 8, 3)));
    // All three files go into one call and share one output, so each text below may come from any
    // of them.
    const Outcome r = qximg({"info", dir.path("pal.png"), dir.path("gray.png"), dir.path("random.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("size:        8 x 4 pixels"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("4 bits per pixel, palette of 11 entries"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("gray kind:   1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("24 bits per pixel"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("colours:"), std::string::npos) << r.out;
    const Outcome bad = qximg({"info", dir.path("random.png"), dir.path("missing.png")});
    // An input image that cannot be opened gives 1, whereas 2 is kept for wrong arguments,
    // including a table or kernel file that cannot be read.
    EXPECT_EQ(bad.exit, 1);
    EXPECT_NE(bad.err.find("missing.png"), std::string::npos) << bad.err;
}

TEST_F(ToolOperations, HistogramTableAndPlot) {
    const PngFile gray = randomPng(31, 9, PNG_COLOR_TYPE_GRAY, 8, 17);
    ASSERT_TRUE(writePng(dir.path("gray.png"), gray));
    const Outcome r = qximg({"histogram", dir.path("gray.png"), "--plot", dir.path("plot.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    // Counted from the samples in memory, so that the expected table does not depend on the tool's
    // own reading.
    std::vector<uint32_t> want(256, 0);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 31; ++x) ++want[gray.sample(x, y, 0)];
    for (int v = 0; v < 256; ++v) {
        // The newline on both sides makes the match exact: without them "5 1" would also be found
        // in "15 1" or "5 12". Levels that do not occur must be listed with 0, and level 0 needs
        // some line before it.
        std::string line = "\n";
        line.append(std::to_string(v)).append(" ").append(std::to_string(want[v])).append("\n");
        ASSERT_NE(r.out.find(line), std::string::npos) << "level " << v;
    }
    PngFile plot;
    ASSERT_TRUE(readPng(dir.path("plot.png"), plot));
    EXPECT_EQ(plot.width, 514);
    EXPECT_EQ(plot.height, 202);
    // The region holds the single pixel (0, 0), so the line for its red value must show a count of
    // 1.
    const Outcome channel = qximg({"histogram", dir.path("random.png"), "--channel", "red", "--region", "0,0,1,1"});
    ASSERT_EQ(channel.exit, 0) << channel.err;
    std::string line = "\n";
    line.append(std::to_string(random.color(0, 0)[0])).append(" 1\n");
    EXPECT_NE(channel.out.find(line), std::string::npos) << channel.out;
    // The image has no alpha, and asking for that channel is a usage error.
    EXPECT_EQ(qximg({"histogram", dir.path("random.png"), "--channel", "alpha"}).exit, 2);
}

TEST_F(ToolOperations, SeparateAndMergeGiveBackTheImage) {
    // The test feeds the output of one operation into the other, so it needs both of them.
    if (!toolHas("separate") || !toolHas("merge")) GTEST_SKIP() << "colour planes are not in this build";
    Outcome r = qximg({"separate", "bgr", dir.path("random.png"), dir.path("plane.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    PngFile red;
    // The colour's name is inserted before the extension: plane.png gives plane-red.png,
    // plane-green.png and plane-blue.png.
    ASSERT_TRUE(readPng(dir.path("plane-red.png"), red));
    EXPECT_EQ(red.colorType, PNG_COLOR_TYPE_GRAY);
    for (int x = 0; x < random.width; ++x) EXPECT_EQ(red.sample(x, 5, 0), random.color(x, 5)[0]);
    // The planes must come in the order the model names them, blue first. Swapping two files would
    // swap those channels in the merged image.
    r = qximg({"merge", "bgr", dir.path("plane-blue.png"), dir.path("plane-green.png"), dir.path("plane-red.png"),
               dir.path("merged.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    PngFile merged;
    ASSERT_TRUE(readPng(dir.path("merged.png"), merged));
    EXPECT_EQ(samePixels(random, merged), "");
    EXPECT_EQ(qximg({"separate", "lab", dir.path("random.png"), dir.path("x.png")}).exit, 2);
    EXPECT_EQ(qximg({"merge", "cmyk", dir.path("plane-blue.png"), dir.path("x.png")}).exit, 2);
}

TEST_F(ToolOperations, MissingOperationsSaySo) {
    // In a build with every operation the loop checks nothing. Operations that need an argument
    // are called without it here, so the tool has to report that they are missing before it counts
    // operands.
    for (const char *op : {"invert", "brightness", "contrast", "posterize", "threshold", "gamma", "hue",
                           "saturation", "noise", "remap", "equalize", "stretch", "histo-contrast", "filter",
                           "sharpen", "emboss", "average", "median", "mosaic", "despeckle", "deskew", "morph"}) {
        if (toolHas(op)) continue;
        const Outcome r = qximg({op, dir.path("random.png"), dir.path("out.png")});
        EXPECT_EQ(r.exit, 2) << op;
        EXPECT_NE(r.err.find("is not available in this build"), std::string::npos) << r.err;
    }
}

// Needs no fixture, since help reads and writes no files.
TEST(ToolHelp, EveryArgumentWithItsRangeAndUnit) {
    Outcome r = qximg({"--help"});
    ASSERT_EQ(r.exit, 0);
    for (const char *op : {"invert", "brightness CHANGE", "histo-contrast", "filter KERNEL", "morph ELEMENT",
                           "deskew", "batch", "sample page", "--region", "--mask"}) {
        EXPECT_NE(r.out.find(op), std::string::npos) << op;
    }
    r = qximg({"brightness", "--help"});
    ASSERT_EQ(r.exit, 0);
    // Matches the column spacing as well, so changing the layout of the help text means changing
    // this line.
    EXPECT_NE(r.out.find("CHANGE             -1000 to 1000, thousandths"), std::string::npos) << r.out;
    r = qximg({"filter", "--help"});
    EXPECT_NE(r.out.find("laplacian-8 (17)"), std::string::npos) << r.out;
    r = qximg({"emboss", "--help"});
    EXPECT_NE(r.out.find("--depth DEPTH"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0 to 1000"), std::string::npos) << r.out;
    r = qximg({"help", "sample"});
    EXPECT_NE(r.out.find("--angle HUNDREDTHS"), std::string::npos) << r.out;
    // Without arguments the usage text goes to the error stream with exit code 2; when asked for
    // with --help it goes to standard output with 0.
    r = qximg({});
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
}

}  // namespace
