// The built launcher run as its own process on a server installation in a
// temporary folder: drives S (server) and L (local application data), the
// stand-in main program recording how it was started, boxes answered from a file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher_programs.h"
#include "platform/processes/cmdline.h"
#include "platform/processes/mutex.h"
#include "platform/processes/process.h"
#include "starter/files/locks.h"
#include "starter_fixture.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"
#include "ui/app/application.h"
#include "ui/app/message_pump.h"
#include "ui/app/raise_signal.h"

namespace fs = std::filesystem;

namespace {

using startertest::FaultLauncherBinary;
using startertest::LauncherBinary;
using startertest::MainProgBinary;
using startertest::SetTime;

// A file's last-write time in the system's 100 ns units.
long long Ticks(const std::string& path)
{
    // The clock's count since its epoch in nanoseconds; its epoch is not converted here, so these
    // values are only compared with each other, never with wall time.
    const long long ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(fs::last_write_time(path).time_since_epoch()).count();
    // Rounds down, not toward zero, so times before the epoch also land in the right 100 ns step:
    // for -150 ns, -150 / 100 gives -1 and the remainder -50 takes one more off, giving -2.
    return ns / 100 - (ns % 100 < 0 ? 1 : 0);
}

// Fixture for every run from a server installation: drive S is the folder srv, drive L is xdg, and
// the launcher's local copy is expected in xdg/KVLokal30.
class LauncherRun : public StarterTest {
protected:
    void SetUp() override
    {
        StarterTest::SetUp();
        srv_ = Folder("srv");
        xdg_ = Folder("xdg");
        // The folder that the lock name "L:\KVLokal30\" in TearDown stands for.
        local_ = xdg_ + "/KVLokal30";
        Set("DRIVE_S", srv_);
        Set("DRIVE_L", xdg_);
        // Held in an optional so TearDown can drop it before the base class's own teardown runs.
        xdgHome_.emplace("XDG_DATA_HOME", xdg_.c_str());
        Set("BOX_SCRIPT", dir_ / "boxes.script");
        Set("BOX_LOG", dir_ / "boxes.log");
        Set("MAINPROG_LOG", dir_ / "main.log");
        // An empty box script to begin with; tests that expect a box write their answer into it
        // before the run.
        kvtest::WriteFile(dir_ / "boxes.script", "");

        fs::copy_file(LauncherBinary(), srv_ + "/KorvandiStarter.exe");
        fs::copy_file(MainProgBinary(), srv_ + "/Korvandi64.exe");
        fs::copy_file(MainProgBinary(), srv_ + "/Korvandi.exe");
        fs::copy_file(MainProgBinary(), srv_ + "/KVClientUpdate.exe");
        kvtest::WriteFile(srv_ + "/KorvandiServer.exe", "server");
        // Each server file marked excluded, not in the table or not searched has to stay out of
        // the list of local files that the first test expects.
        kvtest::WriteFile(srv_ + "/ZOKServ.exe", "excluded");
        // The runs name TESTPC with /Rechnername; the OTHER section is a second computer in the
        // same file.
        kvtest::WriteFile(srv_ + "/Netz.Ini", "[Rechner-TESTPC]\r\nBits=6\r\n[Rechner-OTHER]\r\nBits=3\r\n");
        CopyLanguageTable(srv_ + "/KorvSRes.ida");
        kvtest::WriteFile(srv_ + "/Liesmich.txt", "readme");
        kvtest::WriteFile(srv_ + "/ZokProto.txt", "excluded");
        kvtest::WriteFile(srv_ + "/notes.doc", "not in the table");
        Folder("srv/Logos/deeper");
        kvtest::WriteFile(srv_ + "/Logos/logo.png", "png");
        // Only the first level of Logos is copied; this file lies a level deeper.
        kvtest::WriteFile(srv_ + "/Logos/deeper/skip.png", "not searched");
        Folder("srv/HID");
        kvtest::WriteFile(srv_ + "/HID/hid.txt", "hid");
        // Of the HID folder only the .txt file is expected locally.
        kvtest::WriteFile(srv_ + "/HID/hid.dat", "not a txt");
        // Server files are older than anything copied afresh.
        for (const auto& e : fs::recursive_directory_iterator(srv_))
            if (e.is_regular_file())
                SetTime(e.path(), 3600);
    }

