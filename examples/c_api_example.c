/* The README's example: make a gray bitmap, restrict it to a region, raise its
 * contrast, read its histogram, and free everything. */
#include <stdio.h>

#include "qximg.h"

static int32_t progress(int32_t percent) {
    if (percent == 100) printf("done\n");
    return 1; /* any other value cancels */
}

int main(void) {
    BitmapDescriptor bitmap = {0};
    if (Zo_MakeBitmap(&bitmap, ZO_MEMORY_KIND_MAIN, 640, 480, 0 /* 8-bit gray */, ZO_ORDER_BGR, 0, 0) != RC_SUCCESS)
        return 1;
    uint8_t row[640];
    for (int32_t y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) row[x] = (uint8_t)(64 + (x + y) % 128);
        Zo_WriteBitmapRow(&bitmap, row, y, sizeof row);
    }
    ZoRect area = {100, 100, 540, 380}; /* left, top, right, bottom */
    Zo_SetBitmapRegionRect(&bitmap, &area);
    Zo_SetProgressCallback(progress);

    int rc = Zo_ChangeBitmapContrast(&bitmap, 500);
    uint32_t counts[256];
    if (rc == RC_SUCCESS) rc = Zo_GetBitmapHistogram(&bitmap, counts, ZO_CHANNEL_LUMINANCE);
    if (rc == RC_SUCCESS) printf("pixels at 0: %u, at 255: %u\n", counts[0], counts[255]);

    Zo_DiscardBitmap(&bitmap); /* frees storage, palette and region */
    return rc == RC_SUCCESS ? 0 : 1;
}
