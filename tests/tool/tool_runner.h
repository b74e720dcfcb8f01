// Running the built tool from the tests: arguments, extra environment, its
// exit status and what it printed; scratch folders and small file helpers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tooltest {

struct Outcome {
    int exit = -1;  // exit status, or 128 + signal number
    std::string out, err;
    // The process's largest resident set in KiB (or the test's own resident
    // set when it started, if that was larger).
    long peakKb = 0;
};

// Runs qximg with `args`; `env` entries ("NAME=value") are added to the environment.
Outcome qximg(const std::vector<std::string> &args, const std::vector<std::string> &env = {});
// Runs any program (scripts); `env` entries come before (and so win over) the
// test's own environment.
Outcome program(const std::string &path, const std::vector<std::string> &args,
            const std::vector<std::string> &env = {});

// qximg started without waiting for it; finish() waits and collects.
class Started {
public:
    explicit Started(const std::vector<std::string> &args, const std::vector<std::string> &env = {});
    ~Started();
    Started(const Started &) = delete;
    Started &operator=(const Started &) = delete;
    void signal(int number);
    // Whether it has not ended yet (it is collected by finish()).
    bool running() const;
    // What the running tool has open now: the targets of /proc/PID/fd (an
    // unnamed file shows as "FOLDER/#INODE (deleted)"); empty once it ended.
    std::vector<std::string> openFiles() const;
    // Waits until the tool has a file open in `folder` other than those in
    // `inputs` (its output being written); false if it ended first.
    bool waitUntilWriting(const std::string &folder, const std::vector<std::string> &inputs) const;
    Outcome finish();

private:
    int pid_ = -1;
    std::string outName_, errName_;
};

// A fresh folder, removed with everything in it at the end of its scope.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    const std::string &dir() const { return dir_; }
    // Names in the folder (not "." and ".."), sorted.
    std::vector<std::string> names() const;

private:
    std::string dir_;
};

bool exists(const std::string &path);
std::vector<uint8_t> readBytes(const std::string &path);
void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes);
void writeText(const std::string &path, const std::string &text);
// Whether this build's tool has the operation (it says so when it has not).
bool toolHas(const std::string &operation);

}  // namespace tooltest
