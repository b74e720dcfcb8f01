// Fast plane scatter and interleave: the stride fixed at compile time and
// the rows restrict-qualified, so the compiler vectorises the byte shuffles;
// built for baseline x86-64 and AVX2 (chosen once at run time). With AVX2,
// three planes go 32 pixels at a time through hand-written shuffles, about
// three times faster than the compiled loop. O(width).
#include "planes/plane_rows.h"

#include "planes/plane_shuffle3.h"
#include "qx_isa.h"

namespace qx {
namespace {


// Any Planes other than 4 takes the three-plane branch, and only the 4 branch reads rows[3], so
// callers with three planes may pass a three-element array. The restrict pointers promise that the
// pixels and the plane rows don't overlap; overlapping buffers would be undefined behaviour. A
// width of 0 does nothing.
template <int Planes>
QX_ALWAYS_INLINE void scatterBody(const uint8_t *__restrict pixels, int32_t width,
                                  uint8_t *const *rows) {
    uint8_t *__restrict r0 = rows[0];
    uint8_t *__restrict r1 = rows[1];
    uint8_t *__restrict r2 = rows[2];
    if constexpr (Planes == 4) {
        uint8_t *__restrict r3 = rows[3];
        for (int32_t x = 0; x < width; ++x) {
            // Widened before multiplying: in 32 bits, 4 * x would overflow from x = 536870912.
            const uint8_t *p = pixels + 4 * static_cast<int64_t>(x);
            r0[x] = p[0], r1[x] = p[1], r2[x] = p[2], r3[x] = p[3];
        }
    } else {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t *p = pixels + 3 * static_cast<int64_t>(x);
            r0[x] = p[0], r1[x] = p[1], r2[x] = p[2];
        }
    }
}

// The inverse of scatterBody, under the same rules: no overlap between planes and pixels, and
// rows[3] read only for four planes.
template <int Planes>
QX_ALWAYS_INLINE void interleaveBody(const uint8_t *const *rows, int32_t width,
                                     uint8_t *__restrict pixels) {
    const uint8_t *__restrict r0 = rows[0];
    const uint8_t *__restrict r1 = rows[1];
    const uint8_t *__restrict r2 = rows[2];
    if constexpr (Planes == 4) {
        const uint8_t *__restrict r3 = rows[3];
        for (int32_t x = 0; x < width; ++x) {
            uint8_t *p = pixels + 4 * static_cast<int64_t>(x);
            p[0] = r0[x], p[1] = r1[x], p[2] = r2[x], p[3] = r3[x];
        }
    } else {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t *p = pixels + 3 * static_cast<int64_t>(x);
            p[0] = r0[x], p[1] = r1[x], p[2] = r2[x];
        }
    }
}

template <int Planes>
void scatterBase(const uint8_t *pixels, int32_t width, uint8_t *const *rows) {
    scatterBody<Planes>(pixels, width, rows);
}
// The same loop as scatterBase, inlined here so that it is compiled with AVX2 allowed. Call it
// only after isaUses(Isa::Avx2) has said yes, since a processor without AVX2 would fault on it.
template <int Planes>
QX_TARGET_AVX2 void scatterAvx2(const uint8_t *pixels, int32_t width, uint8_t *const *rows) {
    scatterBody<Planes>(pixels, width, rows);
}
template <int Planes>
void interleaveBase(const uint8_t *const *rows, int32_t width, uint8_t *pixels) {
    interleaveBody<Planes>(rows, width, pixels);
}
template <int Planes>
QX_TARGET_AVX2 void interleaveAvx2(const uint8_t *const *rows, int32_t width, uint8_t *pixels) {
    interleaveBody<Planes>(rows, width, pixels);
}

}  // namespace

