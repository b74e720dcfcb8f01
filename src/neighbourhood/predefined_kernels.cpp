// The predefined kernel table: Divisor 1, Dimension 3, coefficients by rows
// (row above, own row, row below; left to right). Constant data, O(1) lookup.
#include "neighbourhood/predefined_kernels.h"

namespace qx {
namespace {

constexpr SpatialKernel kTable[KernelPredefinedCount] = {
    {1, 128, 3, {0, 1, 0, 0, 0, 0, 0, -1, 0}},        // KernelEmbossUp
    {1, 128, 3, {0, 0, 1, 0, 0, 0, -1, 0, 0}},        // KernelEmbossUpRight
    {1, 128, 3, {0, 0, 0, -1, 0, 1, 0, 0, 0}},        // KernelEmbossRight
    {1, 128, 3, {-1, 0, 0, 0, 0, 0, 0, 0, 1}},        // KernelEmbossDownRight
    {1, 128, 3, {0, -1, 0, 0, 0, 0, 0, 1, 0}},        // KernelEmbossDown
    {1, 128, 3, {0, 0, -1, 0, 0, 0, 1, 0, 0}},        // KernelEmbossDownLeft
    {1, 128, 3, {0, 0, 0, 1, 0, -1, 0, 0, 0}},        // KernelEmbossLeft
    {1, 128, 3, {1, 0, 0, 0, 0, 0, 0, 0, -1}},        // KernelEmbossUpLeft
    {1, 0, 3, {1, 1, 1, 1, -2, 1, -1, -1, -1}},       // KernelGradientUp
    {1, 0, 3, {1, 1, 1, -1, -2, 1, -1, -1, 1}},       // KernelGradientUpRight
    {1, 0, 3, {-1, 1, 1, -1, -2, 1, -1, 1, 1}},       // KernelGradientRight
    {1, 0, 3, {-1, -1, 1, -1, -2, 1, 1, 1, 1}},       // KernelGradientDownRight
    {1, 0, 3, {-1, -1, -1, 1, -2, 1, 1, 1, 1}},       // KernelGradientDown
    {1, 0, 3, {1, -1, -1, 1, -2, -1, 1, 1, 1}},       // KernelGradientDownLeft
    {1, 0, 3, {1, 1, -1, 1, -2, -1, 1, 1, -1}},       // KernelGradientLeft
    {1, 0, 3, {1, 1, 1, 1, -2, -1, 1, -1, -1}},       // KernelGradientUpLeft
    {1, 0, 3, {0, -1, 0, -1, 4, -1, 0, -1, 0}},       // KernelLaplacian4
    {1, 0, 3, {-1, -1, -1, -1, 8, -1, -1, -1, -1}},   // KernelLaplacian8
    {1, 0, 3, {1, -2, 1, -2, 4, -2, 1, -2, 1}},       // KernelLaplacianWeighted
    {1, 0, 3, {-1, 0, -1, 0, 4, 0, -1, 0, -1}},       // KernelLaplacianDiagonal
    {1, 0, 3, {0, -1, 0, 0, 2, 0, 0, -1, 0}},         // KernelLaplacianColumn
    {1, 0, 3, {0, 0, 0, -1, 2, -1, 0, 0, 0}},         // KernelLaplacianRow
    {1, 0, 3, {1, 2, 1, 0, 0, 0, -1, -2, -1}},        // KernelSobelRows
    {1, 0, 3, {1, 0, -1, 2, 0, -2, 1, 0, -1}},        // KernelSobelColumns
    {1, 0, 3, {-1, -1, -1, 0, 0, 0, 1, 1, 1}},        // KernelPrewittRows
    {1, 0, 3, {1, 0, -1, 1, 0, -1, 1, 0, -1}},        // KernelPrewittColumns
    {1, 0, 3, {-1, 0, 0, 0, 1, 0, 0, 0, 0}},          // KernelShiftDiffUpLeft
    {1, 0, 3, {0, -1, 0, 0, 1, 0, 0, 0, 0}},          // KernelShiftDiffUp
    {1, 0, 3, {0, 0, 0, -1, 1, 0, 0, 0, 0}},          // KernelShiftDiffLeft
    {1, 0, 3, {-1, -1, -1, 2, 2, 2, -1, -1, -1}},     // KernelLineHorizontal
    {1, 0, 3, {-1, 2, -1, -1, 2, -1, -1, 2, -1}},     // KernelLineVertical
    {1, 0, 3, {-1, -1, 2, -1, 2, -1, 2, -1, -1}},     // KernelLineRising
    {1, 0, 3, {2, -1, -1, -1, 2, -1, -1, -1, 2}},     // KernelLineFalling
};

}  // namespace

const SpatialKernel *predefinedKernel(uint32_t index) {
    return index < KernelPredefinedCount ? &kTable[index] : nullptr;
}

}  // namespace qx
