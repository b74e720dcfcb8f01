// PDF reading and writing through the tool's core: round trips through the
// writer (G4, Flate and JPEG pages, checked against qpdf's view of the file
// and poppler's rendering), hand-built scanned pages in the forms scanners
// and converters write, pages that must be rendered, and files refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "io/formats.h"
#include "io/pdf.h"
#include "io/row_forms.h"
#include "pdf_fixtures.h"
#include "tool_runner.h"

namespace {

using qxtool::Image;
using Rgb = std::array<int, 3>;

// ---- images and their pixels ------------------------------------------------

Image bilevel(int w, int h, bool reversed, const std::function<bool(int, int)> &black) {
    // The `black` callback fixes what the picture looks like, and `reversed` changes only how it
    // is stored: with `wb` index 0 is white and 1 is black, with `bw` the other way round. Both
    // settings therefore give the same colours from different bits.
    Image im;
    const uint8_t bw[8] = {0, 0, 0, 0, 255, 255, 255, 0}, wb[8] = {255, 255, 255, 0, 0, 0, 0, 0};
    // An EXPECT is used because the function returns a value; gtest's ASSERT macros return without
    // one and would not compile here.
    EXPECT_EQ(im.make(w, h, 1, ZO_ORDER_RGB, reversed ? wb : bw, 2), RC_SUCCESS);
    std::vector<uint8_t> row(static_cast<size_t>(im.rowBytes()));
    for (int y = 0; y < h; ++y) {
        // The pixel loop only ORs bits in, so without this the bits of the previous row would stay
        // set.
        std::fill(row.begin(), row.end(), 0);
        // A bit is set when the pixel's index is 1: for black pixels under the reversed palette,
        // for white ones under the other. The leftmost pixel is the highest bit, so x = 10 goes to
        // byte 1 under mask 0x20.
        for (int x = 0; x < w; ++x)
            if (black(x, y) == reversed) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        im.writeRow(y, row.data(), static_cast<uint32_t>(row.size()));
    }
    return im;
}

// Builds a gray page from one level per pixel. The depth passed to `make` is 0, yet rows are
// handed over as one byte per pixel; the round trip expects such a page back at 8 bits.
Image gray(int w, int h, const std::function<int(int, int)> &level) {
    Image im;
    EXPECT_EQ(im.make(w, h, 0, ZO_ORDER_RGB), RC_SUCCESS);
    im.meta.grayFile = true;
    std::vector<uint8_t> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(level(x, y));
        im.writeRow(y, row.data(), static_cast<uint32_t>(w));
    }
    return im;
}

// Takes 24 or 32 bits. The callback gives three channels in the order red, green, blue, and values
// outside 0 to 255 would wrap in the cast, so callers keep theirs within it.
Image colour(int w, int h, int bits, const std::function<Rgb(int, int)> &rgb) {
    Image im;
    EXPECT_EQ(im.make(w, h, bits, ZO_ORDER_RGB), RC_SUCCESS);
    const int bytes = bits / 8;
    std::vector<uint8_t> row(static_cast<size_t>(w) * bytes);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgb c = rgb(x, y);
            for (int k = 0; k < 3; ++k) row[x * bytes + k] = static_cast<uint8_t>(c[k]);
            // The fourth byte alternates between 128 and 255 along the row, so an alpha channel
            // that is dropped, made constant or shifted by a pixel shows up in a comparison.
            if (bytes == 4) row[x * bytes + 3] = static_cast<uint8_t>(x % 2 ? 255 : 128);
        }
        im.writeRow(y, row.data(), static_cast<uint32_t>(row.size()));
    }
    return im;
}

// Every pixel's colour, row by row.
std::vector<Rgb> colours(const Image &im) {
    // RowForms turns rows of whatever depth into three bytes per pixel, which lets images stored
    // differently, such as a 3-bit ramp and its 8-bit copy, be compared by what they show. Alpha
    // is not part of the result.
    qxtool::RowForms forms(im);
    std::vector<Rgb> out;
    for (int y = 0; y < im.height(); ++y) {
        const uint8_t *p = forms.rgb(y);
        for (int x = 0; x < im.width(); ++x) out.push_back({p[3 * x], p[3 * x + 1], p[3 * x + 2]});
    }
    return out;
}

// Converts the whole image for one pixel, which suits a few probes; loops over many pixels call
// `colours` once and index the result as y * width + x. The point must lie inside the image.
Rgb colourAt(const Image &im, int x, int y) { return colours(im)[static_cast<size_t>(y) * im.width() + x]; }

// Largest difference of any channel of any pixel, and the mean one.
struct Difference {
    // Channel values differ by at most 255, so a `largest` above that can only be the marker for
    // images that could not be compared.
    int largest = 0;
    double mean = 0;
};
// Compares pixel by pixel in row order. Only the number of pixels is checked first, so a 4 x 3 and
// a 3 x 4 image would still be compared; width and height need checks of their own.
Difference difference(const Image &a, const Image &b) {
    const std::vector<Rgb> ca = colours(a), cb = colours(b);
    Difference d;
    // 9999 is beyond every limit the tests set, so a mismatch in size fails the check on the mean
    // as well as the one on the largest difference.
    if (ca.size() != cb.size()) return {9999, 9999};
    double sum = 0;
    for (size_t i = 0; i < ca.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const int v = std::abs(ca[i][k] - cb[i][k]);
            d.largest = std::max(d.largest, v);
            sum += v;
        }
    // The sum runs over three channels per pixel, hence the 3.0, which also makes the division a
    // floating-point one. Two empty images give 0 instead of dividing by zero.
    d.mean = ca.empty() ? 0 : sum / (3.0 * ca.size());
    return d;
}

// Opens the file itself and passes the writer both the descriptor and the path, then closes the
// descriptor whatever the outcome. An older file at the path is cut to nothing first.
qxtool::Outcome writeFile(const std::string &path, const std::vector<const Image *> &pages,
                          const qxtool::PdfWriteOptions &options = {}) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    qxtool::Outcome r = qxtool::writePdf(pages, path, fd, options);
    close(fd);
    return r;
}

// The /Filter of each page's first image, as qpdf reads the file.
std::vector<std::string> imageFilters(const std::string &path) {
    // Reads the file with qpdf instead of the reader under test, so a mistake shared by the writer
    // and that reader cannot hide here.
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<std::string> out;
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        // `getImages` returns a map keyed by resource name, so the first image is the first by
        // name. A page without images adds an empty string, which keeps the result's positions in
        // step with the pages. Filter names keep their leading slash.
        auto images = page.getImages();
        out.push_back(images.empty() ? "" : images.begin()->second.getDict().getKey("/Filter").unparse());
    }
    return out;
}

