// Two clients on one table served by the test server (--tables), each its own
// process with the server client's storage services installed
// (kv_served_table): A defines the table, opens it in server mode and creates
// a record; B opens the same table and reads the record by its key; a record
// B creates while A has the table open reaches A with A's next access. A
// record lock of A reaches the server with A's access end and comes to B in
// the lock list of B's access: B's lock is refused naming A, until A releases
// it. A transaction that A rolls back leaves the server's files as they were.
// A refused access names its holder to the caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/campaign_size.h"
#include "support/child.h"
#include "support/tempdir.h"
#include "tables/server/served_tables.h"

using namespace servedtest;

namespace {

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
    ASSERT_TRUE(WaitForOutput(outA, "HELD")) << kvtest::ReadWholeFile(outA);
    ASSERT_NE(kvtest::ReadWholeFile(outA).find("HELD 1"), std::string::npos) << kvtest::ReadWholeFile(outA);
    EXPECT_EQ(Client("PC 2", driveB_, {"create", "Schulz", "Koeln"}), "CREATED 1");

    std::ofstream(go).put('1');
    EXPECT_EQ(kvtest::WaitForExit(a, std::chrono::seconds(60)), 0) << kvtest::ReadWholeFile(outA);
    EXPECT_EQ(Line(kvtest::ReadWholeFile(outA)), "SEEN 1 Koeln");
    EXPECT_TRUE(server_.HasLine("ACCESS mode=4 table=0 kind=2"));
}

}  // namespace

namespace {

// A holds Meier locked (taken from its access's lock list, sent with its
// access end); B's lock of Meier is refused and names A (its computer name
// as the user sees it: control characters masked, cut to 30 characters);
// B's lock of Schulz is granted; once A released Meier, B gets it.
TEST_F(ServedTables, ARecordLockIsRefusedNamingTheHolderUntilItIsReleased)
{
    ASSERT_GT(server_.port(), 0);
    const std::string nameA = "PC 1\x07vorne an der Kasse im Laden links";
    ASSERT_EQ(Client(nameA, driveA_, {"create", "Meier", "Bonn"}), "CREATED 1");
    ASSERT_EQ(Client(nameA, driveA_, {"create", "Schulz", "Koeln"}), "CREATED 1");

    const std::string go1 = driveA_.str() + "/go1", go2 = driveA_.str() + "/go2";
    const std::string outA = driveA_.str() + "/held.txt";
    const pid_t a = Spawn(nameA, driveA_, {"lockfree", "Meier", go1, go2}, outA);
    ASSERT_TRUE(WaitForOutput(outA, "HELD")) << kvtest::ReadWholeFile(outA);
    ASSERT_NE(kvtest::ReadWholeFile(outA).find("HELD 1"), std::string::npos) << kvtest::ReadWholeFile(outA);
    // A's access end named the record in its lock list.
    const std::string meier = LockedRecord();
    ASSERT_FALSE(meier.empty()) << Dump();

    // Refused, the holder in the lock-holder record and in the question the
    // user is asked (display mode 0; answered "no").
    const std::string outB = driveB_.str() + "/out.txt";
    const std::string refused = Client("PC 2", driveB_, {"lock", "Meier", "0", KV_LANGUAGE_SOURCE});
    const std::string shown = kvtest::ReadWholeFile(outB);
    const std::string masked = "PC 1?vorne an der Kasse im Lad";  // 30 characters
    ASSERT_EQ(refused.substr(0, 7), "LOCK 2 ") << refused;
    const std::string number = refused.substr(7, refused.find('|') - 7);
    EXPECT_GT(std::atoi(number.c_str()), 0) << refused;
    EXPECT_EQ(refused.substr(0, refused.rfind('|')), "LOCK 2 " + number + "|" + masked) << refused;
    // The computer number as the question shows it: two digits at least.
    const std::string padded = number.size() < 2 ? "0" + number : number;
    EXPECT_NE(
        shown.find("wird zur Zeit von einem anderen Benutzer verwendet.\r\n\r\nRechner: " + padded + masked + "\r\n"),
        std::string::npos)
        << shown;
    EXPECT_EQ(shown.find('\x07'), std::string::npos);
    EXPECT_TRUE(server_.HasLine("LOCKLIST table=0 entries=1 first=" + meier + " holder=" + nameA.substr(0, 30)))
        << Dump();

    EXPECT_EQ(Client("PC 2", driveB_, {"lock", "Schulz"}).substr(0, 7), "LOCK 1 ");

    std::ofstream(go1).put('1');
    ASSERT_TRUE(WaitForOutput(outA, "RELEASED")) << kvtest::ReadWholeFile(outA);
    // The release (command 13) is not answered: B asks once the server took it.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return server_.HasLine("RELEASE table=0 record=" + meier); })) << Dump();
    EXPECT_EQ(Client("PC 2", driveB_, {"lock", "Meier"}).substr(0, 7), "LOCK 1 ");

    std::ofstream(go2).put('1');
    EXPECT_EQ(kvtest::WaitForExit(a, std::chrono::seconds(60)), 0) << kvtest::ReadWholeFile(outA);
}

// B stands on Berta in the list of the main index (place 2 of Anna, Berta,
// Carl, Dora) and waits; A changes another record's key (Dora becomes Aaron, so
// Berta moves to place 3) or deletes Berta. B's next access of the server
// brings A's index change and carries B's record as key data: after a rename
// B's cursor is back on Berta (read with lock, place 3, the next one Carl, no
// box); after the delete message 811 names Berta and the index, and the next
// step goes on from Berta's key to Carl.
TEST_F(ServedTables, TheListCursorComesBackOnItsRecordAfterAnotherClientsChange)
{
    ASSERT_GT(server_.port(), 0);
    struct Case {
        std::vector<std::string> change;  // A's operation
        std::string changed;              // its output line
        std::string now;                  // B's locked read and place after the change ("" not checked)
        bool box811;                      // message 811 shown to B
    };
    const Case cases[] = {
        // Another record's key changes: B's record moves one place down.
        {{"rename", "Dora", "Aaron"}, "RENAMED 1 1", "NOW 1 Berta 3 ", false},
        // B's record is gone: 811, and the step goes on after its key.
        {{"delete", "Berta"}, "DELETED 1 1", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changed);
        kvtest::TempDir tables, driveA, driveB;
        wirepeer::TestServer server({"--tables=" + tables.str()});
        ASSERT_GT(server.port(), 0);
        clientPort_ = server.port();
        for (const char* name : {"Anna", "Berta", "Carl", "Dora"})
            ASSERT_EQ(Client("PC 1", driveA, {"create", name, "Bonn"}), "CREATED 1");
        const std::string go = driveB.str() + "/go", outB = driveB.str() + "/listpos.txt";
        const pid_t b = Spawn("PC 2", driveB, {"listpos", "Berta", go, KV_LANGUAGE_SOURCE}, outB);
        ASSERT_TRUE(WaitForOutput(outB, "AT ")) << kvtest::ReadWholeFile(outB);
        EXPECT_NE(kvtest::ReadWholeFile(outB).find("AT 1 2\n"), std::string::npos) << kvtest::ReadWholeFile(outB);
        EXPECT_EQ(Client("PC 1", driveA, c.change), c.changed);
        std::ofstream(go).put('1');
        EXPECT_EQ(kvtest::WaitForExit(b, std::chrono::seconds(60)), 0) << kvtest::ReadWholeFile(outB);
        const std::string text = kvtest::ReadWholeFile(outB);
        const size_t now = text.find("NOW ");
        ASSERT_NE(now, std::string::npos) << text;
        EXPECT_EQ(text.substr(now, c.now.size()), c.now) << text;
        EXPECT_NE(text.find("NEXT 1 Carl", now), std::string::npos) << text;
        const size_t gone = text.find("Der Datensatz 'Berta");
        EXPECT_EQ(gone != std::string::npos, c.box811) << text;
        if (c.box811) {
            EXPECT_NE(text.find("nicht mehr vorhanden", gone), std::string::npos) << text;
            EXPECT_EQ(text.find("Der Datensatz 'Berta", gone + 1), std::string::npos) << "811 once: " << text;
        } else {
            EXPECT_NE(text.find("BOXES 0"), std::string::npos) << text;
        }
    }
    clientPort_ = 0;
}

// As above, but B's next access of the server is a held performance or write
// access (a record list that takes its table for a page): it carries B's
// record as key data. After A's rename B's cursor is back on Berta (place 3)
// and the next step inside the access reads Carl; after A's delete the access
// itself tells B with message 811 that Berta is gone, and the next step goes on
// from Berta's key to Carl.
TEST_F(ServedTables, AHeldAccessPutsTheListCursorBackOnItsRecordAfterAnotherClientsChange)
{
    struct Case {
        const char* access;
        std::vector<std::string> change;  // A's operation
        std::string changed;              // its output line
        std::string held;                 // B's line from the access on
        bool box811;
    };
    const Case cases[] = {
        {"perf", {"rename", "Dora", "Aaron"}, "RENAMED 1 1", "HELD 1 3 NEXT 1 Carl BOXES 0", false},
        {"write", {"rename", "Dora", "Aaron"}, "RENAMED 1 1", "HELD 1 3 NEXT 1 Carl BOXES 0", false},
        {"perf", {"delete", "Berta"}, "DELETED 1 1", "NEXT 1 Carl", true},
        {"write", {"delete", "Berta"}, "DELETED 1 1", "NEXT 1 Carl", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.access) + " " + c.changed);
        kvtest::TempDir tables, driveA, driveB;
        wirepeer::TestServer server({"--tables=" + tables.str()});
        ASSERT_GT(server.port(), 0);
        clientPort_ = server.port();
        for (const char* name : {"Anna", "Berta", "Carl", "Dora"})
            ASSERT_EQ(Client("PC 1", driveA, {"create", name, "Bonn"}), "CREATED 1");
        const std::string go = driveB.str() + "/go", outB = driveB.str() + "/listhold.txt";
        const pid_t b = Spawn("PC 2", driveB, {"listhold", "Berta", go, c.access, KV_LANGUAGE_SOURCE}, outB);
        ASSERT_TRUE(WaitForOutput(outB, "AT ")) << kvtest::ReadWholeFile(outB);
        EXPECT_NE(kvtest::ReadWholeFile(outB).find("AT 1 2\n"), std::string::npos) << kvtest::ReadWholeFile(outB);
        EXPECT_EQ(Client("PC 1", driveA, c.change), c.changed);
        std::ofstream(go).put('1');
        EXPECT_EQ(kvtest::WaitForExit(b, std::chrono::seconds(60)), 0) << kvtest::ReadWholeFile(outB);
        const std::string text = kvtest::ReadWholeFile(outB);
        EXPECT_NE(text.find(c.held), std::string::npos) << text;
        const size_t gone = text.find("Der Datensatz 'Berta");
        EXPECT_EQ(gone != std::string::npos, c.box811) << text;
        if (c.box811) {
            EXPECT_NE(text.find("nicht mehr vorhanden", gone), std::string::npos) << text;
        }
    }
    clientPort_ = 0;
}

