// Table application to runs of bytes. The table is classified once per call:
// a plain arithmetic map (identity, invert, saturated shift, band) runs as one
// or two vector operations per 16 or 32 bytes, any other table as 32 bytes per
// AVX2 vector with sixteen 16-entry shuffles, or eight lookups per 64-bit
// word without AVX2. The plan is made once; each run only follows it.
#include "point/table_kernels.h"

#include <cstring>

#include "qx_isa.h"
#include "qx_vec.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QX_TABLE_AVX2 1
#endif
#if defined(__SSE2__)
#define QX_TABLE_SSE2 1
#endif

namespace qx {

// Eight lookups per word: one load and one store per eight bytes.
void mapBytesWords(uint8_t *bytes, size_t count, const uint8_t *table) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        const uint64_t out = uint64_t(table[w & 0xFF]) | uint64_t(table[(w >> 8) & 0xFF]) << 8 |
                             uint64_t(table[(w >> 16) & 0xFF]) << 16 |
                             uint64_t(table[(w >> 24) & 0xFF]) << 24 |
                             uint64_t(table[(w >> 32) & 0xFF]) << 32 |
                             uint64_t(table[(w >> 40) & 0xFF]) << 40 |
                             uint64_t(table[(w >> 48) & 0xFF]) << 48 |
                             uint64_t(table[w >> 56]) << 56;
        std::memcpy(bytes + i, &out, 8);
    }
    for (; i < count; ++i) bytes[i] = table[bytes[i]];
}

namespace {

// The one candidate the end entries allow (two when a band shares them), kept
// only if the vector kernel turns 0..255 into exactly the table: what is
// recognised is then correct by construction.
ArithmeticMap classifyTable(const uint8_t *table, ArithmeticKernel kernel) {
    alignas(32) uint8_t ramp[256];
    const auto reproduces = [&](const ArithmeticMap &map) {
        for (int i = 0; i < 256; ++i) ramp[i] = static_cast<uint8_t>(i);
        if (kernel(ramp, 256, map) != 256) return false;
        return std::memcmp(ramp, table, 256) == 0;
    };
    const uint8_t first = table[0], last = table[255];
    ArithmeticMap map;
    if (first == 0 && last == 255) {
        map.kind = ArithmeticMap::Identity;
    } else if (first == 255 && last == 0) {
        map.kind = ArithmeticMap::Invert;
    } else if (last == 255) {
        map.kind = ArithmeticMap::AddSaturated;
        map.amount = first;
    } else if (first == 0) {
        map.kind = ArithmeticMap::SubtractSaturated;
        map.amount = static_cast<uint8_t>(255 - last);
    }
    if (map.kind != ArithmeticMap::None && reproduces(map)) return map;
    if ((first == 0 || first == 255) && (last == 0 || last == 255)) {
        const void *on = std::memchr(table, 255, 256);
        if (on != nullptr) {
            const size_t lo = static_cast<size_t>(static_cast<const uint8_t *>(on) - table);
            const void *off = std::memchr(table + lo, 0, 256 - lo);
            const size_t end =
                off == nullptr ? 256 : static_cast<size_t>(static_cast<const uint8_t *>(off) - table);
            map.kind = ArithmeticMap::Band;
            map.amount = static_cast<uint8_t>(lo);
            map.width = static_cast<uint8_t>(end - 1 - lo);
            if (reproduces(map)) return map;
        }
    }
    return ArithmeticMap{};
}

// The arithmetic kernels, once per width.
#if QX_TABLE_SSE2
namespace sse2 {
using V = V128;
#define QX_FORM_TARGET
#include "point/table_arithmetic_forms.inc"
#undef QX_FORM_TARGET
}  // namespace sse2
constexpr ArithmeticKernel arithmeticSse2 = sse2::arithmetic;
#endif

#if QX_TABLE_AVX2
namespace avx2 {
using V = V256;
#define QX_FORM_TARGET QX_TARGET_AVX2
#include "point/table_arithmetic_forms.inc"
#undef QX_FORM_TARGET
}  // namespace avx2
constexpr ArithmeticKernel arithmeticAvx2 = avx2::arithmetic;
#endif

#if QX_TABLE_AVX2
// A shuffle looks up 16 entries by the low nibble and gives 0 where the index
// byte has bit 7 set. Index v - 16k has bit 7 clear exactly when k <= v >> 4
// (for v < 128), so XOR-ing the shuffles of the differences of consecutive
// 16-entry slices telescopes to the slice of v's high nibble. The upper half
// of the table does the same on v - 128, and bit 7 of v picks the half.
void fillSlices(TablePlan &plan) {
    uint8_t previousLow[16] = {}, previousHigh[16] = {};
    for (int k = 0; k < 8; ++k) {
        const uint8_t *low = plan.table + 16 * k;
        const uint8_t *high = plan.table + 128 + 16 * k;
        for (int j = 0; j < 16; ++j) {
            const auto l = static_cast<uint8_t>(low[j] ^ previousLow[j]);
            const auto h = static_cast<uint8_t>(high[j] ^ previousHigh[j]);
            plan.slices[k][j] = plan.slices[k][16 + j] = l;
            plan.slices[8 + k][j] = plan.slices[8 + k][16 + j] = h;
            previousLow[j] = low[j];
            previousHigh[j] = high[j];
        }
    }
}

QX_TARGET_AVX2 void mapBytesAvx2(const TablePlan &plan, uint8_t *bytes, size_t count) {
    const auto slice = [&](int k) QX_TARGET_AVX2 QX_ALWAYS_INLINE_LAMBDA {
        return _mm256_load_si256(reinterpret_cast<const __m256i *>(plan.slices[k]));
    };
    const __m256i sixteen = _mm256_set1_epi8(16);
    const __m256i half = _mm256_set1_epi8(static_cast<char>(0x80));
    // Two vectors per step: each slice is loaded once for both, and the two
    // independent chains keep the shuffle ports busy without spilling.
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + i));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + i + 32));
        __m256i a0 = v0, a1 = v1;
        __m256i b0 = _mm256_xor_si256(v0, half), b1 = _mm256_xor_si256(v1, half);
        __m256i lo0 = _mm256_shuffle_epi8(slice(0), a0), lo1 = _mm256_shuffle_epi8(slice(0), a1);
        __m256i hi0 = _mm256_shuffle_epi8(slice(8), b0), hi1 = _mm256_shuffle_epi8(slice(8), b1);
        for (int k = 1; k < 8; ++k) {
            a0 = _mm256_sub_epi8(a0, sixteen);
            a1 = _mm256_sub_epi8(a1, sixteen);
            b0 = _mm256_sub_epi8(b0, sixteen);
            b1 = _mm256_sub_epi8(b1, sixteen);
            const __m256i l = slice(k), u = slice(8 + k);
            lo0 = _mm256_xor_si256(lo0, _mm256_shuffle_epi8(l, a0));
            lo1 = _mm256_xor_si256(lo1, _mm256_shuffle_epi8(l, a1));
            hi0 = _mm256_xor_si256(hi0, _mm256_shuffle_epi8(u, b0));
            hi1 = _mm256_xor_si256(hi1, _mm256_shuffle_epi8(u, b1));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(bytes + i), _mm256_blendv_epi8(lo0, hi0, v0));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(bytes + i + 32),
                            _mm256_blendv_epi8(lo1, hi1, v1));
    }
    for (; i + 32 <= count; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + i));
        __m256i a = v, b = _mm256_xor_si256(v, half);
        __m256i fromLower = _mm256_shuffle_epi8(slice(0), a);
        __m256i fromUpper = _mm256_shuffle_epi8(slice(8), b);
        for (int k = 1; k < 8; ++k) {
            a = _mm256_sub_epi8(a, sixteen);
            b = _mm256_sub_epi8(b, sixteen);
            fromLower = _mm256_xor_si256(fromLower, _mm256_shuffle_epi8(slice(k), a));
            fromUpper = _mm256_xor_si256(fromUpper, _mm256_shuffle_epi8(slice(8 + k), b));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(bytes + i),
                            _mm256_blendv_epi8(fromLower, fromUpper, v));
    }
    mapBytesWords(bytes + i, count - i, plan.table);
}
#endif

}  // namespace

