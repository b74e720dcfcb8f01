// Colour matching of working rows to palette entries: the target depth, the
// match object's life (begin / end) and the row call. Begin costs 256
// searches (gray work) or O(cache slots); a row is MatchState::matchRow.
#include <memory>
#include <new>

#include "match_state.h"
#include "objects.h"
#include "qxkrn.h"

extern "C" {

// Only stores the depth for the next Zo_BeginColorMatch; a match already begun keeps the depth it
// was built with.
QXKRN_API int Zo_SetColorMatchTarget(BitmapDescriptor *work, int32_t bitsPerPixel) {
    if (work == nullptr || bitsPerPixel < 1 || bitsPerPixel > 8) return RC_BAD_PARAMETER;
    work->KernelMatchBits = bitsPerPixel;
    return RC_SUCCESS;
}

QXKRN_API void Zo_EndColorMatch(BitmapDescriptor *work) {
    if (work == nullptr || work->KernelMatch == 0) return;
    qxk::removeObject(work->KernelMatch, qxk::Kind::Match);
    work->KernelMatch = 0;
}

QXKRN_API int Zo_BeginColorMatch(BitmapDescriptor *work, const uint8_t *entries, uint32_t count) {
    if (work == nullptr || entries == nullptr || count == 0 || count > 256) return RC_BAD_PARAMETER;
    const int bits = work->KernelMatchBits;
    if (bits < 1 || bits > 8) return RC_BAD_PARAMETER;
    if (work->BitsPerPixel != 8 && work->BitsPerPixel != 24) return RC_BAD_PARAMETER;

    // The old match goes before anything can run out of memory, so RC_NO_MEMORY leaves work
    // without a match, while a rejected parameter leaves the old one in place.
    Zo_EndColorMatch(work);
    if (!qxk::allocationAllowed()) return RC_NO_MEMORY;
    // Entries beyond the depth are ignored: with 256 entries and 4 bits, only the first 16 are
    // candidates.
    auto *made = new (std::nothrow) qxk::MatchState(entries, count, bits, work->BitsPerPixel == 8);
    if (made == nullptr) return RC_NO_MEMORY;
    // Owns the state from here on, so it is freed if no handle can be had.
    const std::shared_ptr<qxk::MatchState> state(made);
    const ZoHandle handle = qxk::addObject(qxk::Kind::Match, state);
    if (handle == 0) return RC_NO_MEMORY;
    work->KernelMatch = handle;
    return RC_SUCCESS;
}

QXKRN_API void Zo_MatchColorRow(BitmapDescriptor *work, const void *in, void *out) {
    if (work == nullptr || in == nullptr || out == nullptr || work->Width <= 0) return;
    // This reference keeps the state alive for the whole row, even if the match is ended
    // meanwhile. Without a match, out stays untouched.
    const std::shared_ptr<qxk::MatchState> state = qxk::find<qxk::MatchState>(work->KernelMatch);
    if (!state) return;
    state->matchRow(static_cast<const uint8_t *>(in), static_cast<uint8_t *>(out), work->Width);
}

}  // extern "C"
