/*
 * Tests the launch road. BuildLaunchLine turns a LaunchRequest and a program path into a command
 * line, or refuses with none. LaunchProgramPath picks the program in the local folder.
 * LaunchProgram combines both, and on a refused line or a failed start it shows a box and returns
 * false. The last test reads /proc to check that a started program which ends is reaped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "starter/roads/launch.h"
#include "starter_fixture.h"
#include "support/scripted_boxes.h"
#include "support/tempdir.h"

using namespace starter;

namespace {

// Only the local folder is set; the tables overwrite the other fields they test.
LaunchRequest Request()
{
    LaunchRequest r;
    r.localFolder.Assign("L:\\KVLokal30\\");
    return r;
}

TEST(LaunchLine, FlagsSessionsAndOwnCommandLine)
{
    const std::string p = "L:\\KVLokal30\\Korvandi.exe";
    // Expected lines are the quoted path, then "/N" for a nonzero session, then the own command
    // line, then one road flag. Session 3 with own line "/3 /Proto" gives "/3 /3 /Proto /KVStart",
    // because the session is added even when the own line has it. Cloud wins over local copy, and
    // self-update drops everything else.
    const struct {
        const char* what;
        int session;
        const char* own;
        bool cloud, localCopy, selfUpdate;
        std::optional<std::string> coded;
        std::optional<std::string> expected;
    } cases[] = {
        {"plain start", 0, "", false, false, false, {}, "\"" + p + "\" /KVStart"},
        {"session 1 is passed", 1, "", false, false, false, {}, "\"" + p + "\" /1 /KVStart"},
        {"given session passed twice", 3, "/3 /Proto", false, false, false, {}, "\"" + p + "\" /3 /3 /Proto /KVStart"},
        {"local copy", 2, "", false, true, false, {}, "\"" + p + "\" /2 /KVLokal"},
        {"cloud with data", 0, "", true, true, false, std::string("ABC"), "\"" + p + "\" /KVCloud=ABC"},
        // The main program would start without access data: no line.
        {"cloud without data", 0, "", true, false, false, {}, std::nullopt},
        {"cloud with empty data", 0, "", true, false, false, std::string(), std::nullopt},
        {"self-update on the cloud road", 0, "", true, false, true, {}, "\"" + p + "\" /KVStarterKopieren"},
        {"self-update passes nothing else", 4, "/4 /Proto", false, true, true, {}, "\"" + p + "\" /KVStarterKopieren"},
    };
    for (const auto& c : cases) {
        // A fresh request for each case, so no field carries over from the case before.
        LaunchRequest r = Request();
        r.session = c.session;
        r.ownCommandLine = c.own;
        r.cloud = c.cloud;
        r.localCopy = c.localCopy;
        r.selfUpdate = c.selfUpdate;
        r.cloudAccessData = c.coded;
        EXPECT_EQ(BuildLaunchLine(r, p), c.expected) << c.what;
    }
}

TEST(LaunchLine, OwnCommandLineEndingInBlankGetsNoSecondBlankAndLinesOverTheCapacityAreRefused)
{
    const std::string p = "L:\\Korvandi.exe";  // 17 characters with the quotes
    LaunchRequest r = Request();
    // 17 + 1 + own + 9 (" /KVStart") == 1000 exactly fits.
    r.ownCommandLine = std::string(1000 - 17 - 1 - 9, 'a');
    std::optional<std::string> line = BuildLaunchLine(r, p);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->size(), 1000u);
    r.ownCommandLine += 'a';
    EXPECT_FALSE(BuildLaunchLine(r, p));

    // The own line goes in as given, its trailing blank included, before " /KVStart".
    r.ownCommandLine = "/Proto ";
    EXPECT_EQ(BuildLaunchLine(r, p), "\"" + p + "\" /Proto  /KVStart");
}

class LaunchProgramTest : public StarterTest {
protected:
    void SetUp() override
    {
        StarterTest::SetUp();
        // Drive L: maps to the fixture's "local" folder, so the "L:\\" paths below resolve to
        // where the tests write files.
        Set("DRIVE_L", Folder("local"));
    }
};

TEST_F(LaunchProgramTest, BuildChoiceFallsBackToTheCommonProgram)
{
    LaunchRequest r = Request();
    r.localFolder.Assign("L:\\");
    // A requested build is used only if its file exists, and 32 wins when both bits are set.
    // Otherwise the result falls back to Korvandi.exe, which is never created here. For example,
    // bit64 with only Korvandi32.exe present gives Korvandi.exe.
    const struct {
        bool bit32, bit64;
        bool have32, have64;
        const char* expected;
    } cases[] = {
        {false, false, true, true, "L:\\Korvandi.exe"}, {false, true, true, true, "L:\\Korvandi64.exe"},
        {true, true, true, true, "L:\\Korvandi32.exe"}, {false, true, true, false, "L:\\Korvandi.exe"},
        {true, false, false, true, "L:\\Korvandi.exe"},
    };
    for (const auto& c : cases) {
        // Both builds are removed first, so files from the previous case do not count.
        std::filesystem::remove(dir_ / "local/Korvandi32.exe");
        std::filesystem::remove(dir_ / "local/Korvandi64.exe");
        if (c.have32)
            kvtest::WriteFile(dir_ / "local/Korvandi32.exe", "x");
        if (c.have64)
            kvtest::WriteFile(dir_ / "local/Korvandi64.exe", "x");
        r.bit32 = c.bit32;
        r.bit64 = c.bit64;
        EXPECT_EQ(LaunchProgramPath(r), c.expected) << c.bit32 << c.bit64 << c.have32 << c.have64;
    }
    // Self-update overrides the build choice, whatever the bits left by the last case.
    r.selfUpdate = true;
    EXPECT_EQ(LaunchProgramPath(r), "L:\\KVClientUpdate.exe");
}

TEST_F(LaunchProgramTest, TooLongLineIsRefusedWithAMessageAndNothingStarts)
{
    LaunchRequest r = Request();
    r.localFolder.Assign("L:\\");
    // 1200 characters alone exceed the 1000-character limit, so the line is refused before any
    // start.
    r.ownCommandLine = std::string(1200, 'a');
    ScriptedBoxes boxes;
    boxes.ExpectContaining("länger als 1000 Zeichen", ui::IDOK);
    EXPECT_FALSE(LaunchProgram(r));
}

TEST_F(LaunchProgramTest, CloudStartWithoutCodedAccessDataIsRefusedWithAMessageAndNothingStarts)
{
    // A program that could be started is there.
    std::filesystem::copy_file(std::string(KV_HELPER_DIR) + "/kv_mainprog", dir_ / "local/Korvandi.exe");
    Set("MAINPROG_LOG", dir_ / "main.log");
    LaunchRequest r = Request();
    r.localFolder.Assign("L:\\");
    r.cloud = true;
    ScriptedBoxes boxes;
    // The program exists, but cloud is set with no access data, so the line is refused and the box
    // names the access data.
    boxes.ExpectContaining("Zugangsdaten", ui::IDOK);
    EXPECT_FALSE(LaunchProgram(r));
}

TEST_F(LaunchProgramTest, FailedSelfUpdateNamesTheManualCopy)
{
    LaunchRequest r = Request();
    r.localFolder.Assign("L:\\");
    r.selfUpdate = true;
    ScriptedBoxes boxes;
    boxes.Expect(
        "Die Anwendung\n\nL:\\KVClientUpdate.exe\n\nkonnte nicht gestartet werden.\n\nGrund:\n"
        "Das System kann die angegebene Datei nicht finden.\n (Microsoft-Fehlercode: 2, Microsoft-Fehlerbezeichnung "
        "(zur Internet-Suche): ERROR_FILE_NOT_FOUND)\n\nDas automatische Update von KorvandiStarter.exe ist "
        "fehlgeschlagen. Die Datei\n\nL:\\Update\\KorvandiStarter.exe\n\nmuß manuell nach\n\n"
        "L:\\KorvandiStarter.exe\n\nkopiert werden.",
        ui::IDOK);
    EXPECT_FALSE(LaunchProgram(r));
}

// The state letter of a process in /proc ('Z' for a zombie), or 0 when there is
// no such process.
char ProcessState(long pid)
{
    // The stat line reads "pid (name) state ...", and the name may hold ')' or blanks. The state
    // letter therefore sits two characters after the last ')'. An empty or short read yields 0.
    const std::string stat = kvtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

TEST_F(LaunchProgramTest, TheStartedProgramIsReapedWhenItEndsWhileTheLauncherRunsOn)
{
    std::filesystem::copy_file(std::string(KV_HELPER_DIR) + "/kv_mainprog", dir_ / "local/Korvandi.exe");
    Set("MAINPROG_LOG", dir_ / "main.log");
    Set("MAINPROG_PID", dir_ / "main.pid");
    LaunchRequest r = Request();
    r.localFolder.Assign("L:\\");
    ASSERT_TRUE(LaunchProgram(r));
    ASSERT_EQ(WaitStarted(1).size(), 1u);
    // The started program writes its pid to the file named by MAINPROG_PID.
    const long pid = std::stol(kvtest::ReadFile(dir_ / "main.pid"));
    // The stand-in wrote its record and ends; this process (the launcher) goes
    // on and starts nothing more, and still the stand-in does not stay a zombie.
    char state = ProcessState(pid);
    // Polls for up to 1000 × 10 ms = 10 s until the /proc entry vanishes. A zombie keeps its entry
    // with state 'Z', so an unreaped program runs the loop out.
    for (int i = 0; i < 1000 && state != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state = ProcessState(pid);
    }
    EXPECT_EQ(state, 0) << "the stand-in (" << pid << ") is still there in state " << state;
}

}  // namespace
