// Creates a 24-bit bitmap with a gradient, sets a rectangular region, runs the
// row processor over it (inverting the working pixels inside the spans) and
// prints the bounds, the spans, the progress reports and a checksum.
#include <cstdio>
#include <vector>

#include "frame/row_processor.h"
#include "guards/kernel_block.h"
#include "qxkrn.h"
#include "qxkrn_diag.h"

namespace {

// The callback takes only a percentage, so the list it fills has to live at file scope. The main
// function prints it after the processor is gone.
std::vector<int> reports;
// Returning 1 lets the work go on, so the demo records every report and cancels nothing.
int32_t recordProgress(int32_t percent) {
    reports.push_back(percent);
    return 1;
}

// Sums with multiplier 31 modulo 2^32, so the order of bytes counts: 1, 2 gives 33, but 2, 1 gives
// 63. It takes whole stored rows, any bytes after the last pixel included.
uint32_t checksum(const BitmapDescriptor &bitmap) {
    std::vector<uint8_t> row(static_cast<size_t>(bitmap.BytesPerLine));
    uint32_t sum = 0;
    for (int32_t y = 0; y < bitmap.Height; ++y) {
        Zo_ReadBitmapRow(&bitmap, row.data(), y, static_cast<uint32_t>(row.size()));
        for (uint8_t v : row) sum = sum * 31 + v;
    }
    return sum;
}

}  // namespace

int main() {
    BitmapDescriptor bitmap{};
    if (Zo_MakeBitmap(&bitmap, ZO_MEMORY_KIND_MAIN, 64, 48, 24, ZO_ORDER_BGR, 0, 0) != RC_SUCCESS) {
        std::fprintf(stderr, "cannot create the bitmap\n");
        return 1;
    }
    std::vector<uint8_t> row(static_cast<size_t>(bitmap.BytesPerLine));
    for (int32_t y = 0; y < bitmap.Height; ++y) {
        for (int32_t x = 0; x < bitmap.Width; ++x) {
            // Neither ramp wraps in a byte: 4 * 63 is 252 here and 5 * 47 is 235 below.
            row[3 * x] = static_cast<uint8_t>(4 * x);
            row[3 * x + 1] = static_cast<uint8_t>(5 * y);
            row[3 * x + 2] = 128;
        }
        Zo_WriteBitmapRow(&bitmap, row.data(), y, static_cast<uint32_t>(row.size()));
    }
    const ZoRect rect{10, 5, 40, 15};
    Zo_SetBitmapRegionRect(&bitmap, &rect);
    std::printf("bitmap 64 x 48, 24 bits; region {10, 5, 40, 15}; checksum before %08x\n",
                checksum(bitmap));

    Zo_SetProgressCallback(recordProgress);
    int result;
    {
        // The inner block destroys the processor before the live block count and the lock depth
        // are printed, so these show what remains after it. The two buffers are declared later and
        // therefore go first.
        qx::RowProcessorScope processor;
        result = processor.open(&bitmap, 0);
        if (result == RC_SUCCESS) {
            qx::KernelBlock buffer = qx::KernelBlock::adopt(RowProcessorAllocRow(processor.get()));
            qx::KernelBlock spans = qx::KernelBlock::adopt(RowProcessorAllocSpans(processor.get()));
            const int bpp = RowProcessorBytesPerPixel(processor.get());
            if (!buffer || !spans) result = RC_NO_MEMORY;
            if (result == RC_SUCCESS) result = RowProcessorBegin(processor.get());
            ZoRect bounds{};
            RowProcessorGetBounds(processor.get(), &bounds);
            std::printf("working form: %d byte(s) per pixel, bounds {%d, %d, %d, %d}\n", bpp,
                        bounds.left, bounds.top, bounds.right, bounds.bottom);
            // The bottom is exclusive: a top of 5 and a bottom of 15 make ten rows. Testing the
            // result here ends the loop at the first row whose write does not succeed.
            for (int32_t y = bounds.top; result == RC_SUCCESS && y < bounds.bottom; ++y) {
                uint32_t n = 0;
                uint8_t *pixels = buffer.get();
                int32_t *s = spans.get<int32_t>();
                RowProcessorReadRow(processor.get(), pixels, y, s, &n);
                if (y == bounds.top) std::printf("row %d: %u span value(s), first span [%d, %d)\n", y, n, s[0], s[1]);
                // Spans are pairs of start and exclusive end in pixels, scaled to bytes below:
                // [10, 40) at 3 bytes per pixel inverts bytes 30 to 119. Writing the test as k + 1
                // < n keeps it right for n = 0, where the unsigned n - 1 would wrap.
                for (uint32_t k = 0; k + 1 < n; k += 2)
                    for (int32_t x = s[k] * bpp; x < s[k + 1] * bpp; ++x) pixels[x] = static_cast<uint8_t>(255 - pixels[x]);
                result = RowProcessorWriteRow(processor.get(), pixels, y, s, n);
            }
        }
    }
    Zo_SetProgressCallback(nullptr);
    std::printf("result %d; progress reports:", result);
    for (int p : reports) std::printf(" %d", p);
    std::printf("\nchecksum after %08x; live blocks %lld, lock depth %d\n", checksum(bitmap),
                static_cast<long long>(Zo_GetLiveBlockCount()), Zo_GetBitmapLockCount(&bitmap));
    Zo_DiscardBitmap(&bitmap);
    return result == RC_SUCCESS ? 0 : 1;
}
