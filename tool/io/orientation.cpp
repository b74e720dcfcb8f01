// Orientation tags to kernel moves: 2 mirror, 3 half turn, 4 top-bottom
// mirror, 5 transpose, 6 quarter turn clockwise, 7 transverse, 8 quarter
// turn counter-clockwise. O(pixels) in the kernel; no loops here.
#include "io/orientation.h"

#include <utility>

#include "qxkrn_geometry.h"

namespace qxtool {

Outcome applyOrientation(Image &image, const std::string &name) {
    const int tag = image.meta.pendingOrientation;
    if (tag < 2 || tag > 8) {
        image.meta.pendingOrientation = 0;
        return Outcome::success();
    }
    // Quarters clockwise first, then the mirror that is left.
    static const int kQuarters[9] = {0, 0, 0, 2, 0, 1, 1, 1, 3};
    static const int kFlip[9] = {0, 0, ZO_FLIP_HORIZONTAL, 0, ZO_FLIP_VERTICAL,
                                 ZO_FLIP_HORIZONTAL, 0, ZO_FLIP_VERTICAL, 0};
    int rc = RC_SUCCESS;
    if (kQuarters[tag] != 0) rc = Zo_TurnBitmapQuarters(image.desc(), kQuarters[tag]);
    if (rc == RC_SUCCESS && kFlip[tag] != 0) rc = Zo_FlipBitmap(image.desc(), kFlip[tag]);
    if (rc == RC_NO_MEMORY) return Outcome::failed(about(name, "not enough memory to turn the image upright"));
    if (rc == RC_BAD_BITMAP || rc == RC_BAD_PARAMETER) {
        return Outcome::failed(about(name, "the image cannot be turned upright (status " + std::to_string(rc) + ")"));
    }
    if (rc != RC_SUCCESS) return Outcome::cancelled();
    if (kQuarters[tag] % 2 == 1) std::swap(image.meta.dpiX, image.meta.dpiY);
    image.meta.pendingOrientation = 0;
    image.meta.orientation = 1;
    return Outcome::success();
}

}  // namespace qxtool
