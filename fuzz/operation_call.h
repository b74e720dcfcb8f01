// One call of an exported operation, decoded from the arguments part of an
// operation record, with the outputs it may create. O(1) to decode apart
// from tables, records and extra plane bitmaps; no hot loop.
//
// Arguments by operation (index = order of qximg_operations.inc, 0 remap ..
// 25 merge):
//   remap       table:(mode:u8 % 3: 0 null, 1 bytes:256, 2 seed:u32) channel:arg
//   intensity, contrast, posterize, gamma, hue, saturation, histo-contrast,
//   sharpen, average, median, mosaic          one arg
//   band, noise, emboss                        two args
//   histogram   nullCounts:u8 (bit 0) channel:arg
//   colour count, deskew                       nullOutput:u8 (bit 0)
//   spatial, binary filter                     filter
//   separate    planes:u8 (% 3: 0 all given, 1 null array, 2 one null at
//               u8 % 4) kind:arg
//   merge       result:u8 (7: null) array:u8 (7: null) choice:u8 x 4
//               extra:u8 (% 4) bitmap x extra kind:arg; a choice % 6 is
//               0 the bitmap, 1..2 extra 0..1, 3 null, 4 unallocated, 5 extra 2
//   filter      mode:u8 % 3: 0 index arg & 0xFFFF, 2 index u8, 1 a record:
//               dimension:u8 (% 12 - 2: -2..9), Divisor/Maximum:arg,
//               Bias:arg (spatial only), coefficients (mode:u8 % 4: 0 one
//               byte each, 1 arg each, 2 seed:u32, 3 edge index:u8 each);
//               the record holds max(9, N x N) coefficients
#pragma once

#include <cstdint>
#include <vector>

#include "fuzz_bytes.h"
#include "operation_index.h"
#include "operation_input.h"

namespace qxfuzz {

struct Call {
    int op = 0;
    uint32_t a = 0, b = 0;
    bool nullPointer = false;      // table, counts, count or angle
    std::vector<uint8_t> table;    // remap
    std::vector<int32_t> record;   // filter record; empty: an index
    uint32_t filterIndex = 0;

    uint32_t counts[256] = {};
    uint32_t colorCount = 0;
    int32_t angle = 0;

    // Separation: planes made in these; planePointers is what is passed.
    OwnedBitmap planes[4];
    bool nullPlaneArray = false;
    int nullPlaneAt = -1;

    // Merge: the result, the extra input bitmaps and the choice per plane.
    OwnedBitmap merged;
    bool nullResult = false;
    OwnedBitmap extra[3];
    int extraCount = 0;
    int choice[4] = {};
    BitmapDescriptor unallocated{};
};

void decodeCall(ByteReader &in, int op, Call &call);

// Runs the call on bitmap (which may be null or forged).
int invoke(Call &call, BitmapDescriptor *bitmap);

// Whether the operation works on the bitmap it was given (a merge only when
// one of its planes is that bitmap).
bool usesGivenBitmap(const Call &call);

// Every bitmap the call holds besides the one it was given.
std::vector<const BitmapDescriptor *> heldBitmaps(const Call &call);

}  // namespace qxfuzz
