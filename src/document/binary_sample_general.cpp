// Binary filter, element of any side, on working rows: source rows come
// through the row window (frame/row_window.h), each read once, just before
// the first output row that needs it. Groups of four or more
// consecutive element rows read their rows' combination from a sparse table
// (level j: rows r .. r + 2^j - 1 combined, one pass per level and source
// row), so they cost one pass per output row whatever their height. Per
// output row a few more passes per run (see binary_sample_row.h). Rows run
// in bands on the calling thread's thread count, each band with its own
// window and table. An element that is one rectangle with one offset takes
// the box form (binary_sample_box.h) instead.
#include <algorithm>

#include "frame/band_states.h"
#include "document/binary_plan.h"
#include "document/binary_sample.h"
#include "document/binary_sample_box.h"
#include "document/binary_sample_row.h"
#include "document/row_groups.h"
#include "document/sample_bands.h"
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

// What every band shares: the plan, the window's shape and the table's size.
struct SampleShared {
    const ElementPlan *plan;
    SampleRowWork work;  // without scratch rows
    RowWindowShape shape;
    int levels;
    size_t slots, slotBytes, left, padded;
    int32_t height;
};

// One band's window, sparse table (levels 1 .. levels, each a ring of as
// many rows as the window, rows an odd number of cache lines apart: rows a
// multiple of 4 KiB apart would share cache sets and evict each other in the
// passes) and scratch rows.
struct SampleBand {
    RowWindow rows;
    SampleRowWork work;
    KernelBlock output, table, scratch, window, groups, spans;
    const SampleShared *shared = nullptr;

    int open(RowProcessor *p, const SampleShared &s, BandRows band) {
        shared = &s;
        work = s.work;
        const ElementPlan &plan = *s.plan;
        output = KernelBlock(RowProcessorRowBytes(p));
        table = KernelBlock::array(s.slots * size_t(s.levels), s.slotBytes);
        scratch = KernelBlock::array(2, s.padded);
        window = KernelBlock::array(size_t(s.shape.last - s.shape.first) + 1, sizeof(const uint8_t *));
        groups = KernelBlock::array(plan.groupCount, sizeof(SampleRowWork::GroupRows), ZO_MEMORY_ZEROED);
        spans = KernelBlock::adopt(RowProcessorAllocSpans(p));
        if (!output || (s.levels > 0 && !table) || !scratch || !window ||
            (plan.groupCount != 0 && !groups) || !spans)
            return RC_NO_MEMORY;
        work.vertical = scratch.get() + s.left;
        work.doubling = scratch.get() + s.padded;
        if (s.levels > 0) work.groupRows = groups.get<SampleRowWork::GroupRows>();
        if (plan.groupCount == 0) return RC_SUCCESS;
        return rows.reserve(p, s.shape, band.first, band.last);
    }
    void readHalo() { rows.readHalo(); }

    // Pixel 0 of source row `row` combined with the 2^level - 1 rows after
    // it; level 0 is the window's row.
    uint8_t *tableRow(int j, int32_t row) const {
        return table.get() + (size_t(j - 1) * shared->slots + size_t(row) % shared->slots) * shared->slotBytes +
               shared->left;
    }
    const uint8_t *level(int j, int32_t row, int32_t y) const {
        return j == 0 ? rows.row(row - y) : tableRow(j, row);
    }

