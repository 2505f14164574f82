/*
 * Tests the launcher's locks: the names of the per-session mutexes and the folder lock, which
 * session ChooseSessionAndLock picks, and how TakeFolderLock waits. A running program is simulated
 * by holding its mutex in the test process, or in a helper process for the folder lock. The
 * questions and notices are answered by ScriptedBoxes, or by keys sent into the real QMessageBox.
 * Tests release the mutexes they create, so later tests start with those locks free.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/processes/cmdline.h"
#include "platform/processes/mutex.h"
#include "platform/processes/process.h"
#include "starter/files/locks.h"
#include "starter_fixture.h"
#include "support/scripted_boxes.h"
#include "support/tempdir.h"
#include "ui/app/application.h"

using namespace starter;

namespace {

// Sessions 0 and 1 give the same names with an empty suffix; from session 2 on, the number is
// appended, so 19 gives "_19".
TEST(LockNames, SuffixOnlyFromSessionTwo)
{
    const struct {
        int session;
        const char* main;
        const char* own;
    } cases[] = {
        {0, "Local\\Korvandi30_", "Local\\KorvandiStarter30_"},
        {1, "Local\\Korvandi30_", "Local\\KorvandiStarter30_"},
        {2, "Local\\Korvandi30_2", "Local\\KorvandiStarter30_2"},
        {19, "Local\\Korvandi30_19", "Local\\KorvandiStarter30_19"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MainProgramMutexName(c.session), c.main) << c.session;
        EXPECT_EQ(StarterMutexName(c.session), c.own) << c.session;
    }
}

// Traced on the first case, each ':', '\\', blank and '.' becomes '_', so "C:\\" gives "C__". The
// '-' in "x.y-z" is kept, which gives "x_y-z".
TEST(LockNames, FolderLockReplacesBlanksPointsBackslashesAndColons)
{
    EXPECT_EQ(FolderLockName("C:\\Users\\A B\\AppData\\Local\\KVLokal30\\"),
              "Global\\KorvandiStarter_C__Users_A_B_AppData_Local_KVLokal30_");
    EXPECT_EQ(FolderLockName("L:\\x.y-z\\"), "Global\\KorvandiStarter_L__x_y-z_");
}

class FolderLockNaming : public StarterTest {};

// Two users whose L: stands for different host folders never share the lock;
// two ways to one host folder (another letter, a symbolic link, the host path
// itself) always do.
TEST_F(FolderLockNaming, TheHostFolderNamesTheLockNotTheDrive)
{
    // Userb's folder only matters once L: is pointed at it, to show that the same drive path then
    // names a different lock.
    const std::string a = Folder("userA");
    const std::string b = Folder("userB");
    std::filesystem::create_directory_symlink(a, dir_ / "linkToA");
    Set("DRIVE_L", a);
    const std::string userA = FolderLockName("L:\\KVLokal30\\");
    // M: reaches userA's folder only through the link, yet must give the same lock name as L:.
    Set("DRIVE_M", dir_ / "linkToA");
    EXPECT_EQ(FolderLockName("M:\\KVLokal30\\"), userA);
    // The host path gives the same name with or without its trailing separator.
    EXPECT_EQ(FolderLockName(a + "/KVLokal30/"), userA);
    EXPECT_EQ(FolderLockName(a + "/KVLokal30"), userA);
    Set("DRIVE_L", b);
    const std::string userB = FolderLockName("L:\\KVLokal30\\");
    EXPECT_NE(userA, userB);
    // The resolved host path keeps its forward slashes inside the name. rfind(prefix, 0) == 0
    // checks that the name starts with the global prefix.
    EXPECT_NE(userA.find("/userA/KVLokal30"), std::string::npos) << userA;
    EXPECT_EQ(userA.rfind("Global\\KorvandiStarter_", 0), 0u) << userA;
}

class SessionChoiceTest : public StarterTest {};

TEST_F(SessionChoiceTest, FreeSessionZeroIsTakenAndHeldUntilReleased)
{
    // Nothing is held beforehand, so session 0 is free and is taken at once.
    SessionLock lock = ChooseSessionAndLock(0, false, nullptr);
    ASSERT_EQ(lock.result, SessionChoice::kLocked);
    EXPECT_EQ(lock.session, 0);
    EXPECT_TRUE(platform::IsMutexHeld(StarterMutexName(0)));
    // The main program's lock was only probed.
    EXPECT_FALSE(platform::IsMutexHeld(MainProgramMutexName(0)));
    // ReleaseLock clears the caller's handle, as the next check shows.
    ReleaseLock(lock.handle);
    EXPECT_EQ(lock.handle, nullptr);
    EXPECT_FALSE(platform::IsMutexHeld(StarterMutexName(0)));
}

TEST_F(SessionChoiceTest, RunningMainProgramMovesToSessionTwoWithoutAsking)
{
    ScriptedBoxes boxes;  // no box expected
    // Holding the main program's mutex for session 0 makes that session look busy. The choice
    // lands on 2, not 1, because sessions 0 and 1 share one lock name.
    platform::MutexHandle main0 = platform::CreateMutex(true, MainProgramMutexName(0));
    SessionLock lock = ChooseSessionAndLock(0, false, nullptr);
    ASSERT_EQ(lock.result, SessionChoice::kLocked);
    EXPECT_EQ(lock.session, 2);
    EXPECT_TRUE(platform::IsMutexHeld(StarterMutexName(2)));
    ReleaseLock(lock.handle);
    ReleaseLock(main0);
}

TEST_F(SessionChoiceTest, SessionThreeIsAskedForAndNoReleasesEverything)
{
    // With the main program on 0 and a launcher on 2, the next session is 3, and that one needs
    // the user's Yes.
    platform::MutexHandle main0 = platform::CreateMutex(true, MainProgramMutexName(0));
    platform::MutexHandle own2 = platform::CreateMutex(true, StarterMutexName(2));
    {
        ScriptedBoxes boxes;
        boxes.ExpectContaining("3. Session starten", ui::IDNO);
        SessionLock lock = ChooseSessionAndLock(0, false, nullptr);
        EXPECT_EQ(lock.result, SessionChoice::kDeclined);
        EXPECT_EQ(lock.handle, nullptr);
    }
    // After No, neither lock of session 3 may stay held.
    EXPECT_FALSE(platform::IsMutexHeld(StarterMutexName(3)));
    EXPECT_FALSE(platform::IsMutexHeld(MainProgramMutexName(3)));
    {
        ScriptedBoxes boxes;
        boxes.ExpectContaining("3. Session starten", ui::IDYES);
        // Same state as before, now answered Yes: session 3 is locked.
        SessionLock lock = ChooseSessionAndLock(0, false, nullptr);
        EXPECT_EQ(lock.result, SessionChoice::kLocked);
        EXPECT_EQ(lock.session, 3);
        ReleaseLock(lock.handle);
    }
    ReleaseLock(own2);
    ReleaseLock(main0);
}

// The question as a user answers it, in the real box: "J" is Yes, "N" is No;
// the box offers no maximise button.
TEST_F(SessionChoiceTest, SessionQuestionAnswersToJAndN)
{
    int argc = 1;
    char name[] = "test_starter";
    char* argv[] = {name, nullptr};
    // The real box needs a running application. It is reset only after the mutexes are released.
    auto app = std::make_unique<ui::Application>(argc, argv);
    platform::MutexHandle main0 = platform::CreateMutex(true, MainProgramMutexName(0));
    platform::MutexHandle own2 = platform::CreateMutex(true, StarterMutexName(2));
    const struct {
        Qt::Key key;
        const char* text;
        SessionChoice expected;
    } cases[] = {{Qt::Key_N, "n", SessionChoice::kDeclined}, {Qt::Key_J, "j", SessionChoice::kLocked}};
    for (const auto& c : cases) {
        std::string asked;
        bool maximisable = true;
        // Types the key into the question once it is open.
        std::function<void()> type = [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    asked = box->text().toStdString();
                    maximisable = box->windowFlags().testFlag(Qt::WindowMaximizeButtonHint);
                    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, c.text);
                    QApplication::sendEvent(box, &press);
                    QKeyEvent release(QEvent::KeyRelease, c.key, Qt::NoModifier, c.text);
                    QApplication::sendEvent(box, &release);
                    return;
                }
            QTimer::singleShot(10, type);
        };
        QTimer::singleShot(0, type);
        SessionLock lock = ChooseSessionAndLock(0, false, nullptr);
        // rfind(..., 0) == 0 means the question begins with that text.
        EXPECT_EQ(asked.rfind("3. Session starten", 0), 0u) << asked;
        EXPECT_EQ(lock.result, c.expected) << c.text;
        // The flag is read from the box before the key closes it.
        EXPECT_FALSE(maximisable);  // a box keeps its size
        ReleaseLock(lock.handle);
    }
    ReleaseLock(own2);
    ReleaseLock(main0);
    app.reset();
}

TEST_F(SessionChoiceTest, GivenSessionWithItsMainProgramRunningEndsWithTheNotice)
{
    // With the session given (true) and its main program running, only the notice is shown. No
    // launcher lock is taken for session 5.
    platform::MutexHandle main5 = platform::CreateMutex(true, MainProgramMutexName(5));
    ScriptedBoxes boxes;
    boxes.ExpectContaining("Das Programm 'Korvandi' ist noch aktiv.", ui::IDOK);
    SessionLock lock = ChooseSessionAndLock(5, true, nullptr);
    EXPECT_EQ(lock.result, SessionChoice::kMainProgramRunning);
    EXPECT_EQ(lock.handle, nullptr);
    EXPECT_FALSE(platform::IsMutexHeld(StarterMutexName(5)));
    ReleaseLock(main5);
}

TEST_F(SessionChoiceTest, GivenSessionWithItsLauncherRunningBringsThatOneForward)
{
    platform::MutexHandle own4 = platform::CreateMutex(true, StarterMutexName(4));
    ScriptedBoxes boxes;  // ends without a message
    int called = 0;
    // The callback is called exactly once, to bring the running launcher forward. The main
    // program's lock of session 4 stays untouched.
    SessionLock lock = ChooseSessionAndLock(4, true, [&](int32_t) { ++called; });
    EXPECT_EQ(lock.result, SessionChoice::kStarterRunning);
    EXPECT_EQ(called, 1);
    EXPECT_FALSE(platform::IsMutexHeld(MainProgramMutexName(4)));
    ReleaseLock(own4);
}

TEST_F(SessionChoiceTest, LockThatCannotBeMadeIsReportedAndTakesTheBadEnd)
{
    // A file where the lock folder should be: no lock can be made there.
    kvtest::WriteFile(dir_ / "notafolder", "x");
    // A regular file where the lock folder is expected makes creating the mutex fail.
    Set("LOCAL_LOCK_DIR", dir_ / "notafolder");
    ScriptedBoxes boxes;
    boxes.ExpectContaining("konnte nicht angelegt werden", ui::IDOK);
    SessionLock lock = ChooseSessionAndLock(0, false, nullptr);
    EXPECT_EQ(lock.result, SessionChoice::kLockFailed);
    EXPECT_EQ(lock.handle, nullptr);
}

class FolderLockTest : public StarterTest {};

TEST_F(FolderLockTest, WaitsWhileAnotherProcessHoldsTheFolderAndKeepsWindowsAlive)
{
    // The helper holds exactly the name this test later waits for.
    const std::string name = FolderLockName("L:\\KVLokal30\\");
    const std::string ready = dir_ / "ready";
    auto holder = platform::StartProcess(
        platform::JoinCommandLine({std::string(KV_HELPER_DIR) + "/kv_mutexhold", name, ready, "1500"}));
    ASSERT_TRUE(holder);
    // Polls up to 500 × 10 ms, about 5 s, for the ready file, so the holder surely owns the lock
    // before TakeFolderLock tries.
    for (int i = 0; i < 500 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(ready));

    int waits = 0;
    platform::MutexHandle handle = nullptr;
    // Each wait round asks for 1000 ms. The callback sleeps for real so the holder can let go, and
    // returning true keeps waiting. At least one round proves the lock was found busy.
    ASSERT_TRUE(TakeFolderLock("L:\\KVLokal30\\", handle, [&](uint32_t ms) {
        EXPECT_EQ(ms, 1000u);
        ++waits;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
    }));
    EXPECT_GE(waits, 1);
    EXPECT_NE(handle, nullptr);
    EXPECT_TRUE(platform::IsMutexHeld(name));
    ReleaseLock(handle);
    EXPECT_FALSE(platform::IsMutexHeld(name));
    // Waits for the helper so that no process outlives the test.
    holder->Wait(platform::kInfinite);
}

TEST_F(FolderLockTest, FolderLockThatCannotBeMadeIsReported)
{
    kvtest::WriteFile(dir_ / "notafolder", "x");
    // With the global lock folder blocked, the failure is reported with the lock's name. No wait
    // happens, so waits stays 0 and the handle stays null.
    Set("GLOBAL_LOCK_DIR", dir_ / "notafolder");
    ScriptedBoxes boxes;
    boxes.ExpectContaining("Global\\KorvandiStarter_L__KVLokal30_", ui::IDOK);
    platform::MutexHandle handle = nullptr;
    int waits = 0;
    EXPECT_FALSE(TakeFolderLock("L:\\KVLokal30\\", handle, [&](uint32_t) {
        ++waits;
        return true;
    }));
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(waits, 0);
}

}  // namespace
