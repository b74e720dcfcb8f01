// An image XObject of a PDF as a tool image, at its own pixels: CCITT fax,
// JPEG, and samples any of qpdf's lossless filters decode, in gray, RGB,
// CMYK, Indexed or as a stencil mask; a soft mask becomes the alpha byte of
// 32-bit pixels. O(pixels); the hot loops are the
// decoders' and the per-sample table lookups.
#pragma once

#include <string>

#include <qpdf/QPDFObjectHandle.hh>

#include "cli/outcome.h"
#include "io/image.h"

namespace qxtool {

// `where` names the file and page for messages. A form this reader leaves
// to rendering (JBIG2, JPEG 2000, colour-key masks, exotic colour spaces) sets
// `unsupported` to the reason and returns success without an image.
Outcome decodePdfImage(const std::string &where, QPDFObjectHandle image, bool fillBlack,
                       Image &out, std::string &unsupported);

}  // namespace qxtool
