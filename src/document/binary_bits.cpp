// Binary filter on 1-bit bitmaps, word path: source rows come through the
// word-row window (bit_row_window.h), each output row is computed from it by
// word shifts and OR / AND (see binary_bit_row.h), packed back and stored
// inside the region. O(W / 64) words per row and element row; rows run in
// bands on the calling thread's thread count.

#include "document/binary_bit_kernels.h"
#include "document/binary_bit_row.h"
#include "document/binary_bits.h"
#include "document/binary_bits_common.h"
#include "frame/band_states.h"
#include "document/binary_plan.h"
#include "document/bit_row_window.h"
#include "document/row_groups.h"
#include "frame/validate.h"
#include "guards/kernel_block.h"

namespace qx {
namespace {

// Bands a thread takes in turn (each band a few rows' bytes of scratch),
// where a band keeps kBitBandHalos times the element's height in rows: its
// window reads the element's height beyond its own rows, and every band is
// opened on the calling thread before any runs.
constexpr int32_t kBitBandsPerThread = 4;
constexpr int32_t kBitBandHalos = 16;

// One band's window and scratch rows.
struct BitBand {
    BitRowWindow rows;
    BitRowWork work;
    KernelBlock row, vertical, doubling, output, byDy, spans;

    int open(const BitRowAccess &access, const BitRowWork &shared, const BitRowWindowShape &shape,
             BandRows band) {
        const BitmapDescriptor *bitmap = access.bitmap();
        work = shared;
        const ElementPlan &plan = *work.plan;
        const size_t slotWords = work.leftWords + work.rowWords + work.rightWords;
        row = KernelBlock(size_t(bitmap->BytesPerLine));
        vertical = KernelBlock::array(slotWords, sizeof(uint64_t));
        doubling = KernelBlock::array(2 * work.doublingWords, sizeof(uint64_t), ZO_MEMORY_ZEROED);
        output = KernelBlock::array(work.rowWords, sizeof(uint64_t));
        byDy = KernelBlock::array(size_t(plan.dyMax - plan.dyMin) + 1, sizeof(const uint64_t *));
        spans = KernelBlock::block(bitSpanBytes(bitmap));
        if (!row || !vertical || !doubling || !output || !byDy || !spans) return RC_NO_MEMORY;
        work.vertical = vertical.get<uint64_t>() + work.leftWords;
        work.doubling[0] = doubling.get<uint64_t>();
        work.doubling[1] = work.doubling[0] + work.doublingWords;
        return rows.open(access, shape, band.first, band.last);
    }

    // Output rows [first, last), each stored inside the region.
    int run(const BitRowAccess &access, int32_t first, int32_t last, GroupTicket &ticket) {
        const BitmapDescriptor *bitmap = access.bitmap();
        const ElementPlan &plan = *work.plan;
        const uint32_t lineBytes = uint32_t(bitmap->BytesPerLine);
        const uint64_t **window = byDy.get<const uint64_t *>();
        for (int32_t y = first; y < last; ++y) {
            rows.advance(y);
            for (int32_t dy = plan.dyMin; dy <= plan.dyMax; ++dy) window[dy - plan.dyMin] = rows.row(dy);
            filterBitRow(work, window, output.get<uint64_t>());
            storeBitRow(output.get<uint64_t>(), bitmap->Width, row.get(), lineBytes);
            access.store(storedRow(bitmap, y), row.get(), spans.get<int32_t>());
            const int r = ticket.rowDone(y);
            if (r != RC_SUCCESS) return r;
        }
        return RC_SUCCESS;
    }
};

}  // namespace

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
    BitRowWindowShape shape;
    shape.first = plan.dyMin;
    shape.last = plan.dyMax;
    shape.leftWords = work.leftWords;
    shape.rightWords = work.rightWords;

    BitmapLock lock(bitmap);
    const BitRowAccess access(bitmap);
    // Bands of output rows, each with its own window (its outside rows read
    // here, before any band stores) and scratch rows, a few a thread taken
    // in turn where bands stay long: blank rows cost less than inked ones.
    const uint64_t passes = uint64_t(plan.dyMax - plan.dyMin + 1) + plan.groupCount;
    const int32_t elementRows = plan.dyMax - plan.dyMin + 1;
    const RowGroups groups =
        planRowGroups(height, uint64_t(lineBytes) * passes, kBitBandsPerThread, kBitBandHalos * elementRows);
    BandStates<BitBand> states(groups.bands);
    if (!states) return RC_NO_MEMORY;
    for (int32_t b = 0; b < groups.bands; ++b) {
        const BandRows band = groupBandRows(height, groups.bands, groups.group, b);
        if (states[b].open(access, work, shape, band) != RC_SUCCESS) return RC_NO_MEMORY;
    }

    ProgressStepper progress;
    int r = progress.begin(0, 100, uint64_t(height));
    if (r != RC_SUCCESS) return r;
    return runRowGroups([&progress] { return progress.step(); }, height, groups,
                        [&](int32_t b, int32_t first, int32_t last, GroupTicket &ticket) {
                            return states[b].run(access, first, last, ticket);
                        });
}

}  // namespace qx
