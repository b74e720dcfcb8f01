// Separable spatial kernels: the exact rank-1 test and factorisation of the
// folded weights, the plan of the two passes, and their portable row kernel
// (column sums over the padded row in L1-sized chunks, then the row pass into
// a chunk of sums and the output step), compiled for baseline and AVX2.
//
// Both passes run in the plan's sum width with wrap-around arithmetic: the
// column sums and the row pass are then exact modulo 2^width, and the final
// sum, whose true value fits the signed width (that is how the width was
// chosen), comes out exactly as the direct sum does.
#include "neighbourhood/spatial_separable.h"

#include <algorithm>
#include <type_traits>

#include "neighbourhood/spatial_output.h"
#include "qx_isa.h"

namespace qx {
namespace {

constexpr size_t kChunk = 1024;

unsigned __int128 magnitude(Wide v) { return v < 0 ? -static_cast<unsigned __int128>(v) : v; }

unsigned __int128 gcd(unsigned __int128 a, unsigned __int128 b) {
    while (b != 0) {
        const unsigned __int128 r = a % b;
        a = b;
        b = r;
    }
    return a;
}

size_t sumBytes(SumWidth width) {
    switch (width) {
    case SumWidth::Bits16: return 2;
    case SumWidth::Bits32: return 4;
    case SumWidth::Bits64: return 8;
    case SumWidth::Bits128: return 16;
    }
    return 16;
}

// ---- the portable kernel ------------------------------------------------------

// v[i] (=, +=) w * src[i], with the weights 1 and -1 as plain adds; products
// of 16-bit values are taken in 32 bits, so that nothing is promoted to int.
template <class Acc, class Src>
QX_ALWAYS_INLINE void tapPass(Acc *__restrict v, const Src *__restrict src, size_t n, Acc weight,
                              bool first) {
    using Product = std::conditional_t<sizeof(Acc) < 4, uint32_t, Acc>;
    const Product w = weight;
    if (first) {
        if (weight == Acc(1)) {
            for (size_t i = 0; i < n; ++i) v[i] = static_cast<Acc>(src[i]);
        } else {
            for (size_t i = 0; i < n; ++i) v[i] = static_cast<Acc>(w * static_cast<Product>(src[i]));
        }
    } else if (weight == Acc(1)) {
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<Acc>(v[i] + static_cast<Acc>(src[i]));
    } else if (weight == static_cast<Acc>(-1)) {
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<Acc>(v[i] - static_cast<Acc>(src[i]));
    } else {
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<Acc>(v[i] + w * static_cast<Product>(src[i]));
    }
}

template <class Acc>
QX_ALWAYS_INLINE void separableRow(const SpatialRowJob &job) {
    const SpatialPlan &plan = *job.Plan;
    const SeparablePlan &s = plan.Separable;
    Acc *sums = static_cast<Acc *>(s.Sums) + s.Before;  // entry 0 = sample 0
    const size_t total = s.Before + job.Count + s.After;
    for (size_t start = 0; start < total; start += kChunk) {
        const size_t n = std::min(kChunk, total - start);
        const ptrdiff_t at = static_cast<ptrdiff_t>(start) - static_cast<ptrdiff_t>(s.Before);
        for (uint32_t k = 0; k < s.ColumnTaps; ++k) {
            tapPass(sums + at, job.Rows[s.ColumnRow[k]] + at, n, static_cast<Acc>(s.ColumnWeight[k]),
                    k == 0);
        }
    }
    alignas(64) Acc acc[kChunk];
    for (size_t start = 0; start < job.Count; start += kChunk) {
        const size_t n = std::min(kChunk, job.Count - start);
        for (uint32_t k = 0; k < s.RowTaps; ++k) {
            tapPass(acc, sums + static_cast<ptrdiff_t>(start) + s.RowOffset[k], n,
                    static_cast<Acc>(s.RowWeight[k]), k == 0);
        }
        output(plan.Rule, acc, job.Out + start, n);
    }
}

template <class Acc>
void separableRowBaseline(const SpatialRowJob &job) {
    separableRow<Acc>(job);
}

template <class Acc>
QX_TARGET_AVX2 void separableRowAvx2(const SpatialRowJob &job) {
    separableRow<Acc>(job);
}

template <class Acc>
void separableRowWith(const SpatialRowJob &job, Isa isa) {
    if (isa >= Isa::Avx2) separableRowAvx2<Acc>(job);
    else separableRowBaseline<Acc>(job);
}

}  // namespace

bool factorRankOne(const int64_t *grid, size_t rows, size_t cols, int64_t *column, int64_t *row) {
    size_t t0 = 0, u0 = 0;
    bool found = false;
    for (size_t i = 0; i < rows * cols && !found; ++i) {
        if (grid[i] != 0) {
            t0 = i / cols;
            u0 = i % cols;
            found = true;
        }
    }
    if (!found) return false;
    // Column u0 divided by the gcd of its entries, signed so that entry t0 is
    // positive; then row t0 divided by column[t0]. Any exact factorisation
    // with a primitive column is this one, and its row is integral.
    unsigned __int128 g = 0;
    for (size_t t = 0; t < rows; ++t) g = gcd(g, magnitude(grid[t * cols + u0]));
    const Wide sign = grid[t0 * cols + u0] < 0 ? -1 : 1;
    for (size_t t = 0; t < rows; ++t) {
        const Wide c = sign * (Wide(grid[t * cols + u0]) / static_cast<Wide>(g));
        if (c < INT64_MIN || c > INT64_MAX) return false;
        column[t] = static_cast<int64_t>(c);
    }
    const Wide pivot = column[t0];
    for (size_t u = 0; u < cols; ++u) {
        const Wide w = grid[t0 * cols + u];
        if (w % pivot != 0) return false;
        row[u] = static_cast<int64_t>(w / pivot);  // |w / pivot| <= |w|: fits
    }
    for (size_t t = 0; t < rows; ++t) {
        for (size_t u = 0; u < cols; ++u) {
            if (Wide(column[t]) * row[u] != grid[t * cols + u]) return false;
        }
    }
    return true;
}

int planSeparable(const int64_t *grid, int32_t width, int32_t bytesPerPixel, SpatialPlan &plan) {
    SeparablePlan &s = plan.Separable;
    s = SeparablePlan{};
    const size_t rows = static_cast<size_t>(plan.rows());
    const size_t cols = static_cast<size_t>(plan.ColLast - plan.ColFirst + 1);
    if (plan.TapCount < 5) return RC_SUCCESS;  // no rank-1 kernel of 4 taps or fewer saves any

    // One block: column sources (one spare), column factors, row factors,
    // column rows, row offsets (one spare), row pairs, byte pairs, 16-bit
    // column and row factors.
    const size_t perEntry = 2 * sizeof(int64_t) + 2 * sizeof(int32_t) + 3 * sizeof(int16_t) +
                            sizeof(int32_t) + sizeof(uint8_t *);
    KernelBlock storage = KernelBlock::array(rows + cols + 2, perEntry);
    if (!storage) return RC_NO_MEMORY;
    auto *sources = storage.get<const uint8_t *>();
    auto *column = reinterpret_cast<int64_t *>(sources + rows + 1);
    auto *row = column + rows;
    auto *columnRow = reinterpret_cast<uint32_t *>(row + cols);
    auto *rowOffset = reinterpret_cast<int32_t *>(columnRow + rows);
    auto *pairRow = rowOffset + cols + 1;
    auto *bytePair = reinterpret_cast<int16_t *>(pairRow + cols / 2 + 1);
    auto *column16 = bytePair + rows / 2 + 1;
    auto *row16 = column16 + rows;
    if (!factorRankOne(grid, rows, cols, column, row)) return RC_SUCCESS;

    // Nonzero factors in place, in window order.
    uint32_t columnTaps = 0, rowTaps = 0;
    unsigned __int128 columnMagnitude = 0;  // at most rows * 2^63
    for (size_t t = 0; t < rows; ++t) {
        if (column[t] == 0) continue;
        columnMagnitude += magnitude(column[t]);
        column[columnTaps] = column[t];
        columnRow[columnTaps++] = static_cast<uint32_t>(t);
    }
    bool rowsFit16 = true;
    for (size_t u = 0; u < cols; ++u) {
        if (row[u] == 0) continue;
        rowsFit16 = rowsFit16 && row[u] >= INT16_MIN && row[u] <= INT16_MAX;
        row[rowTaps] = row[u];
        rowOffset[rowTaps++] = static_cast<int32_t>((plan.ColFirst + int64_t(u)) * bytesPerPixel);
    }
    if (columnTaps < 2 || rowTaps < 2 || columnTaps + rowTaps >= plan.TapCount) return RC_SUCCESS;

    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
    s.Before = static_cast<size_t>(-plan.ColFirst) * static_cast<size_t>(bytesPerPixel);
    s.After = static_cast<size_t>(plan.ColLast) * static_cast<size_t>(bytesPerPixel);
    const size_t sumsEntries = s.Before + count + s.After;
    s.SumsStorage = KernelBlock::array(2 * sumsEntries, sumBytes(plan.Width));
    if (!s.SumsStorage) return RC_NO_MEMORY;
    s.Sums = s.SumsStorage.get();
    s.SpareSums = s.SumsStorage.get() + sumsEntries * sumBytes(plan.Width);
    s.Capacity = count;

    s.ColumnTaps = columnTaps;
    s.RowTaps = rowTaps;
    s.ColumnWeight = column;
    s.ColumnRow = columnRow;
    s.RowWeight = row;
    s.RowOffset = rowOffset;
    s.ColumnSources = sources;
    rowOffset[rowTaps] = rowOffset[rowTaps - 1];
    const bool narrowSums = plan.Width == SumWidth::Bits16 || plan.Width == SumWidth::Bits32;
    const bool narrowRule =
        plan.Rule.Kind != OutputKind::WideDivide && plan.Rule.Kind != OutputKind::Constant;
    s.Narrow = narrowSums && narrowRule && rowsFit16 && 255 * columnMagnitude <= 65535;
    if (s.Narrow) {
        // Column sums lie within low .. low + 255 * sum |c|: less the offset
        // they start at -2^15 (none when they fit 16 signed bits anyway).
        int64_t low = 0, rowSum = 0;
        for (uint32_t k = 0; k < columnTaps; ++k) low += column[k] < 0 ? 255 * column[k] : 0;
        for (uint32_t k = 0; k < rowTaps; ++k) rowSum += row[k];
        const int64_t high = low + 255 * static_cast<int64_t>(columnMagnitude);
        const int64_t offset = low >= INT16_MIN && high <= INT16_MAX ? 0 : low + 32768;
        s.ColumnOffset = static_cast<int16_t>(static_cast<uint16_t>(offset));
        s.RowStart = static_cast<int32_t>(static_cast<uint32_t>(offset * rowSum));
        s.ColumnBytePairs = true;
        for (uint32_t k = 0; k < columnTaps; k += 2) {
            const int64_t c0 = column[k], c1 = k + 1 < columnTaps ? column[k + 1] : 0;
            s.ColumnBytePairs = s.ColumnBytePairs && c0 >= -128 && c0 <= 127 && c1 >= -128 &&
                                c1 <= 127 && (c0 < 0 ? -c0 : c0) + (c1 < 0 ? -c1 : c1) <= 128;
            bytePair[k / 2] = static_cast<int16_t>(static_cast<uint16_t>(
                static_cast<uint8_t>(c0) | static_cast<uint8_t>(c1) << 8));
            column16[k] = static_cast<int16_t>(c0);
            if (k + 1 < columnTaps) column16[k + 1] = static_cast<int16_t>(c1);
        }
        for (uint32_t k = 0; k < rowTaps; k += 2) {
            const int64_t r0 = row[k], r1 = k + 1 < rowTaps ? row[k + 1] : 0;
            pairRow[k / 2] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(r0)) |
                                                  static_cast<uint32_t>(static_cast<uint16_t>(r1)) << 16);
        }
        s.BytePairColumn = bytePair;
        s.Column16 = column16;
        s.PairRow = pairRow;
        // Every sum within 0..65535 when no folded weight is negative and
        // 255 times their sum fits 16 bits.
        Wide positive = 0;
        bool negative = false;
        for (size_t i = 0; i < rows * cols; ++i) {
            negative = negative || grid[i] < 0;
            positive += grid[i] > 0 ? grid[i] : 0;
        }
        s.RowSums16 = plan.Rule.Kind == OutputKind::Shift && !negative && 255 * positive <= 65535;
        for (uint32_t k = 0; k < rowTaps; ++k) row16[k] = static_cast<int16_t>(row[k]);
        s.Row16 = row16;
    }
    s.Storage = std::move(storage);
    s.Active = true;
    return RC_SUCCESS;
}

bool separableFits(const SpatialPlan &plan, size_t count) {
    return plan.Separable.Active && count > 0 && count <= plan.Separable.Capacity;
}

void convolveSeparable(const SpatialRowJob &job) {
    const Isa isa = isaActive();
    const SpatialPlan &plan = *job.Plan;
    if (isa >= Isa::Avx2 && plan.Separable.Narrow && job.Count >= 32) {
        convolveSeparableNarrowAvx2(job);
        return;
    }
    switch (plan.Width) {
    case SumWidth::Bits16: separableRowWith<uint16_t>(job, isa); break;
    case SumWidth::Bits32: separableRowWith<uint32_t>(job, isa); break;
    case SumWidth::Bits64: separableRowWith<uint64_t>(job, isa); break;
    case SumWidth::Bits128: separableRowWith<unsigned __int128>(job, isa); break;
    }
}

}  // namespace qx
