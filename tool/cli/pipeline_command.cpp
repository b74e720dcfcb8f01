// qximg OPERATION ... INPUT OUTPUT: the pipeline form on one file, the
// lines the steps report printed on standard output. O(pixels x steps).
#include <cstdio>

#include "cli/commands.h"
#include "cli/pipeline.h"

namespace qxtool {

Outcome runPipeline(CommandLine &line) {
    Pipeline pipeline;
    std::vector<std::string> files;
    Outcome r = parsePipeline(line.segments, 2, 2, pipeline, files);
    if (!r.ok()) return r;
    r = checkOutputName(files[1]);
    if (!r.ok()) return r;
    std::vector<std::string> reports;
    r = processFile(pipeline, line.globals, files[0], files[1], reports);
    for (const std::string &report : reports) std::printf("%s\n", report.c_str());
    return r;
}

}  // namespace qxtool
