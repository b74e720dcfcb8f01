// PDF reading and writing through the PDF module (libqximg_pdf), loaded with
// dlopen on first use, so that a run without PDF files does not load qpdf,
// poppler and their 30 libraries at start (about 11 ms of every start on
// this project's machine). O(1) per call after the first; the first costs
// the loading.
#include <dlfcn.h>

#include <mutex>

#include "io/pdf_entries.h"

namespace qxtool {
namespace {

struct Loaded {
    const PdfEntries *entries = nullptr;
    std::string why;
};

// By name first (the caller's run path, then the system's library folders,
// where it is installed), then where the build put it.
const PdfEntries *load(std::string &why) {
    void *module = dlopen(kPdfModuleName, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char *error = dlerror();
        why = error != nullptr ? error : std::string(kPdfModuleName) + " cannot be loaded";
#ifdef QXIMG_PDF_BUILD_DIR
        module = dlopen((std::string(QXIMG_PDF_BUILD_DIR) + "/" + kPdfModuleName).c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
        if (module == nullptr) return nullptr;
    }
    using Table = const PdfEntries *(*)();
    const auto table = reinterpret_cast<Table>(dlsym(module, kPdfEntriesSymbol));
    const PdfEntries *entries = table != nullptr ? table() : nullptr;
    if (entries == nullptr || entries->version != kPdfEntriesVersion) {
        why = std::string(kPdfModuleName) + " is of another build";
        return nullptr;
    }
    return entries;
}

Outcome unavailable(const std::string &path, const std::string &why) {
    return Outcome::failed(about(path, "PDF support is not available (" + why + ")"));
}

}  // namespace

const PdfEntries *pdfEntries(std::string &why) {
    static Loaded loaded;
    static std::once_flag once;
    std::call_once(once, [] { loaded.entries = load(loaded.why); });
    why = loaded.why;
    return loaded.entries;
}

Outcome readPdfPages(const std::string &path, const std::vector<int> &selected, int dpi,
                     std::vector<Image> &pages) {
    std::string why;
    const PdfEntries *pdf = pdfEntries(why);
    return pdf != nullptr ? pdf->readPages(path, selected, dpi, pages) : unavailable(path, why);
}

Outcome countPdfPages(const std::string &path, int &count) {
    std::string why;
    const PdfEntries *pdf = pdfEntries(why);
    return pdf != nullptr ? pdf->countPages(path, count) : unavailable(path, why);
}

Outcome writePdf(const std::vector<const Image *> &pages, const std::string &path, int fd,
                 const PdfWriteOptions &options) {
    std::string why;
    const PdfEntries *pdf = pdfEntries(why);
    return pdf != nullptr ? pdf->write(pages, path, fd, options) : unavailable(path, why);
}

}  // namespace qxtool
