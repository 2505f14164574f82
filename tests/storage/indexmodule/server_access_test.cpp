// The server branches of the access state, through a fake of the server
// client's services: what each open asks, how refusals map, what the ends
// release; and that with the default services ("no server") every open of a
// served table is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/memory/stringpool.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/fileimage.h"
#include "storage/indexmodule/indexmodule_fixture.h"
#include "storage/server/blockfileserver.h"
#include "storage/server/fake_server.h"
#include "storage/services/serverclient.h"

namespace imtest {
namespace {

using rectest::Ctx;

// Stands in for the server client's services. Each index-module open is logged as a (mode, reload)
// pair with its friend count and is answered with `answer`. Each release is counted with its
// friend count. The two data-file-only calls fail the test, because an index-module access must
// never take that path.
class FakeServer : public storage::StorageServerServices {
public:
    uint16_t Idx_Server_Oeffne(BDatei&, uint8_t mode, uint8_t reload, uint16_t friendCount, BDatei* const*,
                               SperrInhaber*, const CallCodeRec&, const uint8_t*, bool) override
    {
        // The tests compare these pairs with the mode and reload each kind of open should send,
        // e.g. (6, 1) for a write.
        requests.push_back({mode, reload});
        friendCounts.push_back(friendCount);
        // The cases show how this answer maps. 1 grants the open and sets the access level; any
        // other value is a refusal that the open turns into its own return code.
        return uint16_t(answer);
    }
    void Server_Freigabe(BDatei&, uint16_t friendCount, BDatei* const*, const CallCodeRec&) override
    {
        // Only releases that reach the server land here, so a performance access, which ends
        // without telling the server, leaves this count unchanged.
        ++releases;
        releaseFriends.push_back(friendCount);
    }
    // The data file's own exchange is not the index module's.
    int Oeffne_Server(BDatei&, int, int, const CallCodeRec&) override
    {
        ADD_FAILURE() << "an index module access asked for the data file alone";
        return 0;
    }
    void BDatei_Server_Freigabe(BDatei&, const CallCodeRec&) override
    {
        ADD_FAILURE() << "an index module access released the data file alone";
    }
    std::vector<std::pair<int, int>> requests;
    std::vector<uint16_t> friendCounts;
    std::vector<uint16_t> releaseFriends;
    // 1 grants by default, so a test that does not set it sees every open succeed.
    int answer = 1;
    int releases = 0;
};

class ServerAccessTest : public IndexModuleTest {
protected:
    // Marking t_ as multi-user and memory-only is what sends its opens to the server services in
    // every test below.
    ServerAccessTest()
    {
        log_.active = true;
        t_.multiUser = 1;
        t_.file.memoryOnly = 1;
    }
    BDatei t_;
};

TEST_F(ServerAccessTest, OpensAskTheServerAndMapItsRefusals)
{
    // answer is what the fake returns; result and level are the open's expected return code and
    // access level; request and reload are the pair the fake must receive.
    struct Case {
        const char* name;
        int op;  // 0, 1, 2 read types; 3 performance; 4 write
        int answer;
        int result;
        int32_t level;
        int request;
        int reload;
    };
    // For a plain read, refusals 6, 7 and 4 become 186, 187 and 185. Refusal 3 on read type 1
    // becomes 2. A write refusal of 9 comes back unchanged. Refused rows expect no access level at
    // all.
    const Case cases[] = {
        {"plain read", 0, 1, 1, storage::kLevelRead, 1, 0},
        {"read", 1, 1, 1, storage::kLevelRead, 3, 1},
        {"read before write", 2, 1, 1, storage::kLevelReadForWrite, 4, 2},
        {"performance", 3, 1, 1, storage::kLevelPerformance, 1, 0},
        {"write", 4, 1, 1, storage::kLevelWrite, 6, 1},
        {"read refused 6", 0, 6, 186, storage::kLevelNone, 1, 0},
        {"read refused 7", 0, 7, 187, storage::kLevelNone, 1, 0},
        {"read refused 4", 0, 4, 185, storage::kLevelNone, 1, 0},
        {"read refused 3", 1, 3, 2, storage::kLevelNone, 3, 1},
        {"write refused", 4, 9, 9, storage::kLevelNone, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake and scope for each case keep the request and release counts per case, and
        // the scope installs the fake only for this iteration.
        FakeServer server;
        storage::ScopedStorageServerServices scoped(&server);
        server.answer = c.answer;
        // The previous case may have left an access behind, so kind and level are reset before
        // each open.
        t_.accessKind = storage::kAccessNone;
        t_.accessLevel = storage::kLevelNone;
        // op 0 to 2 goes to Idx_Oeffne_R as the read type, 3 to the performance open, and 4 to a
        // write open with the arguments 6 and 0.
        const int r = c.op <= 2   ? Idx_Oeffne_R(t_, nullptr, c.op, Ctx())
                      : c.op == 3 ? Idx_Oeffne_Performance(t_, nullptr, Ctx())
                                  : Idx_Oeffne_W(t_, nullptr, 6, 0, Ctx());
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(t_.accessLevel, c.level);
        // Exactly one request per open, whether it is granted or refused.
        ASSERT_EQ(server.requests.size(), 1u);
        EXPECT_EQ(server.requests[0], std::make_pair(c.request, c.reload));
        // Only a granted open is ended. A refused one must have left no access kind and caused no
        // release.
        if (r == 1) {
            Idx_ZugriffEnde(t_, Ctx());
            // A performance level is given up without a word to the server.
            EXPECT_EQ(server.releases, c.op == 3 ? 0 : 1);
            EXPECT_EQ(t_.accessLevel, storage::kLevelNone);
        } else {
            EXPECT_EQ(server.releases, 0);
            EXPECT_EQ(t_.accessKind, storage::kAccessNone);
        }
        // Clears what t_ keeps of its accesses, so the next case starts from nothing.
        Idx_AccessForget(t_);
    }
}

// No services are installed here, so the defaults answer for the server.
TEST_F(ServerAccessTest, WithoutAServerEveryOpenIsRefused)
{
    // The three opens report refusal each in their own way: a plain read returns 2, a write
    // returns kServerNone, and the performance setter returns false.
    EXPECT_EQ(Idx_Oeffne_R(t_, nullptr, 0, Ctx()), 2);
    EXPECT_EQ(Idx_Oeffne_W(t_, nullptr, 6, 0, Ctx()), storage::kServerNone);
    EXPECT_FALSE(SetPerformanceZugriff(t_, nullptr, Ctx()));
    EXPECT_EQ(t_.accessLevel, storage::kLevelNone);
    // Depth 0 shows that none of the refused attempts left an access on the stack.
    EXPECT_EQ(Idx_AccessDepth(t_), 0u);
}

TEST_F(ServerAccessTest, AccessesWithFriendsAreOneRequestAndOneRelease)
{
    FakeServer server;
    storage::ScopedStorageServerServices scoped(&server);
    // The friends need the same multi-user, memory-only marking as t_ to take part in the server
    // exchange.
    BDatei a, b;
    for (BDatei* x : {&a, &b}) {
        x->multiUser = 1;
        x->file.memoryOnly = 1;
    }
    BDatei* friends[] = {&a, &b};
    storage::WriteFriendsArgs args;
    args.friendCount = 2;
    args.friends = friends;
    // A write with two friends is still a single request with friend count 2, and the friends take
    // on the write level too, as b shows.
    ASSERT_TRUE(SetWriteZugriffWithFriends(t_, nullptr, args, Ctx()));
    ASSERT_EQ(server.friendCounts, std::vector<uint16_t>{2});
    EXPECT_EQ(server.requests[0], std::make_pair(6, 1));
    EXPECT_EQ(b.accessLevel, storage::kLevelWrite);
    // A single release carries both friends, and it clears the level of the friends as well as t_.
    ZugriffFreigabeWithFriends(Ctx(), t_, 2, friends);
    EXPECT_EQ(server.releaseFriends, std::vector<uint16_t>{2});
    EXPECT_EQ(a.accessLevel, storage::kLevelNone);
    EXPECT_EQ(t_.accessLevel, storage::kLevelNone);

    // A performance access with friends asks once and tells the server nothing at its end.
    ASSERT_TRUE(SetPerformanceZugriffWithFriends(t_, nullptr, Ctx(), 2, friends, nullptr, false));
    // Same single request with friend count 2, but as the performance pair (1, 0).
    EXPECT_EQ(server.friendCounts.back(), 2);
    EXPECT_EQ(server.requests.back(), std::make_pair(1, 0));
    ZugriffFreigabeWithFriends(Ctx(), t_, 2, friends);
    // Still 1 from the write above: ending the performance access sent nothing.
    EXPECT_EQ(server.releases, 1);
    // Each of the three tables is cleared so that no access outlives the test.
    for (BDatei* x : {&t_, &a, &b})
        Idx_AccessForget(*x);
}

// Through the storage layer's own exchange: an access of the index module
// names the table's indexes, and a change of an index image travels to the
// server with the release (before, the data file went alone and index changes
// stayed local).
TEST_F(ServerAccessTest, AnIndexChangeReachesTheServerWithTheRelease)
{
    srvfake::FakeServer server;
    storage::ScopedStorageServerServices scoped(&server);
    // The server access state is shared, so it is reset before and after this test to keep other
    // tests out of it.
    storage::ResetServerAccessState();
    // Table number 30 and two indexes must match the record the fake's answer fills in below.
    t_.tableNumber = 30;
    t_.indexCount = 2;
    t_.file.fileName = DBI_StringBufferAdd("C:\\Daten\\S.DTA", Ctx());
    // Each index gets a 400-byte memory image filled with 0x11 for index 0 and 0x22 for index 1,
    // and every known-size slot is set to 400.
    for (uint8_t i = 0; i < 2; ++i) {
        storage::FilePart& fp = t_.indexes[i].file;
        fp.memoryOnly = 1;
        fp.fileName = t_.file.fileName;
        ASSERT_TRUE(storage::GrowImage(fp, 400, Ctx()));
        std::memset(fp.imageData, 0x11 * (i + 1), 400);
        for (int32_t& k : fp.knownSize)
            k = 400;
    }
    // One queued answer: grant (1), with the access record filled as one table, number 30, having
    // two indexes.
    server.answers.push_back(srvfake::Answer{1,
                                             [](storage::ServerAccessRecord& a) {
                                                 a.tableCount = 1;
                                                 a.tableNumbers[0] = 30;
                                                 a.indexCounts[0] = 2;
                                             },
                                             {}});
    ASSERT_EQ(Idx_Oeffne_W(t_, nullptr, 6, 0, Ctx()), 1);
    ASSERT_EQ(server.requests.size(), 1u);
    // The request names both of the table's indexes.
    EXPECT_EQ(server.requests[0].indexCount, 2);
    // The index module's change of index 1 (as PutIndex records it).
    std::memset(t_.indexes[1].file.imageData + 100, 0x77, 20);
    storage::StorageServer().AddBereichsDaten(t_.indexes[1].file.changedRanges, 100, 120, 400, Ctx());
    // Ending the access hands the change over: one hand-over record in which index 1 of the table
    // carries one range, 100 to 120, plus one put of exactly those 20 bytes of 0x77.
    Idx_ZugriffEnde(t_, Ctx());
    ASSERT_EQ(server.handOvers.size(), 1u);
    EXPECT_EQ(server.handOvers[0]->indexCounts[0], 2);
    const storage::ServerIndexBlock& x = server.handOvers[0]->indexes[0][1];
    EXPECT_EQ(x.Kind(), storage::kServerKindRanges);
    ASSERT_EQ(x.RangeCount(), 1u);
    EXPECT_EQ(x.From(0), 100u);
    EXPECT_EQ(x.To(0), 120u);
    ASSERT_EQ(server.puts.size(), 1u);
    EXPECT_EQ(server.puts[0].bytes, std::vector<uint8_t>(20, 0x77));
    // The images grown above are freed before the access is forgotten.
    for (uint8_t i = 0; i < 2; ++i)
        storage::FreeImage(t_.indexes[i].file, Ctx());
    Idx_AccessForget(t_);
    storage::ResetServerAccessState();
}

}  // namespace
}  // namespace imtest
