// Changing the depth an image is written at: to 1 bit by a level on
// luminance (fixed, or Otsu's or Sauvola's from the library), to 8-bit gray
// by luminance, to 24-bit colour. O(pixels); the hot loop is the per-pixel
// packing of changeDepth.
#pragma once

#include <string>

#include "cli/outcome.h"
#include "io/image.h"

namespace qxtool {

// How the level of a change to 1 bit is chosen.
enum class LevelMethod {
    Fixed,    // the given level
    Otsu,     // one level from the page's luminance histogram (binarize otsu)
    Sauvola,  // a level per pixel from its window (binarize sauvola, its defaults)
};

struct DepthLevel {
    LevelMethod method = LevelMethod::Fixed;
    int level = 128;  // luminance at and above which a pixel is white
};

// "128", "otsu" or "sauvola" (a usage error when the library lacks them).
Outcome parseDepthLevel(const std::string &text, DepthLevel &level);

// bits 1, 8 or 24 (0 leaves the image as it is). Luminance is the kernel's
// (2R + 5G + B + 4) >> 3, the histogram's luminance channel. File details
// (resolution, page, orientation) are kept. The whole page is converted
// whatever the region; Otsu and Sauvola are the library's Zo_BinarizeBitmap,
// so --level otsu gives what binarize otsu gives. Sauvola's window is 31,
// or the largest odd side that fits a smaller page (pages under 3 x 3 fail).
Outcome changeDepth(Image &image, int bits, const DepthLevel &level, const std::string &name);

}  // namespace qxtool
