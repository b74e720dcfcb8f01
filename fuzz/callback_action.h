// What an acting progress callback does to the running operation's bitmap at
// one fuzzed report: free or replace its region, discard it, discard it and
// make a smaller one in the descriptor, make one over it, delete its palette,
// or run another operation on it or on a bitmap of its own. O(pixels) of the
// action; decoding is O(1).
//
// Layout (after settings progress % 4 == 3, see operation_input.h):
//   act := actAt:u8 kind:u8 then (kind % 9) 1 rect i16 x 4,
//          2 threshold:u8 seed:u32, 4 width:u8 height:u8 depth:u8,
//          7 and 8 which:u8 (an operation of the nested list)
#pragma once

#include <cstdint>

#include "fuzz_bytes.h"
#include "qxkrn.h"

namespace qxfuzz {

enum class ActionKind : uint8_t {
    FreeRegion = 0,
    RectRegion = 1,
    MaskRegion = 2,
    Discard = 3,
    DiscardRemake = 4,
    MakeOver = 5,
    DeletePalette = 6,
    SameBitmapOp = 7,
    OtherBitmapOp = 8,
};

struct CallbackAction {
    int at = 0;  // 1-based report number
    ActionKind kind = ActionKind::FreeRegion;
    ZoRect rect{};
    uint8_t threshold = 0;
    uint32_t seed = 0;
    int32_t width = 1, height = 1, bits = 8;
    uint8_t which = 0;

    // The action may change the descriptor (region handle, storage).
    bool changesDescriptor() const;
    // The action ends the bitmap: the operation must stop with RC_BAD_BITMAP.
    bool endsBitmap() const {
        return kind == ActionKind::Discard || kind == ActionKind::DiscardRemake;
    }
    // The action may change pixels outside the region the operation began with.
    bool changesPixels() const { return endsBitmap() || kind == ActionKind::SameBitmapOp; }
};

CallbackAction decodeAction(ByteReader &in);

// Performs the action on the descriptor the operation was given (which may
// be forged); returns the status of the kernel call or operation it made.
int performAction(const CallbackAction &action, BitmapDescriptor *target);

}  // namespace qxfuzz
