// libvips as a peer: rank filters evaluated into memory, single-threaded and
// uncached. Cost is libvips' own; the wrapper adds one copy-free image header.
#ifndef QXIMG_COMPARE_PEER_VIPS_H
#define QXIMG_COMPARE_PEER_VIPS_H

#include "compare_image.h"

namespace cmp {

// Starts libvips single-threaded and uncached; its default concurrency (for
// the threads table) is kept.
bool vipsStart(const char *argv0);
int vipsDefaultConcurrency();
void vipsStop();
// The median of the N x N window (vips_rank at index N² / 2), evaluated; the
// result is stored in out when it is not null.
bool vipsMedian(const Image &image, int32_t n, Image *out);

}  // namespace cmp

#endif
