// A client's cursor on the index ByOrt of a served table (several records
// share a town; the index has the counter flag, so each entry's whole key ends
// in a running number) while another client deletes, replaces or moves the
// record under it. The cursor's entry is its whole key with its record number:
// where that entry went, even where a new record of the same town took the
// freed number, the access that brings the change tells of it once (message
// 811), a read, lock, write or delete at the cursor finds no record (605) and
// touches nothing, and a step goes on from where the entry stood: DB_Next to
// the first entry after its whole key, DB_Pred to the last one before it.
// Where the cursor's entry stayed, it stays on it without a message, however
// the cursor was put there. Each suite runs with change notices and with
// out-of-band data, a ctest entry each.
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

using Ops = std::vector<std::vector<std::string>>;

// One row: what A makes, where B puts its cursor, what A changes while B
// waits, what B does then and what B and a fresh client find.
struct ServedPlaceCase {
    const char* why;
    Ops made;                        // A's records, "NAME ORT" pairs, one process each
    const char* index;               // B's index: "ByOrt" or "Kunde" (the main index)
    const char* place;               // how B puts its cursor there (kv_served_table cursor)
    const char* at;                  // the record B stands on then
    Ops change;                      // A's operations while B waits, one process each
    const char* actions;             // B's actions at the cursor then
    const char* did;                 // B's line after them, without its boxes
    int boxes;                       // boxes shown to B
    const char* gone;                // the key and index message 811 names; "" when it must not come
    std::vector<std::string> names;  // records a fresh client reads with lock while B still runs
    const char* reads;               // what it reads
};

// Written when it goes out of scope, so that a client waiting for the file
// ends even when a check gave up on the case.
struct GoFile {
    ~GoFile() { std::ofstream(path).put('1'); }
    std::string path;
};

class ServedCursorPlace : public ServedTables, public ::testing::WithParamInterface<std::string> {
protected:
    // The options every client of the table gives: ByOrt is the second index.
    static std::vector<std::string> ByOrt(std::vector<std::string> op)
    {
        op.insert(op.begin(), "--byort");
        return op;
    }
    // A's output line for an operation that did what it was asked.
    static std::string Done(const std::vector<std::string>& op)
    {
        if (op[0] == "create") {
            std::string line = "CREATED";
            for (size_t i = 1; i + 1 < op.size(); i += 2)
                line += " 1";
            return line;
        }
        return op[0] == "move" ? "MOVED 1 1" : "DELETED 1 1";
    }

