// Progress and cancel: the library's per-thread progress callback drives a
// bar on standard error (when it is a terminal) and refuses once SIGINT
// (Ctrl-C), SIGTERM or SIGHUP came or the test switch QXIMG_CANCEL_AT=N
// reaches its N-th call. A second signal ends the process at once.
// O(1) per callback; the bar is redrawn only when its text changes.
#pragma once

#include <cstdint>
#include <string>

namespace qxtool {

// Installs the signal handlers and reads QXIMG_CANCEL_AT; once per process.
void setUpCancel();
bool cancelRequested();
// The signal that cancelled the run ("SIGTERM"), or nullptr (none, or the test switch).
const char *cancelSignalName();
// Exit status of a cancelled run: 128 + the signal's number (130 for
// SIGINT, 143 for SIGTERM, 129 for SIGHUP), 130 for the test switch.
int cancelExitStatus();

// Registers the callback on the calling thread (every thread that runs
// operations calls it once).
void registerProgress();
// Whether the callback refused since the thread last cleared it.
bool progressRefused();
void clearProgressRefused();

// The bar: on only when standard error is a terminal and not --quiet.
void enableBar(bool on);
// The step now running ("deskew", 2 of 3): percentages map onto its share.
void beginStep(const std::string &label, int index, int count);
void endBar();  // clears the bar's line
// Whether the bar is on for this run (batch draws its own file count).
bool barEnabled();

}  // namespace qxtool
