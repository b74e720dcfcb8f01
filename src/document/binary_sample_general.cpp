// Binary filter, element of any side, on working rows: source rows come
// through the row window (frame/row_window.h), each read once, just before
// the first output row that needs it. Groups of four or more
// consecutive element rows read their rows' combination from a sparse table
// (level j: rows r .. r + 2^j - 1 combined, one pass per level and source
// row), so they cost one pass per output row whatever their height. Per
// output row a few more passes per run (see binary_sample_row.h).
#include <algorithm>

#include "document/binary_plan.h"
#include "document/binary_sample.h"
#include "document/binary_sample_row.h"
#include "frame/row_processor.h"
#include "frame/row_window.h"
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

    // The window always includes the output row itself, so that a row is
    // read before the output row that overwrites it is written.
    RowWindowShape shape;
    shape.first = std::min(plan.dyMin, 0);
    shape.last = std::max(plan.dyMax, 0);
    shape.padLeft = work.padLeft;
    shape.padRight = work.padRight;
    shape.logical = true;
    RowWindow rows;

    // Sparse table levels 1 .. levels, each a ring of as many rows as the
    // window, rows an odd number of cache lines apart (rows a multiple of
    // 4 KiB apart would share cache sets and evict each other in the passes).
    int levels = 0;
    for (uint32_t g = 0; g < plan.groupCount; ++g)
        if (tableServes(plan, plan.groups[g]))
            levels = std::max(levels, floorLog2(plan.groups[g].rowCount));
    const size_t slots = size_t(std::min<int64_t>(int64_t(shape.last) - shape.first + 1, height));
    const size_t slotBytes = oddLineStride(padded);

    KernelBlock table = KernelBlock::array(slots * size_t(levels), slotBytes);
    KernelBlock scratch = KernelBlock::array(2, padded);
    KernelBlock windowBlock =
        KernelBlock::array(size_t(shape.last - shape.first) + 1, sizeof(const uint8_t *));
    KernelBlock groupBlock =
        KernelBlock::array(plan.groupCount, sizeof(SampleRowWork::GroupRows), ZO_MEMORY_ZEROED);
    if ((levels > 0 && !table) || !scratch || !windowBlock || (plan.groupCount != 0 && !groupBlock))
        return RC_NO_MEMORY;
    if (plan.groupCount != 0 && rows.open(p, shape, 0, height) != RC_SUCCESS) return RC_NO_MEMORY;
    work.vertical = scratch.get() + left;
    work.doubling = scratch.get() + padded;
    const uint8_t **window = windowBlock.get<const uint8_t *>();
    const uint8_t *const *byDy = window + (plan.dyMin - shape.first);
    auto *groupRows = groupBlock.get<SampleRowWork::GroupRows>();
    if (levels > 0) work.groupRows = groupRows;
    // Pixel 0 of source row `row` combined with the 2^level - 1 rows after
    // it; level 0 is the window's row.
    auto tableRow = [&](int j, int32_t row) {
        return table.get() + (size_t(j - 1) * slots + size_t(row) % slots) * slotBytes + left;
    };
    auto level = [&](int j, int32_t row, int32_t y) -> const uint8_t * {
        return j == 0 ? rows.row(row - y) : tableRow(j, row);
    };

    r = RowProcessorBegin(p);
    if (r != RC_SUCCESS) return r;
    int32_t tabled = 0;  // rows below it are in the table
    for (int32_t y = 0; y < height; ++y) {
        if (plan.groupCount != 0) {
            rows.advance(y);
            const int32_t last = int32_t(std::min<int64_t>(int64_t(y) + shape.last, height - 1));
            for (; levels > 0 && tabled <= last; ++tabled) {
                for (int j = 1; j <= levels; ++j) {
                    const int32_t first = tabled - (int32_t(1) << j) + 1;
                    if (first < 0) break;
                    work.kernels->pair(tableRow(j, first) - left,
                                       level(j - 1, first, y) - left,
                                       level(j - 1, first + (int32_t(1) << (j - 1)), y) - left,
                                       padded, plan.maximum);
                }
            }
            rows.fill(window);
            for (uint32_t g = 0; levels > 0 && g < plan.groupCount; ++g) {
                const PlanGroup &group = plan.groups[g];
                if (!tableServes(plan, group)) continue;
                const int32_t *dys = plan.rows + group.firstRow;
                auto clampRow = [&](int64_t row) {
                    return int32_t(std::clamp<int64_t>(row, 0, height - 1));
                };
                const int32_t top = clampRow(int64_t(y) + dys[0]);
                const int32_t bottom = clampRow(int64_t(y) + dys[group.rowCount - 1]);
                const int j = floorLog2(uint32_t(bottom - top + 1));
                const int32_t second = bottom - (int32_t(1) << j) + 1;
                groupRows[g].first = level(j, top, y);
                groupRows[g].second = second == top ? nullptr : level(j, second, y);
            }
        }
        filterSampleRow(work, byDy, output.get());
        r = RowProcessorWriteRow(p, output.get(), storedRow(bitmap, y), nullptr, 0);
        if (r != RC_SUCCESS) return r;
    }
    return RC_SUCCESS;
}

}  // namespace qx
