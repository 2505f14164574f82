/*
 * Tests the platform layer's replaceable system hooks: a fake wall clock, monotonic counter,
 * sleep, random source and exit hook set with SetSystemHooks drive the time, tick, random and exit
 * calls, and ResetSystemHooks returns to the host. Exit removals, both callbacks and paths, are
 * checked for order, dropping and single run, and a helper child shows that the folders due for
 * removal go when a signal ends it.
 */
#include "platform/clock.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/exit_trap.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"

using namespace platform;

namespace {

using kvtest::ExitCalled;

// Puts the host's hooks back at the end of every test here.
class Clock : public ::testing::Test {
protected:
    void TearDown() override { ResetSystemHooks(); }
};

// Sets the time zone for one test and restores the old one.
using kvtest::ScopedTz;

}  // namespace

TEST_F(Clock, ReplacedWallClockDrivesUtcLocalAndFileTime)
{
    // 2024-02-29 23:30:05.789 UTC, a Thursday.
    SystemHooks hooks;
    // The nanoseconds, 789654321, give 789 milliseconds below by cutting, not rounding.
    hooks.wallClock = [] { return WallClock{1709249405, 789'654'321}; };
    SetSystemHooks(hooks);
    ScopedTz tz("XYZ-2");  // two hours east of UTC

    SystemTime utc;
    GetSystemTime(utc);
    EXPECT_EQ(utc.year, 2024);
    EXPECT_EQ(utc.month, 2);
    EXPECT_EQ(utc.day, 29);
    EXPECT_EQ(utc.dayOfWeek, 4);
    EXPECT_EQ(utc.hour, 23);
    EXPECT_EQ(utc.minute, 30);
    EXPECT_EQ(utc.second, 5);
    EXPECT_EQ(utc.milliseconds, 789);

    // Two hours on from 23:30 UTC crosses midnight and the leap day's month end, giving 01:30 on 1
    // March, a Friday.
    SystemTime local;
    GetLocalTime(local);
    EXPECT_EQ(local.year, 2024);
    EXPECT_EQ(local.month, 3);
    EXPECT_EQ(local.day, 1);
    EXPECT_EQ(local.dayOfWeek, 5);
    EXPECT_EQ(local.hour, 1);
    EXPECT_EQ(local.minute, 30);
    // From the seconds and nanoseconds above, the file time is (1709249405 + 11644473600) * 10^7 +
    // 7896543, that is 133537230057896543.
    EXPECT_EQ(local.milliseconds, 789);

    // 100 ns units since 1601: (seconds + 11644473600) * 10^7 + ns / 100.
    EXPECT_EQ(GetSystemTimeAsFileTime(), 133537230057896543ULL);
}

TEST_F(Clock, FileTimeOfTheUnixEpochAndBefore1601)
{
    SystemHooks hooks;
    hooks.wallClock = [] { return WallClock{0, 0}; };
    SetSystemHooks(hooks);
    // At the Unix epoch the file time is just the 1601-to-1970 gap, 11644473600 seconds in 100 ns
    // units.
    EXPECT_EQ(GetSystemTimeAsFileTime(), 116444736000000000ULL);

    // One second before 1601 the file time is expected to be 0, not a value wrapped round the
    // unsigned range.
    hooks.wallClock = [] { return WallClock{-11644473601LL, 0}; };
    SetSystemHooks(hooks);
    EXPECT_EQ(GetSystemTimeAsFileTime(), 0u);
}

TEST_F(Clock, TickCountAndPerformanceCounterFollowTheMonotonicHook)
{
    uint64_t ns = 0;
    SystemHooks hooks;
    // The hook reads ns by reference, so each assignment below changes its result without setting
    // the hooks again.
    hooks.monotonicNs = [&ns] { return ns; };
    SetSystemHooks(hooks);

    ns = 1'234'567'890;
    // 1234567890 ns is 1234 ms for both tick counts and 12345678 units of 100 ns for the
    // performance counter, whose frequency is 10^7 per second.
    EXPECT_EQ(GetTickCount(), 1234u);
    EXPECT_EQ(GetTickCount64(), 1234u);
    EXPECT_EQ(QueryPerformanceCounter(), 12'345'678);
    EXPECT_EQ(QueryPerformanceFrequency(), 10'000'000);

    // The 32-bit tick count wraps after 2^32 ms; the 64-bit one does not.
    ns = ((1ULL << 32) + 5) * 1'000'000ULL;
    // The monotonic time is 2^32 + 5 ms; the 32-bit count keeps only its low 32 bits, 5.
    EXPECT_EQ(GetTickCount(), 5u);
    EXPECT_EQ(GetTickCount64(), (1ULL << 32) + 5);
}

