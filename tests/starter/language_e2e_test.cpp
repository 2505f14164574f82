// The launcher with the language table of the build in its installation: on its
// good road and on its error roads, no box, dialog caption or dialog text (the box
// log records both), start-log line or terminal line shows the "ERROR(" text of a
// text number without a text.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "launcher_programs.h"
#include "platform/clock.h"
#include "platform/processes/cmdline.h"
#include "platform/processes/process.h"
#include "starter/dialogs/startdlg.h"
#include "starter/files/locks.h"
#include "starter_fixture.h"
#include "support/child.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

using startertest::FaultLauncherBinary;
using startertest::LauncherBinary;

class LanguageRoads : public StarterTest {
protected:
    void SetUp() override
    {
        StarterTest::SetUp();
        srv_ = Folder("srv");
        xdg_ = Folder("xdg");
        local_ = xdg_ + "/KVLokal30";
        Set("DRIVE_S", srv_);
        Set("DRIVE_L", xdg_);
        xdgHome_.emplace("XDG_DATA_HOME", xdg_.c_str());
        // The launcher's private copies of the text table go to the test's folder.
        tmpDir_.emplace("TMPDIR", Folder("tmp").c_str());
        Set("BOX_SCRIPT", dir_ / "boxes.script");
        Set("BOX_LOG", dir_ / "boxes.log");
        Set("MAINPROG_LOG", dir_ / "main.log");
        kvtest::WriteFile(dir_ / "boxes.script", "");
        fs::copy_file(LauncherBinary(), srv_ + "/KorvandiStarter.exe");
        for (const char* name : {"Korvandi64.exe", "Korvandi.exe", "KVClientUpdate.exe"})
            fs::copy_file(std::string(KV_HELPER_DIR) + "/kv_mainprog", srv_ + "/" + name);
        kvtest::WriteFile(srv_ + "/KorvandiServer.exe", "server");
        kvtest::WriteFile(srv_ + "/Netz.Ini", "[Rechner-TESTPC]\r\nBits=6\r\n");
        CopyLanguageTable(srv_ + "/KorvSRes.ida");
        kvtest::WriteFile(srv_ + "/Liesmich.txt", "readme");
    }
    void TearDown() override
    {
        tmpDir_.reset();
        xdgHome_.reset();
        StarterTest::TearDown();
    }
    // Runs the launcher with its terminal output in a file; the exit code.
    uint32_t RunLogged(const std::string& launcher, const std::vector<std::string>& args)
    {
        std::vector<std::string> all = {launcher};
        all.insert(all.end(), args.begin(), args.end());
        const std::string cmd = platform::JoinCommandLine(all);
        auto child = platform::StartProcess(cmd, dir_.str());
        if (!child)
            return 999;
        child->Wait(60000);
        return child->ExitCode();
    }
    // Everything the run left to read: boxes, dialog texts and the start logs of
    // both folders.
    std::string Shown()
    {
        std::string all = BoxLog();
        for (const std::string& log : {srv_ + "/KV-STARTER-Protokoll.txt", local_ + "/KV-STARTER-Protokoll.txt"})
            if (fs::exists(log))
                all += kvtest::ReadFile(log);
        return all;
    }

    std::string srv_, xdg_, local_;
    std::optional<kvtest::ScopedEnv> xdgHome_;
    std::optional<kvtest::ScopedEnv> tmpDir_;
};

