// Colour merge: three or four planes of any depth and size into one 24-bit
// bitmap over their common top-left area. O(W x H x planes): per row each
// plane row is read and converted to 8-bit values, the values are
// interleaved into pixels, and the kernel converts those to blue, green, red.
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

struct MergeRows {
    BitmapDescriptor *result;
    BitmapDescriptor *const *planes;
    PlaneKind kind;
    const uint8_t (*entries)[kMaxEntries * kEntryBytes];  // one table per plane
    const uint32_t *planeBytes;  // bytes of the first W pixels of each plane's row
    const bool *asStored;        // the plane's stored bytes already are its values
    uint8_t *row;                // a plane's row, then the same row as 8-bit values
    uint8_t *const *values;      // each plane's 8-bit values of the row
    uint8_t *interleaved;        // the row's pixels in the kind's colour space (not space 0)
    uint8_t *colour;             // the row as 24-bit B,G,R, a whole result row
};

// Every row of the result from the top, progress 0 to 100 over the rows;
// after a refusal the rows not reached are cleared.
int mergeRows(const MergeRows &m) {
    const BitmapDescriptor &result = *m.result;
    const int32_t width = result.Width;
    ProgressStepper progress;
    int r = progress.begin(0, 100, static_cast<uint32_t>(result.Height));
    int32_t y = 0;
    for (; y < result.Height && r == RC_SUCCESS; ++y) {
        for (int j = 0; j < m.kind.planes; ++j) {
            const BitmapDescriptor *plane = m.planes[j];
            if (m.asStored[j]) {
                Zo_ReadBitmapRow(plane, m.values[j], storedRow(plane, y), m.planeBytes[j]);
                continue;
            }
            Zo_ReadBitmapRow(plane, m.row, storedRow(plane, y), m.planeBytes[j]);
            Zo_ConvertRowFormat(m.row, width, plane->BitsPerPixel, 0, plane->ColorOrder, 0,
                                m.entries[j], nullptr);
            std::memcpy(m.values[j], m.row, static_cast<size_t>(width));
        }
        // Blue, green, red (space 0) interleave straight into the result row.
        if (m.kind.space == 0) {
            interleavePlanes(m.values, m.kind.planes, width, m.colour);
        } else {
            interleavePlanes(m.values, m.kind.planes, width, m.interleaved);
            Zo_ConvertRowColorSpace(m.interleaved, m.colour, width, m.kind.space, 0);
        }
        Zo_WriteBitmapRow(m.result, m.colour, storedRow(m.result, y),
                          static_cast<uint32_t>(result.BytesPerLine));
        r = progress.step();
    }
    if (r != RC_SUCCESS) clearRowsFrom(m.result, y, m.colour, true);
    return r;
}

// Results of this size or more stream past the cache: larger than the last
// level cache of the machines this is tuned on, they would not stay in it.
constexpr int64_t kStreamingResult = int64_t{32} << 20;

// Gray planes whose bytes are their values interleaved straight from their
// storage into the result's: no row is copied. Padding bytes are set to zero.
int mergeInPlace(const MergeRows &m) {
    const BitmapDescriptor &result = *m.result;
    const int32_t width = result.Width;
    const auto padding = static_cast<size_t>(result.BytesPerLine - 3 * width);
    // A result larger than the cache can hold goes straight to memory.
    const bool stream =
        static_cast<int64_t>(result.BytesPerLine) * result.Height >= kStreamingResult;
    // Row addresses from each bitmap's first row and its row length.
    const uint8_t *first[kMaxPlanes] = {};
    for (int j = 0; j < 3; ++j) first[j] = Zo_GetBitmapRowAddress(m.planes[j], 0);
    uint8_t *const firstOut = Zo_GetBitmapRowAddress(m.result, 0);
    const auto at = [](const BitmapDescriptor *b, int32_t y) {
        return static_cast<size_t>(storedRow(b, y)) * static_cast<size_t>(b->BytesPerLine);
    };
    ProgressStepper progress;
    int r = progress.begin(0, 100, static_cast<uint32_t>(result.Height));
    int32_t y = 0;
    for (; y < result.Height && r == RC_SUCCESS; ++y) {
        const uint8_t *rows[kMaxPlanes] = {};
        for (int j = 0; j < 3; ++j) rows[j] = first[j] + at(m.planes[j], y);
        uint8_t *out = firstOut + at(m.result, y);
        if (stream) {
            interleavePlanesStreaming(rows, 3, width, out);
        } else {
            interleavePlanes(rows, 3, width, out);
        }
        std::memset(out + 3 * static_cast<size_t>(width), 0, padding);
        r = progress.step();
    }
    if (r != RC_SUCCESS) clearRowsFrom(m.result, y, m.colour, true);
    return r;
}

}  // namespace
}  // namespace qx