TEST_F(Clock, ReplacedSleepIsCalledInsteadOfSleeping)
{
    std::vector<uint32_t> slept;
    SystemHooks hooks;
    hooks.sleepMs = [&slept](uint32_t ms) { slept.push_back(ms); };
    SetSystemHooks(hooks);

    // The timing shows the hook took the place of the wait: neither the 1000 ms sleep nor the
    // infinite one blocks.
    auto before = std::chrono::steady_clock::now();
    Sleep(1000);
    Sleep(kInfinite);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_EQ(slept, (std::vector<uint32_t>{1000, kInfinite}));
}

TEST_F(Clock, ReplacedExitHookGetsTheCodeAndTheKind)
{
    SystemHooks hooks;
    // ThrowExitCalled turns the exit into an exception carrying the code and the destructor flag,
    // so the test process survives.
    hooks.exitProcess = kvtest::ThrowExitCalled;
    SetSystemHooks(hooks);

    try {
        ExitProcess(3);
        FAIL() << "ExitProcess returned";
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.code, 3u);
        EXPECT_FALSE(e.runDestructors);
    }
    try {
        ExitNormal(7);
        FAIL() << "ExitNormal returned";
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.code, 7u);
        EXPECT_TRUE(e.runDestructors);
    }
}

// The exit removals run once each, before the exit hook, the last added first;
// a dropped one does not run.
TEST_F(Clock, ExitRemovalsRunBeforeTheExitHookOnceEach)
{
    std::vector<int> ran;
    bool hookSawThem = false;
    SystemHooks hooks;
    hooks.exitProcess = [&](uint32_t code, bool runDestructors) {
        // Two entries already recorded when the hook runs prove the removals come before it; the
        // third added was dropped.
        hookSawThem = ran.size() == 2;
        throw ExitCalled{code, runDestructors};
    };
    SetSystemHooks(hooks);
    AddExitRemoval([&] { ran.push_back(1); });
    const uint32_t dropped = AddExitRemoval([&] { ran.push_back(2); });
    AddExitRemoval([&] { ran.push_back(3); });
    DropExitRemoval(dropped);
    DropExitRemoval(12345);  // unknown: ignored
    EXPECT_THROW(ExitProcess(3), ExitCalled);
    EXPECT_TRUE(hookSawThem);
    EXPECT_EQ(ran, (std::vector<int>{3, 1}));
    // A second exit finds the removals already used up, so the list stays at 3 then 1.
    EXPECT_THROW(ExitNormal(4), ExitCalled);
    EXPECT_EQ(ran, (std::vector<int>{3, 1}));
}

TEST_F(Clock, ExitHookThatReturnsStillEndsTheProcess)
{
    // EXPECT_EXIT runs the block in a child process; the hook returns instead of ending, yet the
    // process still exits with 9.
    EXPECT_EXIT(
        {
            SystemHooks hooks;
            hooks.exitProcess = [](uint32_t, bool) {};
            SetSystemHooks(hooks);
            ExitProcess(9);
        },
        ::testing::ExitedWithCode(9), "");
}

TEST_F(Clock, DefaultExitEndsWithTheCode)
{
    EXPECT_EXIT(ExitProcess(4), ::testing::ExitedWithCode(4), "");
    EXPECT_EXIT(ExitNormal(5), ::testing::ExitedWithCode(5), "");
}

TEST_F(Clock, RandomNumbersComeFromTheRandomHook)
{
    SystemHooks hooks;
    hooks.randomBytes = [](void* buf, size_t n) {
        auto* p = static_cast<unsigned char*>(buf);
        for (size_t i = 0; i < n; ++i)
            p[i] = static_cast<unsigned char>(0xF1 + i);
    };
    SetSystemHooks(hooks);
    // The hook's bytes F1 F2 F3 F4, read least significant first, give 0xF4F3F2F1, and Rand keeps
    // its low 15 bits, 0x72F1.
    EXPECT_EQ(Random32(), 0xF4F3F2F1u);
    EXPECT_EQ(Rand(), 0x72F1);  // cut to the run-time library's 15 bits
}

