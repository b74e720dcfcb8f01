// Helpers of the colour-plane tests: plane descriptors released at scope
// end, stored rows of a descriptor, and one colour through a colour space.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qxkrn.h"
#include "qxkrn_diag.h"
#include "qxtest.h"

namespace planetest {

// Four caller descriptors for planes; the allocated ones are discarded at
// scope end. p holds their addresses (a test may change them).
struct PlaneSet {
    BitmapDescriptor d[4]{};
    BitmapDescriptor *p[4] = {&d[0], &d[1], &d[2], &d[3]};
    PlaneSet() = default;
    PlaneSet(const PlaneSet &) = delete;
    PlaneSet &operator=(const PlaneSet &) = delete;
    ~PlaneSet() { discard(); }
    void discard() {
        for (auto &plane : d)
            if (plane.Flags & ZO_FLAG_ALLOCATED) Zo_DiscardBitmap(&plane);
    }
    int allocated() const {
        int n = 0;
        for (const auto &plane : d) n += (plane.Flags & ZO_FLAG_ALLOCATED) ? 1 : 0;
        return n;
    }
    bool unlocked() const {
        for (const auto &plane : d)
            if ((plane.Flags & ZO_FLAG_ALLOCATED) && Zo_GetBitmapLockCount(&plane) != 0)
                return false;
        return true;
    }
};

// One caller descriptor for a created bitmap, discarded at scope end.
struct Created {
    BitmapDescriptor d{};
    Created() = default;
    Created(const Created &) = delete;
    Created &operator=(const Created &) = delete;
    ~Created() {
        if (d.Flags & ZO_FLAG_ALLOCATED) Zo_DiscardBitmap(&d);
    }
};

// Stored row y of a bitmap, BytesPerLine bytes.
inline std::vector<uint8_t> storedRow(const BitmapDescriptor &b, int32_t y) {
    std::vector<uint8_t> bytes(static_cast<size_t>(b.BytesPerLine));
    EXPECT_EQ(Zo_ReadBitmapRow(&b, bytes.data(), y, static_cast<uint32_t>(bytes.size())),
              b.BytesPerLine);
    return bytes;
}

// Row y as displayed (y = 0 at the top).
inline std::vector<uint8_t> shownRow(const BitmapDescriptor &b, int32_t y) {
    return storedRow(b, b.RowDirection == ZO_ROWS_BOTTOM_UP ? b.Height - 1 - y : y);
}

// The components of one colour in a colour space, by the kernel's conversion.
inline std::vector<uint8_t> inSpace(const qxtest::Rgb &c, int32_t code) {
    const uint8_t bgr[3] = {c.b, c.g, c.r};
    std::vector<uint8_t> out(4);
    EXPECT_EQ(Zo_ConvertRowColorSpace(bgr, out.data(), 1, 0, code), RC_SUCCESS);
    return out;
}

// Colour-space code and plane count of each plane kind.
struct Kind {
    uint32_t kind;
    int32_t code;
    int planes;
};
inline const Kind kKinds[] = {{0, 0, 3}, {1, 2, 4}, {2, 3, 3}, {3, 4, 3}, {4, 6, 3}};

}  // namespace planetest
