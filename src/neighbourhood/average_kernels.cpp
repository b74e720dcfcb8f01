// Average filter kernels: one prefix pass (log-step in registers with AVX2)
// and one vectorised difference pass per row for the horizontal sums, one
// fused pass for output and removal of the leaving row; compiled for
// baseline and AVX2.
#include "neighbourhood/average_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include "qx_isa.h"

namespace qx {
namespace {

// Sides up to this keep window sums below 2^16, so 16-bit prefix sums that
// wrap still give exact differences.
constexpr int64_t kNarrowPrefixSide = kPaddedSide;

// prefix[i + b] = prefix[i] + row[i], prefix[0 .. b) = 0: per channel, the
// sum of the samples before each pixel.
template <class P>
QX_ALWAYS_INLINE void prefixSums(const uint8_t *__restrict row, int32_t width, int32_t b,
                                 P *__restrict prefix) {
    if (b == 1) {
        P run = 0;
        prefix[0] = 0;
        for (int32_t x = 0; x < width; ++x) {
            run = static_cast<P>(run + row[x]);
            prefix[x + 1] = run;
        }
        return;
    }
    P r0 = 0, r1 = 0, r2 = 0;
    prefix[0] = prefix[1] = prefix[2] = 0;
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t *s = row + 3 * static_cast<size_t>(x);
        P *p = prefix + 3 * static_cast<size_t>(x + 1);
        r0 = static_cast<P>(r0 + s[0]);
        r1 = static_cast<P>(r1 + s[1]);
        r2 = static_cast<P>(r2 + s[2]);
        p[0] = r0;
        p[1] = r1;
        p[2] = r2;
    }
}

// The same 16-bit prefix sums 16 samples at a time: log-step shifts within
// each 128-bit lane (by 1, 2, 4 samples, or 3, 6 for three channels), the
// low lane's last sums carried into the high lane, and each block's last
// sums carried into the next block.
QX_TARGET_AVX2 void prefixSums16Avx2(const uint8_t *row, int32_t width, int32_t b, uint16_t *prefix) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(b);
    const size_t bytes = static_cast<size_t>(b);
    for (size_t c = 0; c < bytes; ++c) prefix[c] = 0;
    uint16_t *out = prefix + bytes;
    // pshufb patterns (byte pairs of 16-bit words; 0x80 clears).
    const __m256i acrossOne = _mm256_setr_epi8(
        -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,
        14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i carryOne = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7,
                                              6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7);
    const __m256i acrossThree = _mm256_setr_epi8(
        -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,
        10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13);
    const __m256i carryThree = _mm256_setr_epi8(10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13,
                                                14, 15, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15, 10, 11);
    __m256i carry = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i x = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i)));
        if (b == 1) {
            x = _mm256_add_epi16(x, _mm256_slli_si256(x, 2));
            x = _mm256_add_epi16(x, _mm256_slli_si256(x, 4));
            x = _mm256_add_epi16(x, _mm256_slli_si256(x, 8));
            x = _mm256_add_epi16(x, _mm256_shuffle_epi8(_mm256_permute2x128_si256(x, x, 0x08), acrossOne));
            x = _mm256_add_epi16(x, carry);
            carry = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(x, 0xff), carryOne);
        } else {
            x = _mm256_add_epi16(x, _mm256_slli_si256(x, 6));
            x = _mm256_add_epi16(x, _mm256_slli_si256(x, 12));
            x = _mm256_add_epi16(x, _mm256_shuffle_epi8(_mm256_permute2x128_si256(x, x, 0x08), acrossThree));
            x = _mm256_add_epi16(x, carry);
            carry = _mm256_shuffle_epi8(_mm256_permute2x128_si256(x, x, 0x11), carryThree);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), x);
    }
    // The last samples with each channel's running sum held in a register,
    // not loaded back from the sum just stored.
    if (i == n) return;
    if (b == 1) {
        uint16_t run = prefix[i];
        for (; i < n; ++i) out[i] = run = static_cast<uint16_t>(run + row[i]);
        return;
    }
    uint16_t r0 = prefix[i], r1 = prefix[i + 1], r2 = prefix[i + 2];
    for (; i + 3 <= n; i += 3) {
        out[i] = r0 = static_cast<uint16_t>(r0 + row[i]);
        out[i + 1] = r1 = static_cast<uint16_t>(r1 + row[i + 1]);
        out[i + 2] = r2 = static_cast<uint16_t>(r2 + row[i + 2]);
    }
    if (i < n) out[i] = static_cast<uint16_t>(r0 + row[i]);
    if (i + 1 < n) out[i + 1] = static_cast<uint16_t>(r1 + row[i + 1]);
}

