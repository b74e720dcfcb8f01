// The names of the temporary files open now, kept where a signal handler can
// remove them: a push-only list of nodes made outside the handler, each
// holding one name or none. O(nodes) to register or to remove all; the list
// grows to the most temporaries ever open at once and has no fixed cap.
#pragma once

#include <string>

namespace qxtool {

struct InFlightNode;

// One temporary's name on the list for as long as the object lives.
class InFlightName {
public:
    InFlightName() = default;
    explicit InFlightName(const std::string &path) { set(path); }
    ~InFlightName() { clear(); }
    InFlightName(const InFlightName &) = delete;
    InFlightName &operator=(const InFlightName &) = delete;

    void set(const std::string &path);  // replaces any name held before
    void clear();

private:
    InFlightNode *node_ = nullptr;
};

// Held around putting a name on the list and creating the file of that
// name, so that a forced exit cannot fall between the two on another
// thread. False once removeTemporariesNow has begun: create nothing then.
class TemporaryCreation {
public:
    TemporaryCreation();
    ~TemporaryCreation();
    TemporaryCreation(const TemporaryCreation &) = delete;
    TemporaryCreation &operator=(const TemporaryCreation &) = delete;
    explicit operator bool() const { return allowed_; }

private:
    bool allowed_;
};

// Unlinks every name on the list, for a process about to end: creations
// begun on other threads are waited for (briefly) and later ones refused.
// Async-signal-safe: atomics, nanosleep and unlink only, and no name it
// reads is freed meanwhile.
void removeTemporariesNow();

}  // namespace qxtool
