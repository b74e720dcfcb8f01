// Packed palette indices (1..8 bits) to gray, 5-5-5 or colour bytes: a table
// of the 1 << depth entries in the target form, then one lookup per pixel
// (1-bit rows: one lookup per 4 pixels). O(width + 2^depth).
#include <bit>
#include <cstring>

#include "convert_chunks.h"
#include "convert_kernels.h"
#include "pixel_math.h"

namespace qxk {
namespace {

static_assert(std::endian::native == std::endian::little, "tables hold little-endian pixels");

constexpr int outBytes(int form) { return form == kGrayForm ? 1 : form / 8; }

// Entry (B,G,R,x) in the target form, its bytes little-endian.
template <int OutForm>
uint32_t entryValue(const uint8_t *e, int order) {
    const unsigned first = order == 1 ? e[0] : e[2];  // blue for B,G,R
    const unsigned third = order == 1 ? e[2] : e[0];
    if constexpr (OutForm == kGrayForm) {
        return luminance(e[2], e[1], e[0]);
    } else if constexpr (OutForm == 16) {
        return (narrow5(third) << 10) | (narrow5(e[1]) << 5) | narrow5(first);
    } else {
        return first | (static_cast<uint32_t>(e[1]) << 8) | (third << 16);
    }
}

// Indices of count pixels from a byte-aligned start, at least count and at
// most count + 7 of them; reads only bytes that hold some of the pixels.
template <int Depth>
void unpackIndices(const uint8_t *__restrict in, int count, uint8_t *__restrict index) {
    constexpr unsigned mask = (1u << Depth) - 1;
    if constexpr (Depth == 2 || Depth == 4) {
        constexpr int perByte = 8 / Depth;
        const int bytes = (count + perByte - 1) / perByte;
        for (int j = 0; j < bytes; ++j) {
            const unsigned b = in[j];
            for (int k = 0; k < perByte; ++k) {
                index[perByte * j + k] = static_cast<uint8_t>((b >> (8 - Depth * (k + 1))) & mask);
            }
        }
    } else {
        // Eight pixels fill Depth whole bytes; the last partial group goes
        // pixel by pixel so that no byte past the row is touched.
        const int groups = count / 8;
        for (int g = 0; g < groups; ++g) {
            uint64_t bits = 0;
            for (int k = 0; k < Depth; ++k) bits = (bits << 8) | in[Depth * g + k];
            for (int k = 0; k < 8; ++k) {
                index[8 * g + k] = static_cast<uint8_t>((bits >> (Depth * (7 - k))) & mask);
            }
        }
        for (int x = 8 * groups; x < count; ++x) {
            index[x] = static_cast<uint8_t>(readPacked(in, x, Depth));
        }
    }
}

// One table value per pixel. Three-byte pixels are stored as four bytes,
// the fourth overwritten by the next pixel (the output has slack).
template <int OutForm>
void lookup(const uint8_t *__restrict index, int count, const uint32_t *__restrict table,
            uint8_t *__restrict out) {
    constexpr int size = outBytes(OutForm);
    for (int i = 0; i < count; ++i) {
        const uint32_t v = table[index[i]];
        if constexpr (size == 1) {
            out[i] = static_cast<uint8_t>(v);
        } else if constexpr (size == 2) {
            const uint16_t w = static_cast<uint16_t>(v);
            std::memcpy(out + 2 * i, &w, 2);
        } else {
            std::memcpy(out + size * i, &v, 4);
        }
    }
}

// 1-bit rows: each nibble of a byte is four finished pixels.
template <int OutForm>
void expandBits(uint8_t *row, int32_t width, const uint32_t *table) {
    constexpr int size = outBytes(OutForm);
    uint8_t nibble[16][4 * size];
    for (unsigned v = 0; v < 16; ++v) {
        for (int k = 0; k < 4; ++k) {
            const uint32_t pixel = table[(v >> (3 - k)) & 1];
            std::memcpy(&nibble[v][size * k], &pixel, size);
        }
    }
    runChunks<size>(row, width, true, [&](int64_t first, int count, uint8_t *out) {
        const uint8_t *in = row + first / 8;
        const int bytes = (count + 7) / 8;
        for (int j = 0; j < bytes; ++j) {
            std::memcpy(out + 8 * size * j, nibble[in[j] >> 4], 4 * size);
            std::memcpy(out + 8 * size * j + 4 * size, nibble[in[j] & 15], 4 * size);
        }
    });
}

template <int Depth, int OutForm>
void expandIndices(uint8_t *row, int32_t width, const uint32_t *table) {
    constexpr bool backward = 8 * outBytes(OutForm) > Depth;
    runChunks<outBytes(OutForm)>(row, width, backward, [&](int64_t first, int count, uint8_t *out) {
        const uint8_t *in = row + first * Depth / 8;
        if constexpr (Depth == 8) {
            lookup<OutForm>(in, count, table, out);
        } else {
            alignas(32) uint8_t index[kChunkPixels + 8];
            unpackIndices<Depth>(in, count, index);
            lookup<OutForm>(index, count, table, out);
        }
    });
}

template <int OutForm>
void indexKernel(uint8_t *row, int32_t width, const ConvertArgs &a) {
    uint32_t table[256];
    const unsigned entries = 1u << a.bitsIn;
    for (unsigned i = 0; i < entries; ++i) {
        table[i] = entryValue<OutForm>(a.entriesIn + 4 * i, a.orderOut);
    }
    switch (a.bitsIn) {
    case 1: expandBits<OutForm>(row, width, table); return;
    case 2: expandIndices<2, OutForm>(row, width, table); return;
    case 3: expandIndices<3, OutForm>(row, width, table); return;
    case 4: expandIndices<4, OutForm>(row, width, table); return;
    case 5: expandIndices<5, OutForm>(row, width, table); return;
    case 6: expandIndices<6, OutForm>(row, width, table); return;
    case 7: expandIndices<7, OutForm>(row, width, table); return;
    default: expandIndices<8, OutForm>(row, width, table); return;
    }
}

}  // namespace

RowKernel selectIndexKernel(const ConvertArgs &a) {
    switch (a.bitsOut) {
    case kGrayForm: return indexKernel<kGrayForm>;
    case 16: return indexKernel<16>;
    case 24: return indexKernel<24>;
    default: return indexKernel<32>;
    }
}

}  // namespace qxk
