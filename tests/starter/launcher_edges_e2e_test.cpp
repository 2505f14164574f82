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

#include "launcher_programs.h"
#include "platform/processes/cmdline.h"
#include "platform/processes/mutex.h"
#include "platform/processes/process.h"
#include "platform/text/cp1252.h"
#include "starter/files/locks.h"
#include "starter_fixture.h"
#include "support/child.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

using startertest::LauncherBinary;
using startertest::MainProgBinary;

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
// folder is locked. A signal is no system fault: the process ends at once with
// 128 + the signal's number (within the 3 seconds a user may wait), its locks
// free, whatever box is open.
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

    // It does not wait for a person (-1: killed at the limit).
    const int code = kvtest::WaitForExit(pid, std::chrono::seconds(3));
    EXPECT_EQ(code, 128 + sig) << kvtest::ReadWholeFile(out);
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
// alive with the message pump. The signal ends it at once, without a box, with
// 128 + the signal's number; it holds nothing, and the other start's files (it
// does not hold the folder) are not touched.
TEST_F(EdgeRun, SignalDuringTheFolderLockWaitEndsAtOnceWithoutABox)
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

    const int code = kvtest::WaitForExit(pid, std::chrono::seconds(3));
    ::kill(holder->Pid(), SIGKILL);
    holder->Wait(platform::kInfinite);
    EXPECT_EQ(code, 128 + SIGTERM) << kvtest::ReadWholeFile(out);
    EXPECT_FALSE(platform::IsMutexHeld(starter::StarterMutexName(0)));
    EXPECT_TRUE(Started().empty());
    EXPECT_EQ(LocalFiles(), std::vector<std::string>{"KVLokal.Ini"});
    ExpectQuietTerminal(out);
}

// The temporary files of copies and downloads below a folder.
std::vector<std::string> TemporaryFiles(const std::string& folder)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(".kvcopy-", 0) == 0 || (name.size() > 6 && name.substr(name.size() - 6) == ".kvdl~"))
            found.push_back(it->path().string());
    }
    return found;
}

class SignalDuringACopy : public EdgeRun, public ::testing::WithParamInterface<int> {};

// A program file of 8 MB whose copy sticks after its first 2 MB (a stuck disk:
// the launcher's own thread never comes back from that write). The signal ends
// the run all the same, within the 3 seconds a user may wait, with 128 + its
// number: the copy's temporary file is gone, no box came (the scripted boxes
// record none), and the start log says how the run ended.
TEST_P(SignalDuringACopy, RemovesTheTemporaryFileAndEndsWithTheSignalsCode)
{
    const int sig = GetParam();
    MakeInstallation("inst");
    kvtest::WriteFile(srv_ + "/Grafik.dll", std::string(8u << 20, 'g'));
    Set("BOX_SCRIPT", dir_ / "boxes.script");
    Set("BOX_LOG", dir_ / "boxes.log");
    kvtest::WriteFile(dir_ / "boxes.script", "");
    kvtest::ScopedEnv fault("KV_FILE_FAULT", "write:3:stall:112:1:Grafik.dll");
    kvtest::ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
    const std::string out = dir_ / "launcher.out";
    const pid_t pid =
        kvtest::SpawnLogged({srv_ + "/KorvandiStarter.exe", "/Rechnername=TESTPC", "/Proto"}, dir_.str(), out);
    ASSERT_GT(pid, 0);

    // The copy stands: its temporary file holds the first two pieces.
    bool stuck = false;
    for (int i = 0; i < 3000 && !stuck; ++i) {
        for (const std::string& temp : TemporaryFiles(local_)) {
            std::error_code ec;
            stuck = stuck || fs::file_size(temp, ec) >= (2u << 20);
        }
        if (!stuck)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(stuck) << kvtest::ReadWholeFile(out);
    ASSERT_EQ(::kill(pid, sig), 0);

    const int code = kvtest::WaitForExit(pid, std::chrono::seconds(3));
    EXPECT_EQ(code, 128 + sig) << kvtest::ReadWholeFile(out);
    EXPECT_EQ(TemporaryFiles(local_), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(local_ + "/Grafik.dll"));
    EXPECT_EQ(Boxes(), "");
    const std::string log = kvtest::ReadFile(srv_ + "/KV-STARTER-Protokoll.txt");
    EXPECT_NE(log.find("START KV-Starter"), std::string::npos) << log;
    EXPECT_NE(log.find(";ENDE-Signal " + std::to_string(sig) + "\r\n"), std::string::npos) << log;
    EXPECT_FALSE(platform::IsMutexHeld(starter::StarterMutexName(0)));
    EXPECT_TRUE(Started().empty());
    ExpectQuietTerminal(out);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringACopy, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Term" : "Interrupt");
                         });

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
