// Looks the 26 operations up with dlsym(RTLD_DEFAULT) once. The address of
// DllMain is the one direct reference into libqximg, which keeps the
// library a dependency of the tool. O(26) lookups once.
#include "cli/library.h"

#include <dlfcn.h>

namespace qxtool {
namespace {

template <class F>
void find(F &slot, const char *name) {
    slot = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

Operations lookUp() {
    Operations o;
#define QX_OPERATION(name, function) find(o.name, #function);
#include "qximg_operations.inc"
    return o;
}

}  // namespace

// Keeps libqximg among the tool's needed libraries whatever the linker's
// --as-needed policy: the tool names one of its symbols directly.
namespace {
using EntryPoint = int (*)(void *, uint32_t, void *);
[[gnu::used]] const EntryPoint keepLibrary = &DllMain;
}  // namespace

const Operations &operations() {
    static const Operations table = lookUp();
    return table;
}

bool exported(const char *symbol) { return dlsym(RTLD_DEFAULT, symbol) != nullptr; }

}  // namespace qxtool
