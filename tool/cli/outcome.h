// What a step of the tool comes to: success, a failure of an operation or a
// file, a usage error or a cancel, with the one line that explains it.
// O(1); no loops.
#pragma once

#include <string>
#include <utility>

namespace qxtool {

// Exit statuses of the tool.
enum class Exit : int { Ok = 0, Failed = 1, Usage = 2, Cancelled = 130 };

struct Outcome {
    Exit exit = Exit::Ok;
    std::string message;  // names the file or argument and the reason

    bool ok() const { return exit == Exit::Ok; }
    static Outcome success() { return {}; }
    static Outcome failed(std::string m) { return {Exit::Failed, std::move(m)}; }
    static Outcome usage(std::string m) { return {Exit::Usage, std::move(m)}; }
    static Outcome cancelled() { return {Exit::Cancelled, "cancelled"}; }
};

// "what: reason", the shape of every message.
inline std::string about(const std::string &what, const std::string &reason) {
    return what + ": " + reason;
}

}  // namespace qxtool
