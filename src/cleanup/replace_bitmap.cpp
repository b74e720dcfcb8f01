// The black-and-white bitmap of the conversions to 1 bit, and the hand-over
// of a finished bitmap to the caller. O(1).
#include "cleanup/replace_bitmap.h"

#include "frame/held_bitmap.h"

namespace qx {

int replaceHeld(PendingBitmap &out, BitmapDescriptor *caller) {
    if (!OperationScope::intact()) return RC_BAD_BITMAP;
    out.replace(caller);
    return RC_SUCCESS;
}

int makeBlackWhite(PendingBitmap &out, int32_t width, int32_t height, int32_t rowDirection) {
    const uint8_t entries[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    const ZoHandle palette = Zo_CreatePalette(entries, 2);
    if (palette == 0) return RC_NO_MEMORY;
    const int r = Zo_MakeBitmap(out.desc(), ZO_MEMORY_KIND_MAIN, width, height, 1, ZO_ORDER_BGR, palette,
                                rowDirection);
    Zo_DeletePalette(palette);
    return r;
}

}  // namespace qx
