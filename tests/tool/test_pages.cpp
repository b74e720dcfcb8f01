// Multi-page TIFF through the tool: every page kept with its own depth,
// compression, resolution and orientation; --pages choosing where the
// operations run; single-image outputs taking one page or one file per
// page; the reader's strip, tile, plane and CMYK paths; a damaged later page
// failing the whole file.
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <algorithm>

#include <gtest/gtest.h>

#include "image_files.h"
#include "tool_runner.h"

using namespace tooltest;

namespace {

// A palette page whose 16-bit map holds 8-bit values times 257 (as the tool writes them).
TiffFile palettePage(uint32_t w, uint32_t h, uint32_t seed) {
    TiffFile t = randomTiff(w, h, 4, 1, PHOTOMETRIC_PALETTE, seed);
    // The map lists all 16 reds, then the greens, then the blues. Entry 1 of green with seed 4 is
    // 37 + 91 + 4 = 132, and 132 * 257 = 0x8484 repeats the byte in both halves, so it survives
    // being cut to 8 bits and widened again.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 16; ++i) t.map.push_back(static_cast<uint16_t>(((i * 37 + c * 91 + seed) % 256) * 257));
    return t;
}

// Four pages that differ in depth, colour kind, compression, layout and resolution, so a setting
// carried over from one page to the next becomes visible. The info test counts on there being
// four.
std::vector<TiffFile> mixedPages() {
    TiffFile bilevel = randomTiff(45, 19, 1, 1, PHOTOMETRIC_MINISWHITE, 1);
    // CCITT G4 can code only 1-bit pages, which ties it to this one.
    bilevel.compression = COMPRESSION_CCITTFAX4;
    bilevel.dpi = 300;
    TiffFile gray = randomTiff(37, 11, 8, 1, PHOTOMETRIC_MINISBLACK, 2);
    gray.compression = COMPRESSION_LZW;
    gray.dpi = 150;
    // Tag 4 turns the rows upside down without exchanging the axes. Such a tag is kept with the
    // rows as stored, unlike tags 5 to 8, which are turned upright.
    gray.orientation = ORIENTATION_BOTLEFT;
    TiffFile rgb = randomTiff(37, 21, 8, 3, PHOTOMETRIC_RGB, 3);
    // 37 x 21 is no multiple of 16, so the last tiles in both directions are partly padding that
    // must not reach the rows.
    rgb.tileWidth = rgb.tileHeight = 16;
    rgb.dpi = 72;
    TiffFile palette = palettePage(9, 5, 4);
    palette.compression = COMPRESSION_PACKBITS;
    return {bilevel, gray, rgb, palette};
}

TEST(ToolPages, EveryPageKeepsItsDepthCompressionResolutionAndOrientation) {
    Scratch dir;
    const std::vector<TiffFile> pages = mixedPages();
    ASSERT_TRUE(writeTiffPages(dir.path("in.tif"), pages));
    const Outcome r = qximg({"convert", dir.path("in.tif"), dir.path("out.tif")});
    ASSERT_EQ(r.exit, 0) << r.err;
    std::vector<TiffFile> got;
    ASSERT_TRUE(readTiffPages(dir.path("out.tif"), got));
    // Fatal, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(got.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        const TiffFile &want = pages[i], &page = got[i];
        EXPECT_EQ(page.width, want.width);
        EXPECT_EQ(page.height, want.height);
        EXPECT_EQ(page.bps, want.bps);
        EXPECT_EQ(page.spp, want.spp);
        EXPECT_EQ(page.photometric, want.photometric);
        EXPECT_EQ(page.compression, want.compression);
        EXPECT_EQ(page.orientation, want.orientation);
        EXPECT_EQ(page.dpi, want.dpi);
        // Empty for pages without a palette, so this also checks that none has gained one.
        EXPECT_EQ(page.map, want.map);
        EXPECT_EQ(page.rows, want.rows);
    }
}

