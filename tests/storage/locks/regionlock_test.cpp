// File-region lock semaphores: the guard byte, the shared slots, the exclusive
// range and the upgrade, with waits on a virtual clock, the wait dialogs through
// a fake of the dialog services, and a second process (this test program started
// as a child) holding locks on the same file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/files/file.h"
#include "storage/locks/regionlock.h"
#include "storage/services/storagedialogs.h"
#include "support/child.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"

namespace {

constexpr const char* kChildEnv = "KV_REGIONLOCK_CHILD";

platform::FileHandle OpenShared(const std::string& path)
{
    return platform::CreateFile(path, platform::kFileRead | platform::kFileWrite,
                                platform::kShareRead | platform::kShareWrite, platform::kOpenAlways, 0);
}

// Records the dialogs and cancels after a number of polls (never with 0).
class FakeDialogs : public storage::StorageDialogServices {
public:
    void WaitCursor(bool on) override { cursor = on; }
    void OpenWaitDialog(int id, const std::string& name) override
    {
        opened.push_back(id);
        fileName = name;
        open = true;
    }
    bool WaitDialogCancelled() override { return cancelAfter != 0 && ++polls >= cancelAfter; }
    void CloseWaitDialog() override { open = false; }

    std::vector<int> opened;
    std::string fileName;
    bool open = false;
    bool cursor = false;
    int polls = 0;
    int cancelAfter = 0;
};

class RegionLock : public ::testing::Test {
protected:
    RegionLock() : dialogs_(&fake_)
    {
        platform::SystemHooks hooks = platform::DefaultSystemHooks();
        hooks.sleepMs = [this](uint32_t ms) { virtualMs_ += ms; };
        hooks.randomBytes = [this](void* p, size_t n) {
            auto* b = static_cast<uint8_t*>(p);
            for (size_t i = 0; i < n; ++i)
                b[i] = randomByte_;
        };
        platform::SetSystemHooks(hooks);
        path_ = dir_ / "R.DTA";
        a_ = OpenShared(path_);
        b_ = OpenShared(path_);
    }
    ~RegionLock() override
    {
        platform::CloseFile(a_);
        platform::CloseFile(b_);
        platform::ResetSystemHooks();
    }

