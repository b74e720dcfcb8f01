// Gathering, inflating and unfiltering a PNG's image data in one piece.
// O(image bytes); the hot loops are libdeflate's decoder and the row
// filters (Sub, Up, Average, Paeth) undone byte by byte.
#include "io/png_inflate.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace qxtool {
namespace {

uint32_t be32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool readAll(FILE *file, uint8_t *to, size_t n) { return std::fread(to, 1, n, file) == n; }

// A chunk's data and CRC after its header; the CRC covers type and data.
bool readChunkBody(FILE *file, const uint8_t type[4], uint8_t *data, uint32_t length, std::string &why) {
    uint8_t crc[4];
    if (!readAll(file, data, length) || !readAll(file, crc, 4)) {
        why = "file ends inside a chunk";
        return false;
    }
    // (libdeflate_crc32 with no buffer starts over, so an empty chunk's data is not passed.)
    uint32_t sum = libdeflate_crc32(0, type, 4);
    if (length > 0) sum = libdeflate_crc32(sum, data, length);
    if (sum != be32(crc)) {
        why = std::string(reinterpret_cast<const char *>(type), 4) + ": CRC error";
        return false;
    }
    return true;
}

uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
    const int p = int{a} + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes the filter of `row` (n bytes after its type byte) against `prev`
// (the previous row, already unfiltered; nullptr above the first).
bool unfilter(uint8_t type, uint8_t *row, const uint8_t *prev, size_t n, size_t bpp) {
    switch (type) {
    case 0: return true;
    case 1:
        for (size_t i = bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
        return true;
    case 2:
        if (prev != nullptr)
            for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
        return true;
    case 3:
        for (size_t i = 0; i < n; ++i) {
            const unsigned left = i >= bpp ? row[i - bpp] : 0, up = prev != nullptr ? prev[i] : 0;
            row[i] = static_cast<uint8_t>(row[i] + ((left + up) >> 1));
        }
        return true;
    case 4:
        for (size_t i = 0; i < n; ++i) {
            const uint8_t left = i >= bpp ? row[i - bpp] : 0, up = prev != nullptr ? prev[i] : 0;
            const uint8_t corner = i >= bpp && prev != nullptr ? prev[i - bpp] : 0;
            row[i] = static_cast<uint8_t>(row[i] + paeth(left, up, corner));
        }
        return true;
    default: return false;
    }
}

}  // namespace

bool PngInflate::fits(size_t rowBytes, uint32_t height) {
    return rowBytes > 0 && height > 0 && rowBytes + 1 <= kMaxBytes / height;
}

bool PngInflate::read(FILE *file, uint32_t idatLength, size_t rowBytes, uint32_t height, size_t bytesPerPixel,
                      std::string &why) {
    rowBytes_ = rowBytes;
    const size_t raw = (rowBytes + 1) * height;
    // zlib data an encoder writes stays well below 1.25 times the raw size
    // (fixed-code blocks of bytes that do not repeat take 9 bits a byte);
    // more is refused before it is held.
    const size_t most = raw + raw / 4 + 65536;
    std::vector<uint8_t> packed;
    static const uint8_t kIdat[4] = {'I', 'D', 'A', 'T'};
    uint32_t length = idatLength;
    uint8_t header[8];
    for (;;) {
        if (length > most - packed.size()) {
            why = "image data longer than the image";
            return false;
        }
        const size_t at = packed.size();
        packed.resize(at + length);
        if (!readChunkBody(file, kIdat, packed.data() + at, length, why)) return false;
        if (!readAll(file, header, 8)) {
            why = "file ends after the image data";
            return false;
        }
        length = be32(header);
        if (std::memcmp(header + 4, kIdat, 4) != 0) break;
    }
    // The chunks after the image data, to IEND; a damaged ancillary chunk
    // is skipped as libpng skips it, a damaged critical one is an error.
    std::vector<uint8_t> data;
    for (;;) {
        if (length > (uint32_t{1} << 31)) {
            why = "chunk length out of range";
            return false;
        }
        data.resize(length);
        std::string chunkWhy;
        if (!readChunkBody(file, header + 4, data.data(), length, chunkWhy)) {
            const bool ancillary = (header[4] & 0x20) != 0;
            if (!ancillary || chunkWhy == "file ends inside a chunk") {
                why = chunkWhy;
                return false;
            }
        }
        // (IDAT chunks after others are ignored, as libpng ignores them.)
        if (std::memcmp(header + 4, "IEND", 4) == 0) break;
        if (!readAll(file, header, 8)) {
            why = "file ends before IEND";
            return false;
        }
        length = be32(header);
    }

    rows_.reset(new (std::nothrow) uint8_t[raw]);
    struct Decompressor {
        libdeflate_decompressor *d = libdeflate_alloc_decompressor();
        ~Decompressor() {
            if (d != nullptr) libdeflate_free_decompressor(d);
        }
    } decompressor;
    if (rows_ == nullptr || decompressor.d == nullptr) {
        why = "not enough memory for the image data";
        return false;
    }
    const libdeflate_result r =
        libdeflate_zlib_decompress(decompressor.d, packed.data(), packed.size(), rows_.get(), raw, nullptr);
    if (r != LIBDEFLATE_SUCCESS) {
        why = r == LIBDEFLATE_SHORT_OUTPUT ? "image data ends early"
              : r == LIBDEFLATE_INSUFFICIENT_SPACE ? "image data longer than the image"
                                                   : "image data is not valid zlib data";
        return false;
    }
    const size_t bpp = bytesPerPixel > 0 ? bytesPerPixel : 1;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t *at = rows_.get() + static_cast<size_t>(y) * (rowBytes + 1);
        const uint8_t *prev = y > 0 ? at - rowBytes : nullptr;
        if (!unfilter(at[0], at + 1, prev, rowBytes, bpp)) {
            why = "unknown row filter " + std::to_string(at[0]);
            return false;
        }
    }
    return true;
}

}  // namespace qxtool