extern "C" QXIMG_API int Zo_ColorMergeBitmap(BitmapDescriptor *bitmap, BitmapDescriptor **planes,
                                             uint32_t kind) {
    qx::OperationScope scope;
    using namespace qx;
    if (bitmap == nullptr || planes == nullptr) return RC_BAD_PARAMETER;
    PlaneKind planeKind;
    if (!lookUpPlaneKind(kind, planeKind)) return RC_BAD_PARAMETER;
    const int count = planeKind.planes;
    int32_t width = 0, height = 0, maxBits = 0;
    for (int j = 0; j < count; ++j) {
        const BitmapDescriptor *plane = planes[j];
        if (testBitmap(plane) != RC_SUCCESS) return RC_BAD_BITMAP;
        width = j == 0 ? plane->Width : std::min(width, plane->Width);
        height = j == 0 ? plane->Height : std::min(height, plane->Height);
        maxBits = std::max(maxBits, plane->BitsPerPixel);
    }
    // Creating the result in a plane's descriptor would destroy that plane.
    if (std::find(planes, planes + count, bitmap) != planes + count) return RC_BAD_PARAMETER;
    // Indices are read through each plane's palette; without one they have
    // no values.
    uint8_t entries[kMaxPlanes][kMaxEntries * kEntryBytes] = {};
    uint32_t planeBytes[kMaxPlanes] = {};
    bool asStored[kMaxPlanes] = {};
    for (int j = 0; j < count; ++j) {
        if (planes[j]->BitsPerPixel <= 8 && !readPlaneEntries(planes[j], entries[j])) {
            return RC_BAD_BITMAP;
        }
        planeBytes[j] = packedBytes(width, planes[j]->BitsPerPixel);
        // 8-bit gray with entry i = (i, i, i) converts to its own bytes.
        asStored[j] = planes[j]->BitsPerPixel == 8 && Zo_GetGrayKind(planes[j]) == 1;
    }

    const size_t rowSize = Zo_GetRowBufferSize(width, maxBits, width, 8);
    if (rowSize == 0) return RC_NO_MEMORY;
    KernelBlock row(rowSize);
    if (!row) return RC_NO_MEMORY;
    if (Zo_MakeBitmap(bitmap, ZO_MEMORY_KIND_UNCLEARED, width, height, 24, ZO_ORDER_BGR, 0,
                      ZO_ROWS_BOTTOM_UP) != RC_SUCCESS) {
        return RC_NO_MEMORY;
    }
    CreatedResult created(bitmap);
    const size_t rowValues = static_cast<size_t>(width) * static_cast<size_t>(count);
    KernelBlock interleaved(rowValues);
    if (!interleaved) return RC_NO_MEMORY;
    KernelBlock values(rowValues);  // plane j's values at j * W
    if (!values) return RC_NO_MEMORY;
    // Zeroed, so the row's padding is stored as zeros.
    KernelBlock colour(static_cast<size_t>(bitmap->BytesPerLine), ZO_MEMORY_ZEROED);
    if (!colour) return RC_NO_MEMORY;

    created.keep();  // from here on the result is the caller's, whatever happens
    BitmapLock resultLock(bitmap);
    OperationScope::watch(bitmap);
    PlaneLocks planeLocks(planes, count);

    uint8_t *valueRows[kMaxPlanes] = {};
    for (int j = 0; j < count; ++j) valueRows[j] = values.get() + static_cast<size_t>(j) * width;
    const MergeRows work{bitmap,   planes,    planeKind, entries,           planeBytes,
                         asStored, row.get(), valueRows, interleaved.get(), colour.get()};
    if (planeKind.space == 0 && std::all_of(asStored, asStored + count, [](bool b) { return b; }))
        return mergeInPlace(work);
    return mergeRows(work);
}
