// Decoding of an operation record: the bitmap (size, depth, order, palette,
// pixels), its region and forged descriptor fields. O(pixels) to build a
// bitmap; the hot loop is the row fill.
//
// Record layout (little-endian; every field reads 0 once the input is spent):
//   record    := op:u8 settings bitmap region forgeries arguments
//   settings  := progress:u8 [refuseAt:u8 refuseValue:arg | act] failAfter:u16
//                progress % 4: 0 no callback, 1 a callback that goes on,
//                2 one that returns refuseValue at call refuseAt (1-based),
//                3 one that goes on and performs an action on the bitmap
//                at one call (act: see callback_action.h);
//                failAfter 0: no injected failure, else allocations fail
//                after failAfter - 1 have succeeded
//   bitmap    := width:u8 height:u8 depth:u8 layout:u8 count:u16
//                entries:4*count fill
//                width, height 1..64 (% 64 + 1), depth an index into kDepths,
//                layout bit 0 ColorOrder, bits 1-2 row direction (0, 2
//                bottom-up, 1, -2), bit 3 four times the width (wide enough
//                for skew measurement), count % 257 palette entries (0: none)
//   fill      := mode:u8 then (mode % 3) 0 seed:u32 (xorshift bytes),
//                1 value:u8 (every byte), 2 n:u16 bytes:n (repeated)
//   region    := kind:u8 then (kind % 4) 0 nothing, 1 rect i16 x 4,
//                2 mask threshold:u8 seed:u32, 3 an empty rect
//   forgeries := count:u8 (% 4) then count x (kind:u8 value:arg)
//   arg       := form:u8 then (form % 4) 0 i8, 1 u32, 2 edge-table index:u8,
//                3 u16
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap_input.h"
#include "callback_action.h"
#include "fuzz_bytes.h"
#include "qxkrn.h"

namespace qxfuzz {

// Settings of one run.
struct RunSettings {
    int progress = 0;  // 0 none, 1 accept, 2 refuse at refuseAt, 3 act
    int refuseAt = 0;
    int32_t refuseValue = 1;
    CallbackAction action;  // progress 3
    int64_t failAfter = -1;  // -1: no injected failure
};
RunSettings decodeSettings(ByteReader &in);

// Builds the bitmap section into out (false when the kernel refused it).
bool decodeBitmap(ByteReader &in, OwnedBitmap &out);
// Reads the region section and sets it on the bitmap.
void decodeRegion(ByteReader &in, BitmapDescriptor &d);

// Live and dead handles that forged fields point at; made on first need and
// released with the shelf.
class HandleShelf {
public:
    HandleShelf() = default;
    ~HandleShelf();
    HandleShelf(const HandleShelf &) = delete;
    HandleShelf &operator=(const HandleShelf &) = delete;
    ZoHandle livePalette();
    ZoHandle stalePalette();
    ZoHandle foreignRegion();  // the region of another bitmap
    ZoHandle staleRegion();
    ZoHandle foreignStorage();  // the storage of another bitmap of the same shape

    void shapeLike(const BitmapDescriptor &d) { shape_ = d; }
    // The bitmaps made so far (their locks must be free after a run).
    const BitmapDescriptor *donor() const { return &donor_.d; }
    const BitmapDescriptor *twin() const { return &twin_.d; }

private:
    ZoHandle palette_ = 0, stalePalette_ = 0, staleRegion_ = 0;
    OwnedBitmap donor_, twin_;
    BitmapDescriptor shape_{};
};

// What the forgery section asks for beyond field changes.
struct Forged {
    bool nullBitmap = false;
};
// Reads the forgery section and applies it to d (a copy of the real record).
Forged decodeForgeries(ByteReader &in, BitmapDescriptor &d, HandleShelf &shelf);

}  // namespace qxfuzz
