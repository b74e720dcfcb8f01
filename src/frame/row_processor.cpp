// Row processor: chooses the working form once at open (gray or colour, by
// the gray kind and depth), then per row one partial read, one in-place
// conversion each way (or colour matching) and one span write; or, for
// callers that allow it and rows already in working form, the stored row.
#include "frame/row_processor.h"

#include <cstring>
#include <utility>

#include "frame/held_bitmap.h"
#include "frame/platform.h"
#include "guards/kernel_block.h"
#include "frame/validate.h"

namespace qx {
namespace {

void subtractLeft(int32_t *spans, uint32_t count, int32_t left) {
    if (left == 0) return;
    for (uint32_t i = 0; i < count; ++i) spans[i] -= left;
}

// The spans of stored row `row` relative to AlignedLeft: from the bounds
// when the region is a rectangle, else from the kernel.
void rowSpans(const RowProcessor *p, int32_t row, int32_t *spans, uint32_t *count) {
    if (p->RectSpans == 0) {
        Zo_GetRegionRowSpans(p->Bitmap, row, spans, count);
        subtractLeft(spans, *count, p->AlignedLeft);
        return;
    }
    const ZoRect &r = p->RegionRect;
    if (row < r.top || row >= r.bottom || r.left >= r.right) {
        *count = 0;
        return;
    }
    spans[0] = r.left - p->AlignedLeft;
    spans[1] = r.right - p->AlignedLeft;
    *count = 2;
}

// Stores buffer's pixels inside the spans of a stored row of 8, 16 or 24
// bits, which are whole bytes: one copy per span.
void copySpans(uint8_t *row, const uint8_t *buffer, int32_t bytesPerPixel, const int32_t *spans,
               uint32_t count) {
    const size_t b = static_cast<size_t>(bytesPerPixel);
    for (uint32_t i = 0; i + 1 < count; i += 2) {
        const size_t from = static_cast<size_t>(spans[i]) * b;
        std::memcpy(row + from, buffer + from, static_cast<size_t>(spans[i + 1] - spans[i]) * b);
    }
}

// 32-bit rows: colour bytes only, each pixel keeping its stored fourth byte.
void copySpans32(uint8_t *row, const uint8_t *buffer, const int32_t *spans, uint32_t count) {
    for (uint32_t i = 0; i + 1 < count; i += 2) {
        for (int32_t x = spans[i]; x < spans[i + 1]; ++x) {
            uint32_t out, in;
            std::memcpy(&out, row + static_cast<size_t>(x) * 4, 4);
            std::memcpy(&in, buffer + static_cast<size_t>(x) * 4, 4);
            out = (out & 0xff000000u) | (in & 0x00ffffffu);
            std::memcpy(row + static_cast<size_t>(x) * 4, &out, 4);
        }
    }
}

// A processor being opened: closed (whatever it has obtained so far, then
// its own block) when it goes out of scope, unless handed to the caller.
class OpeningProcessor {
public:
    explicit OpeningProcessor(RowProcessor *processor) noexcept : processor_(processor) {}
    OpeningProcessor(const OpeningProcessor &) = delete;
    OpeningProcessor &operator=(const OpeningProcessor &) = delete;
    ~OpeningProcessor() {
        if (processor_ != nullptr) RowProcessorClose(processor_);
    }
    RowProcessor *release() noexcept { return std::exchange(processor_, nullptr); }

private:
    RowProcessor *processor_;
};

}  // namespace

int RowProcessorOpen(BitmapDescriptor *bitmap, RowProcessor **out, uint32_t flags) {
    if (testBitmap(bitmap) != RC_SUCCESS) return RC_BAD_BITMAP;
    auto *p = static_cast<RowProcessor *>(Zo_AllocMemory(sizeof(RowProcessor), ZO_MEMORY_ZEROED));
    if (p == nullptr) return RC_NO_MEMORY;
    // Every later failure closes p through the guard, which releases what
    // the fields say is held (nothing, while p is still zeroed).
    OpeningProcessor opening(p);

    p->LockToken = Zo_LockBitmap(bitmap);
    if (p->LockToken == 0) return RC_BAD_BITMAP;
    p->View = *bitmap;
    p->Bitmap = &p->View;
    p->Caller = bitmap;
    OperationScope::watch(bitmap);
    bitmap = p->Bitmap;
    const int gray = Zo_GetGrayKind(bitmap);
    p->WorkBits = ((flags & RowColourWork) != 0 || gray == 0) ? 24 : 0;
    p->StoredBits = bitmap->BitsPerPixel;
    switch (bitmap->BitsPerPixel) {
    case 16: case 24: case 32: p->MatchColors = 0; break;
    case 8:
        p->MatchColors = gray == 1 ? 0 : 1;
        if (gray == 1) p->StoredBits = 0;
        break;
    default: p->MatchColors = 1; break;
    }

    if ((flags & RowWholeBitmap) != 0) {
        p->Bounds = ZoRect{0, 0, bitmap->Width, bitmap->Height};
    } else {
        Zo_GetRegionBounds(bitmap, nullptr, &p->Bounds);
    }
    p->AreaHeight = p->Bounds.bottom - p->Bounds.top;
    p->AlignedLeft = alignLeft(p->Bounds.left, bitmap->BitsPerPixel);
    p->AreaWidth = p->Bounds.right - p->AlignedLeft;
    p->AreaBytes = packedBytes(p->AreaWidth, bitmap->BitsPerPixel);

    Zo_GetRegionBounds(bitmap, nullptr, &p->RegionRect);
    uint64_t area = 0;
    Zo_GetRegionArea(bitmap, &area);
    const ZoRect &rr = p->RegionRect;
    p->RectSpans = area == static_cast<uint64_t>(int64_t(rr.right) - rr.left) *
                               static_cast<uint64_t>(int64_t(rr.bottom) - rr.top);
    if (p->AreaHeight > 0) {
        p->Storage = Zo_GetBitmapRowAddress(bitmap, 0);
        p->StorageStride = static_cast<size_t>(bitmap->BytesPerLine);
        if (bitmap->Height > 1 && p->Storage != nullptr)
            p->StorageStride = static_cast<size_t>(Zo_GetBitmapRowAddress(bitmap, 1) - p->Storage);
        p->AreaOffset = static_cast<uint32_t>(
            static_cast<uint64_t>(p->AlignedLeft) * static_cast<uint32_t>(bitmap->BitsPerPixel) / 8);
    }

    if ((flags & RowWholeBitmap) != 0) {
        uint32_t n = 0;
        Zo_GetRegionMaxSpanValues(bitmap, &n);
        size_t bytes = 0;
        p->OwnSpans = mulSize(n, sizeof(int32_t), bytes)
                          ? static_cast<int32_t *>(Zo_AllocBlock(bytes)) : nullptr;
        if (p->OwnSpans == nullptr) return RC_NO_MEMORY;
    }

    if (p->MatchColors == 1) {
        BitmapDescriptor *work = &p->WorkDescriptor;
        if (p->WorkBits == 0) {
            Zo_InitBitmapDescriptor(work, p->AreaWidth, p->AreaHeight, 8);
            work->Palette = Zo_MakeGrayPalette(8);
            if (work->Palette == 0) return RC_NO_MEMORY;
        } else {
            Zo_InitBitmapDescriptor(work, p->AreaWidth, p->AreaHeight, 24);
        }
        // A palette-based bitmap whose palette is missing or short has no
        // colours to read or match: refuse it instead of inventing black.
        const uint32_t count = bitmap->ColorCount;
        if (count == 0 || count > 256 || Zo_ReadBitmapColors(bitmap, 0, count, p->Colors) != count)
            return RC_BAD_BITMAP;
        work->ColorOrder = ZO_ORDER_BGR;
        work->MatchOption = 1;
        Zo_SetColorMatchTarget(work, bitmap->BitsPerPixel);
        const int r = Zo_BeginColorMatch(work, p->Colors, count);
        if (r != RC_SUCCESS) return r;
    }

    // Stored blue, green, red rows and 8-bit gray of entries i = (i, i, i)
    // are their own working rows: nothing to convert either way.
    const bool sameForm =
        p->MatchColors == 0 && ((p->StoredBits == 24 && p->WorkBits == 24 &&
                                 bitmap->ColorOrder == ZO_ORDER_BGR) ||
                                (p->StoredBits == 0 && p->WorkBits == 0));
    if ((flags & RowInPlace) != 0 && sameForm && p->Storage != nullptr)
        p->InPlace = p->Storage + p->AreaOffset;

    const size_t rowBytes =
        Zo_GetRowBufferSize(p->AreaWidth, bitmap->BitsPerPixel, p->AreaWidth, p->WorkBits);
    p->RowBytes = rowBytes > 0x7fffffffu ? 0 : static_cast<uint32_t>(rowBytes);
    *out = opening.release();
    return RC_SUCCESS;
}

int RowProcessorBeginRange(RowProcessor *p, int32_t fromPercent, int32_t toPercent) {
    return p->Progress.begin(fromPercent, toPercent,
                             static_cast<uint32_t>(p->Bounds.bottom - p->Bounds.top));
}

int RowProcessorBegin(RowProcessor *p) { return RowProcessorBeginRange(p, 0, 100); }

int RowProcessorGetBounds(const RowProcessor *p, ZoRect *rect) {
    *rect = p->Bounds;
    return RC_SUCCESS;
}

int RowProcessorReadRow(RowProcessor *p, void *buffer, int32_t row, int32_t *spans,
                        uint32_t *count) {
    if (spans != nullptr) rowSpans(p, row, spans, count);
    if (p->Storage != nullptr) {
        std::memcpy(buffer, p->Storage + static_cast<size_t>(row) * p->StorageStride + p->AreaOffset,
                    p->AreaBytes);
    } else {
        Zo_ReadBitmapRowPart(p->Bitmap, buffer, row, p->AlignedLeft, p->AreaBytes);
    }
    Zo_ConvertRowFormat(buffer, p->AreaWidth, p->StoredBits, p->WorkBits, p->Bitmap->ColorOrder,
                        ZO_ORDER_BGR, p->Colors, nullptr);
    return RC_SUCCESS;
}

int RowProcessorStoreRow(RowProcessor *p, void *buffer, int32_t row, const int32_t *spans,
                         uint32_t count, int32_t *bandSpans) {
    if (p->MatchColors == 1) {
        Zo_MatchColorRow(&p->WorkDescriptor, buffer, buffer);
    } else {
        Zo_ConvertRowFormat(buffer, p->AreaWidth, p->WorkBits, p->StoredBits, ZO_ORDER_BGR,
                            p->Bitmap->ColorOrder, nullptr, p->Colors);
    }
    int32_t rect[2];
    if (spans == nullptr) {
        int32_t *own = p->RectSpans != 0 ? rect : bandSpans;
        rowSpans(p, row, own, &count);
        spans = own;
    }
    const int32_t bits = p->Bitmap->BitsPerPixel;
    if (p->Storage == nullptr || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
        Zo_WriteRegionRowSpans(p->Bitmap, buffer, row, p->AlignedLeft, spans, count);
        return RC_SUCCESS;
    }
    uint8_t *stored = p->Storage + static_cast<size_t>(row) * p->StorageStride + p->AreaOffset;
    const auto *pixels = static_cast<const uint8_t *>(buffer);
    if (bits == 32) copySpans32(stored, pixels, spans, count);
    else copySpans(stored, pixels, bits / 8, spans, count);
    return RC_SUCCESS;
}

int RowProcessorWriteRow(RowProcessor *p, void *buffer, int32_t row, const int32_t *spans,
                         uint32_t count) {
    RowProcessorStoreRow(p, buffer, row, spans, count, p->OwnSpans);
    return p->Progress.step();
}

uint8_t *RowProcessorRowInPlace(RowProcessor *p, int32_t row, int32_t *spans, uint32_t *count) {
    if (p->InPlace == nullptr) return nullptr;
    if (spans != nullptr) rowSpans(p, row, spans, count);
    return p->InPlace + static_cast<size_t>(row) * p->StorageStride;
}

int RowProcessorEndRowInPlace(RowProcessor *p) { return p->Progress.step(); }

uint32_t RowProcessorRowBytes(const RowProcessor *p) { return p->RowBytes; }

int32_t *RowProcessorAllocSpans(const RowProcessor *p) {
    uint32_t n = 0;
    Zo_GetRegionMaxSpanValues(p->Bitmap, &n);
    size_t bytes = 0;
    if (!mulSize(n, sizeof(int32_t), bytes)) return nullptr;
    return static_cast<int32_t *>(Zo_AllocBlock(bytes));
}

uint8_t *RowProcessorAllocRow(const RowProcessor *p) {
    if (p->RowBytes == 0) return nullptr;
    return static_cast<uint8_t *>(Zo_AllocMemory(p->RowBytes, 0));
}

int RowProcessorBytesPerPixel(const RowProcessor *p) { return p->WorkBits == 24 ? 3 : 1; }

int RowProcessorClose(RowProcessor *p) {
    if (p->MatchColors == 1) {
        Zo_EndColorMatch(&p->WorkDescriptor);
        if (p->WorkDescriptor.Palette != 0) DeleteObject(p->WorkDescriptor.Palette);
    }
    if (p->OwnSpans != nullptr) Zo_FreeMemory(p->OwnSpans);
    if (p->Caller != nullptr) OperationScope::unwatch(p->Caller);
    if (p->LockToken != 0) Zo_UnlockBitmap(p->Bitmap, p->LockToken);
    Zo_FreeMemory(p);
    return RC_SUCCESS;
}

}  // namespace qx
