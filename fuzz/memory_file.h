// The fuzz input as a memory file reached by a path, for the tool's readers,
// which open files by name. O(input) per fill; no hot loop.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qxfuzz {

class MemoryFile {
public:
    explicit MemoryFile(const char *name) {
        fd_ = memfd_create(name, 0);
        if (fd_ < 0) fail("no memory file");
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    // Replaces the file's bytes; the path to open.
    const std::string &fill(const uint8_t *data, size_t size) {
        if (ftruncate(fd_, 0) != 0) fail("cannot truncate the memory file");
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) fail("cannot write the memory file");
            done += static_cast<size_t>(n);
        }
        return path_;
    }

private:
    [[noreturn]] static void fail(const char *what) {
        std::fprintf(stderr, "fuzz: %s\n", what);
        std::abort();
    }

    int fd_ = -1;
    std::string path_;
};

}  // namespace qxfuzz