    // Only sessions 0 and 2 are checked: the main-program test moves its start to session 2, and
    // the session 4 test releases its own lock.
    void TearDown() override
    {
        // The locks are free after every run.
        for (int s : {0, 2})
            EXPECT_FALSE(platform::IsMutexHeld(starter::StarterMutexName(s))) << s;
        EXPECT_FALSE(platform::IsMutexHeld(starter::FolderLockName("L:\\KVLokal30\\")));
        xdgHome_.reset();
        StarterTest::TearDown();
    }

    // The launcher's exit code; the first start expects 0, and the failing runs expect any value
    // other than 0.
    uint32_t Run(const std::string& launcher, const std::vector<std::string>& args)
    {
        return RunLauncher(launcher, args);
    }

    // Relative paths of regular files only, sorted so comparisons do not depend on the order of
    // the folder listing.
    std::vector<std::string> LocalFiles()
    {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(local_))
            if (e.is_regular_file())
                names.push_back(fs::relative(e.path(), local_).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string srv_, xdg_, local_;
    std::optional<kvtest::ScopedEnv> xdgHome_;
};

TEST_F(LauncherRun, FirstStartFromTheServerCopiesTheFilesDueAndStartsTheBuildOfThisComputer)
{
    EXPECT_EQ(Run(srv_ + "/KorvandiStarter.exe", {"/Rechnername=TESTPC", "/Proto"}), 0u) << Boxes();
    // The start log of the server folder is the running launcher's own: it is
    // not copied as a program file.
    const std::vector<std::string> expected = {
        "HID/hid.txt",    "KVClientUpdate.exe",  "KVLokal.Ini",  "KorvSRes.ida",   "Korvandi.exe",
        "Korvandi64.exe", "KorvandiStarter.exe", "Liesmich.txt", "Logos/logo.png",
    };
    // The expected list is in byte order: "KVClientUpdate.exe" sorts before "KorvSRes.ida" because
    // 'V' comes before 'o'. KorvandiServer.exe, Netz.Ini and the excluded files are absent.
    EXPECT_EQ(LocalFiles(), expected);
    // The local settings name the server by its drive, S:\, not by the host path of srv.
    EXPECT_NE(kvtest::ReadFile(local_ + "/KVLokal.Ini").find("ServerOrdner=S:\\\r\n"), std::string::npos);
    // Copies keep the server file's time and its execute permission.
    EXPECT_EQ(Ticks(local_ + "/Korvandi64.exe"), Ticks(srv_ + "/Korvandi64.exe"));
    // Without the execute bit the local copy of the main program could not be started.
    EXPECT_NE(fs::status(local_ + "/Korvandi64.exe").permissions() & fs::perms::owner_exec, fs::perms::none);

    auto started = WaitStarted(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0],
              (std::vector<std::string>{local_ + "/Korvandi64.exe", "/Rechnername=TESTPC", "/Proto", "/KVStart"}));
    const std::string log = kvtest::ReadFile(srv_ + "/KV-STARTER-Protokoll.txt");
    // The start log lies in the folder the launcher ran from and frames the run with a START line
    // and an ENDE line.
    EXPECT_NE(log.find(";START KV-Starter 3.0-004\r\n"), std::string::npos);
    EXPECT_NE(log.find(";ENDE-Gut\r\n"), std::string::npos);
    EXPECT_EQ(Boxes(), "");
}

TEST_F(LauncherRun, SecondStartFromTheLocalCopyCopiesOnlyTheChangedFile)
{
    ASSERT_EQ(Run(srv_ + "/KorvandiStarter.exe", {"/Rechnername=TESTPC"}), 0u) << Boxes();
    WaitStarted(1);
    // New contents and a newer time: this file must be copied again.
    kvtest::WriteFile(srv_ + "/KorvSRes.ida", "new texts");
    SetTime(srv_ + "/KorvSRes.ida", 60);
    // Different contents and size but the server file's time: the run leaves it alone, so contents
    // and size alone do not cause a copy.
    kvtest::WriteFile(local_ + "/Liesmich.txt", "same time, other content");
    fs::last_write_time(local_ + "/Liesmich.txt", fs::last_write_time(srv_ + "/Liesmich.txt"));

    // Answers with OK the copied-files box that /Handb brings up.
    kvtest::WriteFile(dir_ / "boxes.script", "OK\tDEBUG: Kopierte Dateien:\n");
    EXPECT_EQ(Run(local_ + "/KorvandiStarter.exe", {"/bit64", "/Handb"}), 0u) << Boxes();
    // The list's box has the program's version as its caption.
    EXPECT_EQ(Boxes(), "1\tDEBUG: Kopierte Dateien:\\n\\nKorvSRes.ida\\n\t3.0-004\n");
    EXPECT_EQ(kvtest::ReadFile(local_ + "/KorvSRes.ida"), "new texts");
    EXPECT_EQ(kvtest::ReadFile(local_ + "/Liesmich.txt"), "same time, other content");
    auto started = WaitStarted(2);
    ASSERT_EQ(started.size(), 2u);
    // From the local copy the arguments end in /KVLokal instead of /KVStart.
    EXPECT_EQ(started[1], (std::vector<std::string>{local_ + "/Korvandi64.exe", "/bit64", "/Handb", "/KVLokal"}));
}

TEST_F(LauncherRun, ChangedLauncherFileStartsTheSelfUpdateInstead)
{
    ASSERT_EQ(Run(srv_ + "/KorvandiStarter.exe", {"/Rechnername=TESTPC"}), 0u) << Boxes();
    WaitStarted(1);
    // Only the launcher's own file changes on the server.
    SetTime(srv_ + "/KorvandiStarter.exe", 60);
    EXPECT_EQ(Run(local_ + "/KorvandiStarter.exe", {"/3"}), 0u) << Boxes();
    auto started = WaitStarted(2);
    ASSERT_EQ(started.size(), 2u);
    // The given /3 is not passed on; the self-update program gets only its own switch.
    EXPECT_EQ(started[1], (std::vector<std::string>{local_ + "/KVClientUpdate.exe", "/KVStarterKopieren"}));
    // The launcher's own file is left for the self-update.
    EXPECT_NE(Ticks(local_ + "/KorvandiStarter.exe"), Ticks(srv_ + "/KorvandiStarter.exe"));
}

TEST_F(LauncherRun, RunningMainProgramMovesTheStartToSessionTwo)
{
    const std::string ready = dir_ / "ready";
    // A helper process holds the main program's lock of session 0 and creates the ready file once
    // it has it.
    auto holder = platform::StartProcess(platform::JoinCommandLine(
        {std::string(KV_HELPER_DIR) + "/kv_mutexhold", starter::MainProgramMutexName(0), ready, "0"}));
    ASSERT_TRUE(holder);
    // Waits at most 500 × 10 ms = 5 s for the helper.
    for (int i = 0; i < 500 && !fs::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Run(srv_ + "/KorvandiStarter.exe", {"/Rechnername=TESTPC"}), 0u) << Boxes();
    ::kill(holder->Pid(), SIGKILL);
    holder->Wait(platform::kInfinite);
    auto started = WaitStarted(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0],
              (std::vector<std::string>{local_ + "/Korvandi64.exe", "/2", "/Rechnername=TESTPC", "/KVStart"}));
}

