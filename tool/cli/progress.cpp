// The progress callback, the bar and the SIGINT handler. The callback keeps
// per-thread state (the library calls it on the thread that runs the
// operation); the bar is drawn only from the main thread. O(1) per call.
#include "cli/progress.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/safe_output.h"
#include "qxkrn.h"

namespace qxtool {
namespace {

std::atomic<bool> interrupted{false};
std::atomic<int64_t> callCount{0};
int64_t cancelAt = 0;  // QXIMG_CANCEL_AT; 0 = never
bool barOn = false;

thread_local bool refused = false;
thread_local bool drawsBar = false;
thread_local int stepIndex = 0, stepCount = 1, lastShown = -1;
thread_local char stepLabel[64];

extern "C" void onInterrupt(int) {
    if (interrupted.exchange(true)) {
        // A second Ctrl-C does not wait for the operation: leave no temporary.
        removeTemporariesNow();
        static const char msg[] = "\nqximg: cancelled\n";
        (void)!write(2, msg, sizeof msg - 1);
        _exit(130);
    }
}

void drawBar(int percent) {
    const int overall = (stepIndex * 100 + percent) / (stepCount > 0 ? stepCount : 1);
    if (overall == lastShown) return;
    lastShown = overall;
    char bar[31];
    const int filled = overall * 30 / 100;
    for (int i = 0; i < 30; ++i) bar[i] = i < filled ? '#' : '.';
    bar[30] = 0;
    char line[160];
    int n;
    if (stepCount > 1) {
        n = std::snprintf(line, sizeof line, "\r%s (%d/%d) [%s] %3d%%", stepLabel, stepIndex + 1,
                          stepCount, bar, overall);
    } else {
        n = std::snprintf(line, sizeof line, "\r%s [%s] %3d%%", stepLabel, bar, overall);
    }
    if (n > 0) (void)!write(2, line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
}

int32_t onProgress(int32_t percent) {
    const int64_t call = ++callCount;
    if ((cancelAt > 0 && call >= cancelAt) || interrupted.load()) {
        refused = true;
        return 0;
    }
    if (drawsBar) drawBar(percent < 0 ? 0 : percent > 100 ? 100 : percent);
    return 1;
}

}  // namespace

void setUpCancel() {
    struct sigaction sa{};
    sa.sa_handler = onInterrupt;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    if (const char *at = std::getenv("QXIMG_CANCEL_AT")) cancelAt = std::atoll(at);
}

bool cancelRequested() { return interrupted.load() || (cancelAt > 0 && callCount >= cancelAt); }

void registerProgress() { Zo_SetProgressCallback(onProgress); }
bool progressRefused() { return refused; }
void clearProgressRefused() { refused = false; }

void enableBar(bool on) {
    barOn = on && isatty(2);
    drawsBar = barOn;
}

void beginStep(const std::string &label, int index, int count) {
    std::snprintf(stepLabel, sizeof stepLabel, "%s", label.c_str());
    stepIndex = index;
    stepCount = count;
    lastShown = -1;
}

bool barEnabled() { return barOn; }

void endBar() {
    if (drawsBar && lastShown >= 0) (void)!write(2, "\r\033[K", 4);
    lastShown = -1;
}

}  // namespace qxtool
