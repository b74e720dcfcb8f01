// The test hook on the kernel's instruction-set choice: lowers (or restores)
// the widest set this library's vector code uses. O(1), one atomic exchange.
#include "qx_isa.h"
#include "qxkrn_diag.h"

QXKRN_API int32_t Zo_SetInstructionSetLimit(int32_t limit) {
    const int32_t widest = static_cast<int32_t>(qx::Isa::Avx512);
    const int32_t clamped = limit < 0 ? 0 : limit > widest ? widest : limit;
    return static_cast<int32_t>(qx::setIsaLimit(static_cast<qx::Isa>(clamped)));
}
