/*
 * Tests StarterUpdate against temporary folders that the fixture reaches as drive letters: S: for
 * the server, and L: or P: for the local side. DateienSuchen compares the server's files with the
 * local ones and appends the due ones to a copy list that keeps growing over successive calls.
 * DateienKopieren then copies that list in order through temporary files; with one exception, it
 * stops at the first failure with a box naming the file. Faults are injected with ScopedFileFault,
 * box answers are scripted with ScriptedBoxes, and CountingPump takes the message pump's place to
 * watch a copy between its pieces. InstallationSuchen and RemoveOwnLeftovers are tested on their
 * own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include "platform/files/copybatch.h"
#include "platform/files/file.h"
#include "platform/files/filefault.h"
#include "platform/files/folder.h"
#include "platform/files/folderreadahead.h"
#include "platform/processes/sysinfo.h"
#include "platform/text/cp1252.h"
#include "starter/dialogs/startdlg.h"
#include "starter/files/installation.h"
#include "starter_fixture.h"
#include "support/scoped_env.h"
#include "support/scripted_boxes.h"
#include "support/tempdir.h"
#include "support/widget_access.h"
#include "ui/app/application.h"
#include "ui/app/message_pump.h"
#include "ui/dialog/dialog.h"

using namespace starter;

namespace fs = std::filesystem;

namespace {

// Empty when the platform gives no user name. The remote-session test builds its Netz.Ini section
// name from this.
std::string platform_user() { return platform::GetUserName().value_or(""); }

// Maps S: to dir_/srv and L: to dir_/local and gives state_ those folders; state_ is built with a
// null dialog.
class UpdateCopyTest : public StarterTest {
protected:
    void SetUp() override
    {
        StarterTest::SetUp();
        Set("DRIVE_S", Folder("srv"));
        Set("DRIVE_L", Folder("local"));
        state_.serverFolder.Assign("S:\\");
        state_.localFolder.Assign("L:\\");
    }
    StarterUpdate state_{nullptr};
};

// Of the four matching files only a.exe is due. KVServerUpdate.exe and ZOKServ.exe are in the
// '|'-separated exclusion list. same.exe differs in contents but carries the server's write time,
// and the time is what is compared. found still counts all four, so it includes excluded and
// unchanged files.
TEST_F(UpdateCopyTest, UnreadableOrDifferentLocalFilesAreDueAndExclusionsAreNot)
{
    kvtest::WriteFile(dir_ / "srv/a.exe", "a");
    kvtest::WriteFile(dir_ / "srv/KVServerUpdate.exe", "x");
    kvtest::WriteFile(dir_ / "srv/ZOKServ.exe", "x");
    kvtest::WriteFile(dir_ / "srv/same.exe", "server");
    kvtest::WriteFile(dir_ / "local/same.exe", "local, same time");
    fs::last_write_time(dir_ / "local/same.exe", fs::last_write_time(dir_ / "srv/same.exe"));
    ASSERT_TRUE(state_.DateienSuchen("*.exe", nullptr, "KVServerUpdate|ZOKServ|KorvandiServer", true));
    ASSERT_EQ(state_.Count(), 1);
    EXPECT_STREQ(state_.Entry(0).name.GetText(), "a.exe");
    // found is 4 although only one entry was listed.
    EXPECT_EQ(state_.found, 4u);
}

// With the last argument true, a pattern that matches nothing fails with the search error naming
// S:\*.ida. With false, the same empty result is a success.
TEST_F(UpdateCopyTest, MustFindPatternWithoutFilesFailsWithTheSearchError)
{
    ScriptedBoxes boxes;
    boxes.ExpectContaining("Fehler beim Suchen der Dateien:\n\nS:\\*.ida\n\nGrund: ", ui::IDOK);
    EXPECT_FALSE(state_.DateienSuchen("*.ida", nullptr, nullptr, true));
    EXPECT_TRUE(state_.DateienSuchen("*.wav", nullptr, nullptr, false));
}

// With localCopy set, the launcher's own file is not put on the copy list, even with its name in
// other case (korvandistarter.EXE). selfUpdate marks it for the separate self-update instead.
TEST_F(UpdateCopyTest, LauncherFileOfALocalCopyIsLeftForTheSelfUpdate)
{
    kvtest::WriteFile(dir_ / "srv/korvandistarter.EXE", "new");
    state_.localCopy = 1;
    ASSERT_TRUE(state_.DateienSuchen("*.exe", nullptr, nullptr, true));
    EXPECT_EQ(state_.Count(), 0);
    EXPECT_EQ(state_.selfUpdate, 1);
}

// Entries are copied in name order: 1first, 2second, 3third. 1first arrives; the directory in
// 2second's place makes that copy fail; 3third is never reached and keeps its old contents.
TEST_F(UpdateCopyTest, FailedCopyStopsAndLeavesNoBrokenProgramBehind)
{
    kvtest::WriteFile(dir_ / "srv/1first.exe", "first");
    kvtest::WriteFile(dir_ / "srv/2second.exe", "second");
    kvtest::WriteFile(dir_ / "srv/3third.exe", "third");
    // A folder where the second program should go: its copy fails.
    fs::create_directories(dir_ / "local/2second.exe");
    kvtest::WriteFile(dir_ / "local/3third.exe", "old third");
    // Made an hour older than the server's copy, so that 3third is due.
    fs::last_write_time(dir_ / "local/3third.exe",
                        fs::last_write_time(dir_ / "srv/3third.exe") - std::chrono::hours(1));
    ASSERT_TRUE(state_.DateienSuchen("*.exe", nullptr, nullptr, true));
    ASSERT_EQ(state_.Count(), 3);

    ScriptedBoxes boxes;
    boxes.ExpectContaining("Fehler beim Kopieren der Datei:\nS:\\2second.exe\nnach:\nL:\\2second.exe\n\nGrund: ",
                           ui::IDOK);
    EXPECT_FALSE(state_.DateienKopieren());
    EXPECT_EQ(kvtest::ReadFile(dir_ / "local/1first.exe"), "first");
    EXPECT_EQ(kvtest::ReadFile(dir_ / "local/3third.exe"), "old third");
    // No half-written copy lies about.
    for (const auto& e : fs::directory_iterator(dir_ / "local"))
        EXPECT_EQ(e.path().filename().string().rfind(".kvcopy", 0), std::string::npos) << e.path();
    // The next search still finds both missing copies due.
    StarterUpdate again(nullptr);
    again.serverFolder.Assign("S:\\");
    again.localFolder.Assign("L:\\");
    // With the blocking directory gone, a fresh search lists 2second and 3third but not 1first,
    // whose copy already carries the server's time.
    fs::remove(dir_ / "local/2second.exe");
    ASSERT_TRUE(again.DateienSuchen("*.exe", nullptr, nullptr, true));
    EXPECT_EQ(again.Count(), 2);
}

// A failed rename of the launcher's own file is passed over; any other failed
// rename, and a failed flush, stops the copy with the file's box.
TEST_F(UpdateCopyTest, OnlyAFailedRenameOfTheLaunchersOwnFileIsPassedOver)
{
    // Each case holds a fault string for ParseFileFault, the file the box must name (or none),
    // and, per file, whether its local copy is new afterwards.
    struct Case {
        const char* fault;
        const char* boxFile;  // nullptr: no box, the copy succeeds
        bool newAfter[3];     // KorvandiStarter.exe, x1.exe, x2.exe
    } cases[] = {
        {"rename:1:fail:5:1:KorvandiStarter.exe", nullptr, {false, true, true}},
        {"rename:1:fail:5:1:x1.exe", "x1.exe", {true, false, false}},
        {"flush:1:fail:5", "KorvandiStarter.exe", {false, false, false}},
    };
    const char* names[] = {"KorvandiStarter.exe", "x1.exe", "x2.exe"};
    // Every case starts again from old local copies an hour older than the server's, so all three
    // files are due each time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        for (const char* name : names) {
            kvtest::WriteFile(dir_ / (std::string("srv/") + name), std::string("new ") + name);
            kvtest::WriteFile(dir_ / (std::string("local/") + name), "old");
            fs::last_write_time(dir_ / (std::string("local/") + name),
                                fs::last_write_time(dir_ / (std::string("srv/") + name)) - std::chrono::hours(1));
        }
        StarterUpdate state(nullptr);
        state.serverFolder.Assign("S:\\");
        state.localFolder.Assign("L:\\");
        ASSERT_TRUE(state.DateienSuchen("*.exe", nullptr, nullptr, true));
        ASSERT_EQ(state.Count(), 3);
        // The cases rely on KorvandiStarter.exe being copied first. In the second case it is
        // already new when x1.exe fails, and x2.exe after it stays old. In the third case the
        // flush fault hits it first, so nothing is replaced and the box names it.
        EXPECT_STREQ(state.Entry(0).name.GetText(), "KorvandiStarter.exe");
        ScriptedBoxes boxes;
        if (c.boxFile) {
            const std::string file = c.boxFile;
            boxes.ExpectContaining(
                "Fehler beim Kopieren der Datei:\nS:\\" + file + "\nnach:\nL:\\" + file + "\n\nGrund: ", ui::IDOK);
        }
        platform::FileFault fault;
        ASSERT_TRUE(platform::ParseFileFault(c.fault, fault));
        {
            platform::ScopedFileFault scoped(fault);
            // The fault is active only inside this block, so reading the results afterwards is not
            // faulted. DateienKopieren succeeds exactly when no box is expected.
            EXPECT_EQ(state.DateienKopieren(), c.boxFile == nullptr);
        }
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(kvtest::ReadFile(dir_ / (std::string("local/") + names[i])),
                      c.newAfter[i] ? std::string("new ") + names[i] : std::string("old"))
                << names[i];
        // No temporary copy may remain, whichever step failed.
        for (const auto& e : fs::directory_iterator(dir_ / "local"))
            EXPECT_FALSE(platform::IsCopyTempName(e.path().filename().string())) << e.path();
    }
}

// Large programs (each flushed on its own, side by side with the others of its
// round): a failing write or flush stops the copy with the box of the file it
// hit; no file at or after it is replaced, none is left half written, and every
// file before it is old or new and whole.
TEST_F(UpdateCopyTest, AFailingWriteOrFlushOfALargeProgramNamesItAndLeavesNoHalfFile)
{
    // Half a piece above kOwnFlushBytes makes every file large enough to be flushed on its own.
    // contents replaces nine fill characters with a six-character name. Each file therefore starts
    // with its own name and is three bytes shorter than size.
    const size_t size = platform::CopyBatch::kOwnFlushBytes + platform::CopyBatch::kPieceBytes / 2;
    const char* names[] = {"p1.exe", "p2.exe", "p3.exe"};
    auto contents = [&](size_t i) {
        std::string s(size, char('a' + i));
        s.replace(0, 9, names[i]);
        return s;
    };
    struct Case {
        const char* fault;
        size_t failing;  // index of the file the box names
    } cases[] = {
        {"write:1:fail:112:1:p2.exe", 1}, {"write:5:torn:112:1:p2.exe", 1}, {"write:5:fail:112:1:p3.exe", 2},
        {"flush:2:fail:5:1:*.exe", 1},    {"flush:3:fail:112:1:*.exe", 2},  {"flush:1:fail:5:1:*.exe", 0},
    };
    // Whatever the fault, the box names names[failing]. In the case with failing 0, all three
    // files must still be old afterwards.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        for (size_t i = 0; i < 3; ++i) {
            kvtest::WriteFile(dir_ / (std::string("srv/") + names[i]), contents(i));
            kvtest::WriteFile(dir_ / (std::string("local/") + names[i]), "old");
            fs::last_write_time(dir_ / (std::string("local/") + names[i]),
                                fs::last_write_time(dir_ / (std::string("srv/") + names[i])) - std::chrono::hours(1));
        }
        StarterUpdate state(nullptr);
        state.serverFolder.Assign("S:\\");
        state.localFolder.Assign("L:\\");
        ASSERT_TRUE(state.DateienSuchen("p*.exe", nullptr, nullptr, true));
        ASSERT_EQ(state.Count(), 3);
        const std::string file = names[c.failing];
        ScriptedBoxes boxes;
        boxes.ExpectContaining("Fehler beim Kopieren der Datei:\nS:\\" + file + "\nnach:\nL:\\" + file + "\n\nGrund: ",
                               ui::IDOK);
        platform::FileFault fault;
        ASSERT_TRUE(platform::ParseFileFault(c.fault, fault));
        {
            platform::ScopedFileFault scoped(fault);
            EXPECT_FALSE(state.DateienKopieren());
        }
        // Files before the failing one may be either old or wholly new, because large files of a
        // round are flushed side by side. The failing file and every file after it must be old.
        for (size_t i = 0; i < 3; ++i) {
            const std::string got = kvtest::ReadFile(dir_ / (std::string("local/") + names[i]));
            if (i < c.failing)
                EXPECT_TRUE(got == "old" || got == contents(i)) << names[i];
            else
                EXPECT_EQ(got, "old") << names[i];
        }
        for (const auto& e : fs::directory_iterator(dir_ / "local"))
            EXPECT_FALSE(platform::IsCopyTempName(e.path().filename().string())) << e.path();
    }
}

// Only the files directly in HID are listed; inner/b.txt, one level further down, is not. The
// local HID folder already exists after the search, before any copy. The copied a.txt carries the
// server's write time, so DateiZeitAbweichend finds no difference.
TEST_F(UpdateCopyTest, SubfoldersAreSearchedOneLevelDeepAndCreatedLocally)
{
    fs::create_directories(dir_ / "srv/HID/inner");
    kvtest::WriteFile(dir_ / "srv/HID/a.txt", "a");
    kvtest::WriteFile(dir_ / "srv/HID/inner/b.txt", "b");
    ASSERT_TRUE(state_.DateienSuchen("*.txt", "HID", nullptr, false));
    ASSERT_EQ(state_.Count(), 1);
    EXPECT_STREQ(state_.Entry(0).subfolder.GetText(), "HID");
    EXPECT_TRUE(fs::is_directory(dir_ / "local/HID"));
    ASSERT_TRUE(state_.DateienKopieren());
    EXPECT_EQ(kvtest::ReadFile(dir_ / "local/HID/a.txt"), "a");
    EXPECT_FALSE(DateiZeitAbweichend("L:\\HID\\a.txt", state_.Entry(0).lastWriteTime));
}

// Three searches add to the same copy list. "Logos" finds srv/logos and stores the subfolder name
// as it was asked. "KVBaureihen" is only a file and "HID" does not exist: both succeed with
// nothing and create no local folder.
TEST_F(UpdateCopyTest, SubfoldersAreFoundWithoutRegardToCaseAndMissingOnesGiveNothing)
{
    fs::create_directories(dir_ / "srv/logos");
    kvtest::WriteFile(dir_ / "srv/logos/x.png", "x");
    kvtest::WriteFile(dir_ / "srv/KVBaureihen.txt", "a file, not the folder");
    ASSERT_TRUE(state_.DateienSuchen("*.*", "Logos", nullptr, false));
    ASSERT_TRUE(state_.DateienSuchen("*.*", "KVBaureihen", nullptr, false));
    ASSERT_TRUE(state_.DateienSuchen("*.*", "HID", nullptr, false));
    ASSERT_EQ(state_.Count(), 1);
    EXPECT_STREQ(state_.Entry(0).name.GetText(), "x.png");
    EXPECT_STREQ(state_.Entry(0).subfolder.GetText(), "Logos");
    EXPECT_FALSE(fs::exists(dir_ / "local/HID"));
}

TEST_F(UpdateCopyTest, ManyFilesAreComparedInTheirOrder)
{
    // Enough files for the stats of both folders to be taken on threads.
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i)
        kvtest::WriteFile(dir_ / ("srv/m" + std::to_string(1000 + i) + ".dll"), std::to_string(i));
    // The first search lists all 300 files, and the copy makes the local folder equal before the
    // changes below.
    ASSERT_TRUE(state_.DateienSuchen("*.dll", nullptr, nullptr, false));
    ASSERT_EQ(state_.Count(), kFiles);
    ASSERT_TRUE(state_.DateienKopieren());

    // Every 20th file changed on the server, every 30th gone locally: those are due,
    // in the order of the names, with the server's sizes and times. Every 45th of
    // the others is there locally under another case: not due.
    std::vector<std::string> due;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = std::string("m").append(std::to_string(1000 + i)).append(".dll");
        // Worked through for 0 to 299: the 15 multiples of 20 are changed and an hour newer on the
        // server. The 5 multiples of 30 that are not multiples of 60 are removed locally, which
        // makes 20 due in all. 45, 135 and 225 are only renamed to upper case and stay not due,
        // since names are compared without regard to case.
        if (i % 20 == 0) {
            kvtest::WriteFile(dir_ / ("srv/" + name), "changed " + std::to_string(i));
            fs::last_write_time(dir_ / ("srv/" + name),
                                fs::last_write_time(dir_ / ("srv/" + name)) + std::chrono::hours(1));
        }
        if (i % 30 == 0 && i % 20 != 0)
            fs::remove(dir_ / ("local/" + name));
        if (i % 45 == 0 && i % 20 != 0 && i % 30 != 0)
            fs::rename(dir_ / ("local/" + name), dir_ / ("local/M" + std::to_string(1000 + i) + ".DLL"));
        if (i % 20 == 0 || i % 30 == 0)
            due.push_back(name);
    }
    // The same with the server folder's names and stats read ahead, and with a
    // reading that does not fit: of another folder, or one not finished.
    fs::create_directories(dir_ / "srv/Logos");
    kvtest::WriteFile(dir_ / "srv/Logos/l.png", "logo");
    fs::create_directories(dir_ / "srv/folder.dll");
    // The server listing is read in four ways: with no read-ahead, with a finished read-ahead of
    // S:, with one of the other folder L:, and with one of S: whose callback returns false. Each
    // must give the same due list.
    struct Case {
        const char* readAhead;  // null: none
        bool wanted;
    } cases[] = {{nullptr, true}, {"S:\\", true}, {"L:\\", true}, {"S:\\", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.readAhead ? c.readAhead : "no reading ahead")
                                        << (c.wanted ? "" : ", not finished"));
        std::unique_ptr<platform::FolderReadAhead> ahead;
        if (c.readAhead)
            ahead = std::make_unique<platform::FolderReadAhead>(
                c.readAhead, [&](const std::vector<platform::FolderReadAhead::Entry>&) { return c.wanted; });
        StarterUpdate again(nullptr);
        again.serverFolder.Assign("S:\\");
        again.localFolder.Assign("L:\\");
        // again only borrows the read-ahead. ahead is declared first, so it outlives again.
        again.programFolderAhead = ahead.get();
        ASSERT_TRUE(again.DateienSuchen("*.dll", nullptr, nullptr, false));
        // 300, although the server folder now also holds the directory folder.dll.
        EXPECT_EQ(again.found, static_cast<uint32_t>(kFiles));
        ASSERT_EQ(again.Count(), static_cast<int>(due.size()));
        for (size_t k = 0; k < due.size(); ++k) {
            // Each due entry, in name order, must carry the server's size and a write time equal
            // to a fresh Stat of S:.
            const CopyListEntry& e = again.Entry(static_cast<int>(k));
            EXPECT_EQ(e.name.GetText(), due[k]);
            const uint64_t size = e.size;  // the entry is packed
            const platform::FileTime lastWrite = e.lastWriteTime;
            EXPECT_EQ(size, fs::file_size(dir_ / ("srv/" + due[k]))) << due[k];
            platform::Folder srv;
            ASSERT_TRUE(srv.Open("S:\\"));
            platform::FolderEntryInfo info;
            ASSERT_TRUE(srv.Stat(due[k], info));
            EXPECT_EQ(lastWrite, info.lastWriteTime) << due[k];
        }
        // A subfolder is found through the listing of the server folder.
        ASSERT_TRUE(again.DateienSuchen("*.*", "LOGOS", nullptr, false));
        ASSERT_EQ(again.Count(), static_cast<int>(due.size()) + 1);
        EXPECT_STREQ(again.Entry(static_cast<int>(due.size())).name.GetText(), "l.png");
    }
}

class InstallationSearchTest : public StarterTest {};

// Run twice: without KVLokal.Ini in P:, and with one that names no server folder. Both take the
// cloud road with P: as the local folder.
TEST_F(InstallationSearchTest, LocalFolderWithoutServerFolderTakesTheCloudRoad)
{
    Set("DRIVE_P", Folder("prog"));
    for (const char* ini : {"", "[Korvandi]\r\nAutoLogon=1\r\n"}) {
        // The first, empty ini writes no file at all.
        if (ini[0])
            kvtest::WriteFile(dir_ / "prog/KVLokal.Ini", ini);
        StarterUpdate s(nullptr);
        s.programFolder.Assign("P:\\");
        ASSERT_TRUE(s.InstallationSuchen());
        EXPECT_EQ(s.cloud, 1);
        EXPECT_STREQ(s.localFolder.GetText(), "P:\\");
    }
}

// The ini gives "S:" without a backslash, and serverFolder becomes "S:\". Unlike the complete
// setups in the other tests, S: has Netz.Ini but no KorvandiServer.exe, and the search fails with
// the incorrect-installation box.
TEST_F(InstallationSearchTest, ServerFolderNamedButIncompleteIsReported)
{
    Set("DRIVE_P", Folder("prog"));
    Set("DRIVE_S", Folder("srv"));
    kvtest::WriteFile(dir_ / "prog/KVLokal.Ini", "[Korvandi]\r\nServerOrdner=S:\r\n");
    kvtest::WriteFile(dir_ / "srv/Netz.Ini", "");
    StarterUpdate s(nullptr);
    s.programFolder.Assign("P:\\");
    ScriptedBoxes boxes;
    boxes.ExpectContaining("Die Installation für dieses Programm ist nicht korrekt.", ui::IDOK);
    EXPECT_FALSE(s.InstallationSuchen());
    EXPECT_STREQ(s.serverFolder.GetText(), "S:\\");
}

TEST_F(InstallationSearchTest, RemoteSessionLooksUpTheBuildByUserName)
{
    Set("DRIVE_S", Folder("srv"));
    Set("DRIVE_L", Folder("xdg"));
    kvtest::ScopedEnv xdg("XDG_DATA_HOME", (dir_ / "xdg").c_str());
    kvtest::WriteFile(dir_ / "srv/KorvandiServer.exe", "x");
    kvtest::WriteFile(dir_ / "srv/Netz.Ini",
                      "[Rechner-PC1]\r\nBits=6\r\n[TSClient-" + platform_user() + "]\r\nBits=3\r\n");
    StarterUpdate s(nullptr);
    s.programFolder.Assign("S:\\");
    // Replacing the callable makes the result independent of the session the test runs in.
    s.isRemoteSession = [] { return true; };
    ASSERT_TRUE(s.InstallationSuchen());
    EXPECT_STREQ(s.localFolder.GetText(), "L:\\KVLokal30\\");
    EXPECT_EQ(s.bits32, 1);
    EXPECT_EQ(s.bits64, 0);
    EXPECT_NE(kvtest::ReadFile(dir_ / "xdg/KVLokal30/KVLokal.Ini").find("ServerOrdner=S:\\"), std::string::npos);
}

// LocalFileDiffers, with an open Folder, and DateiZeitAbweichend, with a full path, must agree in
// every case. Only an equal write time of a file of that name, in any case, counts as unchanged. A
// tick later, a second earlier, a missing file or a directory in the file's place all differ.
TEST_F(UpdateCopyTest, UnchangedFilesAreJudgedByOneStatOfTheirTime)
{
    kvtest::WriteFile(dir_ / "local/Same.dll", "x");
    fs::create_directories(dir_ / "local/folder.dll");
    platform::Folder local;
    ASSERT_TRUE(local.Open("L:\\"));
    platform::FolderEntryInfo info;
    ASSERT_TRUE(local.Stat("same.dll", info));
    struct Case {
        const char* name;
        platform::FileTime time;
        bool differs;
        const char* reason;
    } cases[] = {
        {"Same.dll", info.lastWriteTime, false, "same time"},
        {"SAME.DLL", info.lastWriteTime, false, "same time, name in other case"},
        {"Same.dll", info.lastWriteTime + 1, true, "one tick later"},
        {"Same.dll", info.lastWriteTime - 10'000'000, true, "a second earlier"},
        {"missing.dll", info.lastWriteTime, true, "no local copy"},
        {"folder.dll", 0, true, "a folder in the file's place"},
    };
    // A server file of the same time is not listed, and the copy list is not even
    // set up.
    kvtest::WriteFile(dir_ / "srv/Same.dll", "server");
    fs::last_write_time(dir_ / "srv/Same.dll", fs::last_write_time(dir_ / "local/Same.dll"));
    ASSERT_TRUE(state_.DateienSuchen("*.dll", nullptr, nullptr, true));
    EXPECT_EQ(state_.Count(), 0);
    // With nothing due, no storage for the copy list was ever allocated.
    EXPECT_EQ(state_.copyList.data, nullptr);
    for (const Case& c : cases) {
        EXPECT_EQ(LocalFileDiffers(local, c.name, c.time), c.differs) << c.reason;
        EXPECT_EQ(DateiZeitAbweichend((std::string("L:\\") + c.name).c_str(), c.time), c.differs) << c.reason;
    }
}

// Only the launcher's own leftover patterns are removed, in the folder and one level below it:
// .kvcopy- followed by exactly six letters or digits, a name followed by .kvdl~, and an old
// KVLokal.Ini.kvtmp with six characters. Near misses, a file in Logos/inner, a directory named
// like a temporary copy and the fresh kvtmp file all stay.
TEST_F(UpdateCopyTest, LeftoversOfOurOwnAreRemovedAndNothingElse)
{
    const std::vector<std::string> ours = {
        ".kvcopy-AbC123",          "Korvandi64.exe.kvdl~", "Logos/.kvcopy-zz9ZZ9", "Update/KorvandiStarter.exe.kvdl~",
        "KVLokal.Ini.kvtmpQ1w2E3",
    };
    const std::vector<std::string> theirs = {
        ".kvcopy-abc12",       ".kvcopy-abc1234",       ".kvcopy-abc12.txt",          "notes.kvdl", "a.kvdl~x",
        "KVLokal.Ini.kvtmp12", "fresh.Ini.kvtmpA1b2C3", "Logos/inner/.kvcopy-QQQQQQ", ".kvdl~"};
    for (const std::string& name : ours) {
        fs::create_directories(fs::path(dir_ / ("local/" + name)).parent_path());
        kvtest::WriteFile(dir_ / ("local/" + name), "left");
    }
    for (const std::string& name : theirs) {
        fs::create_directories(fs::path(dir_ / ("local/" + name)).parent_path());
        kvtest::WriteFile(dir_ / ("local/" + name), "user");
    }
    fs::create_directories(dir_ / "local/.kvcopy-FOLDER");
    // The settings writer's file is a leftover only when it is old.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Only this file needs to be old; the other leftovers are removed whatever their time.
    fs::last_write_time(dir_ / "local/KVLokal.Ini.kvtmpQ1w2E3", old);

    // The count returned is the number of files removed: here the five of ours.
    EXPECT_EQ(RemoveOwnLeftovers("L:\\"), ours.size());
    for (const std::string& name : ours)
        EXPECT_FALSE(fs::exists(dir_ / ("local/" + name))) << name;
    for (const std::string& name : theirs)
        EXPECT_TRUE(fs::exists(dir_ / ("local/" + name))) << name;
    EXPECT_TRUE(fs::is_directory(dir_ / "local/.kvcopy-FOLDER"));
    // A folder that does not exist gives 0.
    EXPECT_EQ(RemoveOwnLeftovers("L:\\missing\\"), 0u);
}

// A pump that stands in for the window system's: it counts its calls, notes how
// much of the copy was written at each, and can report the application's end.
class CountingPump : public ui::MessagePump {
public:
    // Installs itself as the message pump for its lifetime and puts back the one before it on
    // destruction, so two CountingPumps must end in the reverse order of their creation.
    explicit CountingPump(std::string folder) : folder_(std::move(folder)) { previous_ = ui::SetMessagePump(this); }
    ~CountingPump() override { ui::SetMessagePump(previous_); }
    // Each call records the size of every temporary copy in the folder. The error_code form keeps
    // a file renamed away between listing and stat from throwing.
    bool Pump(uint8_t*) override
    {
        ++calls;
        // A temporary file may be renamed by the batch meanwhile: it is then left out.
        for (const auto& e : fs::directory_iterator(folder_)) {
            std::error_code gone;
            const uintmax_t bytes = fs::file_size(e.path(), gone);
            if (platform::IsCopyTempName(e.path().filename().string()) && !gone)
                written.push_back(bytes);
        }
        if (onCall)
            onCall(calls);
        // false tells the copy that the application ends. With endAt 6, calls 1 to 5 return true
        // and the sixth returns false; with endAt 0 it never ends.
        return endAt == 0 || calls < endAt;
    }
    int calls = 0;
    int endAt = 0;  // the call that reports the end of the application (0: none)
    std::vector<uintmax_t> written;
    std::function<void(int)> onCall;

private:
    std::string folder_;
    ui::MessagePump* previous_;
};

TEST_F(UpdateCopyTest, LargeFileIsCopiedInPiecesWithThePumpBetweenAndAnEndKeepsTheOldFile)
{
    // Thirteen pieces, the last of 3 bytes. aaa.dll sorts before large.dll, so it is copied whole
    // before the large file begins.
    const size_t size = 12 * platform::CopyBatch::kPieceBytes + 3;
    kvtest::WriteFile(dir_ / "srv/aaa.dll", "small");
    kvtest::WriteFile(dir_ / "srv/large.dll", std::string(size, 'L'));
    kvtest::WriteFile(dir_ / "local/large.dll", "old large");
    fs::last_write_time(dir_ / "local/large.dll", fs::last_write_time(dir_ / "srv/large.dll") - std::chrono::hours(1));
    ASSERT_TRUE(state_.DateienSuchen("*.dll", nullptr, nullptr, false));
    ASSERT_EQ(state_.Count(), 2);
    {
        // The application ends halfway through the large file: the road ends
        // without a box, the large file keeps its old contents, the small one,
        // copied completely before, is in place.
        CountingPump pump(dir_ / "local");
        // The sixth pump call ends the application partway through large.dll, so the last recorded
        // temporary size lies strictly between 0 and the full size.
        pump.endAt = 6;
        EXPECT_FALSE(state_.DateienKopieren());
        ASSERT_FALSE(pump.written.empty());
        EXPECT_GT(pump.written.back(), 0u);
        EXPECT_LT(pump.written.back(), size);
    }
    EXPECT_EQ(kvtest::ReadFile(dir_ / "local/large.dll"), "old large");
    EXPECT_EQ(kvtest::ReadFile(dir_ / "local/aaa.dll"), "small");
    for (const auto& e : fs::directory_iterator(dir_ / "local"))
        EXPECT_FALSE(platform::IsCopyTempName(e.path().filename().string())) << e.path();

    // Without the end the whole file arrives, the pump having run between its pieces.
    CountingPump pump(dir_ / "local");
    EXPECT_TRUE(state_.DateienKopieren());
    EXPECT_GE(pump.calls, 12);
    EXPECT_EQ(fs::file_size(dir_ / "local/large.dll"), size);
}

// Posting IDCANCEL, once the large file's temporary copy holds bytes, must bring up the
// start-dialog notice while the copy is still running. The copy still finishes, and the counters
// end at 51: the 50 small files and the large one.
TEST_F(UpdateCopyTest, CancelInTheStartDialogIsAnsweredWhileALargeFileIsCopied)
{
    int argc = 1;
    char name[] = "test_starter";
    char* argv[] = {name, nullptr};
    auto app = std::make_unique<ui::Application>(argc, argv);
    const size_t size = 16 * platform::CopyBatch::kPieceBytes;
    kvtest::WriteFile(dir_ / "srv/large.dll", std::string(size, 'L'));
    for (int i = 0; i < 50; ++i)
        kvtest::WriteFile(dir_ / ("srv/z" + std::to_string(i) + ".dll"), "small");
    {
        auto dialog = std::make_unique<CMyStartUpDlg>();
        StarterUpdate state(dialog.get());
        state.serverFolder.Assign("S:\\");
        state.localFolder.Assign("L:\\");
        ASSERT_TRUE(state.DateienSuchen("*.dll", nullptr, nullptr, false));
        ScriptedBoxes boxes;
        boxes.Expect(kStartDialogNotice, ui::IDOK);
        // The window system's own pump, watched: when the notice shows, how much of
        // the file was written?
        ui::QtMessagePump qt;
        // watch sits on top of the window system's pump and forwards each call to qt.Pump, so the
        // posted command and the notice are handled during the copy.
        CountingPump watch(dir_ / "local");
        uintmax_t writtenAtNotice = 0;
        bool pressed = false;
        watch.onCall = [&](int) {
            // Escape / Cancel, pressed once the large file is partly written.
            if (!pressed && !watch.written.empty() && watch.written.back() > 0) {
                pressed = true;
                dialog->PostCommand(ui::IDCANCEL);
            }
            const size_t before = boxes.backend().Boxes().size();
            qt.Pump(nullptr);
            // The notice is the first box; the size written when it appeared must be partial.
            if (before == 0 && boxes.backend().Boxes().size() == 1)
                writtenAtNotice = watch.written.back();
        };
        // The Cancel does not stop the copy: DateienKopieren still succeeds.
        EXPECT_TRUE(state.DateienKopieren());
        EXPECT_GT(writtenAtNotice, 0u);
        EXPECT_LT(writtenAtNotice, size);
        EXPECT_EQ(fs::file_size(dir_ / "local/large.dll"), size);
        // The counters, refreshed on a time step, end on the final numbers.
        EXPECT_EQ(dialog->GetItemText(kItemFound), "51");
        EXPECT_EQ(dialog->GetItemText(kItemToCopy), "51");
        EXPECT_EQ(dialog->GetItemText(kItemCopied), "51");
        dialog->DestroyWindow();
    }
    app.reset();
}

// With the real boxes: Escape in the start dialog while a large file is copied
// opens the notice, and the copy goes on to its end while nobody answers it.
TEST_F(UpdateCopyTest, TheCopyGoesOnWhileTheNoticeIsOpen)
{
    int argc = 1;
    char name[] = "test_starter";
    char* argv[] = {name, nullptr};
    auto app = std::make_unique<ui::Application>(argc, argv);
    const size_t size = 8 * platform::CopyBatch::kPieceBytes;
    kvtest::WriteFile(dir_ / "srv/large.dll", std::string(size, 'L'));
    const auto openNotice = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                return box;
        return static_cast<QMessageBox*>(nullptr);
    };
    {
        auto dialog = std::make_unique<CMyStartUpDlg>();
        StarterUpdate state(dialog.get());
        state.serverFolder.Assign("S:\\");
        state.localFolder.Assign("L:\\");
        ASSERT_TRUE(state.DateienSuchen("*.dll", nullptr, nullptr, false));
        ui::QtMessagePump qt;
        CountingPump watch(dir_ / "local");
        bool pressed = false;
        watch.onCall = [&](int) {
            if (!pressed && !watch.written.empty() && watch.written.back() > 0) {
                pressed = true;
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                // The Escape is sent to the dialog's widget as a press and a release, as a
                // keyboard would send it.
                QApplication::sendEvent(ui::WidgetForTests(*dialog), &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(ui::WidgetForTests(*dialog), &release);
            }
            qt.Pump(nullptr);
        };
        // A notice that held the copy up would never be answered here: this closes
        // it after a while, so that such a fault fails the test instead of hanging it.
        QTimer unstick;
        QObject::connect(&unstick, &QTimer::timeout, [&] {
            if (QMessageBox* box = openNotice())
                box->done(QMessageBox::Ok);
        });
        unstick.start(20000);
        EXPECT_TRUE(state.DateienKopieren());
        EXPECT_TRUE(pressed);
        EXPECT_EQ(fs::file_size(dir_ / "local/large.dll"), size);
        QMessageBox* notice = openNotice();
        ASSERT_NE(notice, nullptr);
        // The constant is Cp1252 text; the box shows it converted to UTF-8.
        EXPECT_EQ(notice->text().toStdString(), platform::Cp1252ToUtf8(kStartDialogNotice));
        // The notice and the dialog are closed before the application object is reset.
        notice->close();
        dialog->DestroyWindow();
    }
    app.reset();
}

// Small files, then one large file: while the large file is copied, the dialog
// counts the small ones as copied (not the 0 of the start).
TEST_F(UpdateCopyTest, CountersShowTheFilesDoneWhileALargeFileIsCopied)
{
    int argc = 1;
    char name[] = "test_starter";
    char* argv[] = {name, nullptr};
    auto app = std::make_unique<ui::Application>(argc, argv);
    for (int i = 0; i < 5; ++i)
        kvtest::WriteFile(dir_ / ("srv/a" + std::to_string(i) + ".dll"), "small");
    const size_t size = 4 * platform::CopyBatch::kPieceBytes;
    kvtest::WriteFile(dir_ / "srv/z_large.dll", std::string(size, 'L'));
    {
        auto dialog = std::make_unique<CMyStartUpDlg>();
        StarterUpdate state(dialog.get());
        state.serverFolder.Assign("S:\\");
        state.localFolder.Assign("L:\\");
        ASSERT_TRUE(state.DateienSuchen("*.dll", nullptr, nullptr, false));
        ASSERT_EQ(state.Count(), 6);
        CountingPump watch(dir_ / "local");
        std::string copiedAtLarge;
        watch.onCall = [&](int) {
            // The large file's temporary file has its first piece.
            for (const auto& e : fs::directory_iterator(dir_ / "local")) {
                std::error_code gone;
                const uintmax_t bytes = fs::file_size(e.path(), gone);
                if (copiedAtLarge.empty() && !gone && platform::IsCopyTempName(e.path().filename().string()) &&
                    bytes >= platform::CopyBatch::kPieceBytes)
                    copiedAtLarge = dialog->GetItemText(kItemCopied);
            }
        };
        EXPECT_TRUE(state.DateienKopieren());
        EXPECT_EQ(copiedAtLarge, "5");
        EXPECT_EQ(dialog->GetItemText(kItemCopied), "6");
        dialog->DestroyWindow();
    }
    app.reset();
}

TEST_F(InstallationSearchTest, ServerFolderAlreadyRecordedLeavesKVLokalIniAsItIs)
{
    Set("DRIVE_S", Folder("srv"));
    Set("DRIVE_L", Folder("xdg"));
    kvtest::ScopedEnv xdg("XDG_DATA_HOME", (dir_ / "xdg").c_str());
    kvtest::WriteFile(dir_ / "srv/KorvandiServer.exe", "x");
    kvtest::WriteFile(dir_ / "srv/Netz.Ini", "");
    fs::create_directories(dir_ / "xdg/KVLokal30");
    const std::string ini = dir_ / "xdg/KVLokal30/KVLokal.Ini";
    kvtest::WriteFile(ini, "[Korvandi]\r\nServerOrdner=S:\\\r\n");
    const auto before = fs::last_write_time(ini) - std::chrono::hours(2);
    fs::last_write_time(ini, before);
    {
        // Every write and rename would fail: none is tried.
        platform::ScopedFileFault noWrites({platform::FileOp::kRename, "", 1, 0, platform::FaultAction::kFail, 5});
        StarterUpdate s(nullptr);
        s.programFolder.Assign("S:\\");
        ASSERT_TRUE(s.InstallationSuchen());
        // FileFaultMatches counts the operations the fault caught; 0 shows that no rename was
        // tried.
        EXPECT_EQ(platform::FileFaultMatches(), 0u);
    }
    EXPECT_EQ(fs::last_write_time(ini), before);

    // Another server folder is written, and a failing write is reported.
    kvtest::WriteFile(ini, "[Korvandi]\r\nServerOrdner=X:\\old\\\r\n");
    {
        platform::ScopedFileFault noWrites({platform::FileOp::kRename, "", 1, 0, platform::FaultAction::kFail, 5});
        ScriptedBoxes boxes;
        boxes.ExpectContaining("konnte nicht beschrieben werden.", ui::IDOK);
        StarterUpdate s(nullptr);
        s.programFolder.Assign("S:\\");
        EXPECT_FALSE(s.InstallationSuchen());
    }
    StarterUpdate s(nullptr);
    s.programFolder.Assign("S:\\");
    ASSERT_TRUE(s.InstallationSuchen());
    // After the successful run, the file records the current server folder with its trailing
    // backslash.
    EXPECT_NE(kvtest::ReadFile(ini).find("ServerOrdner=S:\\\r\n"), std::string::npos);
}

}  // namespace
