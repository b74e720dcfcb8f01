// The PDF module's table: what the tool calls in libqximg_pdf, which holds
// the PDF reader and writer and links qpdf and poppler, loaded on the first
// PDF file (or --version) rather than at every start. O(1).
#pragma once

#include <string>
#include <vector>

#include "io/pdf.h"

namespace qxtool {

struct PdfEntries {
    int version;  // kPdfEntriesVersion of the module's build
    Outcome (*readPages)(const std::string &path, const std::vector<int> &selected, int dpi,
                         std::vector<Image> &pages);
    Outcome (*countPages)(const std::string &path, int &count);
    Outcome (*write)(const std::vector<const Image *> &pages, const std::string &path, int fd,
                     const PdfWriteOptions &options);
    const char *qpdfVersion;
    const char *popplerVersion;
};

// Changes whenever the table or the types it passes change: a module of
// another build is refused.
inline constexpr int kPdfEntriesVersion = 1;

// The name the module exports its table under, and the module's file name.
inline constexpr const char *kPdfEntriesSymbol = "qximgPdfEntries";
inline constexpr const char *kPdfModuleName = "libqximg_pdf.so.0";

// The module's table (nullptr and `why` set when it cannot be loaded).
// Loads it once per process; thread-safe.
const PdfEntries *pdfEntries(std::string &why);

}  // namespace qxtool
