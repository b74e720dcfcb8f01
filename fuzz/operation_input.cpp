// Builds the bitmap, region and forged descriptor of an operation record
// (layout in operation_input.h). O(pixels) per bitmap; the hot loop is the
// row fill, one kernel row write per stored row.
#include "operation_input.h"

#include <cstring>
#include <vector>

namespace qxfuzz {

// Reads the progress byte first because it decides which fields follow. Modes 0 and 1 go straight
// on to the failure count, mode 2 reads two more fields and mode 3 a whole action, so the order of
// reads here is the record format.
RunSettings decodeSettings(ByteReader &in) {
    RunSettings s;
    s.progress = in.u8() % 4;
    if (s.progress == 2) {
        s.refuseAt = in.u8();
        s.refuseValue = static_cast<int32_t>(in.arg());
    }
    if (s.progress == 3) s.action = decodeAction(in);
    const uint16_t fail = in.u16();
    // The stored count is one higher than the result, which leaves 0 free to mean no injection: 0
    // gives -1, 1 gives 0 (the first allocation already fails), 5 gives 4.
    s.failAfter = fail == 0 ? -1 : int64_t{fail} - 1;
    return s;
}

namespace {

constexpr int32_t kRowDirections[] = {0, ZO_ROWS_BOTTOM_UP, 1, -2};

// Every stored row from the fill section: xorshift bytes, one value, or the
// given bytes repeated over the whole image.
void fillRows(ByteReader &in, BitmapDescriptor &d) {
    // BytesPerLine must still be the kernel's own value here, since it sizes the buffer; forged
    // fields may only be applied after the fill.
    const size_t rowBytes = static_cast<size_t>(d.BytesPerLine);
    std::vector<uint8_t> row(rowBytes);
    const uint8_t mode = in.u8() % 3;
    uint32_t seed = 0;
    uint8_t value = 0;
    const uint8_t *pattern = nullptr;
    size_t patternSize = 0;
    if (mode == 0) seed = in.u32();
    if (mode == 1) value = in.u8();
    if (mode == 2) pattern = in.take(in.u16(), patternSize);
    size_t at = 0;
    for (int32_t y = 0; y < d.Height; ++y) {
        if (mode == 0) fillXorshift(row.data(), rowBytes, seed);
        if (mode == 1) std::memset(row.data(), value, rowBytes);
        // The position runs on across rows instead of restarting, so 3 pattern bytes over 4-byte
        // rows give 0 1 2 0, then 1 2 0 1. An empty pattern writes zeros, which also avoids a
        // modulo by zero.
        if (mode == 2) {
            for (size_t i = 0; i < rowBytes; ++i, ++at)
                row[i] = patternSize ? pattern[at % patternSize] : 0;
        }
        Zo_WriteBitmapRow(&d, row.data(), y, static_cast<uint32_t>(rowBytes));
    }
}

}  // namespace

// Takes size, depth, layout and palette in record order, then fills the rows only if the kernel
// made the bitmap; on refusal the fill section stays unread. Layout 13 (binary 1101), for example,
// means ColorOrder 1, row direction entry 2 (value 1) and four times the width.
bool decodeBitmap(ByteReader &in, OwnedBitmap &out) {
    const int32_t widthByte = in.u8() % 64 + 1;
    const int32_t height = in.u8() % 64 + 1;
    const int32_t bits = kDepths[in.u8() % kDepthCount];
    const uint8_t layout = in.u8();
    const int32_t width = layout & 8 ? widthByte * 4 : widthByte;
    const ZoHandle palette = decodePalette(in);
    const int rc = Zo_MakeBitmap(&out.d, ZO_MEMORY_KIND_MAIN, width, height, bits, layout & 1,
                                 palette, kRowDirections[(layout >> 1) & 3]);
    // Released before rc is checked, so a refused bitmap does not leak the palette.
    if (palette) Zo_DeletePalette(palette);
    if (rc != RC_SUCCESS) return false;
    fillRows(in, out.d);
    return true;
}

// The rectangle's corners are raw signed 16-bit values, so they may be inverted or far outside the
// bitmap. The kernel's status is ignored, and a refused region does not stop the run.
void decodeRegion(ByteReader &in, BitmapDescriptor &d) {
    switch (in.u8() % 4) {
    case 1: {
        ZoRect r;
        r.left = in.i16();
        r.top = in.i16();
        r.right = in.i16();
        r.bottom = in.i16();
        Zo_SetBitmapRegionRect(&d, &r);
        break;
    }
    case 2: decodeMaskRegion(in, d); break;
    case 3: {
        const ZoRect empty{0, 0, 0, 0};
        Zo_SetBitmapRegionRect(&d, &empty);
        break;
    }
    default: break;
    }
}

// Only the live palette is deleted here: stalePalette_ and staleRegion_ name objects that were
// already freed when the handles were obtained, and must not be freed again.
HandleShelf::~HandleShelf() {
    if (palette_) Zo_DeletePalette(palette_);
}

ZoHandle HandleShelf::livePalette() {
    if (palette_ == 0) {
        uint8_t entries[16 * 4];
        uint32_t seed = 77;
        fillXorshift(entries, sizeof entries, seed);
        palette_ = Zo_CreatePalette(entries, 16);
    }
    return palette_;
}

// Keeps the handle's value after deleting the palette, so later calls return the same dead handle.
// If creation fails the field stays 0 and the next call tries again.
ZoHandle HandleShelf::stalePalette() {
    if (stalePalette_ == 0) {
        const uint8_t entries[8] = {1, 2, 3, 0, 200, 100, 50, 0};
        stalePalette_ = Zo_CreatePalette(entries, 2);
        if (stalePalette_) Zo_DeletePalette(stalePalette_);
    }
    return stalePalette_;
}

ZoHandle HandleShelf::foreignRegion() {
    if (!donor_.allocated() &&
        Zo_MakeBitmap(&donor_.d, ZO_MEMORY_KIND_MAIN, 8, 8, 8, 1, 0, 0) == RC_SUCCESS) {
        const ZoRect r{1, 1, 5, 5};
        Zo_SetBitmapRegionRect(&donor_.d, &r);
    }
    return donor_.d.Region;
}

ZoHandle HandleShelf::staleRegion() {
    if (staleRegion_ == 0) {
        OwnedBitmap b;
        if (Zo_MakeBitmap(&b.d, ZO_MEMORY_KIND_MAIN, 4, 4, 24, 1, 0, 0) == RC_SUCCESS) {
            const ZoRect r{0, 0, 2, 2};
            Zo_SetBitmapRegionRect(&b.d, &r);
            // Copied while the region still exists; the next call frees it and leaves this value
            // stale.
            staleRegion_ = b.d.Region;
            Zo_FreeBitmapRegion(&b.d);
        }
    }
    return staleRegion_;
}

// Needs shapeLike to have been called first, as shape_ is otherwise all zeros. Once allocated, the
// twin is reused even if the shape changes later.
ZoHandle HandleShelf::foreignStorage() {
    if (!twin_.allocated())
        Zo_MakeBitmap(&twin_.d, ZO_MEMORY_KIND_MAIN, shape_.Width, shape_.Height, shape_.BitsPerPixel,
                      shape_.ColorOrder, 0, shape_.RowDirection);
    return twin_.d.KernelStorage;
}

// Applies up to three changes in order, so a later one to the same field wins. The value is read
// even for kinds that ignore it, which keeps every entry in the same form. Kind 25, for example,
// is 25 % 20 = 5, the live palette.
Forged decodeForgeries(ByteReader &in, BitmapDescriptor &d, HandleShelf &shelf) {
    Forged forged;
    const int count = in.u8() % 4;
    for (int i = 0; i < count; ++i) {
        const uint8_t kind = in.u8();
        const uint32_t value = in.arg();
        const int32_t signedValue = static_cast<int32_t>(value);
        switch (kind % 20) {
        case 0: d.BytesPerLine = signedValue; break;
        case 1: d.Width = signedValue; break;
        case 2: d.Height = signedValue; break;
        case 3: d.ColorCount = value; break;
        case 4: d.BitsPerPixel = signedValue; break;
        case 5: d.Palette = shelf.livePalette(); break;
        case 6: d.Palette = shelf.stalePalette(); break;
        case 7: d.Palette = value; break;
        case 8: d.Region = shelf.foreignRegion(); break;
        case 9: d.Region = shelf.staleRegion(); break;
        case 10: d.Region = value; break;
        case 11: d.Flags = value; break;
        // Only reported to the caller, because a null pointer cannot be expressed by changing a
        // field of d.
        case 12: forged.nullBitmap = true; break;
        case 13: d.KernelStorage = value; break;
        case 14: d.KernelStorage = shelf.foreignStorage(); break;
        case 15: d.RowDirection = signedValue; break;
        case 16: d.ColorOrder = signedValue; break;
        case 17: d.KernelMatch = value; break;
        case 18: d.KernelMatchBits = signedValue; break;
        // Reached only by kind 19; the value picks its own slot, so 10 is stored in element 2.
        default: d.KernelReserved72[value % 8] = value; break;
        }
    }
    return forged;
}

}  // namespace qxfuzz
