// Colour-count kernels: the plain form tests and sets one bit per pixel; the
// fast form gives the same set and count, colour pixels compared with the
// pixel before them 5 or 10 (3 bytes) or 4 or 8 (4 bytes) at a time by SSE2
// or AVX2 compares, so that repeats cost no bit-set access. O(span) per call.
#include "histogram/color_count_kernels.h"

#include <cstring>

#include "histogram/packed_pixels.h"
#include "qx_isa.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qx {
namespace {

// Spans shorter than this are marked plainly.
constexpr int32_t kByteSetMinimum = 256;

// Marks one key; 1 when it was new.
inline uint32_t markKey(uint8_t *seen, uint32_t key) {
    uint8_t &byte = seen[key >> 3];
    const uint8_t bit = static_cast<uint8_t>(0x80u >> (key & 7));
    if (byte & bit) return 0;
    byte = static_cast<uint8_t>(byte | bit);
    return 1;
}

// The same without a branch on the bit: a store every time.
inline uint32_t markKeyBranchless(uint8_t *seen, uint32_t key) {
    uint8_t &byte = seen[key >> 3];
    const uint32_t old = byte;
    const uint32_t bit = 0x80u >> (key & 7);
    byte = static_cast<uint8_t>(old | bit);
    return (old & bit) == 0 ? 1u : 0u;
}

inline uint32_t wordKey(const uint8_t *row, int64_t x) {
    return (static_cast<uint32_t>(row[2 * x]) | (static_cast<uint32_t>(row[2 * x + 1]) << 8)) &
           0x7FFFu;
}

inline uint32_t colourKey(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

// 1-, 2-, 4- and 8-bit pixels: byte values met in the whole bytes of the
// span are flagged first, then the keys of each flagged value are marked.
uint32_t markPackedBytes(const ColorKeyPlan &plan, const uint8_t *row, int32_t s, int32_t e,
                         uint8_t *seen) {
    const int32_t d = plan.Bits;
    const int32_t perByte = 8 / d;
    uint32_t found = 0;
    int32_t head = s;
    while (head < e && head % perByte != 0)
        found += markKey(seen, plan.KeyOf[packedIndex(row, head++, d)]);
    int32_t tail = e;
    while (tail > head && tail % perByte != 0)
        found += markKey(seen, plan.KeyOf[packedIndex(row, --tail, d)]);
    if (head >= tail) return found;

    uint8_t met[256];
    std::memset(met, 0, sizeof met);
    const uint8_t *p = row + head / perByte;
    const size_t n = static_cast<size_t>((tail - head) / perByte);
    for (size_t i = 0; i < n; ++i) met[p[i]] = 1;
    const uint32_t mask = (1u << d) - 1;
    for (uint32_t b = 0; b < 256; ++b) {
        if (!met[b]) continue;
        for (int32_t k = 1; k <= perByte; ++k)
            found += markKey(seen, plan.KeyOf[(b >> (8 - d * k)) & mask]);
    }
    return found;
}

// The key of a colour pixel from one 4-byte load: byte 0 goes to bits 16-23.
// The load reaches one byte past a 3-byte pixel, so the caller keeps it off
// the last pixel of a span.
inline uint32_t colourKeyWide(const uint8_t *p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return __builtin_bswap32(w) >> 8;
}

// Bit k set when pixel k of a group equals the pixel before it: bytes that
// equal the bytes Stride earlier, all three colour bytes of a pixel.
template <size_t Stride>
inline uint32_t repeatsOf(uint32_t equalBytes, int pixels) {
    uint32_t repeats = 0;
    for (int k = 0; k < pixels; ++k) {
        if (((equalBytes >> (k * Stride)) & 7u) == 7u) repeats |= 1u << k;
    }
    return repeats;
}

// Bytes of a 16-byte (SSE2) or 32-byte (AVX2) load equal to the bytes Stride
// before them, one bit each.
inline uint32_t equalBytes16(const uint8_t *p, size_t stride) {
    const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - stride));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(now, before)));
}

