// Zo_SharpenBitmap and Zo_EmbossBitmap: each builds one 3 x 3 record from its
// parameters (O(1)) and runs the spatial filter with it, whose 3 x 3 row loop
// is the only per-pixel work.
#include <utility>

#include "frame/held_bitmap.h"
#include "frame/validate.h"
#include "guards/kernel_block.h"
#include "qximg.h"

namespace qx {
namespace {

constexpr size_t kRecordBytes = ZO_SPATIAL_KERNEL_WORDS(3) * sizeof(int32_t);

// Filters with the record and releases it whatever the result.
int filterWith(BitmapDescriptor *bitmap, KernelBlock record) {
    return Zo_SpatialFilterBitmap(bitmap, record.get<SpatialKernel>());
}

// Weight positions of +w and -w for emboss directions 0..7.
constexpr int kEmbossPlus[8] = {1, 2, 5, 8, 7, 6, 3, 0};
constexpr int kEmbossMinus[8] = {7, 6, 3, 0, 1, 2, 5, 8};

}  // namespace
}  // namespace qx

extern "C" QXIMG_API int Zo_SharpenBitmap(BitmapDescriptor *bitmap, int32_t sharpness) {
    qx::OperationScope scope;
    if (qx::testBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    if (sharpness == 0) return RC_SUCCESS;
    if (sharpness < -1000 || sharpness > 1000) return RC_BAD_PARAMETER;
    qx::KernelBlock record(qx::kRecordBytes, ZO_MEMORY_ZEROED);
    if (!record) return RC_NO_MEMORY;
    SpatialKernel *kernel = record.get<SpatialKernel>();
    kernel->Bias = 0;
    kernel->Dimension = 3;
    const int32_t blur = sharpness < 0;
    const int32_t t = blur ? sharpness + 1000 : 1000 - sharpness;  // 0..999
    const int32_t q = 71 * t / 999;                                // 0..71
    for (int32_t &w : kernel->Coefficients) w = blur ? 1 : -1;
    kernel->Coefficients[4] = blur ? q + 1 : q + 9;
    kernel->Divisor = blur ? q + 9 : q + 1;
    return qx::filterWith(bitmap, std::move(record));
}

extern "C" QXIMG_API int Zo_EmbossBitmap(BitmapDescriptor *bitmap, uint32_t direction,
                                         uint32_t depth) {
    qx::OperationScope scope;
    if (qx::testBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    if (direction > 7) return RC_BAD_PARAMETER;
    if (depth > 1000) return RC_BAD_PARAMETER;
    qx::KernelBlock record(qx::kRecordBytes, ZO_MEMORY_ZEROED);
    if (!record) return RC_NO_MEMORY;
    SpatialKernel *kernel = record.get<SpatialKernel>();
    kernel->Bias = 128;
    kernel->Dimension = 3;
    const int32_t d = static_cast<int32_t>(depth);
    int32_t w = 1;
    if (d <= 500) {
        kernel->Divisor = (8250 - 16 * d) / 500 + 1;
    } else {
        kernel->Divisor = 1;
        w = (16 * d - 7750) / 500 + 1;
    }
    kernel->Coefficients[qx::kEmbossPlus[direction]] = w;
    kernel->Coefficients[qx::kEmbossMinus[direction]] = -w;
    return qx::filterWith(bitmap, std::move(record));
}