// A second client's open loads the served images and does not rebuild the
// indexes from them: its locked read sends back its lock list and no bytes,
// and the server's files stay as they were.
TEST_F(ServedTables, AnOpenAndALockedReadWriteNothingBack)
{
    ASSERT_GT(server_.port(), 0);
    ASSERT_EQ(Client("PC 1", driveA_, {"create", "Meier", "Bonn"}), "CREATED 1");
    const std::map<std::string, std::string> before = ServerFiles();
    const size_t written = Lines("STORING ");
    EXPECT_EQ(Client("PC 2", driveB_, {"lock", "Meier"}).substr(0, 7), "LOCK 1 ");
    EXPECT_FALSE(LockedRecord().empty()) << Dump();
    EXPECT_EQ(Lines("STORING "), written) << Dump();
    EXPECT_TRUE(ServerFiles() == before);
}

// A client that ends holding a lock (its locks taken from the lock list are
// released by no command of their own) leaves it with its logoff.
TEST_F(ServedTables, TheLocksOfAClientGoWithItsSession)
{
    ASSERT_GT(server_.port(), 0);
    ASSERT_EQ(Client("PC 1", driveA_, {"create", "Meier", "Bonn"}), "CREATED 1");
    EXPECT_EQ(Client("PC 1", driveA_, {"lock", "Meier"}).substr(0, 7), "LOCK 1 ");
    ASSERT_FALSE(LockedRecord().empty()) << Dump();
    EXPECT_EQ(Client("PC 2", driveB_, {"lock", "Meier"}).substr(0, 7), "LOCK 1 ") << Dump();
}

