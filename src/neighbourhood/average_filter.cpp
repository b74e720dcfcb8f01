// Zo_AverageFilterBitmap: floor of the N x N box mean by stored rows, edges
// repeated, stored inside the region only. Separable and streaming: each row
// is reduced to horizontal sums once, a running vertical sum gives each output
// row; O(1) additions per sample whatever N.
#include <algorithm>

#include "frame/held_bitmap.h"
#include "frame/row_processor.h"
#include "kernel/kernel_block.h"
#include "neighbourhood/average_kernels.h"
#include "qximg.h"

namespace qx {
namespace {

// The streaming pass with window sums of type Acc (wide enough for 255 N^2)
// and a ring of row sums of type Sum (wide enough for 255 N).
template <class Acc, class Sum = Acc>
int averageRows(RowProcessor *p, int64_t side) {
    const int32_t width = p->Bitmap->Width, height = p->Bitmap->Height;
    const int32_t b = RowProcessorBytesPerPixel(p);
    const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(b);
    const int64_t behind = (side - 1) / 2;        // window rows y - behind ..
    const int64_t ahead = side - 1 - behind;      // .. y + ahead
    const int32_t slots = static_cast<int32_t>(std::min<int64_t>(side, height));
    const AverageDivisor divisor = makeAverageDivisor(side);

    KernelBlock work = KernelBlock::adopt(RowProcessorAllocRow(p));
    if (!work) return RC_NO_MEMORY;
    size_t ringEntries = 0;
    if (!mulSize(samples, static_cast<size_t>(slots), ringEntries)) return RC_NO_MEMORY;
    KernelBlock prefix = KernelBlock::array(samples + static_cast<size_t>(b), sizeof(Sum));
    KernelBlock ring = KernelBlock::array(ringEntries, sizeof(Sum));
    KernelBlock total = KernelBlock::array(samples, sizeof(Acc), ZO_MEMORY_ZEROED);
    if (!prefix || !ring || !total) return RC_NO_MEMORY;
    uint8_t *row = work.get();
    Acc *acc = total.get<Acc>();
    auto sums = [&](int64_t r) { return ring.get<Sum>() + static_cast<size_t>(r % slots) * samples; };
    auto readSums = [&](int32_t r) {
        RowProcessorReadRow(p, row, r, nullptr, nullptr);
        averageHorizontalSums(row, width, b, side, prefix.get<Sum>(), sums(r));
    };

    int rc = RowProcessorBegin(p);
    if (rc != RC_SUCCESS) return rc;

    // Window of row 0: row 0 for positions -behind..0, rows 1.. once each,
    // the last row again for every position past it.
    const int32_t firstLast = static_cast<int32_t>(std::min<int64_t>(ahead, height - 1));
    for (int32_t r = 0; r <= firstLast; ++r) readSums(r);
    averageAccumulate(acc, sums(0), samples, static_cast<Acc>(behind + 1));
    for (int32_t r = 1; r <= firstLast; ++r) averageAccumulate(acc, sums(r), samples, Acc(1));
    if (ahead > height - 1) {
        averageAccumulate(acc, sums(height - 1), samples, static_cast<Acc>(ahead - (height - 1)));
    }

    for (int32_t y = 0; y < height; ++y) {
        // Output row y, then slide: the row leaving is taken off before the
        // row entering may reuse its slot.
        const int64_t leaving = std::max<int64_t>(int64_t(y) - behind, 0);
        averageEmit(acc, sums(leaving), row, samples, divisor);
        rc = RowProcessorWriteRow(p, row, y, nullptr, 0);
        if (rc != RC_SUCCESS) return rc;
        if (y == height - 1) break;
        const int64_t entering = int64_t(y) + 1 + ahead;
        if (entering <= height - 1) readSums(static_cast<int32_t>(entering));
        averageAccumulate(acc, sums(std::min<int64_t>(entering, height - 1)), samples, Acc(1));
    }
    return RC_SUCCESS;
}

// Sides whose row sums (at most 255 N) fit 16 bits.
constexpr int64_t kNarrowRowSumSide = 257;

// The narrowest unsigned type that holds 255 N^2.
enum class AverageWidth { Bits16, Bits32, Bits64, Bits128 };
AverageWidth averageWidth(int64_t side) {
    const AverageWide largest = AverageWide(side) * AverageWide(side) * 255;
    if (largest <= UINT16_MAX) return AverageWidth::Bits16;
    if (largest <= UINT32_MAX) return AverageWidth::Bits32;
    if (largest <= UINT64_MAX) return AverageWidth::Bits64;
    return AverageWidth::Bits128;
}

}  // namespace
}  // namespace qx

extern "C" QXIMG_API int Zo_AverageFilterBitmap(BitmapDescriptor *bitmap, int32_t size) {
    qx::OperationScope scope;
    if (size <= 0) return RC_BAD_PARAMETER;
    qx::RowProcessorScope processor;
    const int rc = processor.open(bitmap, qx::RowWholeBitmap);
    if (rc != RC_SUCCESS) return rc;
    switch (qx::averageWidth(size)) {
    case qx::AverageWidth::Bits16: return qx::averageRows<uint16_t>(processor.get(), size);
    case qx::AverageWidth::Bits32:
        if (size <= qx::kNarrowRowSumSide)
            return qx::averageRows<uint32_t, uint16_t>(processor.get(), size);
        return qx::averageRows<uint32_t>(processor.get(), size);
    case qx::AverageWidth::Bits64: return qx::averageRows<uint64_t>(processor.get(), size);
    case qx::AverageWidth::Bits128: break;
    }
    return qx::averageRows<qx::AverageWide>(processor.get(), size);
}
