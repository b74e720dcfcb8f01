// Whether a PDF page shows one image over the whole page and nothing else,
// found by walking the page's content operators with the graphics state.
// O(content operators); the hot loop is the walk over them.
#pragma once

#include <string>

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace qxtool {

struct PageImage {
    bool found = false;      // the page is one image drawn over it
    std::string why;         // otherwise, what else the page holds
    QPDFObjectHandle image;  // the image XObject
    double shownWidth = 0, shownHeight = 0;  // its size on the page, in inches
    bool fillBlack = true;   // the fill colour at the drawing is black (for stencil masks)
    int quarters = 0;        // the page is shown turned clockwise by this many quarter turns
};

// Throws what qpdf throws on content it cannot parse.
PageImage findPageImage(QPDFPageObjectHelper &page);

}  // namespace qxtool
