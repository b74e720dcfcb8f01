// The output step of the spatial row kernels in every sum width: a chunk of
// sums becomes output bytes by the plan's rule (bias only, exact float or
// double quotient, or integer division). O(n) per chunk, vectorised by the
// compiler in the caller's instruction set.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "qx_isa.h"
#include "neighbourhood/spatial_kernels.h"

namespace qx {

template <class Acc>
using SignedOf = std::conditional_t<
    sizeof(Acc) == 2, int16_t,
    std::conditional_t<sizeof(Acc) == 4, int32_t,
                       std::conditional_t<sizeof(Acc) == 8, int64_t, Wide>>>;

QX_ALWAYS_INLINE uint8_t clamp255(int32_t v) {
    v = v < 0 ? 0 : v;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

template <class Acc>
QX_ALWAYS_INLINE void outputAdd(const Acc *__restrict acc, uint8_t *__restrict out, size_t n,
                                int32_t bias) {
    for (size_t i = 0; i < n; ++i) {
        const int32_t s = static_cast<SignedOf<Acc>>(acc[i]);
        out[i] = clamp255(s + bias);
    }
}

template <class Acc>
QX_ALWAYS_INLINE void outputFloat(const Acc *__restrict acc, uint8_t *__restrict out, size_t n,
                                  float divisor, int32_t bias) {
    for (size_t i = 0; i < n; ++i) {
        const int32_t s = static_cast<SignedOf<Acc>>(acc[i]);
        const int32_t q = static_cast<int32_t>(static_cast<float>(s) / divisor);
        out[i] = clamp255(q + bias);
    }
}

// q = S / 2^k toward zero: negative sums are raised by 2^k - 1 first.
template <class Acc>
QX_ALWAYS_INLINE void outputShift(const Acc *__restrict acc, uint8_t *__restrict out, size_t n,
                                  int32_t k, int32_t bias) {
    const int32_t round = (int32_t(1) << k) - 1;
    for (size_t i = 0; i < n; ++i) {
        const int32_t s = static_cast<SignedOf<Acc>>(acc[i]);
        out[i] = clamp255(((s + ((s >> 31) & round)) >> k) + bias);
    }
}

template <class Acc>
QX_ALWAYS_INLINE void outputDouble(const Acc *__restrict acc, uint8_t *__restrict out, size_t n,
                                   double divisor, double bias) {
    for (size_t i = 0; i < n; ++i) {
        const int32_t s = static_cast<SignedOf<Acc>>(acc[i]);
        const int32_t q = static_cast<int32_t>(static_cast<double>(s) / divisor);
        double v = static_cast<double>(q) + bias;
        v = v < 0.0 ? 0.0 : v;
        v = v > 255.0 ? 255.0 : v;
        out[i] = static_cast<uint8_t>(static_cast<int32_t>(v));
    }
}

// Sums of up to 64 bits are divided in 64 bits (the same truncating
// quotient), only the bias added in 128; wider ones in 128 bits throughout.
template <class Acc>
void outputWide(const Acc *acc, uint8_t *out, size_t n, int32_t divisor, int32_t bias) {
    if constexpr (sizeof(Acc) <= 8) {
        for (size_t i = 0; i < n; ++i) {
            const int64_t s = static_cast<SignedOf<Acc>>(acc[i]);
            // -1 takes the 128-bit form: -INT64_MIN does not fit 64 bits.
            const Wide q = divisor == 1 ? Wide(s) : divisor == -1 ? -Wide(s) : Wide(s / divisor);
            const Wide v = q + bias;
            out[i] = static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v);
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            out[i] = spatialOutputSample(static_cast<Wide>(static_cast<SignedOf<Acc>>(acc[i])),
                                         divisor, bias);
        }
    }
}

template <class Acc>
QX_ALWAYS_INLINE void output(const OutputRule &rule, const Acc *acc, uint8_t *out, size_t n) {
    switch (rule.Kind) {
    case OutputKind::Constant: std::memset(out, rule.Constant, n); break;
    case OutputKind::Add:
        if constexpr (sizeof(Acc) <= 4) outputAdd(acc, out, n, rule.NarrowBias);
        break;
    case OutputKind::FloatDivide:
        if constexpr (sizeof(Acc) <= 4) outputFloat(acc, out, n, rule.FloatDivisor, rule.NarrowBias);
        break;
    case OutputKind::Shift:
        if constexpr (sizeof(Acc) <= 4) outputShift(acc, out, n, rule.ShiftBits, rule.Bias);
        break;
    case OutputKind::DoubleDivide:
        if constexpr (sizeof(Acc) <= 4) {
            outputDouble(acc, out, n, rule.DoubleDivisor, static_cast<double>(rule.Bias));
        }
        break;
    case OutputKind::WideDivide: outputWide(acc, out, n, rule.Divisor, rule.Bias); break;
    }
}

}  // namespace qx
