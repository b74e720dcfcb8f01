// The scan clean-up functions of libqximg as the tool reaches them: looked
// up by name once, like the 26 operations, so a build without them still
// runs and says so. O(7) lookups once.
#pragma once

#include "qxclean.h"

namespace qxtool {

struct CleanupOperations {
    decltype(&Zo_MeasureSkew) measureSkew = nullptr;
    decltype(&Zo_StraightenBitmap) straighten = nullptr;
    decltype(&Zo_OtsuLevel) otsuLevel = nullptr;
    decltype(&Zo_BinarizeBitmap) binarize = nullptr;
    decltype(&Zo_CropBitmap) crop = nullptr;
    decltype(&Zo_GetContentBounds) contentBounds = nullptr;
    decltype(&Zo_RemovePageBorder) removeBorder = nullptr;
};

const CleanupOperations &cleanupOperations();

}  // namespace qxtool
