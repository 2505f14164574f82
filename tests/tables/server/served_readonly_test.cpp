// A session that only reads a served table hands nothing back to the test
// server: the images it loaded (data and index, whole) stand as the server
// keeps them, so every storing transfer of the session names no table.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "serverclient/wire_peer.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

class ServedReadOnly : public ::testing::Test {
protected:
    ServedReadOnly() : server_({"--tables=" + tables_.str()}) {}

    // One client run of kv_served_table; its output, the exit code checked.
    std::string Client(const std::string& name, const kvtest::TempDir& drive, const std::vector<std::string>& op)
    {
        const std::string out = drive.str() + "/out.txt";
        std::vector<std::string> args = {std::string(KV_HELPER_DIR) + "/kv_served_table",
                                         std::to_string(server_.port()), name, drive.str()};
        args.insert(args.end(), op.begin(), op.end());
        const pid_t pid = kvtest::SpawnLogged(args, "", out);
        EXPECT_GT(pid, 0);
        const int rc = kvtest::WaitForExit(pid, std::chrono::seconds(60));
        const std::string text = kvtest::ReadWholeFile(out);
        EXPECT_EQ(rc, 0) << text;
        return text;
    }

    kvtest::TempDir tables_, driveA_, driveB_;
    wirepeer::TestServer server_;
};

TEST_F(ServedReadOnly, AReadingSessionStoresNothing)
{
    ASSERT_GT(server_.port(), 0);
    ASSERT_NE(Client("PC 1", driveA_, {"create", "Meier", "Bonn"}).find("CREATED 1"), std::string::npos);
    ASSERT_NE(Client("PC 1", driveA_, {"create", "Schulz", "Koeln"}).find("CREATED 1"), std::string::npos);
    const size_t before = server_.Lines().size();
    ASSERT_NE(Client("PC 2", driveB_, {"read", "Schulz"}).find("READ 1 Koeln"), std::string::npos);

    const std::vector<std::string> lines = server_.Lines();
    bool loaded = false;
    int stored = 0;
    for (size_t i = before; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        if (lines[i].rfind("ACCESS ", 0) == 0 && lines[i].find(" kind=3 ") != std::string::npos)
            loaded = true;
        if (lines[i].rfind("STORED ", 0) == 0) {
            ++stored;
            EXPECT_EQ(lines[i], "STORED tables=0 bytes=0");
        }
    }
    EXPECT_TRUE(loaded) << "the reading session loaded the table whole";
    EXPECT_GT(stored, 0) << "its accesses ended with a storing transfer";
}

}  // namespace
