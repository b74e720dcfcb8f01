// Colour separation: a bitmap of any depth into three or four 8-bit gray
// planes of a colour space. O(Width x Height): per stored row one copy, a
// format and a colour-space conversion in the kernel (none for blue, green,
// red stored as such) and one scatter into the planes' rows, in row bands on
// the calling thread's threads.
#include <algorithm>
#include <cstring>

#include "frame/bands.h"
#include "frame/held_bitmap.h"
#include "frame/progress.h"
#include "frame/validate.h"
#include "guards/kernel_block.h"
#include "planes/plane_bands.h"
#include "planes/plane_bitmaps.h"
#include "planes/plane_kinds.h"
#include "planes/plane_palette.h"
#include "planes/plane_rows.h"
#include "qximg.h"
#include "qxkrn_threads.h"

namespace qx {
namespace {

// About the bytes' worth of work per source pixel for the thread count: the
// kernel's format and colour-space conversions cost more than the copies.
constexpr uint64_t kWorkPerPixel = 8;

// Planes of this size or more in all are stored past the cache: larger than
// the last-level cache of the machines this is tuned on, they would not stay
// in it, and streaming stores skip reading their lines before writing them.
constexpr int64_t kStreamingPlanes = int64_t{32} << 20;

struct SeparateRows {
    // The source's descriptor as it was at the start: bands on other threads
    // read it while a callback on the calling thread may change the caller's.
    BitmapDescriptor source;
    BitmapDescriptor *const *planes;
    PlaneKind kind;
    const uint8_t *entries;
    // Per thread: a stored row, then the same row as 24-bit B,G,R, rowStride
    // bytes apart; the row in the kind's colour space, convertedStride apart.
    uint8_t *rows;
    size_t rowStride;
    uint8_t *converted;
    size_t convertedStride;
    // Stored row 0 of the source and of each plane, and their row lengths.
    const uint8_t *sourceFirst;
    size_t sourceLine;
    uint8_t *planeFirst[kMaxPlanes];
    size_t planeLine;
    bool stream;     // planes stored past the cache
    bool asStored;   // the stored bytes already are the planes' bytes
    bool storedBgr;  // the stored bytes are blue, green, red (for any kind)
};

// Stored row y of the source into the planes: converted to 24-bit B,G,R and
// the kind's colour space in the thread's buffers (a stored blue, green, red
// row is read where it lies), then scattered straight into the planes'
// rows, whose padding is set to zero.
void separateRow(const SeparateRows &s, int32_t thread, int32_t y) {
    const BitmapDescriptor &source = s.source;
    const int32_t width = source.Width;
    const uint8_t *stored = s.sourceFirst + static_cast<size_t>(y) * s.sourceLine;
    const uint8_t *pixels = stored;
    if (!s.asStored) {
        // Blue, green, red stored as such are converted where they lie.
        if (!s.storedBgr) {
            uint8_t *row = s.rows + static_cast<size_t>(thread) * s.rowStride;
            std::memcpy(row, stored, s.sourceLine);
            Zo_ConvertRowFormat(row, width, source.BitsPerPixel, 24, source.ColorOrder,
                                ZO_ORDER_BGR, s.entries, nullptr);
            pixels = row;
        }
        if (s.kind.space != 0) {
            uint8_t *converted = s.converted + static_cast<size_t>(thread) * s.convertedStride;
            Zo_ConvertRowColorSpace(pixels, converted, width, 0, s.kind.space);
            pixels = converted;
        }
    }
    uint8_t *rows[kMaxPlanes] = {};
    const size_t at = static_cast<size_t>(y) * s.planeLine;
    const size_t padding = s.planeLine - static_cast<size_t>(width);
    for (int j = 0; j < s.kind.planes; ++j) {
        rows[j] = s.planeFirst[j] + at;
        if (padding != 0) std::memset(rows[j] + width, 0, padding);
    }
    if (s.stream) {
        scatterPlanesStreaming(pixels, s.kind.planes, width, rows);
    } else {
        scatterPlanes(pixels, s.kind.planes, width, rows);
    }
}

// Pixels of a run of rows scattered at once: 384 KB of source and planes
// together, which the second-level cache holds; longer runs measured no
// faster, shorter ones restart the prefetchers more often.
constexpr int32_t kRunPixels = 65536;

// Rows y.. (before last) into the planes; returns how many were done. Blue,
// green, red rows go as one run of up to kRunPixels pixels (or one row, when
// wider), without a call per row: rows stored end to end as one long row;
// any other row goes alone.
int32_t separateRun(const SeparateRows &s, int32_t thread, int32_t y, int32_t last) {
    const int32_t width = s.source.Width;
    if (!s.asStored || s.stream) {
        separateRow(s, thread, y);
        return 1;
    }
    const int32_t rows = std::max(1, std::min(last - y, kRunPixels / width));
    const size_t at = static_cast<size_t>(y) * s.planeLine;
    uint8_t *planeRows[kMaxPlanes] = {s.planeFirst[0] + at, s.planeFirst[1] + at,
                                      s.planeFirst[2] + at};
    const uint8_t *pixels = s.sourceFirst + static_cast<size_t>(y) * s.sourceLine;
    const size_t padding = s.planeLine - static_cast<size_t>(width);
    if (s.sourceLine == 3 * static_cast<size_t>(width) && padding == 0) {
        scatterThreeRows(pixels, 0, rows * width, 1, planeRows, 0);
        return rows;
    }
    scatterThreeRows(pixels, static_cast<ptrdiff_t>(s.sourceLine), width, rows, planeRows,
                     static_cast<ptrdiff_t>(s.planeLine));
    if (padding != 0) {
        for (int32_t k = 0; k < rows; ++k) {
            for (int j = 0; j < 3; ++j) {
                std::memset(planeRows[j] + k * s.planeLine + width, 0, padding);
            }
        }
    }
    return rows;
}

// Every stored row into the planes in row bands (runPlaneBands).
int separateRows(const SeparateRows &s, int32_t threads) {
    return runPlaneBands(
        s.source.Height, threads,
        [&](int32_t thread, int32_t y, int32_t last) { return separateRun(s, thread, y, last); },
        [&](int32_t y) {
            for (int j = 0; j < s.kind.planes; ++j) {
                std::memset(s.planeFirst[j] + static_cast<size_t>(y) * s.planeLine, 0, s.planeLine);
            }
        });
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
    const int32_t threads =
        bandCount(bitmap->Height, width * static_cast<uint64_t>(3 + count) * kWorkPerPixel);
    // Each thread's rows, zeroed so that no byte is ever read unset.
    const size_t rowStride =
        (static_cast<size_t>(std::max(bitmap->BytesPerLine, scratch->BytesPerLine)) + 63) &
        ~size_t{63};
    // Blue, green, red stored as such need no row buffer, and for kind 0 no
    // conversion buffer either: they go straight into the planes.
    const bool storedBgr = bitmap->BitsPerPixel == 24 && bitmap->ColorOrder == ZO_ORDER_BGR;
    const bool asStored = planeKind.space == 0 && storedBgr;
    KernelBlock rows, converted;
    const size_t convertedStride = (width * static_cast<size_t>(count) + 63) & ~size_t{63};
    if (!storedBgr) {
        rows = KernelBlock::array(static_cast<size_t>(threads), rowStride, ZO_MEMORY_ZEROED);
        if (!rows) return RC_NO_MEMORY;
    }
    if (!asStored) {
        converted =
            KernelBlock::array(static_cast<size_t>(threads), convertedStride, ZO_MEMORY_ZEROED);
        if (!converted) return RC_NO_MEMORY;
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

    // Rows are read and written where they are stored (BytesPerLine apart),
    // without a kernel call per row.
    SeparateRows work{*bitmap, planes, planeKind, entries, rows.get(), rowStride, converted.get(),
                      convertedStride, Zo_GetBitmapRowAddress(bitmap, 0),
                      static_cast<size_t>(bitmap->BytesPerLine), {},
                      static_cast<size_t>(planes[0]->BytesPerLine),
                      int64_t{planes[0]->BytesPerLine} * bitmap->Height * count >= kStreamingPlanes,
                      asStored, storedBgr};
    if (work.sourceFirst == nullptr) return RC_BAD_BITMAP;
    for (int j = 0; j < count; ++j) {
        work.planeFirst[j] = Zo_GetBitmapRowAddress(planes[j], 0);
        if (work.planeFirst[j] == nullptr) return RC_BAD_BITMAP;
    }
    return separateRows(work, threads);
}
