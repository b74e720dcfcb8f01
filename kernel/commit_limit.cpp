// The commit limit of new bitmap storage. Anonymous mappings succeed far
// beyond the memory there is and fail only when first touched, by the system
// ending the process; reading MemAvailable, SwapFree, the process's resident
// size and the cgroup's memory.max / memory.current lets Zo_MakeBitmap refuse
// up front instead. Each check opens four or five small files.
#include "commit_limit.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace qxk {
namespace {

constexpr uint64_t kUnknown = UINT64_MAX;

// The "Name: value kB" figure of /proc/meminfo in bytes, or kUnknown.
uint64_t meminfoBytes(const char *name) {
    std::FILE *f = std::fopen("/proc/meminfo", "r");
    if (f == nullptr) return kUnknown;
    char line[256];
    uint64_t value = kUnknown;
    const size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            unsigned long long kb = 0;
            if (std::sscanf(line + length + 1, "%llu", &kb) == 1) value = uint64_t{kb} * 1024;
            break;
        }
    }
    std::fclose(f);
    return value;
}

// A file holding one number, or kUnknown (also for "max").
uint64_t numberIn(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return kUnknown;
    unsigned long long value = 0;
    const bool read = std::fscanf(f, "%llu", &value) == 1;
    std::fclose(f);
    return read ? uint64_t{value} : kUnknown;
}

// The process's resident bytes (second figure of /proc/self/statm), or 0.
uint64_t residentBytes() {
    std::FILE *f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    unsigned long long size = 0, resident = 0;
    const bool read = std::fscanf(f, "%llu %llu", &size, &resident) == 2;
    std::fclose(f);
    const long page = sysconf(_SC_PAGESIZE);
    return read && page > 0 ? uint64_t{resident} * uint64_t(page) : 0;
}

// What the process's cgroup (version 2) still allows, or kUnknown.
uint64_t cgroupRoom() {
    std::FILE *f = std::fopen("/proc/self/cgroup", "r");
    if (f == nullptr) return kUnknown;
    char line[1024];
    std::string path;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "0::", 3) == 0) {
            path = line + 3;
            while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
            break;
        }
    }
    std::fclose(f);
    if (path.empty()) return kUnknown;
    const std::string dir = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
    const uint64_t limit = numberIn(dir + "/memory.max");
    const uint64_t used = numberIn(dir + "/memory.current");
    if (limit == kUnknown || used == kUnknown) return kUnknown;
    return limit > used ? limit - used : 0;
}

}  // namespace

bool storageFitsCommitLimit(uint64_t bytes, uint64_t held) {
    if (bytes < kCommitCheckFrom) return true;
    const uint64_t available = meminfoBytes("MemAvailable");
    if (available == kUnknown) return true;
    const uint64_t swap = meminfoBytes("SwapFree");
    uint64_t room = available + (swap == kUnknown ? 0 : swap);
    room = std::min(room, cgroupRoom());
    // Live storage beyond what is resident has not been counted yet.
    const uint64_t untouched = held - std::min(held, residentBytes());
    room = room > untouched ? room - untouched : 0;
    return bytes <= room;
}

}  // namespace qxk
