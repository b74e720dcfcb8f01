// Quarter turns of an image, for pages shown turned (/Rotate): exact, any
// depth, the palette kept. O(pixels); the hot loop is the per-pixel copy
// from the source column into the target row.
#pragma once

#include <string>

#include "cli/outcome.h"
#include "io/image.h"

namespace qxtool {

// `in` turned clockwise by `quarters` (1, 2 or 3) quarter turns into `out`,
// with its resolution and the rest of its meta carried along.
Outcome turnClockwise(const std::string &where, const Image &in, int quarters, Image &out);

}  // namespace qxtool
