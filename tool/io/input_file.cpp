// Opening an input: a regular file as it is, anything else (standard input,
// a pipe, a device) read to its end into a memory file, so that telling the
// format by its first bytes never consumes what cannot be read again.
// O(file) for streams; the hot loop is the read/write copy.
#include "io/input_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qxtool {
namespace {

FileFormat sniff(const unsigned char *b, size_t n) {
    if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return FileFormat::Png;
    if (n >= 4 && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0))
        return FileFormat::Tiff;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return FileFormat::Jpeg;
    if (n >= 5 && std::memcmp(b, "%PDF-", 5) == 0) return FileFormat::Pdf;
    if (n >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6') return FileFormat::Pnm;
    return FileFormat::Unknown;
}

// Copies the stream into a new memory file; its descriptor, or -1 with errno.
int copyToMemory(int from, uint64_t &size) {
    const int mem = memfd_create("qximg-input", MFD_CLOEXEC);
    if (mem < 0) return -1;
    char buffer[1 << 16];
    size = 0;
    for (;;) {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            close(mem);
            errno = e;
            return -1;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(mem, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                const int e = errno;
                close(mem);
                errno = e;
                return -1;
            }
            done += w;
        }
        size += static_cast<uint64_t>(n);
    }
    return mem;
}

}  // namespace

InputFile::~InputFile() {
    if (fd_ >= 0) close(fd_);
}

Outcome InputFile::open(const std::string &path) {
    const bool standard = path == "-";
    name_ = standard ? std::string("standard input") : path;
    path_ = path;
    const int raw = standard ? dup(0) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0) return Outcome::failed(about(name_, std::strerror(errno)));
    struct stat st {};
    if (fstat(raw, &st) != 0) {
        const int e = errno;
        close(raw);
        return Outcome::failed(about(name_, std::strerror(e)));
    }
    if (S_ISDIR(st.st_mode)) {
        close(raw);
        return Outcome::failed(about(name_, "is a directory, not an image file"));
    }
    if (S_ISREG(st.st_mode)) {
        // Read from its start whatever the offset standard input was left at.
        fd_ = raw;
        size_ = static_cast<uint64_t>(st.st_size);
        if (standard) path_ = "/proc/self/fd/" + std::to_string(fd_);
    } else {
        fd_ = copyToMemory(raw, size_);
        const int e = errno;
        close(raw);
        if (fd_ < 0) return Outcome::failed(about(name_, std::string("cannot be read: ") + std::strerror(e)));
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    unsigned char head[8] = {};
    const ssize_t n = pread(fd_, head, sizeof head, 0);
    format_ = sniff(head, n > 0 ? static_cast<size_t>(n) : 0);
    return Outcome::success();
}

}  // namespace qxtool
