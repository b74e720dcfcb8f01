// Bitmap.from_array and Bitmap.to_array, and the palette form they share
// with Bitmap.palette. O(1) here.
#pragma once

#include "bitmap.h"

namespace qxpy {

// "(96, 128, 3)": an array's shape in messages.
std::string shapeText(const py::array &a);
// Palette entries (blue, green, red, 0) from an N x 3 array of red, green,
// blue with 1 to 1 << bits rows; `count` receives N.
qxtool::PaletteEntries paletteFrom(const py::object &palette, uint32_t &count, int32_t bits);

void bindArrays(py::class_<Bitmap> &cls);

}  // namespace qxpy
