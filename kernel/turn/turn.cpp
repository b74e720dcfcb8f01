// Zo_TurnBitmap: rotates a bitmap in place about its centre, same size and
// descriptor, into scratch first so that a refusal or failure leaves the
// bitmap as it was. O(Width * Height); the hot loops are the row kernels,
// run in bands of output rows on the calling thread's thread count.
//
// The whole bitmap turns whatever its region (pixels move across the region
// border); the region itself is kept. Angle 0 (mod 360 degrees) leaves every
// pixel as it is but still reports the progress range. Progress steps once
// per output row; the rows are stored only after the last one is made, so a
// refusal returns the callback's value with the bitmap unchanged. `reserved`
// must be 0 (RC_BAD_PARAMETER otherwise, as is fromPercent > toPercent).
#include <algorithm>
#include <cstring>

#include "bands.h"
#include "turn_geometry.h"
#include "turn_plan.h"
#include "turn_rows.h"
#include "turn_spare.h"
#include "turn_support.h"
#include "qx_stored_rows.h"

namespace qxk {
namespace {

// Bands a thread takes in turn in each phase.
constexpr int32_t kBandsPerThread = 4;

void turnRow(const TurnPlan &plan, const TurnSource &source, const TurnLine &line, uint8_t *out) {
    switch (plan.method) {
    case TurnMethod::Bits: turnRowBits(source, line, out, plan.fillValue); return;
    case TurnMethod::NearestPacked:
        turnRowNearestPacked(source, line, out, plan.bits, plan.fillValue);
        return;
    case TurnMethod::NearestBytes: turnRowNearestBytes(source, line, out, plan.fillValue); return;
    case TurnMethod::Bilinear8: turnRowBilinear8(source, line, out, plan.fillValue); return;
    case TurnMethod::Bilinear555: turnRowBilinear555(source, line, out, plan.fillValue); return;
    case TurnMethod::Bilinear24: turnRowBilinear24(source, line, out, plan.fillValue); return;
    case TurnMethod::Bilinear32: turnRowBilinear32(source, line, out, plan.fillValue); return;
    }
}

// Stored row of display row y.
int32_t storedRow(const BitmapDescriptor *bitmap, int32_t y) {
    return bitmap->RowDirection == ZO_ROWS_BOTTOM_UP ? bitmap->Height - 1 - y : y;
}

int keepPixels(const BitmapDescriptor *bitmap, int32_t fromPercent, int32_t toPercent) {
    TurnProgress progress;
    int r = progress.begin(fromPercent, toPercent, static_cast<uint32_t>(bitmap->Height));
    for (int32_t y = 0; r == RC_SUCCESS && y < bitmap->Height; ++y) r = progress.step();
    return r;
}

}  // namespace
}  // namespace qxk

using namespace qxk;

