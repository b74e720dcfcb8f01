// Temporary file, sync and rename; a fixed table of the temporaries open
// now so that a second Ctrl-C can remove them from the signal handler.
// O(1) per call.
#include "io/safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/progress.h"

namespace qxtool {
namespace {

constexpr int kSlots = 64;
constexpr size_t kNameBytes = 4096;
char slotNames[kSlots][kNameBytes];
std::atomic<bool> slotUsed[kSlots];

int takeSlot(const std::string &name) {
    if (name.size() >= kNameBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (slotUsed[i].compare_exchange_strong(expected, true)) {
            std::memcpy(slotNames[i], name.c_str(), name.size() + 1);
            return i;
        }
    }
    return -1;
}

void freeSlot(int slot) {
    if (slot >= 0) slotUsed[slot].store(false);
}

std::string folderOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

void removeTemporariesNow() {
    for (int i = 0; i < kSlots; ++i) {
        if (slotUsed[i].load()) unlink(slotNames[i]);
    }
}

SafeOutput::~SafeOutput() { discard(); }

Outcome SafeOutput::open(const std::string &target) {
    discard();
    target_ = target;
    const std::string folder = folderOf(target);
    std::string pattern = folder + "/." + baseOf(target) + ".qximg-XXXXXX";
    struct stat st{};
    if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return Outcome::failed(about(target, "is a folder, not a file"));
    }
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0) {
        return Outcome::failed(
            about(target, std::string("cannot write in ") + folder + ": " + std::strerror(errno)));
    }
    temp_ = pattern;
    slot_ = takeSlot(temp_);
    // The new file gets the target's permissions, or those a new file would get.
    const mode_t mode = stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777)
                                                        : (0666 & ~currentUmask());
    fchmod(fd_, mode);
    return Outcome::success();
}

void SafeOutput::discard() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
    freeSlot(slot_);
    slot_ = -1;
}

Outcome SafeOutput::commit() {
    if (fd_ < 0) return Outcome::failed(about(target_, "nothing was written"));
    if (cancelRequested()) {
        discard();
        return Outcome::cancelled();
    }
    if (fsync(fd_) != 0) {
        const int e = errno;
        discard();
        return Outcome::failed(about(target_, std::string("cannot sync: ") + std::strerror(e)));
    }
    if (close(fd_) != 0) {
        const int e = errno;
        fd_ = -1;
        discard();
        return Outcome::failed(about(target_, std::string("cannot close: ") + std::strerror(e)));
    }
    fd_ = -1;
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
        const int e = errno;
        discard();
        return Outcome::failed(about(target_, std::string("cannot rename into place: ") +
                                                  std::strerror(e)));
    }
    temp_.clear();
    freeSlot(slot_);
    slot_ = -1;
    // The rename itself survives a crash once the folder is synced.
    const int dir = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return Outcome::success();
}

}  // namespace qxtool
