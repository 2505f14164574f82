#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/file.h"
#include "platform/sysinfo.h"
#include "starter/installation.h"
#include "starter_fixture.h"
#include "support/scoped_env.h"
#include "support/scripted_boxes.h"
#include "support/tempdir.h"

using namespace starter;

namespace fs = std::filesystem;

namespace {

std::string platform_user() { return platform::GetUserName().value_or(""); }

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
    EXPECT_EQ(state_.found, 4u);
}

TEST_F(UpdateCopyTest, MustFindPatternWithoutFilesFailsWithTheSearchError)
{
    ScriptedBoxes boxes;
    boxes.ExpectContaining("Fehler beim Suchen der Dateien:\n\nS:\\*.ida\n\nGrund: ", ui::IDOK);
    EXPECT_FALSE(state_.DateienSuchen("*.ida", nullptr, nullptr, true));
    EXPECT_TRUE(state_.DateienSuchen("*.wav", nullptr, nullptr, false));
}

TEST_F(UpdateCopyTest, LauncherFileOfALocalCopyIsLeftForTheSelfUpdate)
{
    kvtest::WriteFile(dir_ / "srv/korvandistarter.EXE", "new");
    state_.localCopy = 1;
    ASSERT_TRUE(state_.DateienSuchen("*.exe", nullptr, nullptr, true));
    EXPECT_EQ(state_.Count(), 0);
    EXPECT_EQ(state_.selfUpdate, 1);
}

TEST_F(UpdateCopyTest, FailedCopyStopsAndLeavesNoBrokenProgramBehind)
{
    kvtest::WriteFile(dir_ / "srv/1first.exe", "first");
    kvtest::WriteFile(dir_ / "srv/2second.exe", "second");
    kvtest::WriteFile(dir_ / "srv/3third.exe", "third");
    // A folder where the second program should go: its copy fails.
    fs::create_directories(dir_ / "local/2second.exe");
    kvtest::WriteFile(dir_ / "local/3third.exe", "old third");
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
    fs::remove(dir_ / "local/2second.exe");
    ASSERT_TRUE(again.DateienSuchen("*.exe", nullptr, nullptr, true));
    EXPECT_EQ(again.Count(), 2);
}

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

class InstallationSearchTest : public StarterTest {};

TEST_F(InstallationSearchTest, LocalFolderWithoutServerFolderTakesTheCloudRoad)
{
    Set("DRIVE_P", Folder("prog"));
    for (const char* ini : {"", "[Korvandi]\r\nAutoLogon=1\r\n"}) {
        if (ini[0])
            kvtest::WriteFile(dir_ / "prog/KVLokal.Ini", ini);
        StarterUpdate s(nullptr);
        s.programFolder.Assign("P:\\");
        ASSERT_TRUE(s.InstallationSuchen());
        EXPECT_EQ(s.cloud, 1);
        EXPECT_STREQ(s.localFolder.GetText(), "P:\\");
    }
}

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
    s.isRemoteSession = [] { return true; };
    ASSERT_TRUE(s.InstallationSuchen());
    EXPECT_STREQ(s.localFolder.GetText(), "L:\\KVLokal30\\");
    EXPECT_EQ(s.bits32, 1);
    EXPECT_EQ(s.bits64, 0);
    EXPECT_NE(kvtest::ReadFile(dir_ / "xdg/KVLokal30/KVLokal.Ini").find("ServerOrdner=S:\\"), std::string::npos);
}

}  // namespace
