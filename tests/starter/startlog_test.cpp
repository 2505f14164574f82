/*
 * Tests the start log against a fixed wall clock and the UTC zone, so each line's date and time
 * prefix is known in advance. Opening the log renames the current file to the second name and
 * starts an empty one. Lines written before opening are dropped, overlong text is cut, and a
 * failed rename still leaves a working log. TearDown resets the log and the hooks, so every test
 * starts with the log unopened.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "starter/files/startlog.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"

using namespace starter;

namespace {

class StartLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SystemHooks hooks = platform::DefaultSystemHooks();
        // 4 March 2025, 09:05:03 UTC.
        hooks.wallClock = [] { return platform::WallClock{1741079103, 0}; };
        platform::SetSystemHooks(hooks);
        // The folder is handed to the log with its trailing separator; the two file names are
        // built from the same folder.
        folder_ = dir_.str() + "/";
    }
    void TearDown() override
    {
        // Without this reset the next test would find the log still open, and
        // NothingIsWrittenBeforeTheLogWasOpened depends on starting unopened.
        starter::ResetStartLog();
        platform::ResetSystemHooks();
    }
    std::string LogFile() const { return dir_ / "KV-STARTER-Protokoll.txt"; }
    std::string PreviousFile() const { return dir_ / "KV-STARTER-Protokoll2.txt"; }

    // With the zone pinned to UTC, the local time of the fixed clock is 09:05:03, the time every
    // expected line shows.
    kvtest::ScopedTz tz_{"UTC"};
    kvtest::TempDir dir_;
    std::string folder_;
};

TEST_F(StartLogTest, LineBeginsWithDateAndTimeAndEndsWithCrLf)
{
    StartProtokollOeffnen(folder_.c_str());
    StartProtokollZeile("START KV-Starter 3.0-004");
    StartProtokollZeile("ENDE-Gut");
    EXPECT_EQ(kvtest::ReadFile(LogFile()),
              "04.03.25;09:05:03;START KV-Starter 3.0-004\r\n04.03.25;09:05:03;ENDE-Gut\r\n");
}

TEST_F(StartLogTest, OpeningKeepsThePreviousLogUnderTheSecondName)
{
    kvtest::WriteFile(PreviousFile(), "oldest");
    kvtest::WriteFile(LogFile(), "previous run");
    StartProtokollOeffnen(folder_.c_str());
    EXPECT_EQ(kvtest::ReadFile(PreviousFile()), "previous run");
    // The rotation moved "previous run" away, so the fresh log is empty until a line is written.
    EXPECT_EQ(kvtest::ReadFile(LogFile()), "");
}

TEST_F(StartLogTest, NothingIsWrittenBeforeTheLogWasOpened)
{
    kvtest::WriteFile(LogFile(), "untouched");
    StartProtokollZeile("text");
    StartProtokollSchliessen();
    EXPECT_EQ(kvtest::ReadFile(LogFile()), "untouched");
    EXPECT_FALSE(std::filesystem::exists(PreviousFile()));
}

TEST_F(StartLogTest, LongTextIsCutAtTheLineCapacity)
{
    StartProtokollOeffnen(folder_.c_str());
    StartProtokollZeile(std::string(1500, 'x').c_str());
    const std::string content = kvtest::ReadFile(LogFile());
    // 1000 is the whole line without CR LF, so the 18-character date and time prefix counts
    // against the capacity: 1500 characters of text become 982.
    EXPECT_EQ(content.size(), 1000u + 2u);
    EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
}

TEST_F(StartLogTest, LineIsWrittenToALogThatCannotBeRenamedAway)
{
    // A folder in place of the previous log: the rotation fails, the log still works.
    std::filesystem::create_directories(PreviousFile());
    kvtest::WriteFile(LogFile(), "previous run\r\n");
    StartProtokollOeffnen(folder_.c_str());
    StartProtokollZeile("START");
    EXPECT_EQ(kvtest::ReadFile(LogFile()), "04.03.25;09:05:03;START\r\n");
}

}  // namespace
