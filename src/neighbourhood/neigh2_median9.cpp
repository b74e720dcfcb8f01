// 3 x 3 median of whole rows, 16 or 32 bytes at a time: each column of three
// is sorted once per chunk (shared by the three windows that use it), and the
// fifth smallest is the median of (largest low, median of middles, smallest
// high). Hot loop: 18 byte min/max per vector, no branch.
#include "neighbourhood/neigh2_median9.h"

#include <algorithm>
#include <cstring>

#include "neighbourhood/neigh2_dispatch.h"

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
// and the smallest high. V is a vector of bytes or a single byte.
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

// Bytes [i, i + sizeof(V)) of the output.
template <class V, int B, bool Despeckle>
[[gnu::always_inline]] inline void block(const Rows3 &rows, uint8_t *out, size_t i) {
    V median;
    QX_MEDIAN9(V, rows.previous, rows.current, rows.next, i, B, median);
    if constexpr (Despeckle) {
        V s;
        std::memcpy(&s, rows.current + i, sizeof(V));
        const V distance = QX_MAX(s, median) - QX_MIN(s, median);
        const V threshold = V{} + 128;
        median = distance > threshold ? median : s;
    }
    std::memcpy(out + i, &median, sizeof(V));
}

constexpr size_t Chunk = 512;

// Output bytes [begin, begin + count), count between one vector and Chunk:
// the columns of three that these windows use are sorted once into low,
// middle and high rows, then each window combines three neighbouring columns.
template <class V, int B, bool Despeckle>
[[gnu::always_inline]] inline void chunk(const Rows3 &rows, uint8_t *out, size_t begin,
                                         size_t count) {
    constexpr size_t width = sizeof(V);
    uint8_t lo[Chunk + 2 * B], mid[Chunk + 2 * B], hi[Chunk + 2 * B];
    const size_t columns = count + 2 * B;
    const ptrdiff_t first = static_cast<ptrdiff_t>(begin) - B;  // the pad before pixel 0 at first
    auto sortAt = [&](size_t j) __attribute__((always_inline)) {
        V a, b, d;
        std::memcpy(&a, rows.previous + first + static_cast<ptrdiff_t>(j), width);
        std::memcpy(&b, rows.current + first + static_cast<ptrdiff_t>(j), width);
        std::memcpy(&d, rows.next + first + static_cast<ptrdiff_t>(j), width);
        const V small = QX_MIN(a, b), large = QX_MAX(a, b);
        const V l = QX_MIN(small, d), h = QX_MAX(large, d), m = QX_MAX(small, QX_MIN(large, d));
        std::memcpy(lo + j, &l, width);
        std::memcpy(hi + j, &h, width);
        std::memcpy(mid + j, &m, width);
    };
    auto combineAt = [&](size_t i) __attribute__((always_inline)) {
        V l0, l1, l2, m0, m1, m2, h0, h1, h2;
        std::memcpy(&l0, lo + i, width);
        std::memcpy(&l1, lo + i + B, width);
        std::memcpy(&l2, lo + i + 2 * B, width);
        std::memcpy(&m0, mid + i, width);
        std::memcpy(&m1, mid + i + B, width);
        std::memcpy(&m2, mid + i + 2 * B, width);
        std::memcpy(&h0, hi + i, width);
        std::memcpy(&h1, hi + i + B, width);
        std::memcpy(&h2, hi + i + 2 * B, width);
        const V l = QX_MAX(QX_MAX(l0, l1), l2), h = QX_MIN(QX_MIN(h0, h1), h2);
        const V m = QX_MED3(m0, m1, m2);
        V median = QX_MED3(l, m, h);
        if constexpr (Despeckle) {
            V s;
            std::memcpy(&s, rows.current + begin + i, width);
            const V distance = QX_MAX(s, median) - QX_MIN(s, median);
            median = distance > (V{} + 128) ? median : s;
        }
        std::memcpy(out + begin + i, &median, width);
    };
    size_t j = 0;
    for (; j + width <= columns; j += width) sortAt(j);
    if (j < columns) sortAt(columns - width);
    size_t i = 0;
    for (; i + width <= count; i += width) combineAt(i);
    if (i < count) combineAt(count - width);
}

// Rows of at least one vector in chunks (a last piece shorter than a vector
// widened back over bytes already done); shorter rows byte by byte.
template <class V, int B, bool Despeckle>
[[gnu::always_inline]] inline void row(const Rows3 &rows, uint8_t *out, size_t bytes) {
    constexpr size_t width = sizeof(V);
    if (bytes < width) {
        for (size_t i = 0; i < bytes; ++i) block<uint8_t, B, Despeckle>(rows, out, i);
        return;
    }
    for (size_t begin = 0; begin < bytes; begin += Chunk) {
        const size_t count = std::max(width, std::min(Chunk, bytes - begin));
        chunk<V, B, Despeckle>(rows, out, std::min(begin, bytes - width), count);
    }
}

template <bool Despeckle>
void rowDefault(const Rows3 &rows, uint8_t *out, size_t bytes, int b) {
    if (b == 1)
        row<Bytes16, 1, Despeckle>(rows, out, bytes);
    else
        row<Bytes16, 3, Despeckle>(rows, out, bytes);
}

template <bool Despeckle>
__attribute__((target("avx2"))) void rowAvx2(const Rows3 &rows, uint8_t *out, size_t bytes, int b) {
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
    if (useAvx2Kernels())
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
