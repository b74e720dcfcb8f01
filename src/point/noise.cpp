// Zo_AddBitmapNoise: the calling thread's generator, one step per pixel
// inside the region (rows, then spans, then x), its value added to the pixel
// on the row path, palette bitmaps included. O(pixels in the bounds); in row
// bands each band starts from the caller's seed jumped over the region's
// pixels in the rows before it, so every thread count gives the same noise.
#include "frame/held_bitmap.h"
#include "frame/startup.h"
#include "frame/validate.h"
#include "point/noise_kernels.h"
#include "point/row_loop.h"
#include "qximg.h"
#include "qxkrn_threads.h"

namespace {

// Pixels inside the region's spans in stored row y of the processor's view:
// the rectangle's width on its rows when the region is one.
uint64_t regionPixels(qx::RowProcessor *p, int32_t y, int32_t *spans) {
    if (p->RectSpans != 0) {
        const ZoRect &r = p->RegionRect;
        if (y < r.top || y >= r.bottom || r.right <= r.left) return 0;
        return static_cast<uint64_t>(r.right - r.left);
    }
    uint32_t count = 0;
    Zo_GetRegionRowSpans(p->Bitmap, y, spans, &count);
    uint64_t pixels = 0;
    for (uint32_t k = 0; k + 1 < count; k += 2) {
        if (spans[k + 1] > spans[k]) pixels += static_cast<uint64_t>(spans[k + 1] - spans[k]);
    }
    return pixels;
}

}  // namespace

extern "C" QXIMG_API int Zo_AddBitmapNoise(BitmapDescriptor *bitmap, uint32_t range,
                                           uint32_t channel) {
    qx::OperationScope scope;
    if (range > 1000) return RC_BAD_PARAMETER;
    if (channel > ZO_CHANNEL_BLUE) return RC_BAD_PARAMETER;
    const qx::NoiseScale scale = qx::makeNoiseScale(range);
    if (qx::testBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    uint32_t *seed = qx::threadSeed();
    if (seed == nullptr) return RC_NO_MEMORY;
    // The noise changes only span pixels, so stored rows that are working
    // rows take it in place (no copy in and out).
    const uint32_t flags = (channel != 0 ? qx::RowColourWork : 0) | qx::RowInPlace;
    // One band steps the caller's seed itself, as a plain loop would; more
    // bands step seeds of their own and, when every row is done, leave the
    // caller's seed where the whole bounds take it (after a refusal or a
    // failure it stays as it was: the rows done then are not one stretch).
    qx::KernelBlock seedBlock;
    uint32_t *bandSeeds = nullptr;
    int32_t bands = 1;
    uint64_t total = 0;
    const uint32_t start = *seed;
    const int r = qx::runRowBands(
        bitmap, flags, 0, 100, 8,
        [&](const qx::RowBandLayout &layout) {
            bands = layout.bands;
            if (bands == 1) return RC_SUCCESS;
            seedBlock = qx::KernelBlock::array(static_cast<size_t>(bands), sizeof(uint32_t));
            if (!seedBlock) return RC_NO_MEMORY;
            bandSeeds = seedBlock.get<uint32_t>();
            int32_t *spans = qx::RowProcessorAllocSpans(layout.processor);
            if (spans == nullptr) return RC_NO_MEMORY;
            const qx::KernelBlock owned = qx::KernelBlock::adopt(spans);
            int32_t y = layout.bounds.top;
            for (int32_t b = 0; b < bands; ++b) {
                for (const int32_t first = layout.firstRow(b); y < first; ++y) {
                    total += regionPixels(layout.processor, y, spans);
                }
                bandSeeds[b] = qx::noiseSeedAfter(start, total);
            }
            for (; y < layout.bounds.bottom; ++y) total += regionPixels(layout.processor, y, spans);
            return RC_SUCCESS;
        },
        [&](int32_t band, uint8_t *row, const int32_t *spans, uint32_t count, int bytesPerPixel) {
            uint32_t &bandSeed = bands == 1 ? *seed : bandSeeds[band];
            for (uint32_t k = 0; k + 1 < count; k += 2) {
                if (spans[k + 1] <= spans[k]) continue;
                const size_t first = static_cast<size_t>(spans[k]);
                qx::addNoise(row + first * bytesPerPixel,
                             static_cast<size_t>(spans[k + 1] - spans[k]), bytesPerPixel, channel,
                             bandSeed, scale);
            }
        });
    if (bands > 1 && r == RC_SUCCESS) *seed = qx::noiseSeedAfter(start, total);
    return r;
}
