// Choice between the baseline (SSE2) and AVX2 forms of the median kernels:
// AVX2 when the processor has it, unless tests ask for the baseline form so
// that both are checked. O(1).
#pragma once

namespace qx {

// True when the AVX2 form is to run.
bool useAvx2Kernels();
// Tests: true runs the baseline form even where AVX2 is present.
void forceBaselineKernels(bool baseline);

}  // namespace qx
