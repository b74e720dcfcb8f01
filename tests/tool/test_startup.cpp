// What the tool loads at start: qpdf and poppler (and their thirty-odd
// libraries) only for runs that touch a PDF file or print the versions,
// through the PDF module; the dynamic loader's own report (LD_DEBUG=files)
// names every object it loads.
#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tooltest;

namespace {

TEST(ToolStartup, PdfLibrariesLoadOnlyForPdfFilesAndVersions) {
    Scratch scratch;
    const std::string png = scratch.path("page.png"), pdf = scratch.path("page.pdf");
    ASSERT_EQ(qximg({"sample", "page", png, "--size", "300x200"}).exit, 0);
    const struct {
        std::vector<std::string> args;
        bool pdfLoaded;
    } cases[] = {
        {{"invert", png, scratch.path("out.png")}, false},
        {{"info", png}, false},
        {{"convert", png, pdf}, true},
        {{"info", pdf}, true},
        {{"--version"}, true},
    };
    for (const auto &c : cases) {
        const Outcome r = qximg(c.args, {"LD_DEBUG=files"});
        ASSERT_EQ(r.exit, 0) << c.args[0] << ": " << r.err.substr(0, 400);
        // Our own module and the library it brings in.
        EXPECT_EQ(r.err.find("libqximg_pdf.so") != std::string::npos, c.pdfLoaded) << c.args.back();
        EXPECT_EQ(r.err.find("libqpdf.so") != std::string::npos, c.pdfLoaded) << c.args.back();
    }
}

}  // namespace
