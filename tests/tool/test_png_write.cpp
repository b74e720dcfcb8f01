// PNG writing through both encoders (whole image by libdeflate, row by row
// by libpng) and every compression level: each kind of image decodes with
// libpng to exactly the pixels and palette written; the adaptive filter
// really uses every filter type on 8-bit rows and none on packed and palette
// rows; --compression reaches the writer and refuses what it cannot take.
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "image_files.h"
#include "io/formats.h"
#include "tool_runner.h"

namespace {

using qxtool::PngEncoder;
using qxtool::PngOptions;
using tooltest::PngFile;
using tooltest::Scratch;

// One pixel format to write. The tests make an image with randomPng, store it with writePng, pass
// it through the tool with rewrite, and decode the result with readPng to compare it with the
// original; idatChunks, imageData and filterTypes look at the compressed data underneath.
// paletteCount is 0 for kinds without a palette.
struct Kind {
    const char *name;
    int colorType, depth, paletteCount;
};

// Several palettes are shorter than their depth allows, such as 3 colours of 4 at 2 bits and 11 of
// 16 at 4 bits, so a writer that padded the palette would be noticed.
const Kind kKinds[] = {
    {"gray1", PNG_COLOR_TYPE_GRAY, 1, 0},         {"gray2", PNG_COLOR_TYPE_GRAY, 2, 0},
    {"gray4", PNG_COLOR_TYPE_GRAY, 4, 0},         {"gray8", PNG_COLOR_TYPE_GRAY, 8, 0},
    {"pal1", PNG_COLOR_TYPE_PALETTE, 1, 2},       {"pal2", PNG_COLOR_TYPE_PALETTE, 2, 3},
    {"pal4", PNG_COLOR_TYPE_PALETTE, 4, 11},      {"pal8", PNG_COLOR_TYPE_PALETTE, 8, 200},
    {"pal8full", PNG_COLOR_TYPE_PALETTE, 8, 256}, {"rgb8", PNG_COLOR_TYPE_RGB, 8, 0},
    {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, 0},    {"grayalpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 0},
};

const PngOptions kEncoders[] = {
    {0, PngEncoder::Deflate}, {1, PngEncoder::Deflate}, {6, PngEncoder::Deflate},
    {9, PngEncoder::Deflate}, {1, PngEncoder::Libpng},  {6, PngEncoder::Libpng},
};

// Names an encoder setting in failure messages, for example "libdeflate level 6".
std::string describe(const PngOptions &o) {
    return std::string(o.encoder == PngEncoder::Deflate ? "libdeflate" : "libpng") + " level " +
           std::to_string(o.compression);
}

// Reads `in` with the tool's reader and writes it to `out` with `options`.
void rewrite(const std::string &in, const std::string &out, const PngOptions &options) {
    qxtool::Image image;
    qxtool::Outcome r = qxtool::readImage(in, image);
    // ASSERT leaves only this function, which is why it returns void. The test is marked as
    // failed, but its caller carries on with the next statement.
    ASSERT_TRUE(r.ok()) << r.message;
    qxtool::WriteOptions write;
    write.png = options;
    r = qxtool::writeImage(image, out, write);
    ASSERT_TRUE(r.ok()) << r.message;
}

// pngcheck's verdict where it is installed (scripts/setup.sh installs it).
void expectValid(const std::string &path, const std::string &what) {
    // Without pngcheck this returns without checking anything, so the tests still run on machines
    // that lack it.
    if (!tooltest::exists("/usr/bin/pngcheck")) return;
    const tooltest::Outcome r = tooltest::program("/usr/bin/pngcheck", {"-q", path});
    EXPECT_EQ(r.exit, 0) << what << ": " << r.out << r.err;
}

// The payloads of a PNG's IDAT chunks, in order.
std::vector<std::vector<uint8_t>> idatChunks(const std::string &path) {
    const std::vector<uint8_t> file = tooltest::readBytes(path);
    std::vector<std::vector<uint8_t>> chunks;
    // Starts after the 8-byte signature. A chunk takes 12 bytes besides its data (length, type and
    // CRC), so an IHDR of 13 bytes moves the position from 8 to 33. The condition keeps the length
    // and type reads inside the file.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t n = (uint32_t{file[at]} << 24) | (uint32_t{file[at + 1]} << 16) |
                           (uint32_t{file[at + 2]} << 8) | file[at + 3];
        // A chunk that claims more bytes than the file has left ends the walk, and the chunks
        // found before it are still returned.
        if (at + 12 + n > file.size()) break;
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) chunks.emplace_back(&file[at + 8], &file[at + 8] + n);
        at += 12 + n;
    }
    return chunks;
}

