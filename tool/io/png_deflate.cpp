// Filtering a PNG's rows into one buffer and compressing it with libdeflate.
// O(image bytes); the hot loops are the filters and libdeflate itself.
#include "io/png_deflate.h"

#include <libdeflate.h>

#include <cstring>
#include <new>

namespace qxtool {

bool PngDeflate::begin(size_t rowBytes, uint32_t height, size_t bytesPerPixel, PngFilterRule rule) {
    rowBytes_ = rowBytes;
    bpp_ = bytesPerPixel > 0 ? bytesPerPixel : 1;
    height_ = height;
    rows_ = 0;
    rule_ = rule;
    outSize_ = 0;
    // Dividing the limit keeps the later product from overflowing, and height is tested first so
    // it is never zero here. At height 1000, rowBytes + 1 may reach 67108.
    if (rowBytes == 0 || height == 0 || (rowBytes + 1) > kMaxBytes / height) return false;
    filtered_.reset(new (std::nothrow) uint8_t[(rowBytes + 1) * height]);
    previous_.reset(new (std::nothrow) uint8_t[rowBytes]());  // zeros above the first row
    return filtered_ != nullptr && previous_ != nullptr;
}

void PngDeflate::addRow(const uint8_t *row) {
    if (rows_ >= height_) return;
    // Each slot is one byte longer than the row, for the filter type: with 12-byte rows, row 2
    // starts at offset 26 and its pixels at 27.
    filterPngRow(rule_, row, previous_.get(), rowBytes_, bpp_,
                 filtered_.get() + rows_ * (rowBytes_ + 1));
    // Later rows are predicted from the unfiltered bytes; None never reads them, so the copy is
    // skipped.
    if (rule_ != PngFilterRule::None) std::memcpy(previous_.get(), row, rowBytes_);
    ++rows_;
}

bool PngDeflate::finish(int level) {
    // Too few rows are refused, as is a second call after a completed compression, which releases
    // filtered_.
    if (filtered_ == nullptr || rows_ != height_) return false;
    struct Compressor {
        libdeflate_compressor *c;
        ~Compressor() {
            if (c != nullptr) libdeflate_free_compressor(c);
        }
    } compressor{libdeflate_alloc_compressor(level)};
    if (compressor.c == nullptr) return false;
    const size_t in = (rowBytes_ + 1) * height_;
    const size_t bound = libdeflate_zlib_compress_bound(compressor.c, in);
    out_.reset(new (std::nothrow) uint8_t[bound]);
    if (out_ == nullptr) return false;
    // The output buffer has the worst-case size, and a result of 0 means failure.
    outSize_ = libdeflate_zlib_compress(compressor.c, filtered_.get(), in, out_.get(), bound);
    filtered_.reset();
    previous_.reset();
    return outSize_ > 0;
}

}  // namespace qxtool