extern "C" QXKRN_API int Zo_TurnBitmap(BitmapDescriptor *bitmap, int32_t angle, int32_t reserved,
                                       uint32_t fill, int32_t fromPercent, int32_t toPercent) {
    if (Zo_CheckBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    if (reserved != 0 || fromPercent > toPercent) return RC_BAD_PARAMETER;
    const int32_t turn = (angle % 36000 + 36000) % 36000;
    if (turn == 0) return keepPixels(bitmap, fromPercent, toPercent);

    const TurnPlan plan = makeTurnPlan(bitmap, fill);
    const ZoHandle storage = bitmap->KernelStorage;
    const int32_t width = bitmap->Width, height = bitmap->Height;
    const size_t stride = static_cast<size_t>(bitmap->BytesPerLine);
    size_t imageBytes = 0;
    if (__builtin_mul_overflow(stride, static_cast<size_t>(height), &imageBytes) ||
        imageBytes > SIZE_MAX - 8) {
        return RC_NO_MEMORY;
    }
    // The source copy is readable 8 bytes past its last row (word reads);
    // both blocks are the thread's spares when it has them (no fresh pages).
    TurnSpare source(imageBytes + 8);
    if (!source) return RC_NO_MEMORY;
    std::memset(source.get() + imageBytes, 0, 8);
    TurnSpare target(imageBytes);
    if (!target) return RC_NO_MEMORY;
    TurnLock lock(bitmap);
    if (!lock) return RC_BAD_BITMAP;

    // Copies in and out in bands too (no progress), kBandsPerThread a
    // thread taken in turn, so that the calling thread goes on copying while
    // a helper wakes up.
    const int32_t copyThreads = bandCount(height, 2 * static_cast<uint64_t>(stride));
    const int32_t copyBands = bandsInTurn(height, copyThreads, kBandsPerThread);
    auto noSteps = [] { return RC_SUCCESS; };
    const qx::StoredRows rows(bitmap);
    runBandsSplit(noSteps, height, copyThreads, copyBands, [&](int32_t, int32_t first, int32_t last, BandTicket &) {
        for (int32_t y = first; y < last; ++y) rows.read(storedRow(bitmap, y), source.get() + y * stride);
        return RC_SUCCESS;
    });
    const TurnSource from{source.get(), stride, width, height};
    const TurnGeometry geometry(turn, width, height);
    const size_t used = (static_cast<size_t>(width) * static_cast<size_t>(plan.bits) + 7) / 8;

    TurnProgress progress;
    int r = progress.begin(fromPercent, toPercent, static_cast<uint32_t>(height));
    if (r != RC_SUCCESS) return r;
    // Output rows in bands: each reads the shared source copy and writes its
    // own target rows, so every thread count gives the same bits; the rows
    // outside the source (page corners, fill) are cheaper, so each thread
    // takes several bands in turn. Rows are counted to the runner in groups
    // of about 64 KiB, so that cheap rows on several threads do not all meet
    // at one counter; the progress still steps once per row.
    const uint64_t rowWork = 2 * static_cast<uint64_t>(stride);
    const int32_t threads = bandCount(height, rowWork);
    const int32_t group =
        threads <= 1 ? 1 : static_cast<int32_t>(std::clamp<uint64_t>((64u << 10) / rowWork, 1, 64));
    const int32_t groups = (height + group - 1) / group;
    const int32_t bands = bandsInTurn(groups, std::min(threads, groups), kBandsPerThread, 1);
    int32_t stepped = 0;
    auto steps = [&] {
        const int32_t n = std::min(group, height - stepped);
        stepped += n;
        for (int32_t k = 0; k < n; ++k) {
            const int rc = progress.step();
            if (rc != RC_SUCCESS) return rc;
        }
        return RC_SUCCESS;
    };
    r = runBandsSplit(steps, groups, std::min(threads, groups), bands,
                      [&](int32_t, int32_t g0, int32_t g1, BandTicket &ticket) {
                          const int32_t last = std::min(g1 * group, height);
                          for (int32_t y = g0 * group; y < last; ++y) {
                              uint8_t *out = target.get() + y * stride;
                              turnRow(plan, from, geometry.line(y), out);
                              std::memset(out + used, 0, stride - used);
                              if ((y + 1) % group != 0 && y + 1 != last) continue;
                              const int rc = ticket.rowDone();
                              if (rc != RC_SUCCESS) return rc;
                          }
                          return RC_SUCCESS;
                      });
    if (r != RC_SUCCESS) return r;
    // A callback that discarded or remade the bitmap leaves nothing to store.
    if ((bitmap->Flags & ZO_FLAG_ALLOCATED) == 0 || bitmap->KernelStorage != storage)
        return RC_BAD_BITMAP;
    runBandsSplit(noSteps, height, copyThreads, copyBands, [&](int32_t, int32_t first, int32_t last, BandTicket &) {
        for (int32_t y = first; y < last; ++y) rows.write(storedRow(bitmap, y), target.get() + y * stride);
        return RC_SUCCESS;
    });
    return RC_SUCCESS;
}
