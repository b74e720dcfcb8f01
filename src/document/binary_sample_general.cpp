// Binary filter, element of any side, on working rows: a ring of padded rows
// addressed by row number modulo its size, each source row read once, just
// before the first output row that needs it. Groups of four or more
// consecutive element rows read their rows' combination from a sparse table
// (level j: rows r .. r + 2^j - 1 combined, one pass per level and source
// row), so they cost one pass per output row whatever their height. Per
// output row a few more passes per run (see binary_sample_row.h).
#include <algorithm>

#include "document/binary_plan.h"
#include "document/binary_sample.h"
#include "document/binary_sample_row.h"
#include "frame/row_processor.h"
#include "frame/validate.h"

namespace qx {
namespace {

// A group served by the sparse table: rows dy .. dy + count - 1.
bool tableServes(const ElementPlan &plan, const PlanGroup &group) {
    if (group.rowCount < 4) return false;
    const int32_t *dys = plan.rows + group.firstRow;
    return dys[group.rowCount - 1] - dys[0] == int32_t(group.rowCount) - 1;
}

int floorLog2(uint32_t v) { return 31 - __builtin_clz(v); }

}  // namespace

int binaryFilterSamples(BitmapDescriptor *bitmap, const BinaryElement &element) {
    if (element.side <= 0) return RC_BAD_PARAMETER;
    RowProcessorScope processor;
    int r = processor.open(bitmap, RowWholeBitmap);
    if (r != RC_SUCCESS) return r;
    RowProcessor *p = processor.get();

    const int32_t width = bitmap->Width, height = bitmap->Height;
    const int32_t b = RowProcessorBytesPerPixel(p);
    const size_t rowBytes = RowProcessorRowBytes(p);
    if (rowBytes == 0) return RC_NO_MEMORY;
    KernelBlock output(rowBytes);
    ElementPlan plan;
    if (!output || buildSamplePlan(element, width, height, plan) != RC_SUCCESS) return RC_NO_MEMORY;

    SampleRowWork work;
    work.plan = &plan;
    work.kernels = &sampleKernels();
    work.width = width;
    work.bytesPerPixel = b;
    work.padLeft = std::max(0, -plan.dxMin);
    work.padRight = std::max(0, plan.dxMax);
    const size_t left = size_t(work.padLeft) * size_t(b);
    const size_t padded =
        (size_t(width) + size_t(work.padLeft) + size_t(work.padRight)) * size_t(b);

    // Ring slots: the window always includes the output row itself, so that
    // a row is read before the output row that overwrites it is written.
    // Slots lie a whole odd number of cache lines apart: rows a multiple of
    // 4 KiB apart would share cache sets and evict each other in the passes.
    const int32_t low = std::min(plan.dyMin, 0), high = std::max(plan.dyMax, 0);
    const size_t slots = size_t(std::min<int64_t>(int64_t(high) - low + 1, height));
    size_t slotBytes =
        left + std::max(rowBytes, (size_t(width) + size_t(work.padRight)) * size_t(b));
    slotBytes = (slotBytes + 63) / 64 * 64;
    if ((slotBytes / 64) % 2 == 0) slotBytes += 64;

    // Sparse table levels 1 .. levels, as rings of the same slots.
    int levels = 0;
    for (uint32_t g = 0; g < plan.groupCount; ++g)
        if (tableServes(plan, plan.groups[g]))
            levels = std::max(levels, floorLog2(plan.groups[g].rowCount));

    KernelBlock ring = KernelBlock::array(slots * size_t(levels + 1), slotBytes);
    KernelBlock scratch = KernelBlock::array(2, padded);
    KernelBlock byDyBlock =
        KernelBlock::array(size_t(plan.dyMax - plan.dyMin) + 1, sizeof(const uint8_t *));
    KernelBlock groupBlock =
        KernelBlock::array(plan.groupCount, sizeof(SampleRowWork::GroupRows), ZO_MEMORY_ZEROED);
    if (!ring || !scratch || !byDyBlock || (plan.groupCount != 0 && !groupBlock))
        return RC_NO_MEMORY;
    work.vertical = scratch.get() + left;
    work.doubling = scratch.get() + padded;
    const uint8_t **byDy = byDyBlock.get<const uint8_t *>();
    auto *groupRows = groupBlock.get<SampleRowWork::GroupRows>();
    if (levels > 0) work.groupRows = groupRows;
    // Pixel 0 of source row `row` combined with the 2^level - 1 rows after it.
    auto slot = [&](int level, int32_t row) {
        return ring.get() + (size_t(level) * slots + size_t(row) % slots) * slotBytes + left;
    };

    r = RowProcessorBegin(p);
    if (r != RC_SUCCESS) return r;
    int32_t nextRow = 0;  // rows below it have been read
    for (int32_t y = 0; y < height; ++y) {
        if (plan.groupCount != 0) {
            const int32_t last = int32_t(std::min<int64_t>(int64_t(y) + high, height - 1));
            for (; nextRow <= last; ++nextRow) {
                uint8_t *pixel0 = slot(0, nextRow);
                RowProcessorReadRow(p, pixel0, storedRow(bitmap, nextRow), nullptr, nullptr);
                padSampleRow(pixel0, width, b, work.padLeft, work.padRight);
                for (int j = 1; j <= levels; ++j) {
                    const int32_t first = nextRow - (int32_t(1) << j) + 1;
                    if (first < 0) break;
                    work.kernels->pair(slot(j, first) - left, slot(j - 1, first) - left,
                                       slot(j - 1, first + (int32_t(1) << (j - 1))) - left, padded,
                                       plan.maximum);
                }
            }
            auto clampRow = [&](int64_t row) {
                return int32_t(std::clamp<int64_t>(row, 0, height - 1));
            };
            for (int32_t dy = plan.dyMin; dy <= plan.dyMax; ++dy)
                byDy[dy - plan.dyMin] = slot(0, clampRow(int64_t(y) + dy));
            for (uint32_t g = 0; levels > 0 && g < plan.groupCount; ++g) {
                const PlanGroup &group = plan.groups[g];
                if (!tableServes(plan, group)) continue;
                const int32_t *dys = plan.rows + group.firstRow;
                const int32_t top = clampRow(int64_t(y) + dys[0]);
                const int32_t bottom = clampRow(int64_t(y) + dys[group.rowCount - 1]);
                const int level = floorLog2(uint32_t(bottom - top + 1));
                const int32_t second = bottom - (int32_t(1) << level) + 1;
                groupRows[g].first = slot(level, top);
                groupRows[g].second = second == top ? nullptr : slot(level, second);
            }
        }
        filterSampleRow(work, byDy, output.get());
        r = RowProcessorWriteRow(p, output.get(), storedRow(bitmap, y), nullptr, 0);
        if (r != RC_SUCCESS) return r;
    }
    return RC_SUCCESS;
}

}  // namespace qx
