// Rotation of a bitmap in place: placeholder until the rotation exists.
// Refuses every request, O(1).
#include "qxkrn.h"

extern "C" QXKRN_API int Zo_TurnBitmap(BitmapDescriptor *bitmap, int32_t angle, int32_t reserved,
                                       uint32_t fill, int32_t fromPercent, int32_t toPercent) {
    (void)bitmap, (void)angle, (void)reserved, (void)fill, (void)fromPercent, (void)toPercent;
    return RC_BAD_PARAMETER;
}
