// The platform services the module was written against, built on POSIX:
// thread-local slots (TlsAlloc and friends over pthread keys) and DeleteObject
// for kernel palettes. Each call is O(1).
#pragma once

#include <cstdint>

#include "qxkrn.h"

namespace qx {

constexpr uint32_t TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;

// A new slot, or TLS_OUT_OF_INDEXES. When a thread ends, a nonzero value in a
// slot is handed to the slot's end-of-thread hook (see startup.cpp).
uint32_t TlsAlloc();
bool TlsFree(uint32_t index);
void *TlsGetValue(uint32_t index);
bool TlsSetValue(uint32_t index, void *value);

// Releases a palette handle obtained from the kernel (Zo_MakeGrayPalette).
bool DeleteObject(ZoHandle object);

}  // namespace qx