TEST(ToolPages, SelectedPagesRunTheOperationsTheOthersStayAsTheyWere) {
    Scratch dir;
    std::vector<TiffFile> pages;
    for (uint32_t i = 0; i < 3; ++i) pages.push_back(randomTiff(13, 7, 8, 1, PHOTOMETRIC_MINISBLACK, 10 + i));
    ASSERT_TRUE(writeTiffPages(dir.path("in.tif"), pages));
    // Brightness 0 changes nothing, so the expected result stays a plain inversion although two
    // steps run on pages 2 and 3.
    const Outcome r = qximg({"invert", "+", "brightness", "0", dir.path("in.tif"), dir.path("out.tif"), "--pages", "2-3"});
    ASSERT_EQ(r.exit, 0) << r.err;
    std::vector<TiffFile> got;
    ASSERT_TRUE(readTiffPages(dir.path("out.tif"), got));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].rows, pages[0].rows);
    // Intensities as shown (an inverted gray palette may be written as min-is-white).
    auto shown = [](const TiffFile &t) {
        std::vector<std::vector<uint8_t>> rows = t.rows;
        // Where 0 means white, the stored value is the complement of the one shown, so 55 is
        // displayed as 200. Comparing shown values accepts either way of writing the same picture.
        if (t.photometric == PHOTOMETRIC_MINISWHITE)
            for (auto &row : rows)
                for (uint8_t &v : row) v = static_cast<uint8_t>(255 - v);
        return rows;
    };
    // The first page was not selected, so even its way of storing gray has to stay.
    EXPECT_EQ(got[0].photometric, PHOTOMETRIC_MINISBLACK);
    for (size_t i = 1; i < 3; ++i) {
        std::vector<std::vector<uint8_t>> inverted = pages[i].rows;
        for (auto &row : inverted)
            for (uint8_t &v : row) v = static_cast<uint8_t>(255 - v);
        EXPECT_EQ(shown(got[i]), inverted) << "page " << i + 1;
    }
}

