// The AVX2 row kernel of the spatial filter for weights that fit 16 bits:
// taps taken two at a time by vpmaddwd, 32 output samples held in registers
// across all taps, then one output step. Cost: taps / 2 multiply-adds per
// 8 samples, no accumulator traffic.
#pragma once

#include "neighbourhood/spatial_kernels.h"

namespace qx {

// Whether the pair kernel serves this plan and row length.
bool pairKernelFits(const SpatialPlan &plan, size_t count);

// Job.Plan->TapSources must hold each tap's source (sample 0 of its row plus
// its offset) and one spare entry. Requires pairKernelFits and AVX2.
void convolvePairsAvx2(const SpatialRowJob &job);

}  // namespace qx
