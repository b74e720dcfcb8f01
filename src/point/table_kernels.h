// Table application to runs of bytes: every byte of a run through a 256-entry
// table, or one byte of each 3-byte pixel. The table is classified once per
// call into a plan (arithmetic map, AVX2 slices or word lookups); O(bytes)
// per run, the hot loop one or two vector operations per 16 or 32 bytes for an
// arithmetic map, sixteen shuffles per 32 bytes with AVX2, else eight lookups
// per 64-bit word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// A table that one arithmetic step reproduces on every byte value. Band maps
// lo..lo + width to 255 and everything else to 0.
struct ArithmeticMap {
    enum Kind : uint8_t { None, Identity, Invert, AddSaturated, SubtractSaturated, Band };
    Kind kind = None;
    uint8_t amount = 0;  // the shift, or lo for a band
    uint8_t width = 0;   // hi - lo for a band
};

// Applies the map to whole vectors of bytes; returns how many bytes it did
// (the rest, fewer than one vector, is left for the table).
using ArithmeticKernel = size_t (*)(uint8_t *bytes, size_t count, const ArithmeticMap &map);

// How one table is applied, resolved once per call under the instruction set
// in use; it points at the caller's table, which must outlive it.
struct TablePlan {
    enum class Form : uint8_t {
        Words,       // eight lookups per 64-bit word
        Arithmetic,  // `map` through `arithmetic`, the last partial vector by words
        Slices,      // AVX2: sixteen 16-entry shuffles per 32 bytes
    };
    const uint8_t *table = nullptr;
    Form form = Form::Words;
    ArithmeticMap map;
    ArithmeticKernel arithmetic = nullptr;
    // Slices: the XOR differences of consecutive 16-entry slices of the lower
    // and then the upper half of the table, each in both lanes of a vector.
    alignas(32) uint8_t slices[16][32];
};

// Classifies `table` once: the form every later mapBytes of the plan takes.
void planTable(TablePlan &plan, const uint8_t *table);

// bytes[i] = table[bytes[i]] for i < count, in the plan's form.
void mapBytes(const TablePlan &plan, uint8_t *bytes, size_t count);
// Eight lookups per 64-bit word, the form without vectors.
void mapBytesWords(uint8_t *bytes, size_t count, const uint8_t *table);

// pixels[3 * i + offset] = table[that byte] for i < count (offset 0, 1 or 2).
void mapChannel(uint8_t *pixels, size_t count, size_t offset, const uint8_t *table);

// One working row: the table on every span (value pairs relative to the
// row's first pixel), all bytes of each pixel for channel 0, else the byte of
// the selected channel (1 red = byte 2, 2 green = byte 1, 3 blue = byte 0).
void mapRowSpans(uint8_t *row, const int32_t *spans, uint32_t count, int bytesPerPixel,
                 uint32_t channel, const TablePlan &plan);

}  // namespace qx
