// The spatial row kernel's plain reference: every sample of one output row
// summed tap by tap in 128 bits and divided exactly. O(taps) per sample; the
// fast forms of neighbourhood/spatial_kernels are compared with it.
#pragma once

#include "neighbourhood/spatial_kernels.h"

namespace spatialref {

void convolveRowScalar(const qx::SpatialRowJob &job);

}  // namespace spatialref
