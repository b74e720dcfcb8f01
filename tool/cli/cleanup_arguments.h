// The scan clean-up commands' argument forms that the general parser does
// not read, turned into its forms before the command line is split: bare
// switches (--force) become --force=1, --fill #RRGGBB a number, crop's
// LEFT,TOP,WIDTH,HEIGHT four words and Sauvola's --k 0.34 thousandths.
// O(arguments).
#pragma once

#include <string>
#include <vector>

#include "cli/outcome.h"

namespace qxtool {

// argv[1..] rewritten into `words`; a usage error for a malformed value.
Outcome normaliseCleanupArguments(int argc, char **argv, std::vector<std::string> &words);

}  // namespace qxtool
