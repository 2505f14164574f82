// The server branches of the access state, through a fake of the server
// client's services: what each open asks, how refusals map, what the ends
// release; and that with the default services ("no server") every open of a
// served table is refused.
#include <gtest/gtest.h>

#include <vector>

#include "storage/access/accessstate.h"
#include "storage/indexmodule/indexmodule_fixture.h"
#include "storage/services/serverclient.h"

namespace imtest {
namespace {

using rectest::Ctx;

class FakeServer : public storage::StorageServerServices {
public:
    int Oeffne_Server(BDatei&, int request, int mode, const CallCodeRec&) override
    {
        requests.push_back({request, mode});
        return answer;
    }
    void BDatei_Server_Freigabe(BDatei&, const CallCodeRec&) override { ++releases; }
    std::vector<std::pair<int, int>> requests;
    int answer = 1;
    int releases = 0;
};

class ServerAccessTest : public IndexModuleTest {
protected:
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
    struct Case {
        const char* name;
        int op;  // 0, 1, 2 read types; 3 performance; 4 write
        int answer;
        int result;
        int32_t level;
        int request;
        int reload;
    };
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
        FakeServer server;
        storage::ScopedStorageServerServices scoped(&server);
        server.answer = c.answer;
        t_.accessKind = storage::kAccessNone;
        t_.accessLevel = storage::kLevelNone;
        const int r = c.op <= 2   ? Idx_Oeffne_R(t_, nullptr, c.op, Ctx())
                      : c.op == 3 ? Idx_Oeffne_Performance(t_, nullptr, Ctx())
                                  : Idx_Oeffne_W(t_, nullptr, 6, 0, Ctx());
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(t_.accessLevel, c.level);
        ASSERT_EQ(server.requests.size(), 1u);
        EXPECT_EQ(server.requests[0], std::make_pair(c.request, c.reload));
        if (r == 1) {
            Idx_ZugriffEnde(t_, Ctx());
            // A performance level is given up without a word to the server.
            EXPECT_EQ(server.releases, c.op == 3 ? 0 : 1);
            EXPECT_EQ(t_.accessLevel, storage::kLevelNone);
        } else {
            EXPECT_EQ(server.releases, 0);
            EXPECT_EQ(t_.accessKind, storage::kAccessNone);
        }
        Idx_AccessForget(t_);
    }
}

TEST_F(ServerAccessTest, WithoutAServerEveryOpenIsRefused)
{
    EXPECT_EQ(Idx_Oeffne_R(t_, nullptr, 0, Ctx()), 2);
    EXPECT_EQ(Idx_Oeffne_W(t_, nullptr, 6, 0, Ctx()), storage::kServerNone);
    EXPECT_FALSE(SetPerformanceZugriff(t_, nullptr, Ctx()));
    EXPECT_EQ(t_.accessLevel, storage::kLevelNone);
    EXPECT_EQ(Idx_AccessDepth(t_), 0u);
}

}  // namespace
}  // namespace imtest
