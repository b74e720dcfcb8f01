// Colour-space conversion of rows: placeholder until the conversions exist.
// Refuses every request, O(1).
#include "qxkrn.h"

extern "C" QXKRN_API int Zo_ConvertRowColorSpace(const void *source, void *target, int32_t width,
                                                 int32_t from, int32_t to) {
    (void)source, (void)target, (void)width, (void)from, (void)to;
    return RC_BAD_PARAMETER;
}
