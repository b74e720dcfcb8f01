// qximg.read, qximg.read_pages, qximg.write_pages and Bitmap.write. O(1) here.
#pragma once

#include "bitmap.h"

namespace qxpy {

void bindFiles(py::module_ &m, py::class_<Bitmap> &cls);

}  // namespace qxpy