// ---- the writer's files read back -------------------------------------------

// Pages of every kind the writer codes differently.
struct Pages {
    // Sizes whose page size in points is exact, so that rendering at the
    // resolution gives the same number of pixels.
    Image bw = bilevel(225, 75, true, [](int x, int y) { return (x / 7 + y / 5) % 3 == 0 || x == 224; });
    // Same kind of page with the opposite palette, index 0 black. The width of 50 is no multiple
    // of 8, so the last byte of a row is only partly used.
    Image bwNatural = bilevel(50, 25, false, [](int x, int y) { return x > y; });
    // Levels climb by 7 per pixel across and 3 per row down and wrap at 256, so neighbouring rows
    // and columns differ and a shift or a swap of axes is noticed.
    Image levels = gray(150, 100, [](int x, int y) { return (x * 7 + y * 3) % 256; });
    Image rgb = colour(120, 80, 24, [](int x, int y) { return Rgb{x * 2, y * 3, 255 - x}; });
    Pages() {
        // A page's size in points is pixels * 72 / dpi: 225 pixels at 300 dpi make exactly 54
        // points, and 150 at 200 dpi make 54 as well. The gray page has different resolutions
        // across and down, so exchanging them cannot pass.
        bw.meta.dpiX = bw.meta.dpiY = 300;
        levels.meta.dpiX = 200;
        levels.meta.dpiY = 100;
        rgb.meta.dpiX = rgb.meta.dpiY = 72;
        // bwNatural says nothing about its resolution.
    }
    // The pointers lead into this object, which must outlive their use. The order matters too: the
    // tests match pages by position, with the two bilevel pages first and gray and colour after
    // them.
    std::vector<const Image *> all() const { return {&bw, &bwNatural, &levels, &rgb}; }
};

// The parameter says whether the gray and colour pages are written as JPEG.
class WriterRoundTrip : public ::testing::TestWithParam<bool> {};

// Writes the four pages, checks the filters through qpdf, then reads them back and compares size,
// depth, resolution and pixels with what was sent.
TEST_P(WriterRoundTrip, PagesComeBackAtTheirDepthResolutionAndPixels) {
    const bool jpeg = GetParam();
    tooltest::Scratch dir;
    const std::string path = dir.path("out.pdf");
    Pages p;
    qxtool::PdfWriteOptions options;
    options.jpeg = jpeg;
    ASSERT_TRUE(writeFile(path, p.all(), options).ok());

    // Despite its name this holds the filter expected of the last two pages under either setting.
    // The bilevel pages stay fax-coded even when JPEG is asked for.
    const std::string flate = jpeg ? "/DCTDecode" : "/FlateDecode";
    EXPECT_EQ(imageFilters(path), (std::vector<std::string>{"/CCITTFaxDecode", "/CCITTFaxDecode", flate, flate}));
    int count = 0;
    ASSERT_TRUE(qxtool::countPdfPages(path, count).ok());
    EXPECT_EQ(count, 4);

    std::vector<Image> back;
    // An empty page list asks for the whole file. The rendering resolution of 50 matches none of
    // the resolutions expected below, so a page that was rendered instead of taken as its image
    // would be caught.
    const qxtool::Outcome r = qxtool::readPdfPages(path, {}, 50, back);
    ASSERT_TRUE(r.ok()) << r.message;
    ASSERT_EQ(back.size(), 4u);
    // One row per page in the order of `Pages::all`. The second page was given no resolution and
    // is expected at 300 dpi: its 50 x 25 pixels then measure 12 x 6 points.
    const struct {
        int bits;
        double dpiX, dpiY;
    } want[] = {{1, 300, 300}, {1, 300, 300}, {8, 200, 100}, {24, 72, 72}};
    const std::vector<const Image *> sent = p.all();
    for (size_t i = 0; i < back.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        EXPECT_EQ(back[i].width(), sent[i]->width());
        EXPECT_EQ(back[i].height(), sent[i]->height());
        EXPECT_EQ(back[i].bits(), want[i].bits);
        EXPECT_DOUBLE_EQ(back[i].meta.dpiX, want[i].dpiX);
        EXPECT_DOUBLE_EQ(back[i].meta.dpiY, want[i].dpiY);
        EXPECT_EQ(back[i].meta.note, "") << "taken as its image, not rendered";
        // This is the number of pages in the file, repeated on every image, not the page's own
        // number.
        EXPECT_EQ(back[i].meta.pages, 4);
        const Difference d = difference(back[i], *sent[i]);
        // JPEG is lossy, so the gray and colour pages get a tolerance: under 3 levels on average
        // and under 48 for a single channel. The fax pages, and everything under Flate, must match
        // exactly.
        if (jpeg && i >= 2) {
            EXPECT_LT(d.mean, 3.0);
            EXPECT_LT(d.largest, 48);
        } else {
            EXPECT_EQ(d.largest, 0);
        }
    }
    // Fax pages come back with the fax's own sense, 1 black, whatever the image's palette was.
    EXPECT_EQ(back[0].grayKind(), 2);
    // This page was sent with index 0 black, so here the stored sense really changes on the way,
    // while the pixel comparison above still demands the same colours.
    EXPECT_EQ(back[1].grayKind(), 2);
}