namespace {

// `stream` matters only for three planes with AVX2; the other paths use ordinary stores and give
// the same bytes.
void scatterWith(const uint8_t *pixels, int planes, int32_t width, uint8_t *const *rows,
                 bool stream) {
    const bool avx2 = isaUses(Isa::Avx2);
    if (planes == 4) {
        (avx2 ? scatterAvx2<4> : scatterBase<4>)(pixels, width, rows);
    } else {
        if (!avx2) return scatterBase<3>(pixels, width, rows);
        // Whole 32-pixel steps by shuffles, the head and the rest by the loop.
        int32_t head = 0;
        // With width 100 and streaming, if all three rows start 10 bytes before a 32-byte
        // boundary, head is 10 and steps start at 10 and 42, so done is 74. The loops below then
        // take pixels 0 to 9 and 74 to 99. Without streaming, head is 0 and the first loop does
        // nothing.
        const int32_t done = scatterThreeAvx2(pixels, width, rows, &head, stream);
        scatterAvx2<3>(pixels, head, rows);
        uint8_t *const rest[3] = {rows[0] + done, rows[1] + done, rows[2] + done};
        scatterAvx2<3>(pixels + 3 * static_cast<int64_t>(done), width - done, rest);
    }
}

}  // namespace

void scatterPlanes(const uint8_t *pixels, int planes, int32_t width, uint8_t *const *rows) {
    scatterWith(pixels, planes, width, rows, false);
}

void scatterPlanesStreaming(const uint8_t *pixels, int planes, int32_t width,
                            uint8_t *const *rows) {
    scatterWith(pixels, planes, width, rows, true);
}

namespace {

// There is no head here: the step routine streams only when `pixels` is already 32-byte aligned
// and otherwise falls back to ordinary stores.
void interleaveWith(const uint8_t *const *rows, int planes, int32_t width, uint8_t *pixels,
                    bool stream) {
    const bool avx2 = isaUses(Isa::Avx2);
    if (planes == 4) {
        (avx2 ? interleaveAvx2<4> : interleaveBase<4>)(rows, width, pixels);
    } else {
        if (!avx2) return interleaveBase<3>(rows, width, pixels);
        const int32_t done = interleaveThreeAvx2(rows, width, pixels, stream);
        // For width 70, done is 64: the last 6 pixels are read from plane byte 64 on and written
        // from pixel byte 192 on.
        const uint8_t *const rest[3] = {rows[0] + done, rows[1] + done, rows[2] + done};
        interleaveAvx2<3>(rest, width - done, pixels + 3 * static_cast<int64_t>(done));
    }
}

}  // namespace

void interleavePlanes(const uint8_t *const *rows, int planes, int32_t width, uint8_t *pixels) {
    interleaveWith(rows, planes, width, pixels, false);
}

void interleavePlanesStreaming(const uint8_t *const *rows, int planes, int32_t width,
                               uint8_t *pixels) {
    interleaveWith(rows, planes, width, pixels, true);
}

void scatterThreeRows(const uint8_t *pixels, ptrdiff_t pixelStep, int32_t width, int32_t count,
                      uint8_t *const *rows, ptrdiff_t rowStep) {
    // The AVX2 routine ends each row with a step starting at width - 32, which would lie before
    // the row if it were narrower than 32. Width 40 gives steps at 0 and 8.
    if (width >= 32 && isaUses(Isa::Avx2)) {
        return scatterThreeRowsAvx2(pixels, pixelStep, width, count, rows, rowStep);
    }
    // Row addresses are computed from row 0 each time, so negative steps work, and a step of 0 is
    // fine when count is 1.
    for (int32_t y = 0; y < count; ++y) {
        uint8_t *const at[3] = {rows[0] + y * rowStep, rows[1] + y * rowStep,
                                rows[2] + y * rowStep};
        scatterWith(pixels + y * pixelStep, 3, width, at, false);
    }
}

void interleaveThreeRows(const uint8_t *const *rows, const ptrdiff_t *rowSteps, int32_t width,
                         int32_t count, uint8_t *pixels, ptrdiff_t pixelStep) {
    // The same minimum width as for scatter; at exactly 32 the final step alone covers the row.
    if (width >= 32 && isaUses(Isa::Avx2)) {
        return interleaveThreeRowsAvx2(rows, rowSteps, width, count, pixels, pixelStep);
    }
    // Each plane advances by its own step, so the planes may differ in padding or row direction.
    for (int32_t y = 0; y < count; ++y) {
        const uint8_t *const at[3] = {rows[0] + y * rowSteps[0], rows[1] + y * rowSteps[1],
                                      rows[2] + y * rowSteps[2]};
        interleaveWith(at, 3, width, pixels + y * pixelStep, false);
    }
}

}  // namespace qx
