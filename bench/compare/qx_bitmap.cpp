// Moves pixels between plain images and qximg bitmaps by stored rows; 1-bit
// rows are packed most significant bit first. Linear in the bytes; the loops
// are the per-row copies and bit packing.
#include "qx_bitmap.h"

#include <algorithm>
#include <vector>

namespace cmp {
namespace {

// Converts between displayed and stored row numbers; the same formula works both ways. In a
// bottom-up bitmap of height 10, row 0 is stored as row 9.
int32_t storedRow(const BitmapDescriptor &d, int32_t y) {
    return d.RowDirection == ZO_ROWS_BOTTOM_UP ? d.Height - 1 - y : y;
}

// Fills 256 entries of four bytes. The three colour bytes are equal, so their order does not
// matter.
void grayRamp(uint8_t *entries) {
    for (int i = 0; i < 256; ++i) {
        entries[i * 4 + 0] = entries[i * 4 + 1] = entries[i * 4 + 2] = static_cast<uint8_t>(i);
        entries[i * 4 + 3] = 0;
    }
}

}  // namespace

// Drops any bitmap already held, so one object can be refilled with another shape. The bitmap is
// made before load, which picks its path from the depth in the descriptor.
bool QxBitmap::makeFrom(const Image &image) {
    discard();
    const int32_t bits = image.channels == 1 ? 0 : 24;
    if (Zo_MakeBitmap(&d_, ZO_MEMORY_KIND_MAIN, image.width, image.height, bits, ZO_ORDER_BGR, 0,
                      0) != RC_SUCCESS)
        return false;
    load(image);
    return true;
}

bool QxBitmap::makePage(const Image &ink) {
    discard();
    const uint8_t entries[8] = {255, 255, 255, 0, 0, 0, 0, 0};  // 0 white, 1 black
    const ZoHandle palette = Zo_CreatePalette(entries, 2);
    if (palette == 0) return false;
    const int rc =
        Zo_MakeBitmap(&d_, ZO_MEMORY_KIND_MAIN, ink.width, ink.height, 1, ZO_ORDER_BGR, palette, 0);
    // Deleted before rc is tested, so the handle is released on failure as well.
    Zo_DeletePalette(palette);
    if (rc != RC_SUCCESS) return false;
    loadPage(ink);
    return true;
}

// The image must match the bitmap's size: the loop counts the image's rows, while storedRow
// mirrors with the bitmap's height.
void QxBitmap::load(const Image &image) {
    if (d_.BitsPerPixel == 1) {
        loadPage(image);
        return;
    }
    const uint32_t bytes = static_cast<uint32_t>(image.stride());
    for (int32_t y = 0; y < image.height; ++y)
        Zo_WriteBitmapRow(&d_, image.row(y), storedRow(d_, y), bytes);
    if (d_.BitsPerPixel == 8 && d_.Palette != 0) {
        uint8_t entries[1024];
        grayRamp(entries);
        Zo_WritePaletteColors(d_.Palette, 0, 256, entries);
    }
}

void QxBitmap::loadPage(const Image &ink) {
    std::vector<uint8_t> row(static_cast<size_t>(d_.BytesPerLine));
    for (int32_t y = 0; y < ink.height; ++y) {
        // Bits are only ORed in below, so ink from the previous row would remain without this
        // clearing.
        std::fill(row.begin(), row.end(), uint8_t{0});
        const uint8_t *in = ink.row(y);
        // Pixel 10 goes to byte 1 with mask 0x80 >> 2 = 0x20.
        for (int32_t x = 0; x < ink.width; ++x)
            if (in[x]) row[static_cast<size_t>(x >> 3)] |= static_cast<uint8_t>(0x80u >> (x & 7));
        Zo_WriteBitmapRow(&d_, row.data(), storedRow(d_, y), static_cast<uint32_t>(row.size()));
    }
}

Image QxBitmap::read() const {
    const int32_t channels = d_.BitsPerPixel == 24 ? 3 : 1;
    Image out(d_.Width, d_.Height, channels);
    // Sized by the stored line, which may be longer than the pixels; the 24-bit branch copies only
    // the image's stride out of it.
    std::vector<uint8_t> row(static_cast<size_t>(d_.BytesPerLine));
    uint8_t entries[1024] = {};
    if (d_.BitsPerPixel == 8) Zo_ReadBitmapColors(&d_, 0, 256, entries);
    for (int32_t y = 0; y < d_.Height; ++y) {
        Zo_ReadBitmapRow(&d_, row.data(), storedRow(d_, y), static_cast<uint32_t>(row.size()));
        uint8_t *o = out.row(y);
        if (d_.BitsPerPixel == 1) {
            for (int32_t x = 0; x < d_.Width; ++x)
                o[x] = (row[static_cast<size_t>(x >> 3)] >> (7 - (x & 7))) & 1;
        } else if (d_.BitsPerPixel == 8) {
            // Takes just the first byte of each entry, which is the gray value as long as the
            // entry's colour bytes are equal.
            for (int32_t x = 0; x < d_.Width; ++x) o[x] = entries[row[static_cast<size_t>(x)] * 4];
        } else {
            std::copy(row.begin(), row.begin() + static_cast<ptrdiff_t>(out.stride()), o);
        }
    }
    return out;
}

bool QxBitmap::wholeRegion() {
    const ZoRect all{0, 0, d_.Width, d_.Height};
    return Zo_SetBitmapRegionRect(&d_, &all) == RC_SUCCESS;
}

// Clearing the descriptor also clears the allocated flag, so a second call, such as the
// destructor's, frees nothing.
void QxBitmap::discard() {
    if (allocated()) Zo_DiscardBitmap(&d_);
    d_ = BitmapDescriptor{};
}

}  // namespace cmp
