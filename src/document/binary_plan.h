// A structuring element reduced once per call to the work it implies: its
// active positions folded onto the bitmap (offsets past an edge read the edge
// pixel, so they merge with the edge offset), element rows with the same
// pattern grouped, each pattern split into runs of equal offset. Building
// costs one pass over the N x N coefficients.
#pragma once

#include <cstdint>

#include "document/binary_element.h"
#include "guards/kernel_block.h"

namespace qx {

// Columns dx .. dx + length - 1 (relative to the output pixel) of one
// element row, all carrying the same offset (-255..255; 0 for bit plans).
struct PlanRun {
    int32_t dx;
    int32_t length;
    int32_t offset;
};

// The element rows at offsets rows[firstRow .. firstRow + rowCount) share
// the runs runs[firstRun .. firstRun + runCount).
struct PlanGroup {
    uint32_t firstRun, runCount;
    uint32_t firstRow, rowCount;
};

// What a bit plan's element makes of every pixel when the result does not
// depend on the pixels.
enum class PlanConstant { None, Bright, Dark };

struct ElementPlan {
    bool maximum = true;
    PlanConstant constant = PlanConstant::None;  // bit plans only
    uint32_t groupCount = 0;                     // 0: no active position
    const PlanGroup *groups = nullptr;
    const PlanRun *runs = nullptr;
    const int32_t *rows = nullptr;  // row offsets dy of the groups
    // Extent of the active positions (all 0 without any).
    int32_t dyMin = 0, dyMax = 0, dxMin = 0, dxMax = 0;
    KernelBlock storage;
};

// Sample rule: every coefficient other than 256 is active; offsets are held
// within -255..255, which leaves every result unchanged, and offsets that
// fold onto one position merge into the largest (maximum) or smallest
// (minimum), since v = p + s held within 0..255 grows with s.
// RC_SUCCESS or RC_NO_MEMORY. element.side must be positive.
int buildSamplePlan(const BinaryElement &element, int32_t width, int32_t height, ElementPlan &plan);

// Part a coefficient plays in the bit rule, see buildBitPlan.
enum class BitRole { Absent, Active, Stop };
inline BitRole bitRole(bool maximum, int32_t c) {
    if (c == ElementAbsent) return BitRole::Absent;
    if (maximum ? c >= 128 : c <= -128) return BitRole::Stop;
    return (c >= -127 && c <= 127) ? BitRole::Active : BitRole::Absent;
}

// Bit rule (dark 0, bright 255, bright from 128): with Maximum set a
// coefficient of 128 or more makes every pixel bright, -127..127 is active
// and -128 or less takes no part; with Maximum clear -128 or less makes every
// pixel dark and 128 or more takes no part. Without any active position the
// result is dark (maximum) or bright (minimum). RC_SUCCESS or RC_NO_MEMORY.
int buildBitPlan(const BinaryElement &element, int32_t width, int32_t height, ElementPlan &plan);

}  // namespace qx
