// A program on the framework (not the launcher) that gets SIGTERM, SIGINT or
// SIGHUP while a box waits for its answer ends at once and quietly with 128 +
// the signal's number: no box comes for the signal, and nothing waits for the
// open box to be answered.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/child.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"

namespace {

// Waits (at most 30 s) until the program noted its box.
bool WaitForBox(const std::string& out)
{
    for (int i = 0; i < 3000; ++i) {
        if (kvtest::ReadWholeFile(out).find("box\n") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ConsoleRoad, ASignalWhileABoxIsOpenEndsAFrameworkProgramQuietly)
{
    kvtest::ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        kvtest::TempDir dir;
        const std::string out = dir / "road.out";
        const pid_t pid = kvtest::SpawnLogged({std::string(KV_HELPER_DIR) + "/kv_console_road"}, dir.str(), out);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitForBox(out)) << kvtest::ReadWholeFile(out);
        ASSERT_EQ(::kill(pid, sig), 0);
        // -1: still running at the limit (a box for the signal waits for an answer).
        EXPECT_EQ(kvtest::WaitForExit(pid, std::chrono::seconds(30)), 128 + sig) << sig;
        const std::string text = kvtest::ReadWholeFile(out);
        EXPECT_EQ(text.find("box\n"), text.rfind("box\n")) << sig << "\n" << text;
        EXPECT_EQ(text.find("answered"), std::string::npos) << sig << "\n" << text;
        EXPECT_EQ(text.find("Systemfehler"), std::string::npos) << sig << "\n" << text;
    }
}

}  // namespace
