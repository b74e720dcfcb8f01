// An image as the tool holds it: one kernel bitmap (owned, discarded on
// destruction) and what the file said about it beyond pixels. Row access by
// displayed row number; O(row) per call, no per-pixel work here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qxkrn.h"

namespace qxtool {

enum class FileFormat { Unknown, Png, Tiff, Jpeg, Pnm, Pdf };

const char *formatName(FileFormat format);

// How the file itself stored a page, beside the bitmap the library works on.
struct FileForm {
    int bitsPerSample = 0;  // 0 when the reader did not say
    int samples = 0;        // per pixel
    std::string model;      // "gray", "palette", "RGB", "CMYK", "gray+alpha", ...
    std::string compression;
};

struct ImageMeta {
    FileFormat format = FileFormat::Unknown;  // the format it was read from
    double dpiX = 0, dpiY = 0;                // 0 when the file did not say
    int orientation = 1;  // TIFF orientation 1..4: how rows and columns lie in the file
    // Orientation tag (2..8) not applied to the pixels: the rows are as the
    // file stores them and a TIFF output carries the tag again. Set by the
    // readers for JPEG EXIF and TIFF 5..8; cleared once the turn is applied.
    int pendingOrientation = 0;
    int fileOrientation = 1;  // what the file said (TIFF tag or EXIF), for info
    int pages = 1;            // pages in the file
    int page = 1;             // this page's number in the file, from 1
    int tiffCompression = 0;  // the TIFF page's compression tag, 0 for other formats
    int readBits = 0;         // BitsPerPixel when read (a changed depth drops tiffCompression)
    FileForm file;
    std::string note;     // what the reader decided about a doubtful file
    // The file held gray samples (not palette indices): written as gray again
    // while every palette entry is gray, even when an operation changed the
    // palette rather than the pixels.
    bool grayFile = false;
};

// 256 palette entries of 4 bytes (blue, green, red, reserved).
using PaletteEntries = std::array<uint8_t, 1024>;

class Image {
public:
    Image() = default;
    ~Image();
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
    Image(Image &&other) noexcept;
    Image &operator=(Image &&other) noexcept;

    // A new bitmap, rows top-down, all zero. bits as for Zo_MakeBitmap (0 =
    // 8-bit gray); palette entries for 1..8 bits (count 1..256). Returns the
    // kernel's status.
    int make(int32_t width, int32_t height, int32_t bits, int32_t colorOrder,
             const uint8_t *entries = nullptr, uint32_t count = 0);
    // 1, 2 or 4 bits with the natural gray ramp (index = intensity level).
    int makeGrayRamp(int32_t width, int32_t height, int32_t bits);
    // Takes over a bitmap that the library created in a descriptor.
    void adopt(const BitmapDescriptor &made);
    void reset();

    bool valid() const { return (d_.Flags & ZO_FLAG_ALLOCATED) != 0; }
    BitmapDescriptor *desc() { return &d_; }
    const BitmapDescriptor *desc() const { return &d_; }
    int32_t width() const { return d_.Width; }
    int32_t height() const { return d_.Height; }
    int32_t bits() const { return d_.BitsPerPixel; }
    int32_t rowBytes() const { return d_.BytesPerLine; }
    bool hasPalette() const { return d_.BitsPerPixel <= 8; }
    int grayKind() const { return Zo_GetGrayKind(&d_); }

    // Palette entries, zero (black) from ColorCount on, as the kernel reads them.
    PaletteEntries paletteEntries() const;

    // Stored row that shows as displayed row y.
    int32_t storedRow(int32_t y) const {
        return d_.RowDirection == ZO_ROWS_BOTTOM_UP ? d_.Height - 1 - y : y;
    }
    // Copy displayed row y in or out (BytesPerLine bytes at most).
    bool readRow(int32_t y, uint8_t *bytes) const;
    bool writeRow(int32_t y, const uint8_t *bytes, uint32_t count);

    ImageMeta meta;

private:
    BitmapDescriptor d_{};
};

// An image's stored rows in place while the guard lives: the bitmap's lock
// is taken once and its rows found from the first one's address, so readers
// and writers touch rows without a kernel look-up (and its table lock) per
// row. ok() is false for an unusable bitmap; callers then go row by row.
class HeldRows {
public:
    explicit HeldRows(const Image &image);
    ~HeldRows();
    HeldRows(const HeldRows &) = delete;
    HeldRows &operator=(const HeldRows &) = delete;

    bool ok() const { return base_ != nullptr; }
    // Stored row `row` (BytesPerLine bytes); displayed row y.
    uint8_t *stored(int32_t row) const { return base_ + static_cast<size_t>(row) * stride_; }
    uint8_t *displayed(int32_t y) const { return stored(image_.storedRow(y)); }

private:
    const Image &image_;
    uint32_t token_ = 0;
    uint8_t *base_ = nullptr;
    size_t stride_ = 0;
};

// Largest image the tool takes on, in pixels.
constexpr uint64_t kMaxPixels = uint64_t{1} << 30;

}  // namespace qxtool
