// One output row of the binary filter on 1-bit rows held as 64-pixel words:
// per group of equal element rows the rows are first ORed (any test) or
// ANDed (all test) word by word, then each run of the pattern is applied
// once, runs of three or more columns by window doubling. A row of W pixels
// costs about (rows + runs + log2 of the longest run) passes of W / 64 words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "document/binary_bit_kernels.h"
#include "document/binary_plan.h"

namespace qx {

struct BitRowWork {
    const ElementPlan *plan = nullptr;
    const BitKernels *kernels = nullptr;
    int32_t width = 0;
    bool any = true;  // OR of the active positions, else AND
    // Words of a padded source row: before word 0, from word 0 (the row's
    // pixels), after them; the pads hold copies of the edge pixels.
    size_t leftWords = 0, rowWords = 0, rightWords = 0;
    uint64_t *vertical = nullptr;  // word 0 of a scratch row with the same pads
    // Two scratch rows of doublingWords words, zero-filled when obtained.
    uint64_t *doubling[2] = {nullptr, nullptr};
    size_t doublingWords = 0;
};

// Geometry for a plan: pads wide enough for its extent, doubling rows wide
// enough for its longest run.
void setBitRowGeometry(BitRowWork &work, const ElementPlan &plan, int32_t width);

// out[0 .. rowWords) = the output pixels (bits past width undefined).
// rowsByDy[dy - plan->dyMin] is word 0 of the padded source row at logical
// offset dy.
void filterBitRow(const BitRowWork &work, const uint64_t *const *rowsByDy, uint64_t *out);

}  // namespace qx