TEST_F(LauncherRun, MissingLanguageTableShowsTheSearchErrorAndEndsBadly)
{
    fs::remove(srv_ + "/KorvSRes.ida");
    EXPECT_NE(Run(srv_ + "/KorvandiStarter.exe", {"/Rechnername=TESTPC", "/Proto"}), 0u);
    // The box names the pattern searched for on drive S, then the reason.
    EXPECT_NE(Boxes().find("Fehler beim Suchen der Dateien:\\n\\nS:\\*.ida\\n\\nGrund: "), std::string::npos)
        << Boxes();
    EXPECT_NE(kvtest::ReadFile(srv_ + "/KV-STARTER-Protokoll.txt").find(";ENDE-Schlecht\r\n"), std::string::npos);
    // Gives any start the launcher might still make time to show up before Started() is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(Started().empty());
}

TEST_F(LauncherRun, FolderWithoutServerFolderTakesTheCloudRoadAndItsDialogsCancelEndsIt)
{
    // A folder with a launcher and no server installation.
    const std::string alone = Folder("alone");
    fs::copy_file(TypedLauncherBinary(), alone + "/KorvandiStarter.exe");
    // The key script expects the logon dialog by its title and presses Escape in it.
    Keys({"DIALOG\tEingabe der Zugangsdaten für Korvandi-Cloudzugang", "KEY\tEscape"});
    EXPECT_NE(Run(alone + "/KorvandiStarter.exe", {}), 0u);
    EXPECT_EQ(KeyLog("DIALOG"),
              (std::vector<std::string>{"DIALOG\tEingabe der Zugangsdaten für Korvandi-Cloudzugang"}));
    // No dialog other than the scripted one appeared.
    EXPECT_TRUE(KeyLog("UNEXPECTED").empty());
    EXPECT_EQ(Boxes(), "");
    EXPECT_TRUE(Started().empty());
    // The cancelled cloud start writes no local settings into its folder.
    EXPECT_FALSE(fs::exists(alone + "/KVLokal.Ini"));
}

