// Plain despeckle of a packed 1-bit row: per column a nine-bit
// neighbourhood code looked up in the speck tables. O(width) with nine bit
// reads per pixel.
#include "reference/stray_bits.h"

#include <cstring>

namespace qx {
namespace {

bool clearCode(unsigned code) {
    switch (code) {
        case 16:
        case 17:
        case 18:
        case 20:
        case 24:
        case 48:
        case 80:
        case 144:
        case 272: return true;
        default: return false;
    }
}
bool setCode(unsigned code) { return clearCode(511 - code); }

inline unsigned pixel(const uint8_t *row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1u; }


}  // namespace

void despeckleBitsRowPlain(const uint8_t *above, const uint8_t *row, const uint8_t *below,
                           uint8_t *out, int32_t width) {
    std::memcpy(out, row, (static_cast<size_t>(width) + 7) / 8);
    const uint8_t *rows[3] = {above, row, below};
    for (int32_t x = 0; x < width; ++x) {
        const int32_t left = x > 0 ? x - 1 : 0, right = x + 1 < width ? x + 1 : x;
        unsigned code = 0;
        for (const uint8_t *r : rows)
            code = (code << 3) | (pixel(r, left) << 2) | (pixel(r, x) << 1) | pixel(r, right);
        code &= 511;
        const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
        if (clearCode(code)) out[x >> 3] = static_cast<uint8_t>(out[x >> 3] & ~bit);
        if (setCode(code)) out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | bit);
    }
}

}  // namespace qx
