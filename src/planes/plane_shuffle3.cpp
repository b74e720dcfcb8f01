// Three-plane scatter and interleave by byte shuffles. Each 128-bit lane
// holds 16 pixels: 48 interleaved bytes are three 16-byte parts, and every
// part byte comes from one plane byte of the same lane, so a part is the OR
// of three in-lane shuffles. Lane permutes move parts to and from memory.
#include "planes/plane_shuffle3.h"

#include <algorithm>

#include "qx_isa.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace qx {
namespace {

// Interleave masks: byte k of part p is component (16p + k) % 3 of pixel
// (16p + k) / 3; plane c's mask takes that pixel where the component is c.
struct InterleaveMasks {
    alignas(16) uint8_t m[3][3][16];  // [part][plane][byte]
    constexpr InterleaveMasks() : m{} {
        for (int p = 0; p < 3; ++p)
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 16; ++k) {
                    const int g = 16 * p + k;
                    m[p][c][k] = static_cast<uint8_t>(g % 3 == c ? g / 3 : 0x80);
                }
    }
};

// Scatter masks: byte x of plane c is byte 3x + c of the 48, which lies in
// part (3x + c) / 16 at (3x + c) % 16.
struct ScatterMasks {
    alignas(16) uint8_t m[3][3][16];  // [plane][part][byte]
    constexpr ScatterMasks() : m{} {
        for (int c = 0; c < 3; ++c)
            for (int p = 0; p < 3; ++p)
                for (int x = 0; x < 16; ++x) {
                    const int g = 3 * x + c;
                    m[c][p][x] = static_cast<uint8_t>(g / 16 == p ? g % 16 : 0x80);
                }
    }
};

constexpr InterleaveMasks kInterleave;
constexpr ScatterMasks kScatter;

QX_TARGET_AVX2 inline __m256i mask(const uint8_t *bytes) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(bytes)));
}

}  // namespace

namespace {

template <bool Stream>
QX_TARGET_AVX2 inline void put(uint8_t *at, __m256i v) {
    if constexpr (Stream) {
        _mm256_stream_si256(reinterpret_cast<__m256i *>(at), v);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(at), v);
    }
}

// Pixels 0..31 of `in` into the three plane rows.
template <bool Stream>
QX_TARGET_AVX2 QX_ALWAYS_INLINE void scatterStep(const uint8_t *in, uint8_t *r0, uint8_t *r1,
                                                 uint8_t *r2, const __m256i (&m)[3][3]) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 64));
    // Part p of pixels 0-15 in the low lane, of pixels 16-31 in the high.
    const __m256i part0 = _mm256_permute2x128_si256(a, b, 0x30);
    const __m256i part1 = _mm256_permute2x128_si256(a, c, 0x21);
    const __m256i part2 = _mm256_permute2x128_si256(b, c, 0x30);
    uint8_t *const out[3] = {r0, r1, r2};
    for (int j = 0; j < 3; ++j) {
        const __m256i v = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(part0, m[j][0]),
                                                          _mm256_shuffle_epi8(part1, m[j][1])),
                                          _mm256_shuffle_epi8(part2, m[j][2]));
        put<Stream>(out[j], v);
    }
}

// Pixels 0..31 of the three plane rows into `out` (96 bytes).
template <bool Stream>
QX_TARGET_AVX2 QX_ALWAYS_INLINE void interleaveStep(const uint8_t *r0, const uint8_t *r1,
                                                    const uint8_t *r2, uint8_t *out,
                                                    const __m256i (&m)[3][3]) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r0));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r1));
    const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r2));
    __m256i part[3];
    for (int p = 0; p < 3; ++p) {
        part[p] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(v0, m[p][0]),
                                                  _mm256_shuffle_epi8(v1, m[p][1])),
                                  _mm256_shuffle_epi8(v2, m[p][2]));
    }
    put<Stream>(out, _mm256_permute2x128_si256(part[0], part[1], 0x20));
    put<Stream>(out + 32, _mm256_permute2x128_si256(part[2], part[0], 0x30));
    put<Stream>(out + 64, _mm256_permute2x128_si256(part[1], part[2], 0x31));
}

QX_TARGET_AVX2 inline void scatterMasks(__m256i (&m)[3][3]) {
    for (int c = 0; c < 3; ++c)
        for (int p = 0; p < 3; ++p) m[c][p] = mask(kScatter.m[c][p]);
}

QX_TARGET_AVX2 inline void interleaveMasks(__m256i (&m)[3][3]) {
    for (int p = 0; p < 3; ++p)
        for (int c = 0; c < 3; ++c) m[p][c] = mask(kInterleave.m[p][c]);
}

// Pixels from..width - 32 by whole 32-pixel steps; returns the first not done.
template <bool Stream>
QX_TARGET_AVX2 int32_t scatterThree(const uint8_t *pixels, int32_t from, int32_t width,
                                    uint8_t *const *rows) {
    __m256i m[3][3];
    scatterMasks(m);
    int32_t x = from;
    for (; x + 32 <= width; x += 32) {
        scatterStep<Stream>(pixels + 3 * static_cast<int64_t>(x), rows[0] + x, rows[1] + x,
                            rows[2] + x, m);
    }
    if constexpr (Stream) _mm_sfence();
    return x;
}

}  // namespace

