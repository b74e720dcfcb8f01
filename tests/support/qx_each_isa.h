// Runs a test body once for each instruction set this processor runs, the
// vector code limited to that set (in the test executable and in libqxkrn)
// while it runs and put back afterwards. O(sets x body).
#pragma once

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "qx_isa.h"
#include "qxkrn_diag.h"

namespace qxtest {

// Holds both copies of the choice at `limit` for its lifetime.
class IsaLimit {
public:
    explicit IsaLimit(qx::Isa limit)
        : ours_(qx::setIsaLimit(limit)),
          kernel_(Zo_SetInstructionSetLimit(static_cast<int32_t>(limit))) {}
    ~IsaLimit() {
        qx::setIsaLimit(ours_);
        Zo_SetInstructionSetLimit(kernel_);
    }
    IsaLimit(const IsaLimit &) = delete;
    IsaLimit &operator=(const IsaLimit &) = delete;

private:
    qx::Isa ours_;
    int32_t kernel_;
};

// body() or body(isa) for each set from the plain loops up to the widest the
// processor runs; stops after a fatal failure.
template <class Body>
void forEachIsa(Body &&body) {
    for (int i = 0; i <= static_cast<int>(qx::isaSupported()); ++i) {
        const qx::Isa isa = static_cast<qx::Isa>(i);
        const IsaLimit limit(isa);
        SCOPED_TRACE(std::string(qx::isaName(isa)) + " form");
        if constexpr (std::is_invocable_v<Body &, qx::Isa>) {
            body(isa);
        } else {
            body();
        }
        if (testing::Test::HasFatalFailure()) return;
    }
}

// The distinct results of pick() under each set, narrowest first: every form
// a run-time chooser can hand out on this processor.
template <class Pick>
auto formsOfEachIsa(Pick &&pick) {
    std::vector<decltype(pick())> forms;
    forEachIsa([&] {
        const auto form = pick();
        if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(form);
    });
    return forms;
}

}  // namespace qxtest
