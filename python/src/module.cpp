// The extension qximg._qximg: exceptions, Bitmap, operations, files and the
// batch helpers. Import costs O(26) symbol lookups; nothing else runs here.
#include <dlfcn.h>
#include <pybind11/pybind11.h>

#include "batch_file.h"
#include "bitmap.h"
#include "errors.h"
#include "operations.h"
#include "qximg.h"
#include "threads.h"

namespace py = pybind11;

namespace {

// The tool's code finds the operations with dlsym(RTLD_DEFAULT), which sees
// only the global scope; Python loads extensions (and so libqximg) local.
// Reopening the already loaded library with RTLD_GLOBAL adds it there.
void makeOperationsGlobal() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&Zo_InvertBitmap), &info) == 0 || info.dli_fname == nullptr) return;
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
}

}  // namespace

PYBIND11_MODULE(_qximg, m) {
    m.doc() = "qximg's compiled core: kernel bitmaps, the operations, the tool's image files.";
    makeOperationsGlobal();
    qxpy::rememberMainThread();
    qxpy::defineErrors(m);
    m.attr("_progress_by_thread") = py::dict();

    py::class_<qxpy::Bitmap> cls(m, "Bitmap",
                                 "A kernel bitmap of 1 to 8 bits (with a palette), 16 bits (5-5-5), 24 or 32 "
                                 "bits, owned by this object. Make one with Bitmap.from_array or qximg.read. "
                                 "Operations change it in place and return it, so calls chain.");
    qxpy::bindBitmap(m, cls);
    qxpy::bindOperations(m, cls);
    qxpy::bindBatch(m);
    qxpy::bindThreads(m);
}
