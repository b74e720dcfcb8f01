// Box form of the binary filter. Rows split into blocks of the rectangle's
// height h from row 0: a window of h rows (clamped to the image) lies within
// one block or two neighbouring ones, so its maximum is that of the suffix of
// the first block from the window's top row and the prefix of the second up
// to its bottom row. Each source row is reduced across the columns once into a
// ring of h rows, kept as a running prefix and, when its block ends, turned
// into suffixes in place; an output row is then one pass of two rows.
// Source rows come through the row window (frame/row_window.h), bands as in
// the other forms.
#include "document/binary_sample_box.h"

#include <algorithm>
#include <cstring>

#include "document/binary_sample.h"
#include "document/binary_sample_box_kernels.h"
#include "document/row_groups.h"
#include "document/sample_bands.h"
#include "frame/band_states.h"
#include "frame/row_window.h"
#include "frame/validate.h"

namespace qx {
namespace {

// What every band shares.
struct BoxShared {
    const BoxKernels *kernels;
    RowWindowShape shape;
    int32_t height, rows, columns, offset, dyMin, dyMax, bytesPerPixel;
    ptrdiff_t dx;      // bytes from an output byte to the rectangle's first column
    size_t n, slotBytes, scratchBytes;
};

struct BoxBand {
    RowWindow window;
    KernelBlock ring, prefix, scratch, output, spans;
    const BoxShared *shared = nullptr;

    int open(RowProcessor *p, const BoxShared &s, BandRows band) {
        shared = &s;
        ring = KernelBlock::array(size_t(s.rows), s.slotBytes);
        prefix = KernelBlock(s.n);
        scratch = KernelBlock(s.scratchBytes);
        output = KernelBlock(RowProcessorRowBytes(p));
        spans = KernelBlock::adopt(RowProcessorAllocSpans(p));
        if (!ring || !prefix || !scratch || !output || !spans) return RC_NO_MEMORY;
        return window.reserve(p, s.shape, band.first, band.last);
    }
    void readHalo() { window.readHalo(); }

    // The ring row of a block place (row r lives at r modulo h).
    uint8_t *slot(int32_t place) const { return ring.get() + size_t(place) * shared->slotBytes; }

    int run(RowProcessor *p, BitmapDescriptor *bitmap, int32_t first, int32_t last, GroupTicket &ticket) {
        const BoxShared &s = *shared;
        const BoxKernels &k = *s.kernels;
        const int32_t h = s.rows;
        auto clampRow = [&](int64_t row) { return int32_t(std::clamp<int64_t>(row, 0, s.height - 1)); };
        const int32_t lowest = clampRow(int64_t(first) + s.dyMin);  // first row any window holds
        uint8_t *running = prefix.get();
        int32_t done = lowest - 1;  // rows reduced so far
        int32_t at = lowest % h - 1;  // done's place in its block (h - 1: the block before)
        if (at < 0) at = h - 1;
        for (int32_t y = first; y < last; ++y) {
            window.advance(y);
            const int32_t lo = clampRow(int64_t(y) + s.dyMin), hi = clampRow(int64_t(y) + s.dyMax);
            while (done < hi) {
                const int32_t r = ++done;
                at = at + 1 == h ? 0 : at + 1;
                const int32_t start = std::max(r - at, lowest);  // its block's first row here
                uint8_t *x = slot(at);
                k.across(x, window.row(r - y) + s.dx, s.n, s.columns, s.bytesPerPixel, scratch.get());
                if (r == start) std::memcpy(running, x, s.n);
                else k.onto(running, x, s.n);
                if (at == h - 1 || r == s.height - 1)
                    for (int32_t q = at - 1; q >= at - (r - start); --q) k.onto(slot(q), slot(q + 1), s.n);
            }
            // [lo, hi] within hi's block (lo at or after its first row hi - at):
            // its prefix when lo starts it (or is the band's first row), else
            // the bottom edge's suffix; else lo's suffix and hi's prefix.
            const uint8_t *a = running, *c = running;
            const int32_t back = hi - lo;
            if (back > at) a = slot(at - back + h);
            else if (lo != std::max(hi - at, lowest)) a = c = slot(at - back);
            const int32_t stored = storedRow(bitmap, y);
            if (uint8_t *whole = wholeStoredRow(p, stored)) {
                k.emit(whole, a, c, s.n, s.offset);
            } else {
                k.emit(output.get(), a, c, s.n, s.offset);
                RowProcessorStoreRow(p, output.get(), stored, nullptr, 0, spans.get<int32_t>());
            }
            const int rc = ticket.rowDone(y);
            if (rc != RC_SUCCESS) return rc;
        }
        return RC_SUCCESS;
    }
};

}  // namespace

bool boxServes(const ElementPlan &plan) {
    if (plan.groupCount != 1) return false;
    const PlanGroup &group = plan.groups[0];
    const int32_t *dys = plan.rows + group.firstRow;
    return group.runCount == 1 && group.rowCount >= 1 &&
           dys[group.rowCount - 1] - dys[0] == int32_t(group.rowCount) - 1;
}

int binaryFilterBox(RowProcessor *p, BitmapDescriptor *bitmap, const ElementPlan &plan) {
    const int32_t width = bitmap->Width, height = bitmap->Height;
    const int32_t b = RowProcessorBytesPerPixel(p);
    const size_t rowBytes = RowProcessorRowBytes(p);
    if (rowBytes == 0) return RC_NO_MEMORY;
    const PlanRun &run = plan.runs[plan.groups[0].firstRun];
    BoxShared s;
    s.kernels = &boxKernels(plan.maximum);
    s.height = height;
    s.rows = plan.dyMax - plan.dyMin + 1;
    s.columns = run.length;
    s.offset = run.offset;
    s.dyMin = plan.dyMin;
    s.dyMax = plan.dyMax;
    s.bytesPerPixel = b;
    s.dx = ptrdiff_t(run.dx) * b;
    s.n = size_t(width) * size_t(b);
    s.slotBytes = oddLineStride(s.n);
    s.scratchBytes = 2 * (s.n + size_t(std::max(0, run.length - 2)) * size_t(b));
    // The window always includes the output row itself, so that a row is
    // read before the output row that overwrites it is written.
    s.shape.first = std::min(plan.dyMin, 0);
    s.shape.last = std::max(plan.dyMax, 0);
    s.shape.padLeft = std::max(0, -plan.dxMin);
    s.shape.padRight = std::max(0, plan.dxMax);
    s.shape.logical = true;

    const uint64_t passes = 4 + uint64_t(32 - __builtin_clz(uint32_t(run.length)));
    const RowGroups groups = planRowGroups(height, uint64_t(rowBytes) * passes);
    return runSampleBands<BoxBand>(
        p, height, groups, [&](BoxBand &band, BandRows rows) { return band.open(p, s, rows); },
        [&](BoxBand &band, int32_t first, int32_t last, GroupTicket &ticket) {
            return band.run(p, bitmap, first, last, ticket);
        });
}

}  // namespace qx
