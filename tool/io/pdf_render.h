// Pages that are not one image, rendered by poppler into 24-bit images at a
// chosen resolution. O(page area in pixels) per page; the hot loops are
// poppler's rasteriser and the row copy out of its buffer.
#pragma once

#include <memory>
#include <string>

#include "cli/outcome.h"
#include "io/image.h"

namespace poppler {
class document;
}

namespace qxtool {

class PdfRenderer {
public:
    explicit PdfRenderer(std::string path);
    ~PdfRenderer();
    PdfRenderer(const PdfRenderer &) = delete;
    PdfRenderer &operator=(const PdfRenderer &) = delete;

    // Page `index` (0-based) at `dpi`, white where nothing is drawn. The
    // document is opened on the first call.
    Outcome render(int index, int dpi, Image &out);

private:
    std::string path_;
    std::unique_ptr<poppler::document> document_;
};

}  // namespace qxtool
