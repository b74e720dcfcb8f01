// Changing the depth an image is written at: to 1 bit by a level on
// luminance, to 8-bit gray by luminance, to 24-bit colour. O(pixels); the
// hot loop is the per-pixel packing of changeDepth.
#pragma once

#include <string>

#include "cli/outcome.h"
#include "io/image.h"

namespace qxtool {

// How the level of a change to 1 bit is chosen.
enum class LevelMethod {
    Fixed,  // the given level
    // Automatic levels come with the library's own thresholding; until then
    // the parser refuses them with a usage error.
    Otsu,
    Sauvola,
};

struct DepthLevel {
    LevelMethod method = LevelMethod::Fixed;
    int level = 128;  // luminance at and above which a pixel is white
};

// "128", or "otsu" / "sauvola" (refused for now).
Outcome parseDepthLevel(const std::string &text, DepthLevel &level);

// bits 1, 8 or 24 (0 leaves the image as it is). Luminance is the kernel's
// (2R + 5G + B + 4) >> 3, the histogram's luminance channel. File details
// (resolution, page, orientation) are kept.
Outcome changeDepth(Image &image, int bits, const DepthLevel &level, const std::string &name);

}  // namespace qxtool
