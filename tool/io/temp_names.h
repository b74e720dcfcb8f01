// Names of the tool's hidden temporary files, ".TARGET.qximg-PID-XXXXXX"
// beside their target, and the sweep that removes those left by runs that
// were killed. O(1) per name; a sweep reads the folder once, O(entries).
#pragma once

#include <sys/types.h>

#include <string>

namespace qxtool {

std::string folderOf(const std::string &path);
std::string baseOf(const std::string &path);

// A fresh candidate name for a temporary of `target` (this process's PID
// and six random characters); the caller creates it exclusively and asks
// again if it exists.
std::string temporaryNameFor(const std::string &target);

// Whether `name` (no folder) is one of the tool's temporaries; its owner's PID.
bool isTemporaryName(const std::string &name, pid_t &pid);

// Removes the temporaries in `folder` whose process no longer exists: ours
// (same user), a regular file, untouched for a minute (so a writer in another
// PID namespace sharing the folder keeps its file). Once per folder per
// process; errors are ignored, since the sweep is housekeeping.
void sweepStaleTemporaries(const std::string &folder);

}  // namespace qxtool
