// A second console event while the first one's fatal box is open does not start
// the fatal road again inside it (where it would log off and end the process in
// the middle of the first road); the first road ends the process.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/child.h"
#include "support/tempdir.h"

TEST(ConsoleRoad, ASecondEventDuringTheFatalBoxIsDropped)
{
    kvtest::TempDir dir;
    const std::string out = dir / "road.out";
    const pid_t pid = kvtest::SpawnLogged({std::string(KV_HELPER_DIR) + "/kv_console_road"}, dir.str(), out);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kvtest::WaitForExit(pid, std::chrono::seconds(30)), 1);
    // One box only, and it came back: nothing ended the process inside it.
    const std::string text = kvtest::ReadWholeFile(out);
    EXPECT_NE(text.find("box\nanswered\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("box\n"), text.rfind("box\n")) << text;
}
