// The generated inputs every pair runs on: a photo-like gray and colour image
// and a text page (ink mask and its 8-bit rendering). Generation is linear in
// the pixels and happens once, before anything is timed.
#ifndef QXIMG_COMPARE_INPUTS_H
#define QXIMG_COMPARE_INPUTS_H

#include "compare_image.h"

namespace cmp {

// Smooth gradients and bands with mild noise, channels independent; what a
// photograph looks like to filters that care about neighbourhoods.
Image makePhoto(int32_t width, int32_t height, int32_t channels, uint32_t seed);

// A 300 dpi page of text-like strokes: lines of words made of stems and bars,
// rising to the right by riseRows rows every 128 columns. 1 = ink, 0 = paper.
Image makePageInk(int32_t width, int32_t height, int32_t riseRows, uint32_t seed);

// The ink mask rendered as 8-bit gray: ink 0, paper 255.
Image renderPageGray(const Image &ink);

}  // namespace cmp

#endif
