// A spatial kernel prepared for one bitmap: the window folded to the offsets
// the bitmap can reach, the nonzero weights as taps, the narrowest sum width
// that holds every possible sum, and how a sum becomes an output sample.
// Built once per call in O(N * N).
#pragma once

#include <cstddef>
#include <cstdint>

#include "guards/kernel_block.h"
#include "qximg.h"

namespace qx {

using Wide = __int128;

// The caller's record (or a predefined entry) as read: header words and the
// Dimension x Dimension coefficients after them.
struct KernelView {
    int32_t Divisor;
    int32_t Bias;
    int32_t Dimension;
    const int32_t *Coefficients;
};

inline KernelView viewKernel(const SpatialKernel *kernel) {
    const int32_t *words = reinterpret_cast<const int32_t *>(kernel);
    return KernelView{words[0], words[1], words[2], words + 3};
}

// Accumulators are unsigned and wrap: a sum is exact when its true value fits
// the signed type of the chosen width, whatever the partial sums do.
enum class SumWidth : uint8_t { Bits16, Bits32, Bits64, Bits128 };

// How a sum S becomes v = S / Divisor + Bias held within 0..255.
enum class OutputKind : uint8_t {
    Constant,     // |S| < |Divisor| always: every sample is clamp(Bias)
    Add,          // Divisor 1, |S| < 2^23: S + clamped bias
    FloatDivide,  // |S| < 2^23: a correctly rounded float quotient truncates exactly
    Shift,        // Divisor 2^k (k >= 1), |S| < 2^31 and |S| / 2^k + |Bias| < 2^31:
                  // the quotient by an arithmetic shift, rounded toward zero
    DoubleDivide, // |S| < 2^31: the same in double
    WideDivide,   // anything wider: integer division of the signed sum
};

struct OutputRule {
    OutputKind Kind = OutputKind::Add;
    int32_t Divisor = 1;
    int32_t Bias = 0;
    int32_t NarrowBias = 0;  // Bias held within +-2^24 (exact for |S| < 2^23)
    uint8_t Constant = 0;
    int32_t ShiftBits = 0;  // k of a Shift rule
    float FloatDivisor = 1.0f;
    double DoubleDivisor = 1.0;
};

// The kernel as an outer product (rank 1): weight (t, u) = Column[t] * Row[u]
// exactly, Column primitive (gcd 1, first nonzero positive). A row is then
// two 1-D passes: column sums V of the window rows over the padded row, and
// S = sum of Row[u] * V at the row offsets.
struct SeparablePlan {
    bool Active = false;
    uint32_t ColumnTaps = 0, RowTaps = 0;
    const int64_t *ColumnWeight = nullptr;  // nonzero column factors
    const uint32_t *ColumnRow = nullptr;    // their window rows, 0 = RowFirst
    const int64_t *RowWeight = nullptr;     // nonzero row factors
    const int32_t *RowOffset = nullptr;     // their sample offsets (column * B)
    // The AVX2 form, when 255 * sum |Column| < 2^16 and every row factor fits
    // 16 bits: column sums are taken modulo 2^16 and stored less
    // ColumnOffset, which brings each into the signed 16-bit range; the row
    // pass starts from RowStart = ColumnOffset * sum Row (modulo 2^32) to put
    // it back. Column taps go two at a time as signed bytes (BytePairColumn,
    // low byte the even tap; an odd last tap paired with itself at weight 0)
    // when every pair has |c0| + |c1| <= 128, so that no byte-pair sum
    // saturates, else one at a time (Column16). PairRow holds row taps 2k and
    // 2k + 1 as one word (low half 2k), likewise padded.
    bool Narrow = false;
    // With a Shift rule and sums known to lie within 0..65535, the row pass
    // runs in 16-bit lanes (Row16, products modulo 2^16) and the quotient is
    // a logical shift of the unsigned sum.
    bool RowSums16 = false;
    const int16_t *Row16 = nullptr;
    bool ColumnBytePairs = false;
    int16_t ColumnOffset = 0;
    int32_t RowStart = 0;
    const int16_t *BytePairColumn = nullptr;
    const int16_t *Column16 = nullptr;
    const int32_t *PairRow = nullptr;
    // Scratch: the column sums of one padded row, Before + Capacity + After
    // entries of the sum width (16 bits for the AVX2 form), for rows of up
    // to Capacity samples; and the tap sources of the AVX2 column pass.
    void *Sums = nullptr;
    // A second such row for the AVX2 form, so that one row's column sums are
    // taken while the row pass reads the previous row's (short rows).
    void *SpareSums = nullptr;
    size_t Before = 0, After = 0, Capacity = 0;
    const uint8_t **ColumnSources = nullptr;
    KernelBlock Storage, SumsStorage;

    uint32_t columnPairs() const { return (ColumnTaps + 1) / 2; }
    uint32_t rowPairs() const { return (RowTaps + 1) / 2; }
};

struct SpatialPlan {
    // Window offsets relative to the output pixel, folded into the bitmap:
    // an offset past -(size - 1) or size - 1 reaches the edge from every pixel,
    // so its weight is added to that of the edge offset.
    int32_t RowFirst = 0, RowLast = 0;
    int32_t ColFirst = 0, ColLast = 0;
    uint32_t TapCount = 0;
    const int64_t *TapWeight = nullptr;  // nonzero folded weights, row by row
    const int32_t *TapOffset = nullptr;  // byte offset of the tap's column (column * B)
    const uint32_t *TapRow = nullptr;    // window row, 0 = RowFirst
    // Taps 2k and 2k + 1 as one word (low half 2k), when every weight fits
    // 16 bits; an odd last tap is paired with itself at weight 0.
    bool WeightsFit16 = false;
    const int32_t *PairWeights = nullptr;
    // The same pairs as two signed bytes (low byte 2k), when every pair has
    // |w0| + |w1| <= 128 so that 255 |w0| + 255 |w1| fits 16 bits; pairs are
    // grouped so that each group's sums fit 16 bits (GroupEnd: one past the
    // group's last pair).
    bool WeightsFit8 = false;
    const int16_t *BytePairWeights = nullptr;
    const uint32_t *GroupEnd = nullptr;
    uint32_t GroupCount = 0;
    // Scratch of the row kernel: where each tap reads in the current row
    // (TapCount + 1 entries).
    const uint8_t **TapSources = nullptr;
    SumWidth Width = SumWidth::Bits16;
    OutputRule Rule;
    KernelBlock Storage;  // owns the tap arrays
    // Set when the folded kernel has rank 1 and two passes cost fewer taps.
    SeparablePlan Separable;

    int32_t rows() const { return RowLast - RowFirst + 1; }
    uint32_t pairs() const { return (TapCount + 1) / 2; }
};

// Prepares `kernel` (Dimension > 0, Divisor != 0) for a width x height bitmap
// of bytesPerPixel working bytes. fold = false keeps the window as it is (the
// 3 x 3 algorithm, whose padded rows stand in for the edges). RC_SUCCESS or
// RC_NO_MEMORY (also when a folded weight would leave 64 bits, which takes a
// record of at least 65536 x 65536 coefficients). A rank-1 kernel also gets
// its separable form when two passes take fewer taps (separable = false
// keeps the direct form only).
int buildSpatialPlan(const KernelView &kernel, int32_t width, int32_t height,
                     int32_t bytesPerPixel, bool fold, SpatialPlan &plan,
                     bool separable = true);

// The output rule for sums within [minSum, maxSum] and the sum width to use.
void chooseSumWidth(Wide minSum, Wide maxSum, int32_t divisor, int32_t bias, SpatialPlan &plan);

}  // namespace qx
