// deskew, histogram, color_count, separate and qximg.merge. O(1) here.
#pragma once

#include "bitmap.h"

namespace qxpy {

void bindMeasures(py::module_ &m, py::class_<Bitmap> &cls);

}  // namespace qxpy
