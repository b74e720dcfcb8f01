// The median of N x N windows by one 256-bin histogram per channel slid along
// the row: rebuilt at the first column, then N removals and N additions per
// step and a scan from 0. O(W·N) per row; the reference the median kernels
// are tested against.
#pragma once

#include <cstdint>

namespace qx {

// rows: the window's N working rows, top to bottom (edge rows repeated as
// the clamping asks). out[x·B + c] = the k-th smallest, k = (N² + 1) / 2, of
// columns x − h .. x + N − 1 − h (held inside the row) of those rows.
void medianRowSlidingPlain(const uint8_t *const *rows, int32_t side, int32_t width,
                           int bytesPerPixel, uint8_t *out);

}  // namespace qx
