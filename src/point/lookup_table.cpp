// The lookup-table engine: the palette path (at most 256 entries rewritten,
// pixels untouched) and the row path (every working row of the region's
// bounds read, mapped inside its spans and written back once).
#include "point/lookup_table.h"

#include "frame/held_bitmap.h"

#include "frame/validate.h"
#include "guards/kernel_block.h"
#include "point/row_loop.h"
#include "point/table_kernels.h"
#include "qxkrn_threads.h"

namespace qx {
namespace {

struct ChannelTable {
    const uint8_t *table;
    uint32_t channel;
};

void mapEntryChannels(uint8_t *bgr, const void *context) {
    const auto *c = static_cast<const ChannelTable *>(context);
    if (c->channel == 0 || c->channel == 1) bgr[2] = c->table[bgr[2]];
    if (c->channel == 0 || c->channel == 2) bgr[1] = c->table[bgr[1]];
    if (c->channel == 0 || c->channel == 3) bgr[0] = c->table[bgr[0]];
}

// Work per working byte for the band count (0: one band). A lookup costs
// about four times a byte's read and write. An arithmetic map runs at memory
// speed: measured on 16 Mpx, bands made it slower while the bitmap fit in the
// last-level cache (8-bit gray, 0.7 to 0.9 times on 2 to 8 threads), and
// beyond it (24-bit) 0.8 times on 2 threads, 1.0 on 4 and 1.3 to 1.5 on 8, so
// it takes bands only from 32 MiB of stored rows and 8 threads on.
uint64_t tableWorkPerPixel(const BitmapDescriptor *bitmap, const TablePlan &plan) {
    if (plan.form != TablePlan::Form::Arithmetic) return 4;
    const uint64_t stored = static_cast<uint64_t>(bitmap->BytesPerLine) *
                            static_cast<uint64_t>(bitmap->Height);
    return stored >= (uint64_t{32} << 20) && Zo_GetThreadCount() >= 8 ? 1 : 0;
}

}  // namespace

int palettePath(BitmapDescriptor *bitmap, EntryTransform transform, const void *context,
                int32_t fromPercent, int32_t toPercent) {
    if (testBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    if (bitmap->Palette == 0) return RC_BAD_BITMAP;
    const uint32_t count = bitmap->ColorCount;
    if (count > 256) return RC_BAD_BITMAP;
    uint8_t entries[256 * 4] = {};
    HeldBitmap held(bitmap);
    const ZoHandle palette = held.get()->Palette;
    if (Zo_ReadPaletteColors(palette, 0, count, entries) != count) return RC_BAD_BITMAP;

    const ProgressCallback callback = Zo_QueryProgressCallback();
    if (callback != nullptr) {
        const int r = afterReport(callback(fromPercent));
        if (r != RC_SUCCESS) return r;
    }
    for (uint32_t i = 0; i < count; ++i) transform(entries + 4 * i, context);
    Zo_WritePaletteColors(palette, 0, count, entries);
    if (callback != nullptr && toPercent != fromPercent) return afterReport(callback(toPercent));
    return RC_SUCCESS;
}

int paletteTablePath(BitmapDescriptor *bitmap, const uint8_t *table, uint32_t channel,
                     int32_t fromPercent, int32_t toPercent) {
    const ChannelTable context{table, channel};
    return palettePath(bitmap, mapEntryChannels, &context, fromPercent, toPercent);
}

int ApplyLookupTable(BitmapDescriptor *bitmap, const uint8_t *table, uint32_t channel,
                     int32_t fromPercent, int32_t toPercent) {
    // A single channel needs colour working rows even on a gray bitmap. The
    // table changes only span pixels, so stored rows may be mapped in place.
    // The table is classified once here, not per row.
    const uint32_t flags = (channel != 0 ? RowColourWork : 0) | RowInPlace;
    TablePlan plan;
    planTable(plan, table);
    return runRowLoop(bitmap, flags, fromPercent, toPercent, tableWorkPerPixel(bitmap, plan),
                      [&](uint8_t *row, const int32_t *spans, uint32_t count, int bytesPerPixel) {
                          mapRowSpans(row, spans, count, bytesPerPixel, channel, plan);
                      });
}

int applyTable(BitmapDescriptor *bitmap, const uint8_t *table, uint32_t channel,
               int32_t fromPercent, int32_t toPercent) {
    if (testBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    if (isPaletteBased(bitmap) && bitmap->Region == 0)
        return paletteTablePath(bitmap, table, channel, fromPercent, toPercent);
    return ApplyLookupTable(bitmap, table, channel, fromPercent, toPercent);
}

}  // namespace qx