    kvtest::TempDir dir_;
    FakeDialogs fake_;
    storage::ScopedStorageDialogServices dialogs_;
    std::atomic<uint64_t> virtualMs_{0};
    uint8_t randomByte_ = 7;
    std::string path_;
    platform::FileHandle a_, b_;
};

TEST_F(RegionLock, TwoSharedHoldersFromOneStartEndOnNeighbouringSlots)
{
    uint8_t s1 = 0, s2 = 0;
    ASSERT_EQ(FileSub_Bereichssperre(storage::kRegionTakeShared, a_, s1, "R", "", 0), storage::kRegionTaken);
    ASSERT_EQ(FileSub_Bereichssperre(storage::kRegionTakeShared, b_, s2, "R", "", 0), storage::kRegionTaken);
    EXPECT_EQ(s1, 7);
    EXPECT_EQ(s2, 8);
    EXPECT_FALSE(platform::LockFile(a_, storage::kRegionSharedSlot0 + 8, 1));
    EXPECT_TRUE(fake_.opened.empty());
}

TEST_F(RegionLock, ExclusiveWithGiveUpOneFailsAfterFortyTriesWhileASlotIsHeld)
{
    uint8_t slot = 0;
    ASSERT_EQ(FileSub_Bereichssperre(storage::kRegionTakeShared, a_, slot, "R", "", 0), storage::kRegionTaken);
    EXPECT_EQ(FileSub_SperreExklusiv(b_, "R", "", storage::kGiveUpAfterTries), storage::kRegionGivenUp);
    EXPECT_EQ(virtualMs_, uint64_t(storage::kExclusiveTries - 1) * storage::kExclusivePauseMs);
    EXPECT_EQ(FileSub_SperreExklusiv(b_, "R", "", storage::kGiveUpAtFirstFail), storage::kRegionGivenUp);
    // Mode 0 opens dialog 32168 from the 40th failure and gives up when cancelled.
    fake_.cancelAfter = 3;
    EXPECT_EQ(FileSub_SperreExklusiv(b_, "R", "R title", storage::kGiveUpNever), storage::kRegionGivenUp);
    EXPECT_EQ(fake_.opened, std::vector<int>{storage::kWaitDialogExclusive});
    EXPECT_EQ(fake_.fileName, "R title");
    EXPECT_FALSE(fake_.open);
    EXPECT_FALSE(fake_.cursor);
    // Once the slot is released the range is taken at once.
    FileSub_FreigabeGeteilt(a_, slot);
    EXPECT_EQ(FileSub_SperreExklusiv(b_, "R", "", storage::kGiveUpAtFirstFail), storage::kRegionTaken);
    EXPECT_FALSE(platform::LockFile(a_, storage::kRegionSharedSlot0 + 100, 1)) << "no slot while the range is held";
}

TEST_F(RegionLock, AHeldGuardByteOpensDialog32166AfterFiftyFailures)
{
    ASSERT_TRUE(platform::LockFile(a_, storage::kRegionGuardByte, 1));
    fake_.cancelAfter = 1;
    EXPECT_EQ(FileSub_SperreSemaphore(b_, "R", ""), storage::kRegionGivenUp);
    EXPECT_EQ(fake_.opened, std::vector<int>{storage::kWaitDialogGuard});
    EXPECT_GE(virtualMs_, 50u * 200u);
    EXPECT_LT(virtualMs_, 50u * 250u);
    uint8_t slot = 0;
    fake_.polls = 0;
    EXPECT_EQ(FileSub_Bereichssperre(storage::kRegionTakeShared, b_, slot, "R", "", 0), storage::kRegionGivenUp);
    EXPECT_TRUE(platform::LockFile(b_, storage::kRegionSharedSlot0 + 7, 1)) << "no slot was taken";
}

TEST_F(RegionLock, AllSlotsTakenMakeASharedRequestWaitForDialog32167)
{
    for (uint32_t k = 0; k < storage::kRegionSharedSlots; ++k)
        ASSERT_TRUE(platform::LockFile(a_, storage::kRegionSharedSlot0 + k, 1));
    fake_.cancelAfter = 2;
    uint8_t slot = 0;
    EXPECT_EQ(FileSub_SperreGeteilt(b_, slot, "R", ""), storage::kRegionGivenUp);
    EXPECT_EQ(fake_.opened, std::vector<int>{storage::kWaitDialogShared});
    platform::UnlockFile(a_, storage::kRegionSharedSlot0 + 3, 1);
    fake_.cancelAfter = 0;
    EXPECT_EQ(FileSub_SperreGeteilt(b_, slot, "R", ""), storage::kRegionTaken);
    EXPECT_EQ(slot, 3);
}

TEST_F(RegionLock, UpgradeFallsBackToASlotAndDowngradeTakesOne)
{
    uint8_t mine = 0, other = 0;
    ASSERT_EQ(FileSub_Bereichssperre(storage::kRegionTakeShared, a_, mine, "R", "", 0), storage::kRegionTaken);
    ASSERT_EQ(FileSub_Bereichssperre(storage::kRegionTakeShared, b_, other, "R", "", 0), storage::kRegionTaken);
    EXPECT_EQ(FileSub_Bereichssperre(storage::kRegionSharedToExclusive, a_, mine, "R", "", storage::kGiveUpAfterTries),
              storage::kRegionFellBack);
    EXPECT_FALSE(platform::LockFile(b_, storage::kRegionSharedSlot0 + mine, 1)) << "the slot is held again";
    EXPECT_TRUE(platform::LockFile(b_, storage::kRegionGuardByte, 1)) << "the guard byte is free";
    platform::UnlockFile(b_, storage::kRegionGuardByte, 1);
    FileSub_FreigabeGeteilt(b_, other);
    EXPECT_EQ(FileSub_Bereichssperre(storage::kRegionSharedToExclusive, a_, mine, "R", "", storage::kGiveUpAfterTries),
              storage::kRegionTaken);
    EXPECT_EQ(FileSub_Bereichssperre(storage::kRegionExclusiveToShared, a_, mine, "R", "", 0), storage::kRegionTaken);
    EXPECT_TRUE(FileSub_SperreExklusivTest(b_, "R", "", storage::kGiveUpAtFirstFail) == false);
}

// Runs two threads in turns: one of them runs at a time, and each pause of the
// platform's sleep hands the turn to the other (while the other has not ended).
// The interleaving is the same on a busy machine as on an idle one; no thread
// waits on real time.
class TakeTurns {
public:
    // Called by thread `self` (0 or 1) before its first step.
    void Begin(int self)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return turn_ == self; });
    }
    // Gives the turn to the other thread and waits until it comes back.
    void Pass(int self)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (ended_[1 - self])
            return;
        turn_ = 1 - self;
        changed_.notify_all();
        changed_.wait(lock, [&] { return turn_ == self; });
    }
    void End(int self)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_[self] = true;
        turn_ = 1 - self;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int turn_ = 0;
    bool ended_[2] = {false, false};
};

