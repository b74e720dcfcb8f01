// Element reduction: one pass over the coefficients into a grid of at most
// (2H - 1) x (2W - 1) folded positions, then one pass per grid row to group
// equal rows (by hash, then comparison) and cut the patterns into runs.
#include "document/binary_plan.h"

#include <algorithm>
#include <cstring>

namespace qx {
namespace {

// Turns a square of element coefficients into an ElementPlan of grouped rows and runs. Both entry
// points hand buildPlan a classifier that maps a coefficient to a cell value, so sample and bit
// rules share the folding and grouping. The grid is temporary: groupRows copies what it needs into
// a block owned by the plan, and the plan's pointers lead into that block. The marker lies outside
// the -255..255 that cells hold, so it cannot be mistaken for an offset.
constexpr int16_t CellAbsent = INT16_MIN;

// Both ends of each range are inclusive, hence the + 1 in the sizes. Grid row r stands for dy =
// rowFirst + r, and columns work likewise.
struct Folding {
    int32_t rowFirst, rowLast;  // dy range of the grid
    int32_t colFirst, colLast;  // dx range of the grid
    size_t rows() const { return static_cast<size_t>(rowLast - rowFirst + 1); }
    size_t cols() const { return static_cast<size_t>(colLast - colFirst + 1); }
};

// Element offsets -h .. N - 1 - h, cut to -(extent - 1) .. extent - 1: an
// offset past that reads the same edge pixel for every output pixel.
void foldRange(int32_t side, int32_t extent, int32_t &first, int32_t &last) {
    // An even side reaches one further forward than back: side 4 gives h = 1 and offsets -1..2.
    // With side and extent at least 1 the range contains 0, so the grid is never empty.
    const int32_t h = (side - 1) / 2;
    first = std::max(-h, -(extent - 1));
    last = std::min(side - 1 - h, extent - 1);
}

// Equal rows give equal hashes, but not the reverse, so groupRows still compares the cells before
// it merges two rows.
uint64_t hashRow(const int16_t *cells, size_t count) {
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < count; ++i) {
        hash ^= static_cast<uint16_t>(cells[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Runs of present cells with equal values in one grid row.
template <class Emit>
void forEachRun(const int16_t *cells, size_t count, int32_t colFirst, Emit emit) {
    // With colFirst -1, the cells absent, 5, 5, 7 give the runs (dx 0, length 2, offset 5) and (dx
    // 2, length 1, offset 7).
    size_t i = 0;
    while (i < count) {
        if (cells[i] == CellAbsent) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < count && cells[j] == cells[i]) ++j;
        emit(PlanRun{colFirst + static_cast<int32_t>(i), static_cast<int32_t>(j - i), cells[i]});
        i = j;
    }
}

// Groups the grid rows and fills the plan's arrays.
int groupRows(const int16_t *grid, const Folding &f, ElementPlan &plan) {
    const size_t rows = f.rows(), cols = f.cols();
    size_t bytes = 0;
    // Per grid row: its hash, its group (or -1 when empty), and per group its
    // first row.
    if (!mulSize(rows, sizeof(uint64_t) + 2 * sizeof(int32_t), bytes)) return RC_NO_MEMORY;
    KernelBlock scratch(bytes);
    if (!scratch) return RC_NO_MEMORY;
    // The 8-byte hashes come first so that they stay aligned; the two 4-byte arrays follow. A row
    // opens at most one group, so rows entries are enough for first.
    auto *hashes = scratch.get<uint64_t>();
    auto *groupOf = reinterpret_cast<int32_t *>(hashes + rows);
    int32_t *first = groupOf + rows;

    size_t groups = 0, runs = 0, activeRows = 0;
    int32_t dxMin = INT32_MAX, dxMax = INT32_MIN, dyMin = INT32_MAX, dyMax = INT32_MIN;
    for (size_t r = 0; r < rows; ++r) {
        const int16_t *row = grid + r * cols;
        // The -1 keeps the search below going until a match is found, and keeps empty rows out of
        // the groups in the second pass.
        groupOf[r] = -1;
        bool empty = true;
        for (size_t c = 0; c < cols && empty; ++c) empty = row[c] == CellAbsent;
        if (empty) continue;
        ++activeRows;
        const int32_t dy = f.rowFirst + static_cast<int32_t>(r);
        dyMin = std::min(dyMin, dy);
        dyMax = std::max(dyMax, dy);
        hashes[r] = hashRow(row, cols);
        // Only the first row of each group is compared, since the others are identical to it.
        // Those rows are not empty, so their hashes have been set.
        for (size_t g = 0; g < groups && groupOf[r] < 0; ++g) {
            const size_t other = static_cast<size_t>(first[g]);
            if (hashes[other] == hashes[r] &&
                std::memcmp(grid + other * cols, row, cols * sizeof(int16_t)) == 0)
                groupOf[r] = static_cast<int32_t>(g);
        }
        // Runs and the dx extent are taken from a group's first row alone; a repeated row would
        // add nothing to the extent and would overcount the runs.
        if (groupOf[r] >= 0) continue;
        groupOf[r] = static_cast<int32_t>(groups);
        first[groups++] = static_cast<int32_t>(r);
        forEachRun(row, cols, f.colFirst, [&](const PlanRun &run) {
            ++runs;
            dxMin = std::min(dxMin, run.dx);
            dxMax = std::max(dxMax, run.dx + run.length - 1);
        });
    }
    // The plan keeps the defaults set by buildPlan: no groups, null arrays and an extent of 0, not
    // the INT32 start values above.
    if (groups == 0) return RC_SUCCESS;

    // One block: groups, runs, row offsets (all 4-byte fields).
    size_t groupBytes = 0, runBytes = 0, rowBytes = 0;
    if (!mulSize(groups, sizeof(PlanGroup), groupBytes) ||
        !mulSize(runs, sizeof(PlanRun), runBytes) ||
        !mulSize(activeRows, sizeof(int32_t), rowBytes) ||
        __builtin_add_overflow(groupBytes, runBytes, &bytes) ||
        __builtin_add_overflow(bytes, rowBytes, &bytes))
        return RC_NO_MEMORY;
    plan.storage = KernelBlock(bytes);
    if (!plan.storage) return RC_NO_MEMORY;
    auto *outGroups = plan.storage.get<PlanGroup>();
    auto *outRuns = reinterpret_cast<PlanRun *>(outGroups + groups);
    auto *outRows = reinterpret_cast<int32_t *>(outRuns + runs);

    uint32_t runAt = 0, rowAt = 0;
    for (size_t g = 0; g < groups; ++g) {
        PlanGroup &group = outGroups[g];
        group.firstRun = runAt;
        // The same rows are cut again in the same order as in the counting pass, so runAt ends at
        // exactly runs.
        forEachRun(grid + static_cast<size_t>(first[g]) * cols, cols, f.colFirst,
                   [&](const PlanRun &run) { outRuns[runAt++] = run; });
        group.runCount = runAt - group.firstRun;
        group.firstRow = rowAt;
        // No earlier row can belong to the group. Going upwards stores the dy values in ascending
        // order, which boxServes and tableServes rely on when they test for consecutive rows by
        // last - first == count - 1.
        for (size_t r = static_cast<size_t>(first[g]); r < rows; ++r)
            if (groupOf[r] == static_cast<int32_t>(g))
                outRows[rowAt++] = f.rowFirst + static_cast<int32_t>(r);
        group.rowCount = rowAt - group.firstRow;
    }
    plan.groups = outGroups;
    plan.runs = outRuns;
    plan.rows = outRows;
    plan.groupCount = static_cast<uint32_t>(groups);
    plan.dyMin = dyMin;
    plan.dyMax = dyMax;
    plan.dxMin = dxMin;
    plan.dxMax = dxMax;
    return RC_SUCCESS;
}

// The common pass: `classify` turns a coefficient into a cell value, or
// CellAbsent, or stops the scan by returning false.
template <class Classify>
int buildPlan(const BinaryElement &e, int32_t width, int32_t height, ElementPlan &plan,
              Classify classify) {
    // Clears what an earlier build left, so that the early returns below leave a plan without
    // groups.
    plan = ElementPlan();
    plan.maximum = e.maximum;
    Folding f{};
    foldRange(e.side, height, f.rowFirst, f.rowLast);
    foldRange(e.side, width, f.colFirst, f.colLast);
    const size_t rows = f.rows(), cols = f.cols();
    size_t cells = 0;
    if (!mulSize(rows, cols, cells)) return RC_NO_MEMORY;
    KernelBlock gridBlock = KernelBlock::array(cells, sizeof(int16_t));
    if (!gridBlock) return RC_NO_MEMORY;
    int16_t *grid = gridBlock.get<int16_t>();
    std::fill(grid, grid + cells, CellAbsent);

    const size_t n = static_cast<size_t>(e.side);
    const int32_t h = (e.side - 1) / 2;
    const int32_t *c = e.coefficients;
    for (size_t t = 0; t < n; ++t) {
        // Side 7 on height 3 has h = 3 and a grid of -2..2: t = 0 gives -3, held to -2, and so
        // shares a grid row with t = 1.
        const int32_t dy = std::clamp(static_cast<int32_t>(t) - h, f.rowFirst, f.rowLast);
        int16_t *row = grid + static_cast<size_t>(dy - f.rowFirst) * cols;
        for (size_t u = 0; u < n; ++u, ++c) {
            int16_t value;
            // A stop also returns RC_SUCCESS, with no groups built; the classifier has to remember
            // that it stopped.
            if (!classify(*c, value)) return RC_SUCCESS;
            if (value == CellAbsent) continue;
            const int32_t dx = std::clamp(static_cast<int32_t>(u) - h, f.colFirst, f.colLast);
            int16_t &cell = row[dx - f.colFirst];
            // The first value must replace the marker outright: being the smallest int16_t, it
            // would win every std::min.
            if (cell == CellAbsent)
                cell = value;
            else
                cell = e.maximum ? std::max(cell, value) : std::min(cell, value);
        }
    }
    return groupRows(grid, f, plan);
}

}  // namespace

int buildSamplePlan(const BinaryElement &element, int32_t width, int32_t height,
                    ElementPlan &plan) {
    return buildPlan(element, width, height, plan, [](int32_t c, int16_t &value) {
        // Absence is tested before the clamp, which would otherwise turn 256 into an active offset
        // of 255.
        value = c == ElementAbsent ? CellAbsent : static_cast<int16_t>(std::clamp(c, -255, 255));
        return true;
    });
}

int buildBitPlan(const BinaryElement &element, int32_t width, int32_t height, ElementPlan &plan) {
    const bool maximum = element.maximum;
    bool stopped = false;
    const int r = buildPlan(element, width, height, plan, [&](int32_t c, int16_t &value) {
        const BitRole role = bitRole(maximum, c);
        stopped = role == BitRole::Stop;
        // Active cells all hold 0, so rows group by shape alone and neighbouring active positions
        // form one run whatever their coefficients.
        value = role == BitRole::Active ? 0 : CellAbsent;
        return !stopped;
    });
    if (r != RC_SUCCESS) return r;
    // Tested before the group count, because a stopped scan has no groups either and would get the
    // opposite constant. With active positions and no stop, the constant stays None.
    if (stopped)
        plan.constant = maximum ? PlanConstant::Bright : PlanConstant::Dark;
    else if (plan.groupCount == 0)
        plan.constant = maximum ? PlanConstant::Dark : PlanConstant::Bright;
    return RC_SUCCESS;
}

}  // namespace qx