QX_TARGET_AVX2 inline uint32_t equalBytes32(const uint8_t *p, size_t stride) {
    const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p - stride));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(now, before)));
}

// Pixels s + 1 .. e - 2 by groups: one vector compare tells which pixels
// repeat the pixel before them; a group of repeats (flat areas) is skipped
// whole, the others mark their new keys. Returns the first pixel not done.
template <size_t Stride, class EqualBytes>
QX_ALWAYS_INLINE int32_t markColourGroups(const uint8_t *row, int32_t s, int32_t e, uint8_t *seen,
                                          uint32_t &found, size_t loadBytes, EqualBytes equalBytes) {
    const int pixels = static_cast<int>(loadBytes / Stride);
    const uint32_t all = (1u << pixels) - 1;
    int32_t x = s + 1;
    // The load of a group reaches loadBytes from its first pixel, within the
    // span's bytes and short of the last pixel, which colourKeyWide avoids.
    const auto span = [&] { return (int64_t{e} - 1 - x) * int64_t{Stride}; };
    for (; span() >= static_cast<int64_t>(loadBytes); x += pixels) {
        const uint8_t *p = row + static_cast<size_t>(x) * Stride;
        const uint32_t repeats = repeatsOf<Stride>(equalBytes(p, Stride), pixels);
        if (repeats == all) continue;
        // Where keys change, the bit-set bytes of the group after next are
        // asked for now: the set (2 MiB for colour) is larger than the
        // second-level cache, and its misses then overlap.
        if (static_cast<int64_t>(x) + 3 * pixels + 1 < e) {
            const uint8_t *ahead = p + static_cast<size_t>(2 * pixels) * Stride;
            for (int k = 0; k < pixels; ++k) {
                const uint32_t key = colourKeyWide(ahead + static_cast<size_t>(k) * Stride);
                __builtin_prefetch(seen + (key >> 3), 1, 3);
            }
        }
        for (uint32_t fresh = ~repeats & all; fresh != 0; fresh &= fresh - 1) {
            const int k = __builtin_ctz(fresh);
            found += markKeyBranchless(seen, colourKeyWide(p + static_cast<size_t>(k) * Stride));
        }
    }
    return x;
}

template <size_t Stride>
QX_TARGET_AVX2 int32_t markColourGroupsAvx2(const uint8_t *row, int32_t s, int32_t e,
                                            uint8_t *seen, uint32_t &found) {
    return markColourGroups<Stride>(row, s, e, seen, found, 32 - 32 % Stride,
                                    [](const uint8_t *p, size_t stride) QX_TARGET_AVX2 {
                                        return equalBytes32(p, stride);
                                    });
}

// Colour pixels: the first marked, then groups of pixels by vector compares
// where the instruction set has them, then one at a time, a repeat of the
// previous key not marked again; the last pixel read by its own bytes.
template <size_t Stride>
uint32_t markColourFast(const uint8_t *row, int32_t s, int32_t e, uint8_t *seen) {
    uint32_t found = markKey(seen, colourKey(row + static_cast<size_t>(s) * Stride));
    int32_t x = s + 1;
    if (isaUses(Isa::Avx2)) {
        x = markColourGroupsAvx2<Stride>(row, s, e, seen, found);
    } else if (isaUses(Isa::Sse2)) {
        x = markColourGroups<Stride>(row, s, e, seen, found, 16 - 16 % Stride, equalBytes16);
    }
    uint32_t previous = colourKey(row + static_cast<size_t>(x - 1) * Stride);
    for (; x + 1 < e; ++x) {
        const uint32_t key = colourKeyWide(row + static_cast<size_t>(x) * Stride);
        if (key == previous) continue;
        previous = key;
        found += markKeyBranchless(seen, key);
    }
    if (e - s > 1) found += markKey(seen, colourKey(row + static_cast<size_t>(e - 1) * Stride));
    return found;
}

}  // namespace

size_t colorSetBytes(int32_t bits) {
    if (bits >= 1 && bits <= 8) return ((size_t{1} << bits) + 7) / 8;
    if (bits == 16) return 4096;
    return 2097152;
}

