// Plain form of the kernel's span writes (span_write.h), the reference the
// fast form is tested against: one pixel at a time. O(pixels in spans).
#pragma once

#include <cstdint>

#include "span_write.h"

namespace qxk {

// The same as writeSpans, one pixel at a time.
void writeSpansReference(const SpanTarget &target, const uint8_t *buffer, int32_t x,
                         const int32_t *spans, uint32_t count);

}  // namespace qxk
