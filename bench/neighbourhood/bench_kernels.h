// Kernels the neighbourhood benchmarks share: the binomial of a side, rank 1
// (the separable path), its divisor the sum of its weights. O(side²) to make.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qximg.h"

namespace qxbench {

// The kernel words of the binomial of `side`; side 1 is the identity.
inline std::vector<int32_t> binomialKernel(int32_t side) {
    std::vector<int32_t> v(static_cast<size_t>(side), 0);
    v[0] = 1;
    for (int32_t i = 1; i < side; ++i)
        for (int32_t j = i; j > 0; --j) v[static_cast<size_t>(j)] += v[static_cast<size_t>(j - 1)];
    const int32_t sum = 1 << (side - 1);
    std::vector<int32_t> words = {sum * sum, 0, side};
    for (int32_t a : v)
        for (int32_t b : v) words.push_back(a * b);
    words.resize(std::max<size_t>(words.size(), ZO_SPATIAL_KERNEL_WORDS(3)));
    return words;
}

}  // namespace qxbench
