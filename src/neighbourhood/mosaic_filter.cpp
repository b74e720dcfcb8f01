// Zo_MosaicBitmap: square tiles anchored at the top-left pixel as displayed,
// each painted with the floor mean of all its pixels, stored inside the
// region only. One read and one write per row; a band of rows is summed while
// it is read, so only two rows of pixels are held.
#include <algorithm>
#include <cstring>

#include "frame/held_bitmap.h"
#include "frame/row_processor.h"
#include "frame/validate.h"
#include "kernel/kernel_block.h"
#include "neighbourhood/mosaic_kernels.h"
#include "qximg.h"

namespace qx {
namespace {

// 255 times this many pixels still fits 32 bits.
constexpr int64_t kNarrowTilePixels = 16843009;

template <class Acc>
int mosaicBands(RowProcessor *p, int64_t side) {
    BitmapDescriptor *bitmap = p->Bitmap;
    const int32_t width = bitmap->Width, height = bitmap->Height;
    const int32_t b = RowProcessorBytesPerPixel(p);
    const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(b);
    const size_t tiles = static_cast<size_t>((int64_t(width) + side - 1) / side);

    KernelBlock tileRow = KernelBlock::adopt(RowProcessorAllocRow(p));
    KernelBlock written = KernelBlock::adopt(RowProcessorAllocRow(p));
    if (!tileRow || !written) return RC_NO_MEMORY;
    size_t count = 0;
    if (!mulSize(tiles, static_cast<size_t>(b), count)) return RC_NO_MEMORY;
    KernelBlock sumBlock = KernelBlock::array(count, sizeof(Acc));
    if (!sumBlock) return RC_NO_MEMORY;
    Acc *sums = sumBlock.get<Acc>();

    int rc = RowProcessorBegin(p);
    if (rc != RC_SUCCESS) return rc;
    for (int64_t first = 0; first < height; first += side) {
        const int32_t top = static_cast<int32_t>(first);
        const int32_t end = static_cast<int32_t>(std::min<int64_t>(first + side, height));
        std::fill(sums, sums + count, Acc(0));
        for (int32_t y = top; y < end; ++y) {
            RowProcessorReadRow(p, tileRow.get(), storedRow(bitmap, y), nullptr, nullptr);
            mosaicAddRow(tileRow.get(), width, b, side, sums);
        }
        mosaicPaintRow(sums, width, b, side, end - top, tileRow.get());
        for (int32_t y = top; y < end; ++y) {
            // Writing converts its buffer in place, so each write gets a copy.
            std::memcpy(written.get(), tileRow.get(), samples);
            rc = RowProcessorWriteRow(p, written.get(), storedRow(bitmap, y), nullptr, 0);
            if (rc != RC_SUCCESS) return rc;
        }
    }
    return RC_SUCCESS;
}

}  // namespace
}  // namespace qx

extern "C" QXIMG_API int Zo_MosaicBitmap(BitmapDescriptor *bitmap, int32_t size) {
    qx::OperationScope scope;
    if (size <= 0) return RC_BAD_PARAMETER;
    qx::RowProcessorScope processor;
    const int rc = processor.open(bitmap, qx::RowWholeBitmap);
    if (rc != RC_SUCCESS) return rc;
    const int64_t tileWidth = std::min<int64_t>(size, bitmap->Width);
    const int64_t tileHeight = std::min<int64_t>(size, bitmap->Height);
    if (tileWidth * tileHeight > qx::kNarrowTilePixels) {
        return qx::mosaicBands<uint64_t>(processor.get(), size);
    }
    return qx::mosaicBands<uint32_t>(processor.get(), size);
}
