// Column-register forms of the binary filter on 1-bit bitmaps, the reference
// binaryFilterBits is tested against: each column keeps its N x N window as
// N^2 bits, shifted in as rows stream through. O(W * K) per row.
#pragma once

#include "document/binary_element.h"
#include "qxkrn.h"

namespace qx {

// Each column keeps its N x N window as a string of N^2 bits in K = ceil(N^2
// / 32) words, and each output pixel is one masked test. Same results,
// arguments and statuses as binaryFilterBits.
int binaryFilterBitsRegisters(BitmapDescriptor *bitmap, const BinaryElement &element,
                              bool reversed);
// Side 3 only (else RC_BAD_PARAMETER): one word per column, not cleared
// beforehand, the window in its low nine bits.
int binaryFilterBitsRegisters3(BitmapDescriptor *bitmap, const BinaryElement &element,
                               bool reversed);

}  // namespace qx
