// Scope guards over kernel memory and locks are header-only; this unit keeps
// the area an object library of its own, so every area links the same way.
#include "guards/kernel_block.h"
