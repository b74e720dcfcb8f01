// The loop under every colour-space row kernel: one pixel function applied
// to count pixels, built once for baseline x86-64 and once for AVX2 (which
// lets the compiler vectorise the three-byte pixel loads). O(count).
#pragma once

#include <cstdint>

#include "colorspace_rows.h"
#include "qx_isa.h"

namespace qxk::cs {

using PixelFn = void (*)(const uint8_t *in, uint8_t *out);

template <int InBytes, int OutBytes, PixelFn Pixel>
QX_ALWAYS_INLINE void eachPixel(const uint8_t *__restrict in, uint8_t *__restrict out, int count) {
    for (int i = 0; i < count; ++i) Pixel(in + InBytes * i, out + OutBytes * i);
}

template <int InBytes, int OutBytes, PixelFn Pixel>
void rowBase(const uint8_t *__restrict in, uint8_t *__restrict out, int count) {
    eachPixel<InBytes, OutBytes, Pixel>(in, out, count);
}

template <int InBytes, int OutBytes, PixelFn Pixel>
QX_TARGET_AVX2 void rowAvx2(const uint8_t *__restrict in, uint8_t *__restrict out, int count) {
    eachPixel<InBytes, OutBytes, Pixel>(in, out, count);
}

template <int InBytes, int OutBytes, PixelFn Pixel>
SpaceRow pickRow() {
    return qx::isaUses(qx::Isa::Avx2) ? rowAvx2<InBytes, OutBytes, Pixel>
                                      : rowBase<InBytes, OutBytes, Pixel>;
}

// The two directions of a space of Bytes bytes per pixel.
template <int Bytes, PixelFn From, PixelFn To>
SpaceRows pickRows() {
    return {pickRow<3, Bytes, From>(), pickRow<Bytes, 3, To>(), Bytes};
}

}  // namespace qxk::cs
