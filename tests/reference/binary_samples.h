// Plain forms of the binary filter's sample kernels, rectangle rows and
// filtered rows (document/binary_sample_*.h), the reference their vector and
// grouped forms are tested against. O(bytes x positions) per row.
#pragma once

#include <cstdint>

#include "document/binary_sample_kernels.h"
#include "document/binary_sample_rect.h"
#include "document/binary_sample_row.h"

namespace qx {

// Plain scalar loops for every kernel of SampleKernels.
const SampleKernels &sampleKernelsReference();

// Plain scalar loop of the 3 x 3 rectangle row.
SampleRectRow sampleRectRowReference();

// The filtered row by every active position in turn, no grouping or
// doubling: the reference filterSampleRow is tested against.
void filterSampleRowReference(const SampleRowWork &work, const uint8_t *const *rowsByDy,
                              uint8_t *out);

}  // namespace qx
