// The test server knows a served table by the name of the client's open, and
// each client's number for it by that client's open: a client that closes a
// table and opens another under the same number works on the other one, two
// clients whose first tables differ work each on its own, and a change is
// told to each client that holds the table under that client's number (a
// change notice, or out-of-band data). Nothing is lost for the clients, nor
// for one that comes later.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/tempdir.h"
#include "tables/server/served_tables.h"

using namespace servedtest;

namespace {

class ServedNames : public ServedTables, public ::testing::WithParamInterface<std::string> {
protected:
    ServedNames() : ServedTables(NoticeKnobs(GetParam())) {}

    // Starts a client that holds its table open: it reads `name` with lock
    // and waits for the go-ahead file, then reads `other` with lock (an access
    // of the server). Its output file, once it printed "HELD".
    std::string StartHolder(const std::string& computer, const kvtest::TempDir& drive,
                            const std::vector<std::string>& options, const std::string& name, const std::string& other,
                            pid_t& pid)
    {
        const std::string out = drive.str() + "/held.txt";
        std::vector<std::string> op = options;
        op.insert(op.end(), {"hold", name, drive.str() + "/go", other});
        pid = Spawn(computer, drive, op, out);
        EXPECT_TRUE(WaitForOutput(out, "HELD")) << kvtest::ReadWholeFile(out);
        return out;
    }
    // Lets the holder go on; its "SEEN" line, and in `changed` its "CHANGED"
    // line when asked.
    std::string FinishHolder(const kvtest::TempDir& drive, const std::string& out, pid_t pid,
                             std::string* changed = nullptr)
    {
        std::ofstream(drive.str() + "/go").put('1');
        EXPECT_EQ(kvtest::WaitForExit(pid, std::chrono::seconds(60)), 0) << kvtest::ReadWholeFile(out);
        const std::string text = kvtest::ReadWholeFile(out);
        if (changed) {
            const size_t at = text.find("CHANGED");
            *changed = at == std::string::npos ? text : text.substr(at, text.find('\n', at) - at);
        }
        return Line(text);
    }
};

// A creates Meier in Kunde, closes it and opens Lager, which gets Kunde's
// number 0: A's Lager is empty, and A's record goes into Lager. B, which holds
// Kunde open meanwhile, sees Meier; a later client finds Meier and Schulz in
// Kunde and Holz in Lager alone.
TEST_P(ServedNames, ATableOpenedUnderAClosedOnesNumberIsItsOwn)
{
    ASSERT_GT(server_.port(), 0);
    ASSERT_EQ(Client("PC 2", driveB_, {"create", "Schulz", "Koeln"}), "CREATED 1");
    pid_t b = 0;
    const std::string outB = StartHolder("PC 2", driveB_, {}, "Schulz", "Meier", b);
    ASSERT_NE(kvtest::ReadWholeFile(outB).find("HELD 1"), std::string::npos) << kvtest::ReadWholeFile(outB);

    // Create, close, the read of Meier in Lager, the create of Holz, its read.
    EXPECT_EQ(Client("PC 1", driveA_, {"switch", "Meier", "Bonn", "Lager", "Holz", "Regal"}),
              "SWITCHED 1 1 | 0  | 1 | 1 Regal")
        << Dump();
    EXPECT_TRUE(server_.HasLine("OPEN code=1 table=0 name=KUNDE")) << Dump();
    EXPECT_TRUE(server_.HasLine("OPEN code=1 table=0 name=LAGER")) << Dump();

    EXPECT_EQ(FinishHolder(driveB_, outB, b), "SEEN 1 Bonn") << Dump();
    kvtest::TempDir driveC;
    EXPECT_EQ(Client("PC 3", driveC, {"reads", "Meier", "Schulz", "Holz"}), "READS 1 Bonn | 1 Koeln | 0 ") << Dump();
    EXPECT_EQ(Client("PC 3", driveC, {"--table=Lager", "reads", "Holz", "Meier", "Schulz"}), "READS 1 Regal | 0  | 0 ")
        << Dump();
}

// B's first table is Lager, A's Kunde: both are number 0. Each client finds
// only its own table's records, B is told nothing of A's change to Kunde
// while it holds Lager open, and a later client finds each record in its
// table alone.
TEST_P(ServedNames, ClientsWhoseFirstTablesDifferEachSeeTheirOwn)
{
    ASSERT_GT(server_.port(), 0);
    ASSERT_EQ(Client("PC 2", driveB_, {"--table=Lager", "create", "Holz", "Regal"}), "CREATED 1");
    ASSERT_EQ(Client("PC 1", driveA_, {"create", "Meier", "Bonn"}), "CREATED 1");
    pid_t b = 0;
    const std::string outB = StartHolder("PC 2", driveB_, {"--table=Lager"}, "Holz", "Meier", b);
    ASSERT_NE(kvtest::ReadWholeFile(outB).find("HELD 1"), std::string::npos) << kvtest::ReadWholeFile(outB);
    EXPECT_EQ(Client("PC 1", driveA_, {"create", "Schulz", "Koeln"}), "CREATED 1");
    EXPECT_EQ(Client("PC 1", driveA_, {"read", "Holz"}), "READ 0 ");
    EXPECT_EQ(FinishHolder(driveB_, outB, b), "SEEN 0 ") << Dump();
    EXPECT_FALSE(server_.HasLine("NOTICE to=PC 2")) << Dump();
    EXPECT_FALSE(server_.HasLine("OUTOFBAND to=PC 2")) << Dump();

    kvtest::TempDir driveC;
    EXPECT_EQ(Client("PC 3", driveC, {"reads", "Meier", "Schulz", "Holz"}), "READS 1 Bonn | 1 Koeln | 0 ") << Dump();
    EXPECT_EQ(Client("PC 3", driveC, {"--table=Lager", "reads", "Holz", "Meier", "Schulz"}), "READS 1 Regal | 0  | 0 ")
        << Dump();
}

// D holds Kunde (its number 0) and Lager (its number 1) open; A, whose Lager
// is its number 0, creates Birke in Lager. The server tells D under D's
// number 1: D's next access of Lager finds Birke, and its Kunde is not
// flagged changed (nor its Lager, which that access brought up to date).
TEST_P(ServedNames, AChangeIsToldToEachClientUnderItsOwnNumber)
{
    ASSERT_GT(server_.port(), 0);
    ASSERT_EQ(Client("PC 2", driveB_, {"--table=Lager", "create", "Holz", "Regal"}), "CREATED 1");
    kvtest::TempDir driveD;
    pid_t d = 0;
    const std::string outD = StartHolder("PC 4", driveD, {"--first=Kunde", "--table=Lager"}, "Holz", "Birke", d);
    ASSERT_NE(kvtest::ReadWholeFile(outD).find("HELD 1"), std::string::npos) << kvtest::ReadWholeFile(outD);
    EXPECT_TRUE(server_.HasLine("OPEN code=1 table=1 name=LAGER")) << Dump();

    EXPECT_EQ(Client("PC 1", driveA_, {"--table=Lager", "create", "Birke", "Ast"}), "CREATED 1");
    const std::string told =
        GetParam().empty() ? "NOTICE to=PC 4 tables=1 table=1" : "OUTOFBAND to=PC 4 table=1 code=17";
    EXPECT_TRUE(kvtest::WaitUntil([&] { return server_.HasLine(told); })) << Dump();
    std::string changed;
    EXPECT_EQ(FinishHolder(driveD, outD, d, &changed), "SEEN 1 Ast") << Dump();
    EXPECT_EQ(changed, "CHANGED") << Dump();
}

INSTANTIATE_TEST_SUITE_P(Notices, ServedNames, ::testing::Values("", "--out-of-band"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param.empty() ? std::string("ChangeNotices") : std::string("OutOfBand");
                         });

}  // namespace