thread_local int tl_turnIndex = -1;

// Two holders upgrading at once: between its tries each gives the guard byte
// back, so one of them gets the range and the other falls back to a slot; neither
// waits for ever.
TEST_F(RegionLock, TwoHoldersUpgradingAtOnceDoNotDeadlock)
{
    uint8_t s1 = 0, s2 = 0;
    ASSERT_EQ(FileSub_Bereichssperre(storage::kRegionTakeShared, a_, s1, "R", "", 0), storage::kRegionTaken);
    ASSERT_EQ(FileSub_Bereichssperre(storage::kRegionTakeShared, b_, s2, "R", "", 0), storage::kRegionTaken);
    TakeTurns turns;
    // The long pause of the shared wait: the holder that did not get the range
    // waits for a slot again.
    std::atomic<bool> waitsForASlot{false};
    platform::SystemHooks hooks = platform::DefaultSystemHooks();
    hooks.sleepMs = [&](uint32_t ms) {
        if (ms == storage::kSharedPauseLongMs)
            waitsForASlot = true;
        turns.Pass(tl_turnIndex);
    };
    platform::SetSystemHooks(hooks);
    int r1 = -1, r2 = -1;
    // The one that gets the range keeps it until the other has given up its
    // tries and waits for a slot, then gives it back.
    auto upgrade = [&](int self, platform::FileHandle h, uint8_t& slot, int& result) {
        tl_turnIndex = self;
        turns.Begin(self);
        result =
            FileSub_Bereichssperre(storage::kRegionSharedToExclusive, h, slot, "R", "", storage::kGiveUpAfterTries);
        if (result == storage::kRegionTaken) {
            while (!waitsForASlot)
                turns.Pass(self);
            FileSub_FreigabeExklusiv(h);
        }
        turns.End(self);
    };
    std::thread t1([&] { upgrade(0, a_, s1, r1); });
    std::thread t2([&] { upgrade(1, b_, s2, r2); });

    t1.join();
    t2.join();
    EXPECT_TRUE((r1 == storage::kRegionTaken) != (r2 == storage::kRegionTaken)) << r1 << " " << r2;
    EXPECT_TRUE(r1 == storage::kRegionFellBack || r2 == storage::kRegionFellBack) << r1 << " " << r2;
    EXPECT_TRUE(waitsForASlot);
}

// ---- A second process --------------------------------------------------------------

