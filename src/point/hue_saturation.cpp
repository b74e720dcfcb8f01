// Hue rotation and saturation change: the palette path turns at most 256
// entries; the row path converts every pixel inside the region to hue,
// saturation and value and back (the vectorised row kernels of hsv_kernels),
// in row bands on the calling thread's threads.
#include "frame/held_bitmap.h"
#include "frame/validate.h"
#include "point/hsv_kernels.h"
#include "point/lookup_table.h"
#include "point/row_loop.h"
#include "qximg.h"

namespace {

using RowChange = void (*)(uint8_t *pixels, size_t count, int32_t amount);

struct ColourChange {
    RowChange rowPlain;  // per entry on the palette path
    RowChange rowFast;   // per span on the row path
    int32_t amount;
};

void turnHuePlain(uint8_t *p, size_t n, int32_t shift) {
    qx::hueRowReference(p, n, static_cast<uint32_t>(shift));
}
void turnHueFast(uint8_t *p, size_t n, int32_t shift) {
    qx::hueRow(p, n, static_cast<uint32_t>(shift));
}

void changeEntry(uint8_t *bgr, const void *context) {
    const auto *c = static_cast<const ColourChange *>(context);
    c->rowPlain(bgr, 1, c->amount);
}

// About the bytes' worth of work per working pixel: each pixel goes to hue,
// saturation and value and back, two exact divisions each way.
constexpr uint64_t kWorkPerPixel = 32;

// The row loop on colour working rows, 0 to 100, in row bands.
int changeRows(BitmapDescriptor *bitmap, const ColourChange &change) {
    return qx::runRowLoop(bitmap, qx::RowColourWork, 0, 100, kWorkPerPixel,
                          [&](uint8_t *row, const int32_t *spans, uint32_t count, int) {
                              for (uint32_t k = 0; k + 1 < count; k += 2) {
                                  if (spans[k + 1] <= spans[k]) continue;
                                  change.rowFast(row + 3 * static_cast<size_t>(spans[k]),
                                                 static_cast<size_t>(spans[k + 1] - spans[k]),
                                                 change.amount);
                              }
                          });
}

int changeColours(BitmapDescriptor *bitmap, const ColourChange &change) {
    if (qx::isPaletteBased(bitmap) && bitmap->Region == 0)
        return qx::palettePath(bitmap, changeEntry, &change, 0, 100);
    return changeRows(bitmap, change);
}

}  // namespace

extern "C" QXIMG_API int Zo_ChangeBitmapHue(BitmapDescriptor *bitmap, int32_t angle) {
    qx::OperationScope scope;
    if (qx::testBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    // The angle has no limit: 64-bit product, truncated quotient, taken mod 256.
    const int64_t shift = (int64_t{angle} * 256) / 360;
    const ColourChange change{turnHuePlain, turnHueFast, static_cast<int32_t>(shift & 0xFF)};
    return changeColours(bitmap, change);
}

extern "C" QXIMG_API int Zo_ChangeBitmapSaturation(BitmapDescriptor *bitmap, int32_t change) {
    qx::OperationScope scope;
    if (qx::testBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    if (change < -1000 || change > 1000) return RC_BAD_PARAMETER;
    const int32_t d = (255 * change + 500) / 1000;
    const ColourChange saturation{qx::saturationRowReference, qx::saturationRow, d};
    return changeColours(bitmap, saturation);
}
