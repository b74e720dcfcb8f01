// The 33 read-only 3 x 3 kernels a filter argument can name by index
// (embossing, compass gradients, Laplacians, Sobel and Prewitt, shift
// differences, line detectors). Lookup is O(1).
#pragma once

#include <cstdint>

#include "qximg.h"

namespace qx {

// Entry `index` of the table, or null for an index of 33 or more.
const SpatialKernel *predefinedKernel(uint32_t index);

}  // namespace qx
