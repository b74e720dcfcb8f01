// The instruction-set limit: the kernel's hook clamps to what the processor
// runs and hands back the set before; forEachIsa visits every set the
// processor runs, widest last, with this executable's choice and the
// library's lowered together, and puts both back.
#include <gtest/gtest.h>

#include <vector>

#include "qx_each_isa.h"

namespace {

int32_t kernelIsa() {
    const int32_t now = Zo_SetInstructionSetLimit(3);
    Zo_SetInstructionSetLimit(now);
    return now;
}

TEST(IsaLimit, KernelHookClampsAndReturnsTheSetBefore) {
    const int32_t widest = static_cast<int32_t>(qx::isaSupported());
    ASSERT_EQ(kernelIsa(), widest);
    struct Case {
        int32_t limit, inUse;
    } cases[] = {{0, 0}, {1, 1}, {-7, 0}, {2, widest < 2 ? widest : 2}, {99, widest},
                 {3, widest < 3 ? widest : 3}, {4, widest}};
    int32_t before = widest;
    for (const Case &c : cases) {
        EXPECT_EQ(Zo_SetInstructionSetLimit(c.limit), before) << "limit " << c.limit;
        before = c.inUse;
        EXPECT_EQ(kernelIsa(), c.inUse) << "limit " << c.limit;
    }
}

TEST(IsaLimit, ForEachIsaVisitsEverySetAndPutsTheChoiceBack) {
    std::vector<qx::Isa> seen;
    qxtest::forEachIsa([&](qx::Isa isa) {
        seen.push_back(isa);
        EXPECT_EQ(qx::isaActive(), isa);
        EXPECT_EQ(kernelIsa(), static_cast<int32_t>(isa));
    });
    std::vector<qx::Isa> want;
    for (int i = 0; i <= static_cast<int>(qx::isaSupported()); ++i) want.push_back(qx::Isa(i));
    EXPECT_EQ(seen, want);
    EXPECT_EQ(qx::isaActive(), qx::isaSupported());
    EXPECT_EQ(kernelIsa(), static_cast<int32_t>(qx::isaSupported()));

    // A limit already lowered is what comes back, not the widest set.
    const qxtest::IsaLimit outer(qx::Isa::Sse2);
    qxtest::forEachIsa([] {});
    EXPECT_EQ(qx::isaActive(), qx::Isa::Sse2);
    EXPECT_EQ(kernelIsa(), 1);
}

}  // namespace
