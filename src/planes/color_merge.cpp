// Colour merge: three or four planes of any depth and size into one 24-bit
// bitmap over their common top-left area. O(W x H x planes): per row each
// plane row is taken where it is stored and converted to 8-bit values (gray
// planes are used as stored), the values are interleaved into pixels, and the
// kernel converts those to blue, green, red, in row bands on the calling
// thread's threads.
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

// About the bytes' worth of work per result pixel for the thread count: the
// kernel's format and colour-space conversions cost more than the copies.
constexpr uint64_t kWorkPerPixel = 8;

// Results of this size or more stream past the cache: larger than the last
// level cache of the machines this is tuned on, they would not stay in it.
constexpr int64_t kStreamingResult = int64_t{32} << 20;

struct MergeRows {
    // The result's and the planes' descriptors as they were at the start:
    // bands on other threads read them while a callback on the calling
    // thread may change the caller's.
    BitmapDescriptor result;
    BitmapDescriptor planes[kMaxPlanes];
    PlaneKind kind;
    const uint8_t (*entries)[kMaxEntries * kEntryBytes];  // one table per plane
    const uint32_t *planeBytes;  // bytes of the first W pixels of each plane's row
    const bool *asStored;        // the plane's stored bytes already are its values
    bool stream;                 // results stored past the cache
    // Per thread, `stride` bytes apart: a plane's row, then the same row as
    // 8-bit values; each plane's 8-bit values of the row, W apart; the row's
    // pixels in the kind's colour space.
    uint8_t *rows;
    uint8_t *values;
    uint8_t *interleaved;
    size_t rowStride, valueStride, interleavedStride;
    // Stored row 0 of each plane and of the result.
    const uint8_t *planeFirst[kMaxPlanes];
    uint8_t *resultFirst;
};

uint8_t *rowOf(uint8_t *first, const BitmapDescriptor *b, int32_t y) {
    return first + static_cast<size_t>(storedRow(b, y)) * static_cast<size_t>(b->BytesPerLine);
}
const uint8_t *rowOf(const uint8_t *first, const BitmapDescriptor *b, int32_t y) {
    return first + static_cast<size_t>(storedRow(b, y)) * static_cast<size_t>(b->BytesPerLine);
}

// Row y of the result (as displayed) from row y of every plane: stored gray
// plane rows are taken as they are, others converted to 8-bit values in the
// thread's buffers; interleaved into the result's row (through the kind's
// colour space unless it is blue, green, red), whose padding is set to zero.
void mergeRow(const MergeRows &m, int32_t thread, int32_t y) {
    const int32_t width = m.result.Width;
    const auto at = static_cast<size_t>(thread);
    uint8_t *row = m.rows + at * m.rowStride;
    const uint8_t *values[kMaxPlanes] = {};
    for (int j = 0; j < m.kind.planes; ++j) {
        const BitmapDescriptor *plane = &m.planes[j];
        const uint8_t *stored = rowOf(m.planeFirst[j], plane, y);
        if (m.asStored[j]) {
            values[j] = stored;
            continue;
        }
        std::memcpy(row, stored, m.planeBytes[j]);
        Zo_ConvertRowFormat(row, width, plane->BitsPerPixel, 0, plane->ColorOrder, 0,
                            m.entries[j], nullptr);
        uint8_t *own = m.values + at * m.valueStride + static_cast<size_t>(j) * width;
        std::memcpy(own, row, static_cast<size_t>(width));
        values[j] = own;
    }
    uint8_t *out = rowOf(m.resultFirst, &m.result, y);
    if (m.kind.space != 0) {
        uint8_t *interleaved = m.interleaved + at * m.interleavedStride;
        interleavePlanes(values, m.kind.planes, width, interleaved);
        Zo_ConvertRowColorSpace(interleaved, out, width, m.kind.space, 0);
    } else if (m.stream) {
        interleavePlanesStreaming(values, 3, width, out);
    } else {
        interleavePlanes(values, 3, width, out);
    }
    const size_t padding =
        static_cast<size_t>(m.result.BytesPerLine) - 3 * static_cast<size_t>(width);
    if (padding != 0) std::memset(out + 3 * static_cast<size_t>(width), 0, padding);
}

// Pixels of a run of rows interleaved at once: 384 KB of planes and result
// together, which the second-level cache holds; a run taken upwards breaks
// the rising order of the planes' rows only at its ends.
constexpr int32_t kRunPixels = 65536;

// Rows at least this wide are merged in the order shown even into a result
// stored bottom-up.
constexpr int32_t kUpwardsWidth = 8192;

// Address of row y (as displayed) of a bitmap whose stored row 0 is at
// `first`, and the step to row y + 1.
template <class Byte>
Byte *shownRow(Byte *first, const BitmapDescriptor *b, int32_t y) {
    return first + static_cast<ptrdiff_t>(storedRow(b, y)) * b->BytesPerLine;
}
ptrdiff_t shownStep(const BitmapDescriptor *b) {
    return b->RowDirection == ZO_ROWS_BOTTOM_UP ? -ptrdiff_t{b->BytesPerLine} : b->BytesPerLine;
}