// The image data inflated: one filter byte, then the row's bytes, for every row.
std::vector<uint8_t> imageData(const std::string &path, size_t rawSize) {
    std::vector<uint8_t> z;
    // The chunks are pieces of one zlib stream, so they must be joined in file order before
    // inflating.
    for (const std::vector<uint8_t> &chunk : idatChunks(path)) z.insert(z.end(), chunk.begin(), chunk.end());
    std::vector<uint8_t> raw(rawSize);
    uLongf size = rawSize;
    // The data must inflate to exactly rawSize bytes: more makes uncompress fail for lack of room,
    // and less shows in size. Either way the result is empty.
    if (uncompress(raw.data(), &size, z.data(), z.size()) != Z_OK || size != rawSize) raw.clear();
    return raw;
}

// Collects the distinct filter bytes, which sit at the start of each stride of row bytes plus one.
// This holds for files without interlacing. If the data did not inflate the set is empty, which
// matches none of the sets the tests expect.
std::set<int> filterTypes(const std::string &path, const PngFile &png) {
    const size_t stride = png.rowBytes() + 1;
    const std::vector<uint8_t> raw = imageData(path, stride * static_cast<size_t>(png.height));
    std::set<int> types;
    for (size_t y = 0; !raw.empty() && y < static_cast<size_t>(png.height); ++y) types.insert(raw[y * stride]);
    return types;
}

