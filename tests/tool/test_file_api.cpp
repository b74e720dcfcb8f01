// The tool's file interface as other front ends call it (readPages,
// writePages, countPages from qximg_toolcore), and PDF files written and
// read back.
#include <png.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include "image_files.h"
#include "io/formats.h"
#include "tool_runner.h"

namespace {

using tooltest::Scratch;
using tooltest::TiffFile;

// Calls the tool's page functions directly, then takes a PDF through the command line and back.
// The first test writes a three-page TIFF, asks for pages by number and passes pointers to the
// images read on to the writer, covering the refusals on the way. The second compares a gray
// picture before and after its trip through PDF. Results are checked with the test helpers' own
// TIFF reader or as raw bytes.
TEST(ToolFileApi, PagesComeInTheOrderAskedAndGoOutTogether) {
    Scratch dir;
    std::vector<TiffFile> pages;
    // The widths 4, 5 and 6 tell the pages apart, so a wrong order shows in the width alone.
    for (uint32_t i = 0; i < 3; ++i) pages.push_back(tooltest::randomTiff(4 + i, 3, 8, 1, PHOTOMETRIC_MINISBLACK, i));
    ASSERT_TRUE(tooltest::writeTiffPages(dir.path("in.tif"), pages));
    int count = 0;
    ASSERT_TRUE(qxtool::countPages(dir.path("in.tif"), count).ok());
    EXPECT_EQ(count, 3);

    std::vector<qxtool::Image> read;
    qxtool::ReadOptions options;
    // Page numbers start at 1, and the result must follow the order of this list, not that of the
    // file.
    options.pages = {3, 1};
    const qxtool::Outcome r = qxtool::readPages(dir.path("in.tif"), read, options);
    ASSERT_TRUE(r.ok()) << r.message;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].meta.page, 3);
    EXPECT_EQ(read[0].width(), 6);
    EXPECT_EQ(read[1].meta.page, 1);
    // meta.pages is the page count of the file, still 3 although two pages were asked for.
    EXPECT_EQ(read[1].meta.pages, 3);

    options.pages = {4};
    EXPECT_FALSE(qxtool::readPages(dir.path("in.tif"), read, options).ok());
    // The vector still held two images from the call before; a failed read must leave it empty,
    // not with old pages.
    EXPECT_TRUE(read.empty());

    const std::vector<const qxtool::Image *> out;
    // An empty list of pages is an error, not an empty file.
    EXPECT_FALSE(qxtool::writePages(out, dir.path("none.tif"), {}).ok());
    // With no pages named, the whole file is read.
    qxtool::ReadOptions all;
    ASSERT_TRUE(qxtool::readPages(dir.path("in.tif"), read, all).ok());
    // These pointers refer to elements of read, so that vector must not be changed or read into
    // again until the last writePages call is done.
    std::vector<const qxtool::Image *> refs;
    for (const qxtool::Image &image : read) refs.push_back(&image);
    ASSERT_TRUE(qxtool::writePages(refs, dir.path("out.tif"), {}).ok());
    std::vector<TiffFile> got;
    ASSERT_TRUE(tooltest::readTiffPages(dir.path("out.tif"), got));
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(got[i].rows, pages[i].rows) << i;
    // Three pages do not fit a PNG; the call must fail with a message and without writing the
    // first page alone.
    const qxtool::Outcome one = qxtool::writePages(refs, dir.path("out.png"), {});
    EXPECT_FALSE(one.ok());
    EXPECT_NE(one.message.find("holds one page"), std::string::npos) << one.message;
    EXPECT_FALSE(tooltest::exists(dir.path("out.png")));
}

TEST(ToolFileApi, PdfFilesAreWrittenAndReadBack) {
    Scratch dir;
    ASSERT_TRUE(tooltest::writePng(dir.path("in.png"), tooltest::randomPng(9, 9, PNG_COLOR_TYPE_GRAY, 8, 1)));
    const tooltest::Outcome r = tooltest::qximg({"convert", dir.path("in.png"), dir.path("out.pdf")});
    ASSERT_EQ(r.exit, 0) << r.err;
    const std::vector<uint8_t> pdf = tooltest::readBytes(dir.path("out.pdf"));
    // Guards the five-byte slice on the next check against a shorter file.
    ASSERT_GE(pdf.size(), 5u);
    EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 5), "%PDF-");
    const tooltest::Outcome back = tooltest::qximg({"convert", dir.path("out.pdf"), dir.path("back.png")});
    EXPECT_EQ(back.exit, 0) << back.err;
    // Pixels compared through PGM, which holds no resolution (the PDF gives the page 300 dpi).
    ASSERT_EQ(tooltest::qximg({"convert", dir.path("in.png"), dir.path("in.pgm")}).exit, 0);
    ASSERT_EQ(tooltest::qximg({"convert", dir.path("back.png"), dir.path("back.pgm")}).exit, 0);
    // Comparing whole files works because the same writer made both: equal bytes mean equal size
    // and equal samples.
    EXPECT_EQ(tooltest::readBytes(dir.path("back.pgm")), tooltest::readBytes(dir.path("in.pgm")))
        << "a gray page comes back as it went in";
    // A PDF input is recognised by its bytes whatever its name, and a broken one refused in one line.
    tooltest::writeText(dir.path("doc.bin"), "%PDF-1.4\n%%EOF\n");
    // The file has the PDF signature and end marker but no objects or pages, so it is recognised
    // and then fails to read.
    const tooltest::Outcome in = tooltest::qximg({"convert", dir.path("doc.bin"), dir.path("doc.png")});
    EXPECT_EQ(in.exit, 1);
    EXPECT_NE(in.err.find("doc.bin"), std::string::npos) << in.err;
    EXPECT_FALSE(tooltest::exists(dir.path("doc.png")));
}

}  // namespace
