// Stand-ins for the PDF reader and writer in builds without PDF support:
// weak definitions that the real ones replace at link time. O(1).
#include "io/pdf.h"

namespace qxtool {
namespace {

Outcome notBuiltIn(const std::string &path) {
    return Outcome::failed(about(path, "PDF support is not built in"));
}

}  // namespace

__attribute__((weak)) Outcome readPdfPages(const std::string &path, const std::vector<int> &, int,
                                           std::vector<Image> &pages) {
    pages.clear();
    return notBuiltIn(path);
}

__attribute__((weak)) Outcome countPdfPages(const std::string &path, int &count) {
    count = 0;
    return notBuiltIn(path);
}

__attribute__((weak)) Outcome writePdf(const std::vector<const Image *> &, const std::string &path, int,
                                       const PdfWriteOptions &) {
    return notBuiltIn(path);
}

}  // namespace qxtool
