// Exact k-th smallest of small N x N windows (N = 2, 4, 5, 6, 7) by fixed
// min/max selection networks applied to 16 or 32 pixels' bytes at once:
// no branch, no histogram. Cost per byte about (N² log² N²) / 64 operations.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// Sides served by a network; others use the column histograms.
bool hasMedianNetwork(int32_t side);

// Bytes a window row needs before pixel 0 and after pixel W − 1.
inline size_t networkPadBefore(int32_t side, int b) {
    return static_cast<size_t>((side - 1) / 2) * b;
}
inline size_t networkPadAfter(int32_t side, int b) {
    return static_cast<size_t>(side - 1 - (side - 1) / 2) * b;
}

// rows: the window's N working rows (top to bottom, edge rows repeated),
// each pointing at pixel 0 and padded with copies of its first and last
// pixel. out[i] = the k-th smallest, k = (N² + 1) / 2, of byte i's window.
void medianNetworkRow(const uint8_t *const *rows, uint8_t *out, size_t bytes, int bytesPerPixel,
                      int32_t side);

}  // namespace qx
