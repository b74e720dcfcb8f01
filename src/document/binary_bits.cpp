// Binary filter on 1-bit bitmaps, word path: source rows come through the
// word-row window (bit_row_window.h), each output row is computed from it by
// word shifts and OR / AND (see binary_bit_row.h), packed back and stored
// inside the region. O(W / 64) words per row and element row.

#include "document/binary_bit_kernels.h"
#include "document/binary_bit_row.h"
#include "document/binary_bits.h"
#include "document/binary_bits_common.h"
#include "document/binary_plan.h"
#include "document/bit_row_window.h"
#include "frame/validate.h"
#include "kernel/kernel_block.h"

namespace qx {

int binaryFilterBits(BitmapDescriptor *bitmap, const BinaryElement &element, bool reversed) {
    if (element.side <= 0) return RC_BAD_PARAMETER;
    const int32_t width = bitmap->Width, height = bitmap->Height;
    const uint32_t lineBytes = static_cast<uint32_t>(bitmap->BytesPerLine);
    KernelBlock row(lineBytes);
    ElementPlan plan;
    if (!row || buildBitPlan(element, width, height, plan) != RC_SUCCESS) return RC_NO_MEMORY;

    if (plan.constant != PlanConstant::None) {
        BitmapLock lock(bitmap);
        writeConstantRows(bitmap, row.get(), plan.constant == PlanConstant::Bright, reversed);
        return RC_SUCCESS;
    }

    BitRowWork work;
    work.plan = &plan;
    work.kernels = &bitKernels();
    work.any = bitAnyTest(element.maximum, reversed);
    setBitRowGeometry(work, plan, width);
    const size_t slotWords = work.leftWords + work.rowWords + work.rightWords;

    BitRowWindowShape shape;
    shape.first = plan.dyMin;
    shape.last = plan.dyMax;
    shape.leftWords = work.leftWords;
    shape.rightWords = work.rightWords;
    BitRowWindow rows;
    KernelBlock vertical = KernelBlock::array(slotWords, sizeof(uint64_t));
    KernelBlock doubling =
        KernelBlock::array(2 * work.doublingWords, sizeof(uint64_t), ZO_MEMORY_ZEROED);
    KernelBlock output = KernelBlock::array(work.rowWords, sizeof(uint64_t));
    KernelBlock byDyBlock =
        KernelBlock::array(size_t(plan.dyMax - plan.dyMin) + 1, sizeof(const uint64_t *));
    KernelBlock spans = KernelBlock::block(bitSpanBytes(bitmap));
    if (!vertical || !doubling || !output || !byDyBlock || !spans ||
        rows.open(bitmap, shape, 0, height) != RC_SUCCESS)
        return RC_NO_MEMORY;
    work.vertical = vertical.get<uint64_t>() + work.leftWords;
    work.doubling[0] = doubling.get<uint64_t>();
    work.doubling[1] = work.doubling[0] + work.doublingWords;
    const uint64_t **byDy = byDyBlock.get<const uint64_t *>();

    BitmapLock lock(bitmap);
    BitRowWriter writer(bitmap, spans.get<int32_t>());
    int r = writer.begin();
    if (r != RC_SUCCESS) return r;
    for (int32_t y = 0; y < height; ++y) {
        rows.advance(y);
        for (int32_t dy = plan.dyMin; dy <= plan.dyMax; ++dy) byDy[dy - plan.dyMin] = rows.row(dy);
        filterBitRow(work, byDy, output.get<uint64_t>());
        storeBitRow(output.get<uint64_t>(), width, row.get(), lineBytes);
        r = writer.write(row.get(), y);
        if (r != RC_SUCCESS) return r;
    }
    return RC_SUCCESS;
}

}  // namespace qx
