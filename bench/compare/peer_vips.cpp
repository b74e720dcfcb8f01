// Runs vips_rank on an image that wraps the caller's pixels and forces the
// pipeline with vips_image_write_to_memory, which is where the work happens.
#include "peer_vips.h"

#include <vips/vips.h>

#include <cstring>

namespace cmp {

namespace {
// Stays 1 until vipsStart stores the library's own setting.
int defaultConcurrency = 1;
}  // namespace

bool vipsStart(const char *argv0) {
    if (VIPS_INIT(argv0) != 0) return false;
    // Has to be read before the next line overwrites it, or the threads table would get 1.
    defaultConcurrency = vips_concurrency_get();
    vips_concurrency_set(1);
    // With the operation cache off, a repeated vips_rank is computed again instead of being
    // answered from an earlier timed run.
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    vips_cache_set_max_files(0);
    return true;
}

int vipsDefaultConcurrency() { return defaultConcurrency; }

void vipsStop() { vips_shutdown(); }

bool vipsMedian(const Image &image, int32_t n, Image *out) {
    // Wraps the pixels without copying them, so image must outlive this header.
    VipsImage *in = vips_image_new_from_memory(image.pixels.data(), image.pixels.size(),
                                               image.width, image.height, image.channels,
                                               VIPS_FORMAT_UCHAR);
    if (in == nullptr) return false;
    VipsImage *ranked = nullptr;
    // The index counts from 0 in the sorted window: n = 3 gives 4, the middle of 9.
    bool ok = vips_rank(in, &ranked, n, n, n * n / 2, nullptr) == 0;
    if (ok) {
        size_t size = 0;
        void *memory = vips_image_write_to_memory(ranked, &size);
        ok = memory != nullptr && size == image.pixels.size();
        if (ok && out != nullptr) {
            *out = Image(image.width, image.height, image.channels);
            std::memcpy(out->pixels.data(), memory, size);
        }
        // g_free accepts null, so a failed write passes through here too.
        g_free(memory);
        g_object_unref(ranked);
    }
    g_object_unref(in);
    return ok;
}

}  // namespace cmp