// A writes a record inside a transaction and leaves it by an exception: the
// rollback fetches the server's images again, A no longer finds the record,
// the server's files are as before and B does not see it.
TEST_F(ServedTables, ARolledBackTransactionLeavesTheServerCopyAsItWas)
{
    ASSERT_GT(server_.port(), 0);
    ASSERT_EQ(Client("PC 1", driveA_, {"create", "Meier", "Bonn"}), "CREATED 1");
    const std::map<std::string, std::string> before = ServerFiles();
    ASSERT_FALSE(before.empty());

    const std::string out = driveA_.str() + "/rollback.txt";
    const pid_t a = Spawn("PC 1", driveA_, {"rollback", "Schulz", "Koeln"}, out);
    EXPECT_EQ(kvtest::WaitForExit(a, std::chrono::seconds(60)), 0) << kvtest::ReadWholeFile(out);
    const std::string text = kvtest::ReadWholeFile(out);
    EXPECT_NE(text.find("CREATED 1"), std::string::npos) << text;
    EXPECT_NE(text.find("AFTER 0"), std::string::npos) << text;
    EXPECT_TRUE(server_.HasLine("ACCESS mode=9")) << Dump();

    EXPECT_TRUE(ServerFiles() == before);
    EXPECT_EQ(Client("PC 2", driveB_, {"read", "Schulz"}), "READ 0 ");
    EXPECT_EQ(Client("PC 2", driveB_, {"read", "Meier"}), "READ 1 Bonn");
}

// A plain read is granted from the local shortcut while the table is fresh
// (B opens it with a freshness period of 3 s): it sends nothing and does not
// see the record A made meanwhile. Once the period is over B's plain read asks
// the server again and finds A's record.
TEST_F(ServedTables, APlainReadIsGrantedLocallyWhileFreshAndAsksTheServerAfterwards)
{
    ASSERT_GT(server_.port(), 0);
    ASSERT_EQ(Client("PC 1", driveA_, {"create", "Meier", "Bonn"}), "CREATED 1");
    // A waits with the table open, so that its write follows B's first read
    // closely.
    const std::string goA = driveA_.str() + "/go", outA = driveA_.str() + "/createon.txt";
    const pid_t a = Spawn("PC 1", driveA_, {"createon", goA, "Schulz", "Koeln"}, outA);
    ASSERT_TRUE(WaitForOutput(outA, "READY")) << kvtest::ReadWholeFile(outA);
    const std::string goB = driveB_.str() + "/go", outB = driveB_.str() + "/stale.txt";
    const pid_t b = Spawn("PC 2", driveB_, {"stale", "Schulz", goB, "3"}, outB);
    ASSERT_TRUE(WaitForOutput(outB, "FIRST")) << kvtest::ReadWholeFile(outB);

    std::ofstream(goA).put('1');
    ASSERT_TRUE(WaitForOutput(outA, "CREATED")) << kvtest::ReadWholeFile(outA);
    std::ofstream(goB).put('1');
    EXPECT_EQ(kvtest::WaitForExit(b, std::chrono::seconds(60)), 0) << kvtest::ReadWholeFile(outB);
    EXPECT_EQ(kvtest::WaitForExit(a, std::chrono::seconds(60)), 0) << kvtest::ReadWholeFile(outA);
    EXPECT_EQ(Line(kvtest::ReadWholeFile(outA)), "CREATED 1");

    // Each line: "<tag> <result> <ort> sent=<packets>".
    const std::string text = kvtest::ReadWholeFile(outB);
    const auto line = [&](const std::string& tag) {
        const size_t at = text.find(tag + " ");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_EQ(line("FIRST").substr(0, 8), "FIRST 0 ") << text;
    EXPECT_EQ(line("FRESH"), "FRESH 0  sent=0") << text;
    const std::string later = line("LATER");
    EXPECT_EQ(later.substr(0, 14), "LATER 1 Koeln ") << text;
    EXPECT_NE(later, "LATER 1 Koeln sent=0") << text;
    EXPECT_NE(later.find(" sent="), std::string::npos) << text;
}

// A test server started on a folder that an earlier one filled serves its
// records: reads find them, and a new record joins them (none is orphaned).
TEST_F(ServedTables, AServerRestartedOnItsFolderServesTheRecordsOfTheEarlierRun)
{
    ASSERT_GT(server_.port(), 0);
    ASSERT_EQ(Client("PC 1", driveA_, {"create", "Meier", "Bonn"}), "CREATED 1");
    ASSERT_EQ(Client("PC 1", driveA_, {"create", "Schulz", "Koeln"}), "CREATED 1");
    wirepeer::TestServer again({"--tables=" + tables_.str()});
    ASSERT_GT(again.port(), 0);
    clientPort_ = again.port();
    EXPECT_EQ(Client("PC 2", driveB_, {"read", "Meier"}), "READ 1 Bonn");
    EXPECT_EQ(Client("PC 2", driveB_, {"create", "Abel", "Ulm"}), "CREATED 1");
    EXPECT_EQ(Client("PC 3", driveA_, {"read", "Schulz"}), "READ 1 Koeln");
    EXPECT_EQ(Client("PC 3", driveA_, {"read", "Abel"}), "READ 1 Ulm");
    clientPort_ = 0;
}

// Index images of the server's folder with their stored words: an index to
// be rebuilt, and damage that only a rebuild mends. `check` marks each index
// to be served as one to rebuild (kind 5); `fill` overwrites each image behind
// its first bytes (a tree that holds no record, or nodes that do not check).
void PlantIndexFault(const std::string& folder, bool check, uint8_t fill)
{
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string path = e.path().string();
        if (path.size() < 4 || path.compare(path.size() - 4, 4, ".idx") != 0)
            continue;
        std::string bytes = kvtest::ReadWholeFile(path);
        for (size_t i = 35; i < bytes.size(); ++i)
            bytes[i] = char(fill);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        if (check) {
            std::string words = kvtest::ReadWholeFile(path + ".words");
            ASSERT_EQ(words.size(), 17u) << path;
            words[16] = 1;
            std::ofstream(path + ".words", std::ios::binary | std::ios::trunc) << words;
        }
    }
}

