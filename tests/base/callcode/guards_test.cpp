/*
 * Tests the scope guards. CByteSetObj sets a byte and writes its earlier value back when the scope
 * ends, CLevelSetObj lowers the global call level for a scope and restores it, and
 * FrameworkLockGuard holds a lock that the same thread may enter again while other threads wait.
 * The level tests derive from CallLevelTest, so every case leaves the level at 0.
 */
#include "base/callcode/guards.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class CallLevelTest : public ::testing::Test {
protected:
    // Resets the global level after each test, so a failed expectation cannot leave a changed
    // level behind for later tests.
    void TearDown() override { base::SetCallLevelForTests(0); }
};

TEST(ByteGuard, WithoutATargetNothingIsGuardedUntilSetArmsIt)
{
    uint8_t a = 3;
    uint8_t b = 4;
    {
        CByteSetObj unarmed;
        CByteSetObj nullTarget(nullptr, 7);  // guards nothing: its end writes nowhere
        unarmed.Set(&a, 1);
        nullTarget.Set(&b, 2);
        EXPECT_EQ(a, 1);
        EXPECT_EQ(b, 2);
    }
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);

    // Set with no target lets go of the byte without restoring it.
    {
        CByteSetObj guard(&b, 5);
        guard.Set(nullptr, 0);
    }
    EXPECT_EQ(b, 5);
}

TEST(ByteGuard, NestedGuardsOnOneByteRestoreTheValueBeforeTheOuterScope)
{
    uint8_t busy = 9;
    {
        CByteSetObj outer(&busy, 1);
        EXPECT_EQ(busy, 1);
        {
            CByteSetObj inner(&busy, 2);
            EXPECT_EQ(busy, 2);
        }
        EXPECT_EQ(busy, 1);
    }
    EXPECT_EQ(busy, 9);
}

TEST(ByteGuard, RestoresOnEarlyReturn)
{
    uint8_t busy = 0;
    auto f = [&](bool early) {
        CByteSetObj guard(&busy, 1);
        if (early)
            return 1;
        return 2;
    };
    EXPECT_EQ(f(true), 1);
    EXPECT_EQ(busy, 0);
}

TEST(ByteGuard, DefaultGuardArmsOnSetAndASecondSetReplacesTheTarget)
{
    uint8_t first = 4;
    uint8_t second = 5;
    {
        CByteSetObj guard = CByteSetObj::CByteSetObj_Default();
        guard.Set(&first, 1);
        guard.Set(&second, 2);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 2);
    }
    EXPECT_EQ(first, 1);  // no longer guarded
    // The second target is written back to 5, its value when the second Set armed the guard.
    EXPECT_EQ(second, 5);
}

struct LevelCase {
    int32_t before;
    int32_t limit;  // -1: the plain form
    int32_t inside;
    int32_t after;
};

class LevelGuardTest : public CallLevelTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelGuardTest, LowersAndRestores)
{
    const LevelCase& c = GetParam();
    base::SetCallLevelForTests(c.before);
    // A negative limit selects the default-constructed guard, which sets the level to 0 whatever
    // it was before.
    if (c.limit < 0) {
        CLevelSetObj guard;
        EXPECT_EQ(base::GetCallLevel(), c.inside);
    } else {
        // The limited form lowers the level to the limit. Each case here starts at or above it,
        // e.g. 7 with limit 4 gives 4 inside and 7 after.
        CLevelSetObj guard = CLevelSetObj::CLevelSetObj_Limit(c.limit, 1);
        EXPECT_EQ(base::GetCallLevel(), c.inside);
    }
    EXPECT_EQ(base::GetCallLevel(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, LevelGuardTest,
                         ::testing::Values(LevelCase{5, -1, 0, 5}, LevelCase{2, -1, 0, 2},
                                           LevelCase{1, -1, 0, 0},  // a saved 1 is not written back
                                           LevelCase{0, -1, 0, 0}, LevelCase{3, 2, 2, 3}, LevelCase{2, 2, 2, 2},
                                           LevelCase{7, 4, 4, 7}));

TEST_F(CallLevelTest, NestedGuardsUnwindInOrder)
{
    base::SetCallLevelForTests(6);
    {
        // The inner plain guard restores 3, the value set by this guard, and only this guard
        // brings back 6.
        CLevelSetObj limited = CLevelSetObj::CLevelSetObj_Limit(3);
        EXPECT_EQ(base::GetCallLevel(), 3);
        {
            CLevelSetObj plain;
            EXPECT_EQ(base::GetCallLevel(), 0);
        }
        EXPECT_EQ(base::GetCallLevel(), 3);
    }
    EXPECT_EQ(base::GetCallLevel(), 6);
}

TEST(FrameworkLock, IsRecursiveAndExcludesOtherThreads)
{
    base::FrameworkLockGuard outer;
    {
        base::FrameworkLockGuard again;  // the same thread may enter again
    }
    std::atomic<bool> started{false};
    std::atomic<bool> entered{false};
    std::thread other([&] {
        started = true;
        base::FrameworkLockGuard g;  // must wait while this thread holds the lock
        entered = true;
    });
    while (!started)
        std::this_thread::yield();
    // Gives the other thread time to reach the lock, so if the lock did not make it wait, entered
    // would already be set.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered);
    base::LeaveFrameworkLock();  // balance `outer` early so the thread can finish
    other.join();
    EXPECT_TRUE(entered);
    // Enters the lock again so that the destructor of outer has a hold to release, keeping enters
    // and leaves balanced.
    base::EnterFrameworkLock();  // `outer` leaves it again
}

}  // namespace
