// The PDF module's one export: the table of its reader, page count, writer
// and the versions of qpdf and poppler it runs with. O(1).
#include <poppler-version.h>
#include <qpdf/qpdf-c.h>

#include <string>

#include "io/pdf_entries.h"

namespace {

const std::string &popplerVersion() {
    static const std::string version = poppler::version_string();
    return version;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const qxtool::PdfEntries *qximgPdfEntries() {
    static const qxtool::PdfEntries entries{qxtool::kPdfEntriesVersion,
                                            qxtool::readPdfPages,
                                            qxtool::countPdfPages,
                                            qxtool::writePdf,
                                            qpdf_get_qpdf_version(),
                                            popplerVersion().c_str()};
    return &entries;
}
