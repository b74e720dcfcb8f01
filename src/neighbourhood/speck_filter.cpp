// Zo_DespeckleBitmap: 1-bit bitmaps flip pixels that at most one of their
// eight neighbours agrees with, on packed words; other depths replace a
// sample by its 3 x 3 median when they differ by more than 128. O(W·H).
#include <algorithm>

#include "frame/held_bitmap.h"
#include "frame/progress.h"
#include "frame/validate.h"
#include "kernel/kernel_block.h"
#include "neighbourhood/speck_bits.h"
#include "neighbourhood/median3_rows.h"
#include "neighbourhood/window3_rows.h"
#include "qximg.h"

namespace qx {
namespace {

// Stored rows straight from the kernel: three source bit rows (previous,
// current, next) rotated by pointer, one output row, written inside the
// region's spans from column 0. Every decision is taken on the old pixels.
int despeckleBitmapBits(BitmapDescriptor *bitmap) {
    const int32_t width = bitmap->Width, height = bitmap->Height;
    const uint32_t rowBytes = static_cast<uint32_t>(bitmap->BytesPerLine);
    const size_t words = std::max(bitRowWords(width), (static_cast<size_t>(rowBytes) + 7) / 8);
    KernelBlock blocks[4];
    for (KernelBlock &block : blocks) {
        block = KernelBlock::array(words, sizeof(uint64_t));
        if (!block) return RC_NO_MEMORY;
    }
    uint32_t spanValues = 0;
    Zo_GetRegionMaxSpanValues(bitmap, &spanValues);
    KernelBlock spans = KernelBlock::array(spanValues, sizeof(int32_t));
    if (!spans) return RC_NO_MEMORY;

    BitmapLock lock(bitmap);
    ProgressStepper progress;
    int r = progress.begin(0, 100, static_cast<uint32_t>(height));
    if (r != RC_SUCCESS) return r;

    uint64_t *previous = blocks[0].get<uint64_t>(), *current = blocks[1].get<uint64_t>();
    uint64_t *next = blocks[2].get<uint64_t>(), *out = blocks[3].get<uint64_t>();
    auto read = [&](uint64_t *row, int32_t y) {
        Zo_ReadBitmapRow(bitmap, row, y, rowBytes);
        loadBitRow(row, rowBytes, width);
    };
    read(previous, 0);
    std::copy(previous, previous + words, current);
    for (int32_t y = 0; y < height; ++y) {
        if (y + 1 < height)
            read(next, y + 1);
        else
            std::copy(current, current + words, next);
        despeckleBitRow(previous, current, next, out, width);
        storeBitRow(out, width);
        uint32_t count = 0;
        Zo_GetRegionRowSpans(bitmap, y, spans.get<int32_t>(), &count);
        Zo_WriteRegionRowSpans(bitmap, out, y, 0, spans.get<int32_t>(), count);
        r = progress.step();
        if (r != RC_SUCCESS) return r;
        std::swap(previous, current);
        std::swap(current, next);
    }
    return RC_SUCCESS;
}

}  // namespace
}  // namespace qx

extern "C" QXIMG_API int Zo_DespeckleBitmap(BitmapDescriptor *caller) {
    qx::OperationScope scope;
    if (qx::testBitmap(caller) != RC_SUCCESS) return RC_BAD_BITMAP;
    qx::HeldBitmap held(caller);
    BitmapDescriptor *bitmap = held.get();
    if (qx::testBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    if (bitmap->BitsPerPixel == 1) return qx::despeckleBitmapBits(bitmap);
    return qx::filterRowPairs3(bitmap, qx::despeckleRows2, qx::despeckleRow);
}