// The generator names the two runs Flate and Jpeg, so a failure tells which coding broke instead
// of showing a bare index.
INSTANTIATE_TEST_SUITE_P(FlateOrJpeg, WriterRoundTrip, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Jpeg" : "Flate"; });

// Covers images whose stored form matters beyond their colours: a 16-entry palette, a white-first
// 2-bit ramp, an alpha channel and 3-bit gray, written to one file in that order with the checks
// below indexed by it.
TEST(PdfWriter, PalettesGrayRampsAndAlphaKeepWhatTheyHold) {
    tooltest::Scratch dir;
    const std::string path = dir.path("kinds.pdf");
    Image palette;
    uint8_t entries[16 * 4] = {};
    // Every entry gets a colour of its own: entry 1 is 16, 200, 254 and entry 15 is 240, 200, 240.
    // A palette in the wrong order or with swapped channels therefore changes the pixels.
    for (int i = 0; i < 16; ++i) entries[4 * i] = static_cast<uint8_t>(i * 16), entries[4 * i + 1] = 200, entries[4 * i + 2] = static_cast<uint8_t>(255 - i);
    // 33 pixels of 4 bits end half-way through a byte, which exercises the padding at the end of a
    // row.
    ASSERT_EQ(palette.make(33, 9, 4, ZO_ORDER_RGB, entries, 16), RC_SUCCESS);
    Image ramp;
    // Four even steps of 85 running from white down to black, so index 0 is white.
    uint8_t reversed[4 * 4] = {255, 255, 255, 0, 170, 170, 170, 0, 85, 85, 85, 0, 0, 0, 0, 0};
    ASSERT_EQ(ramp.make(17, 5, 2, ZO_ORDER_RGB, reversed, 4), RC_SUCCESS);
    // One buffer serves the three indexed images. It must be at least as long as the longest of
    // their rows, since `rowBytes` bytes are taken from it each time.
    std::vector<uint8_t> row(64);
    for (int y = 0; y < 9; ++y) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 37 + y * 11);
        palette.writeRow(y, row.data(), static_cast<uint32_t>(palette.rowBytes()));
        // The ramp has 5 rows against the palette image's 9, so it drops out of the shared loop
        // early.
        if (y < 5) ramp.writeRow(y, row.data(), static_cast<uint32_t>(ramp.rowBytes()));
    }
    Image alpha = colour(6, 4, 32, [](int x, int y) { return Rgb{x * 40, y * 60, 9}; });
    Image threeBits;  // a depth PDF lacks
    // Nine pixels of 3 bits take 27 bits, so some pixels straddle a byte boundary and the row ends
    // inside a byte.
    ASSERT_EQ(threeBits.makeGrayRamp(9, 2, 3), RC_SUCCESS);
    for (int y = 0; y < 2; ++y) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 53 + y * 29);
        threeBits.writeRow(y, row.data(), static_cast<uint32_t>(threeBits.rowBytes()));
    }
    ASSERT_TRUE(writeFile(path, {&palette, &ramp, &alpha, &threeBits}).ok());

    std::vector<Image> back;
    const qxtool::Outcome r = qxtool::readPdfPages(path, {}, 72, back);
    ASSERT_TRUE(r.ok()) << r.message;
    ASSERT_EQ(back.size(), 4u);
    // The 3-bit ramp has to be widened to 8 bits to fit into a PDF; the colours must survive that
    // unchanged.
    EXPECT_EQ(back[3].bits(), 8);
    EXPECT_EQ(difference(back[3], threeBits).largest, 0);
    EXPECT_EQ(back[0].bits(), 4);
    EXPECT_EQ(difference(back[0], palette).largest, 0);
    EXPECT_EQ(back[1].bits(), 2);
    // Kind 2 is the ramp with white at index 0, so the reader has to keep the reversed order and
    // not just the look.
    EXPECT_EQ(back[1].grayKind(), 2);
    for (int y = 0; y < 5; ++y) {  // the same stored indices, not just the same look
        // Indices are compared one by one because whole rows could differ harmlessly: 17 pixels of
        // 2 bits leave unused bits in the last byte, and the source rows have arbitrary data
        // there.
        std::vector<uint8_t> a(static_cast<size_t>(ramp.rowBytes())), b(a.size());
        ramp.readRow(y, a.data());
        back[1].readRow(y, b.data());
        for (int x = 0; x < ramp.width(); ++x)
            EXPECT_EQ(qxtool::packedIndex(a.data(), x, 2), qxtool::packedIndex(b.data(), x, 2)) << x << "," << y;
    }
    // The file is opened again with qpdf to see how the alpha page, the third, is laid out, which
    // the images read back cannot tell.
    QPDF pdf;
    pdf.processFile(path.c_str());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_TRUE(pages[2].getImages().begin()->second.getDict().getKey("/SMask").isStream())
        << "the alpha channel goes into a soft mask";
    // and comes back as the fourth byte.
    ASSERT_EQ(back[2].bits(), 32);
    EXPECT_EQ(back[2].meta.note, "");
    // `colours` leaves out the fourth byte, so alpha needs this comparison of full four-byte rows.
    qxtool::RowForms sent(alpha), got(back[2]);
    for (int y = 0; y < alpha.height(); ++y) {
        const uint8_t *a = sent.rgba(y);
        const std::vector<uint8_t> sentRow(a, a + 4 * alpha.width());
        const uint8_t *b = got.rgba(y);
        EXPECT_EQ(sentRow, std::vector<uint8_t>(b, b + 4 * alpha.width())) << "row " << y;
    }
}

// Poppler's own decoders (not libtiff's or this reader's) see the writer's
// images with the same pixels.
TEST(PdfWriter, PopplerDecodesTheSamePixels) {
    // The tool is optional on a developer's machine, so its absence skips the test rather than
    // failing it.
    if (!tooltest::exists("/usr/bin/pdfimages")) GTEST_SKIP() << "pdfimages (poppler-utils) is not installed";
    tooltest::Scratch dir;
    const std::string path = dir.path("oracle.pdf");
    Pages p;
    ASSERT_TRUE(writeFile(path, p.all()).ok());
    // pdfimages extracts the images without rendering the pages and numbers them from 000 in page
    // order. With one image per page, image i belongs to page i.
    const tooltest::Outcome run = tooltest::program("/usr/bin/pdfimages", {"-png", path, dir.path("image")});
    ASSERT_EQ(run.exit, 0) << run.err;
    const std::vector<const Image *> sent = p.all();
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        Image extracted;
        // The fixed "00" before the index holds for up to ten images; there are four.
        const qxtool::Outcome r = qxtool::readImage(dir.path("image-00" + std::to_string(i) + ".png"), extracted);
        ASSERT_TRUE(r.ok()) << r.message;
        ASSERT_EQ(extracted.width(), sent[i]->width());
        ASSERT_EQ(extracted.height(), sent[i]->height());
        // Colours are compared, not depth, since the PNG may store a bilevel or gray page in a
        // form of its own.
        EXPECT_EQ(difference(extracted, *sent[i]).largest, 0);
    }
}

