// Unnamed or hidden temporary, sync, link or rename into place. An unnamed
// file is linked straight to the target when there is none, else to a
// hidden name that is renamed over it (a link never replaces). O(1) calls
// beyond the copy in the rare case that an unnamed file cannot be linked.
#include "io/safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/progress.h"
#include "io/temp_names.h"

namespace qxtool {
namespace {

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Test switch QXIMG_NAMED_TEMPORARIES=1: always the hidden named temporary,
// as on file systems without unnamed files.
bool namedOnly() {
    static const bool named = [] {
        const char *v = std::getenv("QXIMG_NAMED_TEMPORARIES");
        return v != nullptr && *v != 0 && *v != '0';
    }();
    return named;
}

// Gives the unnamed file behind fd the name `to`; errno EEXIST if taken.
bool linkUnnamed(int fd, const std::string &to) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) return false;
    // Without /proc, the same through AT_EMPTY_PATH (needs privilege on older kernels).
    return linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0;
}

void syncFolder(const std::string &target) {
    const int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

Outcome failure(const std::string &target, const char *what, int e) {
    return Outcome::failed(about(target, std::string(what) + ": " + std::strerror(e)));
}

}  // namespace

SafeOutput::~SafeOutput() { discard(); }

Outcome SafeOutput::open(const std::string &target) {
    discard();
    target_ = target;
    const std::string folder = folderOf(target);
    struct stat st{};
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return Outcome::failed(about(target, "is a folder, not a file"));
    // The new file gets the target's permissions, or those a new file would get.
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~currentUmask());
    sweepStaleTemporaries(folder);
    if (!namedOnly()) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return failure(target, ("cannot write in " + folder).c_str(), errno);
        }
    }
    if (fd_ < 0) {
        Outcome r = openNamed();
        if (!r.ok()) return r;
    }
    fchmod(fd_, mode);
    return Outcome::success();
}

// The hidden temporary: its name goes on the in-flight list before the file
// exists, so a second signal at any moment finds it.
Outcome SafeOutput::openNamed() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryNameFor(target_);
        TemporaryCreation creation;
        if (!creation) return Outcome::cancelled();
        inFlight_.set(name);
        fd_ = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            temp_ = name;
            return Outcome::success();
        }
        if (errno != EEXIST) {
            const int e = errno;
            inFlight_.clear();
            return failure(target_, ("cannot write in " + folderOf(target_)).c_str(), e);
        }
    }
    inFlight_.clear();
    return failure(target_, ("cannot write in " + folderOf(target_)).c_str(), EEXIST);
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
    inFlight_.clear();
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
        return failure(target_, "cannot sync", e);
    }
    Outcome r = temp_.empty() ? linkIntoPlace() : renameIntoPlace(temp_);
    if (!r.ok()) {
        discard();
        return r;
    }
    temp_.clear();
    inFlight_.clear();
    // The bytes are on disk (fsync), and the target is already replaced: a
    // failing close could only mislead here.
    close(fd_);
    fd_ = -1;
    // The new name itself survives a crash once the folder is synced.
    syncFolder(target_);
    return Outcome::success();
}

Outcome SafeOutput::linkIntoPlace() {
    struct stat st{};
    if (lstat(target_.c_str(), &st) != 0 && errno == ENOENT) {
        if (linkUnnamed(fd_, target_)) return Outcome::success();
        if (errno != EEXIST) return copyToNamed();
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryNameFor(target_);
        TemporaryCreation creation;
        if (!creation) return Outcome::cancelled();
        inFlight_.set(name);
        if (linkUnnamed(fd_, name)) return renameIntoPlace(name);
        if (errno != EEXIST) return copyToNamed();
    }
    return failure(target_, "cannot link into place", EEXIST);
}

Outcome SafeOutput::renameIntoPlace(const std::string &from) {
    if (rename(from.c_str(), target_.c_str()) == 0) return Outcome::success();
    const int e = errno;
    unlink(from.c_str());
    return failure(target_, "cannot rename into place", e);
}

// An unnamed file that cannot be linked (no /proc, no privilege): its bytes
// are copied to a hidden temporary, which is renamed as usual.
Outcome SafeOutput::copyToNamed() {
    const int from = fd_;
    fd_ = -1;
    struct stat st{};
    const mode_t mode = fstat(from, &st) == 0 ? (st.st_mode & 07777) : 0600;
    Outcome r = openNamed();
    if (!r.ok()) {
        close(from);
        return r;
    }
    std::vector<char> buffer(1 << 20);
    off_t at = 0;
    for (;;) {
        const ssize_t n = pread(from, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            close(from);
            return failure(target_, "cannot read back the output", e);
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(fd_, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                const int e = errno;
                close(from);
                return failure(target_, "cannot write", e);
            }
            done += w;
        }
        at += n;
    }
    close(from);
    fchmod(fd_, mode);
    if (fsync(fd_) != 0) return failure(target_, "cannot sync", errno);
    return renameIntoPlace(temp_);
}

}  // namespace qxtool
