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
    kvtest::WaitUntil([&] { return kvtest::ReadWholeFile(outB).find("READY") != std::string::npos; });
    ASSERT_NE(kvtest::ReadWholeFile(outB).find("READY 1"), std::string::npos) << kvtest::ReadWholeFile(outB);

    // A stores a record; the server pushes it to B.
    ASSERT_EQ(Line(Run("PC 1", driveA_, {"create", "Schulz", "Koeln"}), "CREATED"), "CREATED 1");
    kvtest::WaitUntil([&] { return server_.HasLine("OUTOFBAND to=PC 2"); });
    ASSERT_TRUE(server_.HasLine("OUTOFBAND to=PC 2 table=0 code=17"));

    std::ofstream(go).put('1');
    EXPECT_EQ(kvtest::WaitForExit(b, std::chrono::seconds(60)), 0) << kvtest::ReadWholeFile(outB);
    const std::string text = kvtest::ReadWholeFile(outB);
    // B's read found A's record, brought by one complete packet.
    EXPECT_EQ(Line(text, "SEEN"), "SEEN 1 Koeln oob=1 complete=1 changed=0") << text;
    // With a marker set the server was asked; afterwards the table was fresh.
    EXPECT_EQ(Line(text, "LOCAL"), "LOCAL 0 1 1") << text;
}

// A client that has closed the table still gets the notice the server pushed
// when another client stored in it; its next wait (here the logoff's) passes
// the notice over, and it ends as usual, without a box.
TEST_F(ServedOutOfBand, ANoticeForATableTheClientClosedIsPassedOver)
{
    ASSERT_GT(server_.port(), 0);
    const std::string go = driveA_.str() + "/go", outA = driveA_.str() + "/close.txt";
    const pid_t a = Spawn("PC 1", driveA_, {"close", "Meier", "Bonn", go}, outA);
    ASSERT_GT(a, 0);
    ASSERT_EQ(kvtest::WaitForLine(outA, "CLOSED ", std::chrono::seconds(60)), "1") << kvtest::ReadWholeFile(outA);

    // B stores in the table A has closed; the server pushes the change to A.
    ASSERT_EQ(Line(Run("PC 2", driveB_, {"create", "Schulz", "Koeln"}), "CREATED"), "CREATED 1");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return server_.HasLine("OUTOFBAND to=PC 1 table=0"); }));

    std::ofstream(go).put('1');
    EXPECT_EQ(kvtest::WaitForExit(a, std::chrono::seconds(60)), 0) << kvtest::ReadWholeFile(outA);
    EXPECT_EQ(kvtest::ReadWholeFile(outA).find("beendet"), std::string::npos) << kvtest::ReadWholeFile(outA);
    // Both records are stored.
    kvtest::TempDir driveC;
    const std::string text = Run("PC 3", driveC, {"watch", "Meier", go, "Schulz"});
    EXPECT_EQ(Line(text, "READY"), "READY 1") << text;
    EXPECT_EQ(Line(text, "SEEN").substr(0, 13), "SEEN 1 Koeln ") << text;
}

}  // namespace
