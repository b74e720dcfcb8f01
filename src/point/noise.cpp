// Zo_AddBitmapNoise: the calling thread's generator, one step per pixel
// inside the region (rows, then spans, then x), its value added to the pixel
// on the row path, palette bitmaps included. O(pixels in the bounds).
#include "frame/held_bitmap.h"
#include "frame/startup.h"
#include "frame/validate.h"
#include "point/noise_kernels.h"
#include "point/row_loop.h"
#include "qximg.h"

extern "C" QXIMG_API int Zo_AddBitmapNoise(BitmapDescriptor *bitmap, uint32_t range,
                                           uint32_t channel) {
    qx::OperationScope scope;
    if (range > 1000) return RC_BAD_PARAMETER;
    if (channel > ZO_CHANNEL_BLUE) return RC_BAD_PARAMETER;
    const qx::NoiseScale scale = qx::makeNoiseScale(range);
    if (qx::testBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    uint32_t *seed = qx::threadSeed();
    if (seed == nullptr) return RC_NO_MEMORY;
    const uint32_t flags = channel != 0 ? qx::RowColourWork : 0;
    return qx::runRowLoop(bitmap, flags, 0, 100,
                          [&](uint8_t *row, const int32_t *spans, uint32_t count, int bytesPerPixel) {
                              for (uint32_t k = 0; k + 1 < count; k += 2) {
                                  if (spans[k + 1] <= spans[k]) continue;
                                  const size_t start = static_cast<size_t>(spans[k]);
                                  qx::addNoise(row + start * bytesPerPixel,
                                               static_cast<size_t>(spans[k + 1] - spans[k]),
                                               bytesPerPixel, channel, *seed, scale);
                              }
                          });
}
