// The binary filter on working rows when the element's active positions form
// one rectangle with one offset (every flat square, row or column of any
// side): across the rectangle's columns once per source row, then down its
// rows by block prefix and suffix maxima. O(bytes x (log2 columns + 3)) per
// row whatever the rectangle's height.
#pragma once

#include "document/binary_plan.h"
#include "frame/row_processor.h"

namespace qx {

// True when the plan is one group of consecutive element rows with one run.
bool boxServes(const ElementPlan &plan);

// Filters every row of the bitmap through the processor (opened on the whole
// bitmap, not yet begun) by the box form; boxServes(plan) must hold.
// RC_SUCCESS, RC_NO_MEMORY or the callback's refusal.
int binaryFilterBox(RowProcessor *p, BitmapDescriptor *bitmap, const ElementPlan &plan);

}  // namespace qx
