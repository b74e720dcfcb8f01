// The progress callback, the bar and the signal handler. The callback keeps
// per-thread state (the library calls it on the thread that runs the
// operation); the bar is drawn only from the main thread. O(1) per call,
// O(temporaries) for the handler's forced exit.
#include "cli/progress.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/inflight_names.h"
#include "qxkrn.h"

namespace qxtool {
namespace {

std::atomic<int> cancelSignal{0};  // the first signal's number, 0 before
std::atomic<int64_t> callCount{0};
int64_t cancelAt = 0;  // QXIMG_CANCEL_AT; 0 = never
bool barOn = false;

thread_local bool refused = false;
thread_local bool drawsBar = false;
thread_local int stepIndex = 0, stepCount = 1, lastShown = -1;
thread_local char stepLabel[64];

const char *signalName(int number) {
    switch (number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return nullptr;
    }
}

void say(const char *text) { (void)!write(2, text, std::strlen(text)); }

// The first signal only sets the flag that the progress callback and the
// commit of an output look at. A second one does not wait for the
// operation: it removes the named temporaries (unnamed ones vanish with the
// process) and exits. Async-signal-safe calls only.
extern "C" void onSignal(int number) {
    int none = 0;
    if (cancelSignal.compare_exchange_strong(none, number)) return;
    removeTemporariesNow();
    if (barOn) say("\r\033[K");  // ends a bar's line on the terminal
    say("qximg: cancelled at once by a second signal (");
    say(signalName(number));
    say("); temporary files removed\n");
    _exit(128 + number);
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
    if ((cancelAt > 0 && call >= cancelAt) || cancelSignal.load() != 0) {
        refused = true;
        return 0;
    }
    if (drawsBar) drawBar(percent < 0 ? 0 : percent > 100 ? 100 : percent);
    return 1;
}

}  // namespace

void setUpCancel() {
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sa.sa_flags = SA_RESTART;
    // The three are blocked while the handler runs, so that they take turns
    // rather than nest: the first to arrive is the one that cancels.
    sigemptyset(&sa.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, number);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &sa, nullptr);
    if (const char *at = std::getenv("QXIMG_CANCEL_AT")) cancelAt = std::atoll(at);
}

bool cancelRequested() { return cancelSignal.load() != 0 || (cancelAt > 0 && callCount >= cancelAt); }

const char *cancelSignalName() { return signalName(cancelSignal.load()); }

int cancelExitStatus() {
    const int number = cancelSignal.load();
    return number != 0 ? 128 + number : 130;
}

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
