// Looks the clean-up functions up with dlsym(RTLD_DEFAULT) once. O(7).
#include "cli/cleanup_library.h"

#include <dlfcn.h>

namespace qxtool {
namespace {

template <class F>
void find(F &slot, const char *name) {
    // A name that is not found leaves the slot null, so callers test a slot before using it. The
    // compiler cannot check that the name belongs to the slot's function type.
    slot = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

CleanupOperations lookUp() {
    CleanupOperations o;
    find(o.measureSkew, "Zo_MeasureSkew");
    find(o.straighten, "Zo_StraightenBitmap");
    find(o.otsuLevel, "Zo_OtsuLevel");
    find(o.binarize, "Zo_BinarizeBitmap");
    find(o.crop, "Zo_CropBitmap");
    find(o.contentBounds, "Zo_GetContentBounds");
    find(o.removeBorder, "Zo_RemovePageBorder");
    return o;
}

}  // namespace

const CleanupOperations &cleanupOperations() {
    // The static is initialised on the first call only.
    static const CleanupOperations table = lookUp();
    return table;
}

}  // namespace qxtool
