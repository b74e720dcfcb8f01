// The binary filter on the stored bits of 1-bit gray bitmaps (gray kind 1:
// 1 is bright; kind 2: 0 is bright). Pixels are never unpacked. The result is
// the sample rule with dark 0 and bright 255, stored as bright from 128; a
// result that does not depend on the pixels is written into whole rows,
// whatever the region, without progress.
#pragma once

#include "document/binary_element.h"
#include "qxkrn.h"

namespace qx {

// The operation's path: rows as 64-pixel words, each output row the OR (any
// test) or AND (all test) of the element's shifted source rows. Element of
// any side; a side of 0 or below is RC_BAD_PARAMETER before anything is
// allocated. `reversed`: gray kind 2.
int binaryFilterBits(BitmapDescriptor *bitmap, const BinaryElement &element, bool reversed);

}  // namespace qx
