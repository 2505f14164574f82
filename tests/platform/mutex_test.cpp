/*
 * Tests named mutexes kept as lock files: MutexLockPath maps a name with a Local or Global prefix
 * to an escaped file in the local or global lock folder, which comes from the settings, the
 * environment or a default. The fixture gives each test its own temporary folders through
 * KV_LOCAL_LOCK_DIR and KV_GLOBAL_LOCK_DIR, so child processes see the same folders. StartHolder
 * runs the kv_mutexhold helper, which creates the mutex and writes the last error it saw to a
 * ready file. The tests cover naming, per-thread ownership counts, release on the last close or on
 * process death, refusal of symbolic links, and file and folder modes.
 */
#include "platform/processes/mutex.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/processes/cmdline.h"
#include "platform/processes/process.h"
#include "platform/settings.h"
#include "support/helper_dir.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

using kvtest::kHelperDir;

mode_t ModeOf(const std::string& path)
{
    // lstat reports the mode of a link itself rather than of its target.
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

// Lock folders of the test; set as settings, and in the environment for children.
class Mutex : public ::testing::Test {
protected:
    void TearDown() override
    {
        UnsetSetting(kSettingLocalLockDir);
        UnsetSetting(kSettingGlobalLockDir);
    }

    // Starts kv_mutexhold for the name and waits until it reports; returns the child
    // and the creation's last error as it saw it.
    std::unique_ptr<ChildProcess> StartHolder(const std::string& name, uint32_t holdMs, uint32_t* seen)
    {
        // Each holder gets its own ready file, numbered by holders_.
        std::string ready = work_ / ("ready" + std::to_string(++holders_));
        std::unique_ptr<ChildProcess> child =
            StartProcess(JoinCommandLine({kHelperDir + "/kv_mutexhold", name, ready, std::to_string(holdMs)}));
        EXPECT_TRUE(child);
        if (!child)
            return child;
        // The loop polls up to 2000 times at 5 ms, about ten seconds, and stops early if the child
        // has already ended.
        for (int i = 0; i < 2000 && !fs::exists(ready); ++i) {
            if (child->Wait(0) == kWaitObject0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The ready file holds the last error as decimal text, read back with atoi.
        EXPECT_TRUE(fs::exists(ready)) << "helper ended with " << child->ExitCode();
        *seen = static_cast<uint32_t>(std::atoi(kvtest::ReadFile(ready).c_str()));
        return child;
    }

    kvtest::TempDir local_;
    kvtest::TempDir global_;
    // Members are built in declaration order, so local_ and global_ already exist when the
    // environment variables are set to their paths.
    kvtest::ScopedEnv localEnv_{"KV_LOCAL_LOCK_DIR", local_.str().c_str()};
    kvtest::ScopedEnv globalEnv_{"KV_GLOBAL_LOCK_DIR", global_.str().c_str()};
    kvtest::TempDir work_;
    int holders_ = 0;
};

}  // namespace

TEST_F(Mutex, NamesBecomeFilesInsideTheirFolder)
{
    struct Case {
        std::string name;
        bool global;
        std::string file;
    };
    // The prefix picks the folder and is replaced by "mutex-". A name without a prefix goes to the
    // local folder, and only the first prefix counts, as in "Local\\Global\\x". Backslash, slash,
    // '%', tab, newline and NUL become %XX, for example %5C for a backslash, so ".." or "/abs" can
    // never leave the folder.
    const Case cases[] = {
        {"Local\\Korvandi30_", false, "mutex-Korvandi30_"},
        {"Local\\KorvandiStarter30_3", false, "mutex-KorvandiStarter30_3"},
        {"NoPrefix", false, "mutex-NoPrefix"},
        {"Global\\KorvandiStarter_C__Users_A_B_AppData_Local_KVLokal30_", true,
         "mutex-KorvandiStarter_C__Users_A_B_AppData_Local_KVLokal30_"},
        {"Local\\..", false, "mutex-.."},
        {"Local\\..\\..\\etc\\passwd", false, "mutex-..%5C..%5Cetc%5Cpasswd"},
        {"Global\\a/../../b", true, "mutex-a%2F..%2F..%2Fb"},
        {"Global\\/abs", true, "mutex-%2Fabs"},
        {"Local\\a%2Fb", false, "mutex-a%252Fb"},  // the escape character is escaped too
        {std::string("Local\\t\tn\nz\0x", 13), false, "mutex-t%09n%0Az%00x"},
        {"Local\\Jürgen", false, "mutex-J\xC3\xBCrgen"},  // host names are UTF-8
        {"Local\\Global\\x", false, "mutex-Global%5Cx"},
    };
    for (const Case& c : cases) {
        std::optional<std::string> path = MutexLockPath(c.name);
        ASSERT_TRUE(path) << c.name;
        const fs::path folder = c.global ? global_.path() : local_.path();
        EXPECT_EQ(fs::path(*path).parent_path(), folder) << c.name;
        EXPECT_EQ(fs::path(*path).filename().string(), c.file) << c.name;
    }

    SetLastError(0);
    // A name that is empty after its prefix fails with kErrInvalidName, both for the path and for
    // CreateMutex.
    EXPECT_FALSE(MutexLockPath("Local\\"));
    EXPECT_EQ(GetLastError(), kErrInvalidName);
    EXPECT_FALSE(CreateMutex(true, "Global\\"));
    EXPECT_EQ(GetLastError(), kErrInvalidName);
}

TEST_F(Mutex, LongNamesAreCutButStayDistinct)
{
    // a and b differ only in their last character, so cutting both to at most 200 bytes must still
    // leave two different files.
    std::string a = "Local\\" + std::string(300, 'a');
    std::string b = "Local\\" + std::string(299, 'a') + "b";
    // The cut must also hold for bytes converted to UTF-8, and a mutex under that cut name must
    // still be created and held.
    std::string u = "Local\\" + std::string(300, '\xFC');  // two UTF-8 bytes each
    std::optional<std::string> pa = MutexLockPath(a), pb = MutexLockPath(b), pu = MutexLockPath(u);
    ASSERT_TRUE(pa && pb && pu);
    EXPECT_NE(*pa, *pb);
    for (const std::string& p : {*pa, *pb, *pu}) {
        std::string file = fs::path(p).filename().string();
        EXPECT_LE(file.size(), 200u);
        EXPECT_EQ(fs::path(p).parent_path(), local_.path());
    }
    MutexHandle m = CreateMutex(true, u);
    ASSERT_TRUE(m) << GetLastError();
    EXPECT_TRUE(IsMutexHeld(u));
    EXPECT_TRUE(CloseMutex(m));
}

TEST_F(Mutex, SecondCreateInTheProcessReportsAlreadyExists)
{
    MutexHandle first = CreateMutex(true, "Local\\Twice");
    ASSERT_TRUE(first);
    EXPECT_EQ(GetLastError(), kErrSuccess);
    EXPECT_TRUE(IsMutexHeld("Local\\Twice"));

    MutexHandle second = CreateMutex(true, "Local\\Twice");
    ASSERT_TRUE(second);
    EXPECT_EQ(GetLastError(), kErrAlreadyExists);
    EXPECT_NE(first, second);

    // Ownership belongs to the thread and counts: one initial, two waits.
    EXPECT_EQ(WaitForMutex(second, 0), kWaitObject0);
    // The count reaches three: one from the create with ownership and one from each wait. Two
    // releases leave the mutex held, the third frees it, and a fourth fails with kErrNotOwner.
    EXPECT_EQ(WaitForMutex(first, 0), kWaitObject0);
    EXPECT_TRUE(ReleaseMutex(second));
    EXPECT_TRUE(ReleaseMutex(first));
    EXPECT_TRUE(IsMutexHeld("Local\\Twice"));
    EXPECT_TRUE(ReleaseMutex(first));
    EXPECT_FALSE(IsMutexHeld("Local\\Twice"));
    EXPECT_FALSE(ReleaseMutex(first));
    EXPECT_EQ(GetLastError(), kErrNotOwner);

    EXPECT_TRUE(CloseMutex(first));
    // Still one handle: the name still exists in this process.
    MutexHandle third = CreateMutex(false, "Local\\Twice");
    EXPECT_EQ(GetLastError(), kErrAlreadyExists);
    EXPECT_TRUE(CloseMutex(third));
    EXPECT_TRUE(CloseMutex(second));
    // A second close of the same handle fails with kErrInvalidHandle.
    EXPECT_FALSE(CloseMutex(second));
    EXPECT_EQ(GetLastError(), kErrInvalidHandle);

    // All handles closed: a new create is the first again.
    MutexHandle again = CreateMutex(false, "Local\\Twice");
    EXPECT_EQ(GetLastError(), kErrSuccess);
    EXPECT_FALSE(IsMutexHeld("Local\\Twice"));  // created without ownership
    EXPECT_TRUE(CloseMutex(again));
}

TEST_F(Mutex, ClosingTheLastHandleGivesItFree)
{
    MutexHandle m = CreateMutex(true, "Global\\Closed");
    ASSERT_TRUE(m);
    EXPECT_TRUE(IsMutexHeld("Global\\Closed"));
    // Closing the last handle frees the mutex even while it is still owned, so a new create comes
    // back with kErrSuccess.
    EXPECT_TRUE(CloseMutex(m));  // without a release
    EXPECT_FALSE(IsMutexHeld("Global\\Closed"));
    m = CreateMutex(true, "Global\\Closed");
    EXPECT_EQ(GetLastError(), kErrSuccess);
    EXPECT_TRUE(CloseMutex(m));
}

TEST_F(Mutex, ThreadsOfOneProcessWaitForEachOther)
{
    MutexHandle mine = CreateMutex(true, "Local\\Threads");
    ASSERT_TRUE(mine);
    std::atomic<int> step = 0;
    uint32_t firstWait = 0, secondWait = 0, releaseError = 0;
    bool foreignRelease = true;

    // step is a handshake. The other thread's release fails because it owns nothing, and its 30 ms
    // wait times out while main owns the mutex. It sets 1, takes the mutex once main releases,
    // sets 2, and holds it until main sets 3.
    std::thread other([&] {
        MutexHandle h = OpenMutex("Local\\Threads");
        foreignRelease = ReleaseMutex(h);
        releaseError = GetLastError();
        firstWait = WaitForMutex(h, 30);
        step = 1;
        secondWait = WaitForMutex(h, 20000);  // until the main thread releases
        step = 2;
        while (step != 3)
            std::this_thread::yield();
        ReleaseMutex(h);
        CloseMutex(h);
    });
    while (step != 1)
        std::this_thread::yield();
    EXPECT_TRUE(ReleaseMutex(mine));
    while (step != 2)
        std::this_thread::yield();
    // Ownership is per thread, so main's own handle times out while the other thread owns the
    // mutex.
    EXPECT_EQ(WaitForMutex(mine, 0), kWaitTimeout);  // the other thread owns it now
    step = 3;
    other.join();

    EXPECT_FALSE(foreignRelease);
    EXPECT_EQ(releaseError, kErrNotOwner);
    EXPECT_EQ(firstWait, kWaitTimeout);
    EXPECT_EQ(secondWait, kWaitObject0);
    // After the other thread has released and closed its handle, main can take the mutex again.
    EXPECT_EQ(WaitForMutex(mine, 0), kWaitObject0);
    EXPECT_TRUE(ReleaseMutex(mine));
    EXPECT_TRUE(CloseMutex(mine));
}

TEST_F(Mutex, HeldByAChildUntilTheChildIsKilled)
{
    const std::string name = "Global\\KorvandiStarter_C__Users_A_B_";
    uint32_t seen = 99;
    std::unique_ptr<ChildProcess> child = StartHolder(name, 0, &seen);
    ASSERT_TRUE(child);
    EXPECT_EQ(seen, kErrSuccess);

    // The child holds the mutex. Our create finds the name existing, and our waits time out. The
    // release fails because this thread does not own it.
    EXPECT_TRUE(IsMutexHeld(name));
    MutexHandle opened = OpenMutex(name);
    EXPECT_TRUE(opened);
    MutexHandle m = CreateMutex(true, name);
    ASSERT_TRUE(m);
    EXPECT_EQ(GetLastError(), kErrAlreadyExists);
    EXPECT_EQ(WaitForMutex(m, 0), kWaitTimeout);
    EXPECT_EQ(WaitForMutex(m, 60), kWaitTimeout);
    EXPECT_FALSE(ReleaseMutex(m));

    // The kernel drops the lock with the process, without any release.
    ASSERT_EQ(::kill(child->Pid(), SIGKILL), 0);
    // SIGKILL gives the child no chance to release, so the lock is freed only because its process
    // ended, and the wait then succeeds.
    EXPECT_EQ(child->Wait(20000), kWaitObject0);
    EXPECT_FALSE(IsMutexHeld(name));
    EXPECT_EQ(WaitForMutex(m, 20000), kWaitObject0);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(CloseMutex(m));
    EXPECT_TRUE(CloseMutex(opened));
}

TEST_F(Mutex, AWaitEndsWhenTheHoldingChildExits)
{
    uint32_t seen = 99;
    // The helper is given 300 ms, so it exits with 0 on its own, and the wait here ends when it
    // does.
    std::unique_ptr<ChildProcess> child = StartHolder("Local\\KorvandiStarter30_", 300, &seen);
    ASSERT_TRUE(child);
    MutexHandle m = CreateMutex(true, "Local\\KorvandiStarter30_");
    ASSERT_TRUE(m);
    EXPECT_EQ(GetLastError(), kErrAlreadyExists);
    EXPECT_EQ(WaitForMutex(m, 20000), kWaitObject0);  // the child ends after 300 ms
    EXPECT_EQ(child->Wait(20000), kWaitObject0);
    EXPECT_EQ(child->ExitCode(), 0u);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(CloseMutex(m));
}

TEST_F(Mutex, AChildSeesOurMutexButDoesNotInheritIt)
{
    MutexHandle m = CreateMutex(true, "Local\\Korvandi30_");
    ASSERT_TRUE(m);
    uint32_t seen = 99;
    std::unique_ptr<ChildProcess> child = StartHolder("Local\\Korvandi30_", 0, &seen);
    ASSERT_TRUE(child);
    // The child's create found the name already taken, and after we release and close, nobody
    // holds the mutex even though the child is still running.
    EXPECT_EQ(seen, kErrAlreadyExists);

    // The child runs on; once we let go, nobody holds the mutex.
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(CloseMutex(m));
    EXPECT_EQ(child->Wait(0), kWaitTimeout);
    EXPECT_FALSE(IsMutexHeld("Local\\Korvandi30_"));

    ::kill(child->Pid(), SIGKILL);
    // The child is killed and reaped so it does not outlive the test.
    child->Wait(20000);
}

TEST_F(Mutex, OpenFindsOnlyAnExistingMutex)
{
    SetLastError(0);
    EXPECT_FALSE(OpenMutex("Local\\Nobody"));
    EXPECT_EQ(GetLastError(), kErrFileNotFound);

    // A lock file left behind without an owner is no mutex.
    MutexHandle m = CreateMutex(true, "Local\\Left");
    ASSERT_TRUE(m);
    // The close leaves the lock file on disk, but with no holder OpenMutex still fails with
    // kErrFileNotFound.
    CloseMutex(m);
    ASSERT_TRUE(fs::exists(*MutexLockPath("Local\\Left")));
    EXPECT_FALSE(OpenMutex("Local\\Left"));
    EXPECT_EQ(GetLastError(), kErrFileNotFound);
}

TEST_F(Mutex, SymbolicLinksInTheLockFolderAreRefused)
{
    const std::string target = work_ / "target";
    kvtest::WriteFile(target, "keep");
    // One link points at an existing file and the other at a path that does not exist. CreateMutex
    // refuses both with kErrAccessDenied, leaves the target's content alone and creates nothing at
    // the dangling target.
    fs::create_symlink(target, *MutexLockPath("Local\\Evil"));
    fs::create_symlink(work_ / "created-by-link", *MutexLockPath("Local\\Dangling"));

    EXPECT_FALSE(CreateMutex(true, "Local\\Evil"));
    EXPECT_EQ(GetLastError(), kErrAccessDenied);
    EXPECT_FALSE(CreateMutex(true, "Local\\Dangling"));
    EXPECT_EQ(GetLastError(), kErrAccessDenied);
    EXPECT_FALSE(IsMutexHeld("Local\\Evil"));

    EXPECT_EQ(kvtest::ReadFile(target), "keep");
    EXPECT_FALSE(fs::exists(work_ / "created-by-link"));
}

TEST_F(Mutex, LockFilesAreNeverWritableByOthers)
{
    // A umask of 077 would strip every group and other bit. The global file still comes out 0644,
    // so its mode does not depend on the umask.
    mode_t old = ::umask(077);
    MutexHandle g = CreateMutex(true, "Global\\Perm");
    MutexHandle l = CreateMutex(true, "Local\\Perm");
    ::umask(old);
    ASSERT_TRUE(g && l);
    // Other users must be able to open a global lock file to lock it: 0644.
    EXPECT_EQ(ModeOf(*MutexLockPath("Global\\Perm")) & 07777, 0644u);
    EXPECT_EQ(ModeOf(*MutexLockPath("Local\\Perm")) & 07777, 0600u);
    CloseMutex(g);
    CloseMutex(l);
}

TEST_F(Mutex, DefaultLocalFolderIsPrivate)
{
    // With the local variable unset, the folder is kv-mutex under XDG_RUNTIME_DIR, created with
    // mode 0700.
    localEnv_.Set(nullptr);
    kvtest::TempDir runtime;
    kvtest::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.str().c_str());

    std::optional<std::string> path = MutexLockPath("Local\\Default");
    ASSERT_TRUE(path);
    EXPECT_EQ(fs::path(*path).parent_path(), runtime.path() / "kv-mutex");
    EXPECT_EQ(ModeOf((runtime.path() / "kv-mutex").string()) & 07777, 0700u);

    // A folder that others may write to is not used.
    ::chmod((runtime.path() / "kv-mutex").c_str(), 0777);
    // Once the folder is writable by others, CreateMutex refuses it with kErrAccessDenied.
    EXPECT_FALSE(CreateMutex(true, "Local\\Default"));
    EXPECT_EQ(GetLastError(), kErrAccessDenied);
}

TEST_F(Mutex, DefaultGlobalFolderIsStickyAndShared)
{
    globalEnv_.Set(nullptr);
    // The pid in the name keeps runs of the test apart in the shared /tmp/kv-mutex-global folder,
    // which has mode 01777. The lock file is removed afterwards because that folder outlives the
    // test.
    const std::string name = "Global\\kvtest-" + std::to_string(::getpid());
    MutexHandle m = CreateMutex(true, name);
    ASSERT_TRUE(m) << GetLastError();
    std::string path = *MutexLockPath(name);
    EXPECT_EQ(fs::path(path).parent_path(), fs::path("/tmp/kv-mutex-global"));
    mode_t folder = ModeOf("/tmp/kv-mutex-global");
    EXPECT_TRUE(S_ISDIR(folder));
    EXPECT_EQ(folder & 07777, 01777u);
    CloseMutex(m);
    fs::remove(path);
}

TEST_F(Mutex, SettingWinsOverTheEnvironment)
{
    kvtest::TempDir other;
    // The fixture has set KV_LOCAL_LOCK_DIR, yet the setting decides the folder.
    SetSetting(kSettingLocalLockDir, other.str());
    EXPECT_EQ(fs::path(*MutexLockPath("Local\\S")).parent_path(), other.path());
}
