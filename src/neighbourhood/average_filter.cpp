// Zo_AverageFilterBitmap: floor of the N x N box mean by stored rows, edges
// repeated, stored inside the region only. Separable and streaming: each row
// from the row window is reduced to horizontal sums once, a running vertical
// sum gives each output row; O(1) additions per sample whatever N.
#include <algorithm>

#include "frame/held_bitmap.h"
#include "frame/row_processor.h"
#include "frame/row_window.h"
#include "guards/kernel_block.h"
#include "neighbourhood/average_kernels.h"
#include "neighbourhood/filter_bands.h"
#include "qximg.h"

namespace qx {
namespace {

// The streaming pass over output rows [y0, y1) with window sums of type Acc
// (wide enough for 255 N^2) and a ring of row sums of type Sum (wide enough
// for 255 N). Source rows come from a row window of the N rows around the
// output row; each is reduced to horizontal sums once, as it enters.
template <class Acc, class Sum = Acc>
class AverageBand {
public:
    int open(RowProcessor *p, int64_t side, int32_t y0, int32_t y1) {
        width_ = p->Bitmap->Width;
        height_ = p->Bitmap->Height;
        b_ = RowProcessorBytesPerPixel(p);
        samples_ = static_cast<size_t>(width_) * static_cast<size_t>(b_);
        side_ = side;
        behind_ = static_cast<int32_t>((side - 1) / 2);
        ahead_ = static_cast<int32_t>(side - 1 - behind_);
        slots_ = static_cast<int32_t>(std::min<int64_t>(side, height_));
        divisor_ = makeAverageDivisor(side);
        size_t ringEntries = 0;
        if (!mulSize(samples_, static_cast<size_t>(slots_), ringEntries)) return RC_NO_MEMORY;
        output_ = KernelBlock::adopt(RowProcessorAllocRow(p));
        if (!output_) return RC_NO_MEMORY;
        // Sides up to kPaddedSide read padded rows: their window sums need
        // no edge cases.
        padded_ = side <= kPaddedSide;
        const size_t prefixEntries =
            padded_ ? static_cast<size_t>(width_ + side) * static_cast<size_t>(b_) : samples_ + static_cast<size_t>(b_);
        prefix_ = KernelBlock::array(prefixEntries, sizeof(Sum));
        ring_ = KernelBlock::array(ringEntries, sizeof(Sum));
        total_ = KernelBlock::array(samples_, sizeof(Acc), ZO_MEMORY_ZEROED);
        if (!prefix_ || !ring_ || !total_) return RC_NO_MEMORY;
        RowWindowShape shape;
        shape.first = -behind_;
        shape.last = ahead_;
        shape.padLeft = padded_ ? behind_ : 0;
        shape.padRight = padded_ ? ahead_ : 0;
        return rows_.reserve(p, shape, y0, y1);
    }

    // Output rows y0 .. y1 - 1, each handed to store(row buffer, stored row)
    // once made; stops at the first status store returns other than
    // RC_SUCCESS.
    // The rows of other bands this one reads, read before any band stores.
    void readHalo() { rows_.readHalo(); }

