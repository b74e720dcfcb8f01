// The tool runner: posix_spawn with standard output and error sent to
// files, scratch folders under the test temporary directory.
#include "tool_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

extern char **environ;

namespace tooltest {
namespace {

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void removeTree(const std::string &path) {
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            struct stat st{};
            // lstat does not follow links, so a link to a folder is unlinked itself and the folder
            // it points to keeps its contents.
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                removeTree(child);
            } else {
                unlink(child.c_str());
            }
        }
        closedir(d);
    }
    rmdir(path.c_str());
}

// Spawns `path` with its output going to two temporary files; returns the pid.
int spawn(const std::string &path, const std::vector<std::string> &args, const std::vector<std::string> &env,
          std::string &outName, std::string &errName) {
    // mkstemp writes the chosen name over the X's, so these must be writable arrays and the names
    // are copied out only afterwards.
    char outTemplate[] = "/tmp/qximg-test-out-XXXXXX";
    char errTemplate[] = "/tmp/qximg-test-err-XXXXXX";
    const int outFd = mkstemp(outTemplate), errFd = mkstemp(errTemplate);
    outName = outTemplate;
    errName = errTemplate;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    // Standard input is at its end from the start, so a run that reads it cannot hang waiting for
    // a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The vectors hold pointers into the caller's strings, which stay alive until posix_spawn
    // returns.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    // The caller's entries go first: getenv normally returns the first match, so they win over an
    // inherited variable of the same name.
    for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    for (char **e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    // The child starts out with this process's peak resident size (it shares
    // its memory until exec): bring that peak down to what is resident now.
    if (FILE *refs = std::fopen("/proc/self/clear_refs", "w")) {
        // Linux takes 5 here as the request to reset the peak; where the file cannot be opened,
        // the step is skipped and peakKb may reflect this process instead.
        std::fputs("5", refs);
        std::fclose(refs);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    close(errFd);
    return pid;
}

// Blocks until the child ends, so its output is complete when read. With a pid of -1 the wait is
// skipped, but the two files are still read and removed.
Outcome collect(int pid, const std::string &outName, const std::string &errName) {
    Outcome run;
    if (pid > 0) {
        int status = 0;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        run.peakKb = usage.ru_maxrss;
        // A child killed by SIGKILL (9) gives 137, as a shell would report it. One that dies of
        // SIGTERM and one that exits with 143 look the same here.
        run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.out = slurp(outName);
    run.err = slurp(errName);
    unlink(outName.c_str());
    unlink(errName.c_str());
    return run;
}

}  // namespace

Outcome program(const std::string &path, const std::vector<std::string> &args,
                const std::vector<std::string> &env) {
    std::string outName, errName;
    const int pid = spawn(path, args, env, outName, errName);
    return collect(pid, outName, errName);
}

Started::Started(const std::vector<std::string> &args, const std::vector<std::string> &env) {
    pid_ = spawn(QXIMG_TOOL_PATH, args, env, outName_, errName_);
}

// Waits for the child without killing it, so a test that leaves early still collects the process
// and removes its output files.
Started::~Started() {
    if (pid_ > 0) finish();
}

void Started::signal(int number) {
    // After finish() pid_ is -1, and kill(-1, ...) would signal every process this user may
    // signal.
    if (pid_ > 0) kill(pid_, number);
}

std::vector<std::string> Started::openFiles() const {
    std::vector<std::string> out;
    const std::string fds = "/proc/" + std::to_string(pid_) + "/fd";
    if (DIR *d = opendir(fds.c_str())) {
        while (dirent *e = readdir(d)) {
            char target[4096];
            // readlinkat adds no terminator, hence the explicit length. It fails for "." and "..",
            // which are not links, and so drops them.
            const ssize_t n = readlinkat(dirfd(d), e->d_name, target, sizeof target - 1);
            if (n > 0) out.emplace_back(target, static_cast<size_t>(n));
        }
        closedir(d);
    }
    return out;
}

bool Started::waitUntilWriting(const std::string &folder, const std::vector<std::string> &inputs) const {
    char real[4096];
    // The links in /proc show resolved paths, so the folder is resolved too. The closing slash
    // keeps /tmp/a from matching /tmp/ab/x.
    const std::string prefix = std::string(realpath(folder.c_str(), real) ? real : folder.c_str()) + "/";
    std::vector<std::string> skip;
    for (const std::string &input : inputs) skip.push_back(realpath(input.c_str(), real) ? real : input);
    while (running()) {
        for (const std::string &f : openFiles()) {
            // An open file in the folder that is not a known input counts as the output. An
            // unnamed temporary matches as well, since Linux shows it as a name inside its folder
            // with "(deleted)" after it.
            if (f.compare(0, prefix.size(), prefix) == 0 && std::find(skip.begin(), skip.end(), f) == skip.end()) {
                return true;
            }
        }
        usleep(500);
    }
    return false;
}

bool Started::running() const {
    // A finished child stays a zombie until finish() collects it.
    siginfo_t info{};
    // WNOWAIT leaves the exit status for finish() to collect. With WNOHANG the call also succeeds
    // while the child runs, and then si_pid stays 0.
    return pid_ > 0 && waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

Outcome Started::finish() {
    Outcome run = collect(pid_, outName_, errName_);
    // Marks the child as collected, so the destructor does not wait again and signal() does
    // nothing.
    pid_ = -1;
    return run;
}

Outcome qximg(const std::vector<std::string> &args, const std::vector<std::string> &env) {
    return program(QXIMG_TOOL_PATH, args, env);
}

Scratch::Scratch() {
    std::string base = ::testing::TempDir();
    if (base.empty() || base.back() != '/') base += '/';
    std::string pattern = base + "qximg-tool-XXXXXX";
    char *made = mkdtemp(pattern.data());
    dir_ = made != nullptr ? made : pattern;
}

Scratch::~Scratch() { removeTree(dir_); }

std::vector<std::string> Scratch::names() const {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir_.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") out.push_back(name);
        }
        closedir(d);
    }
    // readdir gives no fixed order; sorting lets tests compare whole lists, with hidden names
    // ahead of those that start with a letter.
    std::sort(out.begin(), out.end());
    return out;
}

bool exists(const std::string &path) {
    // stat follows links, so a link whose target is gone counts as missing.
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
}

std::vector<uint8_t> readBytes(const std::string &path) {
    // A missing file gives an empty vector, just like an empty one; use exists() to tell them
    // apart.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeText(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool toolHas(const std::string &operation) {
    // Each operation is asked about once per test process, as every question starts the tool. The
    // map has no lock, so call this from one thread at a time.
    static std::map<std::string, bool> known;
    const auto it = known.find(operation);
    if (it != known.end()) return it->second;
    const Outcome r = qximg({operation, "--help"});
    return known[operation] = r.exit == 0 && r.out.find("not available in this build") == std::string::npos;
}

}  // namespace tooltest
