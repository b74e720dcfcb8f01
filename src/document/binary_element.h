// Structuring elements of the binary filter: a view over the caller's record
// or one of the eight predefined 3 x 3 elements, chosen by the filter
// argument. O(1); nothing is copied.
#pragma once

#include <cstdint>

#include "qximg.h"

namespace qx {

// Maximum, Dimension and the Dimension x Dimension coefficients, read
// through 32-bit words from the record's address (never through the declared
// nine-entry array, which larger records outgrow).
struct BinaryElement {
    bool maximum = true;
    int32_t side = 0;
    const int32_t *coefficients = nullptr;  // side * side words, row by row
};

// 256 marks a position that is not part of the element.
constexpr int32_t ElementAbsent = 256;

// A filter argument below 65536 indexes the predefined table (0 to 7), any
// other value is the caller's record. RC_SUCCESS, or RC_BAD_PARAMETER for an
// index past the table.
int selectBinaryElement(const BinaryKernel *filter, BinaryElement &element);

// The eleven words of predefined element `index` (below BinaryPredefinedCount).
const int32_t *predefinedElementWords(uint32_t index);

}  // namespace qx
