// PDF pages as images: reading scanned PDFs and writing one image per page.
#pragma once
#include <string>
#include <vector>
#include "cli/outcome.h"
#include "io/image.h"
namespace qxtool {
// Reads every page of the PDF at `path` (1-based `selected` pages, empty = all). A page that is
// one image is taken as that image at its own resolution; any other page is rendered at `dpi`.
Outcome readPdfPages(const std::string &path, const std::vector<int> &selected, int dpi,
                     std::vector<Image> &pages);
Outcome countPdfPages(const std::string &path, int &count);
struct PdfWriteOptions { bool jpeg = false; int quality = 90; };
// Writes one page per image (1-bit as CCITT G4, the rest Flate or JPEG) to the open fd.
Outcome writePdf(const std::vector<const Image *> &pages, const std::string &path, int fd,
                 const PdfWriteOptions &options);
}  // namespace qxtool
