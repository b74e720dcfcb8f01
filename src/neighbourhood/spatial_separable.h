// Separable spatial kernels: an exact rank-1 factorisation of the folded
// weights (O(N * N) integer products), and the row kernel that applies it as
// column sums of the window rows followed by one pass along the row. Cost per
// output row: (column taps + row taps) x row samples multiply-adds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qx_isa.h"
#include "neighbourhood/spatial_kernels.h"
#include "neighbourhood/spatial_plan.h"

namespace qx {

// True when grid[t * cols + u] = column[t] * row[u] for every t and u, with
// column primitive (its entries' gcd is 1) and its first nonzero entry
// positive; false for an all-zero grid or one of higher rank. Exact: integer
// division checked by remainder, products in 128 bits.
bool factorRankOne(const int64_t *grid, size_t rows, size_t cols, int64_t *column, int64_t *row);

// Fills plan.Separable from the folded grid (plan's window and taps already
// set) when it has rank 1 and the two passes take fewer taps than the direct
// sum. RC_SUCCESS (separable or not) or RC_NO_MEMORY.
int planSeparable(const int64_t *grid, int32_t width, int32_t bytesPerPixel, SpatialPlan &plan);

// Whether the separable kernel serves this plan and row length.
bool separableFits(const SpatialPlan &plan, size_t count);

// One output row by the separable form; requires separableFits.
void convolveSeparable(const SpatialRowJob &job);

// The AVX2 form for Plan->Separable.Narrow and rows of 32 samples or more.
void convolveSeparableNarrowAvx2(const SpatialRowJob &job);

// The same in two halves, for a row loop that takes row y's column sums
// (into sums: Plan->Separable.Sums or SpareSums) before row y - 1's row pass
// (from the other), so that the row pass never loads sums just stored.
void separableColumnsNarrowAvx2(const SpatialRowJob &job, void *sums);
void separableRowsNarrowAvx2(const SpatialRowJob &job, const void *sums);

}  // namespace qx
