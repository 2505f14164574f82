// The server-mode branches of the record layer, through a fake of the server
// client's services: accesses ask the server, record locks are decided by the
// server or from its lock list, and the default services answer "no server".
#include <gtest/gtest.h>

#include <vector>

#include "storage/records/access.h"
#include "storage/records/locklist.h"
#include "storage/records/records_fixture.h"
#include "storage/records/sperrinhaber.h"
#include "storage/services/serverclient.h"

namespace rectest {
namespace {

class FakeServer : public storage::StorageServerServices {
public:
    int Oeffne_Server(BDatei&, int request, int mode, const CallCodeRec&) override
    {
        requests.push_back({request, mode});
        return accessAnswer;
    }
    void BDatei_Server_Freigabe(BDatei&, const CallCodeRec&) override { ++releases; }
    int Server_SatzSperre(uint16_t, uint32_t n, SperrInhaber* holder, const CallCodeRec&) override
    {
        locked.push_back(n);
        if (lockAnswer == 2 && holder)
            holder->computerNumber = 77;
        return lockAnswer;
    }
    void Server_SatzFreigabe(uint16_t, uint32_t n, const CallCodeRec&) override { freed.push_back(n); }
    uint16_t ComputerNumber() override { return 1005; }
    uint8_t SessionNumber() override { return 2; }

    std::vector<std::pair<int, int>> requests;
    std::vector<uint32_t> locked, freed;
    int accessAnswer = 1;
    int lockAnswer = 1;
    int releases = 0;
};

class ServerMode : public RecordsTest {
protected:
    ServerMode() : scoped_(&server_)
    {
        log_.active = true;
        t_.multiUser = 1;
        t_.file.memoryOnly = 1;
    }
    FakeServer server_;
    storage::ScopedStorageServerServices scoped_;
    BDatei t_;
};

TEST_F(ServerMode, AccessesAskTheServerWithTheirRequests)
{
    struct Case {
        int mode;  // 0 read, 2 read before write, -1 write
        int answer;
        int code;
        int32_t level;
        int request;
    };
    const Case cases[] = {
        {0, 1, 1, storage::kLevelRead, 3},   {2, 1, 1, storage::kLevelReadForWrite, 4},
        {0, 4, 185, storage::kLevelNone, 3}, {0, 9, 2, storage::kLevelNone, 3},
        {-1, 1, 1, storage::kLevelWrite, 6}, {-1, 3, 2, storage::kLevelNone, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.answer);
        server_.requests.clear();
        server_.accessAnswer = c.answer;
        t_.accessLevel = storage::kLevelNone;
        const int code = c.mode < 0 ? FileSub_ZugriffSchreiben(t_, Ctx()) : FileSub_ZugriffLesen(t_, c.mode, Ctx());
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(t_.accessLevel, c.level);
        ASSERT_EQ(server_.requests.size(), 1u);
        EXPECT_EQ(server_.requests[0].first, c.request);
        const int before = server_.releases;
        FileSub_ZugriffEnde(t_, Ctx());
        EXPECT_EQ(server_.releases - before, c.level >= storage::kLevelRead ? 1 : 0);
    }
}

TEST_F(ServerMode, RecordLocksAreTheServersOrDecidedFromItsList)
{
    // Asked from the server.
    server_.lockAnswer = 2;
    SperrInhaber holder;
    EXPECT_EQ(FileSub_SperreSatz(t_, 12, &holder, Ctx()), 2);
    EXPECT_EQ(holder.computerNumber, 77);
    server_.lockAnswer = 1;
    EXPECT_EQ(FileSub_SperreSatz(t_, 12, nullptr, Ctx()), 1);
    FileSub_FreigabeSatz(t_, 12, Ctx());
    EXPECT_EQ(server_.freed, std::vector<uint32_t>{12});

    // Decided from the server's list while a server access of level 3 with mode
    // byte 4..8 is held: an entry of another workstation holds the record.
    t_.accessLevel = storage::kLevelReadForWrite;
    t_.serverAccessMode = 5;
    t_.serverLocks[0].recordNumber = 20;
    t_.serverLocks[0].computerNumber = 3005;  // this workstation's number modulo 1000 ...
    t_.serverLocks[0].sessionNumber = 2;      // ... and session: our own entry
    t_.serverLocks[1].recordNumber = 21;
    t_.serverLocks[1].computerNumber = 9;
    t_.serverLocks[1].sessionNumber = 1;
    std::memcpy(t_.serverLocks[1].holderName, "Kasse", 6);
    server_.locked.clear();
    EXPECT_EQ(FileSub_SperreSatz(t_, 20, nullptr, Ctx()), 1);
    SperrInhaber other;
    EXPECT_EQ(FileSub_SperreSatz(t_, 21, &other, Ctx()), 2);
    EXPECT_EQ(other.computerNumber, 9);
    EXPECT_STREQ(other.name1, "Kasse");
    EXPECT_TRUE(server_.locked.empty()) << "decided without the server";
    EXPECT_EQ(t_.lockDecidedLocally[0], 1);
    // The release of a lock decided locally goes to no server; closing gives up all.
    FileSub_FreigabeSatz(t_, 20, Ctx());
    EXPECT_EQ(server_.freed, std::vector<uint32_t>{12});
    t_.accessLevel = storage::kLevelNone;
    EXPECT_EQ(FileSub_SperreSatz(t_, 30, nullptr, Ctx()), 1);
    FileSub_FreigabeAlleSaetze(t_, Ctx());
    EXPECT_EQ(t_.lockCount, 0);
    EXPECT_EQ(server_.freed, (std::vector<uint32_t>{12, 30}));
}

TEST_F(ServerMode, TheDefaultServicesAnswerNoServer)
{
    storage::ScopedStorageServerServices none(nullptr);
    EXPECT_EQ(FileSub_ZugriffLesen(t_, 0, Ctx()), storage::kAccessRefused);
    EXPECT_EQ(FileSub_ZugriffSchreiben(t_, Ctx()), storage::kAccessRefused);
    EXPECT_NE(FileSub_SperreSatz(t_, 12, nullptr, Ctx()), 1);
    EXPECT_EQ(t_.lockCount, 0);
}

}  // namespace
}  // namespace rectest