TEST_F(LauncherRun, MissingMainProgramIsALaunchFailureWithNonZeroExit)
{
    ASSERT_EQ(Run(srv_ + "/KorvandiStarter.exe", {"/Rechnername=TESTPC"}), 0u) << Boxes();
    WaitStarted(1);
    fs::remove(local_ + "/Korvandi.exe");
    fs::remove(srv_ + "/Korvandi.exe");
    // From the local copy the build is not looked up: "Korvandi.exe", now missing.
    EXPECT_NE(Run(local_ + "/KorvandiStarter.exe", {"/Proto"}), 0u);
    EXPECT_NE(Boxes().find("konnte nicht gestartet werden."), std::string::npos) << Boxes();
    // Run from the local copy, the start log is the local folder's.
    EXPECT_NE(kvtest::ReadFile(local_ + "/KV-STARTER-Protokoll.txt").find(";ENDE-Schlecht\r\n"), std::string::npos);
}

// The shared libraries a program names as needed (DT_NEEDED of its ELF file).
std::vector<std::string> NeededLibraries(const std::string& path)
{
    const std::string f = kvtest::ReadFile(path);
    // Little-endian reads, built up from single bytes: u32 from two u16, u64 from two u32.
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(uint8_t(f[at]) | uint8_t(f[at + 1]) << 8); };
    auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | uint32_t(u16(at + 2)) << 16); };
    auto u64 = [&](size_t at) { return static_cast<uint64_t>(u32(at) | uint64_t(u32(at + 4)) << 32); };
    std::vector<std::string> out;
    // The 64-byte file header of a 64-bit ELF file, its magic and class 2 (64 bit) are required
    // before any offset is read.
    if (f.size() < 64 ||
        f.compare(0, 4,
                  "\x7F"
                  "ELF") != 0 ||
        f[4] != 2)
        return out;
    // Header fields: the offset of the section table, the size of one entry and their count.
    const uint64_t shoff = u64(0x28);
    const uint16_t shentsize = u16(0x3A), shnum = u16(0x3C);
    for (uint16_t i = 0; i < shnum; ++i) {
        const size_t sh = shoff + size_t{i} * shentsize;
        if (u32(sh + 4) != 6)  // SHT_DYNAMIC
            continue;
        // The dynamic section's link field gives the index of its string table, whose offset is
        // read 24 bytes into that section's entry.
        const size_t strSh = shoff + size_t{u32(sh + 40)} * shentsize;  // sh_link: its string table
        const uint64_t strOff = u64(strSh + 24);
        // Walks the section's 16-byte entries, from its offset (24 bytes into the entry) to offset
        // plus size (32 bytes in).
        for (uint64_t d = u64(sh + 24); d + 16 <= u64(sh + 24) + u64(sh + 32); d += 16) {
            // Tag 1 marks a needed library; the entry's second word is the name's offset in the
            // string table.
            if (u64(d) == 1)  // DT_NEEDED
                out.emplace_back(f.c_str() + strOff + u64(d + 8));
        }
    }
    return out;
}