TEST_F(LanguageRoads, GoodRoadFromTheServerAndFromTheLocalCopy)
{
    EXPECT_EQ(RunLogged(srv_ + "/KorvandiStarter.exe", {"/Rechnername=TESTPC", "/Proto", "/Handb"}), 0u) << Shown();
    kvtest::WriteFile(srv_ + "/Liesmich.txt", "changed readme");
    fs::last_write_time(srv_ + "/Liesmich.txt", fs::file_time_type::clock::now() + std::chrono::seconds(60));
    EXPECT_EQ(RunLogged(local_ + "/KorvandiStarter.exe", {"/Proto", "/Handb"}), 0u) << Shown();
    const std::string shown = Shown();
    EXPECT_NE(shown.find("Kopierte Dateien"), std::string::npos) << shown;  // boxes were shown and logged
    // The launchers read private copies: the installations' tables are as the
    // build made them, and no index file was made beside them.
    const std::string made = kvtest::ReadFile(std::string(KV_LANGUAGE_DIR) + "/KorvSRes.IDA");
    EXPECT_TRUE(kvtest::ReadFile(srv_ + "/KorvSRes.ida") == made);
    EXPECT_TRUE(kvtest::ReadFile(local_ + "/KorvSRes.ida") == made);
    for (const std::string& folder : {srv_, local_})
        for (const auto& e : fs::directory_iterator(folder))
            EXPECT_NE(e.path().extension(), ".IDX") << e.path();
    EXPECT_EQ(shown.find("ERROR("), std::string::npos) << shown;
    // The start dialog was recorded with its caption and its labels.
    const std::string dialogs = DialogTexts();
    EXPECT_NE(dialogs.find(std::string("CAPTION\t") + starter::kStartDialogCaption + "\n"), std::string::npos)
        << dialogs;
    EXPECT_NE(dialogs.find("TEXT\tBitte haben Sie etwas Geduld"), std::string::npos) << dialogs;
}

