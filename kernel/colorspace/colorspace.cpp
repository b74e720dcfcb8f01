// Colour-space conversion of rows: code 0 (blue, green, red bytes) to and
// from CMYK, HSV, HLS and YCbCr, and between any two through code 0.
// O(width); a conversion through code 0, or in place, runs in chunks of 256
// pixels through local buffers.
//
// Codes, components in byte order, and formulas (R, G, B, all components
// 0..255; max, min and delta = max - min of R, G, B; round(a / b) rounds
// halves up and is computed exactly in integers, as (2a + b) / 2b):
//
//   0  B, G, R      the pixels themselves; 0 -> 0 copies.
//   2  C, M, Y, K   K = 255 - max; C = round(255 (max - R) / max), M from G,
//                   Y from B (all 0 for black). Back: with m = 255 - K,
//                   R = m - round(C m / 255), G from M, B from Y.
//   3  H, S, V      V = max; S = round(255 delta / V) (0 for black).
//   4  H, L, S      L = (max + min) >> 1; S = round(255 delta / D) where
//                   D = 2L + 1 for L < 128 and 510 - 2L from there on (0 for
//                   grays). Back: delta = round(S D / 255), max + min =
//                   2L + (delta & 1).
//      Hue (3, 4)   256 steps per turn, red 0, green about 85, blue about
//                   171; 0 for grays. Sixths of the turn: (G - B) / delta
//                   from red (mod 6), 2 + (B - R) / delta from green,
//                   4 + (R - G) / delta from blue, the largest component
//                   taken in the order R, G, B; H = round(256 sixths / 6)
//                   mod 256. Back: sector (6H) >> 8, share f = (6H) & 255 of
//                   it; the rising component is min + round(delta f / 256),
//                   the falling one min + round(delta (256 - f) / 256). HSV:
//                   delta = round(S V / 255), min = V - delta.
//   6  Y, Cb, Cr    full-range BT.601 as JPEG uses, coefficients in 16
//                   fractional bits, rounded to nearest, held to 0..255:
//                   Y  = ( 19595 R + 38470 G +  7471 B + 2^15) >> 16
//                   Cb = (-11058 R - 21710 G + 32768 B + 2^23 + 2^15) >> 16
//                   Cr = ( 32768 R - 27439 G -  5329 B + 2^23 + 2^15) >> 16
//                   R = (2^16 Y + 91881 (Cr - 128) + 2^15) >> 16
//                   G = (2^16 Y - 22554 (Cb - 128) - 46802 (Cr - 128) + 2^15) >> 16
//                   B = (2^16 Y + 116130 (Cb - 128) + 2^15) >> 16
//
// Largest round-trip error, 0 -> code -> 0, per component over all 2^24
// colours: code 0 exact, CMYK exact, HSV 3, HLS 3 (only the middle
// component moves: 256 hue steps cannot hold 1530 positions), YCbCr 1.
// S (and, for HLS, L) come back exactly, so max and min always do.
//
// Source and target are distinct buffers, or the same buffer when both
// codes have the same bytes per pixel (2 has 4, the others 3).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "colorspace_rows.h"
#include "qxkrn.h"

namespace {

constexpr int kChunkPixels = 256;

// Converts count pixels at once; in and out are the chunk buffers.
void convertChunk(const qxk::cs::SpaceRows &from, const qxk::cs::SpaceRows &to, const uint8_t *in,
                  uint8_t *bgr, uint8_t *out, int count) {
    if (from.toBgr == nullptr) {
        to.fromBgr(in, out, count);
    } else if (to.fromBgr == nullptr) {
        from.toBgr(in, out, count);
    } else {
        from.toBgr(in, bgr, count);
        to.fromBgr(bgr, out, count);
    }
}

}  // namespace

extern "C" QXKRN_API int Zo_ConvertRowColorSpace(const void *source, void *target, int32_t width,
                                                 int32_t from, int32_t to) {
    const int inBytes = qxk::cs::spaceBytes(from);
    const int outBytes = qxk::cs::spaceBytes(to);
    if (inBytes == 0 || outBytes == 0 || width < 0) return RC_BAD_PARAMETER;
    if (width == 0) return RC_SUCCESS;
    if (source == nullptr || target == nullptr) return RC_BAD_PARAMETER;
    if (source == target && inBytes != outBytes) return RC_BAD_PARAMETER;

    const auto *in = static_cast<const uint8_t *>(source);
    auto *out = static_cast<uint8_t *>(target);
    if (from == to) {
        std::memmove(out, in, static_cast<size_t>(width) * static_cast<size_t>(inBytes));
        return RC_SUCCESS;
    }
    const qxk::cs::SpaceRows fromRows = from == 0 ? qxk::cs::SpaceRows{} : qxk::cs::spaceRows(from);
    const qxk::cs::SpaceRows toRows = to == 0 ? qxk::cs::SpaceRows{} : qxk::cs::spaceRows(to);
    // One step between distinct buffers needs no chunk buffer: the whole row
    // at once, straight into the target.
    if (source != target && (from == 0 || to == 0)) {
        (from == 0 ? toRows.fromBgr : fromRows.toBgr)(in, out, width);
        return RC_SUCCESS;
    }

    alignas(32) uint8_t bgr[kChunkPixels * 3];
    alignas(32) uint8_t chunk[kChunkPixels * 4];
    for (int64_t first = 0; first < width; first += kChunkPixels) {
        const int count = static_cast<int>(std::min<int64_t>(kChunkPixels, width - first));
        convertChunk(fromRows, toRows, in + static_cast<size_t>(first) * inBytes, bgr, chunk,
                     count);
        std::memcpy(out + static_cast<size_t>(first) * outBytes, chunk,
                    static_cast<size_t>(count) * outBytes);
    }
    return RC_SUCCESS;
}
