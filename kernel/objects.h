// The kernel's object table: every bitmap storage, palette, region and colour
// match lives behind a 32-bit handle. Handles are never reused while the
// process lives (ids only grow), so a stale or forged handle resolves to
// nothing. Lookups take a shared lock; O(1) on average.
#pragma once

#include <cstdint>
#include <memory>

#include "qxkrn.h"

namespace qxk {

enum class Kind : uint8_t { Storage = 1, Palette = 2, Region = 3, Match = 4 };

// Base of every kernel object. Each derived type names its kind:
//   static constexpr Kind kKind = Kind::...;
struct Object {
    virtual ~Object() = default;
};

// Registers an object; returns its new handle, or 0 when the table is full.
ZoHandle addObject(Kind kind, std::shared_ptr<Object> object);
// The live object of that kind behind the handle, or null.
std::shared_ptr<Object> findObject(ZoHandle handle, Kind kind);
// Removes it from the table (it dies when the last holder lets go).
bool removeObject(ZoHandle handle, Kind kind);
int64_t liveObjectCount();

template <class T>
std::shared_ptr<T> find(ZoHandle handle) {
    return std::static_pointer_cast<T>(findObject(handle, T::kKind));
}

// Consumes one allocation from the calling thread's failure countdown (see
// Zo_FailAllocationsAfter): false when this allocation must fail. Every kernel
// allocation of memory, storage, palettes, regions, matches and rotation
// scratch asks it once before allocating.
bool allocationAllowed();

}  // namespace qxk
