// The per-file work of qximg.batch, bound as private functions. O(1) here.
#pragma once

#include <pybind11/pybind11.h>

namespace qxpy {

namespace py = pybind11;

void bindBatch(py::module_ &m);

}  // namespace qxpy
