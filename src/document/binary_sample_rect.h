// The 3 x 3 binary filter when its active positions form one rectangle with
// one offset (every flat square, row or column): each output byte is the
// max/min of up to 3 x 3 source bytes, then offset and held, without any
// fill of the output row: the rows' max/min once into a scratch row, then
// across the columns into the output row. O(bytes) per row; the hot loops
// are three loads, two max or min and one store per 16 or 32 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "document/binary_plan.h"

namespace qx {

// Up to three source rows and three column offsets (in bytes, relative to
// the output byte, ascending); unused entries repeat a used one, which
// leaves the max/min unchanged.
struct SampleRect {
    bool maximum = true;
    int32_t offset = 0;  // -255..255
    int32_t rowIndex[3] = {0, 0, 0};  // indices into rowsByDy
    ptrdiff_t columns[3] = {0, 0, 0};
};

// True when the plan is one group of at most three rows with one run of at
// most three columns; rect then describes it.
bool sampleRectOf(const ElementPlan &plan, int32_t bytesPerPixel, SampleRect &rect);

// out[i] = held(max/min over the rows r and columns c of r[i + c]) + offset)
// for i < n. Each row must be readable, and `vertical` (pixel 0 of a scratch
// row) writable, over bytes columns[0] .. n + columns[2] - 1.
using SampleRectRow = void (*)(uint8_t *out, const uint8_t *const *rows, const ptrdiff_t *columns,
                               size_t n, int32_t offset, bool maximum, uint8_t *vertical);

// The SSE2 or the AVX2 form, as the instruction set in use allows.
SampleRectRow sampleRectRow();

}  // namespace qx
