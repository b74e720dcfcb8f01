// The plain formulas of each colour-space code as whole-row functions, for
// comparing the kernel's conversions with: every division an exact `/`.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "colorspace/colorspace_pixel.h"

namespace cstest {

struct Space {
    int code;
    int bytes;     // per pixel
    int maxError;  // largest round-trip error per component, 0 -> code -> 0
    const char *name;
};

inline void PrintTo(const Space &s, std::ostream *os) { *os << s.name; }

inline const Space kSpaces[] = {
    {0, 3, 0, "Bgr"}, {2, 4, 0, "Cmyk"}, {3, 3, 3, "Hsv"}, {4, 3, 3, "Hls"}, {6, 3, 1, "YCbCr"},
};

// The test runs on a strided subset of colours when QXIMG_TEST_SCALE=small.
inline bool smallScale() {
    const char *scale = std::getenv("QXIMG_TEST_SCALE");
    return scale != nullptr && std::strcmp(scale, "small") == 0;
}

// One loop per code, so that the comparison over every colour stays quick.
template <class Pixel>
void eachPixel(const uint8_t *in, int inBytes, uint8_t *out, int outBytes, int count, Pixel pixel) {
    for (int i = 0; i < count; ++i) pixel(in + inBytes * i, out + outBytes * i);
}

inline void referenceFromBgr(int code, const uint8_t *in, uint8_t *out, int count) {
    using qxk::cs::DivideExact;
    switch (code) {
    case 2:
        return eachPixel(in, 3, out, 4, count, [](const uint8_t *p, uint8_t *o) {
            qxk::cs::bgrToCmyk<DivideExact>(p[0], p[1], p[2], o);
        });
    case 3:
        return eachPixel(in, 3, out, 3, count, [](const uint8_t *p, uint8_t *o) {
            qxk::cs::bgrToHsv<DivideExact>(p[0], p[1], p[2], o);
        });
    case 4:
        return eachPixel(in, 3, out, 3, count, [](const uint8_t *p, uint8_t *o) {
            qxk::cs::bgrToHls<DivideExact>(p[0], p[1], p[2], o);
        });
    case 6:
        return eachPixel(in, 3, out, 3, count, [](const uint8_t *p, uint8_t *o) {
            qxk::cs::bgrToYcc(p[0], p[1], p[2], o);
        });
    default: std::memcpy(out, in, 3 * static_cast<size_t>(count));
    }
}

inline void referenceToBgr(int code, const uint8_t *in, uint8_t *out, int count) {
    switch (code) {
    case 2:
        return eachPixel(in, 4, out, 3, count, [](const uint8_t *p, uint8_t *o) {
            qxk::cs::cmykToBgr(p[0], p[1], p[2], p[3], o);
        });
    case 3:
        return eachPixel(in, 3, out, 3, count, [](const uint8_t *p, uint8_t *o) {
            qxk::cs::hsvToBgr(p[0], p[1], p[2], o);
        });
    case 4:
        return eachPixel(in, 3, out, 3, count, [](const uint8_t *p, uint8_t *o) {
            qxk::cs::hlsToBgr(p[0], p[1], p[2], o);
        });
    case 6:
        return eachPixel(in, 3, out, 3, count, [](const uint8_t *p, uint8_t *o) {
            qxk::cs::yccToBgr(p[0], p[1], p[2], o);
        });
    default: std::memcpy(out, in, 3 * static_cast<size_t>(count));
    }
}

}  // namespace cstest