TEST(LauncherBinary, NeedsNeitherTheHttpsNorTheCardReaderLibrary)
{
    const std::vector<std::string> needed = NeededLibraries(LauncherBinary());
    ASSERT_FALSE(needed.empty());
    // libc being found shows that the parse itself worked.
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());
    for (const std::string& lib : needed) {
        EXPECT_EQ(lib.find("curl"), std::string::npos) << "loaded only with the first web request";
        EXPECT_EQ(lib.find("pcsclite"), std::string::npos) << "not called by the launcher";
    }
}

// Leftovers of an interrupted start, of our own names and of names that only look
// alike, in a folder and one level below it.
void PlantLeftovers(const std::string& folder)
{
    // Names with the prefix ".kvcopy-" and six more characters, or ending in ".kvdl~", in the
    // folder or one level down, are the launcher's own. ".kvcopy-x" is too short, "mine.kvdl"
    // lacks the '~', "Brief.kvdl~.txt" does not end in it, and Logos/inner is two levels down.
    for (const char* name : {".kvcopy-Ab12Cd", "Korvandi64.exe.kvdl~", "Logos/.kvcopy-ZZ99zz", "Update/a.dll.kvdl~",
                             ".kvcopy-x", "mine.kvdl", "Logos/inner/.kvcopy-QQQQQQ", "Brief.kvdl~.txt"}) {
        fs::create_directories(fs::path(folder + "/" + name).parent_path());
        kvtest::WriteFile(folder + "/" + name, "left");
    }
}
void ExpectOnlyOurLeftoversGone(const std::string& folder)
{
    for (const char* name : {".kvcopy-Ab12Cd", "Korvandi64.exe.kvdl~", "Logos/.kvcopy-ZZ99zz", "Update/a.dll.kvdl~"})
        EXPECT_FALSE(fs::exists(folder + "/" + name)) << name;
    for (const char* name : {".kvcopy-x", "mine.kvdl", "Logos/inner/.kvcopy-QQQQQQ", "Brief.kvdl~.txt"})
        EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;
}

TEST_F(LauncherRun, BothRoadsRemoveTheLeftoversOfTheirOwnAtTheStart)
{
    ASSERT_EQ(Run(srv_ + "/KorvandiStarter.exe", {"/Rechnername=TESTPC"}), 0u) << Boxes();
    WaitStarted(1);
    PlantLeftovers(local_);
    // The second start, from the local copy, finds the planted files.
    EXPECT_EQ(Run(local_ + "/KorvandiStarter.exe", {}), 0u) << Boxes();
    ExpectOnlyOurLeftoversGone(local_);

    // The cloud road (a folder without a server folder) cleans up before it logs on.
    const std::string alone = Folder("alone");
    fs::copy_file(TypedLauncherBinary(), alone + "/KorvandiStarter.exe");
    PlantLeftovers(alone);
    // This run fails because nothing answers the logon, but the leftovers must be gone all the
    // same.
    EXPECT_NE(Run(alone + "/KorvandiStarter.exe", {}), 0u);
    ExpectOnlyOurLeftoversGone(alone);
}