TEST_F(LanguageRoads, FolderLockedByAnotherLauncherIsWaitedFor)
{
    // The holder keeps the lock until it is killed, and it is killed only once
    // the launcher's dialog says it waits: however slow the machine, the
    // launcher meets the lock taken and goes on when it is free.
    const std::string ready = dir_ / "holder.ready";
    auto holder = platform::StartProcess(platform::JoinCommandLine(
        {std::string(KV_HELPER_DIR) + "/kv_mutexhold", starter::FolderLockName("L:\\KVLokal30\\"), ready, "0"}));
    ASSERT_TRUE(holder);
    for (int i = 0; i < 500 && !fs::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto launcher = platform::StartProcess(
        platform::JoinCommandLine({srv_ + "/KorvandiStarter.exe", "/Rechnername=TESTPC", "/Proto"}), dir_.str());
    ASSERT_TRUE(launcher);
    const std::string waiting = "TEXT\tWarten auf einen anderen Programmstart";
    bool sawWaiting = false;
    for (int i = 0; i < 6000 && !sawWaiting && launcher->Wait(0) == platform::kWaitTimeout; ++i) {
        sawWaiting = DialogTexts().find(waiting) != std::string::npos;
        if (!sawWaiting)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(holder->Pid(), SIGKILL);
    holder->Wait(platform::kInfinite);
    EXPECT_EQ(launcher->Wait(60000), platform::kWaitObject0);
    EXPECT_EQ(launcher->ExitCode(), 0u) << Shown();
    EXPECT_TRUE(sawWaiting) << DialogTexts();
    const std::string shown = Shown();
    EXPECT_EQ(shown.find("ERROR("), std::string::npos) << shown;
}

// Another user's start holds the lock of that user's local folder: the same
// drive letter stands for another host folder there, so this start does not
// wait for it.
TEST_F(LanguageRoads, AnotherUsersFolderLockDoesNotHoldThisStart)
{
    const std::string otherXdg = Folder("xdgOther");
    Set("DRIVE_L", otherXdg);
    const std::string lockOfOther = starter::FolderLockName("L:\\KVLokal30\\");
    Set("DRIVE_L", xdg_);
    ASSERT_NE(lockOfOther, starter::FolderLockName("L:\\KVLokal30\\"));
    const std::string ready = dir_ / "holder.ready";
    auto holder = platform::StartProcess(
        platform::JoinCommandLine({std::string(KV_HELPER_DIR) + "/kv_mutexhold", lockOfOther, ready, "0"}));
    ASSERT_TRUE(holder);
    for (int i = 0; i < 500 && !fs::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(ready));
    const uint32_t code = RunLogged(srv_ + "/KorvandiStarter.exe", {"/Rechnername=TESTPC"});
    ::kill(holder->Pid(), SIGKILL);
    holder->Wait(platform::kInfinite);
    EXPECT_EQ(code, 0u) << Shown();
    EXPECT_EQ(DialogTexts().find("Warten auf einen anderen Programmstart"), std::string::npos) << DialogTexts();
}

// "/Proto" from the server folder, from the local copy, and from the server
// again: each folder's log holds its own runs, whole; the copy never takes the
// server's log over the local one.
TEST_F(LanguageRoads, StartLogsOfServerAndLocalRunsStayInTheirFolders)
{
    ASSERT_EQ(RunLogged(srv_ + "/KorvandiStarter.exe", {"/Rechnername=TESTPC", "/Proto"}), 0u) << Shown();
    ASSERT_EQ(RunLogged(local_ + "/KorvandiStarter.exe", {"/Proto"}), 0u) << Shown();
    ASSERT_EQ(RunLogged(srv_ + "/KorvandiStarter.exe", {"/Rechnername=TESTPC", "/Proto"}), 0u) << Shown();
    const auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    for (const std::string& log : {srv_ + "/KV-STARTER-Protokoll.txt", srv_ + "/KV-STARTER-Protokoll2.txt",
                                   local_ + "/KV-STARTER-Protokoll.txt"}) {
        ASSERT_TRUE(fs::exists(log)) << log;
        const std::string text = kvtest::ReadFile(log);
        EXPECT_EQ(count(text, ";START KV-Starter"), 1u) << log << "\n" << text;
        EXPECT_EQ(count(text, ";ENDE-Gut\r\n"), 1u) << log << "\n" << text;
    }
    EXPECT_FALSE(fs::exists(local_ + "/KV-STARTER-Protokoll2.txt"));
}

class UnusableLanguageFile : public LanguageRoads, public ::testing::WithParamInterface<const char*> {};

// The server folder's language table is missing, cut short or damaged, and a
// plain file stands where the local folder should be made. One box names the
// table; the framework's box of the folder (a numbered text) and the launcher's
// own box speak German from the built-in texts; no "ERROR(" anywhere. Without
// the obstacle a table that is there (if unusable) is copied as a program file
// and the program starts.
TEST_P(UnusableLanguageFile, OneBoxNamesItAndTheBuiltInTextsSpeakEverywhereElse)
{
    const std::string how = GetParam();
    const std::string table = srv_ + "/KorvSRes.ida";
    const uintmax_t size = fs::file_size(table);
    if (how == "missing") {
        fs::remove(table);
    } else if (how == "cut_short") {
        fs::resize_file(table, size / 2);
    } else {
        std::string bytes = kvtest::ReadFile(table);
        for (size_t i = 0; i < 4096 && i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(0xA5 ^ i);
        kvtest::WriteFile(table, bytes);
    }
    kvtest::WriteFile(local_, "not a folder");
    EXPECT_EQ(RunLogged(srv_ + "/KorvandiStarter.exe", {"/Rechnername=TESTPC", "/Proto"}), 1u) << Shown();
    const std::string boxes = Boxes();
    EXPECT_EQ(Shown().find("ERROR("), std::string::npos) << Shown();
    const size_t first = boxes.find("Die Sprachdatei '");
    ASSERT_NE(first, std::string::npos) << boxes;
    EXPECT_EQ(boxes.find("Die Sprachdatei '", first + 1), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("KorvSRes", first), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("Der Ordner "), std::string::npos) << boxes;  // text 843
    EXPECT_NE(boxes.find("wurde nicht angelegt"), std::string::npos) << boxes;
    if (how == "missing")
        return;

    fs::remove(local_);
    kvtest::WriteFile(dir_ / "boxes.log", "");
    EXPECT_EQ(RunLogged(srv_ + "/KorvandiStarter.exe", {"/Rechnername=TESTPC"}), 0u) << Shown();
    EXPECT_EQ(WaitStarted(1).size(), 1u);
    EXPECT_EQ(Boxes().find("ERROR("), std::string::npos) << Boxes();
    EXPECT_NE(Boxes().find("Die Sprachdatei '"), std::string::npos) << Boxes();
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnusableLanguageFile, ::testing::Values("missing", "cut_short", "damaged"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

class FifoInTheServerFolder : public LanguageRoads, public ::testing::WithParamInterface<const char*> {};

// A FIFO stands in the server folder as a program file or as the language
// table: opening it would wait for a writer that never comes. The start refuses
// it with a box (the table also with the box that names it) and ends.
TEST_P(FifoInTheServerFolder, IsRefusedWithABoxInsteadOfHangingTheStart)
{
    const std::string name = GetParam();
    fs::remove(srv_ + "/" + name);
    ASSERT_EQ(::mkfifo((srv_ + "/" + name).c_str(), 0644), 0);
    const pid_t pid =
        kvtest::SpawnLogged({srv_ + "/KorvandiStarter.exe", "/Rechnername=TESTPC"}, dir_.str(), dir_ / "launcher.out");
    ASSERT_GT(pid, 0);
    // -1: still hanging at the limit (and killed there).
    EXPECT_EQ(kvtest::WaitForExit(pid, std::chrono::seconds(30)), 1) << Shown();
    const std::string boxes = Boxes();
    const size_t copyBox = boxes.find("Fehler beim Kopieren der Datei");
    ASSERT_NE(copyBox, std::string::npos) << boxes;
    EXPECT_NE(boxes.find(name, copyBox), std::string::npos) << boxes;
    EXPECT_EQ(boxes.find("Die Sprachdatei") != std::string::npos, name == "KorvSRes.ida") << boxes;
    EXPECT_EQ(boxes.find("ERROR("), std::string::npos) << boxes;
    EXPECT_TRUE(Started().empty());
}

INSTANTIATE_TEST_SUITE_P(Files, FifoInTheServerFolder, ::testing::Values("Grafik.dll", "KorvSRes.ida"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] == 'G' ? "ProgramFile" : "LanguageTable");
                         });

struct ErrorRoad {
    const char* name;
    const char* expected;  // a part of the box the road shows
};

class LanguageErrorRoads : public LanguageRoads, public ::testing::WithParamInterface<ErrorRoad> {};

TEST_P(LanguageErrorRoads, ShowTheirBoxWithoutErrorTexts)
{
    const ErrorRoad& road = GetParam();
    const std::string name = road.name;
    std::string launcher = srv_ + "/KorvandiStarter.exe";
    std::optional<kvtest::ScopedEnv> fault;
    if (name == "no installation") {
        // A local copy whose server folder lost its installation.
        ASSERT_EQ(RunLogged(launcher, {"/Rechnername=TESTPC"}), 0u) << Shown();
        fs::remove(srv_ + "/Netz.Ini");
        launcher = local_ + "/KorvandiStarter.exe";
    } else if (name == "folder not made") {
        // The local data folder is a file: the local folder cannot be made.
        fs::remove_all(xdg_);
        kvtest::WriteFile(xdg_, "not a folder");
    } else if (name == "program folder not writable") {
        // "Test.Tmp" cannot be made in the server folder.
        fs::create_directory(srv_ + "/Test.Tmp");
    } else if (name == "server folder unreachable") {
        // A local copy whose server folder is gone.
        ASSERT_EQ(RunLogged(launcher, {"/Rechnername=TESTPC"}), 0u) << Shown();
        fs::rename(srv_, dir_ / "srv.gone");
        launcher = local_ + "/KorvandiStarter.exe";
    } else if (name == "local folder is a file") {
        // A plain file stands where the local folder should be made.
        kvtest::WriteFile(local_, "not a folder");
    } else if (name == "copy failed") {
        fs::copy_file(FaultLauncherBinary(), launcher, fs::copy_options::overwrite_existing);
        fault.emplace("KV_FILE_FAULT", "write:1:fail:112:0:Liesmich.txt");
    }
    EXPECT_NE(RunLogged(launcher, {"/Rechnername=TESTPC", "/Proto"}), 0u) << Shown();
    const std::string shown = Shown();
    EXPECT_NE(shown.find(road.expected), std::string::npos) << shown;
    EXPECT_EQ(shown.find("ERROR("), std::string::npos) << shown;
    const std::string dialogs = DialogTexts();
    // The start dialog came up before the road ended, and its texts were seen.
    EXPECT_NE(dialogs.find(std::string("CAPTION\t") + starter::kStartDialogCaption), std::string::npos) << dialogs;
}

INSTANTIATE_TEST_SUITE_P(Roads, LanguageErrorRoads,
                         ::testing::Values(ErrorRoad{"no installation", "nicht korrekt"},
                                           ErrorRoad{"folder not made", "wurde nicht angelegt"},
                                           ErrorRoad{"copy failed", "Liesmich.txt"},
                                           ErrorRoad{"local folder is a file", "wurde nicht angelegt"},
                                           ErrorRoad{"program folder not writable", "Programmordner: '"},
                                           ErrorRoad{"server folder unreachable", "kann nicht erreicht werden"}),
                         [](const ::testing::TestParamInfo<ErrorRoad>& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == ' ')
                                     c = '_';
                             return n;
                         });

}  // namespace