// The child: takes the lock named by the setting, reports "ready" and holds it until
// the parent asks it to release (or a minute has passed).
TEST(RegionLockChild, Hold)
{
    const char* env = std::getenv(kChildEnv);
    if (!env)
        GTEST_SKIP() << "runs only as the child of RegionLockTwoProcesses";
    const std::string setting = env;
    const size_t bar = setting.find('|');
    const std::string path = setting.substr(0, bar), what = setting.substr(bar + 1);
    const std::string dir = std::filesystem::path(path).parent_path().string();
    platform::FileHandle h = OpenShared(path);
    ASSERT_NE(h, platform::kInvalidFileHandle);
    uint8_t slot = 0;
    if (what == "shared") {
        ASSERT_EQ(FileSub_Bereichssperre(storage::kRegionTakeShared, h, slot, "R", "", 0), storage::kRegionTaken);
    } else if (what == "record") {
        ASSERT_EQ(FileSub_SperreSatzLokal(h, 5), 1);
    }
    std::ofstream(dir + "/ready~") << int(slot);
    std::filesystem::rename(dir + "/ready~", dir + "/ready");
    for (int i = 0; i < 6000 && !std::filesystem::exists(dir + "/release"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (what == "record")
        FileSub_FreigabeSatzLokal(h, 5);
    std::ofstream(dir + "/released") << 1;
    for (int i = 0; i < 6000 && !std::filesystem::exists(dir + "/end"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    platform::CloseFile(h);
    std::ofstream(dir + "/closed") << 1;
}

class RegionLockTwoProcesses : public RegionLock {
protected:
    std::unique_ptr<kvtest::ChildProcess> Start(const std::string& what)
    {
        for (const char* f : {"ready", "release", "released", "end", "closed"})
            std::filesystem::remove(dir_ / f);
        kvtest::ScopedEnv env(kChildEnv, (path_ + "|" + what).c_str());
        auto child = std::make_unique<kvtest::ChildProcess>(
            std::vector<std::string>{"/proc/self/exe", "--gtest_filter=RegionLockChild.Hold"}, "", dir_ / "child.log");
        for (int i = 0; i < 3000 && !std::filesystem::exists(dir_ / "ready"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(std::filesystem::exists(dir_ / "ready")) << kvtest::ReadFile(dir_ / "child.log");
        return child;
    }
    void Signal(const char* name) { std::ofstream(dir_ / name) << 1; }
    void WaitFor(const char* name)
    {
        for (int i = 0; i < 3000 && !std::filesystem::exists(dir_ / name); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

TEST_F(RegionLockTwoProcesses, ARecordLockIsSeenAtOnceAndFreeAfterRelease)
{
    auto child = Start("record");
    EXPECT_EQ(FileSub_SperreSatzLokal(a_, 5), 2);
    EXPECT_EQ(FileSub_SperreSatzLokal(a_, 6), 1);
    // Closing another descriptor of the file in this process keeps the child's
    // lock and this process's own.
    platform::CloseFile(b_);
    b_ = OpenShared(path_);
    EXPECT_EQ(FileSub_SperreSatzLokal(a_, 5), 2);
    EXPECT_EQ(FileSub_SperreSatzLokal(b_, 6), 2);
    Signal("release");
    WaitFor("released");
    EXPECT_EQ(FileSub_SperreSatzLokal(a_, 5), 1);
    Signal("end");
}

TEST_F(RegionLockTwoProcesses, SharedHoldersNeverBlockAndTheExclusiveRangeWaits)
{
    auto child = Start("shared");
    const int childSlot = std::stoi(kvtest::ReadFile(dir_ / "ready"));
    uint8_t slot = 0;
    EXPECT_EQ(FileSub_Bereichssperre(storage::kRegionTakeShared, a_, slot, "R", "", 0), storage::kRegionTaken);
    EXPECT_NE(slot, childSlot) << "the child's slot is taken: this holder took another";
    EXPECT_FALSE(platform::LockFile(b_, storage::kRegionSharedSlot0 + uint32_t(childSlot), 1));
    FileSub_FreigabeGeteilt(a_, slot);
    virtualMs_ = 0;
    EXPECT_EQ(FileSub_SperreExklusiv(a_, "R", "", storage::kGiveUpAfterTries), storage::kRegionGivenUp);
    EXPECT_EQ(virtualMs_, uint64_t(storage::kExclusiveTries - 1) * storage::kExclusivePauseMs);
    Signal("release");
    Signal("end");
    WaitFor("closed");
    EXPECT_EQ(FileSub_SperreExklusiv(a_, "R", "", storage::kGiveUpAtFirstFail), storage::kRegionTaken);
}

}  // namespace
