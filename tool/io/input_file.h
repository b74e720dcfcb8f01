// An input file as the readers want it: a regular file they can read more
// than once. Standard input ("-"), pipes and devices are copied into a
// memory file first. O(file) for a stream, O(1) otherwise.
#pragma once

#include <string>

#include "cli/outcome.h"
#include "io/image.h"

namespace qxtool {

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // Opens `path` ("-": standard input) and tells its format by its first bytes.
    Outcome open(const std::string &path);
    int fd() const { return fd_; }
    const std::string &name() const { return name_; }
    // A path that opens the same bytes (for libraries that take a path).
    const std::string &path() const { return path_; }
    FileFormat format() const { return format_; }
    bool empty() const { return size_ == 0; }

private:
    int fd_ = -1;
    std::string name_, path_;
    FileFormat format_ = FileFormat::Unknown;
    uint64_t size_ = 0;
};

}  // namespace qxtool
