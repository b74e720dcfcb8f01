// Signals sent to a real qximg while it writes a large output: the first
// SIGINT, SIGTERM or SIGHUP cancels (exit 128 + the signal), a second one
// exits at once, SIGKILL leaves no file, and the hidden temporaries of a
// killed run are swept by the next run that writes into the folder.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "io/inflight_names.h"
#include "tool_runner.h"

namespace {

using namespace tooltest;

const std::string kNamed = "QXIMG_NAMED_TEMPORARIES=1";

// Noise in a raw PPM: read in no time, slow to compress into a PNG, so the
// write lasts long enough to be caught.
void writeNoisePpm(const std::string &path, int width, int height, uint32_t seed) {
    std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::mt19937 random(seed);
    const size_t header = bytes.size();
    bytes.resize(header + static_cast<size_t>(width) * height * 3);
    for (size_t i = header; i < bytes.size(); i += 4) {
        const uint32_t r = random();
        for (size_t k = 0; k < 4 && i + k < bytes.size(); ++k) bytes[i + k] = static_cast<char>(r >> (8 * k));
    }
    writeText(path, bytes);
}

std::string text(const std::string &path) {
    const std::vector<uint8_t> b = readBytes(path);
    return std::string(b.begin(), b.end());
}

size_t lines(const std::string &s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// Sets a file's times `seconds` into the past.
void age(const std::string &path, int seconds) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

class ToolSignals : public ::testing::Test {
protected:
    void SetUp() override {
        writeNoisePpm(dir.path("big.ppm"), 2000, 2000, 7);
        writeText(dir.path("out.png"), "the previous output");
    }
    // Starts `invert big.ppm TARGET` and returns once the output is being
    // written (false if the tool ended first).
    bool startWriting(std::unique_ptr<Started> &run, const std::vector<std::string> &env,
                      const std::string &target = "out.png") {
        run = std::make_unique<Started>(
            std::vector<std::string>{"invert", dir.path("big.ppm"), dir.path(target)}, env);
        return run->waitUntilWriting(dir.dir(), {dir.path("big.ppm"), dir.path("out.png")});
    }
    void expectUntouched() {
        EXPECT_EQ(text(dir.path("out.png")), "the previous output");
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"big.ppm", "out.png"}));
    }
    Scratch dir;
};

// Each signal, caught while the output is being written (to an unnamed file,
// and to a hidden named one as where unnamed files are not supported).
TEST_F(ToolSignals, FirstSignalCancelsTheWriteAndExitsWithItsNumber) {
    const struct {
        int number;
        int exit;
        const char *name;
        bool named;
    } cases[] = {{SIGINT, 130, "SIGINT", false},
                 {SIGTERM, 143, "SIGTERM", false},
                 {SIGHUP, 129, "SIGHUP", false},
                 {SIGTERM, 143, "SIGTERM", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.named ? ", named temporary" : ", unnamed temporary"));
        std::unique_ptr<Started> run;
        ASSERT_TRUE(startWriting(run, c.named ? std::vector<std::string>{kNamed} : std::vector<std::string>{}));
        run->signal(c.number);
        const Outcome r = run->finish();
        EXPECT_EQ(r.exit, c.exit) << r.err;
        EXPECT_EQ(r.err, std::string("qximg: cancelled by ") + c.name + "; nothing was written\n");
        expectUntouched();
    }
}

TEST_F(ToolSignals, SecondSignalExitsAtOnceAndRemovesTheTemporary) {
    for (bool named : {true, false}) {
        SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
        std::unique_ptr<Started> run;
        ASSERT_TRUE(startWriting(run, named ? std::vector<std::string>{kNamed} : std::vector<std::string>{}));
        // Pending signals arrive lowest number first (and two of one kind
        // merge), so the second to arrive is SIGTERM whatever the timing.
        run->signal(SIGHUP);
        run->signal(SIGTERM);
        const Outcome r = run->finish();
        EXPECT_EQ(r.exit, 143) << r.err;  // the second signal's number
        EXPECT_NE(r.err.find("second signal (SIGTERM)"), std::string::npos) << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        expectUntouched();
    }
}

TEST_F(ToolSignals, KillMidWriteLeavesNoFile) {
    std::unique_ptr<Started> run;
    ASSERT_TRUE(startWriting(run, {}));
    run->signal(SIGKILL);
    EXPECT_EQ(run->finish().exit, 128 + SIGKILL);
    expectUntouched();
    // A new target is not made either.
    ASSERT_TRUE(startWriting(run, {}, "new.png"));
    run->signal(SIGKILL);
    EXPECT_EQ(run->finish().exit, 128 + SIGKILL);
    expectUntouched();
}

