// The seven intensity operations: each tests its arguments in its own order,
// builds its 256-entry table on the stack and hands it to the table engine
// (palette path, or one lookup per channel byte on the row path).
#include "frame/held_bitmap.h"
#include "frame/validate.h"
#include "point/intensity_tables.h"
#include "point/lookup_table.h"
#include "qximg.h"

namespace {

// Six of the operations reject bad arguments before the bitmap is looked at, so a call wrong in
// both ways returns RC_BAD_PARAMETER. They then share applyToBitmap, which tests the bitmap and
// covers all channels. The remap differs: it takes the caller's table and channel and tests the
// bitmap first.
constexpr int32_t kChangeLimit = 1000;

bool changeOutOfRange(int32_t change) { return change < -kChangeLimit || change > kChangeLimit; }

// The table on all channels over 0..100, once the bitmap has passed its test.
int applyToBitmap(BitmapDescriptor *bitmap, const uint8_t *table) {
    if (qx::testBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    return qx::applyTable(bitmap, table, ZO_CHANNEL_ALL, 0, 100);
}

}  // namespace

extern "C" QXIMG_API int Zo_RemapBitmapIntensity(BitmapDescriptor *bitmap, const uint8_t *table,
                                                 uint32_t channel) {
    qx::OperationScope scope;
    if (qx::testBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    // The channel is unsigned, so a negative value passed by a caller wraps to a large one and is
    // rejected here too.
    if (channel > ZO_CHANNEL_BLUE) return RC_BAD_PARAMETER;
    if (table == nullptr) return RC_BAD_PARAMETER;
    return qx::applyTable(bitmap, table, channel, 0, 100);
}

extern "C" QXIMG_API int Zo_ChangeBitmapIntensity(BitmapDescriptor *bitmap, int32_t change) {
    qx::OperationScope scope;
    // The limit also keeps 255 * change in the builder well inside 32 bits; 1000 gives an offset
    // of 255, -1000 one of -254.
    if (changeOutOfRange(change)) return RC_BAD_PARAMETER;
    uint8_t table[256];
    qx::buildIntensityTable(change, table);
    return applyToBitmap(bitmap, table);
}

extern "C" QXIMG_API int Zo_ChangeBitmapContrast(BitmapDescriptor *bitmap, int32_t change) {
    qx::OperationScope scope;
    if (changeOutOfRange(change)) return RC_BAD_PARAMETER;
    uint8_t table[256];
    // Entries move away from 128 for a positive change and towards it for a negative one; at 1000,
    // those below 128 become 0 and the rest 255.
    qx::buildContrastTable(change, table);
    return applyToBitmap(bitmap, table);
}

extern "C" QXIMG_API int Zo_PosterizeBitmap(BitmapDescriptor *bitmap, uint32_t levels) {
    qx::OperationScope scope;
    // The builder divides by levels - 1, which one level would make zero. Two levels send 0..126
    // to 0 and 127..255 to 255.
    if (levels < 2) return RC_BAD_PARAMETER;
    uint8_t table[256];
    qx::buildPosterizeTable(levels, table);
    return applyToBitmap(bitmap, table);
}

extern "C" QXIMG_API int Zo_InvertBitmap(BitmapDescriptor *bitmap) {
    qx::OperationScope scope;
    uint8_t table[256];
    qx::buildInvertTable(table);
    return applyToBitmap(bitmap, table);
}

extern "C" QXIMG_API int Zo_IntensityDetectBitmap(BitmapDescriptor *bitmap, uint32_t low,
                                                  uint32_t high) {
    qx::OperationScope scope;
    if (low > 255) return RC_BAD_PARAMETER;
    if (high > 255) return RC_BAD_PARAMETER;
    uint8_t table[256];
    // Both bounds are inclusive; low above high is accepted and gives an all-zero table.
    qx::buildBandTable(low, high, table);
    return applyToBitmap(bitmap, table);
}

extern "C" QXIMG_API int Zo_GammaCorrectBitmap(BitmapDescriptor *bitmap, uint32_t gamma) {
    qx::OperationScope scope;
    // The exponent is 100 / gamma, so zero has no usable value; 100 leaves entries unchanged, and
    // 200 raises 64 to 128.
    if (gamma == 0) return RC_BAD_PARAMETER;
    uint8_t table[256];
    qx::buildGammaTable(gamma, table);
    return applyToBitmap(bitmap, table);
}