TEST_F(Clock, HostRandomSourceFillsAndVaries)
{
    // Four distinct 600-byte fills show the host source writes fresh bytes on each call.
    std::set<std::vector<unsigned char>> seen;
    for (int i = 0; i < 4; ++i) {
        std::vector<unsigned char> buf(600);  // beyond one getrandom block
        RandomBytes(buf.data(), buf.size());
        seen.insert(buf);
    }
    EXPECT_EQ(seen.size(), 4u);
    for (int i = 0; i < 1000; ++i) {
        int r = Rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
    }
}

TEST_F(Clock, ResetGoesBackToTheHostClock)
{
    SystemHooks hooks;
    hooks.wallClock = [] { return WallClock{0, 0}; };
    SetSystemHooks(hooks);
    // After a fake clock is set and then reset, the host clock must be back in force, checked to
    // within five seconds of the system clock.
    ResetSystemHooks();

    auto now = std::chrono::system_clock::now().time_since_epoch();
    int64_t hostSeconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    int64_t ours = static_cast<int64_t>(GetSystemTimeAsFileTime() / 10'000'000ULL) - 11644473600LL;
    EXPECT_LE(std::llabs(ours - hostSeconds), 5);

    // The host's sleep really waits.
    auto before = std::chrono::steady_clock::now();
    Sleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(20));
}

// A process that ends at once on a console signal takes the folders due for
// removal along (a dropped one stays), on both ending roads.
struct SignalEndCase {
    const char* mode;
    int signal;
    bool dropped;
};

class SignalEnd : public ::testing::TestWithParam<SignalEndCase> {};

TEST_P(SignalEnd, RemovesTheFoldersDueAtTheEnd)
{
    const SignalEndCase c = GetParam();
    kvtest::TempDir dir;
    const std::string scratch = dir / "scratch";
    ASSERT_TRUE(std::filesystem::create_directory(scratch));
    // The helper child gets the mode, the scratch folder and, in the dropped case, the word drop.
    std::vector<std::string> args{std::string(KV_HELPER_DIR) + "/kv_signal_end", c.mode, scratch};
    if (c.dropped)
        args.push_back("drop");
    kvtest::PipedChild child(args);
    ASSERT_TRUE(child.WaitReady());
    ASSERT_TRUE(std::filesystem::exists(scratch + "/KorvSRes.DTA"));
    child.Signal(c.signal);
    // The child ends by itself (it does not read its input): Finish waits.
    EXPECT_EQ(child.Finish(), 128 + c.signal);
    // The scratch folder and its x.IDX remain only in the dropped case; otherwise the end takes
    // both.
    EXPECT_EQ(std::filesystem::exists(scratch), c.dropped);
    EXPECT_EQ(std::filesystem::exists(scratch + "/x.IDX"), c.dropped);
}

INSTANTIATE_TEST_SUITE_P(Ends, SignalEnd,
                         ::testing::Values(SignalEndCase{"after", SIGTERM, false},
                                           SignalEndCase{"after", SIGINT, false}, SignalEndCase{"on", SIGTERM, false},
                                           SignalEndCase{"on", SIGHUP, false}, SignalEndCase{"on", SIGTERM, true}),
                         [](const auto& info) {
                             const SignalEndCase& c = info.param;
                             // Test names join the mode, the signal's short name from sigabbrev_np
                             // and a suffix for the dropped case.
                             return std::string(c.mode) + "_" + ::sigabbrev_np(c.signal) +
                                    (c.dropped ? "_Dropped" : "");
                         });

// An orderly end removes a path due as well: a file, and a folder with its files.
TEST_F(Clock, ExitRemovalPathsGoAtAnOrderlyEnd)
{
    kvtest::TempDir dir;
    const std::string folder = dir / "copy";
    std::filesystem::create_directory(folder);
    kvtest::WriteFile(folder + "/a", "1");
    kvtest::WriteFile(folder + "/b", "2");
    kvtest::WriteFile(dir / "single", "3");
    kvtest::WriteFile(dir / "kept", "4");
    SystemHooks hooks;
    hooks.exitProcess = [](uint32_t code, bool runDestructors) { throw ExitCalled{code, runDestructors}; };
    SetSystemHooks(hooks);
    // The path with the trailing slash is the folder itself, which goes together with its files a
    // and b.
    AddExitRemovalPath(folder + "/");
    AddExitRemovalPath(dir / "single");
    DropExitRemoval(AddExitRemovalPath(dir / "kept"));
    EXPECT_THROW(ExitProcess(3), ExitCalled);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_FALSE(std::filesystem::exists(dir / "single"));
    EXPECT_TRUE(std::filesystem::exists(dir / "kept"));
}
