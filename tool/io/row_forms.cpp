// Row forms for the writers through Zo_ConvertRowFormat, and packed-pixel
// helpers. O(width) per row; hot loops: the per-pixel unpacking of indices
// and the channel reordering.
#include "io/row_forms.h"

#include <algorithm>
#include <cstring>

namespace qxtool {

// Only one or two bytes are read per pixel, and the second only when the pixel reaches into it, so
// the last pixel never reads past the row. With bits 3 and x 2 the pixel starts at bit 6: byte 0,
// shift 6, and 6 + 3 > 8 brings in byte 1; the pair is shifted down by 16 - 6 - 3 = 7 and masked
// with 7.
uint32_t packedIndex(const uint8_t *row, int32_t x, int32_t bits) {
    const uint64_t bit = static_cast<uint64_t>(x) * static_cast<uint64_t>(bits);
    const size_t byte = bit >> 3;
    const unsigned shift = static_cast<unsigned>(bit & 7);
    // Two bytes as one big-endian number cover pixels that straddle a byte.
    const uint32_t pair = (uint32_t{row[byte]} << 8) |
                          ((shift + static_cast<unsigned>(bits) > 8) ? row[byte + 1] : 0u);
    return (pair >> (16 - shift - static_cast<unsigned>(bits))) & ((1u << bits) - 1);
}

// Read, change and write back, so the neighbours sharing the byte keep their bits. Bits of value
// above the pixel's width are masked off.
void storePackedIndex(uint8_t *row, int32_t x, int32_t bits, uint32_t value) {
    const uint64_t bit = static_cast<uint64_t>(x) * static_cast<uint64_t>(bits);
    const size_t byte = bit >> 3;
    const unsigned shift = static_cast<unsigned>(bit & 7);
    // With bits 4 and x 1, shift is 4, down is 8 and the mask is 0x0F00, the low half of the first
    // byte.
    const unsigned down = 16 - shift - static_cast<unsigned>(bits);
    const uint32_t mask = ((1u << bits) - 1) << down;
    const bool two = shift + static_cast<unsigned>(bits) > 8;
    uint32_t pair = (uint32_t{row[byte]} << 8) | (two ? row[byte + 1] : 0u);
    pair = (pair & ~mask) | ((value << down) & mask);
    row[byte] = static_cast<uint8_t>(pair >> 8);
    if (two) row[byte + 1] = static_cast<uint8_t>(pair);
}

// Works in place from both ends towards the middle, so the centre pixel of an odd width stays put.
// Padding bits after the last pixel are not touched.
void mirrorRow(uint8_t *row, int32_t width, int32_t bits) {
    if (bits >= 8) {
        const int32_t b = bits / 8;
        for (int32_t l = 0, r = width - 1; l < r; ++l, --r) {
            // Byte k changes places with byte k of the other pixel, which keeps the channel order
            // inside each pixel.
            for (int32_t k = 0; k < b; ++k) std::swap(row[l * b + k], row[r * b + k]);
        }
        return;
    }
    for (int32_t l = 0, r = width - 1; l < r; ++l, --r) {
        // Both indices are read before either is stored, because near the middle the two pixels
        // can share a byte.
        const uint32_t a = packedIndex(row, l, bits), c = packedIndex(row, r, bits);
        storePackedIndex(row, l, bits, c);
        storePackedIndex(row, r, bits, a);
    }
}

// A ColorCount of 0 passes as gray, since no entry contradicts it; above 8 bits the answer is
// false whatever the entries hold.
bool grayPalette(const Image &image, const PaletteEntries &entries) {
    if (image.bits() > 8) return false;
    const uint32_t n = image.desc()->ColorCount < 256 ? image.desc()->ColorCount : 256;
    for (uint32_t i = 0; i < n; ++i) {
        if (entries[4 * i] != entries[4 * i + 1] || entries[4 * i + 1] != entries[4 * i + 2]) return false;
    }
    return true;
}

// Keeps a reference to the image, which must outlive this object. The buffers are sized once here
// and reused for each row, so a returned pointer holds its row only until a later call refills the
// same buffer.
RowForms::RowForms(const Image &image) : image_(image), held_(image), entries_(image.paletteEntries()) {
    const int32_t w = image.width();
    raw_.resize(static_cast<size_t>(image.rowBytes()) + 8);
    size_t work = Zo_GetRowBufferSize(w, image.bits(), w, 24);
    // Conversion happens inside work_, so it must hold the larger of the row as stored and the row
    // as converted.
    work = std::max({work, Zo_GetRowBufferSize(w, image.bits(), w, 8),
                     static_cast<size_t>(image.rowBytes())});
    work_.resize(work + 8);
    out_.resize(static_cast<size_t>(w) * 4 + 8);
}

// A failed read still returns a pointer, and ok_ is never set back to true; writers can therefore
// run through all rows and test ok() once at the end, as writePnm does.
const uint8_t *RowForms::stored(int32_t y) {
    if (held_.ok()) return held_.displayed(y);
    if (!image_.readRow(y, raw_.data())) ok_ = false;
    return raw_.data();
}

const uint8_t *RowForms::rgb(int32_t y) {
    const BitmapDescriptor *d = image_.desc();
    // The row is copied first because the conversion overwrites its buffer, and stored() may point
    // at the held row itself.
    std::memcpy(work_.data(), stored(y), static_cast<size_t>(d->BytesPerLine));
    if (Zo_ConvertRowFormat(work_.data(), d->Width, d->BitsPerPixel, 24, d->ColorOrder,
                            ZO_ORDER_RGB, entries_.data(), nullptr) != RC_SUCCESS) {
        ok_ = false;
    }
    return work_.data();
}

const uint8_t *RowForms::rgba(int32_t y) {
    const BitmapDescriptor *d = image_.desc();
    const int32_t w = d->Width;
    // The 32-bit case skips rgb(), whose three bytes per pixel would lose the fourth one.
    if (d->BitsPerPixel == 32) {
        const uint8_t *s = stored(y);
        const bool bgr = d->ColorOrder == ZO_ORDER_BGR;
        for (int32_t x = 0; x < w; ++x) {
            out_[4 * x + 0] = s[4 * x + (bgr ? 2 : 0)];
            out_[4 * x + 1] = s[4 * x + 1];
            out_[4 * x + 2] = s[4 * x + (bgr ? 0 : 2)];
            out_[4 * x + 3] = s[4 * x + 3];
        }
        return out_.data();
    }
    const uint8_t *c = rgb(y);
    for (int32_t x = 0; x < w; ++x) {
        out_[4 * x + 0] = c[3 * x + 0];
        out_[4 * x + 1] = c[3 * x + 1];
        out_[4 * x + 2] = c[3 * x + 2];
        out_[4 * x + 3] = 255;
    }
    return out_.data();
}

// Shares work_ with rgb(), so asking for either form overwrites the other.
const uint8_t *RowForms::gray(int32_t y) {
    const BitmapDescriptor *d = image_.desc();
    std::memcpy(work_.data(), stored(y), static_cast<size_t>(d->BytesPerLine));
    if (Zo_ConvertRowFormat(work_.data(), d->Width, d->BitsPerPixel, 0, d->ColorOrder,
                            d->ColorOrder, entries_.data(), nullptr) != RC_SUCCESS) {
        ok_ = false;
    }
    return work_.data();
}

// 8-bit rows come back as the stored bytes themselves; narrower ones are unpacked into out_, which
// rgba() also uses.
const uint8_t *RowForms::indices(int32_t y) {
    const int32_t bits = image_.bits(), w = image_.width();
    const uint8_t *s = stored(y);
    if (bits == 8) return s;
    for (int32_t x = 0; x < w; ++x) out_[x] = static_cast<uint8_t>(packedIndex(s, x, bits));
    return out_.data();
}

}  // namespace qxtool
