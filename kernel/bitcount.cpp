// The table of 1-bit counts per byte value, built at compile time.
// Zo_GetBitCountTable is O(1); callers index it once per byte.
#include <array>

#include "qxkrn.h"

namespace {

constexpr std::array<uint8_t, 256> makeBitCounts() {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) t[v] = static_cast<uint8_t>(__builtin_popcount(v));
    return t;
}

constexpr std::array<uint8_t, 256> kBitCounts = makeBitCounts();

}  // namespace

extern "C" QXKRN_API const uint8_t *Zo_GetBitCountTable(void) { return kBitCounts.data(); }
