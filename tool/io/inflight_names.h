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

// Unlinks every name on the list. Async-signal-safe: it only reads atomics
// and calls unlink, and no name it reads is freed meanwhile.
void removeTemporariesNow();

}  // namespace qxtool