// Window sums from prefix sums of type P (which may wrap: only differences
// are used, and every window sum fits P).
template <class Acc, class P>
QX_ALWAYS_INLINE void horizontalFromPrefix(const uint8_t *row, int32_t width, int32_t b,
                                           int64_t side, const P *prefix, Acc *sums) {
    const int64_t behind = (side - 1) / 2;  // window of x: Q(x + ahead) - Q(x - behind)
    const int64_t ahead = side - behind;
    const size_t bytes = static_cast<size_t>(b);
    const uint8_t *last = row + static_cast<size_t>(width - 1) * bytes;
    // Sum of the clamped row over positions below k (k may lie outside 0..width).
    auto upTo = [&](int64_t k, size_t c) -> P {
        if (k < 0) return static_cast<P>(static_cast<P>(k) * static_cast<P>(row[c]));
        if (k <= width) return prefix[static_cast<size_t>(k) * bytes + c];
        return static_cast<P>(prefix[static_cast<size_t>(width) * bytes + c] +
                              static_cast<P>(k - width) * static_cast<P>(last[c]));
    };
    // Inside [lo, hi) both ends of the window fall within the prefix table.
    const int64_t lo = std::min<int64_t>(behind, width);
    const int64_t hi = std::clamp<int64_t>(int64_t(width) - ahead + 1, lo, width);
    auto edge = [&](int64_t from, int64_t to) {
        for (int64_t x = from; x < to; ++x) {
            for (size_t c = 0; c < bytes; ++c) {
                sums[static_cast<size_t>(x) * bytes + c] =
                    static_cast<Acc>(static_cast<P>(upTo(x + ahead, c) - upTo(x - behind, c)));
            }
        }
    };
    edge(0, lo);
    if (hi > lo) {
        const size_t start = static_cast<size_t>(lo) * bytes;
        const P *__restrict front = prefix + start + static_cast<size_t>(ahead) * bytes;
        const P *__restrict back = prefix + start - static_cast<size_t>(behind) * bytes;
        Acc *__restrict out = sums + start;
        const size_t n = static_cast<size_t>(hi - lo) * bytes;
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<Acc>(static_cast<P>(front[i] - back[i]));
    }
    edge(hi, width);
}

// Narrow sides use 16-bit prefix sums (from the given prefix form), wider
// ones prefix sums of the sum type.
template <class Acc, class Prefix16>
QX_ALWAYS_INLINE void horizontalSums(const uint8_t *row, int32_t width, int32_t b, int64_t side,
                                     Acc *prefix, Acc *sums, Prefix16 prefix16) {
    if (side <= kNarrowPrefixSide) {
        uint16_t *narrow = reinterpret_cast<uint16_t *>(prefix);
        prefix16(row, width, b, narrow);
        horizontalFromPrefix<Acc, uint16_t>(row, width, b, side, narrow, sums);
    } else {
        prefixSums(row, width, b, prefix);
        horizontalFromPrefix<Acc, Acc>(row, width, b, side, prefix, sums);
    }
}

// Sides up to this add the window's columns straight from the padded row:
// on short rows a prefix pass waits on its own carries and on loads of sums
// it has just stored; on larger sides the column passes cost more.
constexpr int64_t kDirectSide = 5;