    void Run(const ServedPlaceCase& c)
    {
        SCOPED_TRACE(std::string(c.why) + ": " + c.index + " " + c.place + ", then " + c.actions);
        kvtest::TempDir tables, driveA, driveB, driveC;
        wirepeer::TestServer server(WithTables(NoticeKnobs(GetParam()), tables));
        ASSERT_GT(server.port(), 0);
        clientPort_ = server.port();
        for (const std::vector<std::string>& records : c.made) {
            std::vector<std::string> op = {"create"};
            op.insert(op.end(), records.begin(), records.end());
            ASSERT_EQ(Client("PC 1", driveA, ByOrt(op)), Done(op));
        }
        const std::string outB = driveB.str() + "/cursor.txt";
        GoFile go{driveB.str() + "/go"}, end{driveB.str() + "/end"};
        const pid_t b =
            Spawn("PC 2", driveB, ByOrt({"cursor", c.index, c.place, go.path, c.actions, end.path, KV_LANGUAGE_SOURCE}),
                  outB);
        ASSERT_TRUE(WaitForOutput(outB, "AT ")) << kvtest::ReadWholeFile(outB);
        ASSERT_NE(kvtest::ReadWholeFile(outB).find(std::string("AT 1 ") + c.at + "\n"), std::string::npos)
            << kvtest::ReadWholeFile(outB);
        for (const std::vector<std::string>& op : c.change)
            EXPECT_EQ(Client("PC 1", driveA, ByOrt(op)), Done(op));
        std::ofstream(go.path).put('1');
        ASSERT_TRUE(WaitForOutput(outB, "DID ")) << kvtest::ReadWholeFile(outB);
        const std::string text = kvtest::ReadWholeFile(outB);
        const size_t did = text.find("DID ");
        EXPECT_EQ(text.substr(did, text.find('\n', did) - did),
                  std::string("DID ") + c.did + " BOXES " + std::to_string(c.boxes))
            << text;
        // Message 811 once, naming the key B stood on and its index; none
        // where the cursor's entry stayed.
        const std::string message = "nicht mehr vorhanden: er wurde";
        const size_t first = text.find(message);
        if (*c.gone) {
            EXPECT_NE(text.find(std::string("Der Datensatz ") + c.gone + " " + message), std::string::npos) << text;
            if (first != std::string::npos) {
                EXPECT_EQ(text.find(message, first + 1), std::string::npos) << "811 once: " << text;
            }
        } else {
            EXPECT_EQ(first, std::string::npos) << text;
        }
        // B holds no lock (a fresh client locks every record while B still
        // runs), and the table is as A left it, changed by B only where B's
        // cursor stayed on its entry.
        std::vector<std::string> reads = {"lockreads"};
        reads.insert(reads.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(Client("PC 3", driveC, ByOrt(reads)), c.reads) << server.LogText();
        std::ofstream(end.path).put('1');
        EXPECT_EQ(kvtest::WaitForExit(b, std::chrono::seconds(60)), c.boxes ? 5 : 0) << kvtest::ReadWholeFile(outB);
        clientPort_ = 0;
    }
};

// A1, A2 and A3 made by one process (running numbers 1, 2, 3), so that ByOrt
// holds Aachen+1 (A1), Bonn+3 (A3), Koeln+2 (A2).
const Ops kTrio = {{"A1", "Aachen", "A2", "Koeln", "A3", "Bonn"}};
// The last entry of ByOrt is a Bonn that is not A3: A1 Aachen+1, A2 Aalen+2,
// A4 Bonn+3 from one process, then A0 Aalen+1 and A3 Bonn+2 (made last, so
// that the next new record takes its number) from another. ByOrt: A1, A0, A2,
// A3, A4; a count, DB_Last and the ordinal 4 leave B on A3 with A4's key.
const Ops kTrioKept = {{"A1", "Aachen", "A2", "Aalen", "A4", "Bonn"}, {"A0", "Aalen", "A3", "Bonn"}};
// A deletes A3 and a new process of A makes T2 in A3's town: T2 takes A3's
// number under the whole key Bonn+1, which sorts before A3's Bonn+3 (Bonn+2
// in kTrioKept).
const Ops kReplace = {{"delete", "A3"}, {"create", "T2", "Bonn"}};
// The same, T2 in another town.
const Ops kOther = {{"delete", "A3"}, {"create", "T2", "Neu"}};
const Ops kDelete = {{"delete", "A3"}};
// A3 moves out of the Bonn run; its new entry Trier+1 is the last of ByOrt.
const Ops kMove = {{"move", "A3", "Trier"}};

const char* const kGoneOrt = "'Bonn' ist im Index 'ByOrt'";
const std::vector<std::string> kTrioNames = {"A3", "T2", "A1", "A2"};
const char* const kReplaced = "READS 0  | 1 Bonn | 1 Aachen | 1 Koeln";
const std::vector<std::string> kKeptNames = {"A3", "T2", "A4", "A2"};
const char* const kKeptReplaced = "READS 0  | 1 Bonn | 1 Bonn | 1 Aalen";

class ServedCursorEntry : public ServedCursorPlace {};

// B stands on A3 of ByOrt, put there by steps, by a keyed read of "Bonn", by
// a count and its ordinal, or with the key of another entry kept from DB_Last;
// A replaces A3 by T2 of the same town, which takes A3's number. Nothing at
// B's cursor reads, locks, writes or deletes T2, and B's steps go on from
// A3's place (T2 being the entry before it). Where T2 is of another town,
// where A3 is only deleted, or where it moved to another town, the same holds;
// on the main index A3's move leaves B's cursor on A3 without a message.
TEST_P(ServedCursorEntry, NothingAtACursorWhoseEntryWentReachesARecordOfItsKeyThatTookItsNumber)
{
    const ServedPlaceCase cases[] = {
        {"T2 of A3's town", kTrio, "ByOrt", "steps:A3", "A3", kReplace, "sync,next,next", "1 | 1 A2 | 183 -", 1,
         kGoneOrt, kTrioNames, kReplaced},
        {"T2 of A3's town", kTrio, "ByOrt", "read:Bonn", "A3", kReplace, "sync,pred,pred", "1 | 1 T2 | 1 A1", 1,
         kGoneOrt, kTrioNames, kReplaced},
        {"T2 of A3's town", kTrio, "ByOrt", "go:2", "A3", kReplace, "get", "605 A3 0", 1, kGoneOrt, kTrioNames,
         kReplaced},
        {"T2 of A3's town", kTrio, "ByOrt", "steps:A3", "A3", kReplace, "lockget", "605 A3 0", 1, kGoneOrt, kTrioNames,
         kReplaced},
        {"T2 of A3's town", kTrio, "ByOrt", "read:Bonn", "A3", kReplace, "update", "605 A3 0", 1, kGoneOrt, kTrioNames,
         kReplaced},
        {"T2 of A3's town", kTrio, "ByOrt", "go:2", "A3", kReplace, "delete", "605 A3 0", 1, kGoneOrt, kTrioNames,
         kReplaced},
        {"T2 of A3's town", kTrio, "ByOrt", "steps:A3", "A3", kReplace, "lock", "605 A3 0", 2, kGoneOrt, kTrioNames,
         kReplaced},
        // Every access after the one that told of it finds no record either,
        // without telling again.
        {"T2 of A3's town, one access after another", kTrio, "ByOrt", "go:2", "A3", kReplace,
         "get,lockget,update,delete,lock,next", "605 A3 0 | 605 A3 0 | 605 A3 0 | 605 A3 0 | 605 A3 0 | 1 A2", 2,
         kGoneOrt, kTrioNames, kReplaced},
        // The cursor kept A4's key (Bonn+3) from DB_Last: its entry is A3's
        // (Bonn+2), whose place the steps go on from.
        {"T2 of A3's town, kept key", kTrioKept, "ByOrt", "kept:4", "A3", kReplace, "sync,next,next",
         "1 | 1 A4 | 183 -", 1, kGoneOrt, kKeptNames, kKeptReplaced},
        {"T2 of A3's town, kept key", kTrioKept, "ByOrt", "kept:4", "A3", kReplace, "sync,pred,pred", "1 | 1 T2 | 1 A2",
         1, kGoneOrt, kKeptNames, kKeptReplaced},
        {"T2 of A3's town, kept key", kTrioKept, "ByOrt", "kept:4", "A3", kReplace, "update", "605 A3 0", 1, kGoneOrt,
         kKeptNames, kKeptReplaced},
        {"T2 of another town", kTrio, "ByOrt", "go:2", "A3", kOther, "update", "605 A3 0", 1, kGoneOrt, kTrioNames,
         "READS 0  | 1 Neu | 1 Aachen | 1 Koeln"},
        {"T2 of another town", kTrio, "ByOrt", "go:2", "A3", kOther, "sync,next,next", "1 | 1 A2 | 1 T2", 1, kGoneOrt,
         kTrioNames, "READS 0  | 1 Neu | 1 Aachen | 1 Koeln"},
        {"A3 deleted", kTrio, "ByOrt", "steps:A3", "A3", kDelete, "sync,pred,pred", "1 | 1 A1 | 183 -", 1, kGoneOrt,
         kTrioNames, "READS 0  | 0  | 1 Aachen | 1 Koeln"},
        {"A3 deleted", kTrio, "ByOrt", "read:Bonn", "A3", kDelete, "lock", "605 A3 0", 2, kGoneOrt, kTrioNames,
         "READS 0  | 0  | 1 Aachen | 1 Koeln"},
        // A3 is still there, under another key: the cursor's entry went all
        // the same, and a step meets A3 again at its new place.
        {"A3 moved", kTrio, "ByOrt", "go:2", "A3", kMove, "sync,next,next", "1 | 1 A2 | 1 A3", 1, kGoneOrt, kTrioNames,
         "READS 1 Trier | 0  | 1 Aachen | 1 Koeln"},
        {"A3 moved", kTrio, "ByOrt", "steps:A3", "A3", kMove, "lockget", "605 A3 0", 1, kGoneOrt, kTrioNames,
         "READS 1 Trier | 0  | 1 Aachen | 1 Koeln"},
        // On the main index A3's entry stays: B reads and writes A3.
        {"A3 moved, main index", kTrio, "Kunde", "read:A3", "A3", kMove, "get,update", "1 A3 0 | 1 A3 1", 0, "",
         kTrioNames, "READS 1 Bneu | 0  | 1 Aachen | 1 Koeln"},
        // On the main index T2 sorts behind A3.
        {"T2 of A3's town, main index", kTrio, "Kunde", "go:3", "A3", kReplace, "sync,next,pred,pred",
         "1 | 1 T2 | 1 A2 | 1 A1", 1, "'A3' ist im Index 'Kunde'", kTrioNames, kReplaced},
    };
    for (const ServedPlaceCase& c : cases)
        Run(c);
}

// A00 Aachen, R01..R05 Bonn and R06 Koeln from one process: ByOrt holds the
// Bonn run R01..R05 in the order they were made, A00 before it, R06 after.
const Ops kRun = {
    {"A00", "Aachen", "R01", "Bonn", "R02", "Bonn", "R03", "Bonn", "R04", "Bonn", "R05", "Bonn", "R06", "Koeln"}};
// Without R06: the last entry of ByOrt is R05, of R03's town.
const Ops kRunKept = {{"A00", "Aachen", "R01", "Bonn", "R02", "Bonn", "R03", "Bonn", "R04", "Bonn", "R05", "Bonn"}};
const std::vector<std::string> kRunNames = {"R02", "R03", "R04"};
// A deletes R03, or moves it to R06's town.
const Ops kDeleteR03 = {{"delete", "R03"}};
const Ops kMoveR03 = {{"move", "R03", "Koeln"}};
// R07 made by a new process: its whole key Bonn+1 comes first in the run.
const Ops kAddR07 = {{"create", "R07", "Bonn"}};
const char* const kBackAndForth = "sync,next,next,pred,pred";
const char* const kFromR03 = "1 | 1 R04 | 1 R05 | 1 R04 | 1 R02";
const char* const kR03Gone = "READS 1 Bonn | 0  | 1 Bonn";
const std::vector<std::string> kAddedNames = {"R02", "R03", "R04", "R07"};

class ServedCursorRun : public ServedCursorPlace {};

// B stands on R03 inside the Bonn run (by a count and its ordinal, with the
// key of another entry of the run kept from DB_Last, by steps, on the main
// index) and A deletes R03 or moves it out of the run: after message 811 the
// steps go on from R03's place, R04, R05, R04, R02, whichever way B got
// there. Where A only adds a record to the run ahead of B, B's cursor stays on
// R03, without a message.
TEST_P(ServedCursorRun, StepsFromACursorWhoseEntryWentGoOnFromItsPlaceInTheRun)
{
    const ServedPlaceCase cases[] = {
        {"R03 deleted", kRun, "ByOrt", "go:4", "R03", kDeleteR03, kBackAndForth, kFromR03, 1, kGoneOrt, kRunNames,
         kR03Gone},
        {"R03 deleted, kept key", kRunKept, "ByOrt", "kept:4", "R03", kDeleteR03, kBackAndForth, kFromR03, 1, kGoneOrt,
         kRunNames, kR03Gone},
        {"R03 deleted", kRun, "ByOrt", "steps:R03", "R03", kDeleteR03, kBackAndForth, kFromR03, 1, kGoneOrt, kRunNames,
         kR03Gone},
        {"R03 deleted, main index", kRun, "Kunde", "go:4", "R03", kDeleteR03, kBackAndForth, kFromR03, 1,
         "'R03' ist im Index 'Kunde'", kRunNames, kR03Gone},
        // R03's new entry Koeln+1 sorts before R06's Koeln+7.
        {"R03 moved", kRun, "ByOrt", "go:4", "R03", kMoveR03, "sync,next,next,next,next",
         "1 | 1 R04 | 1 R05 | 1 R03 | 1 R06", 1, kGoneOrt, kRunNames, "READS 1 Bonn | 1 Koeln | 1 Bonn"},
        // R03's entry stays, its ordinal moved by one: no message, B steps
        // from R03 and reads and writes it.
        {"R07 added", kRunKept, "ByOrt", "kept:4", "R03", kAddR07, "sync,next,pred,pred", "1 | 1 R04 | 1 R03 | 1 R02",
         0, "", kAddedNames, "READS 1 Bonn | 1 Bonn | 1 Bonn | 1 Bonn"},
        {"R07 added", kRun, "ByOrt", "go:4", "R03", kAddR07, "get,update", "1 R03 0 | 1 R03 1", 0, "", kAddedNames,
         "READS 1 Bonn | 1 Bneu | 1 Bonn | 1 Bonn"},
    };
    for (const ServedPlaceCase& c : cases)
        Run(c);
}

// A ctest entry each, for the two ways the server tells of a change.
INSTANTIATE_TEST_SUITE_P(ChangeNotices, ServedCursorEntry, ::testing::Values(""));
INSTANTIATE_TEST_SUITE_P(OutOfBand, ServedCursorEntry, ::testing::Values("--out-of-band"));
INSTANTIATE_TEST_SUITE_P(ChangeNotices, ServedCursorRun, ::testing::Values(""));
INSTANTIATE_TEST_SUITE_P(OutOfBand, ServedCursorRun, ::testing::Values("--out-of-band"));

}  // namespace
