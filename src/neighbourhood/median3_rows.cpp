// 3 x 3 median of whole rows, 16 or 32 bytes at a time, all in registers:
// each column of three sorted (two output rows at once share the sort of
// their two common rows), then the fifth smallest is the median of (largest
// low, median of middles, smallest high). Hot loop: byte min/max, no branch.
#include "neighbourhood/median3_rows.h"

#include <algorithm>
#include <cstring>

#include "qx_isa.h"

namespace qx {
namespace {

// Vectors of 16 or 32 bytes; the operations are macros so that no vector
// crosses a function boundary (whose ABI would depend on the target).
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint8_t Bytes32 __attribute__((vector_size(32)));

#define QX_MIN(a, b) ((a) < (b) ? (a) : (b))
#define QX_MAX(a, b) ((a) < (b) ? (b) : (a))
#define QX_MED3(a, b, c) QX_MAX(QX_MIN(a, b), QX_MIN(QX_MAX(a, b), c))

// Fifth smallest of the window of byte i, each column sorted (low, middle,
// high) and the median taken of the largest low, the middle of the middles
// and the smallest high. V is a vector of bytes or a single byte. Reloading
// the rows at i - B, i, i + B costs fewer loads than keeping sorted columns
// in memory for the neighbouring windows.
#define QX_MEDIAN9(V, p, c, n, i, B, result)                                \
    do {                                                                    \
        V lo[3], mid[3], hi[3];                                             \
        for (int k = 0; k < 3; ++k) {                                       \
            const ptrdiff_t at = static_cast<ptrdiff_t>(i) + (k - 1) * (B); \
            V a, b, d;                                                      \
            std::memcpy(&a, (p) + at, sizeof(V));                           \
            std::memcpy(&b, (c) + at, sizeof(V));                           \
            std::memcpy(&d, (n) + at, sizeof(V));                           \
            const V small = QX_MIN(a, b), large = QX_MAX(a, b);             \
            lo[k] = QX_MIN(small, d);                                       \
            hi[k] = QX_MAX(large, d);                                       \
            mid[k] = QX_MAX(small, QX_MIN(large, d));                       \
        }                                                                   \
        const V l = QX_MAX(QX_MAX(lo[0], lo[1]), lo[2]);                    \
        const V h = QX_MIN(QX_MIN(hi[0], hi[1]), hi[2]);                    \
        const V m = QX_MED3(mid[0], mid[1], mid[2]);                        \
        result = QX_MED3(l, m, h);                                          \
    } while (0)

// The same for byte i of two output rows at once: rows r1, r2 are the two
// rows both windows share, r0 is the top window's first row and r3 the
// bottom window's last. Each column's r1, r2 pair is sorted once for both.
#define QX_MEDIAN9_PAIR(V, r0, r1, r2, r3, i, B, top, bottom)              \
    do {                                                                    \
        V lo0[3], mid0[3], hi0[3], lo1[3], mid1[3], hi1[3];                 \
        for (int k = 0; k < 3; ++k) {                                       \
            const ptrdiff_t at = static_cast<ptrdiff_t>(i) + (k - 1) * (B); \
            V a, b, c, d;                                                   \
            std::memcpy(&a, (r0) + at, sizeof(V));                          \
            std::memcpy(&b, (r1) + at, sizeof(V));                          \
            std::memcpy(&c, (r2) + at, sizeof(V));                          \
            std::memcpy(&d, (r3) + at, sizeof(V));                          \
            const V small = QX_MIN(b, c), large = QX_MAX(b, c);             \
            lo0[k] = QX_MIN(small, a);                                      \
            hi0[k] = QX_MAX(large, a);                                      \
            mid0[k] = QX_MAX(small, QX_MIN(large, a));                      \
            lo1[k] = QX_MIN(small, d);                                      \
            hi1[k] = QX_MAX(large, d);                                      \
            mid1[k] = QX_MAX(small, QX_MIN(large, d));                      \
        }                                                                   \
        top = QX_MED3(QX_MAX(QX_MAX(lo0[0], lo0[1]), lo0[2]),               \
                      QX_MED3(mid0[0], mid0[1], mid0[2]),                   \
                      QX_MIN(QX_MIN(hi0[0], hi0[1]), hi0[2]));              \
        bottom = QX_MED3(QX_MAX(QX_MAX(lo1[0], lo1[1]), lo1[2]),            \
                         QX_MED3(mid1[0], mid1[1], mid1[2]),                \
                         QX_MIN(QX_MIN(hi1[0], hi1[1]), hi1[2]));           \
    } while (0)

// A sample kept unless it differs from its median by more than 128.
template <class V>
QX_ALWAYS_INLINE void keepUnlessSpeck(const uint8_t *sample, V &median) {
    V s;
    std::memcpy(&s, sample, sizeof(V));
    const V distance = QX_MAX(s, median) - QX_MIN(s, median);
    const V threshold = V{} + 128;
    median = distance > threshold ? median : s;
}

// Bytes [i, i + sizeof(V)) of the output.
template <class V, int B, bool Despeckle>
QX_ALWAYS_INLINE void block(const Rows3 &rows, uint8_t *out, size_t i) {
    V median;
    QX_MEDIAN9(V, rows.previous, rows.current, rows.next, i, B, median);
    if constexpr (Despeckle) keepUnlessSpeck(rows.current + i, median);
    std::memcpy(out + i, &median, sizeof(V));
}

// Bytes [i, i + sizeof(V)) of both output rows.
template <class V, int B, bool Despeckle>
QX_ALWAYS_INLINE void pairBlock(const Rows4 &rows, uint8_t *top, uint8_t *bottom,
                                size_t i) {
    V first, second;
    QX_MEDIAN9_PAIR(V, rows.above, rows.first, rows.second, rows.below, i, B, first, second);
    if constexpr (Despeckle) {
        keepUnlessSpeck(rows.first + i, first);
        keepUnlessSpeck(rows.second + i, second);
    }
    std::memcpy(top + i, &first, sizeof(V));
    std::memcpy(bottom + i, &second, sizeof(V));
}

// Rows of at least one vector by whole vectors, the last one placed back
// over bytes already done (outputs never alias the rows); shorter rows byte
// by byte.
template <class V, int B, bool Despeckle>
QX_ALWAYS_INLINE void row(const Rows3 &rows, uint8_t *out, size_t bytes) {
    constexpr size_t width = sizeof(V);
    if (bytes < width) {
        for (size_t i = 0; i < bytes; ++i) block<uint8_t, B, Despeckle>(rows, out, i);
        return;
    }
    size_t i = 0;
    for (; i + width <= bytes; i += width) block<V, B, Despeckle>(rows, out, i);
    if (i < bytes) block<V, B, Despeckle>(rows, out, bytes - width);
}

template <class V, int B, bool Despeckle>
QX_ALWAYS_INLINE void pairRow(const Rows4 &rows, uint8_t *top, uint8_t *bottom,
                              size_t bytes) {
    constexpr size_t width = sizeof(V);
    if (bytes < width) {
        for (size_t i = 0; i < bytes; ++i) pairBlock<uint8_t, B, Despeckle>(rows, top, bottom, i);
        return;
    }
    size_t i = 0;
    for (; i + width <= bytes; i += width) pairBlock<V, B, Despeckle>(rows, top, bottom, i);
    if (i < bytes) pairBlock<V, B, Despeckle>(rows, top, bottom, bytes - width);
}

template <bool Despeckle>
void pairDefault(const Rows4 &rows, uint8_t *top, uint8_t *bottom, size_t bytes, int b) {
    if (b == 1)
        pairRow<Bytes16, 1, Despeckle>(rows, top, bottom, bytes);
    else
        pairRow<Bytes16, 3, Despeckle>(rows, top, bottom, bytes);
}

template <bool Despeckle>
QX_TARGET_AVX2 void pairAvx2(const Rows4 &rows, uint8_t *top, uint8_t *bottom,
                             size_t bytes, int b) {
    if (b == 1)
        pairRow<Bytes32, 1, Despeckle>(rows, top, bottom, bytes);
    else
        pairRow<Bytes32, 3, Despeckle>(rows, top, bottom, bytes);
}

template <bool Despeckle>
void rowDefault(const Rows3 &rows, uint8_t *out, size_t bytes, int b) {
    if (b == 1)
        row<Bytes16, 1, Despeckle>(rows, out, bytes);
    else
        row<Bytes16, 3, Despeckle>(rows, out, bytes);
}

template <bool Despeckle>
QX_TARGET_AVX2 void rowAvx2(const Rows3 &rows, uint8_t *out, size_t bytes, int b) {
    if (b == 1)
        row<Bytes32, 1, Despeckle>(rows, out, bytes);
    else
        row<Bytes32, 3, Despeckle>(rows, out, bytes);
}

template <bool Despeckle>
void dispatch(const Rows3 &rows, uint8_t *out, size_t bytes, int b) {
    if (b != 1 && b != 3) {
        if constexpr (Despeckle)
            despeckleRowPlain(rows, out, bytes, b);
        else
            median9RowPlain(rows, out, bytes, b);
        return;
    }
    if (isaUses(Isa::Avx2))
        rowAvx2<Despeckle>(rows, out, bytes, b);
    else
        rowDefault<Despeckle>(rows, out, bytes, b);
}

uint8_t sortedFifth(const Rows3 &rows, size_t i, int b) {
    uint8_t v[9];
    const ptrdiff_t d = b;
    const uint8_t *r[3] = {rows.previous, rows.current, rows.next};
    for (int k = 0; k < 3; ++k) {
        v[3 * k] = r[k][static_cast<ptrdiff_t>(i) - d];
        v[3 * k + 1] = r[k][i];
        v[3 * k + 2] = r[k][i + static_cast<size_t>(b)];
    }
    std::sort(v, v + 9);
    return v[4];
}

#undef QX_MEDIAN9_PAIR
#undef QX_MEDIAN9
#undef QX_MED3
#undef QX_MAX
#undef QX_MIN

}  // namespace

void median9Row(const Rows3 &rows, uint8_t *out, size_t bytes, int bytesPerPixel) {
    dispatch<false>(rows, out, bytes, bytesPerPixel);
}

void despeckleRow(const Rows3 &rows, uint8_t *out, size_t bytes, int bytesPerPixel) {
    dispatch<true>(rows, out, bytes, bytesPerPixel);
}

void median9Rows2(const Rows4 &rows, uint8_t *top, uint8_t *bottom, size_t bytes,
                  int bytesPerPixel) {
    if (bytesPerPixel != 1 && bytesPerPixel != 3) {
        median9Rows2Plain(rows, top, bottom, bytes, bytesPerPixel);
        return;
    }
    if (isaUses(Isa::Avx2))
        pairAvx2<false>(rows, top, bottom, bytes, bytesPerPixel);
    else
        pairDefault<false>(rows, top, bottom, bytes, bytesPerPixel);
}

void despeckleRows2(const Rows4 &rows, uint8_t *top, uint8_t *bottom, size_t bytes,
                    int bytesPerPixel) {
    if (bytesPerPixel != 1 && bytesPerPixel != 3) {
        despeckleRowPlain({rows.above, rows.first, rows.second}, top, bytes, bytesPerPixel);
        despeckleRowPlain({rows.first, rows.second, rows.below}, bottom, bytes, bytesPerPixel);
        return;
    }
    if (isaUses(Isa::Avx2))
        pairAvx2<true>(rows, top, bottom, bytes, bytesPerPixel);
    else
        pairDefault<true>(rows, top, bottom, bytes, bytesPerPixel);
}

void median9Rows2Plain(const Rows4 &rows, uint8_t *top, uint8_t *bottom, size_t bytes,
                       int bytesPerPixel) {
    median9RowPlain(Rows3{rows.above, rows.first, rows.second}, top, bytes, bytesPerPixel);
    median9RowPlain(Rows3{rows.first, rows.second, rows.below}, bottom, bytes, bytesPerPixel);
}

void median9RowPlain(const Rows3 &rows, uint8_t *out, size_t bytes, int bytesPerPixel) {
    for (size_t i = 0; i < bytes; ++i) out[i] = sortedFifth(rows, i, bytesPerPixel);
}

void despeckleRowPlain(const Rows3 &rows, uint8_t *out, size_t bytes, int bytesPerPixel) {
    for (size_t i = 0; i < bytes; ++i) {
        const int s = rows.current[i];
        const int m = sortedFifth(rows, i, bytesPerPixel);
        out[i] = static_cast<uint8_t>((s > m ? s - m : m - s) > 128 ? m : s);
    }
}

}  // namespace qx
