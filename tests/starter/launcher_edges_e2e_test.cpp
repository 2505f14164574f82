// The built launcher at the edges of the host: signals while a box waits for a
// person who never comes, and folders and arguments with characters beyond
// ASCII on their way to the started program.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cmdline.h"
#include "platform/cp1252.h"
#include "platform/mutex.h"
#include "platform/process.h"
#include "starter/locks.h"
#include "starter_fixture.h"
#include "support/child.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

std::string LauncherBinary()
{
    return (fs::path(KV_HELPER_DIR).parent_path().parent_path() / "apps/launcher/KorvandiStarter").string();
}
std::string MainProgBinary() { return std::string(KV_HELPER_DIR) + "/kv_mainprog"; }

// A server installation (drive S) and the user's data folder (drive L, and
// XDG_DATA_HOME), below `base` inside the test folder.
class EdgeRun : public StarterTest {
protected:
    void MakeInstallation(const std::string& base)
    {
        srv_ = Folder(base + "/srv");
        xdg_ = Folder(base + "/xdg");
        local_ = xdg_ + "/KVLokal30";
        Set("DRIVE_S", srv_);
        Set("DRIVE_L", xdg_);
        xdgHome_.emplace("XDG_DATA_HOME", xdg_.c_str());
        Set("MAINPROG_LOG", dir_ / "main.log");
        fs::copy_file(LauncherBinary(), srv_ + "/KorvandiStarter.exe");
        fs::copy_file(MainProgBinary(), srv_ + "/Korvandi64.exe");
        fs::copy_file(MainProgBinary(), srv_ + "/Korvandi.exe");
        kvtest::WriteFile(srv_ + "/KorvandiServer.exe", "server");
        kvtest::WriteFile(srv_ + "/Netz.Ini", "[Rechner-TESTPC]\r\nBits=6\r\n");
        CopyLanguageTable(srv_ + "/KorvSRes.ida");
        kvtest::WriteFile(srv_ + "/Liesmich.txt", "readme");
    }
    void TearDown() override
    {
        EXPECT_FALSE(platform::IsMutexHeld(starter::StarterMutexName(0)));
        EXPECT_FALSE(platform::IsMutexHeld(starter::FolderLockName("L:\\KVLokal30\\")));
        xdgHome_.reset();
        StarterTest::TearDown();
    }

    // Files of the local folder, hidden ones included.
    std::vector<std::string> LocalFiles()
    {
        // The launcher may be writing meanwhile: a file that goes while it is
        // listed is no error.
        std::vector<std::string> names;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(local_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file(ec))
                names.push_back(it->path().lexically_relative(local_).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs a launcher (a host path) with arguments in the system's text (CP1252)
    // and the boxes answered with their defaults; its exit code.
    uint32_t RunSystem(const std::string& launcher, const std::vector<std::string>& args)
    {
        std::vector<std::string> all = {platform::Utf8ToCp1252(launcher)};
        all.insert(all.end(), args.begin(), args.end());
        auto child = platform::StartProcess(platform::JoinCommandLine(all), platform::Utf8ToCp1252(dir_.str()));
        if (!child)
            return 999;
        child->Wait(60000);
        return child->ExitCode();
    }

    std::string srv_, xdg_, local_;
    std::optional<kvtest::ScopedEnv> xdgHome_;
};

// Starts the launcher from the server folder with its output in a file; its
// process id.
pid_t SpawnLauncher(const std::string& launcher, const std::string& dir, const std::string& out)
{
    return kvtest::SpawnLogged({launcher, "/Rechnername=TESTPC", "/Handb"}, dir, out);
}

// The terminal stays quiet: the runtime folder was set up (the launcher runs
// without XDG_RUNTIME_DIR here), and the offscreen platform's notes are dropped.
void ExpectQuietTerminal(const std::string& out)
{
    const std::string terminal = kvtest::ReadWholeFile(out);
    EXPECT_EQ(terminal.find("XDG_RUNTIME_DIR"), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("does not support"), std::string::npos) << terminal;
}

class SignalWhileABoxWaits : public EdgeRun, public ::testing::WithParamInterface<int> {};

// The list of copied files ("/Handb") is a box that nobody answers here (no box
// script: the real box, on the offscreen platform), shown while the local
// folder is locked. The signal takes the fatal road from inside the box's own
// loop. The fatal box cannot show over the open box (one box at a time), so the
// process ends at once, non-zero, its locks free.
TEST_P(SignalWhileABoxWaits, EndsTheLauncherWithItsLocksFreeAndNothingHalfWritten)
{
    const int sig = GetParam();
    MakeInstallation("inst");
    kvtest::ScopedEnv noScript("KV_BOX_SCRIPT", nullptr);
    kvtest::ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
    const std::string out = dir_ / "launcher.out";
    const pid_t pid = SpawnLauncher(srv_ + "/KorvandiStarter.exe", dir_.str(), out);
    ASSERT_GT(pid, 0);

    // Everything copied and the folder still locked: the box is up (or about to be).
    const std::vector<std::string> copied = {"KVLokal.Ini",    "KorvSRes.ida",        "Korvandi.exe",
                                             "Korvandi64.exe", "KorvandiStarter.exe", "Liesmich.txt"};
    bool waiting = false;
    for (int i = 0; i < 3000 && !waiting; ++i) {
        waiting = LocalFiles() == copied && platform::IsMutexHeld(starter::FolderLockName("L:\\KVLokal30\\"));
        if (!waiting)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(waiting) << kvtest::ReadWholeFile(out);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::kill(pid, sig), 0);

    // It does not wait for a person: it ends well within the limit (-1: killed at it).
    const int code = kvtest::WaitForExit(pid, std::chrono::seconds(15));
    EXPECT_TRUE(code == 1 || code == 128 + sig) << code << kvtest::ReadWholeFile(out);
    EXPECT_FALSE(platform::IsMutexHeld(starter::StarterMutexName(0)));
    EXPECT_FALSE(platform::IsMutexHeld(starter::FolderLockName("L:\\KVLokal30\\")));
    EXPECT_TRUE(Started().empty());
    // Nothing half-written: no temporary copy left, every copy whole.
    EXPECT_EQ(LocalFiles(), copied);
    EXPECT_EQ(kvtest::ReadFile(local_ + "/KorvSRes.ida"), kvtest::ReadFile(srv_ + "/KorvSRes.ida"));
    ExpectQuietTerminal(out);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileABoxWaits, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM  ? "Term"
                                                : info.param == SIGINT ? "Interrupt"
                                                                       : "HangUp");
                         });