// The launcher stopped (as by a power loss) at a step of its copy, through the
// file fault setting; then started again.
// The shipped launcher takes no file fault from its environment: with every write
// told to fail (or to stop the process) the first start copies and starts as
// without it, while the tests' fault launcher does fail.
TEST_F(LauncherRun, TheShippedLauncherTakesNoFileFaultFromTheEnvironment)
{
    {
        kvtest::ScopedEnv fault("KV_FILE_FAULT", "write:1:stop");
        EXPECT_EQ(Run(srv_ + "/KorvandiStarter.exe", {"/Rechnername=TESTPC"}), 0u) << Boxes();
    }
    // The first write went through: the file was copied whole.
    EXPECT_EQ(kvtest::ReadFile(local_ + "/Liesmich.txt"), "readme");
    EXPECT_EQ(WaitStarted(1).size(), 1u);
    EXPECT_EQ(Boxes(), "");

    // Removing the local folder makes the next run a first start again.
    fs::remove_all(local_);
    // Replaces the server's launcher with the fault-taking build and runs it under the same
    // setting.
    fs::copy_file(FaultLauncherBinary(), srv_ + "/KorvandiStarter.exe", fs::copy_options::overwrite_existing);
    kvtest::ScopedEnv fault("KV_FILE_FAULT", "write:1:stop");
    EXPECT_NE(Run(srv_ + "/KorvandiStarter.exe", {"/Rechnername=TESTPC"}), 0u);
}

// Fixture for runs stopped in the middle of a copy and the run that repairs them. The launcher
// from the server is the fault-taking build.
class LauncherKill : public LauncherRun {
protected:
    static constexpr int kFiles = 5;
    // 4 << 20 is 4,194,304 bytes.
    static constexpr size_t kBigBytes = 4u << 20;  // four pieces of the copy

    // The first run copies the fault-taking launcher too; main.log is removed afterwards, so only
    // later starts are counted.
    void SetUp() override
    {
        LauncherRun::SetUp();
        fs::copy_file(FaultLauncherBinary(), srv_ + "/KorvandiStarter.exe", fs::copy_options::overwrite_existing);
        ASSERT_EQ(Run(srv_ + "/KorvandiStarter.exe", {"/Rechnername=TESTPC"}), 0u) << Boxes();
        WaitStarted(1);
        fs::remove(dir_ / "main.log");
        // New versions of five program files and of a large one on the server.
        for (int i = 1; i <= kFiles; ++i) {
            // Five small files and zbig.dll get local times different from the server's, so each
            // run sees six changed files; six renames then finish a copy.
            kvtest::WriteFile(Local(i), "old " + std::to_string(i));
            SetTime(Local(i), 7200);
            kvtest::WriteFile(Server(i), "new " + std::to_string(i));
            SetTime(Server(i), 60);
        }
        kvtest::WriteFile(local_ + "/zbig.dll", "old big");
        SetTime(local_ + "/zbig.dll", 7200);
        kvtest::WriteFile(srv_ + "/zbig.dll", std::string(kBigBytes, 'B'));
        SetTime(srv_ + "/zbig.dll", 60);
    }
    std::string Local(int i) { return local_ + "/f" + std::to_string(i) + ".dll"; }
    std::string Server(int i) { return srv_ + "/f" + std::to_string(i) + ".dll"; }

