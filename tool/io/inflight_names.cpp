// The in-flight list: nodes are pushed with a compare-and-swap and never
// freed, a node is taken by swapping its empty name for a new string, and
// a name is freed only when no handler may be reading it. O(nodes) per call.
#include "io/inflight_names.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace qxtool {

struct InFlightNode {
    std::atomic<char *> name{nullptr};
    InFlightNode *next = nullptr;
};

namespace {

std::atomic<InFlightNode *> head{nullptr};
// Handlers walking the list now. A name taken off while one runs is left
// allocated (the process is about to end), so the handler never reads freed
// memory; all operations are sequentially consistent for this to hold.
std::atomic<int> walking{0};
// Creations under way, and whether the process is on its way out. Each side
// writes its own flag before reading the other's, so a creation either
// finishes before the walk or does not start.
std::atomic<int> creating{0};
std::atomic<bool> exiting{false};

char *copyOf(const std::string &path) {
    char *copy = new char[path.size() + 1];
    std::memcpy(copy, path.c_str(), path.size() + 1);
    return copy;
}

void release(char *name) {
    if (name != nullptr && walking.load() == 0) delete[] name;
}

}  // namespace

void InFlightName::set(const std::string &path) {
    char *copy = copyOf(path);
    if (node_ != nullptr) {
        release(node_->name.exchange(copy));
        return;
    }
    for (InFlightNode *n = head.load(); n != nullptr; n = n->next) {
        char *empty = nullptr;
        if (n->name.compare_exchange_strong(empty, copy)) {
            node_ = n;
            return;
        }
    }
    auto *n = new InFlightNode;
    n->name.store(copy);
    n->next = head.load();
    while (!head.compare_exchange_weak(n->next, n)) {
    }
    node_ = n;
}

void InFlightName::clear() {
    if (node_ == nullptr) return;
    release(node_->name.exchange(nullptr));
    node_ = nullptr;
}

TemporaryCreation::TemporaryCreation() {
    creating.fetch_add(1);
    allowed_ = !exiting.load();
}

TemporaryCreation::~TemporaryCreation() { creating.fetch_sub(1); }

void removeTemporariesNow() {
    exiting.store(true);
    // At most 0.1 s: the handler may have interrupted a creation on its own thread.
    const struct timespec ms = {0, 1000000};
    for (int i = 0; i < 100 && creating.load() > 0; ++i) nanosleep(&ms, nullptr);
    walking.fetch_add(1);
    for (InFlightNode *n = head.load(); n != nullptr; n = n->next) {
        if (const char *name = n->name.load()) unlink(name);
    }
    walking.fetch_sub(1);
}

}  // namespace qxtool