// An index that the server sends to be rebuilt (kind 5) over an image whose
// tree holds none of the records: the open rebuilds it from the data (asking
// for the long write that the rebuild needs), so the reads find the records,
// and the rebuilt index reaches the server for the next client.
TEST_F(ServedTables, AnIndexServedToBeRebuiltIsRebuiltAtTheOpen)
{
    ASSERT_GT(server_.port(), 0);
    ASSERT_EQ(Client("PC 1", driveA_, {"create", "Meier", "Bonn"}), "CREATED 1");
    ASSERT_EQ(Client("PC 1", driveA_, {"create", "Schulz", "Koeln"}), "CREATED 1");
    PlantIndexFault(tables_.str(), true, 0);
    wirepeer::TestServer again({"--tables=" + tables_.str()});
    ASSERT_GT(again.port(), 0);
    clientPort_ = again.port();
    EXPECT_EQ(Client("PC 2", driveB_, {"read", "Meier"}), "READ 1 Bonn");
    EXPECT_EQ(Client("PC 3", driveA_, {"read", "Schulz"}), "READ 1 Koeln");
    EXPECT_EQ(Client("PC 3", driveA_, {"read", "Abel"}), "READ 0 ");
    clientPort_ = 0;
}

// An index image whose nodes do not check, served as it stands: the read
// that meets it says so (error 162 naming the table, not a silent "not
// found"), the damaged index goes back to the server to be rebuilt, and the
// next client's open rebuilds it from the data.
TEST_F(ServedTables, ADamagedIndexIsReportedByTheReadAndRebuiltForTheNextClient)
{
    ASSERT_GT(server_.port(), 0);
    ASSERT_EQ(Client("PC 1", driveA_, {"create", "Meier", "Bonn"}), "CREATED 1");
    ASSERT_EQ(Client("PC 1", driveA_, {"create", "Schulz", "Koeln"}), "CREATED 1");
    PlantIndexFault(tables_.str(), false, 0xA5);
    wirepeer::TestServer again({"--tables=" + tables_.str()});
    ASSERT_GT(again.port(), 0);
    clientPort_ = again.port();
    const std::string out = driveB_.str() + "/damaged.txt";
    const pid_t pid = Spawn("PC 2", driveB_, {"read", "Meier"}, out);
    EXPECT_EQ(kvtest::WaitForExit(pid, std::chrono::seconds(60)), 5) << "a box was shown";
    const std::string text = kvtest::ReadWholeFile(out);
    EXPECT_NE(text.find("162"), std::string::npos) << text;
    EXPECT_NE(text.find("KUNDE"), std::string::npos) << text;
    EXPECT_EQ(Client("PC 3", driveA_, {"read", "Schulz"}), "READ 1 Koeln");
    EXPECT_EQ(Client("PC 3", driveA_, {"read", "Meier"}), "READ 1 Bonn");
    clientPort_ = 0;
}

// The number of increments and creates of each racing client: small in the
// test command, thousands by hand (KV_SERVED_RACE_N).
int RaceCount() { return int(kvtest::CampaignCount("KV_SERVED_RACE_N", 20, 5)); }

// Lets two racing clients go at once when both have their table open (their
// start-up would otherwise keep them apart); nothing orders them afterwards.
void StartTogether(const std::string& outA, const std::string& outB, const std::string& go)
{
    kvtest::WaitUntil([&] {
        return kvtest::ReadWholeFile(outA).find("READY") != std::string::npos &&
               kvtest::ReadWholeFile(outB).find("READY") != std::string::npos;
    });
    std::ofstream(go).put('1');
}

// Two clients race, with no ordering between them, each N locked increments
// of one record: the lock and write accesses of the one keep the other's
// waiting (answered "in use" until the first access ended), so every
// increment is there.
TEST_F(ServedTables, TwoClientsRacingLockedIncrementsLoseNone)
{
    ASSERT_GT(server_.port(), 0);
    ASSERT_EQ(Client("PC 1", driveA_, {"create", "Zaehler", "Bonn"}), "CREATED 1");
    const std::string n = std::to_string(RaceCount());
    const std::string outA = driveA_.str() + "/inc.txt", outB = driveB_.str() + "/inc.txt";
    const std::string go = driveA_.str() + "/go";
    const pid_t a = Spawn("PC 1", driveA_, {"increment", "Zaehler", n, go}, outA);
    const pid_t b = Spawn("PC 2", driveB_, {"increment", "Zaehler", n, go}, outB);
    StartTogether(outA, outB, go);
    EXPECT_EQ(kvtest::WaitForExit(a, std::chrono::seconds(600)), 0) << kvtest::ReadWholeFile(outA);
    EXPECT_EQ(kvtest::WaitForExit(b, std::chrono::seconds(600)), 0) << kvtest::ReadWholeFile(outB);
    const std::string doneA = kvtest::ReadWholeFile(outA), doneB = kvtest::ReadWholeFile(outB);
    EXPECT_NE(doneA.find("INCREMENTED " + n + " "), std::string::npos) << doneA;
    EXPECT_NE(doneB.find("INCREMENTED " + n + " "), std::string::npos) << doneB;
    EXPECT_EQ(Client("PC 3", driveA_, {"betrag", "Zaehler"}), "BETRAG 1 " + std::to_string(2 * RaceCount()))
        << doneA << doneB;
}

// Two clients create N records each at the same time: every record is there.
TEST_F(ServedTables, TwoClientsRacingCreatesLoseNone)
{
    ASSERT_GT(server_.port(), 0);
    ASSERT_EQ(Client("PC 1", driveA_, {"create", "Meier", "Bonn"}), "CREATED 1");
    const std::string n = std::to_string(RaceCount());
    const std::string outA = driveA_.str() + "/many.txt", outB = driveB_.str() + "/many.txt";
    const std::string go = driveA_.str() + "/go";
    const pid_t a = Spawn("PC 1", driveA_, {"createmany", "A", n, go}, outA);
    const pid_t b = Spawn("PC 2", driveB_, {"createmany", "B", n, go}, outB);
    StartTogether(outA, outB, go);
    EXPECT_EQ(kvtest::WaitForExit(a, std::chrono::seconds(600)), 0) << kvtest::ReadWholeFile(outA);
    EXPECT_EQ(kvtest::WaitForExit(b, std::chrono::seconds(600)), 0) << kvtest::ReadWholeFile(outB);
    EXPECT_NE(kvtest::ReadWholeFile(outA).find("CREATEDMANY " + n), std::string::npos) << kvtest::ReadWholeFile(outA);
    EXPECT_NE(kvtest::ReadWholeFile(outB).find("CREATEDMANY " + n), std::string::npos) << kvtest::ReadWholeFile(outB);
    EXPECT_EQ(Client("PC 3", driveA_, {"count", "A", n}), "COUNT " + n);
    EXPECT_EQ(Client("PC 3", driveB_, {"count", "B", n}), "COUNT " + n);
    EXPECT_EQ(Client("PC 3", driveB_, {"read", "Meier"}), "READ 1 Bonn");
}

