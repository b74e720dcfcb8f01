// PNG row filters and the adaptive choice among them. O(row bytes) per
// filter; the hot loops are the per-byte differences, written so the
// compiler can vectorise Sub, Up and Average.
#include "io/png_filter.h"

#include <cstdlib>
#include <cstring>

namespace qxtool {
namespace {

enum : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

inline uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Bytes taken as signed, so small differences either way cost little; summed
// in blocks (which vectorise) and given up once above `limit`.
uint64_t cost(const uint8_t *bytes, size_t n, uint64_t limit) {
    uint64_t total = 0;
    for (size_t at = 0; at < n && total < limit; at += 4096) {
        const size_t end = n - at < 4096 ? n : at + 4096;
        uint32_t sum = 0;
        for (size_t i = at; i < end; ++i) {
            const int v = static_cast<int8_t>(bytes[i]);
            sum += static_cast<uint32_t>(v < 0 ? -v : v);
        }
        total += sum;
    }
    return total;
}

void applyFilter(uint8_t type, const uint8_t *row, const uint8_t *prev, size_t n, size_t bpp, uint8_t *out) {
    out[0] = type;
    uint8_t *o = out + 1;
    switch (type) {
    case kNone: std::memcpy(o, row, n); return;
    case kSub:
        for (size_t i = 0; i < n && i < bpp; ++i) o[i] = row[i];
        for (size_t i = bpp; i < n; ++i) o[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
        return;
    case kUp:
        for (size_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(row[i] - prev[i]);
        return;
    case kAverage:
        for (size_t i = 0; i < n && i < bpp; ++i) o[i] = static_cast<uint8_t>(row[i] - (prev[i] >> 1));
        for (size_t i = bpp; i < n; ++i) {
            o[i] = static_cast<uint8_t>(row[i] - ((row[i - bpp] + prev[i]) >> 1));
        }
        return;
    default:
        for (size_t i = 0; i < n && i < bpp; ++i) o[i] = static_cast<uint8_t>(row[i] - prev[i]);
        for (size_t i = bpp; i < n; ++i) {
            o[i] = static_cast<uint8_t>(row[i] - paeth(row[i - bpp], prev[i], prev[i - bpp]));
        }
        return;
    }
}

}  // namespace

PngFilterRule pngFilterRule(int colorType, int depth) {
    constexpr int kPalette = 3;  // PNG's colour type for indices
    return colorType == kPalette || depth < 8 ? PngFilterRule::None : PngFilterRule::Adaptive;
}

void filterPngRow(PngFilterRule rule, const uint8_t *row, const uint8_t *prev, size_t n, size_t bpp,
                  uint8_t *out) {
    if (rule == PngFilterRule::None) {
        applyFilter(kNone, row, prev, n, bpp, out);
        return;
    }
    // Each candidate's cost is summed into out and the cheapest written last.
    uint8_t best = kNone;
    uint64_t bestCost = UINT64_MAX;
    for (uint8_t type = kNone; type <= kPaeth; ++type) {
        applyFilter(type, row, prev, n, bpp, out);
        const uint64_t c = cost(out + 1, n, bestCost);
        if (c < bestCost) {
            bestCost = c;
            best = type;
        }
    }
    if (best != kPaeth) applyFilter(best, row, prev, n, bpp, out);
}

}  // namespace qxtool
