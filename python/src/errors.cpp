// Exception classes made with PyErr_NewException so that they can have two
// bases (BadParameterError is a ValueError as well as a qximg.Error), and
// the status-to-exception mapping. O(1) per call.
#include "errors.h"

#include "cli/pipeline.h"
#include "qxkrn.h"

namespace qxpy {
namespace {

// The six types are null until defineErrors has run, so the raise functions depend on it having
// been called at import. Each pointer keeps the reference PyErr_NewExceptionWithDoc returned and
// does not give it up, so a type stays valid even if its module attribute is deleted.
PyObject *errorType = nullptr;
PyObject *noMemoryType = nullptr;
PyObject *badBitmapType = nullptr;
PyObject *badParameterType = nullptr;
PyObject *cancelledType = nullptr;
PyObject *fileErrorType = nullptr;

PyObject *newException(py::module_ &m, const char *name, py::tuple bases, const char *doc) {
    const std::string full = std::string("qximg.") + name;
    PyObject *type = PyErr_NewExceptionWithDoc(full.c_str(), doc, bases.ptr(), nullptr);
    // Null means Python has already set an error; error_already_set carries that one out.
    if (type == nullptr) throw py::error_already_set();
    m.attr(name) = py::handle(type);  // the module keeps a reference; so does the static
    return type;
}

// Sets the Python error and throws the C++ exception that makes pybind11 pass it on.
// PyErr_SetString needs the GIL, so callers must hold it.
[[noreturn]] void raise(PyObject *type, const std::string &message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

}  // namespace

void defineErrors(py::module_ &m) {
    const py::handle base(PyExc_Exception);
    // Made first, because the others take it as a base.
    errorType = newException(m, "Error", py::make_tuple(base), "A qximg operation or file failed.");
    const py::handle error(errorType);
    noMemoryType = newException(m, "NoMemoryError", py::make_tuple(error, py::handle(PyExc_MemoryError)),
                        "The library could not obtain memory (RC_NO_MEMORY).");
    badBitmapType = newException(m, "BadBitmapError", py::make_tuple(error, py::handle(PyExc_ValueError)),
                         "The library cannot work on this bitmap (RC_BAD_BITMAP, or a refusal it "
                         "explains in the message).");
    badParameterType = newException(m, "BadParameterError", py::make_tuple(error, py::handle(PyExc_ValueError)),
                            "An argument is out of its range (RC_BAD_PARAMETER).");
    cancelledType = newException(m, "Cancelled", py::make_tuple(error),
                         "The progress callback refused: the operation stopped (rows it had done "
                         "stay done).");
    fileErrorType = newException(m, "FileError", py::make_tuple(error, py::handle(PyExc_OSError)),
                         "An image file could not be read or written.");
}

void raiseBadParameter(const std::string &message) { raise(badParameterType, message); }
void raiseFileError(const std::string &message) { raise(fileErrorType, message); }
void raiseCancelled(const std::string &message) { raise(cancelledType, message); }

void raiseStatus(const std::string &what, int rc) {
    // The tool's wording, with the operation and its arguments in front.
    const std::string operation = what.substr(0, what.find('('));
    // statusText gets the bare name: 'otsu_level()' is cut to 'otsu_level', and a text without '('
    // goes in whole.
    const std::string message = what + ": " + qxtool::statusText(operation, rc);
    // raise does not return, so the cases need no break. Every status not named here ends as
    // BadBitmapError, RC_SUCCESS included, so callers must test for success first.
    switch (rc) {
    case RC_NO_MEMORY: raise(noMemoryType, message);
    case RC_BAD_PARAMETER: raise(badParameterType, message);
    default: raise(badBitmapType, message);
    }
}

}  // namespace qxpy