// Rows y.. (before last) of the result; returns how many were done. Gray
// planes used as stored, merged as blue, green, red below the streaming size,
// go as a run of up to kRunPixels pixels without a call per row, taken in
// the order of the result's storage (bottom row first when it is stored
// bottom-up) so that its lines are written in rising addresses; any other
// row goes alone.
int32_t mergeRun(const MergeRows &m, int32_t thread, int32_t y, int32_t last) {
    const int32_t width = m.result.Width;
    const bool direct = m.kind.space == 0 && !m.stream && m.asStored[0] && m.asStored[1] &&
                        m.asStored[2];
    if (!direct) {
        mergeRow(m, thread, y);
        return 1;
    }
    const int32_t rows = std::max(1, std::min(last - y, kRunPixels / width));
    const ptrdiff_t resultStep = shownStep(&m.result);
    // Upwards through the run when the result is stored bottom-up, unless
    // rows are wide: then falling from row to row costs little (measured).
    const bool upwards = resultStep < 0 && width < kUpwardsWidth;
    const int32_t start = upwards ? y + rows - 1 : y;
    const uint8_t *planeRows[3];
    ptrdiff_t planeSteps[3];
    for (int j = 0; j < 3; ++j) {
        planeRows[j] = shownRow(m.planeFirst[j], &m.planes[j], start);
        planeSteps[j] = upwards ? -shownStep(&m.planes[j]) : shownStep(&m.planes[j]);
    }
    uint8_t *out = shownRow(m.resultFirst, &m.result, start);
    const ptrdiff_t outStep = upwards ? -resultStep : resultStep;
    interleaveThreeRows(planeRows, planeSteps, width, rows, out, outStep);
    const size_t padding =
        static_cast<size_t>(m.result.BytesPerLine) - 3 * static_cast<size_t>(width);
    if (padding != 0) {
        for (int32_t k = 0; k < rows; ++k) {
            std::memset(out + k * outStep + 3 * static_cast<ptrdiff_t>(width), 0, padding);
        }
    }
    return rows;
}

// Every row of the result from the top in row bands (runPlaneBands).
int mergeRows(const MergeRows &m, int32_t threads) {
    const auto line = static_cast<size_t>(m.result.BytesPerLine);
    return runPlaneBands(
        m.result.Height, threads,
        [&](int32_t thread, int32_t y, int32_t last) { return mergeRun(m, thread, y, last); },
        [&](int32_t y) { std::memset(rowOf(m.resultFirst, &m.result, y), 0, line); });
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
    const size_t rowValues = static_cast<size_t>(width) * static_cast<size_t>(count);
    const int32_t threads = bandCount(height, rowValues * kWorkPerPixel);
    const auto padded = [](size_t bytes) { return (bytes + 63) & ~size_t{63}; };
    KernelBlock rows = KernelBlock::array(static_cast<size_t>(threads), padded(rowSize));
    if (!rows) return RC_NO_MEMORY;
    if (Zo_MakeBitmap(bitmap, ZO_MEMORY_KIND_UNCLEARED, width, height, 24, ZO_ORDER_BGR, 0,
                      ZO_ROWS_BOTTOM_UP) != RC_SUCCESS) {
        return RC_NO_MEMORY;
    }
    CreatedResult created(bitmap);
    KernelBlock interleaved = KernelBlock::array(static_cast<size_t>(threads), padded(rowValues));
    if (!interleaved) return RC_NO_MEMORY;
    KernelBlock values = KernelBlock::array(static_cast<size_t>(threads), padded(rowValues));
    if (!values) return RC_NO_MEMORY;

    created.keep();  // from here on the result is the caller's, whatever happens
    BitmapLock resultLock(bitmap);
    OperationScope::watch(bitmap);
    PlaneLocks planeLocks(planes, count);

    // Rows are read and written where they are stored (BytesPerLine apart),
    // without a kernel call per row.
    MergeRows work{*bitmap, {}, planeKind, entries, planeBytes, asStored,
                   static_cast<int64_t>(bitmap->BytesPerLine) * bitmap->Height >= kStreamingResult,
                   rows.get(), values.get(), interleaved.get(), padded(rowSize),
                   padded(rowValues), padded(rowValues), {}, Zo_GetBitmapRowAddress(bitmap, 0)};
    if (work.resultFirst == nullptr) return RC_BAD_BITMAP;
    for (int j = 0; j < count; ++j) {
        work.planes[j] = *planes[j];
        work.planeFirst[j] = Zo_GetBitmapRowAddress(planes[j], 0);
        if (work.planeFirst[j] == nullptr) return RC_BAD_BITMAP;
    }
    return mergeRows(work, threads);
}
