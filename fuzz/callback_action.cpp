// Callback actions of the operation fuzzer: decoding and performing them.
// Each action is one kernel call or one small operation; nested operations
// run with the same (re-entrant) callback, which the caller keeps quiet.
#include "callback_action.h"

#include <vector>

#include "operation_input.h"
#include "qximg.h"

namespace qxfuzz {
namespace {

// Operations run from the callback: on the running operation's bitmap or on
// a small bitmap of their own.
int nestedOperation(uint8_t which, BitmapDescriptor *b) {
    // These only receive results that the nested calls must write somewhere; the status alone is
    // returned.
    uint32_t counts[256];
    int32_t angle = 0;
    switch (which % 8) {
    case 0: return Zo_InvertBitmap(b);
    case 1: return Zo_ChangeBitmapHue(b, 77);
    case 2: return Zo_GetBitmapHistogram(b, counts, 1);
    case 3: return Zo_DespeckleBitmap(b);
    case 4: return Zo_MedianFilterBitmap(b, 3);
    case 5: return Zo_BinaryFilterBitmap(b, ZO_PREDEFINED_ELEMENT(BinaryMaxSquare));
    case 6: return Zo_DeskewBitmap(b, &angle);
    default: return Zo_AddBitmapNoise(b, 400, 0);
    }
}

}  // namespace

// Palette deletion does not count here, since performAction passes the kernel the palette handle
// and not the descriptor.
bool CallbackAction::changesDescriptor() const {
    switch (kind) {
    case ActionKind::FreeRegion:
    case ActionKind::RectRegion:
    case ActionKind::MaskRegion:
    case ActionKind::Discard:
    case ActionKind::DiscardRemake:
    case ActionKind::MakeOver:  // refused while the operation holds the bitmap
        return true;
    default: return false;
    }
}

// Each kind reads only its own fields, so a change in the number or order of reads shifts the
// meaning of all input that follows. The remainder by 9 matches the enumerators 0 to 8, so the
// cast gives a named kind.
CallbackAction decodeAction(ByteReader &in) {
    CallbackAction a;
    a.at = in.u8();
    a.kind = static_cast<ActionKind>(in.u8() % 9);
    switch (a.kind) {
    case ActionKind::RectRegion:
        a.rect.left = in.i16();
        a.rect.top = in.i16();
        a.rect.right = in.i16();
        a.rect.bottom = in.i16();
        break;
    case ActionKind::MaskRegion:
        a.threshold = in.u8();
        a.seed = in.u32();
        break;
    case ActionKind::DiscardRemake:
    case ActionKind::MakeOver:
        // Sizes run from 1 to 16 and are never 0: byte 15 gives 16, byte 16 gives 1.
        a.width = in.u8() % 16 + 1;
        a.height = in.u8() % 16 + 1;
        a.bits = kDepths[in.u8() % kDepthCount];
        break;
    case ActionKind::SameBitmapOp:
    case ActionKind::OtherBitmapOp: a.which = in.u8(); break;
    default: break;
    }
    return a;
}

int performAction(const CallbackAction &a, BitmapDescriptor *t) {
    switch (a.kind) {
    case ActionKind::FreeRegion: return Zo_FreeBitmapRegion(t);
    case ActionKind::RectRegion: return Zo_SetBitmapRegionRect(t, &a.rect);
    case ActionKind::MaskRegion: {
        // The descriptor may be forged, so its size is bounded before a mask is allocated from it,
        // to 65536 bytes at most. Otherwise a null mask goes to the kernel, and its status is the
        // result.
        if ((t->Flags & ZO_FLAG_ALLOCATED) == 0 || t->Width <= 0 || t->Height <= 0 ||
            t->Width > 256 || t->Height > 256) {
            return Zo_SetBitmapRegionMask(t, nullptr, 0);
        }
        std::vector<uint8_t> mask(size_t(t->Width) * size_t(t->Height));
        // Filling advances the seed, so a copy is used and the action stays as decoded.
        uint32_t seed = a.seed;
        fillXorshift(mask.data(), mask.size(), seed);
        for (uint8_t &m : mask) m = m < a.threshold ? 1 : 0;
        return Zo_SetBitmapRegionMask(t, mask.data(), t->Width);
    }
    case ActionKind::Discard: Zo_DiscardBitmap(t); return RC_SUCCESS;
    case ActionKind::DiscardRemake:
        Zo_DiscardBitmap(t);
        return Zo_MakeBitmap(t, ZO_MEMORY_KIND_MAIN, a.width, a.height, a.bits, 1, 0, 0);
    case ActionKind::MakeOver:
        return Zo_MakeBitmap(t, ZO_MEMORY_KIND_MAIN, a.width, a.height, a.bits, 1, 0, 0);
    case ActionKind::DeletePalette: return Zo_DeletePalette(t->Palette);
    case ActionKind::SameBitmapOp: return nestedOperation(a.which, t);
    case ActionKind::OtherBitmapOp: {
        // Its destructor discards the bitmap on each way out, after the nested status has been
        // computed.
        OwnedBitmap other;
        // One byte makes two choices: the remainder by 12 picks the depth, and the quotient by 8
        // picks the operation. With 50, index 2 gives 3 bits, and 50 / 8 = 6 runs the deskew.
        if (Zo_MakeBitmap(&other.d, ZO_MEMORY_KIND_MAIN, 23, 17, kDepths[a.which % kDepthCount], 1,
                          0, 0) != RC_SUCCESS) {
            return RC_NO_MEMORY;
        }
        // The region is 16 x 11 pixels inside the 23 x 17 bitmap, leaving pixels outside it on all
        // four sides.
        const ZoRect part{3, 2, 19, 13};
        Zo_SetBitmapRegionRect(&other.d, &part);
        return nestedOperation(a.which / 8, &other.d);
    }
    }
    // Every named kind returns above, so only a value outside the enumeration gets here.
    return RC_SUCCESS;
}

}  // namespace qxfuzz
