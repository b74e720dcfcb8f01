// Copying a rectangle of rows into a new bitmap: whole bytes by memcpy,
// packed pixels bit by bit from their new left edge. O(rectangle).
#include "cleanup/rect_copy.h"

#include <cstring>

#include "frame/validate.h"
#include "guards/kernel_block.h"

namespace qx {
namespace {

// Pixels [left, left + width) of a packed row moved to the start of `out`.
void shiftRow(const uint8_t *row, int32_t bits, int32_t left, int32_t width, uint8_t *out, size_t outBytes) {
    std::memset(out, 0, outBytes);
    if (bits % 8 == 0) {
        std::memcpy(out, row + static_cast<size_t>(left) * (bits / 8), static_cast<size_t>(width) * (bits / 8));
        return;
    }
    const int64_t first = static_cast<int64_t>(left) * bits, count = static_cast<int64_t>(width) * bits;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t s = first + i;
        if ((row[s >> 3] >> (7 - (s & 7))) & 1) out[i >> 3] |= static_cast<uint8_t>(0x80u >> (i & 7));
    }
}

}  // namespace

int copyRect(const BitmapDescriptor *from, const ZoRect &rect, PendingBitmap &out, ProgressStepper *progress) {
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    int r = Zo_MakeBitmap(out.desc(), ZO_MEMORY_KIND_MAIN, w, h, from->BitsPerPixel, from->ColorOrder,
                          isPaletteBased(from) ? from->Palette : 0, from->RowDirection);
    if (r != RC_SUCCESS) return r;
    KernelBlock row(static_cast<size_t>(from->BytesPerLine));
    KernelBlock part(static_cast<size_t>(out.desc()->BytesPerLine));
    if (!row || !part) return RC_NO_MEMORY;
    BitmapLock lock(from);
    for (int32_t y = 0; y < h; ++y) {
        Zo_ReadBitmapRow(from, row.get(), storedRow(from, rect.top + y), static_cast<uint32_t>(from->BytesPerLine));
        shiftRow(row.get(), from->BitsPerPixel, rect.left, w, part.get(), static_cast<size_t>(out.desc()->BytesPerLine));
        Zo_WriteBitmapRow(out.desc(), part.get(), storedRow(out.desc(), y),
                          static_cast<uint32_t>(out.desc()->BytesPerLine));
        if (progress != nullptr) {
            r = progress->step();
            if (r != RC_SUCCESS) return r;
        }
    }
    return RC_SUCCESS;
}

}  // namespace qx
