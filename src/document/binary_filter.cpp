// Zo_BinaryFilterBitmap: morphological maximum / minimum over a structuring
// element with offsets. Chooses the element (predefined index or caller's
// record) and the algorithm by depth and side; the work is O(pixels) times a
// small factor per element row and run (see binary_sample_row.h and
// binary_bit_row.h).
#include "frame/held_bitmap.h"
#include "document/binary_bits.h"
#include "document/binary_element.h"
#include "document/binary_sample.h"
#include "frame/validate.h"
#include "qximg.h"

extern "C" QXIMG_API int Zo_BinaryFilterBitmap(BitmapDescriptor *caller,
                                               const BinaryKernel *filter) {
    qx::OperationScope scope;
    if (qx::testBitmap(caller) != RC_SUCCESS) return RC_BAD_BITMAP;
    qx::BinaryElement element;
    const int r = qx::selectBinaryElement(filter, element);
    if (r != RC_SUCCESS) return r;
    qx::HeldBitmap held(caller);
    BitmapDescriptor *bitmap = held.get();
    if (qx::testBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;

    if (bitmap->BitsPerPixel != 1) {
        return element.side == 3 ? qx::binaryFilterSamples3(bitmap, element)
                                 : qx::binaryFilterSamples(bitmap, element);
    }
    // 1-bit bitmaps work on their stored bits, which must be a gray scale;
    // any other gray kind is the answer, with nothing changed.
    const int grayKind = Zo_GetGrayKind(bitmap);
    if (grayKind != 1 && grayKind != 2) return grayKind;
    return qx::binaryFilterBits(bitmap, element, grayKind == 2);
}