// Each case must fail with a message that starts with the given name and mentions the cause. The
// name "x.pdf" is only used in messages: the test opens no such file.
TEST(PdfWriter, RefusesWhatItCannotWrite) {
    Image empty;
    Pages p;
    qxtool::PdfWriteOptions badQuality;
    badQuality.jpeg = true;
    badQuality.quality = 0;
    // Descriptor 1 is the test's own standard output, a valid one, so the cases using it must be
    // refused for the reason in `says` and not for the descriptor.
    const struct {
        const char *name;
        std::vector<const Image *> pages;
        int fd;
        qxtool::PdfWriteOptions options;
        const char *says;
    } cases[] = {
        {"no pages", {}, 1, {}, "no pages"},
        {"an empty image", {&empty}, 1, {}, "without an image"},
        {"a closed descriptor", {&p.bw}, -1, {}, "cannot write"},
        {"a JPEG quality of 0", {&p.rgb}, 1, badQuality, "quality"},
    };
    for (const auto &c : cases) {
        const qxtool::Outcome r = qxtool::writePdf(c.pages, "x.pdf", c.fd, c.options);
        EXPECT_EQ(r.exit, qxtool::Exit::Failed) << c.name;
        // `rfind` with position 0 can match only at the very start, so this is a starts-with test.
        EXPECT_EQ(r.message.rfind("x.pdf: ", 0), 0u) << c.name << ": " << r.message;
        EXPECT_NE(r.message.find(c.says), std::string::npos) << c.name << ": " << r.message;
    }
}

// Page numbers count from 1, and a page may be asked for twice. Asking for 3, 1, 3 gives widths
// 120, 225 and 120; the widths differ between the pages, so they identify them.
TEST(PdfReader, SelectedPagesComeInTheOrderAsked) {
    tooltest::Scratch dir;
    const std::string path = dir.path("three.pdf");
    Pages p;
    ASSERT_TRUE(writeFile(path, {&p.bw, &p.levels, &p.rgb}).ok());
    std::vector<Image> back;
    ASSERT_TRUE(qxtool::readPdfPages(path, {3, 1, 3}, 72, back).ok());
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].width(), p.rgb.width());
    EXPECT_EQ(back[1].width(), p.bw.width());
    EXPECT_EQ(back[2].bits(), 24);
}

// ---- hand-built scanned pages -------------------------------------------

// One image over a US Letter page (8.5 x 11 inches).
pdftest::Page scanned(const std::string &dict, const std::string &data) {
    // The `cm` matrix stretches the unit square an image is drawn in to 612 x 792 points, which is
    // 8.5 x 11 inches at 72 points each. The data must already be encoded as the dictionary's
    // /Filter says.
    pdftest::Page page;
    page.content = "q 612 0 0 792 0 0 cm /Im0 Do Q";
    page.images.push_back({dict, data});
    return page;
}

// One scanned page together with what reading it must give. The expected colours are computed by a
// function, independent of how the samples were stored.
struct Decoding {
    const char *name;
    pdftest::Page page;
    int bits;                          // of the image read
    int width, height;
    std::function<Rgb(int, int)> want;  // every pixel's colour
};

const Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};

// Cells are 3 pixels wide and 2 high, so exchanged axes give a different pattern.
bool checker(int x, int y) { return (x / 3 + y / 2) % 2 == 0; }

