// Out-of-band data between two clients of the test server (--tables
// --out-of-band), each its own process with the server client's storage
// services (kv_served_oob): B holds the table open while A creates a record;
// the server pushes the change to B, whose next read (an access of the server)
// finds the record in its images, with the table flagged complete; the local
// shortcut stays off while an out-of-band marker is set.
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

class ServedOutOfBand : public ::testing::Test {
protected:
    ServedOutOfBand() : server_({"--tables=" + tables_.str(), "--out-of-band"}) {}

    pid_t Spawn(const std::string& name, const kvtest::TempDir& drive, const std::vector<std::string>& op,
                const std::string& out)
    {
        std::vector<std::string> args = {std::string(KV_HELPER_DIR) + "/kv_served_oob", std::to_string(server_.port()),
                                         name, drive.str()};
        args.insert(args.end(), op.begin(), op.end());
        const pid_t pid = kvtest::SpawnLogged(args, "", out);
        EXPECT_GT(pid, 0);
        return pid;
    }
    // Runs one client to its end; its whole output.
    std::string Run(const std::string& name, const kvtest::TempDir& drive, const std::vector<std::string>& op)
    {
        const std::string out = drive.str() + "/out.txt";
        const pid_t pid = Spawn(name, drive, op, out);
        const int rc = kvtest::WaitForExit(pid, std::chrono::seconds(60));
        const std::string text = kvtest::ReadWholeFile(out);
        EXPECT_EQ(rc, 0) << text;
        return text;
    }
    // The line of `text` that starts with `tag`, else `text`.
    static std::string Line(const std::string& text, const std::string& tag)
    {
        const size_t at = text.find(tag);
        return at == std::string::npos ? text : text.substr(at, text.find('\n', at) - at);
    }

    kvtest::TempDir tables_, driveA_, driveB_;
    wirepeer::TestServer server_;
};

TEST_F(ServedOutOfBand, ARecordCreatedByOneClientReachesTheOtherAsOutOfBandData)
{
    ASSERT_GT(server_.port(), 0);
    ASSERT_EQ(Line(Run("PC 1", driveA_, {"create", "Meier", "Bonn"}), "CREATED"), "CREATED 1");

    // B holds the table open and has read it.
    const std::string go = driveB_.str() + "/go", outB = driveB_.str() + "/watch.txt";
    const pid_t b = Spawn("PC 2", driveB_, {"watch", "Meier", go, "Schulz"}, outB);
    for (int i = 0; i < 6000 && kvtest::ReadWholeFile(outB).find("READY") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(kvtest::ReadWholeFile(outB).find("READY 1"), std::string::npos) << kvtest::ReadWholeFile(outB);

    // A stores a record; the server pushes it to B.
    ASSERT_EQ(Line(Run("PC 1", driveA_, {"create", "Schulz", "Koeln"}), "CREATED"), "CREATED 1");
    for (int i = 0; i < 6000 && !server_.HasLine("OUTOFBAND to=PC 2"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(server_.HasLine("OUTOFBAND to=PC 2 table=0 code=17"));

    std::ofstream(go).put('1');
    EXPECT_EQ(kvtest::WaitForExit(b, std::chrono::seconds(60)), 0) << kvtest::ReadWholeFile(outB);
    const std::string text = kvtest::ReadWholeFile(outB);
    // B's read found A's record, brought by one complete packet.
    EXPECT_EQ(Line(text, "SEEN"), "SEEN 1 Koeln oob=1 complete=1 changed=0") << text;
    // With a marker set the server was asked; afterwards the table was fresh.
    EXPECT_EQ(Line(text, "LOCAL"), "LOCAL 0 1 1") << text;
}

}  // namespace
