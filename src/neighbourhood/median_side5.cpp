// 5 x 5 median by sorted columns: per chunk of a row, every column of five
// sorted once for two output rows (their four common rows sorted once, the
// first and sixth row inserted), then 108 min/max operations per output
// vector on the five sorted columns of its window. Hot loop: byte min/max.
#include "neighbourhood/median_side5.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "qx_isa.h"

namespace qx {
namespace {

typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint8_t Bytes32 __attribute__((vector_size(32)));

enum Keep : uint8_t { Both, LowOnly, HighOnly };

struct Compare {
    Keep keep;
    uint8_t low, high;  // the low slot receives the minimum, the high one the maximum
};

// The 13th smallest of five sorted columns (slot 5·c + r holds rank r of
// column c). Made from Batcher's merges of the five columns (each padded to
// eight with maxima); then every compare dropped whose removal still leaves
// the right value on every 0/1 input with sorted columns (6^5 of them, which
// by the 0/1 principle covers every input with sorted columns), and every
// result no later compare reads left uncomputed. Its late use of the last
// column keeps fewer values live than a shorter variant that sorts ranks
// across columns first (100 operations, more spills, slower). Tests check
// all the 0/1 inputs.
constexpr Compare kNetwork[] = {
    {Both, 0, 5}, {Both, 1, 6}, {Both, 2, 7}, {Both, 3, 8}, {Both, 4, 9}, {Both, 10, 15},
    {Both, 11, 16}, {Both, 12, 17}, {Both, 13, 18}, {Both, 14, 19}, {Both, 4, 5},
    {Both, 14, 15}, {Both, 2, 4}, {Both, 3, 6}, {Both, 7, 5}, {Both, 12, 14}, {Both, 13, 16},
    {Both, 17, 15}, {Both, 1, 2}, {Both, 3, 4}, {Both, 6, 7}, {Both, 8, 5}, {Both, 11, 12},
    {Both, 13, 14}, {Both, 16, 17}, {Both, 18, 15}, {HighOnly, 0, 10}, {HighOnly, 1, 11},
    {HighOnly, 2, 12}, {HighOnly, 3, 13}, {Both, 4, 14}, {Both, 6, 16}, {LowOnly, 7, 17},
    {LowOnly, 8, 18}, {Both, 5, 15}, {Both, 9, 19}, {Both, 5, 10}, {Both, 9, 11},
    {HighOnly, 4, 5}, {HighOnly, 6, 9}, {Both, 7, 12}, {Both, 8, 13}, {Both, 14, 10},
    {Both, 16, 11}, {HighOnly, 7, 5}, {Both, 8, 9}, {Both, 12, 14}, {Both, 13, 16},
    {Both, 8, 5}, {Both, 9, 12}, {Both, 13, 14}, {LowOnly, 10, 20}, {LowOnly, 11, 21},
    {LowOnly, 15, 22}, {LowOnly, 19, 23}, {HighOnly, 5, 10}, {HighOnly, 9, 11},
    {LowOnly, 12, 15}, {LowOnly, 13, 19}, {LowOnly, 14, 24}, {HighOnly, 8, 13},
    {LowOnly, 14, 10}, {LowOnly, 16, 11}, {HighOnly, 12, 14}, {LowOnly, 13, 16},
    {HighOnly, 13, 14},
};
constexpr int kResult = 14;
constexpr size_t kCount = sizeof(kNetwork) / sizeof(kNetwork[0]);

// Macros rather than functions so that no vector is passed or returned by
// value (whose ABI would depend on the target).
#define QX_MIN(a, b) ((a) < (b) ? (a) : (b))
#define QX_MAX(a, b) ((a) < (b) ? (b) : (a))

template <Keep K, int L, int H, class V>
QX_ALWAYS_INLINE void apply(V *v) {
    const V a = v[L], b = v[H];
    if constexpr (K != HighOnly) v[L] = QX_MIN(a, b);
    if constexpr (K != LowOnly) v[H] = QX_MAX(a, b);
}

// The first compare that reads slot s: its value is loaded just before, so
// that few values are live at once (the compiler keeps loads where written).
constexpr size_t firstUse(int s) {
    for (size_t i = 0; i < kCount; ++i)
        if (kNetwork[i].low == s || kNetwork[i].high == s) return i;
    return kCount;
}

// Slot s = 5·c + r is rank r of window column c: plane r, c·B bytes on.
template <size_t I, int B, class V>
QX_ALWAYS_INLINE void step(V *v, const uint8_t *planes, size_t planeBytes) {
    constexpr Compare c = kNetwork[I];
    if constexpr (firstUse(c.low) == I)
        std::memcpy(&v[c.low], planes + (c.low % 5) * planeBytes + (c.low / 5) * B, sizeof(V));
    if constexpr (firstUse(c.high) == I)
        std::memcpy(&v[c.high], planes + (c.high % 5) * planeBytes + (c.high / 5) * B, sizeof(V));
    apply<c.keep, c.low, c.high>(v);
}

template <int B, class V, size_t... I>
QX_ALWAYS_INLINE void network(V *v, const uint8_t *planes, size_t planeBytes,
                              std::index_sequence<I...>) {
    (step<I, B>(v, planes, planeBytes), ...);
}

template <class V>
QX_ALWAYS_INLINE void exchange(V &a, V &b) {
    const V low = QX_MIN(a, b);
    b = QX_MAX(a, b);
    a = low;
}

// Stores the five sorted values of x and the sorted s0 ≤ .. ≤ s3, rank r at
// plane + r·planeBytes.
template <class V>
QX_ALWAYS_INLINE void insertAndStore(const V &inserted, const V *s, uint8_t *plane,
                                     size_t planeBytes) {
    V x = inserted;
    for (int r = 0; r < 4; ++r) {
        const V low = QX_MIN(x, s[r]);
        x = QX_MAX(x, s[r]);
        std::memcpy(plane + static_cast<size_t>(r) * planeBytes, &low, sizeof(V));
    }
    std::memcpy(plane + 4 * planeBytes, &x, sizeof(V));
}

// The sorted columns at byte `at` of the rows, for both output rows: planes
// 0 .. 4 for rows 0 .. 4, planes 5 .. 9 for rows 1 .. 5.
template <class V>
QX_ALWAYS_INLINE void sortColumns(const uint8_t *const *rows, ptrdiff_t at,
                                  uint8_t *planes, size_t planeBytes) {
    V first, s[4], last;
    std::memcpy(&first, rows[0] + at, sizeof(V));
    for (int t = 0; t < 4; ++t) std::memcpy(&s[t], rows[t + 1] + at, sizeof(V));
    std::memcpy(&last, rows[5] + at, sizeof(V));
    exchange(s[0], s[1]);
    exchange(s[2], s[3]);
    exchange(s[0], s[2]);
    exchange(s[1], s[3]);
    exchange(s[1], s[2]);
    insertAndStore(first, s, planes, planeBytes);
    insertAndStore(last, s, planes + 5 * planeBytes, planeBytes);
}

// One output vector from the five planes: column c of its window starts
// c·B bytes after it.
template <class V, int B>
QX_ALWAYS_INLINE void selectBlock(const uint8_t *planes, size_t planeBytes,
                                  uint8_t *out) {
    V v[25];
    network<B>(v, planes, planeBytes, std::make_index_sequence<kCount>());
    std::memcpy(out, &v[kResult], sizeof(V));
}

// Rows of at least sizeof(V) bytes (or V a single byte), in chunks whose
// sorted columns stay in the first-level cache.
template <class V, int B>
QX_ALWAYS_INLINE void rows2(const uint8_t *const *rows, uint8_t *top,
                            uint8_t *bottom, size_t bytes) {
    constexpr size_t width = sizeof(V), chunk = 512, planeBytes = chunk + 4 * B;
    uint8_t planes[10 * planeBytes];
    for (size_t c0 = 0; c0 < bytes; c0 += chunk) {
        size_t start = c0, len = std::min(chunk, bytes - c0);
        if (len < width) {
            start = bytes - width;
            len = width;
        }
        // Vectors over [0, n), the last placed back at n − width (recomputed
        // bytes are harmless: outputs never alias inputs). Plain loops: a
        // lambda would not inherit the caller's target.
        const ptrdiff_t from = static_cast<ptrdiff_t>(start) - 2 * B;
        const size_t columns = len + 4 * B;
        for (size_t j = 0;; j += width) {
            j = std::min(j, columns - width);
            sortColumns<V>(rows, from + static_cast<ptrdiff_t>(j), planes + j, planeBytes);
            if (j + width == columns) break;
        }
        for (size_t j = 0;; j += width) {
            j = std::min(j, len - width);
            selectBlock<V, B>(planes + j, planeBytes, top + start + j);
            selectBlock<V, B>(planes + 5 * planeBytes + j, planeBytes, bottom + start + j);
            if (j + width == len) break;
        }
    }
}

template <int B>
void rowsDefault(const uint8_t *const *rows, uint8_t *top, uint8_t *bottom, size_t bytes) {
    if (bytes < sizeof(Bytes16))
        rows2<uint8_t, B>(rows, top, bottom, bytes);
    else
        rows2<Bytes16, B>(rows, top, bottom, bytes);
}

template <int B>
QX_TARGET_AVX2 void rowsAvx2(const uint8_t *const *rows, uint8_t *top,
                             uint8_t *bottom, size_t bytes) {
    if (bytes < sizeof(Bytes32))
        rows2<uint8_t, B>(rows, top, bottom, bytes);
    else
        rows2<Bytes32, B>(rows, top, bottom, bytes);
}

#undef QX_MAX
#undef QX_MIN

}  // namespace

void median25Rows2(const uint8_t *const *rows, uint8_t *top, uint8_t *bottom, size_t bytes,
                   int bytesPerPixel) {
    const bool avx2 = isaUses(Isa::Avx2);
    if (bytesPerPixel == 1)
        (avx2 ? rowsAvx2<1> : rowsDefault<1>)(rows, top, bottom, bytes);
    else
        (avx2 ? rowsAvx2<3> : rowsDefault<3>)(rows, top, bottom, bytes);
}

uint8_t medianOfSortedColumns5(const uint8_t *columns) {
    // Slot 5·c + r at columns[r + 5·c]: one-byte planes, columns 5 bytes apart.
    uint8_t out;
    selectBlock<uint8_t, 5>(columns, 1, &out);
    return out;
}

}  // namespace qx
