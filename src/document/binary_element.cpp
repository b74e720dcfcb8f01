// The predefined structuring elements (read-only, 11 words each: Maximum,
// Dimension 3, nine coefficients by rows above / own / below) and the choice
// between them and a caller's record. O(1).
#include "document/binary_element.h"

#include "frame/validate.h"

namespace qx {
namespace {

constexpr int32_t X = ElementAbsent;

// clang-format off
constexpr int32_t Predefined[BinaryPredefinedCount][11] = {
    /* BinaryMaxSquare     */ {1, 3, 0, 0, 0,  0, 0, 0,  0, 0, 0},
    /* BinaryMaxHorizontal */ {1, 3, X, X, X,  0, 0, 0,  X, X, X},
    /* BinaryMaxVertical   */ {1, 3, X, 0, X,  X, 0, X,  X, 0, X},
    /* BinaryMaxDiagonal   */ {1, 3, 0, X, 0,  X, 0, X,  0, X, 0},
    /* BinaryMinSquare     */ {0, 3, 0, 0, 0,  0, 0, 0,  0, 0, 0},
    /* BinaryMinHorizontal */ {0, 3, X, X, X,  0, 0, 0,  X, X, X},
    /* BinaryMinVertical   */ {0, 3, X, 0, X,  X, 0, X,  X, 0, X},
    /* BinaryMinDiagonal   */ {0, 3, 0, X, 0,  X, 0, X,  0, X, 0},
};
// clang-format on

}  // namespace

const int32_t *predefinedElementWords(uint32_t index) { return Predefined[index]; }

int selectBinaryElement(const BinaryKernel *filter, BinaryElement &element) {
    const int32_t *words;
    uint32_t index = 0;
    if (isPredefinedIndex(filter, index)) {
        if (index >= BinaryPredefinedCount) return RC_BAD_PARAMETER;
        words = predefinedElementWords(index);
    } else {
        words = reinterpret_cast<const int32_t *>(filter);
    }
    element.maximum = words[0] != 0;
    element.side = words[1];
    element.coefficients = words + 2;
    return RC_SUCCESS;
}

}  // namespace qx