// The window of x runs over pixels x .. x + side - 1 from the first pad:
// small sides add those columns pass by pass; larger ones take prefix sums
// of the padded row, then one difference pass.
template <class Acc, class Prefix16>
QX_ALWAYS_INLINE void paddedSums(const uint8_t *row, int32_t width, int32_t b, int64_t side,
                                 Acc *prefix, Acc *sums, Prefix16 prefix16) {
    const size_t bytes = static_cast<size_t>(b);
    const size_t behind = static_cast<size_t>((side - 1) / 2) * bytes;
    if (side <= kDirectSide) {
        const uint8_t *start = row - behind;
        const size_t n = static_cast<size_t>(width) * bytes;
        Acc *__restrict out = sums;
        for (size_t i = 0; i < n; ++i) out[i] = start[i];
        for (int64_t k = 1; k < side; ++k) {
            const uint8_t *__restrict column = start + static_cast<size_t>(k) * bytes;
            for (size_t i = 0; i < n; ++i) out[i] = static_cast<Acc>(out[i] + column[i]);
        }
        return;
    }
    uint16_t *narrow = reinterpret_cast<uint16_t *>(prefix);
    prefix16(row - behind, width + static_cast<int32_t>(side) - 1, b, narrow);
    const uint16_t *__restrict front = narrow + static_cast<size_t>(side) * bytes;
    const uint16_t *__restrict back = narrow;
    Acc *__restrict out = sums;
    const size_t n = static_cast<size_t>(width) * bytes;
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<Acc>(static_cast<uint16_t>(front[i] - back[i]));
}

template <class Acc, class Sum>
QX_ALWAYS_INLINE void accumulate(Acc *__restrict acc, const Sum *__restrict sums, size_t n,
                                 Acc times) {
    if (times == 1) {
        for (size_t i = 0; i < n; ++i) acc[i] = static_cast<Acc>(acc[i] + Acc(sums[i]));
    } else {
        for (size_t i = 0; i < n; ++i) acc[i] = static_cast<Acc>(acc[i] + times * Acc(sums[i]));
    }
}

template <class Acc, class Sum>
QX_ALWAYS_INLINE void emit(Acc *__restrict acc, const Sum *__restrict leaving,
                           uint8_t *__restrict out, size_t n, const AverageDivisor &d) {
    switch (d.How) {
    case AverageDivisor::Kind::Float:
        if constexpr (sizeof(Acc) <= 4) {
            const float area = d.FloatArea;
            for (size_t i = 0; i < n; ++i) {
                const int32_t s = static_cast<int32_t>(acc[i]);  // below 2^24
                out[i] = static_cast<uint8_t>(static_cast<int32_t>(static_cast<float>(s) / area));
                acc[i] = static_cast<Acc>(acc[i] - Acc(leaving[i]));
            }
            return;
        }
        break;
    case AverageDivisor::Kind::Double:
        if constexpr (sizeof(Acc) <= 8) {
            const double area = d.DoubleArea;
            for (size_t i = 0; i < n; ++i) {
                const int64_t s = static_cast<int64_t>(acc[i]);  // below 2^53
                out[i] = static_cast<uint8_t>(static_cast<int32_t>(static_cast<double>(s) / area));
                acc[i] = static_cast<Acc>(acc[i] - Acc(leaving[i]));
            }
            return;
        }
        break;
    case AverageDivisor::Kind::Integer: break;
    }
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(static_cast<AverageWide>(acc[i]) / d.Area);
        acc[i] = static_cast<Acc>(acc[i] - Acc(leaving[i]));
    }
}

template <class Acc>
void horizontalBaseline(const uint8_t *row, int32_t width, int32_t b, int64_t side, Acc *prefix,
                        Acc *sums) {
    horizontalSums(row, width, b, side, prefix, sums, prefixSums<uint16_t>);
}
template <class Acc>
QX_TARGET_AVX2 void horizontalAvx2(const uint8_t *row, int32_t width, int32_t b, int64_t side,
                                   Acc *prefix, Acc *sums) {
    horizontalSums(row, width, b, side, prefix, sums, prefixSums16Avx2);
}
template <class Acc>
void paddedBaseline(const uint8_t *row, int32_t width, int32_t b, int64_t side, Acc *prefix,
                    Acc *sums) {
    paddedSums(row, width, b, side, prefix, sums, prefixSums<uint16_t>);
}
template <class Acc>
QX_TARGET_AVX2 void paddedAvx2(const uint8_t *row, int32_t width, int32_t b, int64_t side,
                               Acc *prefix, Acc *sums) {
    paddedSums(row, width, b, side, prefix, sums, prefixSums16Avx2);
}
template <class Acc, class Sum>
void accumulateBaseline(Acc *acc, const Sum *sums, size_t n, Acc times) {
    accumulate(acc, sums, n, times);
}
template <class Acc, class Sum>
QX_TARGET_AVX2 void accumulateAvx2(Acc *acc, const Sum *sums, size_t n, Acc times) {
    accumulate(acc, sums, n, times);
}
template <class Acc, class Sum>
void emitBaseline(Acc *acc, const Sum *leaving, uint8_t *out, size_t n, const AverageDivisor &d) {
    emit(acc, leaving, out, n, d);
}
template <class Acc, class Sum>
QX_TARGET_AVX2 void emitAvx2(Acc *acc, const Sum *leaving, uint8_t *out, size_t n,
                             const AverageDivisor &d) {
    emit(acc, leaving, out, n, d);
}

}  // namespace

