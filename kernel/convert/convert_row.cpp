// Row-format conversion in place and the size of a buffer that holds a row
// before and after it. Validation and the choice of kernel are O(1); the
// work is the chosen kernel's, O(width).
#include <cstdint>

#include "convert_kernels.h"
#include "convert_plain.h"
#include "pixel_math.h"
#include "qxkrn.h"

namespace {

// Only 16, 24 and 32 have a byte order; the other forms compare equal
// whatever order they are given with.
int formOrder(int form, int order) {
    return (form == 16 || form == 24 || form == 32) ? qxk::normalOrder(order) : 0;
}

}  // namespace

extern "C" {

QXKRN_API int Zo_ConvertRowFormat(void *buffer, int32_t width, int32_t bitsIn, int32_t bitsOut,
                                  int32_t orderIn, int32_t orderOut, const uint8_t *entriesIn,
                                  const uint8_t *entriesOut) {
    if (buffer == nullptr || width < 0) return RC_BAD_PARAMETER;
    if (!qxk::isRowForm(bitsIn) || !qxk::isRowForm(bitsOut)) return RC_BAD_PARAMETER;
    if (width == 0) return RC_SUCCESS;
    const int in = formOrder(bitsIn, orderIn);
    const int out = formOrder(bitsOut, orderOut);
    const qxk::ConvertArgs args{bitsIn, bitsOut, in, out, entriesIn, entriesOut};
    if (bitsIn == bitsOut && args.orderIn == args.orderOut) return RC_SUCCESS;
    if (qxk::isPackedForm(bitsIn) && entriesIn == nullptr) return RC_BAD_PARAMETER;
    if (qxk::isPackedForm(bitsOut) && entriesOut == nullptr) return RC_BAD_PARAMETER;

    auto *row = static_cast<uint8_t *>(buffer);
    if (const qxk::RowKernel kernel = qxk::selectKernel(args)) {
        kernel(row, width, args);
    } else {
        qxk::convertRowPlain(row, width, args);
    }
    return RC_SUCCESS;
}

QXKRN_API size_t Zo_GetRowBufferSize(int32_t width1, int32_t bits1, int32_t width2, int32_t bits2) {
    if (width1 < 0 || width2 < 0) return 0;
    if (!qxk::isRowForm(bits1) || !qxk::isRowForm(bits2)) return 0;
    const int64_t bytes1 = qxk::formRowBytes(width1, bits1);
    const int64_t bytes2 = qxk::formRowBytes(width2, bits2);
    const int64_t larger = bytes1 > bytes2 ? bytes1 : bytes2;
    const int64_t size = ((larger + 3) & ~int64_t{3}) + 4;  // whole words plus slack
    if (size > INT32_MAX) return 0;
    return static_cast<size_t>(size);
}

}  // extern "C"