// The connection from client to server is cut (kv_cutproxy) with the n-th
// storing transfer the client sends, after the client wrote it and before
// the server read it; the create is reported done. The client resends what
// the reconnect shows the server lacks: the record is on the server. When
// the server refuses the reconnect (the session is gone), the box says that
// the last change was not stored, and it is not there: the client's report
// and the server's copy agree either way. When the reconnect's answer is cut
// on its way to the client (the reconnect fails, whether the server would
// have taken it or refused it), the box says that the last change may not
// be stored: a create reported done is on the server or the box says so.
struct CutCase {
    int storing;  // the storing transfer (counted from 1) whose part is cut
    bool refused;
    bool answerCut = false;  // the first reconnect's answer is cut at its byte 980
    int variant = 1;         // the proxy's choice of a reset or an orderly close
};
void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << "storing " << c.storing << (c.refused ? ", refused" : "") << (c.answerCut ? ", answer cut" : "")
        << ", variant " << c.variant;
}

class ServedTablesCut : public ServedTables, public ::testing::WithParamInterface<CutCase> {
protected:
    ServedTablesCut()
        : ServedTables(GetParam().refused ? std::vector<std::string>{"--refuse-reconnect=2"}
                                          : std::vector<std::string>{})
    {
    }
};

TEST_P(ServedTablesCut, AWriteReportedDoneIsOnTheServerOrTheBoxSaysItIsNot)
{
    ASSERT_GT(server_.port(), 0);
    kvtest::TempDir proxyDir;
    std::vector<std::string> proxyArgs = {std::string(KV_HELPER_DIR) + "/kv_cutproxy",
                                          "--target=" + std::to_string(server_.port()),
                                          "--cut-request=11:" + std::to_string(GetParam().storing),
                                          "--log=" + proxyDir.str() + "/proxy.log",
                                          "--idle=60000",
                                          "--variant=" + std::to_string(GetParam().variant)};
    if (GetParam().answerCut)
        proxyArgs.push_back("--fault=2:sc:cut:980");
    kvtest::ChildProcess proxy(proxyArgs, proxyDir.str(), proxyDir.str() + "/proxy.out");
    ASSERT_TRUE(proxy.ok());
    const std::string port = kvtest::WaitForLine(proxyDir.str() + "/proxy.out", "PORT ");
    ASSERT_FALSE(port.empty());
    clientPort_ = std::stoi(port);

    const std::string out = driveA_.str() + "/cut.txt";
    const pid_t a = Spawn("PC 1", driveA_, {"create", "Meier", "Bonn"}, out);
    const int rc = kvtest::WaitForExit(a, std::chrono::seconds(120));
    const std::string text = kvtest::ReadWholeFile(out);
    // A that ended without its logoff (its reconnect refused, or its answer
    // cut) leaves its session on the server, with the hold of its write
    // access, until the session limit: A has ended, and the server's clock is
    // moved past the limit.
    if (rc != 0)
        server_.AdvanceSessionClock(kSessionLimitMs + 1000);
    ASSERT_NE(kvtest::ReadWholeFile(proxyDir.str() + "/proxy.log").find("CUT cs request=11"), std::string::npos)
        << text;
    clientPort_ = 0;
    const std::string onServer = Client("PC 2", driveB_, {"read", "Meier"});
    const bool notStored = text.find("Die letzte Änderung wurde nicht auf dem Korvandi-Datenbankserver gespeichert") !=
                               std::string::npos ||
                           text.find("Die letzte Änderung wurde möglicherweise nicht") != std::string::npos;
    if (GetParam().answerCut) {
        EXPECT_NE(rc, 0) << text;
        EXPECT_NE(kvtest::ReadWholeFile(proxyDir.str() + "/proxy.log").find("CONN 2 CUT sc at=980"), std::string::npos)
            << text;
        EXPECT_NE(text.find("dabei trat beim Empfang"), std::string::npos) << text;
        if (text.find("CREATED 1") != std::string::npos && onServer != "READ 1 Bonn") {
            EXPECT_TRUE(notStored) << text << Dump();
        }
    } else if (GetParam().refused) {
        EXPECT_NE(rc, 0) << text;
        // A cut before the create's own storing leaves nothing to say; one
        // with it must say so.
        if (text.find("CREATED 1") != std::string::npos) {
            EXPECT_TRUE(notStored) << text << Dump();
        }
        EXPECT_EQ(onServer, "READ 0 ") << text << Dump();
    } else {
        EXPECT_EQ(rc, 0) << text << Dump();
        EXPECT_NE(text.find("CREATED 1"), std::string::npos) << text;
        EXPECT_FALSE(notStored) << text;
        EXPECT_EQ(onServer, "READ 1 Bonn") << text << Dump();
    }
}

INSTANTIATE_TEST_SUITE_P(EachStoring, ServedTablesCut,
                         ::testing::Values(CutCase{1, false}, CutCase{2, false}, CutCase{1, true}, CutCase{2, true},
                                           CutCase{1, false, true}, CutCase{2, false, true}, CutCase{2, false, true, 2},
                                           CutCase{2, true, true, 2}));

class ServedTableInUse : public ServedTables {
protected:
    ServedTableInUse() : ServedTables({"--in-use=0:7:8"}) {}
};

// A write test (mode 8) on a table in use elsewhere is refused at once, and
// the caller's lock-holder record names the holder of the server's answer.
TEST_F(ServedTableInUse, ARefusedAccessNamesItsHolderToTheCaller)
{
    ASSERT_GT(server_.port(), 0);
    ASSERT_EQ(Client("PC 1", driveA_, {"create", "Meier", "Bonn"}), "CREATED 1");
    EXPECT_EQ(Client("PC 1", driveA_, {"writetest"}), "WRITETEST 0 0|9|PC 9|4|Bernd");
    EXPECT_TRUE(server_.HasLine("INUSE table=0 code=7"));
}

