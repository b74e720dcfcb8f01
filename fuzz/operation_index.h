// Operation indices of the fuzzers' records, op::remap = 0 .. op::merge = 25
// in the order of qximg_operations.inc, and their count. O(1); no code.
#pragma once

namespace qxfuzz {

namespace op {
enum : int {
#define QX_OPERATION(name, function) name,
#include "qximg_operations.inc"
    count
};
}  // namespace op

inline constexpr int kOperationCount = op::count;

}  // namespace qxfuzz
