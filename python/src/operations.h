// The operations bound as Bitmap methods (and qximg.merge). O(1) here.
#pragma once

#include "bitmap.h"

namespace qxpy {

void bindOperations(py::module_ &m, py::class_<Bitmap> &cls);

}  // namespace qxpy