// A closes the table and opens it again while B holds it open; A's second
// open starts from an empty image, which the server fills with the whole
// table. Nothing is lost for A, for B or for a client that comes later, with
// change notices and with out-of-band data alike.
class ServedTablesReopen : public ServedTables, public ::testing::WithParamInterface<std::string> {
protected:
    ServedTablesReopen() : ServedTables(NoticeKnobs(GetParam())) {}
};

TEST_P(ServedTablesReopen, ATableClosedAndOpenedAgainKeepsEveryRecord)
{
    ASSERT_GT(server_.port(), 0);
    ASSERT_EQ(Client("PC 2", driveB_, {"create", "Schulz", "Koeln"}), "CREATED 1");
    const std::string go = driveB_.str() + "/go", outB = driveB_.str() + "/held.txt";
    const pid_t b = Spawn("PC 2", driveB_, {"hold", "Schulz", go, "Meier"}, outB);
    ASSERT_TRUE(WaitForOutput(outB, "HELD")) << kvtest::ReadWholeFile(outB);
    ASSERT_NE(kvtest::ReadWholeFile(outB).find("HELD 1"), std::string::npos) << kvtest::ReadWholeFile(outB);

    EXPECT_EQ(Client("PC 1", driveA_, {"reopen", "Meier", "Bonn", "Schulz"}), "REOPENED 1 Koeln 1 1 | 1 Bonn | 1 Koeln")
        << Dump();

    std::ofstream(go).put('1');
    EXPECT_EQ(kvtest::WaitForExit(b, std::chrono::seconds(60)), 0) << kvtest::ReadWholeFile(outB);
    EXPECT_EQ(Line(kvtest::ReadWholeFile(outB)), "SEEN 1 Bonn") << Dump();

    kvtest::TempDir driveC;
    EXPECT_EQ(Client("PC 3", driveC, {"read", "Meier"}), "READ 1 Bonn");
    EXPECT_EQ(Client("PC 3", driveC, {"read", "Schulz"}), "READ 1 Koeln");
}

class ServedTablesOrdinal : public ServedTables, public ::testing::WithParamInterface<std::string> {};

// B stands on its record B1, the second of the table, put there by ordinal
// through the selection of a count (twice: a count, then the same count used
// again); A creates T1. B's next access brings A's index change and carries
// B's record as key data: B's cursor comes back on B1 by B1's key, whatever
// key the count left behind (the last one it walked, C1, when A made C1 as
// well), without a box; B's create of B2 is stored. When A deleted B1 instead,
// message 811 tells B that its record is gone, without naming the record B
// creates.
TEST_P(ServedTablesOrdinal, ACursorPlacedByOrdinalComesBackOnItsRecord)
{
    struct Case {
        std::vector<std::string> before;  // A's records besides A1, made before B1
        std::vector<std::string> change;  // A's operation while B waits
        std::string changed;              // its output line
        std::string next;                 // B's step then
        std::string then;                 // B's line after it
        int exit;                         // B's exit code (5: a box was shown)
    };
    const Case cases[] = {
        {{}, {"create", "T1", "Trier"}, "CREATED 1", "create:B2", "THEN 1 CURSOR 1 B2 3 BOXES 0", 0},
        {{}, {"create", "T1", "Trier"}, "CREATED 1", "perf", "THEN 1 CURSOR 1 B1 2 BOXES 0", 0},
        {{"C1"}, {"create", "T1", "Trier"}, "CREATED 1", "create:B2", "THEN 1 CURSOR 1 B2 3 BOXES 0", 0},
        {{"C1"}, {"create", "T1", "Trier"}, "CREATED 1", "perf", "THEN 1 CURSOR 1 B1 2 BOXES 0", 0},
        {{"C1"}, {"delete", "B1"}, "DELETED 1 1", "create:B2", "THEN 1 CURSOR 1 B2 2 BOXES 1", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before.size()) + " before, " + c.change[0] + ", then " + c.next);
        kvtest::TempDir tables, driveA, driveB;
        wirepeer::TestServer server(WithTables(NoticeKnobs(GetParam()), tables));
        ASSERT_GT(server.port(), 0);
        clientPort_ = server.port();
        const std::string goA = driveA.str() + "/go", outA = driveA.str() + "/a.txt";
        const pid_t a = Spawn("PC 1", driveA, {"createon", goA, "A1", "Bonn"}, outA);
        ASSERT_TRUE(WaitForOutput(outA, "READY")) << kvtest::ReadWholeFile(outA);
        const std::string first = driveB.str() + "/first", then = driveB.str() + "/then",
                          outB = driveB.str() + "/ordinal.txt";
        const pid_t b =
            Spawn("PC 2", driveB, {"ordinal", "B1", "Koeln", first, then, c.next, KV_LANGUAGE_SOURCE}, outB);
        ASSERT_TRUE(WaitForOutput(outB, "OPENED")) << kvtest::ReadWholeFile(outB);
        std::ofstream(goA).put('1');
        EXPECT_EQ(kvtest::WaitForExit(a, std::chrono::seconds(60)), 0) << kvtest::ReadWholeFile(outA);
        for (const std::string& name : c.before)
            EXPECT_EQ(Client("PC 1", driveA, {"create", name, "Trier"}), "CREATED 1");
        std::ofstream(first).put('1');
        ASSERT_TRUE(WaitForOutput(outB, "READY")) << kvtest::ReadWholeFile(outB);
        const std::string count = "AT " + std::to_string(2 + c.before.size()) + " 1 B1\n";
        EXPECT_EQ(kvtest::ReadWholeFile(outB), "OPENED\nCREATED 1\n" + count + count + "READY\n");
        EXPECT_EQ(Client("PC 1", driveA, c.change), c.changed);
        std::ofstream(then).put('1');
        EXPECT_EQ(kvtest::WaitForExit(b, std::chrono::seconds(60)), c.exit) << kvtest::ReadWholeFile(outB);
        const std::string text = kvtest::ReadWholeFile(outB);
        const size_t at = text.find("THEN ");
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.substr(at, text.find('\n', at) - at), c.then) << text << Dump();
        if (c.exit != 0) {
            EXPECT_NE(text.find("Der Datensatz '' ist im Index 'Kunde' nicht mehr vorhanden"), std::string::npos)
                << text;
        }
        kvtest::TempDir driveC;
        if (c.next != "perf") {
            EXPECT_EQ(Client("PC 3", driveC, {"read", "B2"}), "READ 1 Koeln");
        }
    }
    clientPort_ = 0;
}