// Where only named temporaries can be made, a killed run leaves one; the
// next run into the folder removes it once it is a minute old, and keeps
// the hidden files that are not provably stale.
TEST_F(ToolSignals, TemporariesOfKilledRunsAreSwept) {
    std::unique_ptr<Started> run;
    ASSERT_TRUE(startWriting(run, {kNamed}));
    run->signal(SIGKILL);
    EXPECT_EQ(run->finish().exit, 128 + SIGKILL);
    std::vector<std::string> names = dir.names();
    ASSERT_EQ(names.size(), 3u);
    const std::string stray = names[0];  // hidden names sort first
    ASSERT_EQ(stray.rfind(".out.png.qximg-", 0), 0u) << stray;
    age(dir.path(stray), 120);

    const std::string alive = ".a.png.qximg-" + std::to_string(getpid()) + "-abcDEF";
    const std::string fresh = ".b.png.qximg-4194305-abcDEF";  // no such PID, but new
    const std::string oldStyle = ".c.png.qximg-abcDEF";        // no PID: not ours to judge
    const std::string longer = ".d.png.qximg-4194305-abcDEFG";
    for (const std::string &keep : {alive, fresh, oldStyle, longer}) {
        writeText(dir.path(keep), "x");
        if (keep != fresh) age(dir.path(keep), 120);
    }
    writeNoisePpm(dir.path("small.ppm"), 8, 8, 1);
    const Outcome r = qximg({"invert", dir.path("small.ppm"), dir.path("small.png")});
    ASSERT_EQ(r.exit, 0) << r.err;
    names = dir.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), stray), 0) << stray;
    for (const std::string &keep : {alive, fresh, oldStyle, longer}) {
        EXPECT_EQ(std::count(names.begin(), names.end(), keep), 1) << keep;
    }
}

// Many files in flight at once on many threads: a double signal leaves none
// of their temporaries behind.
TEST(ToolSignalsBatch, DoubleSignalRemovesEveryTemporaryInFlight) {
    Scratch dir;
    const int files = 100;
    std::vector<std::string> args = {"batch", "--jobs", "100", "--output-dir", dir.path("out"), "invert"};
    writeNoisePpm(dir.path("in0.ppm"), 500, 500, 3);
    const std::vector<uint8_t> noise = readBytes(dir.path("in0.ppm"));
    for (int i = 0; i < files; ++i) {
        args.push_back(dir.path("in" + std::to_string(i) + ".ppm"));
        if (i > 0) writeBytes(args.back(), noise);
    }
    Started run(args, {kNamed});
    // Several outputs being written at the moment the signals come.
    const size_t wanted = 5;
    size_t inFlight = 0;
    while (inFlight < wanted && run.running()) {
        const std::vector<std::string> open = run.openFiles();
        inFlight = static_cast<size_t>(std::count_if(open.begin(), open.end(), [](const std::string &f) {
            return f.find("/out/.in") != std::string::npos;
        }));
        usleep(200);
    }
    if (inFlight < wanted) {
        const Outcome early = run.finish();
        FAIL() << "the batch ended before " << wanted << " outputs were in flight: " << early.exit << "\n"
               << early.out << early.err;
    }
    // Threads take one signal each, so either may come second.
    run.signal(SIGINT);
    run.signal(SIGTERM);
    const Outcome r = run.finish();
    EXPECT_TRUE(r.exit == 130 || r.exit == 143) << r.exit << ": " << r.err;
    EXPECT_NE(r.err.find("second signal"), std::string::npos) << r.err;
    std::vector<std::string> left;
    if (DIR *d = opendir(dir.path("out").c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.' && std::string(e->d_name) != "." && std::string(e->d_name) != "..") {
                left.push_back(e->d_name);
            }
        }
        closedir(d);
    }
    EXPECT_EQ(left, std::vector<std::string>{}) << left.size() << " temporaries left";
}

}  // namespace

namespace {

// The list the signal handler walks has no fixed size: every name on it
// is removed, however many, and names taken off are not. Removing them
// refuses every later creation in the process (the tool exits next), so the
// list is filled and emptied in a child.
void fillAndEmptyTheList(Scratch &dir) {
    const int count = 300;
    std::vector<std::unique_ptr<qxtool::InFlightName>> held(count);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = t; i < count; i += 6) {
                std::string name = "t";
                name += std::to_string(i);
                const std::string path = dir.path(name);
                writeText(path, "x");
                held[static_cast<size_t>(i)] = std::make_unique<qxtool::InFlightName>(path);
            }
        });
    }
    for (std::thread &t : threads) t.join();
    // Taken off, and a node reused for another name.
    held[7].reset();
    held[8]->clear();
    writeText(dir.path("again"), "x");
    held[8]->set(dir.path("again"));
    held[9]->set(dir.path("t9-renamed"));  // t9 itself is off the list now
    qxtool::removeTemporariesNow();
    const bool right = dir.names() == std::vector<std::string>{"t7", "t8", "t9"};
    std::fflush(nullptr);
    std::_Exit(right ? 0 : 1);
}

TEST(ToolInFlightNames, EveryNameOnTheListIsRemoved) {
    Scratch dir;
    EXPECT_EXIT(fillAndEmptyTheList(dir), ::testing::ExitedWithCode(0), "");
}

}  // namespace