// Builds the table of image forms, each small enough to work out its pixels by hand. The bilevel
// entries share one set of rows and differ only in the rules that turn a bit into black or white.
std::vector<Decoding> decodings() {
    std::vector<Decoding> v;
    // Bits are 1 where `checker` holds. At 17 pixels a row takes three bytes, the last with a
    // single used bit.
    const std::string bits = pdftest::bilevelRows(17, 11, checker);
    // `ink` is the outcome when a 1 bit ends up black, `paper` when it ends up white. Picking the
    // wrong one for a case inverts every pixel.
    const auto ink = [](int x, int y) { return checker(x, y) ? kBlack : kWhite; };
    const auto paper = [](int x, int y) { return checker(x, y) ? kWhite : kBlack; };
    const char *size = "/Width 17 /Height 11 ";
    auto dict = [&](const std::string &rest) { return "<< " + std::string(size) + rest + " >>"; };

    // In DeviceGray a 1 is white, so the checker cells come out white; /Decode [1 0] in the next
    // entry swaps that.
    v.push_back({"1-bit gray, 1 white", scanned(dict("/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /FlateDecode"), pdftest::deflate(bits)), 1, 17, 11, paper});
    v.push_back({"1-bit gray under /Decode [1 0]", scanned(dict("/ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0] /Filter /FlateDecode"), pdftest::deflate(bits)), 1, 17, 11, ink});
    // A stencil mask paints where the sample is 0, here in the default black, and leaves the white
    // page where it is 1. That gives the same picture as plain gray, and /Decode [1 0] again
    // reverses it.
    v.push_back({"stencil mask, 0 painted", scanned(dict("/ImageMask true /Filter /FlateDecode"), pdftest::deflate(bits)), 1, 17, 11, paper});
    v.push_back({"stencil mask under /Decode [1 0]", scanned(dict("/ImageMask true /Decode [1 0] /Filter /FlateDecode"), pdftest::deflate(bits)), 1, 17, 11, ink});
    // /K 0 means one-dimensional coding and a positive /K the mixed form. The fax data codes 1
    // bits as black, and by default black decodes to sample 0, which DeviceGray shows as black.
    for (bool twoD : {false, true}) {
        const std::string g3 = pdftest::g3Data(17, 11, bits, twoD);
        const std::string k = twoD ? "1" : "0";
        v.push_back({twoD ? "G3 2-D fax" : "G3 1-D fax",
                     scanned(dict("/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K " + k + " /Columns 17 /Rows 11 >>"), g3), 1, 17, 11, ink});
        // With /BlackIs1 the same black runs decode to 1, which DeviceGray shows as white, so the
        // picture inverts. The entry also leaves out /Rows, so the height has to come from the
        // image's /Height.
        v.push_back({twoD ? "G3 2-D fax, BlackIs1" : "G3 1-D fax, BlackIs1",
                     scanned(dict("/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K " + k + " /Columns 17 /BlackIs1 true >>"), g3), 1, 17, 11, paper});
    }
    {
        // Four levels in 2 bits, looked up in an RGB palette, the data ASCII-hex over deflate.
        std::string idx(5 * 3, '\0');
        // 0x1B is 00 01 10 11 in binary. Twenty pixels of 2 bits fill 5 bytes exactly, so the rows
        // need no padding.
        for (int i = 0; i < 15; ++i) idx[i] = static_cast<char>(0x1B);  // 0,1,2,3 per byte
        std::string hex;
        const char *digits = "0123456789ABCDEF";
        // The deflated bytes are written as hex, high digit first. Filters are listed in decoding
        // order, so the hex comes off before the inflate, and the ">" added below marks the end of
        // the hex data.
        for (unsigned char c : pdftest::deflate(idx)) hex += digits[c >> 4], hex += digits[c & 15];
        v.push_back({"Indexed RGB, 2 bits, two filters",
                     scanned("<< /Width 20 /Height 3 /BitsPerComponent 2 /ColorSpace [/Indexed /DeviceRGB 3 <FF000000FF000000FFFFFFFF>] /Filter [/ASCIIHexDecode /FlateDecode] >>", hex + ">"),
                     2, 20, 3, [](int x, int) {
                         const Rgb p[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
                         return p[x % 4];
                     }});
    }
    {
        std::string rgb;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) rgb += static_cast<char>(x * 60), rgb += static_cast<char>(y * 100), rgb += static_cast<char>(7);
        v.push_back({"ICC-based RGB", scanned("<< /Width 4 /Height 3 /BitsPerComponent 8 /ColorSpace [/ICCBased 3] >>", rgb), 24, 4, 3,
                     [](int x, int y) { return Rgb{x * 60, y * 100, 7}; }});
        // Each 8-bit sample v becomes the big-endian pair v, 0x80, that is v * 256 + 128. The low
        // byte is not zero, so the way the reader reduces 16 bits to 8 matters.
        std::string wide;
        for (char c : rgb) wide += c, wide += static_cast<char>(0x80);
        v.push_back({"16-bit RGB", scanned("<< /Width 4 /Height 3 /BitsPerComponent 16 /ColorSpace /DeviceRGB >>", wide), 24, 4, 3,
                     [](int x, int y) {  // round((v * 256 + 128) * 255 / 65535)
                         // Adding 32767 rounds to the nearest level. For 180 the sample is 46208
                         // and 46208 * 255 / 65535 is about 179.8, so the result is 180 where
                         // cutting off would give 179.
                         auto r = [](int s) { return static_cast<int>((static_cast<long>(s * 256 + 128) * 255 + 32767) / 65535); };
                         return Rgb{r(x * 60), r(y * 100), r(7)};
                     }});
    }
    {
        // The length is given because the data begins with a zero byte, at which a plain C string
        // would end. The four pixels are no ink, full black, full cyan, and half magenta with full
        // yellow.
        const std::string cmyk("\x00\x00\x00\x00" "\x00\x00\x00\xff" "\xff\x00\x00\x00" "\x00\x80\xff\x00", 16);
        v.push_back({"CMYK samples", scanned("<< /Width 4 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceCMYK /Filter /FlateDecode >>", pdftest::deflate(cmyk)), 24, 4, 1,
                     [](int x, int) {
                         // Each colour is 255 less its ink when there is no black: magenta 128
                         // leaves green 127 in the last pixel.
                         const Rgb p[4] = {{255, 255, 255}, {0, 0, 0}, {0, 255, 255}, {255, 127, 0}};
                         return p[x];
                     }});
        // Stored inverted (0 = full ink) as image editors write CMYK JPEGs, set right by /Decode.
        std::vector<uint8_t> inverted(16 * 8 * 4);
        // i / 4 is the pixel number and its remainder by 16 the column. The halves meet at column
        // 8, the edge of a JPEG block, so every block has one flat colour and can be compared
        // exactly.
        for (size_t i = 0; i < inverted.size(); i += 4) {
            const bool left = (i / 4) % 16 < 8;
            // After /Decode inverts the samples, the left half has no ink and is white. The right
            // half has cyan 255, magenta 0, yellow 127 and black 0, which gives 0, 255, 128.
            inverted[i] = left ? 255 : 0, inverted[i + 1] = 255, inverted[i + 2] = left ? 255 : 128, inverted[i + 3] = 255;
        }
        v.push_back({"inverted CMYK JPEG under /Decode", scanned("<< /Width 16 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceCMYK /Decode [1 0 1 0 1 0 1 0] /Filter /DCTDecode >>", pdftest::cmykJpeg(16, 8, inverted)), 24, 16, 8,
                     [](int x, int) { return x < 8 ? Rgb{255, 255, 255} : Rgb{0, 255, 128}; }});
    }
    {
        std::string levels;
        // Byte i holds the levels 2i and 2i + 1, so i = 3 gives 0x67 and the row runs through all
        // sixteen levels.
        for (int i = 0; i < 8; ++i) levels += static_cast<char>(2 * i * 16 + 2 * i + 1);  // two 4-bit pixels a byte
        // In run-length coding a length byte of 7 announces 8 bytes to copy, and 0x80 ends the
        // data. A 4-bit level l shows as l * 17, which takes 15 to 255.
        v.push_back({"4-bit gray, run-length", scanned("<< /Width 16 /Height 1 /BitsPerComponent 4 /ColorSpace /DeviceGray /Filter /RunLengthDecode >>", std::string(1, '\x07') + levels + "\x80"), 4, 16, 1,
                     [](int x, int) { const int l = x * 17; return Rgb{l, l, l}; }});
    }
    return v;
}

TEST(PdfReader, ScannedPagesAreTakenAtTheirOwnPixels) {
    for (const Decoding &c : decodings()) {
        SCOPED_TRACE(c.name);
        tooltest::Scratch dir;
        const std::string path = dir.path("scan.pdf");
        ASSERT_TRUE(pdftest::buildPdf(path, {c.page}));
        std::vector<Image> back;
        // At 30 dpi a rendered Letter page would be 255 x 330 pixels, far from any size in the
        // table, so rendering cannot pass for taking the image.
        const qxtool::Outcome r = qxtool::readPdfPages(path, {}, 30, back);
        ASSERT_TRUE(r.ok()) << r.message;
        ASSERT_EQ(back.size(), 1u);
        const Image &im = back[0];
        EXPECT_EQ(im.meta.note, "");
        EXPECT_EQ(im.bits(), c.bits);
        ASSERT_EQ(im.width(), c.width);
        ASSERT_EQ(im.height(), c.height);
        // The resolution follows from pixels over page inches: 17 pixels across 8.5 inches make 2
        // dpi, and 11 down 11 inches make 1.
        EXPECT_DOUBLE_EQ(im.meta.dpiX, c.width / 8.5);
        EXPECT_DOUBLE_EQ(im.meta.dpiY, c.height / 11.0);
        const std::vector<Rgb> got = colours(im);
        // Counts all wrong pixels but prints only the first three, so an inverted image does not
        // flood the log. The check after the loops reports the total.
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if (got[static_cast<size_t>(y) * c.width + x] != c.want(x, y) && wrong++ < 3) {
                    const Rgb g = got[static_cast<size_t>(y) * c.width + x], w = c.want(x, y);
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << g[0] << " " << g[1] << " " << g[2]
                                  << ", want " << w[0] << " " << w[1] << " " << w[2];
                }
        EXPECT_EQ(wrong, 0);
    }
}