// A plain loop over the kinds rather than parameters: it runs in file order,
// before tests that leave this process marked as exiting.
TEST(PngWrite, EveryKindEncoderAndLevelDecodesToThePixelsWritten) {
    for (const Kind &k : kKinds) {
        Scratch dir;
        // Tiny, odd and byte-straddling widths; single rows and several.
        const int sizes[][2] = {{1, 1}, {3, 5}, {9, 2}, {33, 7}, {260, 3}};
        for (const auto &size : sizes) {
            // The seed comes from the size, so a failure can be repeated: 33x7 uses 33 * 31 + 7 =
            // 1030. A width of 9 leaves a single pixel in the second byte of a 1-bit row.
            const PngFile original = tooltest::randomPng(size[0], size[1], k.colorType, k.depth,
                                                         static_cast<uint32_t>(size[0] * 31 + size[1]), k.paletteCount);
            ASSERT_TRUE(tooltest::writePng(dir.path("in.png"), original));
            for (const PngOptions &options : kEncoders) {
                const std::string what = std::string(k.name) + " " + std::to_string(size[0]) + "x" +
                                         std::to_string(size[1]) + ", " + describe(options);
                rewrite(dir.path("in.png"), dir.path("out.png"), options);
                PngFile got;
                ASSERT_TRUE(tooltest::readPng(dir.path("out.png"), got)) << what;
                EXPECT_EQ(tooltest::sameColors(original, got), "") << what;
                // The output has four channels where the original has two, so samePixels is not
                // used here. Alpha is compared directly instead, channel 3 of the output with
                // channel 1 of the original.
                if (k.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {  // held and written as R, G, B, A
                    ASSERT_EQ(got.colorType, PNG_COLOR_TYPE_RGB_ALPHA) << what;
                    for (int y = 0; y < got.height; ++y) {
                        for (int x = 0; x < got.width; ++x) {
                            ASSERT_EQ(got.sample(x, y, 3), original.sample(x, y, 1)) << what << " alpha at " << x << "," << y;
                        }
                    }
                } else {
                    EXPECT_EQ(tooltest::samePixels(original, got), "") << what;
                }
                if (k.colorType == PNG_COLOR_TYPE_PALETTE) {
                    // The count is compared first, so that a padded or shortened palette shows as
                    // two numbers before the full lists are printed.
                    EXPECT_EQ(got.palette.size(), original.palette.size()) << what;
                    EXPECT_EQ(got.palette, original.palette) << what;
                }
                // pngcheck is a separate process, so only the 1x1 and 260x3 files are passed to
                // it.
                if (size[0] == 1 || size[0] == 260) expectValid(dir.path("out.png"), what);
            }
        }
    }
}

TEST(PngWriteSamples, SixteenBitsAreReducedAndAlphaKept) {
    Scratch dir;
    const struct {
        int colorType, channels;
    } kinds[] = {{PNG_COLOR_TYPE_GRAY, 1}, {PNG_COLOR_TYPE_RGB, 3}, {PNG_COLOR_TYPE_RGB_ALPHA, 4},
                 {PNG_COLOR_TYPE_GRAY_ALPHA, 2}};
    for (const auto &kind : kinds) {
        const PngFile original = tooltest::randomPng(13, 4, kind.colorType, 16, 5);
        ASSERT_TRUE(tooltest::writePng(dir.path("in.png"), original));
        for (const PngOptions &options : {PngOptions{6, PngEncoder::Deflate}, PngOptions{6, PngEncoder::Libpng}}) {
            const std::string what = "colour type " + std::to_string(kind.colorType) + ", " + describe(options);
            rewrite(dir.path("in.png"), dir.path("out.png"), options);
            PngFile got;
            ASSERT_TRUE(tooltest::readPng(dir.path("out.png"), got)) << what;
            // The expected values below are on the 0 to 255 scale, so the depth has to be settled
            // before any sample is compared.
            ASSERT_EQ(got.depth, 8) << what;
            for (int y = 0; y < original.height; ++y) {
                for (int x = 0; x < original.width; ++x) {
                    // Runs over the channels of the original. For gray with alpha, only R and A of
                    // the output are therefore compared, not G and B.
                    for (int c = 0; c < kind.channels; ++c) {
                        // Gray + alpha comes back as R, G, B, A.
                        const int gc = kind.channels == 2 ? (c == 0 ? 0 : 3) : c;
                        const uint32_t v = original.sample(x, y, c);
                        // Scales 0..65535 to 0..255, rounded to nearest: 128 gives 65407 / 65535 =
                        // 0 and 129 gives 65662 / 65535 = 1. Keeping just the high byte would
                        // differ, as 255 must become 1 here and not 0. The largest product, 65535
                        // * 255, fits in 32 bits.
                        ASSERT_EQ(got.sample(x, y, gc), (v * 255 + 32767) / 65535) << what << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

// Rows built so that each filter alone predicts them exactly, most after a
// random row: zeros (None, which wins ties), a copy of the row above (Up), each byte
// the average or the Paeth prediction of its left and upper neighbours
// (Average, Paeth), a ramp rising by one (Sub).
PngFile filterFriendly(int colorType) {
    PngFile p;
    p.width = 301;
    p.height = 48;
    p.colorType = colorType;
    p.depth = 8;
    const size_t bpp = p.channels(), n = p.rowBytes();
    uint32_t seed = 12345;
    // A small generator with a fixed start, so the image is the same on every run. It keeps its
    // state by reference, and the multiplication wraps as unsigned arithmetic does.
    auto random = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    // The order of the tests settles ties as PNG requires: left, then up, then upper left. With a
    // = 50, b = 60, c = 52 the estimate is 58, the distances are 8, 2 and 6, and the result is b.
    auto paeth = [](int a, int b, int c) {
        const int q = a + b - c, pa = std::abs(q - a), pb = std::abs(q - b), pc = std::abs(q - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    };
    for (int y = 0; y < p.height; ++y) {
        const std::vector<uint8_t> up = y > 0 ? p.rows.back() : std::vector<uint8_t>(n, 0);
        std::vector<uint8_t> row(n);
        for (size_t i = 0; i < n; ++i) {
            // The left neighbour is a whole pixel back, 3 bytes for RGB, and neighbours outside
            // the image count as 0. The row has to be filled from left to right because a is read
            // from the bytes just made.
            const int a = i >= bpp ? row[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
            // Rows 0, 2 and 5 of each group of eight are random, and rows 1, 3 and 6 build on
            // them. Row 4 averages over row 3, the copy of row 2. The 48 rows give six such
            // groups.
            switch (y % 8) {
            case 1: row[i] = 0; break;
            case 3: row[i] = up[i]; break;
            // The sum is taken as int, so it does not wrap before halving: 255 and 255 average to
            // 255.
            case 4: row[i] = static_cast<uint8_t>((a + b) >> 1); break;
            case 6: row[i] = static_cast<uint8_t>(paeth(a, b, c)); break;
            // The first pixel has no left neighbour and is random. After it each byte is one more
            // than its neighbour, wrapping from 255 to 0, so Sub leaves 1 throughout the rest of
            // the row.
            case 7: row[i] = static_cast<uint8_t>(i >= bpp ? a + 1 : random()); break;
            default: row[i] = random(); break;
            }
        }
        p.rows.push_back(row);
    }
    return p;
}

TEST(PngWriteFilters, EightBitRowsUseEveryFilterAndDecodeExactly) {
    Scratch dir;
    for (int colorType : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
        const PngFile original = filterFriendly(colorType);
        ASSERT_TRUE(tooltest::writePng(dir.path("in.png"), original));
        for (int level : {1, 6}) {
            const std::string what = "colour type " + std::to_string(colorType) + ", level " + std::to_string(level);
            rewrite(dir.path("in.png"), dir.path("out.png"), {level, PngEncoder::Deflate});
            PngFile got;
            ASSERT_TRUE(tooltest::readPng(dir.path("out.png"), got)) << what;
            EXPECT_EQ(tooltest::samePixels(original, got), "") << what;
            // Checks that all five types occur somewhere in the file, not which row received which
            // type.
            EXPECT_EQ(filterTypes(dir.path("out.png"), got), (std::set<int>{0, 1, 2, 3, 4})) << what;
        }
    }
}

TEST(PngWriteFilters, PackedAndPaletteRowsAreNotFiltered) {
    Scratch dir;
    for (const Kind &k : {Kind{"gray1", PNG_COLOR_TYPE_GRAY, 1, 0}, Kind{"gray4", PNG_COLOR_TYPE_GRAY, 4, 0},
                          Kind{"pal8", PNG_COLOR_TYPE_PALETTE, 8, 256}}) {
        const PngFile original = tooltest::randomPng(70, 9, k.colorType, k.depth, 3, k.paletteCount);
        ASSERT_TRUE(tooltest::writePng(dir.path("in.png"), original));
        rewrite(dir.path("in.png"), dir.path("out.png"), {6, PngEncoder::Deflate});
        PngFile got;
        ASSERT_TRUE(tooltest::readPng(dir.path("out.png"), got)) << k.name;
        // The set must hold exactly type 0. Data that failed to inflate gives an empty set and
        // fails as well.
        EXPECT_EQ(filterTypes(dir.path("out.png"), got), std::set<int>{0}) << k.name;
    }
}

// Above the whole-image limit (64 MiB of filtered rows) the rows go through
// libpng; the file must be as exact as below it.
TEST(PngWriteSizes, AnImageAboveTheWholeImageLimitIsWrittenExactly) {
    Scratch dir;
    // With a filter byte per row this is 8200 * 8201 = 67248200 bytes, just above the limit of
    // 67108864. A smaller size could fall below it and no longer test this path.
    const int32_t w = 8200, h = 8200;  // 8-bit gray: 67 MB filtered
    // Rows are computed on demand, once for writing and again for checking, so the test needs no
    // second copy of the image for the expected pixels. The largest x * y, 8199 squared, still
    // fits in 32 bits.
    auto rowAt = [=](int32_t y) {
        std::vector<uint8_t> row(static_cast<size_t>(w));
        for (int32_t x = 0; x < w; ++x) row[static_cast<size_t>(x)] = static_cast<uint8_t>((x >> 3) + y * 7 + ((x * y) >> 11));
        return row;
    };
    qxtool::Image image;
    ASSERT_EQ(image.make(w, h, 0, ZO_ORDER_RGB), RC_SUCCESS);
    for (int32_t y = 0; y < h; ++y) {
        ASSERT_EQ(Zo_WriteBitmapRow(image.desc(), rowAt(y).data(), y, static_cast<uint32_t>(w)), w);
    }
    qxtool::WriteOptions options;
    options.png = {1, PngEncoder::Deflate};
    const qxtool::Outcome r = qxtool::writeImage(image, dir.path("big.png"), options);
    ASSERT_TRUE(r.ok()) << r.message;
    PngFile got;
    ASSERT_TRUE(tooltest::readPng(dir.path("big.png"), got));
    // The size is settled first because the loop below indexes got.rows by the expected height.
    ASSERT_EQ(got.width, w);
    ASSERT_EQ(got.height, h);
    for (int32_t y = 0; y < h; ++y) ASSERT_EQ(got.rows[static_cast<size_t>(y)], rowAt(y)) << "row " << y;
}

// Random colour does not compress: its image data fills more than one IDAT
// chunk, and the pieces must join up again.
TEST(PngWriteSizes, ImageDataOfSeveralChunksDecodesExactly) {
    Scratch dir;
    // Each row takes 701 * 3 + 1 = 2104 bytes, so 530 rows make 1115120, more than the 1048576
    // that one chunk holds. The image must stay above that size even after compression.
    const PngFile original = tooltest::randomPng(701, 530, PNG_COLOR_TYPE_RGB, 8, 11);  // 1.1 MB of rows
    ASSERT_TRUE(tooltest::writePng(dir.path("in.png"), original));
    for (int level : {0, 1}) {
        rewrite(dir.path("in.png"), dir.path("out.png"), {level, PngEncoder::Deflate});
        const std::vector<std::vector<uint8_t>> chunks = idatChunks(dir.path("out.png"));
        // ASSERT rather than EXPECT, since front() below needs a list that is not empty.
        ASSERT_GE(chunks.size(), 2u) << "level " << level;
        // The first chunk must be filled to exactly 1 MiB, with the remainder in what follows.
        EXPECT_EQ(chunks.front().size(), size_t{1} << 20) << "level " << level;
        PngFile got;
        ASSERT_TRUE(tooltest::readPng(dir.path("out.png"), got)) << "level " << level;
        EXPECT_EQ(tooltest::samePixels(original, got), "") << "level " << level;
        expectValid(dir.path("out.png"), "level " + std::to_string(level));
    }
}

TEST(PngCompressionOption, LevelsAndNamesParseAndOthersAreUsageErrors) {
    const struct {
        const char *text;
        int level;  // -1: refused
    } cases[] = {{"0", 0}, {"1", 1}, {"9", 9}, {"fast", 1}, {"default", qxtool::kPngDefaultCompression},
                 {"best", 9}, {"10", -1}, {"-1", -1}, {"", -1}, {"x", -1}, {"1.5", -1}, {"Fast", -1}};
    for (const auto &c : cases) {
        // No case expects -7, so a parser that reported success without setting the level would
        // fail the comparison below.
        int level = -7;
        const qxtool::Outcome r = qxtool::parsePngCompression(c.text, level);
        // A refusal must be a usage error that names the option. The cases cover numbers just
        // outside 0 to 9, empty text, a fraction and a name in the wrong letter case.
        if (c.level < 0) {
            EXPECT_EQ(r.exit, qxtool::Exit::Usage) << c.text;
            EXPECT_NE(r.message.find("--compression"), std::string::npos) << r.message;
        } else {
            EXPECT_TRUE(r.ok()) << c.text;
            EXPECT_EQ(level, c.level) << c.text;
        }
    }
}

TEST(PngCompressionOption, TheToolWritesSmallerFilesAtHigherLevels) {
    Scratch dir;
    const tooltest::Outcome made = tooltest::qximg({"sample", "page", dir.path("page.png"), "--size", "600x800"});
    ASSERT_EQ(made.exit, 0) << made.err;
    // Filled in the order of the loop, so the checks below read index 0 as level 0, 1 as fast and
    // 2 as best.
    std::vector<size_t> sizes;
    for (const char *level : {"0", "fast", "best"}) {
        const std::string out = dir.path(std::string("out-") + level + ".png");
        const tooltest::Outcome r = tooltest::qximg({"invert", dir.path("page.png"), out, "--compression", level});
        ASSERT_EQ(r.exit, 0) << r.err;
        sizes.push_back(tooltest::readBytes(out).size());
        expectValid(out, level);
    }
    // Even at one bit per pixel the rows take 600 * 800 / 8 = 60000 bytes, and stored data cannot
    // be smaller than that.
    EXPECT_GT(sizes[0], 600u * 800u / 8u);  // stored: every row's bytes
    EXPECT_LT(sizes[1], sizes[0]);
    EXPECT_LT(sizes[2], sizes[1]);

    // A level out of range must end the tool with exit code 2, quote the option with its value,
    // and leave no output file behind.
    const tooltest::Outcome bad = tooltest::qximg({"invert", dir.path("page.png"), dir.path("bad.png"), "--compression", "11"});
    EXPECT_EQ(bad.exit, 2);
    EXPECT_NE(bad.err.find("--compression 11"), std::string::npos) << bad.err;
    EXPECT_FALSE(tooltest::exists(dir.path("bad.png")));
}

}  // namespace
