// A generated scanned page to try deskew and despeckle on: lines of
// word-like blobs drawn along lines tilted by a known angle, then isolated
// specks. O(pixels) to clear and store the page, O(stroke area) to draw.
#pragma once

#include <cstdint>

#include "io/image.h"

namespace qxtool {

struct PageSpec {
    int32_t width = 2480, height = 3508;  // A4 at 300 dpi
    int32_t angle = 150;                  // hundredths of a degree, lines rising to the right when positive
    uint32_t specks = 3000;
    uint32_t seed = 1;
};

// A 1-bit page (palette black, white); returns the kernel's status.
int makeSamplePage(const PageSpec &spec, Image &page);

}  // namespace qxtool
