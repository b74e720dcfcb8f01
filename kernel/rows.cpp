// Stored-row access: whole rows, a row from a given pixel on, and span
// writes. Each call is one table lookup and one copy of at most a row;
// bounds always come from the storage, never from the descriptor.
#include <algorithm>
#include <cstring>

#include "span_write.h"
#include "storage.h"

using namespace qxk;

namespace {

// The storage behind a row access and the row, or a status in `status`.
std::shared_ptr<Storage> rowStorage(const BitmapDescriptor *bitmap, const void *buffer,
                                    int32_t row, int32_t &status) {
    auto s = resolveStorage(bitmap);
    if (!s) {
        status = RC_BAD_BITMAP;
        return nullptr;
    }
    if (buffer == nullptr || row < 0 || row >= s->height) {
        status = RC_BAD_PARAMETER;
        return nullptr;
    }
    status = RC_SUCCESS;
    return s;
}

}  // namespace

extern "C" {

QXKRN_API int32_t Zo_ReadBitmapRow(const BitmapDescriptor *bitmap, void *buffer, int32_t row,
                                   uint32_t bytes) {
    int32_t status;
    const auto s = rowStorage(bitmap, buffer, row, status);
    if (!s) return status;
    const uint32_t n = std::min(bytes, static_cast<uint32_t>(s->bytesPerLine));
    std::memcpy(buffer, s->row(row), n);
    return static_cast<int32_t>(n);
}

QXKRN_API int32_t Zo_WriteBitmapRow(BitmapDescriptor *bitmap, const void *buffer, int32_t row,
                                    uint32_t bytes) {
    int32_t status;
    const auto s = rowStorage(bitmap, buffer, row, status);
    if (!s) return status;
    const uint32_t n = std::min(bytes, static_cast<uint32_t>(s->bytesPerLine));
    std::memcpy(s->row(row), buffer, n);
    return static_cast<int32_t>(n);
}

QXKRN_API int32_t Zo_ReadBitmapRowPart(const BitmapDescriptor *bitmap, void *buffer,
                                       int32_t row, int32_t x, uint32_t bytes) {
    int32_t status;
    const auto s = rowStorage(bitmap, buffer, row, status);
    if (!s) return status;
    const int64_t column = std::clamp<int64_t>(x, 0, s->width);
    const int64_t offset = std::min<int64_t>(column * s->bitsPerPixel / 8, s->bytesPerLine);
    const uint32_t n =
        static_cast<uint32_t>(std::min<int64_t>(bytes, s->bytesPerLine - offset));
    std::memcpy(buffer, s->row(row) + offset, n);
    return static_cast<int32_t>(n);
}

QXKRN_API uint8_t *Zo_GetBitmapRowAddress(const BitmapDescriptor *bitmap, int32_t row) {
    const auto s = resolveStorage(bitmap);
    if (!s || row < 0 || row >= s->height) return nullptr;
    return s->row(row);
}

QXKRN_API int Zo_WriteRegionRowSpans(BitmapDescriptor *bitmap, const void *buffer, int32_t row,
                                     int32_t x, const int32_t *spans, uint32_t count) {
    int32_t status;
    const auto s = rowStorage(bitmap, buffer, row, status);
    if (!s) return status;
    if (spans == nullptr && count != 0) return RC_BAD_PARAMETER;
    writeSpans(SpanTarget{s->row(row), s->width, s->bitsPerPixel},
               static_cast<const uint8_t *>(buffer), x, spans, count);
    return RC_SUCCESS;
}

}  // extern "C"