    // Every changed file is old (contents and time) or new and complete.
    void ExpectOldOrNew(const std::string& what)
    {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (int i = 1; i <= kFiles; ++i)
            pairs.emplace_back(Local(i), Server(i));
        pairs.emplace_back(local_ + "/zbig.dll", srv_ + "/zbig.dll");
        for (const auto& [local, server] : pairs) {
            const std::string got = kvtest::ReadFile(local);
            if (Ticks(local) == Ticks(server))
                EXPECT_EQ(got, kvtest::ReadFile(server)) << what << ": " << local;
            else
                EXPECT_TRUE(got.rfind("old ", 0) == 0) << what << ": " << local << " holds " << got.substr(0, 20);
        }
    }
    // Counts only temporary copies (".kvcopy-"), at any depth.
    size_t Leftovers()
    {
        size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(local_))
            n += e.path().filename().string().rfind(".kvcopy-", 0) == 0 ? 1 : 0;
        return n;
    }

    // One stopped run and the repairing run after it.
    void KillAndRepair(const std::string& fault)
    {
        // Failures inside name the fault they happened under.
        SCOPED_TRACE(fault);
        {
            kvtest::ScopedEnv stop("KV_FILE_FAULT", fault.c_str());
            EXPECT_NE(Run(srv_ + "/KorvandiStarter.exe", {"/Rechnername=TESTPC"}), 0u);
        }
        ExpectOldOrNew("after the stop");
        // Stopped with the temporary files written: they are left behind for the
        // next start to remove.
        if (fault.rfind("write", 0) != 0) {
            EXPECT_GT(Leftovers(), 0u);
        }
        // Holds because SetUp removed the record of the first start.
        EXPECT_TRUE(Started().empty()) << "nothing is started by a stopped run";
        // The repairing run, without a fault: every file is new with the server's time, and no
        // temporary copy is left.
        ASSERT_EQ(Run(srv_ + "/KorvandiStarter.exe", {"/Rechnername=TESTPC"}), 0u) << Boxes();
        for (int i = 1; i <= kFiles; ++i) {
            EXPECT_EQ(kvtest::ReadFile(Local(i)), "new " + std::to_string(i));
            EXPECT_EQ(Ticks(Local(i)), Ticks(Server(i)));
        }
        EXPECT_EQ(fs::file_size(local_ + "/zbig.dll"), kBigBytes);
        EXPECT_EQ(Leftovers(), 0u);
        EXPECT_EQ(WaitStarted(1).size(), 1u);
        EXPECT_EQ(Boxes(), "");
    }
};

// Each fault stops the run at a given step of the copy of the .dll files; the rename count runs
// from 1 to 6, one per changed file.
TEST_F(LauncherKill, StopBeforeTheFlush) { KillAndRepair("flush:1:stop:0:1:*.dll"); }
TEST_F(LauncherKill, StopAfterTheFlushBeforeTheFirstRename) { KillAndRepair("rename:1:stop:0:1:*.dll"); }
TEST_F(LauncherKill, StopInTheMiddleOfTheRenames) { KillAndRepair("rename:3:stop:0:1:*.dll"); }
TEST_F(LauncherKill, StopBeforeTheLastRename) { KillAndRepair("rename:6:stop:0:1:*.dll"); }
// Stops while the large file is being written, with part of it on disk.
TEST_F(LauncherKill, StopHalfwayThroughALargeFile) { KillAndRepair("write:3:tornstop:112:1:zbig.dll"); }

