// Plain form of the packed 1-bit despeckle (neighbourhood/stray_bits.h),
// the reference its word form is tested against. O(width) per row.
#pragma once

#include <cstdint>

namespace qx {

// On stored bytes: per column a nine-bit neighbourhood code (three bits per
// row, above-left in bit 8 ... below-right in bit 0) looked up in the speck
// tables. out must hold the row's bytes.
void despeckleBitsRowPlain(const uint8_t *above, const uint8_t *row, const uint8_t *below,
                           uint8_t *out, int32_t width);

}  // namespace qx
