// Two clients on one table served by the test server (--tables), each its own
// process with the server client's storage services installed
// (kv_served_table): A defines the table, opens it in server mode and creates
// a record; B opens the same table and reads the record by its key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serverclient/wire_peer.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

class ServedTables : public ::testing::Test {
protected:
    ServedTables() : server_({"--tables=" + tables_.str()}) {}

    // One client: its operation's output line (the whole output when it has
    // none), the exit code checked.
    std::string Client(const std::string& name, const kvtest::TempDir& drive, const std::vector<std::string>& op)
    {
        std::vector<std::string> args = {std::string(KV_HELPER_DIR) + "/kv_served_table",
                                         std::to_string(server_.port()), name, drive.str()};
        args.insert(args.end(), op.begin(), op.end());
        const std::string out = drive.str() + "/out.txt";
        const pid_t pid = kvtest::SpawnLogged(args, "", out);
        EXPECT_GT(pid, 0);
        const int rc = kvtest::WaitForExit(pid, std::chrono::seconds(60));
        const std::string text = kvtest::ReadWholeFile(out);
        EXPECT_EQ(rc, 0) << text;
        for (const char* tag : {"CREATED ", "READ "}) {
            const size_t at = text.find(tag);
            if (at != std::string::npos)
                return text.substr(at, text.find('\n', at) - at);
        }
        return text;
    }

    kvtest::TempDir tables_, driveA_, driveB_;
    wirepeer::TestServer server_;
};

TEST_F(ServedTables, ARecordCreatedByOneClientIsReadByTheOther)
{
    ASSERT_GT(server_.port(), 0);
    EXPECT_EQ(Client("PC 1", driveA_, {"create", "Meier", "Bonn"}), "CREATED 1");
    EXPECT_EQ(Client("PC 2", driveB_, {"read", "Meier"}), "READ 1 Bonn");
    EXPECT_EQ(Client("PC 2", driveB_, {"read", "Schulz"}), "READ 0 ");
}

}  // namespace
