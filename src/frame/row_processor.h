// The row processor: opens a bitmap once, then reads each stored row of its
// bounds as 8-bit gray or 24-bit B,G,R working pixels and writes it back only
// inside the spans of the region it found at open, carrying the progress
// stepping of the operation.
// Cost per row: one copy in, two in-place conversions, one span copy out;
// storage and a rectangular region are resolved once, at open.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/progress.h"
#include "qxkrn.h"

namespace qx {

// Open flags.
constexpr uint32_t RowColourWork = 1;   // colour working rows even for gray bitmaps
constexpr uint32_t RowWholeBitmap = 2;  // bounds = whole bitmap, writes clipped by OwnSpans
// Rows whose stored bytes already are the working pixels may be used where
// they are stored: read there, and changed there (the caller then changes
// nothing outside the spans).
constexpr uint32_t RowInPlace = 4;

struct RowProcessor {
    int32_t MatchColors;              // 1: written back through colour matching
    int32_t WorkBits;                 // 24 (colour) or 0 (gray)
    int32_t StoredBits;               // BitsPerPixel, or 0 for 8-bit gray kind 1
    BitmapDescriptor *Bitmap;         // &View: the descriptor as it was at open
    BitmapDescriptor WorkDescriptor;  // working rows, when MatchColors is 1
    uint8_t Colors[1024];             // the bitmap's colours, when MatchColors is 1
    uint32_t RowBytes;                // bytes of a working row buffer
    uint32_t LockToken;               // from Zo_LockBitmap
    ProgressStepper Progress;         // Callback, Percent, Carry, Step, Rest, RowCount
    ZoRect Bounds;                    // rectangle visited, stored rows
    int32_t AlignedLeft;              // Bounds.left rounded down to a byte boundary
    int32_t AreaWidth;                // right - AlignedLeft
    uint32_t AreaBytes;               // stored bytes read per row
    int32_t AreaHeight;               // bottom - top
    int32_t *OwnSpans;                // with RowWholeBitmap, else null
    uint8_t *InPlace;                 // byte of AlignedLeft in stored row 0, when rows
                                      // are used in place, else null
    // The caller's descriptor, copied under the lock at open. Every kernel
    // call goes through the copy, so a region freed or replaced meanwhile
    // (from the progress callback, or by another thread) is not seen: the
    // kernel keeps the region the copy names until the lock is let go, and
    // its spans stay inside Bounds and the buffers sized from them.
    BitmapDescriptor View;
    const BitmapDescriptor *Caller;   // the descriptor opened on, watched until close
    // Resolved once at open, so that rows need no kernel look-up: stored row
    // 0 and the distance between rows (the storage stays put while the
    // bitmap is locked), and whether the region is its bounds rectangle
    // (no region, or a rectangle), whose rows are one span each.
    uint8_t *Storage;
    size_t StorageStride;
    uint32_t AreaOffset;              // byte of AlignedLeft within a stored row
    int32_t RectSpans;
    ZoRect RegionRect;                // the region's bounds, stored rows
};

int RowProcessorOpen(BitmapDescriptor *bitmap, RowProcessor **out, uint32_t flags);
int RowProcessorBeginRange(RowProcessor *processor, int32_t fromPercent, int32_t toPercent);
int RowProcessorBegin(RowProcessor *processor);
int RowProcessorGetBounds(const RowProcessor *processor, ZoRect *rect);
// Reads stored row `row` into buffer (AreaWidth working pixels, pixel i being
// column AlignedLeft + i). With spans given, stores the row's spans relative
// to AlignedLeft and their value count in *count.
int RowProcessorReadRow(RowProcessor *processor, void *buffer, int32_t row, int32_t *spans,
                        uint32_t *count);
// Converts buffer back in place and stores it inside the spans (relative to
// AlignedLeft), or inside the region's own spans when spans is null; then one
// progress step. Returns RC_SUCCESS or the callback's refusal.
int RowProcessorWriteRow(RowProcessor *processor, void *buffer, int32_t row, const int32_t *spans,
                         uint32_t count);
// RowProcessorWriteRow without the progress step, for row bands: safe on
// several threads at once for distinct rows. bandSpans, a buffer of the
// band's own from RowProcessorAllocSpans, holds the region's spans when
// spans is null (it may be null when the region is a rectangle).
int RowProcessorStoreRow(RowProcessor *processor, void *buffer, int32_t row, const int32_t *spans,
                         uint32_t count, int32_t *bandSpans);
// With RowInPlace, when no conversion or matching would change a byte:
// stored row `row` from AlignedLeft, to read or change where it is stored,
// with its spans as RowProcessorReadRow gives them (when spans is given);
// else null.
uint8_t *RowProcessorRowInPlace(RowProcessor *processor, int32_t row, int32_t *spans,
                                uint32_t *count);
// Ends a row changed in place: one progress step, as RowProcessorWriteRow.
int RowProcessorEndRowInPlace(RowProcessor *processor);
uint32_t RowProcessorRowBytes(const RowProcessor *processor);
int32_t *RowProcessorAllocSpans(const RowProcessor *processor);
uint8_t *RowProcessorAllocRow(const RowProcessor *processor);
int RowProcessorBytesPerPixel(const RowProcessor *processor);
int RowProcessorClose(RowProcessor *processor);

// Owns an open processor; closes it when it goes out of scope.
class RowProcessorScope {
public:
    RowProcessorScope() = default;
    RowProcessorScope(const RowProcessorScope &) = delete;
    RowProcessorScope &operator=(const RowProcessorScope &) = delete;
    ~RowProcessorScope() { close(); }
    int open(BitmapDescriptor *bitmap, uint32_t flags) {
        close();
        return RowProcessorOpen(bitmap, &processor_, flags);
    }
    void close() {
        if (processor_) RowProcessorClose(processor_);
        processor_ = nullptr;
    }
    RowProcessor *get() const { return processor_; }
    RowProcessor *operator->() const { return processor_; }

private:
    RowProcessor *processor_ = nullptr;
};

}  // namespace qx
