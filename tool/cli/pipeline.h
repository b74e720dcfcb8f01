// The pipeline form: one or more operations run in order on one image read
// once and written once, with the region from --region and --mask.
// O(pixels x operations); the work is the library's.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "io/formats.h"
#include "io/image.h"

namespace qxtool {

struct Pipeline {
    std::vector<Step> steps;
};

// Segments to steps. The last segment's words beyond its operation's
// arguments are the files; their number must lie in [minFiles, maxFiles].
Outcome parsePipeline(std::vector<Segment> segments, size_t minFiles, size_t maxFiles,
                      Pipeline &pipeline, std::vector<std::string> &files);

// The one page a single-image command works on: the page --pages names, or
// the only page; a file of several pages without --pages N is refused.
Outcome readOnePage(const std::string &path, const Globals &globals, Image &image);

// --region and --mask on a freshly read image (`file` names it in messages).
Outcome applyRegion(Image &image, const Globals &globals, const std::string &file);

// Runs one step; the message names `file` and the operation.
Outcome runStep(const Step &step, Image &image, const std::string &file, StepReport &report);
// A library status in words.
std::string statusText(const std::string &operation, int rc);

// Read, region, every step on every selected page (--pages), depth change
// (--bits), write. Lines the steps report go to `reports`; `pages` gets the
// number of pages written.
Outcome processFile(const Pipeline &pipeline, const Globals &globals, const std::string &input,
                    const std::string &output, std::vector<std::string> &reports, size_t &pages);
Outcome processFile(const Pipeline &pipeline, const Globals &globals, const std::string &input,
                    const std::string &output, std::vector<std::string> &reports);

}  // namespace qxtool
