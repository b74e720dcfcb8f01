// The operations of libqximg as the tool reaches them: a table of function
// pointers filled at start-up by looking each export up by name, so the tool
// runs (and says so) when a build lacks some of them. O(26) once.
#pragma once

#include "qximg.h"

namespace qxtool {

// One entry point per operation, named as in qximg_operations.inc; null
// where the library lacks it.
struct Operations {
#define QX_OPERATION(name, function) decltype(&function) name = nullptr;
#include "qximg_operations.inc"
};

// Filled once by the first call.
const Operations &operations();

// Whether the library exports the named function (e.g. "Zo_DeskewBitmap").
bool exported(const char *symbol);

}  // namespace qxtool