int32_t scatterThreeAvx2(const uint8_t *pixels, int32_t width, uint8_t *const *rows,
                         int32_t *head, bool stream) {
    *head = 0;
    if (stream) {
        // Streaming stores need 32-byte aligned plane bytes: the pixels before
        // the first boundary are left to the caller, when all three rows
        // reach it at the same pixel.
        const auto offset = [](const uint8_t *row) {
            return static_cast<int32_t>((32 - (reinterpret_cast<uintptr_t>(row) & 31)) & 31);
        };
        const int32_t first = offset(rows[0]);
        if (first == offset(rows[1]) && first == offset(rows[2]) && first < width) {
            *head = first;
            return scatterThree<true>(pixels, first, width, rows);
        }
    }
    return scatterThree<false>(pixels, 0, width, rows);
}

namespace {

template <bool Stream>
QX_TARGET_AVX2 int32_t interleaveThree(const uint8_t *const *rows,
                                       int32_t width, uint8_t *pixels) {
    __m256i m[3][3];
    interleaveMasks(m);
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        interleaveStep<Stream>(rows[0] + x, rows[1] + x, rows[2] + x,
                               pixels + 3 * static_cast<int64_t>(x), m);
    }
    if constexpr (Stream) _mm_sfence();
    return x;
}

}  // namespace

int32_t interleaveThreeAvx2(const uint8_t *const *rows, int32_t width, uint8_t *pixels,
                            bool stream) {
    // Streaming stores need 32-byte aligned pixels; steps of 96 bytes keep them so.
    if (stream && (reinterpret_cast<uintptr_t>(pixels) & 31) == 0) {
        return interleaveThree<true>(rows, width, pixels);
    }
    return interleaveThree<false>(rows, width, pixels);
}

// Row after row, the last step of each row moved back to end at the row's
// end: it covers pixels already done and stores the same bytes again, so no
// row needs a scalar tail.
QX_TARGET_AVX2 void scatterThreeRowsAvx2(const uint8_t *pixels, ptrdiff_t pixelStep,
                                         int32_t width, int32_t count, uint8_t *const *rows,
                                         ptrdiff_t rowStep) {
    __m256i m[3][3];
    scatterMasks(m);
    const int32_t last = width - 32;
    for (int32_t y = 0; y < count; ++y) {
        const uint8_t *in = pixels + y * pixelStep;
        uint8_t *r0 = rows[0] + y * rowStep, *r1 = rows[1] + y * rowStep,
                *r2 = rows[2] + y * rowStep;
        for (int32_t x = 0; x < last; x += 32) {
            scatterStep<false>(in + 3 * static_cast<int64_t>(x), r0 + x, r1 + x, r2 + x, m);
        }
        scatterStep<false>(in + 3 * static_cast<int64_t>(last), r0 + last, r1 + last, r2 + last,
                           m);
    }
}

QX_TARGET_AVX2 void interleaveThreeRowsAvx2(const uint8_t *const *rows, const ptrdiff_t *rowSteps,
                                            int32_t width, int32_t count, uint8_t *pixels,
                                            ptrdiff_t pixelStep) {
    __m256i m[3][3];
    interleaveMasks(m);
    const int32_t last = width - 32;
    // Rows walked towards lower addresses are asked for about 2 KB ahead (a
    // row, or as many narrow rows): the prefetchers follow a stream that
    // falls row by row badly. Wide rows are long rising streams that they
    // follow well, and a row ahead of three planes would not stay in the
    // first-level cache.
    const int32_t rowsAhead = std::max(1, 2048 / width);
    ptrdiff_t ahead[3];
    for (int j = 0; j < 3; ++j) {
        ahead[j] = rowSteps[j] < 0 && width < 8192 ? rowsAhead * rowSteps[j] : 0;
    }
    for (int32_t y = 0; y < count; ++y) {
        const uint8_t *r0 = rows[0] + y * rowSteps[0], *r1 = rows[1] + y * rowSteps[1],
                      *r2 = rows[2] + y * rowSteps[2];
        uint8_t *out = pixels + y * pixelStep;
        const bool early = y + rowsAhead < count;
        const uint8_t *a0 = early ? r0 + ahead[0] : r0, *a1 = early ? r1 + ahead[1] : r1,
                      *a2 = early ? r2 + ahead[2] : r2;
        for (int32_t x = 0; x < last; x += 32) {
            if ((x & 32) == 0) {
                _mm_prefetch(reinterpret_cast<const char *>(a0 + x), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char *>(a1 + x), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char *>(a2 + x), _MM_HINT_T0);
            }
            interleaveStep<false>(r0 + x, r1 + x, r2 + x, out + 3 * static_cast<int64_t>(x), m);
        }
        interleaveStep<false>(r0 + last, r1 + last, r2 + last,
                              out + 3 * static_cast<int64_t>(last), m);
    }
}

}  // namespace qx

#else

namespace qx {
int32_t scatterThreeAvx2(const uint8_t *, int32_t, uint8_t *const *, int32_t *head, bool) {
    *head = 0;
    return 0;
}
int32_t interleaveThreeAvx2(const uint8_t *const *, int32_t, uint8_t *, bool) { return 0; }
void scatterThreeRowsAvx2(const uint8_t *, ptrdiff_t, int32_t, int32_t, uint8_t *const *,
                          ptrdiff_t) {}
void interleaveThreeRowsAvx2(const uint8_t *const *, const ptrdiff_t *, int32_t, int32_t,
                             uint8_t *, ptrdiff_t) {}
}  // namespace qx

#endif
