// Pixel kernels of the spatial filter: one output row from the window's
// source rows. A rank-1 plan takes its two passes (spatial_separable).
// Otherwise, with AVX2 and 16-bit weights, taps two at a time held in
// registers (spatial_pairs_avx2); otherwise tap by tap over L1-sized chunks
// (acc[i] += w * src[i + offset]), then one output step per sample. Cost per
// output row: taps x row bytes multiply-adds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qx_isa.h"
#include "neighbourhood/spatial_plan.h"

namespace qx {

struct SpatialRowJob {
    const SpatialPlan *Plan;
    // Per window row (0 = Plan->RowFirst): sample 0 of that source row, which
    // is readable from ColFirst * B to (width + ColLast) * B bytes around it.
    const uint8_t *const *Rows;
    uint8_t *Out;
    size_t Count;  // samples of the row: width * B
};

// The fast form for the instruction set in use.
void convolveRow(const SpatialRowJob &job);

// The form convolveRow takes for rows of `count` samples of this plan,
// chosen once per call so that a row goes straight to its kernel.
using SpatialRowKernel = void (*)(const SpatialRowJob &job);
SpatialRowKernel spatialRowKernel(const SpatialPlan &plan, size_t count);

// v = S / divisor + bias (no division for divisor 1), held within 0..255.
uint8_t spatialOutputSample(Wide sum, int32_t divisor, int32_t bias);

}  // namespace qx