    int run(RowProcessor *p, BitmapDescriptor *bitmap, int32_t first, int32_t last, GroupTicket &ticket) {
        const SampleShared &s = *shared;
        const ElementPlan &plan = *s.plan;
        const uint8_t **windowRows = window.get<const uint8_t *>();
        const uint8_t *const *byDy = windowRows + (plan.dyMin - s.shape.first);
        auto *groupRows = groups.get<SampleRowWork::GroupRows>();
        auto clampRow = [&](int64_t row) { return int32_t(std::clamp<int64_t>(row, 0, s.height - 1)); };
        // Rows above the band's first window row are never needed.
        const int32_t lowest = clampRow(int64_t(first) + s.shape.first);
        int32_t tabled = lowest;  // rows below it are in the table
        for (int32_t y = first; y < last; ++y) {
            if (plan.groupCount != 0) {
                rows.advance(y);
                const int32_t top = clampRow(int64_t(y) + s.shape.last);
                for (; s.levels > 0 && tabled <= top; ++tabled) {
                    for (int j = 1; j <= s.levels; ++j) {
                        const int32_t from = tabled - (int32_t(1) << j) + 1;
                        if (from < lowest) break;
                        work.kernels->pair(tableRow(j, from) - s.left, level(j - 1, from, y) - s.left,
                                           level(j - 1, from + (int32_t(1) << (j - 1)), y) - s.left,
                                           s.padded, plan.maximum);
                    }
                }
                rows.fill(windowRows);
                for (uint32_t g = 0; s.levels > 0 && g < plan.groupCount; ++g) {
                    const PlanGroup &group = plan.groups[g];
                    if (!tableServes(plan, group)) continue;
                    const int32_t *dys = plan.rows + group.firstRow;
                    const int32_t upper = clampRow(int64_t(y) + dys[0]);
                    const int32_t lower = clampRow(int64_t(y) + dys[group.rowCount - 1]);
                    const int j = floorLog2(uint32_t(lower - upper + 1));
                    const int32_t second = lower - (int32_t(1) << j) + 1;
                    groupRows[g].first = level(j, upper, y);
                    groupRows[g].second = second == upper ? nullptr : level(j, second, y);
                }
            }
            filterSampleRow(work, byDy, output.get());
            RowProcessorStoreRow(p, output.get(), storedRow(bitmap, y), nullptr, 0, spans.get<int32_t>());
            const int r = ticket.rowDone(y);
            if (r != RC_SUCCESS) return r;
        }
        return RC_SUCCESS;
    }
};

}  // namespace

int binaryFilterSamples(BitmapDescriptor *bitmap, const BinaryElement &element) {
    if (element.side <= 0) return RC_BAD_PARAMETER;
    RowProcessorScope processor;
    int r = processor.open(bitmap, RowWholeBitmap | RowInPlace);
    if (r != RC_SUCCESS) return r;
    RowProcessor *p = processor.get();

    const int32_t width = bitmap->Width, height = bitmap->Height;
    const int32_t b = RowProcessorBytesPerPixel(p);
    const size_t rowBytes = RowProcessorRowBytes(p);
    if (rowBytes == 0) return RC_NO_MEMORY;
    ElementPlan plan;
    if (buildSamplePlan(element, width, height, plan) != RC_SUCCESS) return RC_NO_MEMORY;
    if (boxServes(plan)) return binaryFilterBox(p, bitmap, plan);

    SampleShared s;
    s.plan = &plan;
    s.height = height;
    SampleRowWork &work = s.work;
    work.plan = &plan;
    work.kernels = &sampleKernels();
    work.width = width;
    work.bytesPerPixel = b;
    work.padLeft = std::max(0, -plan.dxMin);
    work.padRight = std::max(0, plan.dxMax);
    s.left = size_t(work.padLeft) * size_t(b);
    s.padded = (size_t(width) + size_t(work.padLeft) + size_t(work.padRight)) * size_t(b);
    // The window always includes the output row itself, so that a row is
    // read before the output row that overwrites it is written.
    s.shape.first = std::min(plan.dyMin, 0);
    s.shape.last = std::max(plan.dyMax, 0);
    s.shape.padLeft = work.padLeft;
    s.shape.padRight = work.padRight;
    s.shape.logical = true;
    s.levels = 0;
    for (uint32_t g = 0; g < plan.groupCount; ++g)
        if (tableServes(plan, plan.groups[g]))
            s.levels = std::max(s.levels, floorLog2(plan.groups[g].rowCount));
    s.slots = size_t(std::min<int64_t>(int64_t(s.shape.last) - s.shape.first + 1, height));
    s.slotBytes = oddLineStride(s.padded);

    const uint64_t passes = uint64_t(plan.dyMax - plan.dyMin + 1) + plan.groupCount + uint64_t(s.levels);
    const RowGroups groups = planRowGroups(height, uint64_t(rowBytes) * passes);
    return runSampleBands<SampleBand>(
        p, height, groups, [&](SampleBand &band, BandRows rows) { return band.open(p, s, rows); },
        [&](SampleBand &band, int32_t first, int32_t last, GroupTicket &ticket) {
            return band.run(p, bitmap, first, last, ticket);
        });
}

}  // namespace qx
