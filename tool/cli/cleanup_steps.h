// The scan clean-up operations of the tool: deskew with a verdict, binarize,
// border, crop, trim, rotate, flip and the clean preset, as catalogue entries
// (so they chain with '+' and run in batch), plus the forms that write
// nothing: deskew --measure and clean --dry-run. O(1) here; the pixel work
// is the library's.
#pragma once

#include <vector>

#include "cli/catalogue.h"
#include "cli/command_line.h"

namespace qxtool {

// The deskew entry (replaces the plain one) and the other clean-up entries.
StepSpec deskewStep();
void addCleanupSteps(std::vector<StepSpec> &table);

// deskew --measure FILE... and clean --dry-run INPUT [OUTPUT]: true when the
// command line is one of them, with its outcome in `result`.
bool runCleanupReport(CommandLine &line, Outcome &result);

}  // namespace qxtool
