// Pieces the 1-bit algorithms share: which bit test an element needs, the
// whole-row constant result, and storing one output row inside the region
// with its progress step. Each O(row bytes).
#pragma once

#include <cstdint>

#include "frame/progress.h"
#include "qxkrn.h"

namespace qx {

// Output bit 1 when any active position covers a 1 bit (true) or only when
// all do (false): any for a maximum on kind 1 and a minimum on kind 2.
inline bool bitAnyTest(bool maximum, bool reversed) { return maximum != reversed; }

// Fills row (BytesPerLine bytes) with the stored form of a bright or dark
// pixel and writes it into every stored row.
void writeConstantRows(BitmapDescriptor *bitmap, uint8_t *row, bool bright, bool reversed);

// Stores the row of logical row y inside the region, its spans fetched into
// `spans` (Zo_AllocBlock size): safe on several threads for distinct rows.
void storeBitRowInRegion(BitmapDescriptor *bitmap, const uint8_t *row, int32_t y, int32_t *spans);

// Stores output rows inside the region (span array of Zo_AllocBlock size)
// and steps the progress from 0 to 100 over Height rows.
class BitRowWriter {
public:
    BitRowWriter(BitmapDescriptor *bitmap, int32_t *spans) : bitmap_(bitmap), spans_(spans) {}
    // Reports 0: RC_SUCCESS or the callback's refusal.
    int begin();
    // Row of logical row y: RC_SUCCESS or the callback's refusal.
    int write(const uint8_t *row, int32_t y);

private:
    BitmapDescriptor *bitmap_;
    int32_t *spans_;
    ProgressStepper progress_;
};

// Bytes of the span array: 4 per value of Zo_GetRegionMaxSpanValues.
size_t bitSpanBytes(const BitmapDescriptor *bitmap);

}  // namespace qx
