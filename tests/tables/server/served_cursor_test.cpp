// A client's cursor on a served table while another client changes the table:
// a walk along an index with the counter flag (whose stored keys end in a
// running number) meets each record once while the other creates and deletes
// records of the walk's key run; and where the record under the cursor went and
// a new record took its number, a read, lock, write or delete through the
// cursor touches nothing of that record. Each test runs with change notices and
// with out-of-band data, a ctest entry each.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/tempdir.h"
#include "tables/server/served_tables.h"

using namespace servedtest;

namespace {

class ServedRunWalk : public ServedTables, public ::testing::WithParamInterface<std::string> {};

// The names a walk's output line lists after its status.
std::vector<std::string> WalkedNames(const std::string& text)
{
    std::vector<std::string> names;
    const size_t at = text.find("WALKED ");
    if (at == std::string::npos)
        return names;
    std::istringstream line(text.substr(at + 7, text.find('\n', at) - at - 7));
    std::string status, name;
    line >> status;
    while (line >> name)
        names.push_back(name);
    return names;
}

// 40 records W0..W39 in one town, so that they form one run of the index ByOrt
// in the order they were made. B walks along ByOrt; once it met ten records
// (W0..W9, or only W9 when it went there by ordinal after a count), A deletes
// W2, W5 and W8, which B passed, and creates X0..X14 in the same town. A's
// running numbers start anew with its process, so the new records sort among
// the old ones, X10..X14 ahead of B, each before the W of its number. B takes
// the changes with an access that asks the server (its cursor comes back on
// its record) and goes on to the end: it meets every record once and, from
// W9 on, the records in the order a fresh client's walk finds them, without a
// box.
TEST_P(ServedRunWalk, AWalkAlongARunMeetsEachRecordOnceWhileAnotherClientCreatesAndDeletes)
{
    struct Case {
        const char* start;
        const char* lock;
        int first;  // the first record B meets
    };
    const Case cases[] = {
        {"first", "nolock", 0}, {"first", "lock", 0}, {"count", "nolock", 0},
        {"count", "lock", 0},   {"go", "nolock", 9},  {"go", "lock", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + c.lock);
        kvtest::TempDir tables, driveA, driveB, driveC;
        wirepeer::TestServer server(WithTables(NoticeKnobs(GetParam()), tables));
        ASSERT_GT(server.port(), 0);
        clientPort_ = server.port();
        auto liste = [](std::vector<std::string> args) {
            args.insert(args.begin(), {"--table=Liste", "--byort"});
            return args;
        };
        ASSERT_EQ(Client("PC 1", driveA, liste({"createmany", "W", "40"})), "CREATEDMANY 40");
        const std::string go = driveB.str() + "/go", outB = driveB.str() + "/walk.txt";
        const pid_t b = Spawn("PC 2", driveB, liste({"walk", c.start, c.lock, go, KV_LANGUAGE_SOURCE}), outB);
        ASSERT_TRUE(WaitForOutput(outB, "MET 10")) << kvtest::ReadWholeFile(outB);
        for (const char* name : {"W2", "W5", "W8"})
            EXPECT_EQ(Client("PC 1", driveA, liste({"delete", name})), "DELETED 1 1");
        EXPECT_EQ(Client("PC 1", driveA, liste({"createmany", "X", "15"})), "CREATEDMANY 15");
        std::ofstream(go).put('1');
        EXPECT_EQ(kvtest::WaitForExit(b, std::chrono::seconds(60)), 0) << kvtest::ReadWholeFile(outB);
        const std::string text = kvtest::ReadWholeFile(outB);
        ASSERT_NE(text.find("WALKED 1"), std::string::npos) << text;
        const std::vector<std::string> walked = WalkedNames(text);

        // A fresh client's walk: the table's order now.
        const std::string goC = driveC.str() + "/go", outC = driveC.str() + "/walk.txt";
        std::ofstream(goC).put('1');
        EXPECT_EQ(kvtest::WaitForExit(Spawn("PC 3", driveC, liste({"walk", "first", "nolock", goC}), outC),
                                      std::chrono::seconds(60)),
                  0);
        const std::vector<std::string> now = WalkedNames(kvtest::ReadWholeFile(outC));
        ASSERT_EQ(now.size(), 52u) << kvtest::ReadWholeFile(outC);
        const auto w9 = std::find(now.begin(), now.end(), "W9");
        ASSERT_NE(w9, now.end());
        std::vector<std::string> expected;
        for (int i = c.first; i < 9; ++i)
            expected.push_back("W" + std::to_string(i));
        expected.insert(expected.end(), w9, now.end());
        EXPECT_EQ(walked, expected) << text;
        for (int i = c.first; i < 40; ++i)
            EXPECT_EQ(std::count(walked.begin(), walked.end(), "W" + std::to_string(i)), 1) << "W" << i;
        for (const char* x : {"X10", "X11", "X12", "X13", "X14"})
            EXPECT_EQ(std::count(walked.begin(), walked.end(), x), 1) << x << " ahead of the walk";
    }
    clientPort_ = 0;
}

class ServedCursorGone : public ServedTables, public ::testing::WithParamInterface<std::string> {};

// A1, A2, A3; B puts its cursor on one of them, by a count and its ordinal or
// by a keyed read. A deletes that record and creates T2, which sorts behind A2
// and takes the freed number of A3, the last record. B's next access finds its
// record gone (message 811, naming it): a read at the cursor, with or without
// lock, finds no record (605), as it does where the number is free, so that
// no write, delete or lock through the cursor reaches T2. A fresh client reads
// A1, A2 and T2 as A left them.
TEST_P(ServedCursorGone, NothingThroughACursorWhoseRecordWentReachesTheRecordThatTookItsNumber)
{
    struct Case {
        const char* gone;    // the record B stands on, which A deletes
        const char* place;   // how B gets there
        const char* action;  // what B does at the cursor then
        const char* result;  // B's line after it
        int boxes;           // boxes B was shown
        const char* reads;   // what a fresh client reads of A1, A2, A3, T2 then
    };
    const char* const kept = "READS 1 Bonn | 1 Bonn | 0  | 1 Trier";
    const char* const keptA3 = "READS 1 Bonn | 0  | 1 Bonn | 1 Trier";
    const Case cases[] = {
        {"A3", "3", "get", "GONE 605 A3 0", 1, kept},
        {"A3", "3", "lockget", "GONE 605 A3 0", 1, kept},
        {"A3", "3", "update", "GONE 605 A3 0", 1, kept},
        {"A3", "3", "delete", "GONE 605 A3 0", 1, kept},
        {"A3", "3", "lock", "GONE 605 A3 0", 2, kept},
        {"A3", "read", "get", "GONE 605 A3 0", 1, kept},
        {"A3", "read", "lockget", "GONE 605 A3 0", 1, kept},
        {"A3", "read", "update", "GONE 605 A3 0", 1, kept},
        {"A3", "read", "delete", "GONE 605 A3 0", 1, kept},
        {"A3", "read", "lock", "GONE 605 A3 0", 2, kept},
        // The record that went is not the last: its number stays free.
        {"A2", "2", "update", "GONE 605 A2 0", 1, keptA3},
        {"A2", "read", "get", "GONE 605 A2 0", 1, keptA3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.gone) + " placed by " + c.place + ", then " + c.action);
        kvtest::TempDir tables, driveA, driveB, driveC;
        wirepeer::TestServer server(WithTables(NoticeKnobs(GetParam()), tables));
        ASSERT_GT(server.port(), 0);
        clientPort_ = server.port();
        for (const char* name : {"A1", "A2", "A3"})
            ASSERT_EQ(Client("PC 1", driveA, {"create", name, "Bonn"}), "CREATED 1");
        const std::string go = driveB.str() + "/go", outB = driveB.str() + "/gone.txt";
        const pid_t b = Spawn("PC 2", driveB, {"gone", c.gone, c.place, go, c.action, KV_LANGUAGE_SOURCE}, outB);
        ASSERT_TRUE(WaitForOutput(outB, "AT ")) << kvtest::ReadWholeFile(outB);
        ASSERT_NE(kvtest::ReadWholeFile(outB).find(std::string("AT 1 ") + c.gone), std::string::npos)
            << kvtest::ReadWholeFile(outB);
        EXPECT_EQ(Client("PC 1", driveA, {"delete", c.gone}), "DELETED 1 1");
        EXPECT_EQ(Client("PC 1", driveA, {"create", "T2", "Trier"}), "CREATED 1");
        std::ofstream(go).put('1');
        EXPECT_EQ(kvtest::WaitForExit(b, std::chrono::seconds(60)), 5) << kvtest::ReadWholeFile(outB);
        const std::string text = kvtest::ReadWholeFile(outB);
        const size_t at = text.find("GONE ");
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.substr(at, text.find('\n', at) - at),
                  std::string(c.result) + " BOXES " + std::to_string(c.boxes))
            << text;
        EXPECT_NE(text.find(std::string("Der Datensatz '") + c.gone + "' ist im Index 'Kunde' nicht mehr vorhanden"),
                  std::string::npos)
            << text;
        EXPECT_EQ(Client("PC 3", driveC, {"reads", "A1", "A2", "A3", "T2"}), c.reads) << server.LogText();
    }
    clientPort_ = 0;
}

// A ctest entry each, for the two ways the server tells of a change.
INSTANTIATE_TEST_SUITE_P(ChangeNotices, ServedRunWalk, ::testing::Values(""));
INSTANTIATE_TEST_SUITE_P(OutOfBand, ServedRunWalk, ::testing::Values("--out-of-band"));
INSTANTIATE_TEST_SUITE_P(ChangeNotices, ServedCursorGone, ::testing::Values(""));
INSTANTIATE_TEST_SUITE_P(OutOfBand, ServedCursorGone, ::testing::Values("--out-of-band"));

}  // namespace
