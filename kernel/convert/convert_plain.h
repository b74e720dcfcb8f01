// The plain form of row-format conversion: one pixel at a time through an
// (R, G, B) colour, for every pair of row forms. O(width), O(width x
// candidates) into packed indices; the fast kernels are checked against it.
#pragma once

#include <cstdint>

namespace qxk {

// What a conversion needs besides the row: orders already normalised (1 =
// B,G,R, 0 = R,G,B) and the 256-entry tables of the indexed sides.
struct ConvertArgs {
    int bitsIn;
    int bitsOut;
    int orderIn;
    int orderOut;
    const uint8_t *entriesIn;   // needed when bitsIn is 1..8
    const uint8_t *entriesOut;  // needed when bitsOut is 1..8
};

// Converts width pixels in place; forms must be valid and the needed tables
// given. Expansions run from the last pixel down, contractions from the
// first up, so no pixel is overwritten before it is read.
void convertRowPlain(uint8_t *row, int32_t width, const ConvertArgs &args);

}  // namespace qxk
