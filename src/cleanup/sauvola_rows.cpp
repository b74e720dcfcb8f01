// Sauvola's test for one pixel in exact integers: an integer square root
// (a floating estimate corrected to the exact floor) and one 128-bit
// comparison. O(1).
#include "cleanup/sauvola_rows.h"

#include <cmath>

namespace qx {

uint64_t isqrt128(unsigned __int128 v) {
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<long double>(v)));
    while (static_cast<unsigned __int128>(r) * r > v) --r;
    while (static_cast<unsigned __int128>(r + 1) * (r + 1) <= v) ++r;
    return r;
}

bool sauvolaBlack(uint32_t luma, uint64_t n, uint64_t sum, uint64_t squares, int32_t k) {
    const unsigned __int128 nq = static_cast<unsigned __int128>(n) * squares;
    const unsigned __int128 ss = static_cast<unsigned __int128>(sum) * sum;
    const uint64_t deviation = nq > ss ? isqrt128(nq - ss) : 0;  // n times the standard deviation
    const __int128 kk = k;
    const __int128 factor = static_cast<__int128>(128000) * n + kk * deviation - 128 * kk * n;
    const __int128 left = static_cast<__int128>(128000) * n * n * luma;
    return left <= static_cast<__int128>(sum) * factor;
}

}  // namespace qx