// Stops at random steps: a few rounds in the suite; KV_KILL_ROUNDS raises the
// count and KV_KILL_VARIANT picks the random start.
TEST_F(LauncherKill, StopsAtRandomSteps)
{
    const char* roundsText = std::getenv("KV_KILL_ROUNDS");
    const char* variantText = std::getenv("KV_KILL_VARIANT");
    // Two rounds unless set; each round is one stopped run and its repair.
    const int rounds = roundsText ? std::atoi(roundsText) : 2;
    // A fixed default seed makes the suite repeat the same faults each time.
    uint64_t x = variantText ? std::strtoull(variantText, nullptr, 10) : 20261213;
    // One 64-bit linear congruential step per draw; bits 33 and up are reduced modulo n, so
    // next(3) gives 0, 1 or 2.
    auto next = [&x](uint32_t n) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>((x >> 33) % n);
    };
    for (int r = 0; r < rounds; ++r) {
        std::string fault;
        switch (next(3)) {
            case 0:
                // Stops at write 1 to 9, somewhere in the writes of the changed files.
                fault = "write:" + std::to_string(1 + next(kFiles + 4)) + ":tornstop:112:1:*.dll";
                break;
            case 1:
                fault = "flush:1:stop:0:1:*.dll";
                break;
            default:
                // Stops before rename 1 to 6, the range the fixed tests cover.
                fault = "rename:" + std::to_string(1 + next(kFiles + 1)) + ":stop:0:1:*.dll";
                break;
        }
        KillAndRepair(fault);
        // An ASSERT failure inside KillAndRepair only returns from that function; this ends the
        // loop too.
        if (HasFatalFailure())
            return;
        // The next round starts from old files again.
        fs::remove(dir_ / "main.log");
        // Puts back the old local files, so the next round sees six changed files again.
        for (int i = 1; i <= kFiles; ++i) {
            kvtest::WriteFile(Local(i), "old " + std::to_string(i));
            SetTime(Local(i), 7200);
        }
        kvtest::WriteFile(local_ + "/zbig.dll", "old big");
        SetTime(local_ + "/zbig.dll", 7200);
    }
}

}  // namespace

TEST_F(LauncherRun, WithoutADriveTableTheInstallationIsFoundByHostPaths)
{
    // With both drive variables removed, the launcher has to find the server folder and the local
    // folder by their host paths.
    kvtest::ScopedEnv noDriveS("KV_DRIVE_S", nullptr);
    kvtest::ScopedEnv noDriveL("KV_DRIVE_L", nullptr);
    EXPECT_EQ(Run(srv_ + "/KorvandiStarter.exe", {"/Rechnername=TESTPC"}), 0u) << Boxes();
    EXPECT_TRUE(fs::exists(local_ + "/Korvandi64.exe"));
    EXPECT_TRUE(fs::exists(local_ + "/Logos/logo.png"));
    auto started = WaitStarted(1);
    ASSERT_EQ(started.size(), 1u);
    // The program and the two arguments: /Rechnername and the appended /KVStart.
    ASSERT_EQ(started[0].size(), 3u);
    EXPECT_EQ(started[0][0], local_ + "/Korvandi64.exe");  // the host path, one separator
    EXPECT_EQ(started[0][2], "/KVStart");
    EXPECT_EQ(Boxes(), "");
}

TEST_F(LauncherRun, SecondLauncherOfAGivenSessionAsksTheRunningOneToComeToTheFront)
{
    // This process stands in for the running launcher of session 4: it holds the
    // session's lock and listens beside it.
    int argc = 1;
    // A writable array, since argv takes char* and not const char*.
    char name[] = "test_starter";
    char* argv[] = {name, nullptr};
    // The application is created before the listener and reset last, after the lock has been
    // released.
    auto app = std::make_unique<ui::Application>(argc, argv);
    // This process holds session 4's launcher lock, as a running launcher would.
    platform::MutexHandle running = platform::CreateMutex(true, starter::StarterMutexName(4));
    ASSERT_NE(running, nullptr);
    int raised = 0;
    {
        ui::RaiseListener listener;
        ASSERT_TRUE(listener.Listen(starter::FrontRequestPath(4), [&] { ++raised; }));

        // /4 picks the session held here: the launcher does not start, but sends a request to the
        // front, and its exit code is not 0.
        EXPECT_NE(Run(srv_ + "/KorvandiStarter.exe", {"/4", "/Rechnername=TESTPC"}), 0u);
        // Pumps at most 200 times for the request to arrive; the listener is closed when this
        // block ends, before the count is checked.
        for (int i = 0; i < 200 && raised == 0; ++i)
            ui::PumpMessages(nullptr);
    }
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(Started().empty());
    EXPECT_EQ(Boxes(), "");  // the run ends without a message
    // Released and closed here, because TearDown does not check session 4.
    platform::ReleaseMutex(running);
    platform::CloseMutex(running);
    app.reset();
}
