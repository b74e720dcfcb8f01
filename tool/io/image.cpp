// The owning image: creation through the kernel (palettes copied into the
// bitmap), move and discard, displayed-row access. O(1) or O(row) per call.
#include "io/image.h"

#include <cstring>
#include <utility>

namespace qxtool {

const char *formatName(FileFormat format) {
    switch (format) {
    case FileFormat::Png: return "PNG";
    case FileFormat::Tiff: return "TIFF";
    case FileFormat::Jpeg: return "JPEG";
    case FileFormat::Pnm: return "PNM";
    case FileFormat::Pdf: return "PDF";
    case FileFormat::Unknown: break;
    }
    return "unknown";
}

Image::~Image() { reset(); }

// The source's descriptor is blanked so that its destructor finds valid() false; otherwise both
// images would discard the same bitmap.
Image::Image(Image &&other) noexcept : meta(std::move(other.meta)), d_(other.d_) {
    other.d_ = BitmapDescriptor{};
}

Image &Image::operator=(Image &&other) noexcept {
    // Assigning an image to itself must do nothing: reset() would discard the very bitmap about to
    // be taken over.
    if (this != &other) {
        reset();
        d_ = other.d_;
        meta = std::move(other.meta);
        other.d_ = BitmapDescriptor{};
    }
    return *this;
}

void Image::reset() {
    if (valid()) Zo_DiscardBitmap(&d_);
    d_ = BitmapDescriptor{};
}

// Ownership passes to this image, so the caller must not discard the bitmap afterwards. made must
// not be this image's own descriptor, since reset() blanks that before the copy.
void Image::adopt(const BitmapDescriptor &made) {
    reset();
    d_ = made;
}

int Image::make(int32_t width, int32_t height, int32_t bits, int32_t colorOrder,
                const uint8_t *entries, uint32_t count) {
    reset();
    ZoHandle palette = 0;
    if (entries != nullptr && count > 0) {
        palette = Zo_CreatePalette(entries, count);
        if (palette == 0) return RC_NO_MEMORY;
    }
    const int rc = Zo_MakeBitmap(&d_, ZO_MEMORY_KIND_MAIN, width, height, bits, colorOrder,
                                 palette, 0);
    // The palette handle is needed only while the bitmap is created, so it goes on success and on
    // failure alike.
    if (palette != 0) Zo_DeletePalette(palette);
    if (rc != RC_SUCCESS) d_ = BitmapDescriptor{};
    return rc;
}

int Image::makeGrayRamp(int32_t width, int32_t height, int32_t bits) {
    reset();
    const ZoHandle palette = Zo_MakeGrayPalette(bits);
    if (palette == 0) return RC_NO_MEMORY;
    const int rc =
        Zo_MakeBitmap(&d_, ZO_MEMORY_KIND_MAIN, width, height, bits, ZO_ORDER_RGB, palette, 0);
    Zo_DeletePalette(palette);
    if (rc != RC_SUCCESS) d_ = BitmapDescriptor{};
    return rc;
}

PaletteEntries Image::paletteEntries() const {
    PaletteEntries entries{};
    // The array holds 1024 bytes, 256 entries of 4, hence the cap; without a palette all entries
    // stay zero.
    if (hasPalette() && d_.ColorCount > 0) {
        Zo_ReadBitmapColors(&d_, 0, d_.ColorCount > 256 ? 256 : d_.ColorCount, entries.data());
    }
    return entries;
}

// A bitmap that is not valid or cannot be locked leaves base_ null, and so ok() false. The guard
// keeps a reference, so the image must outlive it and keep its bitmap meanwhile.
HeldRows::HeldRows(const Image &image) : image_(image) {
    if (!image.valid()) return;
    token_ = Zo_LockBitmap(image.desc());
    if (token_ == 0) return;
    base_ = Zo_GetBitmapRowAddress(image.desc(), 0);
    stride_ = static_cast<size_t>(image.rowBytes());
}

HeldRows::~HeldRows() {
    if (token_ != 0) Zo_UnlockBitmap(image_.desc(), token_);
}

bool Image::readRow(int32_t y, uint8_t *bytes) const {
    return Zo_ReadBitmapRow(&d_, bytes, storedRow(y), static_cast<uint32_t>(d_.BytesPerLine)) >= 0;
}

bool Image::writeRow(int32_t y, const uint8_t *bytes, uint32_t count) {
    return Zo_WriteBitmapRow(&d_, bytes, storedRow(y), count) >= 0;
}

}  // namespace qxtool
