// Output that replaces its target only when complete. The bytes go to an
// unnamed file in the target's folder (O_TMPFILE), linked into place on
// commit, so that even a SIGKILL leaves nothing behind; where the folder's
// file system cannot make unnamed files, to a hidden temporary beside the
// target, renamed over it on commit. O(1) calls; the writing is the caller's.
#pragma once

#include <string>

#include "cli/outcome.h"
#include "io/inflight_names.h"

namespace qxtool {

class SafeOutput {
public:
    SafeOutput() = default;
    ~SafeOutput();  // removes the temporary unless committed
    SafeOutput(const SafeOutput &) = delete;
    SafeOutput &operator=(const SafeOutput &) = delete;

    Outcome open(const std::string &target);
    int fd() const { return fd_; }
    const std::string &target() const { return target_; }
    // A name for libraries that want one beside the descriptor (messages
    // only): the hidden temporary's path, or the target's for an unnamed file.
    const std::string &tempPath() const { return temp_.empty() ? target_ : temp_; }
    // Whether the bytes go to an unnamed file.
    bool unnamed() const { return fd_ >= 0 && temp_.empty(); }
    // fsync, then link or rename into place and sync the folder. A cancel
    // that came in meanwhile discards the output instead.
    Outcome commit();
    void discard();

private:
    Outcome openNamed();
    Outcome linkIntoPlace();
    Outcome renameIntoPlace(const std::string &from);
    Outcome copyToNamed();

    std::string target_, temp_;  // temp_ empty for an unnamed file
    int fd_ = -1;
    InFlightName inFlight_;  // where a second signal finds temp_
};

}  // namespace qxtool