void makeColorKeyPlan(ColorKeyPlan &plan, int32_t bits, const uint8_t *entries,
                      uint32_t entryCount) {
    plan = ColorKeyPlan{};
    plan.Bits = bits;
    switch (bits) {
    case 16:
        plan.Layout = ColorKeyLayout::Word15;
        plan.Limit = 32768;
        return;
    case 24:
    case 32:
        plan.Layout = bits == 24 ? ColorKeyLayout::Bytes3 : ColorKeyLayout::Bytes4;
        plan.Limit = 16777216;
        return;
    default:
        break;
    }
    if (bits < 1 || bits > 8) return;

    plan.Layout = ColorKeyLayout::Packed;
    const uint32_t n = entryCount < 256 ? entryCount : 256;
    uint32_t distinct = n;
    int32_t firstBlack = -1;
    for (uint32_t j = 0; j < n; ++j) {
        const uint8_t *ej = entries + 4 * j;
        plan.KeyOf[j] = static_cast<uint8_t>(j);
        for (uint32_t k = 0; k < j; ++k) {
            const uint8_t *ek = entries + 4 * k;
            if (ek[0] == ej[0] && ek[1] == ej[1] && ek[2] == ej[2]) {
                plan.KeyOf[j] = static_cast<uint8_t>(k);
                --distinct;
                break;
            }
        }
        if (firstBlack < 0 && ej[0] == 0 && ej[1] == 0 && ej[2] == 0) firstBlack = static_cast<int32_t>(j);
    }
    // Indices without an entry show black: the first black entry's key, or
    // one extra key shared by all of them (n itself, below 1 << bits whenever
    // such an index can occur).
    const uint32_t blackKey = firstBlack >= 0 ? static_cast<uint32_t>(firstBlack) : n;
    for (uint32_t j = n; j < 256; ++j) plan.KeyOf[j] = static_cast<uint8_t>(blackKey);
    const bool extraKey = firstBlack < 0 && n < (1u << bits);
    plan.Limit = distinct + (extraKey ? 1u : 0u);
}

uint32_t markSpanPlain(const ColorKeyPlan &plan, const uint8_t *row, int32_t s, int32_t e,
                       uint8_t *seen) {
    uint32_t found = 0;
    switch (plan.Layout) {
    case ColorKeyLayout::Packed:
        for (int32_t x = s; x < e; ++x)
            found += markKey(seen, plan.KeyOf[packedIndex(row, x, plan.Bits)]);
        break;
    case ColorKeyLayout::Word15:
        for (int32_t x = s; x < e; ++x) found += markKey(seen, wordKey(row, x));
        break;
    case ColorKeyLayout::Bytes3:
        for (int32_t x = s; x < e; ++x) found += markKey(seen, colourKey(row + 3 * static_cast<size_t>(x)));
        break;
    case ColorKeyLayout::Bytes4:
        for (int32_t x = s; x < e; ++x) found += markKey(seen, colourKey(row + 4 * static_cast<size_t>(x)));
        break;
    case ColorKeyLayout::None:
        break;
    }
    return found;
}

uint32_t markSpan(const ColorKeyPlan &plan, const uint8_t *row, int32_t s, int32_t e,
                  uint8_t *seen) {
    if (s >= e) return 0;
    switch (plan.Layout) {
    case ColorKeyLayout::Packed:
        if (e - s >= kByteSetMinimum && 8 % plan.Bits == 0) return markPackedBytes(plan, row, s, e, seen);
        return markSpanPlain(plan, row, s, e, seen);
    case ColorKeyLayout::Bytes3: return markColourFast<3>(row, s, e, seen);
    case ColorKeyLayout::Bytes4: return markColourFast<4>(row, s, e, seen);
    case ColorKeyLayout::Word15:
    case ColorKeyLayout::None:
        break;
    }
    return markSpanPlain(plan, row, s, e, seen);
}

}  // namespace qx
