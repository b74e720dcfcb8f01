// The package's exceptions and the mapping of library status codes onto
// them. O(1) per call.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace qxpy {

namespace py = pybind11;

// Creates qximg.Error and its subclasses in the module (once, at import).
void defineErrors(py::module_ &m);

// Raise (as a C++ exception pybind11 turns into the Python one).
[[noreturn]] void raiseBadParameter(const std::string &message);
[[noreturn]] void raiseFileError(const std::string &message);
[[noreturn]] void raiseCancelled(const std::string &message);
// The exception for a status other than RC_SUCCESS: "what: reason".
[[noreturn]] void raiseStatus(const std::string &what, int rc);

}  // namespace qxpy
