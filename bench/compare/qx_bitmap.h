// A qximg bitmap owned for the length of a benchmark, filled from and read
// back into plain images through the kernel's public row calls. Loading and
// reading are linear in the bytes, one row call per row.
#ifndef QXIMG_COMPARE_QX_BITMAP_H
#define QXIMG_COMPARE_QX_BITMAP_H

#include "compare_image.h"
#include "qximg.h"
#include "qxkrn.h"

namespace cmp {

class QxBitmap {
public:
    QxBitmap() = default;
    ~QxBitmap() { discard(); }
    QxBitmap(const QxBitmap &) = delete;
    QxBitmap &operator=(const QxBitmap &) = delete;

    // 8-bit gray (channels 1) or 24-bit blue, green, red (channels 3), top-down,
    // holding the image.
    bool makeFrom(const Image &image);
    // 1-bit page, top-down, palette (white, black) so that a set bit is ink.
    bool makePage(const Image &ink);

    // Puts the image back (and the gray ramp for 8-bit bitmaps, which the
    // palette path changes), so every timed run starts from the same input;
    // a 1-bit bitmap takes an ink mask.
    void load(const Image &image);
    // Rows as displayed: gray values through the palette for 8 bits, blue,
    // green, red for 24 bits; for 1 bit the raw bits (1 = set).
    Image read() const;

    bool wholeRegion();
    void discard();
    bool allocated() const { return (d_.Flags & ZO_FLAG_ALLOCATED) != 0; }
    BitmapDescriptor *get() { return &d_; }
    int64_t storedBytes() const {
        return static_cast<int64_t>(d_.BytesPerLine) * static_cast<int64_t>(d_.Height);
    }

private:
    void loadPage(const Image &ink);
    BitmapDescriptor d_{};
};

}  // namespace cmp

#endif