// A ctest entry each, for the two ways the server tells of a change.
INSTANTIATE_TEST_SUITE_P(ChangeNotices, ServedTablesOrdinal, ::testing::Values(""));
INSTANTIATE_TEST_SUITE_P(OutOfBand, ServedTablesOrdinal, ::testing::Values("--out-of-band"));

INSTANTIATE_TEST_SUITE_P(Notices, ServedTablesReopen, ::testing::Values("", "--out-of-band"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param.empty() ? std::string("ChangeNotices") : std::string("OutOfBand");
                         });

}  // namespace

namespace {

// Two clients create records at the same time through the cut proxy, which
// breaks their connections as planned (--fault): A's first connection is cut
// on its way to A after 68,935 bytes, and A's first reconnect is cut on its
// way to the server, at a block boundary or just behind one; in the late
// cases the packets A wrote before that cut reach the server only after the
// server answered A's next reconnect (the last bytes of a broken connection
// that come late). Every create that a client reports done is on the server,
// no access waits for a hold of a client whose access has ended (each access
// answered "in use" is granted later, or ended with its client's session),
// and both clients end.
struct PlanCase {
    const char* why;
    // "-" in a stall stands for the file the test makes once both clients
    // were told to start; "-cut" for the one it makes once the server lost
    // A's first connection, "-login" once B's login is on the server.
    std::vector<std::string> faults;
    // The cut falls into A's reconnect request: A's reconnect cannot be
    // answered, A ends with the box that says so (and that its last change
    // may not be stored), and reports nothing done. The server keeps A's
    // session until its limit; the test then moves the server's session
    // clock past it, the session ends with its holds, and B goes on.
    bool requestCut = false;
    // B logs in between A's cut and A's reconnect (B's login and A's
    // reconnect stall until the test lets them go, in that order).
    bool loginBetween = false;
};

class ServedTablesPlannedCuts : public ServedTables, public ::testing::WithParamInterface<PlanCase> {
protected:
    void CreateThroughPlannedCuts(const PlanCase& plan)
    {
        ASSERT_GT(server_.port(), 0);
        ASSERT_EQ(Client("PC 0", driveA_, {"create", "Meier", "Bonn"}), "CREATED 1");
        kvtest::TempDir proxyDir;
        const std::string release = proxyDir.str() + "/release", proxyLog = proxyDir.str() + "/proxy.log";
        std::vector<std::string> args = {std::string(KV_HELPER_DIR) + "/kv_cutproxy",
                                         "--target=" + std::to_string(server_.port()), "--log=" + proxyLog,
                                         "--idle=600000"};
        for (std::string f : plan.faults) {
            const size_t dash = f.rfind(":-");
            if (dash != std::string::npos)
                f = f.substr(0, dash + 1) + release + f.substr(dash + 2);
            args.push_back("--fault=" + f);
        }
        kvtest::ChildProcess proxy(args, proxyDir.str(), proxyDir.str() + "/proxy.out");
        ASSERT_TRUE(proxy.ok());
        const std::string port = kvtest::WaitForLine(proxyDir.str() + "/proxy.out", "PORT ");
        ASSERT_FALSE(port.empty());
        clientPort_ = std::stoi(port);

        // A is the proxy's first connection, B its second; B's (when it stalls)
        // goes on once both were told to start. 40 creates carry A past the
        // first cut.
        const std::string n = std::to_string(std::max(RaceCount(), 40));
        const std::string outA = driveA_.str() + "/many.txt", outB = driveB_.str() + "/many.txt";
        const std::string go = driveA_.str() + "/go";
        const pid_t a = Spawn("PC 1", driveA_, {"createmany", "A", n, go}, outA);
        ASSERT_TRUE(WaitForOutput(outA, "READY")) << kvtest::ReadWholeFile(outA);
        const pid_t b = Spawn("PC 2", driveB_, {"createmany", "B", n, go}, outB);
        ASSERT_TRUE(WaitForOutput(proxyLog, "CONN 2 open")) << kvtest::ReadWholeFile(proxyLog);
        std::ofstream(go).put('1');
        std::ofstream(release).put('1');
        ASSERT_TRUE(WaitForOutput(proxyLog, "CONN 1 CUT")) << kvtest::ReadWholeFile(proxyLog);
        if (plan.loginBetween) {
            // B's login reaches the server once the server lost A's
            // connection, A's reconnect once B's login was answered.
            ASSERT_TRUE(WaitForServer("INTERRUPTED ", "PC 1")) << Dump();
            std::ofstream(release + "cut").put('1');
            ASSERT_TRUE(WaitForServer("LOGIN ", "rechner=PC 2")) << Dump();
            std::ofstream(release + "login").put('1');
        }
        const int rcA = kvtest::WaitForExit(a, std::chrono::seconds(60));
        const std::string doneA = kvtest::ReadWholeFile(outA);
        // A reconnect refused after A reported all its creates (the cut fell
        // where the server had taken A's logoff) ends A with the box that
        // says so; any other refusal is a fault.
        const bool refusedAtLogoff = !plan.requestCut && rcA != 0 &&
                                     doneA.find("CREATEDMANY " + n) != std::string::npos &&
                                     doneA.find("Die Verbindung wurde wieder aufgenommen") != std::string::npos;
        if (plan.requestCut || refusedAtLogoff) {
            // A has ended: its session on the server (whose connection is
            // down) ends once its limit is past on the server's clock.
            server_.AdvanceSessionClock(kSessionLimitMs + 1000);
        }
        const int rcB = kvtest::WaitForExit(b, std::chrono::seconds(60));
        clientPort_ = 0;
        const std::string doneB = kvtest::ReadWholeFile(outB);
        const std::string log = kvtest::ReadWholeFile(proxyLog);
        // Every access answered "in use" was granted later, or ended with the
        // session of its client.
        const auto heldAccountedFor = [&] {
            EXPECT_EQ(Lines("HELD "), Lines("GRANT waiting ") + Lines("ENDED waiting ")) << Dump();
        };
        if (plan.requestCut || refusedAtLogoff) {
            EXPECT_NE(rcA, 0) << doneA;
            if (plan.requestCut) {
                EXPECT_NE(doneA.find("Verbindung wurde wieder aufgenommen, dabei trat beim Empfang"), std::string::npos)
                    << doneA;
                EXPECT_EQ(doneA.find("CREATEDMANY "), std::string::npos) << doneA;
            } else {
                EXPECT_EQ(Client("PC 3", driveA_, {"count", "A", n}), "COUNT " + n) << Dump();
            }
            EXPECT_EQ(rcB, 0) << doneB << log << Dump();
            EXPECT_NE(doneB.find("CREATEDMANY " + n), std::string::npos) << doneB;
            EXPECT_EQ(Client("PC 3", driveB_, {"count", "B", n}), "COUNT " + n) << Dump();
            heldAccountedFor();
            return;
        }
        EXPECT_EQ(rcA, 0) << doneA << log << Dump();
        EXPECT_EQ(rcB, 0) << doneB << log << Dump();
        // A's session was there for every reconnect (a refusal of one that
        // resumes where the server cannot, status 1, is followed by another).
        EXPECT_GE(Lines("RECONNECT "), 1u) << Dump();
        EXPECT_EQ(Lines("REFUSE status=2"), 0u) << Dump();
        EXPECT_EQ(Lines("REFUSE status=3"), 0u) << Dump();
        if (!plan.loginBetween) {
            EXPECT_NE(log.find("CONN 3 CUT cs"), std::string::npos) << log;
        }
        // What each reported done is on the server.
        const auto reported = [](const std::string& text) {
            const size_t at = text.find("CREATEDMANY ");
            return at == std::string::npos ? std::string("none") : text.substr(at + 12, text.find('\n', at) - at - 12);
        };
        EXPECT_EQ(reported(doneA), n) << doneA;
        EXPECT_EQ(reported(doneB), n) << doneB;
        EXPECT_EQ(Client("PC 3", driveA_, {"count", "A", n}), "COUNT " + reported(doneA)) << Dump();
        EXPECT_EQ(Client("PC 3", driveB_, {"count", "B", n}), "COUNT " + reported(doneB)) << Dump();
        heldAccountedFor();
    }

