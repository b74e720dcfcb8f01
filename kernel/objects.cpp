// The object table: handles to shared kernel objects, ids that only grow.
// Find is O(1) on average under a shared lock; add and remove take it
// exclusively. The table is never destroyed, so late callers stay safe.
#include "objects.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

namespace qxk {
namespace {

struct Entry {
    Kind kind;
    std::shared_ptr<Object> object;
};

struct Table {
    std::shared_mutex mutex;
    std::unordered_map<uint32_t, Entry> entries;
    uint64_t nextId = 1;
};

// Leaked on purpose: the module calls the kernel from its own library
// destructor, after static destructors of this library may have run.
Table &table() {
    static auto *t = new Table;
    return *t;
}

}  // namespace

ZoHandle addObject(Kind kind, std::shared_ptr<Object> object) {
    if (!object) return 0;
    Table &t = table();
    std::unique_lock lock(t.mutex);
    if (t.nextId > UINT32_MAX) return 0;
    const auto id = static_cast<uint32_t>(t.nextId++);
    t.entries.emplace(id, Entry{kind, std::move(object)});
    return id;
}

std::shared_ptr<Object> findObject(ZoHandle handle, Kind kind) {
    if (handle == 0) return nullptr;
    Table &t = table();
    std::shared_lock lock(t.mutex);
    const auto it = t.entries.find(handle);
    if (it == t.entries.end() || it->second.kind != kind) return nullptr;
    return it->second.object;
}

bool removeObject(ZoHandle handle, Kind kind) {
    if (handle == 0) return false;
    std::shared_ptr<Object> dying;  // destroyed after the lock is released
    Table &t = table();
    {
        std::unique_lock lock(t.mutex);
        const auto it = t.entries.find(handle);
        if (it == t.entries.end() || it->second.kind != kind) return false;
        dying = std::move(it->second.object);
        t.entries.erase(it);
    }
    return true;
}

int64_t liveObjectCount() {
    Table &t = table();
    std::shared_lock lock(t.mutex);
    return static_cast<int64_t>(t.entries.size());
}

}  // namespace qxk
