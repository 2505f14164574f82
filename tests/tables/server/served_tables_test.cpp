// Two clients on one table served by the test server (--tables), each its own
// process with the server client's storage services installed
// (kv_served_table): A defines the table, opens it in server mode and creates
// a record; B opens the same table and reads the record by its key; a record
// B creates while A has the table open reaches A with A's next access.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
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
        const std::string out = drive.str() + "/out.txt";
        const pid_t pid = Spawn(name, drive, op, out);
        const int rc = kvtest::WaitForExit(pid, std::chrono::seconds(60));
        const std::string text = kvtest::ReadWholeFile(out);
        EXPECT_EQ(rc, 0) << text;
        return Line(text);
    }
    // The first line of `text` with an operation's tag, else `text`.
    static std::string Line(const std::string& text)
    {
        for (const char* tag : {"CREATED ", "READ ", "LOCK ", "SEEN "}) {
            const size_t at = text.find(tag);
            if (at != std::string::npos)
                return text.substr(at, text.find('\n', at) - at);
        }
        return text;
    }

    // Starts one client; its output goes to `out`.
    pid_t Spawn(const std::string& name, const kvtest::TempDir& drive, const std::vector<std::string>& op,
                const std::string& out)
    {
        std::vector<std::string> args = {std::string(KV_HELPER_DIR) + "/kv_served_table",
                                         std::to_string(server_.port()), name, drive.str()};
        args.insert(args.end(), op.begin(), op.end());
        const pid_t pid = kvtest::SpawnLogged(args, "", out);
        EXPECT_GT(pid, 0);
        return pid;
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

TEST_F(ServedTables, ARecordCreatedByOneClientIsSeenByTheOtherAtItsNextAccess)
{
    ASSERT_GT(server_.port(), 0);
    ASSERT_EQ(Client("PC 1", driveA_, {"create", "Meier", "Bonn"}), "CREATED 1");
    // A holds Meier until the file appears, then reads (with lock) the record
    // B made meanwhile: its access brings B's change as changed ranges.
    const std::string go = driveA_.str() + "/go", outA = driveA_.str() + "/held.txt";
    const pid_t a = Spawn("PC 1", driveA_, {"hold", "Meier", go, "Schulz"}, outA);
    for (int i = 0; i < 6000 && kvtest::ReadWholeFile(outA).find("HELD") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(kvtest::ReadWholeFile(outA).find("HELD 1"), std::string::npos) << kvtest::ReadWholeFile(outA);
    EXPECT_EQ(Client("PC 2", driveB_, {"create", "Schulz", "Koeln"}), "CREATED 1");

    std::ofstream(go).put('1');
    EXPECT_EQ(kvtest::WaitForExit(a, std::chrono::seconds(60)), 0) << kvtest::ReadWholeFile(outA);
    EXPECT_EQ(Line(kvtest::ReadWholeFile(outA)), "SEEN 1 Koeln");
    EXPECT_TRUE(server_.HasLine("ACCESS mode=4 table=0 kind=2"));
}

}  // namespace
