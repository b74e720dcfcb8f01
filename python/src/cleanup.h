// Bitmap methods of the scan clean-up functions and SkewMeasure. O(1) here.
#pragma once

#include "bitmap.h"

namespace qxpy {

void bindCleanup(py::module_ &m, py::class_<Bitmap> &cls);

}  // namespace qxpy
