// Fast row-format conversion kernels, one per family of form pairs, and the
// choice among them. Each runs in O(width) with a branch-free inner loop; a
// pair without a fast kernel goes through convertRowPlain.
#pragma once

#include <cstdint>

#include "convert_plain.h"

namespace qxk {

using RowKernel = void (*)(uint8_t *row, int32_t width, const ConvertArgs &args);

// Between direct-colour forms 16, 24 and 32 (a different form or order).
RowKernel selectColourKernel(const ConvertArgs &args);
// Gray (0) to 16, 24, 32 and back.
RowKernel selectGrayKernel(const ConvertArgs &args);
// Packed indices (1..8 bits) to 0, 16, 24 or 32 through the entries.
RowKernel selectIndexKernel(const ConvertArgs &args);

// The fast kernel for the pair, or null when the plain form serves
// (conversions into packed indices).
inline RowKernel selectKernel(const ConvertArgs &args) {
    if (args.bitsOut >= 1 && args.bitsOut <= 8) return nullptr;
    if (args.bitsIn >= 1 && args.bitsIn <= 8) return selectIndexKernel(args);
    if (args.bitsIn == 0 || args.bitsOut == 0) return selectGrayKernel(args);
    return selectColourKernel(args);
}

}  // namespace qxk