// Another launcher holds the local folder: this one waits, keeping its dialog
// alive with the message pump. The signal shows the fatal box there, and nobody
// answers it: the process ends a few seconds later all the same, with 128 + the
// signal's number, and holds nothing.
TEST_F(EdgeRun, SignalDuringTheFolderLockWaitEndsSoonThoughTheFatalBoxIsNotAnswered)
{
    MakeInstallation("inst");
    kvtest::ScopedEnv noScript("KV_BOX_SCRIPT", nullptr);
    kvtest::ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
    const std::string ready = dir_ / "holder.ready";
    auto holder = platform::StartProcess(platform::JoinCommandLine(
        {std::string(KV_HELPER_DIR) + "/kv_mutexhold", starter::FolderLockName("L:\\KVLokal30\\"), ready, "60000"}));
    ASSERT_TRUE(holder);
    for (int i = 0; i < 500 && !fs::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const std::string out = dir_ / "launcher.out";
    const pid_t pid = SpawnLauncher(srv_ + "/KorvandiStarter.exe", dir_.str(), out);
    ASSERT_GT(pid, 0);
    bool waiting = false;
    for (int i = 0; i < 3000 && !waiting; ++i) {
        waiting = platform::IsMutexHeld(starter::StarterMutexName(0)) && fs::exists(local_ + "/KVLokal.Ini");
        if (!waiting)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(waiting) << kvtest::ReadWholeFile(out);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);

    const int code = kvtest::WaitForExit(pid, std::chrono::seconds(15));
    ::kill(holder->Pid(), SIGKILL);
    holder->Wait(platform::kInfinite);
    EXPECT_EQ(code, 128 + SIGTERM) << kvtest::ReadWholeFile(out);
    EXPECT_FALSE(platform::IsMutexHeld(starter::StarterMutexName(0)));
    EXPECT_TRUE(Started().empty());
    EXPECT_EQ(LocalFiles(), std::vector<std::string>{"KVLokal.Ini"});
    ExpectQuietTerminal(out);
}

// UTF-8 of a CP1252 text (the literals of this file are CP1252).
std::string Utf8(const std::string& cp1252) { return platform::Cp1252ToUtf8(cp1252); }

class UmlautFolders : public EdgeRun, public ::testing::WithParamInterface<bool> {};

// The folders hold "ü" (host names in UTF-8, "ü" is 0xFC inside the system): the
// stand-in main program gets its own path as a UTF-8 host path with '/' only and
// every argument in UTF-8, on the first start from the server folder and on the
// second from the local copy; with a drive table and without one.
TEST_P(UmlautFolders, TheStartedProgramGetsUtf8HostPathAndArguments)
{
    const bool driveTable = GetParam();
    MakeInstallation(Utf8("Jürgen Müller"));
    std::optional<kvtest::ScopedEnv> noS, noL;
    if (!driveTable) {
        noS.emplace("KV_DRIVE_S", nullptr);
        noL.emplace("KV_DRIVE_L", nullptr);
        platform::UnsetSetting("DRIVE_S");
        platform::UnsetSetting("DRIVE_L");
    }
    Set("BOX_SCRIPT", dir_ / "boxes.script");
    Set("BOX_LOG", dir_ / "boxes.log");
    kvtest::WriteFile(dir_ / "boxes.script", "");

    EXPECT_EQ(RunSystem(srv_ + "/KorvandiStarter.exe", {"/Rechnername=TESTPC", "/Notiz=Grüße aus Köln"}), 0u)
        << Boxes();
    auto started = WaitStarted(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (std::vector<std::string>{local_ + "/Korvandi64.exe", "/Rechnername=TESTPC",
                                                    Utf8("/Notiz=Grüße aus Köln"), "/KVStart"}));

    EXPECT_EQ(RunSystem(local_ + "/KorvandiStarter.exe", {"/bit64", "/Ort=Zürich"}), 0u) << Boxes();
    started = WaitStarted(2);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1],
              (std::vector<std::string>{local_ + "/Korvandi64.exe", "/bit64", Utf8("/Ort=Zürich"), "/KVLokal"}));
    EXPECT_EQ(Boxes(), "");
}

INSTANTIATE_TEST_SUITE_P(Drives, UmlautFolders, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "WithDriveTable" : "HostPathsOnly");
});

}  // namespace
