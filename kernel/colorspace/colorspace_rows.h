// Row kernels of the colour spaces: for each code, blue-green-red pixels to
// the space and back, O(count) with a straight loop over pixels. Built for
// baseline x86-64 and AVX2; the processor decides once which one serves.
#pragma once

#include <cstdint>

namespace qxk::cs {

// count pixels from in to out; in and out never overlap.
using SpaceRow = void (*)(const uint8_t *__restrict in, uint8_t *__restrict out, int count);

struct SpaceRows {
    SpaceRow fromBgr = nullptr;  // 3 bytes in, `bytes` bytes out
    SpaceRow toBgr = nullptr;    // `bytes` bytes in, 3 bytes out
    int bytes = 0;               // bytes per pixel of the space; 0 = unknown code
};

// Codes: 0 blue-green-red (no kernels), 2 CMYK, 3 HSV, 4 HLS, 6 YCbCr.
inline int spaceBytes(int code) {
    switch (code) {
    case 0:
    case 3:
    case 4:
    case 6: return 3;
    case 2: return 4;
    default: return 0;
    }
}

SpaceRows cmykRows();
SpaceRows hsvRows();
SpaceRows hlsRows();
SpaceRows yccRows();

// The kernels of a code other than 0; bytes 0 for an unknown one.
inline SpaceRows spaceRows(int code) {
    switch (code) {
    case 2: return cmykRows();
    case 3: return hsvRows();
    case 4: return hlsRows();
    case 6: return yccRows();
    default: return {};
    }
}

}  // namespace qxk::cs
