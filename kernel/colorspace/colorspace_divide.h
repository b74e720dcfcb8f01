// The two ways the colour-space formulas divide: n / (2 m) and n / (6 d)
// with the `/` operator (the plain reference), and by restoring division,
// one compare-and-subtract per quotient bit with no branch or table, so that
// the row kernels' pixel loops vectorise. O(1) and O(quotient bits).
#pragma once

#include <cstdint>

#include "qx_isa.h"

namespace qxk::cs {

// Plain division of non-negative numbers, rounding down.
struct DivideExact {
    // n / (2 m), m in 1..255.
    QX_ALWAYS_INLINE static unsigned by2(unsigned n, unsigned m) { return n / (2 * m); }
    // n / (6 d), d in 1..255.
    QX_ALWAYS_INLINE static unsigned by6(unsigned n, unsigned d) { return n / (6 * d); }
};

// floor(n / divisor), exact whenever the quotient is below 2^Bits.
template <int Bits>
QX_ALWAYS_INLINE unsigned divideBySteps(unsigned n, unsigned divisor) {
    unsigned q = 0;
    for (int bit = Bits - 1; bit >= 0; --bit) {
        const unsigned part = divisor << bit;
        const unsigned take = 0u - static_cast<unsigned>(n >= part);  // all ones or zero
        n -= part & take;
        q |= (1u << bit) & take;
    }
    return q;
}

struct DivideSteps {
    // Saturations and ink amounts: the quotient is at most 255.
    QX_ALWAYS_INLINE static unsigned by2(unsigned n, unsigned m) {
        return divideBySteps<8>(n, 2 * m);
    }
    // Hues: the quotient is at most 256.
    QX_ALWAYS_INLINE static unsigned by6(unsigned n, unsigned d) {
        return divideBySteps<9>(n, 6 * d);
    }
};

}  // namespace qxk::cs
