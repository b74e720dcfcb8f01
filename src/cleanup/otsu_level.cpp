// Otsu's level: one pass over the 256 counts with exact integer class sums;
// the variance quotient in extended precision, so equal sums give equal
// values and the lowest level keeps them. O(256).
#include "cleanup/otsu_level.h"

namespace qx {

int32_t otsuLevel(const uint32_t *counts) {
    int64_t total = 0, sum = 0;
    for (int32_t v = 0; v < 256; ++v) {
        total += counts[v];
        sum += static_cast<int64_t>(v) * counts[v];
    }
    int64_t below = 0, belowSum = 0;
    long double best = 0;
    int32_t level = 0;
    for (int32_t t = 0; t < 256; ++t) {
        below += counts[t];
        belowSum += static_cast<int64_t>(t) * counts[t];
        const int64_t above = total - below;
        if (below == 0 || above == 0) continue;
        const __int128 spread = static_cast<__int128>(total) * belowSum - static_cast<__int128>(below) * sum;
        const long double a = static_cast<long double>(spread);
        const long double value = a * a / (static_cast<long double>(below) * static_cast<long double>(above));
        if (value > best) {
            best = value;
            level = t;
        }
    }
    return level;
}

}  // namespace qx