void planTable(TablePlan &plan, const uint8_t *table) {
    plan.table = table;
    plan.form = TablePlan::Form::Words;
    plan.map = ArithmeticMap{};
    plan.arithmetic = nullptr;
    ArithmeticKernel kernel = nullptr;
#if QX_TABLE_SSE2
    if (isaUses(Isa::Sse2)) kernel = arithmeticSse2;
#endif
#if QX_TABLE_AVX2
    if (isaUses(Isa::Avx2)) kernel = arithmeticAvx2;
#endif
    if (kernel == nullptr) return;
    plan.map = classifyTable(table, kernel);
    if (plan.map.kind != ArithmeticMap::None) {
        plan.form = TablePlan::Form::Arithmetic;
        plan.arithmetic = kernel;
        return;
    }
#if QX_TABLE_AVX2
    if (isaUses(Isa::Avx2)) {
        plan.form = TablePlan::Form::Slices;
        fillSlices(plan);
    }
#endif
}

void mapBytes(const TablePlan &plan, uint8_t *bytes, size_t count) {
    switch (plan.form) {
    case TablePlan::Form::Arithmetic: {
        const size_t done = plan.arithmetic(bytes, count, plan.map);
        mapBytesWords(bytes + done, count - done, plan.table);
        return;
    }
    case TablePlan::Form::Slices:
#if QX_TABLE_AVX2
        mapBytesAvx2(plan, bytes, count);
        return;
#else
        [[fallthrough]];
#endif
    case TablePlan::Form::Words:
        break;
    }
    mapBytesWords(bytes, count, plan.table);
}

void mapChannel(uint8_t *pixels, size_t count, size_t offset, const uint8_t *table) {
    if (count == 0) return;
    uint8_t *p = pixels + offset;
    size_t i = 0;
    for (; i + 4 <= count; i += 4, p += 12) {
        const uint8_t a = table[p[0]], b = table[p[3]], c = table[p[6]], d = table[p[9]];
        p[0] = a;
        p[3] = b;
        p[6] = c;
        p[9] = d;
    }
    for (; i < count; ++i, p += 3) *p = table[*p];
}

void mapRowSpans(uint8_t *row, const int32_t *spans, uint32_t count, int bytesPerPixel,
                 uint32_t channel, const TablePlan &plan) {
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    for (uint32_t k = 0; k + 1 < count; k += 2) {
        if (spans[k + 1] <= spans[k]) continue;
        const size_t start = static_cast<size_t>(spans[k]);
        const size_t pixels = static_cast<size_t>(spans[k + 1] - spans[k]);
        if (channel == 0) {
            mapBytes(plan, row + start * bpp, pixels * bpp);
        } else {
            mapChannel(row + start * 3, pixels, 3 - channel, plan.table);
        }
    }
}

}  // namespace qx
