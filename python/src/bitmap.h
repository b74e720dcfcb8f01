// qximg.Bitmap: one kernel bitmap owned by a Python object (through the
// tool's Image, which also keeps what a file said: resolution, pages), and
// the way every call reaches it: the GIL released, the bitmap's own lock
// held, the library's progress callback pointed at the call's. O(1) here.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>  // in every file, so that all see the same conversions

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "call_progress.h"
#include "io/image.h"
#include "threads.h"

namespace qxpy {

namespace py = pybind11;

struct Bitmap {
    qxtool::Image image;
    // Held, without the GIL, by every call that reads or changes the bitmap
    // or its descriptor, so Python threads sharing one bitmap take turns.
    std::recursive_mutex busy;
    // What the region was set from: None, a (left, top, right, bottom) tuple
    // or a copy of the mask array.
    py::object regionSource = py::none();
    // Set once to_array(copy=False) handed out a view on the stored rows.
    // Calls that give the bitmap new storage (binarize, crop, quarter
    // turns) then keep the old storage here, for the views, until the
    // Bitmap goes.
    bool viewed = false;
    std::vector<qxtool::Image> retired;

    BitmapDescriptor *desc() { return image.desc(); }
};

// Runs `work` (returning a library status) on the calling thread with the
// GIL released, the bitmap locked, `progress` registered and the package's
// thread count set.
template <class Work>
int runOn(Bitmap &bitmap, CallProgress &progress, Work &&work) {
    py::gil_scoped_release nogil;
    std::lock_guard lock(bitmap.busy);
    ProgressScope scope(&progress);
    CallThreads threads;
    return std::forward<Work>(work)();
}

// The same on a thread of its own, which starts from the library's fresh
// per-thread state (the noise seed): reproducible results for each call.
// The caller's thread waits and, on the main thread, keeps checking for
// Ctrl-C, which stops the operation at its next percentage.
int runOnFreshThread(Bitmap &bitmap, CallProgress &progress, const std::function<int()> &work);

// "median(size=5)": how messages name a call.
std::string describeCall(const std::string &name, const std::vector<std::pair<const char *, py::object>> &args);

void bindBitmap(py::module_ &m, py::class_<Bitmap> &cls);

// A Bitmap object around an image made elsewhere (a file, separate, merge).
py::object wrapImage(qxtool::Image &&image);

}  // namespace qxpy