// A forged page size can make any resolution; those no page could show are
// left unknown rather than handed to writers that store them in integers.
TEST(PdfReader, ResolutionsNoPageCouldShowAreUnknown) {
    tooltest::Scratch dir;
    const std::string path = dir.path("speck.pdf");
    pdftest::Page page = scanned("<< /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", std::string(16, 'x'));
    // Four pixels over 0.00001 points come to 28.8 million dpi, and four over a million points to
    // about 0.0003, so one page tests both extremes.
    page.mediaBox = "[0 0 0.00001 1000000]";
    // The matrix matches the page box, so the image still covers the page and is taken as it is,
    // with a resolution computed from those sizes.
    page.content = "q 0.00001 0 0 1000000 0 0 cm /Im0 Do Q";
    ASSERT_TRUE(pdftest::buildPdf(path, {page}));
    std::vector<Image> back;
    const qxtool::Outcome r = qxtool::readPdfPages(path, {}, 72, back);
    ASSERT_TRUE(r.ok()) << r.message;
    // 0 stands for an unknown resolution.
    EXPECT_EQ(back[0].meta.dpiX, 0);
    EXPECT_EQ(back[0].meta.dpiY, 0);
}

// Whether a page is its image or must be rendered, by what else it holds.
TEST(PdfReader, PagesThatAreMoreThanOneImageAreRendered) {
    // The image is 10 dpi on a Letter page and the test asks for 20. Taken as its image a page is
    // 85 x 110 at 8 bits; rendered it is 170 x 220 at 24, so size and depth both show which way it
    // went.
    const std::string image = "<< /Width 85 /Height 110 /ColorSpace /DeviceGray /BitsPerComponent 8 >>";
    const std::string data(85 * 110, '\x40');
    auto page = [&](const std::string &content) {
        pdftest::Page p;
        p.content = content;
        p.images.push_back({image, data});
        return p;
    };
    const std::string draw = "q 612 0 0 792 0 0 cm /Im0 Do Q";
    // `taken` is true where the rest of the page leaves the image's look alone: clips that cover
    // the page, marked content, text in invisible mode 3, an opaque state. Anything that paints,
    // moves, mirrors or repeats the image calls for rendering.
    const struct {
        const char *name;
        pdftest::Page page;
        bool taken;
    } cases[] = {
        {"the image alone", page(draw), true},
        {"under a clip and in marked content", page("/P <</MCID 0>> BDC q 0 0 612 792 re W n " + draw + " Q EMC"), true},
        {"with invisible OCR text", [&] { auto p = page(draw + " BT 3 Tr /F1 12 Tf 72 700 Td (hidden words) Tj ET"); p.helvetica = true; return p; }(), true},
        {"with visible text", [&] { auto p = page(draw + " BT /F1 12 Tf 72 700 Td (words) Tj ET"); p.helvetica = true; return p; }(), false},
        {"with a filled rectangle", page(draw + " 0 0 10 10 re f"), false},
        {"on half the page", page("q 306 0 0 792 0 0 cm /Im0 Do Q"), false},
        {"mirrored", page("q -612 0 0 792 612 0 cm /Im0 Do Q"), false},
        {"twice", page(draw + " " + draw), false},
        {"under an opaque graphics state", [&] { auto p = page("/GS0 gs " + draw); p.extGStates = "<< /GS0 << /ca 1 /LW 2 >> >>"; return p; }(), true},
        {"half transparent", [&] { auto p = page("/GS0 gs " + draw); p.extGStates = "<< /GS0 << /ca 0.5 >> >>"; return p; }(), false},
        {"inside a scaled form, with an OCR layer form", [&] {
             // The outer scale of 2 and the form's /Matrix of 0.5 cancel out, so the image inside
             // covers the page exactly. Recognising it takes multiplying the matrices through the
             // form; the second form adds only invisible text.
             auto p = page("q 2 0 0 2 0 0 cm /Fm0 Do Q /Fm1 Do");
             p.forms.push_back({"<< /BBox [0 0 1224 1584] /Matrix [0.5 0 0 0.5 0 0] >>", "q 612 0 0 792 0 0 cm /Im0 Do Q"});
             p.forms.push_back({"<< /BBox [0 0 612 792] >>", "BT 3 Tr /F1 10 Tf (ocr) Tj ET"});
             p.helvetica = true;
             return p;
         }(), true},
        {"inside a form clipped to a quarter", [&] {
             // The scales cancel again, but the /BBox of 306 x 396 clips the form to half the page
             // each way. The matrix alone would suggest a full page, so the clip has to be taken
             // into account.
             auto p = page("q 2 0 0 2 0 0 cm /Fm0 Do Q");
             p.forms.push_back({"<< /BBox [0 0 306 396] /Matrix [0.5 0 0 0.5 0 0] >>", "q 612 0 0 792 0 0 cm /Im0 Do Q"});
             return p;
         }(), false},
        {"with a form that draws", [&] {
             auto p = page(draw + " /Fm0 Do");
             p.forms.push_back({"<< /BBox [0 0 612 792] >>", "0 0 m 100 100 l S"});
             return p;
         }(), false},
        {"with a form that draws itself", [&] {
             // The form names itself twice, so following it without a limit would never end and
             // would double the work at each level. The page is still expected to come back,
             // rendered.
             auto p = page(draw + " /Fm0 Do");
             p.forms.push_back({"<< /BBox [0 0 612 792] >>", "/Fm0 Do /Fm0 Do"});
             return p;
         }(), false},
        {"as a JBIG2 image", [] {
             // The data is junk, yet the read must succeed: an image coded in a way the reader
             // does not take itself leads to rendering, not to an error. The byte-aligned Group 4
             // case below works the same way.
             pdftest::Page p = scanned("<< /Width 85 /Height 110 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode >>", "junk");
             return p;
         }(), false},
        {"as Group 4 data with byte-aligned rows", [] {
             return scanned("<< /Width 85 /Height 110 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                            "/DecodeParms << /K -1 /Columns 85 /EncodedByteAlign true >> >>", "junk");
         }(), false},
        {"on a page turned by 45 degrees", [&] { auto p = page(draw); p.rotate = 45; return p; }(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tooltest::Scratch dir;
        const std::string path = dir.path("page.pdf");
        ASSERT_TRUE(pdftest::buildPdf(path, {c.page}));
        std::vector<Image> back;
        const qxtool::Outcome r = qxtool::readPdfPages(path, {}, 20, back);
        ASSERT_TRUE(r.ok()) << r.message;
        ASSERT_EQ(back.size(), 1u);
        const Image &im = back[0];
        // A page taken as its image keeps its own depth and has an empty note. A rendered one is
        // 24-bit, carries the resolution asked for and says so in its note.
        if (c.taken) {
            EXPECT_EQ(im.bits(), 8);
            EXPECT_EQ(im.width(), 85);
            EXPECT_EQ(im.height(), 110);
            EXPECT_EQ(im.meta.note, "");
        } else {
            EXPECT_EQ(im.bits(), 24);
            EXPECT_EQ(im.width(), 170);
            EXPECT_EQ(im.height(), 220);
            EXPECT_EQ(im.meta.dpiX, 20);
            EXPECT_NE(im.meta.note.find("rendered at 20 dpi"), std::string::npos) << im.meta.note;
        }
    }
}

// A page shown turned (/Rotate) gives its image turned clockwise the same
// way, at its depth, with the resolutions exchanged on a quarter turn.
TEST(PdfReader, TurnedPagesGiveTheirImageTurned) {
    // 11 x 3 pixels over 11 x 6 inches: 1 dpi across, 0.5 dpi down.
    const std::string bits = pdftest::bilevelRows(11, 3, [](int x, int y) { return (x * 3 + y * 5) % 7 < 3; });
    std::string rgb;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x) rgb += static_cast<char>(x * 20), rgb += static_cast<char>(y * 100), rgb += '\x09';
    // The same formula as in the bit rows, with 1 as white because the image is DeviceGray.
    const auto bitColour = [](int x, int y) { return (x * 3 + y * 5) % 7 < 3 ? kWhite : kBlack; };
    const auto rgbColour = [](int x, int y) { return Rgb{x * 20, y * 100, 9}; };
    const struct {
        const char *dict;
        std::string data;
        int bits;
        std::function<Rgb(int, int)> colour;
    } images[] = {
        {"<< /Width 11 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 1 >>", bits, 1, bitColour},
        {"<< /Width 11 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>", rgb, 24, rgbColour},
    };
    for (const auto &image : images) {
        // -90 means the same as 270, so both must give the same picture.
        for (int rotate : {90, 180, 270, -90}) {
            SCOPED_TRACE(std::to_string(image.bits) + " bits, /Rotate " + std::to_string(rotate));
            pdftest::Page page;
            // 792 x 432 points are 11 x 6 inches. The unequal resolutions that result show whether
            // they are exchanged on a quarter turn.
            page.mediaBox = "[0 0 792 432]";
            page.content = "q 792 0 0 432 0 0 cm /Im0 Do Q";
            page.images.push_back({image.dict, image.data});
            page.rotate = rotate;
            tooltest::Scratch dir;
            const std::string path = dir.path("turned.pdf");
            ASSERT_TRUE(pdftest::buildPdf(path, {page}));
            std::vector<Image> back;
            const qxtool::Outcome r = qxtool::readPdfPages(path, {}, 20, back);
            ASSERT_TRUE(r.ok()) << r.message;
            const Image &im = back[0];
            // Adding 360 first keeps the remainder from going negative: -90 becomes 270 and three
            // quarter turns, while 90 becomes 450, then 90 and one.
            const int quarters = (rotate + 360) % 360 / 90;
            const bool across = quarters % 2 == 1;
            EXPECT_EQ(im.bits(), image.bits);
            EXPECT_EQ(im.meta.note, "");
            ASSERT_EQ(im.width(), across ? 3 : 11);
            ASSERT_EQ(im.height(), across ? 11 : 3);
            EXPECT_DOUBLE_EQ(im.meta.dpiX, across ? 0.5 : 1);
            EXPECT_DOUBLE_EQ(im.meta.dpiY, across ? 1 : 0.5);
            const std::vector<Rgb> got = colours(im);
            for (int y = 0; y < im.height(); ++y)
                for (int x = 0; x < im.width(); ++x) {
                    // Turned clockwise, the image's bottom-left corner comes to the top left.
                    const int sx = quarters == 1 ? y : quarters == 2 ? 10 - x : 10 - y;
                    // Maps a pixel of the result back to the source. For its top-left pixel, one
                    // quarter turn gives source (0, 2), two give (10, 2) and three give (10, 0),
                    // the top-right corner.
                    const int sy = quarters == 1 ? 2 - x : quarters == 2 ? 2 - y : x;
                    ASSERT_EQ(got[static_cast<size_t>(y) * im.width() + x], image.colour(sx, sy)) << x << "," << y;
                }
        }
    }
}

// Neither page holds an image, so both must be drawn. A Letter page at 100 dpi makes 850 x 1100
// pixels.
TEST(PdfReader, TextAndDrawingPagesAreRenderedAtTheDpiAsked) {
    tooltest::Scratch dir;
    const std::string path = dir.path("text.pdf");
    pdftest::Page text;
    text.content = "BT /F1 36 Tf 72 700 Td (Hello, pages) Tj ET";
    text.helvetica = true;
    pdftest::Page drawing;
    // The red square spans 72 to 216 points both ways. At 100 dpi that is columns 100 to 300 and,
    // since PDF measures from the bottom, rows 800 to 1000.
    drawing.content = "1 0 0 rg 72 72 144 144 re f";
    ASSERT_TRUE(pdftest::buildPdf(path, {text, drawing}));
    std::vector<Image> back;
    const qxtool::Outcome r = qxtool::readPdfPages(path, {}, 100, back);
    ASSERT_TRUE(r.ok()) << r.message;
    ASSERT_EQ(back.size(), 2u);
    for (const Image &im : back) {
        EXPECT_EQ(im.bits(), 24);
        EXPECT_EQ(im.width(), 850);
        EXPECT_EQ(im.height(), 1100);
        EXPECT_EQ(im.meta.dpiX, 100);
        EXPECT_EQ(im.meta.dpiY, 100);
    }
    int dark = 0;
    // Each comparison adds 0 or 1, so this counts dark pixels. The exact shapes depend on the font
    // and smoothing, so only a rough minimum is asked for.
    for (const Rgb &c : colours(back[0])) dark += c[0] < 128;
    EXPECT_GT(dark, 500) << "the text is drawn";
    // The square from 1 to 3 inches above the bottom-left corner is red, the rest white.
    EXPECT_EQ(colourAt(back[1], 200, 1100 - 200), (Rgb{255, 0, 0}));
    // This probe lies left of the square and the next one well above it. A page drawn upside down
    // would fail already at the red probe, at row 900.
    EXPECT_EQ(colourAt(back[1], 50, 1100 - 200), kWhite);
    EXPECT_EQ(colourAt(back[1], 200, 100), kWhite);
}

// ---- refusals -------------------------------------------------------------

TEST(PdfReader, RefusesBrokenEncryptedAndHostileFilesWithOneLine) {
    tooltest::Scratch dir;
    Pages p;
    // A valid three-page file is the raw material for several cases: cut in half, or kept whole
    // and asked for with bad page numbers or a bad resolution.
    const std::string good = dir.path("good.pdf");
    ASSERT_TRUE(writeFile(good, {&p.bw, &p.levels, &p.rgb}).ok());
    const std::vector<uint8_t> bytes = tooltest::readBytes(good);

    // `make` puts the file at the path it is given, or does nothing for the missing one. `says` is
    // a part of the message that identifies the cause.
    struct Case {
        const char *name;
        std::function<void(const std::string &)> make;
        std::vector<int> pages;
        int dpi;
        const char *says;
    };
    // Returns a function that builds the file later. It captures by value because the parameters
    // are gone by the time the loop calls it.
    auto built = [](std::vector<pdftest::Page> pages, pdftest::Lock lock = pdftest::Lock::None) {
        return [=](const std::string &path) { ASSERT_TRUE(pdftest::buildPdf(path, pages, lock)); };
    };
    // At 600 dpi this page would be 120000 pixels each way. The filled rectangle leaves no image
    // to take, so rendering is the only way and must be refused.
    pdftest::Page huge;  // a drawing on a page of 200 x 200 inches
    huge.content = "0 0 10 10 re f";
    huge.mediaBox = "[0 0 14400 14400]";
    // A page that is fine in itself, so in the encrypted cases the lock is the only reason to
    // refuse.
    const pdftest::Page plain = scanned("<< /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", std::string(64, 'x'));
    // The sizes are chosen against what the image needs. An 8 x 8 gray image takes 64 bytes: 40
    // end early, and 4 MiB of zeros are far too long. 200000 x 200000 at 1 bit would take 5 GB
    // from a file of a few hundred bytes. Asking for pages 1 and 4 fails as a whole although page
    // 1 exists.
    const Case cases[] = {
        {"missing", [](const std::string &) {}, {}, 72, "No such file"},
        {"empty", [](const std::string &path) { tooltest::writeText(path, ""); }, {}, 72, "empty"},
        {"not a PDF", [](const std::string &path) { tooltest::writeText(path, "P5\n1 1\n255\n\x01"); }, {}, 72, "not a PDF"},
        {"a header and nothing else", [](const std::string &path) { tooltest::writeText(path, "%PDF-1.4\n%%EOF\n"); }, {}, 72, "not a readable PDF"},
        {"cut in half", [&](const std::string &path) { tooltest::writeBytes(path, {bytes.begin(), bytes.begin() + bytes.size() / 2}); }, {}, 72, "truncated"},
        {"with a password", built({plain}, pdftest::Lock::UserPassword), {}, 72, "encrypted"},
        {"encrypted for its owner only", built({plain}, pdftest::Lock::OwnerOnly), {}, 72, "encrypted"},
        {"without pages", built({}), {}, 72, "no pages"},
        {"asking for page 4 of 3", [&](const std::string &path) { tooltest::writeBytes(path, bytes); }, {1, 4}, 72, "no page 4"},
        {"asking for page 0", [&](const std::string &path) { tooltest::writeBytes(path, bytes); }, {0}, 72, "no page 0"},
        {"at 0 dpi", [&](const std::string &path) { tooltest::writeBytes(path, bytes); }, {}, 0, "resolution"},
        {"an image too large to hold", built({scanned("<< /Width 200000 /Height 200000 /ColorSpace /DeviceGray /BitsPerComponent 1 >>", "x")}), {}, 72, "too large"},
        {"image data that ends early", built({scanned("<< /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode >>", pdftest::deflate(std::string(40, 'x')))}), {}, 72, "ends early"},
        {"a deflate bomb", built({scanned("<< /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode >>", pdftest::deflate(std::string(4 << 20, '\0')))}), {}, 72, "far longer"},
        {"damaged fax data", built({scanned("<< /Width 64 /Height 64 /ImageMask true /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 64 >> >>", "\xff\xff\x00\x13garbage")}), {}, 72, "CCITT"},
        {"damaged JPEG data", built({scanned("<< /Width 64 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode >>", std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10))}), {}, 72, "JPEG"},
        {"a page too large to render at the dpi", built({huge}), {}, 600, "lower resolution"},
        {"an image without a size", built({scanned("<< /ColorSpace /DeviceGray /BitsPerComponent 8 >>", "x")}), {}, 72, "/Width"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name becomes the file's name, so it must not contain a slash.
        const std::string path = dir.path(std::string(c.name) + ".pdf");
        c.make(path);
        std::vector<Image> pages;
        // One empty image stands in the list beforehand, so pages added, or a list cleared, before
        // the failure would show in the size checked at the end.
        pages.emplace_back();
        const qxtool::Outcome r = qxtool::readPdfPages(path, c.pages, c.dpi, pages);
        EXPECT_EQ(r.exit, qxtool::Exit::Failed);
        EXPECT_EQ(r.message.rfind(path + ": ", 0), 0u) << r.message;
        EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
        // The tool reports one line per failure, so text passed on from a library must not bring
        // line breaks with it.
        EXPECT_EQ(r.message.find('\n'), std::string::npos) << r.message;
        EXPECT_EQ(pages.size(), 1u) << "the caller's pages are left alone";
    }
    // Uses the file the loop left behind under that case's name, so renaming the case breaks this
    // check. On failure the count must keep the value it had, here -1.
    int count = -1;
    EXPECT_FALSE(qxtool::countPdfPages(dir.path("cut in half.pdf"), count).ok());
    EXPECT_EQ(count, -1);
}

}  // namespace
