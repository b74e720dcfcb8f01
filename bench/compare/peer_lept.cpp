// Packs plain images into Leptonica's word layout through its own accessor
// macros, so byte order within a word is Leptonica's concern.
#include "peer_lept.h"

namespace cmp {

// The caller owns the returned PIX and gets null when pixCreate fails. Only ink bits are written,
// so paper relies on pixCreate handing back a zeroed raster.
PIX *pixFromInk(const Image &ink) {
    PIX *pix = pixCreate(ink.width, ink.height, 1);
    if (pix == nullptr) return nullptr;
    l_uint32 *data = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    for (int32_t y = 0; y < ink.height; ++y) {
        // wpl counts 32-bit words, not bytes, so the step is in l_uint32 units: a 33-pixel 1-bit
        // row takes 2 words.
        l_uint32 *line = data + static_cast<ptrdiff_t>(y) * wpl;
        const uint8_t *in = ink.row(y);
        for (int32_t x = 0; x < ink.width; ++x)
            if (in[x]) SET_DATA_BIT(line, x);
    }
    return pix;
}

// Reads one byte per pixel, so the image must have a single channel.
PIX *pixFromGray(const Image &gray) {
    PIX *pix = pixCreate(gray.width, gray.height, 8);
    if (pix == nullptr) return nullptr;
    l_uint32 *data = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    for (int32_t y = 0; y < gray.height; ++y) {
        l_uint32 *line = data + static_cast<ptrdiff_t>(y) * wpl;
        const uint8_t *in = gray.row(y);
        for (int32_t x = 0; x < gray.width; ++x) SET_DATA_BYTE(line, x, in[x]);
    }
    return pix;
}

// The PIX must be 1 bpp, because GET_DATA_BIT takes x as a bit index; it stays the caller's to
// destroy.
Image inkFromPix(PIX *pix) {
    Image ink(pixGetWidth(pix), pixGetHeight(pix), 1);
    const l_uint32 *data = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    for (int32_t y = 0; y < ink.height; ++y) {
        const l_uint32 *line = data + static_cast<ptrdiff_t>(y) * wpl;
        uint8_t *out = ink.row(y);
        for (int32_t x = 0; x < ink.width; ++x)
            out[x] = static_cast<uint8_t>(GET_DATA_BIT(line, x));
    }
    return ink;
}

}  // namespace cmp
