// Module start-up: every thread gets its own zero-filled seed block on first
// use, keeps it across calls, and gives it back when the thread ends.
#include <gtest/gtest.h>

#include <thread>

#include "frame/startup.h"
#include "qxtest.h"

namespace {

TEST(Startup, EachThreadStartsFromSeedZeroAndKeepsItsOwnSeed) {
    uint32_t *mine = qx::threadSeed();
    ASSERT_NE(mine, nullptr);
    *mine = 1234;
    uint32_t seenByOther = 99;
    uint32_t *other = nullptr;
    std::thread t([&] {
        other = qx::threadSeed();
        seenByOther = other ? *other : 99;
        if (other) *other = 7;
    });
    t.join();
    EXPECT_EQ(seenByOther, 0u);
    EXPECT_NE(other, mine);
    EXPECT_EQ(*qx::threadSeed(), 1234u);
    EXPECT_EQ(qx::threadSeed(), mine);
}

TEST(Startup, AThreadsSeedBlockIsFreedWhenItEnds) {
    const int64_t before = Zo_GetLiveBlockCount();
    for (int i = 0; i < 4; ++i) {
        std::thread t([] { ASSERT_NE(qx::threadSeed(), nullptr); });
        t.join();
    }
    EXPECT_EQ(Zo_GetLiveBlockCount(), before);
}

TEST(Startup, NoSeedWhenItsBlockCannotBeHad) {
    std::thread t([] {
        qxtest::FailAllocations fail(0);
        EXPECT_EQ(qx::threadSeed(), nullptr);
    });
    t.join();
}

}  // namespace
