// Output that replaces its target only when complete: the bytes go to a
// temporary file beside the target (mkstemp), which is synced and renamed
// over the target on commit and removed on every other path. O(1) calls;
// the writing itself is the caller's.
#pragma once

#include <string>

#include "cli/outcome.h"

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
    const std::string &tempPath() const { return temp_; }
    // fsync, close, rename over the target, sync the folder. A cancel that
    // came in meanwhile discards the output instead.
    Outcome commit();
    void discard();

private:
    std::string target_, temp_;
    int fd_ = -1;
    int slot_ = -1;  // where the signal handler finds the temporary's name
};

// Temporary names the interrupt handler removes before a forced exit.
void removeTemporariesNow();

}  // namespace qxtool
