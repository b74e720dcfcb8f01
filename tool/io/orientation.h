// Turning a page upright from its orientation tag (TIFF and EXIF share the
// numbering 1 to 8) with the kernel's exact turns and flips. O(pixels).
#pragma once

#include "cli/outcome.h"
#include "io/image.h"

namespace qxtool {

// Applies meta.pendingOrientation (2..8) to the pixels and clears it; the
// resolution follows a quarter turn. `name` for messages.
Outcome applyOrientation(Image &image, const std::string &name);

}  // namespace qxtool
