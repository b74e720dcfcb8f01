// Pixel reading of the skew search: bright value, per-entry luminance table
// and row-to-luminance conversion for every depth. The hot loops are one
// table lookup (palette) or a few multiply-adds (direct colour) per pixel.
#include "document/skew_source.h"

#include "frame/validate.h"

namespace qx {
namespace {

// The weights add up to 8, so a grey r = g = b = v gives (8v + 4) >> 3 = v, and white gives 2044
// >> 3 = 255, which still fits the byte.
inline uint8_t luminance(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint8_t>((2 * r + 5 * g + b + 4) >> 3);
}

// Repeats the top bits in the low ones so that the full range is reached: 31 becomes 248 | 7 =
// 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
inline uint32_t widen5(uint32_t c) { return (c << 3) | (c >> 2); }

void packedToLuma(const SkewSource &s, const uint8_t *stored, uint8_t *out) {
    const int32_t w = s.width;
    const uint8_t *t = s.luma;
    switch (s.bits) {
    case 8:
        for (int32_t x = 0; x < w; ++x) out[x] = t[stored[x]];
        return;
    case 4:
        // The leftmost pixel sits in the high bits: even x shifts by 4, odd x by 0.
        for (int32_t x = 0; x < w; ++x) out[x] = t[(stored[x >> 1] >> (4 - 4 * (x & 1))) & 15];
        return;
    case 2:
        for (int32_t x = 0; x < w; ++x) out[x] = t[(stored[x >> 2] >> (6 - 2 * (x & 3))) & 3];
        return;
    default: {  // 3, 5, 6, 7: a pixel may straddle two bytes, read as one big-endian word
        const int32_t d = s.bits;
        const uint32_t mask = (1u << d) - 1;
        for (int32_t x = 0; x < w; ++x) {
            // Taken in 64 bits, since x * d can pass 32 bits on a very wide row.
            const int64_t bit = static_cast<int64_t>(x) * d;
            const uint8_t *p = stored + (bit >> 3);
            // With d = 3 and x = 2, bit is 6: the shift 16 - 3 - 6 = 7 joins the last two bits of
            // p[0] to the first of p[1]. p[1] is loaded even when the pixel ends inside p[0],
            // hence the extra readable byte after the row.
            const uint32_t word = (static_cast<uint32_t>(p[0]) << 8) | p[1];
            out[x] = t[(word >> (16 - d - (bit & 7))) & mask];
        }
        return;
    }
    }
}

void words555ToLuma(const SkewSource &s, const uint8_t *stored, uint8_t *out) {
    const int hiShift = s.redLast ? 10 : 0, loShift = s.redLast ? 0 : 10;
    for (int32_t x = 0; x < s.width; ++x) {
        const uint32_t v = stored[2 * x] | (static_cast<uint32_t>(stored[2 * x + 1]) << 8);
        out[x] = luminance(widen5((v >> hiShift) & 31), widen5((v >> 5) & 31),
                           widen5((v >> loShift) & 31));
    }
}

template <int Bytes>
void bytesToLuma(const SkewSource &s, const uint8_t *stored, uint8_t *out) {
    const int r = s.redLast ? 2 : 0, b = s.redLast ? 0 : 2;
    for (int32_t x = 0; x < s.width; ++x) {
        const uint8_t *p = stored + Bytes * x;
        out[x] = luminance(p[r], p[1], p[b]);
    }
}

}  // namespace

// Expects a freshly constructed source: flags and table entries that a depth does not need are
// left as they were. Above 8 bits no palette is read.
int prepareSkewSource(const BitmapDescriptor *bitmap, SkewSource &source) {
    source.bits = bitmap->BitsPerPixel;
    source.width = bitmap->Width;
    source.redLast = bitmap->ColorOrder == ZO_ORDER_BGR;
    if (!isPaletteBased(bitmap)) return RC_SUCCESS;
    if (bitmap->Palette == 0) return RC_BAD_BITMAP;
    uint8_t entries[256 * 4] = {};
    const uint32_t count = bitmap->ColorCount;
    if (Zo_ReadPaletteColors(bitmap->Palette, 0, count, entries) != count) return RC_BAD_BITMAP;
    uint8_t *t = source.luma;
    for (uint32_t i = 0; i < count; ++i)
        t[i] = luminance(entries[4 * i + 2], entries[4 * i + 1], entries[4 * i]);
    if (source.bits == 1) {
        // 0 is bright only when entry 1 is strictly darker than entry 0.
        source.oneIsBright = !(t[1] < t[0]);
        return RC_SUCCESS;
    }
    // Every index must map to itself, so a shorter grey ramp of 200 entries fails at i = 200,
    // where the table still holds 0.
    bool identity = source.bits == 8;
    for (int i = 0; identity && i < 256; ++i) identity = t[i] == i;
    source.storedIsLuma = identity;
    return RC_SUCCESS;
}

void lumaRow(const SkewSource &source, const uint8_t *stored, uint8_t *out) {
    switch (source.bits) {
    case 16: words555ToLuma(source, stored, out); return;
    case 24: bytesToLuma<3>(source, stored, out); return;
    default:
        // Depths below 16 go through the table that prepareSkewSource filled; what remains is read
        // as four bytes a pixel, the fourth ignored.
        if (source.bits < 16) packedToLuma(source, stored, out);
        else bytesToLuma<4>(source, stored, out);
        return;
    }
}

}  // namespace qx
