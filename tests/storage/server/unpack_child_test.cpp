// A packed image from the server that does not unpack, or unpacks to another
// size than announced, ends the process after its message: run for real in a
// child program (kv_srv_unpack), whose boxes go to its standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/child.h"
#include "support/tempdir.h"

namespace srvchildtest {
namespace {

TEST(ServerUnpackChild, ABadPackedImageEndsTheProcessAfterItsMessage)
{
    struct Case {
        int variant;
        int exitCode;
        const char* box;
    };
    const Case cases[] = {
        {0, 0, nullptr},
        {1, 1, "Daten. Code=3.\n\nDatei = Kunden"},
        {2, 1, "Daten. Code=4.\n\nDatei = Kunden"},
        {3, 1, "Daten. Code=4.\n\nDatei = Kunden"},
    };
    kvtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        const std::string out = dir.str() + "/out" + std::to_string(c.variant) + ".txt";
        const pid_t pid = kvtest::SpawnLogged(
            {std::string(KV_HELPER_DIR) + "/kv_srv_unpack", std::to_string(c.variant), dir.str()}, "", out);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(kvtest::WaitForExit(pid, std::chrono::seconds(60)), c.exitCode);
        const std::string text = kvtest::ReadWholeFile(out);
        if (c.box) {
            // The box text reaches standard error in the boxes' code page.
            EXPECT_EQ(text.find("box: Eine Datei enth"), 0u) << text;
            EXPECT_NE(text.find(c.box), std::string::npos) << text;
            EXPECT_EQ(text.find("loaded:"), std::string::npos) << "nothing runs after the message";
        } else {
            EXPECT_NE(text.find("loaded: right"), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace srvchildtest