    template <class Store>
    int run(int32_t y0, int32_t y1, Store &&store) {
        Acc *acc = total_.get<Acc>();
        uint8_t *out = output_.get();
        // Window of row y0: each distinct (clamped) row once, weighted by
        // how many window positions it fills.
        rows_.advance(y0);
        forEachWindowRow(y0, -behind_, ahead_, height_, [&](int32_t dy, int32_t r, int64_t times) {
            horizontal(rows_.row(dy), sums(r));
            averageAccumulate(acc, sums(r), samples_, static_cast<Acc>(times));
        });
        for (int32_t y = y0; y < y1; ++y) {
            // Output row y, then slide: the row leaving is taken off before
            // the row entering may reuse its slot.
            averageEmit(acc, sums(clampRow(int64_t(y) - behind_)), out, samples_, divisor_);
            const int rc = store(out, y);
            if (rc != RC_SUCCESS) return rc;
            if (y + 1 == y1) break;
            const int64_t entering = int64_t(y) + 1 + ahead_;
            rows_.advance(y + 1);
            if (entering <= height_ - 1) {
                horizontal(rows_.row(ahead_), sums(static_cast<int32_t>(entering)));
            }
            averageAccumulate(acc, sums(clampRow(entering)), samples_, Acc(1));
        }
        return RC_SUCCESS;
    }

private:
    int32_t clampRow(int64_t r) const {
        return static_cast<int32_t>(std::clamp<int64_t>(r, 0, height_ - 1));
    }
    void horizontal(const uint8_t *row, Sum *out) {
        if (padded_) averagePaddedSums(row, width_, b_, side_, prefix_.get<Sum>(), out);
        else averageHorizontalSums(row, width_, b_, side_, prefix_.get<Sum>(), out);
    }
    Sum *sums(int32_t r) { return ring_.get<Sum>() + static_cast<size_t>(r % slots_) * samples_; }

    RowWindow rows_;
    KernelBlock output_, prefix_, ring_, total_;
    AverageDivisor divisor_;
    size_t samples_ = 0;
    int64_t side_ = 1;
    bool padded_ = false;
    int32_t width_ = 0, height_ = 0, b_ = 1, behind_ = 0, ahead_ = 0, slots_ = 1;
};

// Rows in bands of at least twice the window's height, so that the halo
// read again per band stays small beside the band.
template <class Acc, class Sum = Acc>
int averageRows(RowProcessor *p, int64_t side) {
    FilterBandPlan plan;
    plan.Rows = p->Bitmap->Height;
    plan.WorkPerRow = uint64_t(RowProcessorRowBytes(p)) * 4;
    plan.MinRowsPerBand = static_cast<int32_t>(std::clamp<int64_t>(2 * side, 16, INT32_MAX));
    return runFilterBands<AverageBand<Acc, Sum>>(p, plan, [&](auto &band, int32_t y0, int32_t y1) {
        return band.open(p, side, y0, y1);
    });
}

// Sides whose row sums (at most 255 N) fit 16 bits.
constexpr int64_t kNarrowRowSumSide = 257;

// The narrowest unsigned type that holds 255 N^2.
enum class AverageWidth { Bits16, Bits32, Bits64, Bits128 };
AverageWidth averageWidth(int64_t side) {
    const AverageWide largest = AverageWide(side) * AverageWide(side) * 255;
    if (largest <= UINT16_MAX) return AverageWidth::Bits16;
    if (largest <= UINT32_MAX) return AverageWidth::Bits32;
    if (largest <= UINT64_MAX) return AverageWidth::Bits64;
    return AverageWidth::Bits128;
}

}  // namespace
}  // namespace qx

extern "C" QXIMG_API int Zo_AverageFilterBitmap(BitmapDescriptor *bitmap, int32_t size) {
    qx::OperationScope scope;
    if (size <= 0) return RC_BAD_PARAMETER;
    qx::RowProcessorScope processor;
    const int rc = processor.open(bitmap, qx::RowWholeBitmap | qx::RowInPlace);
    if (rc != RC_SUCCESS) return rc;
    switch (qx::averageWidth(size)) {
    case qx::AverageWidth::Bits16: return qx::averageRows<uint16_t>(processor.get(), size);
    case qx::AverageWidth::Bits32:
        if (size <= qx::kNarrowRowSumSide)
            return qx::averageRows<uint32_t, uint16_t>(processor.get(), size);
        return qx::averageRows<uint32_t>(processor.get(), size);
    case qx::AverageWidth::Bits64: return qx::averageRows<uint64_t>(processor.get(), size);
    case qx::AverageWidth::Bits128: break;
    }
    return qx::averageRows<qx::AverageWide>(processor.get(), size);
}
