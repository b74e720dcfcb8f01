// The subcommands beside the pipeline form: info, histogram, separate,
// merge, batch and sample. Each takes the split command line and returns
// its outcome; the per-file work is the library's and the readers'.
#pragma once

#include "cli/command_line.h"

namespace qxtool {

Outcome runInfo(CommandLine &line);
Outcome runHistogram(CommandLine &line);
Outcome runSeparate(CommandLine &line);
Outcome runMerge(CommandLine &line);
Outcome runBatch(CommandLine &line);
Outcome runSample(CommandLine &line);
Outcome runPipeline(CommandLine &line);
// qximg --version (or the word: qximg version), alone on the command line.
Outcome runVersion(CommandLine &line);

}  // namespace qxtool
