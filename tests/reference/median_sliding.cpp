// Sliding-histogram median of one row: 2·N histogram updates per pixel and
// channel, a cumulative scan from value 0 for the k-th smallest.
#include "reference/median_sliding.h"

#include <algorithm>
#include <cstddef>

namespace qx {

// Finds each window's median per channel by counting, carrying the histogram from one column to
// the next. Columns outside the row clamp to its first or last one, so edge samples count several
// times.
void medianRowSlidingPlain(const uint8_t *const *rows, int32_t side, int32_t width,
                           int bytesPerPixel, uint8_t *out) {
    const int64_t n = side, h = (n - 1) / 2;
    // Side 3 gives h = 1 and rank 5; side 4 gives h = 1, columns x - 1 .. x + 2, and rank 8, the
    // lower median.
    const uint64_t rank = static_cast<uint64_t>((n * n + 1) / 2);
    const size_t b = static_cast<size_t>(bytesPerPixel);
    auto at = [&](int64_t t, int64_t x, size_t c) {
        const int64_t col = std::clamp<int64_t>(x, 0, width - 1);
        return rows[t][static_cast<size_t>(col) * b + c];
    };
    for (size_t c = 0; c < b; ++c) {
        uint64_t histogram[256] = {};
        for (int64_t x = 0; x < width; ++x) {
            for (int64_t t = 0; t < n; ++t) {
                if (x == 0) {
                    for (int64_t d = -h; d <= n - 1 - h; ++d) ++histogram[at(t, d, c)];
                } else {
                    --histogram[at(t, x - 1 - h, c)];
                    ++histogram[at(t, x + n - 1 - h, c)];
                }
            }
            // The counts total n * n, which is at least rank, so the scan stops by v = 255.
            uint64_t sum = 0;
            int v = 0;
            while (sum + histogram[v] < rank) sum += histogram[v++];
            out[static_cast<size_t>(x) * b + c] = static_cast<uint8_t>(v);
        }
    }
}

}  // namespace qx
