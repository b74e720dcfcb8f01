// Binary filter on 1-bit bitmaps by column registers: the reference form of
// the word path. Each column's register holds its N x N window as N^2 bits
// (window position t * N + u at bit N^2 - 1 - i, K words, most significant
// first); feeding a row shifts one pixel into each register and carries the
// N - 1 shared pixels to the next; an output pixel is one masked test.
// O(W * K) per fed row.
#include <algorithm>
#include <array>
#include <cstring>

#include "document/binary_bits_common.h"
#include "document/binary_plan.h"
#include "frame/validate.h"
#include "guards/kernel_block.h"
#include "reference/binary_bits_registers.h"

namespace qx {
namespace {

// Masks 2^m - 1 for m = 0 .. 32: the low m bits of a word.
constexpr auto LowBits = [] {
    std::array<uint32_t, 33> masks{};
    for (unsigned m = 0; m < 33; ++m) masks[m] = m >= 32 ? ~0u : (1u << m) - 1u;
    return masks;
}();

struct Registers {
    uint32_t *words;  // (Width + 1) registers of k words
    size_t k;
    int32_t side, h;
};

// Shifts the register left by one bit across its words, `bit` entering bit 0
// of its last word.
void shiftInPixel(uint32_t *reg, size_t k, uint32_t bit) {
    for (size_t i = 0; i + 1 < k; ++i) reg[i] = (reg[i] << 1) | (reg[i + 1] >> 31);
    reg[k - 1] = (reg[k - 1] << 1) | bit;
}

// next <<= m bits (whole words first, then the rest across words), then its
// low m bits = the low m bits of current.
void carryShared(const uint32_t *current, uint32_t *next, size_t k, size_t m) {
    const size_t whole = m / 32;
    const unsigned rest = static_cast<unsigned>(m % 32);
    for (size_t i = 0; i < k; ++i) next[i] = i + whole < k ? next[i + whole] : 0;
    if (rest != 0) {
        for (size_t i = 0; i + 1 < k; ++i)
            next[i] = (next[i] << rest) | (next[i + 1] >> (32 - rest));
        next[k - 1] <<= rest;
    }
    for (size_t j = 0; j < whole; ++j) next[k - 1 - j] |= current[k - 1 - j];
    if (whole < k) next[k - 1 - whole] |= current[k - 1 - whole] & LowBits[rest];
}

// Streams one stored row through every register.
void feedRow(const Registers &regs, const uint8_t *row, int32_t width) {
    const size_t k = regs.k;
    const size_t shared = static_cast<size_t>(regs.side - 1);
    uint32_t *reg = regs.words;
    int32_t pixel = 0, column = 0;
    int64_t q = -regs.h;
    const int64_t moveFrom = int64_t(regs.side) - regs.h;
    for (;;) {
        shiftInPixel(reg, k, (row[pixel >> 3] >> (7 - (pixel & 7))) & 1u);
        if (q >= 0 && q < width - 1) ++pixel;
        ++q;
        if (q >= moveFrom) {
            carryShared(reg, reg + k, k, shared);
            reg += k;
            if (++column == width) return;
        }
    }
}

// One output row: bit x set by the any or the all test of register x.
void produceRow(const Registers &regs, const uint32_t *mask, bool any, uint8_t *row, int32_t width,
                size_t lineBytes) {
    std::memset(row, 0, lineBytes);
    const size_t k = regs.k;
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t *reg = regs.words + size_t(x) * k;
        bool set = !any;
        for (size_t i = 0; i < k; ++i) {
            const uint32_t covered = reg[i] & mask[i];
            if (any ? covered != 0 : covered != mask[i]) {
                set = any;
                break;
            }
        }
        if (set) row[x >> 3] |= uint8_t(0x80u >> (x & 7));
    }
}

int filterByRegisters(BitmapDescriptor *bitmap, const BinaryElement &element, bool reversed,
                      bool oneWord) {
    const int32_t width = bitmap->Width, height = bitmap->Height, n = element.side;
    const size_t cells = size_t(n) * size_t(n);
    const size_t k = (cells + 31) / 32;
    const size_t lineBytes = static_cast<size_t>(bitmap->BytesPerLine);

    KernelBlock row(lineBytes);
    KernelBlock registers = KernelBlock::array(size_t(width) + 1, k * sizeof(uint32_t),
                                               oneWord ? 0u : ZO_MEMORY_ZEROED);
    uint32_t oneMask = 0;
    KernelBlock maskBlock;
    if (!oneWord) maskBlock = KernelBlock::array(k, sizeof(uint32_t), ZO_MEMORY_ZEROED);
    KernelBlock spans = KernelBlock::block(bitSpanBytes(bitmap));
    if (!row || !registers || (!oneWord && !maskBlock) || !spans) return RC_NO_MEMORY;
    uint32_t *mask = oneWord ? &oneMask : maskBlock.get<uint32_t>();

    // The element as a mask; a stop makes the result constant.
    bool stopped = false, active = false;
    for (size_t i = 0; i < cells && !stopped; ++i) {
        const BitRole role = bitRole(element.maximum, element.coefficients[i]);
        stopped = role == BitRole::Stop;
        if (role != BitRole::Active) continue;
        active = true;
        const size_t bit = cells - 1 - i;
        mask[k - 1 - bit / 32] |= 1u << (bit % 32);
    }

    BitmapLock lock(bitmap);
    if (stopped || !active) {
        const bool bright = stopped ? element.maximum : !element.maximum;
        writeConstantRows(bitmap, row.get(), bright, reversed);
        return RC_SUCCESS;
    }
    const bool any = bitAnyTest(element.maximum, reversed);
    BitRowWriter writer(bitmap, spans.get<int32_t>());
    int r = writer.begin();
    if (r != RC_SUCCESS) return r;

    const Registers regs{registers.get<uint32_t>(), k, n, (n - 1) / 2};
    int32_t source = 0;
    int64_t position = -regs.h;
    auto feed = [&] {
        Zo_ReadBitmapRow(bitmap, row.get(), storedRow(bitmap, source), uint32_t(lineBytes));
        feedRow(regs, row.get(), width);
        if (position >= 0 && position < height - 1) ++source;
        ++position;
    };
    for (int32_t i = 0; i < n; ++i) feed();
    for (int32_t y = 0; y < height; ++y) {
        if (y > 0) feed();
        produceRow(regs, mask, any, row.get(), width, lineBytes);
        r = writer.write(row.get(), y);
        if (r != RC_SUCCESS) return r;
    }
    return RC_SUCCESS;
}

}  // namespace

int binaryFilterBitsRegisters(BitmapDescriptor *bitmap, const BinaryElement &element,
                              bool reversed) {
    if (element.side <= 0) return RC_BAD_PARAMETER;
    return filterByRegisters(bitmap, element, reversed, false);
}

int binaryFilterBitsRegisters3(BitmapDescriptor *bitmap, const BinaryElement &element,
                               bool reversed) {
    if (element.side != 3) return RC_BAD_PARAMETER;
    return filterByRegisters(bitmap, element, reversed, true);
}

}  // namespace qx
