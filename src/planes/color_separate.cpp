// Colour separation: a bitmap of any depth into three or four 8-bit gray
// planes of a colour space. O(Width x Height): per stored row one read, a
// format and a colour-space conversion in the kernel, one scatter and one
// write per plane.
#include <algorithm>
#include <cstring>

#include "frame/held_bitmap.h"
#include "frame/progress.h"
#include "frame/validate.h"
#include "kernel/kernel_block.h"
#include "planes/plane_bitmaps.h"
#include "planes/plane_kinds.h"
#include "planes/plane_palette.h"
#include "planes/plane_rows.h"
#include "qximg.h"

namespace qx {
namespace {

struct SeparateRows {
    BitmapDescriptor *source;
    BitmapDescriptor *const *planes;
    PlaneKind kind;
    const uint8_t *entries;
    uint8_t *row;        // a stored row, then the same row as 24-bit B,G,R
    uint8_t *converted;  // the row in the kind's colour space, unless that is B,G,R
    uint8_t *planeRows[kMaxPlanes];
};

// Every stored row into the planes, progress 0 to 100 over the rows. Plane
// rows are written whole, padding included; after a refusal the rows not
// reached are cleared.
int separateRows(const SeparateRows &s) {
    const BitmapDescriptor &source = *s.source;
    const int32_t width = source.Width;
    const auto planeBytes = static_cast<uint32_t>(s.planes[0]->BytesPerLine);
    ProgressStepper progress;
    int r = progress.begin(0, 100, static_cast<uint32_t>(source.Height));
    int32_t y = 0;
    for (; y < source.Height && r == RC_SUCCESS; ++y) {
        Zo_ReadBitmapRow(s.source, s.row, y, static_cast<uint32_t>(source.BytesPerLine));
        Zo_ConvertRowFormat(s.row, width, source.BitsPerPixel, 24, source.ColorOrder, ZO_ORDER_BGR,
                            s.entries, nullptr);
        // Blue, green, red (space 0) already is the 24-bit row: scatter it as is.
        const uint8_t *pixels = s.row;
        if (s.kind.space != 0) {
            Zo_ConvertRowColorSpace(s.row, s.converted, width, 0, s.kind.space);
            pixels = s.converted;
        }
        scatterPlanes(pixels, s.kind.planes, width, s.planeRows);
        for (int j = 0; j < s.kind.planes; ++j) {
            Zo_WriteBitmapRow(s.planes[j], s.planeRows[j], y, planeBytes);
        }
        r = progress.step();
    }
    if (r != RC_SUCCESS) {
        for (int j = 0; j < s.kind.planes; ++j) clearRowsFrom(s.planes[j], y, s.planeRows[j]);
    }
    return r;
}

// Blue, green, red source rows scattered straight from the source's storage
// into the planes' storage: no row is copied. Padding bytes are set to zero.
int separateInPlace(const SeparateRows &s) {
    const BitmapDescriptor &source = *s.source;
    const int32_t width = source.Width;
    const auto padding = static_cast<size_t>(s.planes[0]->BytesPerLine - width);
    // Row addresses from each bitmap's first row and its row length.
    uint8_t *first[kMaxPlanes] = {};
    for (int j = 0; j < 3; ++j) first[j] = Zo_GetBitmapRowAddress(s.planes[j], 0);
    const uint8_t *const firstIn = Zo_GetBitmapRowAddress(s.source, 0);
    const auto planeLine = static_cast<size_t>(s.planes[0]->BytesPerLine);
    const auto sourceLine = static_cast<size_t>(source.BytesPerLine);
    ProgressStepper progress;
    int r = progress.begin(0, 100, static_cast<uint32_t>(source.Height));
    int32_t y = 0;
    for (; y < source.Height && r == RC_SUCCESS; ++y) {
        uint8_t *rows[kMaxPlanes] = {};
        for (int j = 0; j < 3; ++j) {
            rows[j] = first[j] + static_cast<size_t>(y) * planeLine;
            std::memset(rows[j] + width, 0, padding);
        }
        scatterPlanes(firstIn + static_cast<size_t>(y) * sourceLine, 3, width, rows);
        r = progress.step();
    }
    if (r != RC_SUCCESS) {
        for (int j = 0; j < 3; ++j) clearRowsFrom(s.planes[j], y, s.planeRows[j]);
    }
    return r;
}

// A plane descriptor must be given and be neither the source nor an earlier
// plane: creating a bitmap in it would overwrite that bitmap.
bool isFreshPlane(BitmapDescriptor *const *planes, int j, const BitmapDescriptor *source) {
    if (planes == nullptr || planes[j] == nullptr || planes[j] == source) return false;
    return std::find(planes, planes + j, planes[j]) == planes + j;
}

}  // namespace
}  // namespace qx

extern "C" QXIMG_API int Zo_ColorSeparateBitmap(BitmapDescriptor *bitmap, BitmapDescriptor **planes,
                                                uint32_t kind) {
    qx::OperationScope scope;
    using namespace qx;
    if (testBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    KernelBlock scratchBlock = KernelBlock::block(sizeof(BitmapDescriptor));
    if (!scratchBlock) return RC_NO_MEMORY;
    PlaneKind planeKind;
    if (!lookUpPlaneKind(kind, planeKind)) return RC_BAD_PARAMETER;
    auto *scratch = scratchBlock.get<BitmapDescriptor>();
    if (Zo_InitBitmapDescriptor(scratch, bitmap->Width, bitmap->Height, 24) != RC_SUCCESS) {
        return RC_NO_MEMORY;
    }
    // Indices expand through the palette; without one they have no colours.
    uint8_t entries[kMaxEntries * kEntryBytes] = {};
    if (bitmap->BitsPerPixel <= 8 && !readPlaneEntries(bitmap, entries)) return RC_BAD_BITMAP;

    const size_t width = static_cast<size_t>(scratch->Width);
    const int count = planeKind.planes;
    KernelBlock row(static_cast<size_t>(std::max(bitmap->BytesPerLine, scratch->BytesPerLine)),
                    ZO_MEMORY_ZEROED);
    if (!row) return RC_NO_MEMORY;
    KernelBlock converted((width * static_cast<size_t>(count) + 3) & ~size_t{3}, ZO_MEMORY_ZEROED);
    if (!converted) return RC_NO_MEMORY;
    // Whole plane rows, zeroed so that their padding is stored as zeros.
    const size_t planeRowBytes = (width + 3) & ~size_t{3};
    KernelBlock planeRows[kMaxPlanes];
    for (int j = 0; j < count; ++j) {
        planeRows[j] = KernelBlock(planeRowBytes, ZO_MEMORY_ZEROED);
        if (!planeRows[j]) return RC_NO_MEMORY;
    }

    CreatedPlanes created;
    for (int j = 0; j < count; ++j) {
        if (!isFreshPlane(planes, j, bitmap)) return RC_BAD_PARAMETER;
        const int r = created.add(planes[j], *bitmap);
        if (r != RC_SUCCESS) return r;
    }
    created.keep();  // from here on the planes are the caller's, whatever happens
    BitmapLock sourceLock(bitmap);
    OperationScope::watch(bitmap);

    SeparateRows work{bitmap, planes, planeKind, entries, row.get(), converted.get(), {}};
    for (int j = 0; j < count; ++j) work.planeRows[j] = planeRows[j].get();
    // Stored blue, green, red pixels already are the planes' values.
    if (planeKind.space == 0 && bitmap->BitsPerPixel == 24 && bitmap->ColorOrder == ZO_ORDER_BGR)
        return separateInPlace(work);
    return separateRows(work);
}
