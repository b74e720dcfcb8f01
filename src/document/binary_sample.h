// The binary filter on working rows (every depth but 1 bit): the 3 x 3
// algorithm over three padded rows and the general one over a ring of rows.
// Both visit every row of the bitmap through a row processor opened on the
// whole bitmap and store only inside the region; progress 0 to 100.
#pragma once

#include "document/binary_element.h"
#include "qxkrn.h"

namespace qx {

// Element of side 3. Status of the row processor, RC_NO_MEMORY, the
// callback's refusal, or RC_SUCCESS.
int binaryFilterSamples3(BitmapDescriptor *bitmap, const BinaryElement &element);

// Element of any side; a side of 0 or below is RC_BAD_PARAMETER before the
// bitmap is touched.
int binaryFilterSamples(BitmapDescriptor *bitmap, const BinaryElement &element);

}  // namespace qx
