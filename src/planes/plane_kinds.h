// The plane kinds shared by separation and merge: for each kind the kernel's
// colour-space code and the number of planes, which is also the number of
// bytes of a converted pixel (component j goes to plane j). O(1).
#pragma once

#include <cstdint>

namespace qx {

struct PlaneKind {
    int32_t space;  // code for Zo_ConvertRowColorSpace
    int planes;     // 3, or 4 for CMYK
};

constexpr int kMaxPlanes = 4;

// False for a kind above 4.
inline bool lookUpPlaneKind(uint32_t kind, PlaneKind &out) {
    static constexpr PlaneKind kinds[] = {{0, 3}, {2, 4}, {3, 3}, {4, 3}, {6, 3}};
    if (kind >= sizeof kinds / sizeof kinds[0]) return false;
    out = kinds[kind];
    return true;
}

}  // namespace qx
