// One output row of the binary filter on working samples, from the padded
// source rows its element reaches: per group of equal element rows, the rows
// are first combined pixel by pixel, then each run of a pattern is applied
// once; runs of three or more columns use window doubling (max over 2w from
// two windows of w), so a run of length L costs about log2 L passes.
#pragma once

#include <cstdint>

#include "document/binary_plan.h"
#include "document/binary_sample_kernels.h"

namespace qx {

struct SampleRowWork {
    const ElementPlan *plan = nullptr;
    const SampleKernels *kernels = nullptr;
    int32_t width = 0;          // pixels per row
    int32_t bytesPerPixel = 1;  // working bytes per pixel (1 or 3)
    // Pixels every source row holds beyond its left and right edge (copies of
    // its first and last pixel); at least -dxMin and dxMax of the plan.
    int32_t padLeft = 0, padRight = 0;
    // Pixel 0 of a scratch row with the same pads, and a scratch row of
    // width + padLeft + padRight pixels.
    uint8_t *vertical = nullptr;
    uint8_t *doubling = nullptr;
    // Optional, per group: its rows already combined into one row (first),
    // or into two rows still to be combined (first and second); a null first
    // leaves the group to rowsByDy.
    struct GroupRows {
        const uint8_t *first;
        const uint8_t *second;
    };
    const GroupRows *groupRows = nullptr;
};

// out (width * bytesPerPixel bytes) = the filtered row. rowsByDy[dy -
// plan->dyMin] is pixel 0 of the source row at logical offset dy.
void filterSampleRow(const SampleRowWork &work, const uint8_t *const *rowsByDy, uint8_t *out);

// Copies pixel 0 into the padLeft pixels before it and pixel width - 1 into
// the padRight pixels after it.
void padSampleRow(uint8_t *pixel0, int32_t width, int32_t bytesPerPixel, int32_t padLeft,
                  int32_t padRight);

}  // namespace qx