AverageDivisor makeAverageDivisor(int64_t side) {
    AverageDivisor d;
    d.Area = static_cast<AverageWide>(side) * static_cast<AverageWide>(side);
    const AverageWide largest = d.Area * 255;
    if (largest < (AverageWide(1) << 24)) {
        d.How = AverageDivisor::Kind::Float;
    } else if (largest < (AverageWide(1) << 53)) {
        d.How = AverageDivisor::Kind::Double;
    } else {
        d.How = AverageDivisor::Kind::Integer;
    }
    d.FloatArea = static_cast<float>(d.Area);
    d.DoubleArea = static_cast<double>(d.Area);
    return d;
}

template <class Acc>
void averageHorizontalSums(const uint8_t *row, int32_t width, int32_t b, int64_t side, Acc *prefix,
                           Acc *sums) {
    if (isaUses(Isa::Avx2)) horizontalAvx2(row, width, b, side, prefix, sums);
    else horizontalBaseline(row, width, b, side, prefix, sums);
}

template <class Acc>
void averagePaddedSums(const uint8_t *row, int32_t width, int32_t b, int64_t side, Acc *prefix,
                       Acc *sums) {
    if (isaUses(Isa::Avx2)) paddedAvx2(row, width, b, side, prefix, sums);
    else paddedBaseline(row, width, b, side, prefix, sums);
}

template <class Acc, class Sum>
void averageAccumulate(Acc *acc, const Sum *sums, size_t count, Acc times) {
    if (isaUses(Isa::Avx2)) accumulateAvx2(acc, sums, count, times);
    else accumulateBaseline(acc, sums, count, times);
}

template <class Acc, class Sum>
void averageEmit(Acc *acc, const Sum *leaving, uint8_t *out, size_t count,
                 const AverageDivisor &divisor) {
    if (isaUses(Isa::Avx2)) emitAvx2(acc, leaving, out, count, divisor);
    else emitBaseline(acc, leaving, out, count, divisor);
}

#define QX_AVERAGE_INSTANCES(Acc)                                                                \
    template void averageHorizontalSums<Acc>(const uint8_t *, int32_t, int32_t, int64_t, Acc *,  \
                                             Acc *);                                     \
    template void averagePaddedSums<Acc>(const uint8_t *, int32_t, int32_t, int64_t, Acc *, Acc *);

#define QX_AVERAGE_PASS_INSTANCES(Acc, Sum)                                                      \
    template void averageAccumulate<Acc, Sum>(Acc *, const Sum *, size_t, Acc);                  \
    template void averageEmit<Acc, Sum>(Acc *, const Sum *, uint8_t *, size_t,                   \
                                        const AverageDivisor &);

QX_AVERAGE_INSTANCES(uint16_t)
QX_AVERAGE_INSTANCES(uint32_t)
QX_AVERAGE_INSTANCES(uint64_t)
QX_AVERAGE_INSTANCES(AverageWide)
QX_AVERAGE_PASS_INSTANCES(uint16_t, uint16_t)
QX_AVERAGE_PASS_INSTANCES(uint32_t, uint32_t)
QX_AVERAGE_PASS_INSTANCES(uint64_t, uint64_t)
QX_AVERAGE_PASS_INSTANCES(AverageWide, AverageWide)
QX_AVERAGE_PASS_INSTANCES(uint32_t, uint16_t)

}  // namespace qx