TEST(ToolPages, SingleImageOutputsTakeOnePageOrOneFilePerPage) {
    Scratch dir;
    std::vector<TiffFile> pages;
    // The widths 6, 7 and 8 make a page exported under the wrong number fail on its row length.
    for (uint32_t i = 0; i < 3; ++i) pages.push_back(randomTiff(6 + i, 4, 8, 1, PHOTOMETRIC_MINISBLACK, 20 + i));
    ASSERT_TRUE(writeTiffPages(dir.path("in.tif"), pages));
    struct Case {
        const char *output;
        std::vector<std::string> options;
        int exit;
        std::vector<std::string> files;  // written, besides in.tif
        const char *says;
    };
    // A page list that is wrong in itself, such as 2-1 or 0, gives 2. One that only proves
    // impossible against this file, such as page 4 of three, gives 1. In a pattern the number is
    // that of the page in the input, so pages 1 and 3 give p1 and p3 and not p1 and p2.
    const Case cases[] = {
        {"out.png", {}, 1, {}, "--pages N"},
        {"out.jpg", {"--pages", "1,2"}, 1, {}, "%d"},
        {"out.png", {"--pages", "2"}, 0, {"out.png"}, ""},
        {"page-%02d.png", {}, 0, {"page-01.png", "page-02.png", "page-03.png"}, ""},
        {"p%d.pgm", {"--pages", "1,3"}, 0, {"p1.pgm", "p3.pgm"}, ""},
        {"out.tif", {"--pages", "4"}, 1, {}, "has no page 4"},
        {"out.tif", {"--pages", "2-1"}, 2, {}, "--pages 2-1"},
        {"out.tif", {"--pages", "0"}, 2, {}, "--pages 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.output) + (c.options.empty() ? "" : " " + c.options[1]));
        // A new directory for each case, so that the names found afterwards come from this call
        // alone.
        Scratch out;
        std::vector<std::string> args = {"convert", dir.path("in.tif"), out.path(c.output)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome r = qximg(args);
        EXPECT_EQ(r.exit, c.exit) << r.err;
        // Compares the complete listing. After a failure it must be empty, so leftover partial
        // files are caught too.
        EXPECT_EQ(out.names(), c.files);
        if (c.exit != 0) {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
        for (const std::string &name : c.files) {
            if (name.find(".png") == std::string::npos) continue;
            // In "page-02.png" the character at index 6 is the last digit of the number. This
            // works up to page 9, which is enough for three pages.
            const int page = name == "out.png" ? 2 : name[6] - '0';
            PngFile png;
            ASSERT_TRUE(readPng(out.path(name), png));
            EXPECT_EQ(png.rows, pages[static_cast<size_t>(page - 1)].rows) << name;
        }
    }
}

TEST(ToolPages, ColourKindsPlanesTilesAndWideSamplesReadExactly) {
    struct Kind {
        const char *name;
        TiffFile tiff;
        int colorType;  // of the PNG the tool writes
    };
    // All kinds share the 37 x 11 size, which fits neither the tiles nor the strips set below.
    auto make = [](uint16_t bps, uint16_t spp, uint16_t photometric, uint32_t seed) {
        return randomTiff(37, 11, bps, spp, photometric, seed);
    };
    std::vector<Kind> kinds = {
        {"cmyk", make(8, 4, PHOTOMETRIC_SEPARATED, 1), PNG_COLOR_TYPE_RGB},
        {"gray+alpha", make(8, 2, PHOTOMETRIC_MINISBLACK, 2), PNG_COLOR_TYPE_RGB_ALPHA},
        {"rgb planes", make(8, 3, PHOTOMETRIC_RGB, 3), PNG_COLOR_TYPE_RGB},
        {"rgb 16-bit", make(16, 3, PHOTOMETRIC_RGB, 4), PNG_COLOR_TYPE_RGB},
        {"gray tiles", make(8, 1, PHOTOMETRIC_MINISBLACK, 5), PNG_COLOR_TYPE_GRAY},
    };
    // Entries are changed by position, here "rgb planes" and below "gray tiles", so a kind
    // inserted earlier in the list would shift these settings to the wrong image.
    kinds[2].tiff.separate = true;
    kinds[2].tiff.rowsPerStrip = 3;  // bands end inside the image
    // Three tiles across and one down, the last column and the bottom filled up with padding.
    kinds[4].tiff.tileWidth = kinds[4].tiff.tileHeight = 16;
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.name);
        Scratch dir;
        ASSERT_TRUE(writeTiff(dir.path("in.tif"), k.tiff));
        const Outcome r = qximg({"convert", dir.path("in.tif"), dir.path("out.png")});
        ASSERT_EQ(r.exit, 0) << r.err;
        PngFile png;
        ASSERT_TRUE(readPng(dir.path("out.png"), png));
        ASSERT_EQ(png.colorType, k.colorType);
        const TiffFile &t = k.tiff;
        // Mismatches are counted and reported once, which keeps a wrong conversion from printing a
        // message for each pixel.
        int wrong = 0;
        for (uint32_t y = 0; y < t.height; ++y) {
            const std::vector<uint8_t> &row = t.rows[y];
            for (uint32_t x = 0; x < t.width; ++x) {
                const int xi = static_cast<int>(x), yi = static_cast<int>(y);
                if (k.colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
                    const uint8_t g = row[2 * x], a = row[2 * x + 1];
                    // PNG output has no palette or gray form here: gray is repeated in all three
                    // colours and alpha must arrive unchanged as the fourth sample.
                    wrong += png.color(xi, yi) != Rgb{g, g, g} || png.sample(xi, yi, 3) != a;
                } else if (t.photometric == PHOTOMETRIC_SEPARATED) {
                    // Ink values are complements of light, so each colour is (255 - ink) * (255 -
                    // black) / 255, rounded. Ink 55 with black 155 gives (200 * 100 + 127) / 255 =
                    // 78.
                    const uint32_t k8 = 255u - row[4 * x + 3];
                    Rgb want{};
                    for (int c = 0; c < 3; ++c) want[c] = static_cast<uint8_t>(((255u - row[4 * x + c]) * k8 + 127) / 255);
                    wrong += png.color(xi, yi) != want;
                } else if (t.bps == 16) {
                    Rgb want{};
                    for (int c = 0; c < 3; ++c) {
                        const uint32_t v = row[6 * x + 2 * c] | uint32_t{row[6 * x + 2 * c + 1]} << 8;  // host order
                        // Scales by 255 / 65535 with rounding rather than dropping the low byte:
                        // 128 gives 0, 129 already gives 1, and 65535 gives 255.
                        want[c] = static_cast<uint8_t>((v * 255 + 32767) / 65535);
                    }
                    wrong += png.color(xi, yi) != want;
                } else {
                    // Compares a whole row at once and leaves the pixel loop, so for these kinds
                    // the count is of rows.
                    wrong += png.rows[y] != row;
                    break;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ToolPages, ReducedResolutionCopiesAreNotPages) {
    Scratch dir;
    TiffFile first = randomTiff(20, 10, 8, 1, PHOTOMETRIC_MINISBLACK, 1), second = randomTiff(9, 9, 8, 1, PHOTOMETRIC_MINISBLACK, 2);
    TiffFile thumbnail = randomTiff(5, 3, 8, 1, PHOTOMETRIC_MINISBLACK, 3);
    // The flag marks the image as a smaller copy of another one. It sits between the two real
    // pages, so the reader has to step over it and still find the one behind.
    thumbnail.subfileType = FILETYPE_REDUCEDIMAGE;
    ASSERT_TRUE(writeTiffPages(dir.path("in.tif"), {first, thumbnail, second}));
    const Outcome r = qximg({"convert", dir.path("in.tif"), dir.path("out.tif")});
    ASSERT_EQ(r.exit, 0) << r.err;
    std::vector<TiffFile> got;
    ASSERT_TRUE(readTiffPages(dir.path("out.tif"), got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].rows, first.rows);
    EXPECT_EQ(got[1].rows, second.rows);
}

TEST(ToolPages, InfoListsEveryPageWithItsStoredForm) {
    Scratch dir;
    ASSERT_TRUE(writeTiffPages(dir.path("in.tif"), mixedPages()));
    const Outcome r = qximg({"info", dir.path("in.tif")});
    ASSERT_EQ(r.exit, 0) << r.err;
    // The texts come from different pages: "0 is white" from the bilevel one, PackBits from the
    // palette page, and orientation 4 from the gray one stored bottom row first.
    for (const char *says : {"TIFF, 4 pages", "page 1 of 4", "page 4 of 4", "compression CCITT G4", "gray (0 is white)",
                             "compression LZW", "compression PackBits", "3 samples per pixel, RGB", "300 x 300 dpi",
                             "orientation: 4"}) {
        EXPECT_NE(r.out.find(says), std::string::npos) << says << "\n" << r.out;
    }
}

TEST(ToolPages, ADamagedLaterPageFailsTheWholeFile) {
    Scratch dir;
    // Both pages hold the same pixels, so the damage done below is the only difference that can
    // make page 2 fail.
    TiffFile first = randomTiff(40, 30, 8, 1, PHOTOMETRIC_MINISBLACK, 7), second = first;
    first.compression = second.compression = COMPRESSION_LZW;
    ASSERT_TRUE(writeTiffPages(dir.path("in.tif"), {first, second}));
    // Garbage over the second page's first strip.
    uint64_t offset = 0, bytes = 0;
    {
        TIFF *tif = TIFFOpen(dir.path("in.tif").c_str(), "r");
        ASSERT_NE(tif, nullptr);
        // Directories are counted from 0 in libtiff, so 1 is the page the tool calls 2.
        ASSERT_TRUE(TIFFSetDirectory(tif, 1));
        offset = TIFFGetStrileOffset(tif, 0);
        bytes = TIFFGetStrileByteCount(tif, 0);
        // Closed before the file is rewritten; only the position and length of the strip are
        // needed from here on.
        TIFFClose(tif);
    }
    std::vector<uint8_t> file = readBytes(dir.path("in.tif"));
    ASSERT_LE(offset + bytes, file.size());
    // Only the strip's data is overwritten. The directories stay intact, so the file opens
    // normally and the error appears only when page 2 is decoded.
    for (uint64_t i = 0; i < bytes; ++i) file[offset + i] = static_cast<uint8_t>(0xFF - i * 7);
    writeBytes(dir.path("in.tif"), file);
    // Stands in for an earlier result, which a failed conversion must not destroy.
    writeText(dir.path("out.tif"), "the previous output");
    // The pattern checks the same for separate files: page 1 can be decoded, yet out-1.png must
    // not be left behind.
    for (const char *out : {"out.tif", "out-%d.png"}) {
        const Outcome r = qximg({"convert", dir.path("in.tif"), dir.path(out)});
        EXPECT_EQ(r.exit, 1) << out;
        EXPECT_NE(r.err.find("page 2"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.tif", "out.tif"}));
    const std::vector<uint8_t> kept = readBytes(dir.path("out.tif"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the previous output");
}

}  // namespace

namespace {

TEST(ToolPages, SingleImageCommandsNeedOnePageNamed) {
    Scratch dir;
    // The pages differ in size and in the number of samples, so taking the wrong one changes the
    // result.
    std::vector<TiffFile> pages = {randomTiff(6, 4, 8, 1, PHOTOMETRIC_MINISBLACK, 1),
                                   randomTiff(5, 3, 8, 3, PHOTOMETRIC_RGB, 2)};
    ASSERT_TRUE(writeTiffPages(dir.path("in.tif"), pages));
    // Page 2 as a file of its own, the reference for what choosing that page must give.
    ASSERT_TRUE(writeTiff(dir.path("second.tif"), pages[1]));
    struct Case {
        std::vector<std::string> args;  // before the file
        const char *tool;               // the operation the build must have
    };
    const Case cases[] = {{{"histogram"}, "histogram"}, {{"separate", "bgr"}, "separate"}};
    for (const Case &c : cases) {
        if (!toolHas(c.tool)) continue;
        SCOPED_TRACE(c.tool);
        std::vector<std::string> args = c.args;
        args.push_back(dir.path("in.tif"));
        if (c.args[0] == "separate") args.push_back(dir.path("planes.png"));
        Outcome r = qximg(args);
        EXPECT_EQ(r.exit, 1) << r.err;
        EXPECT_NE(r.err.find("--pages N"), std::string::npos) << r.err;
        // Extends the same argument list, so the second call differs from the refused one only in
        // naming the page.
        args.insert(args.end(), {"--pages", "2"});
        r = qximg(args);
        EXPECT_EQ(r.exit, 0) << r.err;
        if (c.args[0] == "histogram") {
            const Outcome single = qximg({"histogram", dir.path("second.tif")});
            // Compares from the first line break on, leaving out the opening line; the table
            // itself must match that of the single-page file.
            EXPECT_EQ(r.out.substr(r.out.find('\n')), single.out.substr(single.out.find('\n')));
        } else {
            EXPECT_TRUE(exists(dir.path("planes-blue.png")));
        }
    }
}

}  // namespace

namespace {

// Pages of 32768 x 32768 pixels whose one G4 strip holds a few bytes: each
// page alone is within bounds, five of them together are not.
TEST(ToolPages, PagesHoldingTooManyPixelsTogetherAreRefusedBeforeDecoding) {
    Scratch dir;
    const std::string path = dir.path("forged.tif");
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    // Sixteen zero bytes are enough, since the refusal has to come from the sizes in the
    // directories before any strip is decoded.
    std::vector<uint8_t> strip(16, 0);
    // Each page claims 32768 * 32768 = 1,073,741,824 pixels, and five make 5,368,709,120. That is
    // more than 32 bits can count, so the sum needs a wider type.
    for (int page = 0; page < 5; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 32768u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 32768u);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t{1});
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t{1});
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        // As many rows as the page has, so a single strip completes it.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 32768u);
        // The raw call stores the bytes as they are, without running the encoder, which is how a
        // tiny strip can stand for a huge page.
        ASSERT_GE(TIFFWriteRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())), 0);
        // Finishes the page and starts an empty one, which is why all fields are set again in each
        // round.
        ASSERT_TRUE(TIFFWriteDirectory(tif));
    }
    TIFFClose(tif);
    const Outcome r = qximg({"convert", path, dir.path("out.tif")});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("pixels together"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(exists(dir.path("out.tif")));
}

}  // namespace

namespace {

TEST(ToolPages, AnUncompressedStripShorterThanItsRowsIsACutFile) {
    Scratch dir;
    const std::string path = dir.path("short.tif");
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    // Two strips (libtiff re-cuts a single uncompressed one by itself).
    std::vector<uint8_t> strip(100, 7), whole(600, 9);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 40u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 30u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t{8});
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t{1});
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 15u);
    // Written raw, so the file records a length of 100 for this strip and the reader can compare
    // that with the 600 its rows need.
    ASSERT_GE(TIFFWriteRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())), 0);
    ASSERT_GE(TIFFWriteRawStrip(tif, 1, whole.data(), static_cast<tmsize_t>(whole.size())), 0);
    ASSERT_TRUE(TIFFWriteDirectory(tif));
    TIFFClose(tif);
    const Outcome r = qximg({"convert", path, dir.path("out.png")});
    // The missing rows must not be filled in silently: the file is refused with both byte counts
    // in the message, and no output appears.
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("holds 100 bytes of the 600"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(dir.path("out.png")));
}

}  // namespace
