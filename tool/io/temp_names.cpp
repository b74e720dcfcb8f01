// Temporary names and the sweep of stale ones. Random characters come from
// a per-process seed and a counter; the sweep checks each matching entry's
// owner, age and PID. O(entries) per folder, once.
#include "io/temp_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <random>
#include <set>

namespace qxtool {
namespace {

constexpr char kMark[] = ".qximg-";
constexpr size_t kMarkSize = sizeof kMark - 1;
// Used both to build names and to recognise them, so the two stay in step.
constexpr size_t kSuffix = 6;
// Long targets are cut so that the temporary's name stays within NAME_MAX.
constexpr size_t kMaxBase = 200;
constexpr time_t kStaleSeconds = 60;

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The seed is drawn once, and the atomic counter gives threads different values without a lock.
uint64_t nextRandom() {
    static const uint64_t seed = [] {
        std::random_device device;
        return (uint64_t{device()} << 32) ^ device() ^ static_cast<uint64_t>(getpid());
    }();
    static std::atomic<uint64_t> counter{0};
    // splitmix64 of seed + counter: distinct for every call in the process.
    uint64_t z = seed + 0x9E3779B97F4A7C15ull * ++counter;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

bool isSuffixChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

// "a.png" gives ".", "/a.png" gives "/" and "x/y/a.png" gives "x/y".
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

// For "out/a.png" and PID 42 this gives "out/.a.png.qximg-42-" plus six characters. Staying in the
// target's folder lets the later rename work within one file system. Six characters can repeat, so
// callers retry on EEXIST. The longest name is 1 + 200 + 7 + 10 + 1 + 6 = 225 bytes.
std::string temporaryNameFor(const std::string &target) {
    std::string name = folderOf(target) + "/." + baseOf(target).substr(0, kMaxBase) + kMark +
                       std::to_string(getpid()) + "-";
    uint64_t r = nextRandom();
    for (size_t i = 0; i < kSuffix; ++i, r /= 62) name += kAlphabet[r % 62];
    return name;
}

// Accepts exactly the shape temporaryNameFor builds; pid is written only on success.
bool isTemporaryName(const std::string &name, pid_t &pid) {
    if (name.size() < 1 + kMarkSize + 1 + 1 + kSuffix || name[0] != '.') return false;
    // The last mark counts, since the target's own name may contain one too.
    const size_t mark = name.rfind(kMark);
    if (mark == std::string::npos || mark == 0) return false;
    size_t at = mark + kMarkSize;
    uint64_t value = 0;
    const size_t digits = at;
    // Stopping at ten digits keeps value from overflowing and still covers INT32_MAX.
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && at - digits < 10) {
        value = value * 10 + static_cast<uint64_t>(name[at] - '0');
        ++at;
    }
    // Zero must be refused because kill(0, 0) addresses the caller's own process group instead of
    // one process.
    if (at == digits || value == 0 || value > INT32_MAX || at >= name.size() || name[at] != '-') {
        return false;
    }
    ++at;
    if (name.size() - at != kSuffix) return false;
    for (; at < name.size(); ++at) {
        if (!isSuffixChar(name[at])) return false;
    }
    pid = static_cast<pid_t>(value);
    return true;
}

void sweepStaleTemporaries(const std::string &folder) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        std::lock_guard lock(mutex);
        // The folder is recorded before the scan, so it is tried once per spelling of its path
        // even if opendir fails, and the lock is not held while scanning.
        if (!swept.insert(folder).second) return;
    }
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    const time_t now = std::time(nullptr);
    const uid_t me = geteuid();
    while (const dirent *e = readdir(dir)) {
        pid_t pid = 0;
        if (!isTemporaryName(e->d_name, pid)) continue;
        struct stat st{};
        // A symbolic link is examined itself, not its target, and then fails the regular-file
        // test.
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != me || now - st.st_mtime < kStaleSeconds) continue;
        // Signal 0 only tests for existence. EPERM also means the process exists, so ESRCH alone
        // lets the file be removed.
        if (kill(pid, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
        unlinkat(dirfd(dir), e->d_name, 0);
    }
    closedir(dir);
}

}  // namespace qxtool
