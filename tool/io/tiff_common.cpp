// libtiff's message handlers (one per process, messages kept per thread) and
// compression names. O(1) per call.
#include "io/tiff_common.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace qxtool {
namespace {

// tiffError writes this on whichever thread called libtiff and libtiffSays reads it there, so
// files handled on several threads do not mix their messages.
thread_local std::string tiffMessage;

extern "C" void tiffError(const char *module, const char *fmt, va_list ap) {
    char text[256];
    // Text beyond 255 characters is cut, and a later error replaces an earlier one.
    std::vsnprintf(text, sizeof text, fmt, ap);
    tiffMessage = text;
    (void)module;
}

}  // namespace

void startTiffCall() {
    static std::once_flag once;
    // libtiff's handlers are process-wide, so they are set once even when threads race here; the
    // clearing below happens on every call.
    std::call_once(once, [] {
        TIFFSetErrorHandler(tiffError);
        TIFFSetWarningHandler(nullptr);
    });
    tiffMessage.clear();
}

std::string libtiffSays() { return tiffMessage.empty() ? std::string("no detail") : tiffMessage; }

std::string compressionName(int compression) {
    switch (compression) {
    case COMPRESSION_NONE: return "none";
    case COMPRESSION_CCITTRLE: return "CCITT modified Huffman";
    case COMPRESSION_CCITTFAX3: return "CCITT G3";
    case COMPRESSION_CCITTFAX4: return "CCITT G4";
    case COMPRESSION_LZW: return "LZW";
    // Old-style and current JPEG share one name, as do the two Deflate codes below.
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG: return "JPEG";
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return "Deflate";
    case COMPRESSION_PACKBITS: return "PackBits";
    default: return "code " + std::to_string(compression);
    }
}

}  // namespace qxtool