    // Waits (at most 60 s) until the server's log has a line that starts with
    // `prefix` and holds `part`.
    bool WaitForServer(const std::string& prefix, const std::string& part) const
    {
        return kvtest::WaitUntil([&] {
            for (const std::string& l : server_.Lines())
                if (l.rfind(prefix, 0) == 0 && l.find(part) != std::string::npos)
                    return true;
            return false;
        });
    }
};

TEST_P(ServedTablesPlannedCuts, EveryCreateReportedDoneIsOnTheServerAndNoHoldOutlivesItsAccess)
{
    CreateThroughPlannedCuts(GetParam());
}

INSTANTIATE_TEST_SUITE_P(AroundAReconnect, ServedTablesPlannedCuts,
                         ::testing::Values(
                             // The pattern as found: B's connection stalls on its way to the
                             // server until both clients are told to start.
                             PlanCase{"found", {"1:sc:cut:68935", "2:cs:stall:1:-", "3:cs:cut:4570"}},
                             // A's reconnect cut right behind its request, and behind the first
                             // and third padded packet that follows it.
                             PlanCase{"behindRequest", {"1:sc:cut:68935", "3:cs:cut:105"}},
                             PlanCase{"behindFirst", {"1:sc:cut:68935", "3:cs:cut:1566"}},
                             PlanCase{"behindThird", {"1:sc:cut:68935", "3:cs:cut:4488"}},
                             // The packets behind the request, or behind the first or second
                             // packet, reach the server late.
                             PlanCase{"lateBehindRequest", {"1:sc:cut:68935", "3:cs:late:105:99999999"}},
                             PlanCase{"lateBehindFirst", {"1:sc:cut:68935", "3:cs:late:1566:99999999"}},
                             PlanCase{"lateBehindSecond", {"1:sc:cut:68935", "3:cs:late:3027:99999999"}},
                             // The packets of A's reconnect request from its 104th byte on are
                             // held and A's connection cut: A ends, and its session with its
                             // holds ends at the server's session limit.
                             PlanCase{"lateInTheRequest", {"1:sc:cut:68935", "3:cs:late:104:99999999"}, true},
                             // Another client's login between A's cut and A's reconnect: the
                             // server keeps A's session for the reconnect.
                             PlanCase{"loginBetweenCutAndReconnect",
                                      {"1:sc:cut:68935", "2:cs:stall:1:-cut", "3:cs:stall:1:-login"},
                                      false,
                                      true}),
                         [](const ::testing::TestParamInfo<PlanCase>& i) { return std::string(i.param.why); });

// The campaign by hand (KV_CAMPAIGN_PLANNED_CUTS=N): A's first reconnect cut,
// and cut late, at each of the first N block boundaries behind its request
// and one byte before and after each (without the setting one case that is
// skipped).
std::vector<PlanCase> CampaignCases()
{
    static std::vector<std::string> names;
    std::vector<PlanCase> cases;
    const char* n = std::getenv("KV_CAMPAIGN_PLANNED_CUTS");
    const int blocks = n ? std::atoi(n) : 0;
    names.clear();
    names.reserve(size_t(std::max(blocks, 0)) * 6 + 1);
    if (blocks <= 0) {
        names.push_back("notSet");
        cases.push_back(PlanCase{names.back().c_str(), {}});
        return cases;
    }
    for (int block = 0; block < blocks; ++block)
        for (int off : {-1, 0, 1})
            for (const bool late : {false, true}) {
                const std::string at = std::to_string(105 + 1461 * block + off);
                names.push_back(std::string(late ? "late" : "cut") + at);
                cases.push_back(PlanCase{names.back().c_str(),
                                         {"1:sc:cut:68935", late ? "3:cs:late:" + at + ":99999999" : "3:cs:cut:" + at},
                                         block == 0 && off < 0});
            }
    return cases;
}

class ServedTablesPlannedCutsCampaign : public ServedTablesPlannedCuts {};

TEST_P(ServedTablesPlannedCutsCampaign, EveryCreateReportedDoneIsOnTheServerAndNoHoldOutlivesItsAccess)
{
    if (GetParam().faults.empty())
        GTEST_SKIP() << "KV_CAMPAIGN_PLANNED_CUTS not set";
    CreateThroughPlannedCuts(GetParam());
}

INSTANTIATE_TEST_SUITE_P(AroundEachBlockBoundary, ServedTablesPlannedCutsCampaign, ::testing::ValuesIn(CampaignCases()),
                         [](const ::testing::TestParamInfo<PlanCase>& i) { return std::string(i.param.why); });

}  // namespace
