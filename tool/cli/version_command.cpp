// qximg --version: the tool's version and those of the codec libraries it
// was built with (and runs with, where the library can say); qpdf and
// poppler through the PDF module. O(1).
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <string>

#include <jpeglib.h>

#include "cli/commands.h"
#include "io/pdf_entries.h"

namespace qxtool {
namespace {

#define QX_STRINGIFY2(x) #x
#define QX_STRINGIFY(x) QX_STRINGIFY2(x)

std::string firstLine(const char *text) {
    std::string s = text != nullptr ? text : "";
    const size_t end = s.find('\n');
    return end == std::string::npos ? s : s.substr(0, end);
}

}  // namespace

Outcome runVersion(CommandLine &line) {
    // The word "version" counts as one of the words when it is the form given.
    const size_t own = line.globals.version ? 0 : 1;
    const Segment &seg = line.segments[0];
    if (line.segments.size() != 1 || seg.words.size() != own || !seg.options.empty()) {
        return Outcome::usage("--version takes no files or operations");
    }
    std::printf("qximg %s\n", QXIMG_VERSION);
    std::printf("  libpng        %s\n", png_get_libpng_ver(nullptr));
    std::printf("  libtiff       %s\n", firstLine(TIFFGetVersion()).c_str());
#ifdef LIBJPEG_TURBO_VERSION
    std::printf("  libjpeg-turbo %s (libjpeg API %d)\n", QX_STRINGIFY(LIBJPEG_TURBO_VERSION), JPEG_LIB_VERSION);
#else
    std::printf("  libjpeg       API %d\n", JPEG_LIB_VERSION);
#endif
    // qpdf and poppler as the PDF module runs them (it is loaded for this).
    std::string why;
    if (const PdfEntries *pdf = pdfEntries(why)) {
        std::printf("  qpdf          %s\n", pdf->qpdfVersion);
        std::printf("  poppler       %s\n", pdf->popplerVersion);
    } else {
        std::printf("  qpdf, poppler not available (%s)\n", why.c_str());
    }
    return Outcome::success();
}

}  // namespace qxtool
