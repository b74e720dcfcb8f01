// Sample-by-sample comparison of two images of the same shape.
// Linear in the bytes; the loop is one byte compare per sample.
#include "compare_image.h"

namespace cmp {

int64_t countDifferences(const Image &a, const Image &b) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels) return -1;
    int64_t differ = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) differ += a.pixels[i] != b.pixels[i];
    return differ;
}

}  // namespace cmp
