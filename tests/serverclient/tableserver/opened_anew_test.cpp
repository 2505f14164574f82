// A client's table number opened anew in the middle of a request that named
// it: between the parts of a storing transfer, while an access waits for a
// table another client holds, while a wait is cancelled and the grant crosses
// the cancel. The open is refused (a name that cannot name files) or ties the
// number to another table. The test server takes each request for the table
// the number stood for when the request was taken: a storing part or a
// waiting access whose number stands for another table or none now is refused
// as one naming a number the client did not open (243), the late grant of a
// cancelled wait is left out; nothing goes into either table, and the server
// goes on serving the other clients. The server client never opens a table in
// the middle of a request, so these clients frame their packets by hand.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "serverclient/peer_handframe.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

using peertest::Bytes;

constexpr uint8_t kOpen = 17, kRead = 3, kWrite = 6, kCancel = 10, kStoreFirst = 11, kStoreNext = 18, kPing = 23;
constexpr int kNotOpenedError = 243;
// The first table's number, as each client opens it.
constexpr uint16_t kKundeNr = 0;

// One answer of the server as it came (header and payload, without filler);
// `befehl` 0 and no bytes when none came.
struct AnswerPacket {
    int befehl = 0, code = 0;
    uint32_t fehlercode = 0;
    Bytes bytes;
};

// A client that frames its requests by hand and numbers them from 0, as a new
// connection does; it does not log in (the server serves the tables without).
class HandTableClient {
public:
    explicit HandTableClient(uint16_t port) : conn_(port) {}

    void Send(uint8_t befehl, const Bytes& payload) { conn_.Send(peertest::Frame(befehl, block_++, payload, false)); }

    // The next answer, or none when the connection ended or nothing came
    // (a bound for a server that hangs).
    AnswerPacket Next()
    {
        AnswerPacket a;
        Bytes head = Take(32);
        if (head.size() < 32)
            return a;
        const uint32_t size = platform::LoadLE32(&head[12]);
        const uint32_t filler = platform::LoadLE16(&head[20]);
        if (size < 32)
            return a;
        Bytes rest = Take(size - 32 + filler);
        if (rest.size() < size - 32 + filler)
            return a;
        a.befehl = head[22];
        a.code = head[23];
        a.fehlercode = platform::LoadLE32(&head[28]);
        a.bytes = head;
        a.bytes.insert(a.bytes.end(), rest.begin(), rest.begin() + (size - 32));
        return a;
    }
    AnswerPacket Ask(uint8_t befehl, const Bytes& payload)
    {
        Send(befehl, payload);
        return Next();
    }

    // The open record: the number, the short name at 3 (9 bytes).
    AnswerPacket Open(uint16_t number, const std::string& name)
    {
        Bytes record(163, 0);
        platform::StoreLE16(&record[0], number);
        std::copy_n(name.begin(), std::min<size_t>(name.size(), 9), record.begin() + 3);
        return Ask(kOpen, record);
    }
    // An access request of 244 bytes: the count at 41, the numbers from 42.
    AnswerPacket Access(uint8_t mode, const std::vector<uint16_t>& numbers)
    {
        Send(mode, AccessPayload(numbers));
        return Next();
    }
    static Bytes AccessPayload(const std::vector<uint16_t>& numbers)
    {
        Bytes p(244 - 32, 0);
        p[41 - 32] = uint8_t(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i)
            platform::StoreLE16(&p[42 - 32 + 2 * i], numbers[i]);
        return p;
    }
    // The first part of a storing transfer on one table: its description
    // (behind the data's length and the end offset), then `data`.
    void StoreFirst(const Bytes& entry, const Bytes& data, uint32_t dataLength)
    {
        Bytes p(8, 0);
        platform::StoreLE32(&p[0], dataLength);
        platform::StoreLE32(&p[4], uint32_t(40 + entry.size()));
        p.insert(p.end(), entry.begin(), entry.end());
        p.insert(p.end(), data.begin(), data.end());
        Send(kStoreFirst, p);
    }
    // True when the server ended the connection (within the read's bound).
    bool Ended() { return conn_.ClosedByPeer(); }

private:
    Bytes Take(size_t n)
    {
        while (buffered_.size() < n) {
            const Bytes more = conn_.Read(n - buffered_.size());
            if (more.empty())
                break;
            buffered_.insert(buffered_.end(), more.begin(), more.end());
        }
        const size_t got = std::min(n, buffered_.size());
        Bytes out(buffered_.begin(), buffered_.begin() + long(got));
        buffered_.erase(buffered_.begin(), buffered_.begin() + long(got));
        return out;
    }

    peertest::Client conn_;
    uint32_t block_ = 0;
    Bytes buffered_;
};

// A storing entry of the data image with one changed range (tag 48): the
// number, the table information (the image's size first), the range.
Bytes ChangedRangeEntry(uint16_t number, uint32_t size, uint32_t from, uint32_t to)
{
    Bytes e(1 + 2 + 20 + 8, 0);
    e[0] = 48;
    platform::StoreLE16(&e[1], number);
    platform::StoreLE32(&e[3], size);
    platform::StoreLE32(&e[23], from);
    platform::StoreLE32(&e[27], to);
    return e;
}
// A storing entry of a table whose images did not change (tag 16).
Bytes UnchangedEntry(uint16_t number)
{
    Bytes e(3, 0);
    e[0] = 16;
    platform::StoreLE16(&e[1], number);
    return e;
}

// How the number is opened anew: refused, or for another table of the folder.
struct Reopen {
    const char* label;
    const char* name;
    int openCode;  // the open's answer
};
void PrintTo(const Reopen& r, std::ostream* os) { *os << r.label << " (\"" << r.name << "\")"; }

class NumberOpenedAnew : public ::testing::TestWithParam<Reopen> {
protected:
    void SetUp() override
    {
        kvtest::WriteFile(tables / "Kunde.dat", std::string(300, 'k'));
        kvtest::WriteFile(tables / "Lager.dat", std::string(200, 'l'));
    }
    void Start(std::vector<std::string> knobs = {})
    {
        knobs.push_back("--tables=" + tables.str());
        server = std::make_unique<wirepeer::TestServer>(knobs);
    }
    std::unique_ptr<HandTableClient> Client() const { return std::make_unique<HandTableClient>(server->port()); }
    // The number opened anew as the case says, on a client that has it open
    // for Kunde.
    void OpenAnew(HandTableClient& c) const
    {
        const AnswerPacket open = c.Open(kKundeNr, GetParam().name);
        EXPECT_EQ(open.befehl, kOpen);
        EXPECT_EQ(open.code, GetParam().openCode);
        if (GetParam().openCode != 1) {
            EXPECT_EQ(open.fehlercode, 123u);
        }
    }
    // Every file of the server's folder with its bytes.
    std::map<std::string, std::string> FolderFiles() const { return kvtest::FolderFiles(tables.path()); }
    std::string Log() const { return server->LogText(); }
    // A client that comes after: it opens Kunde and Lager, and its write
    // access on both is granted at once (neither is held by an access that
    // was made for the other or that ended).
    void AnotherClientIsServed() const
    {
        auto c = Client();
        EXPECT_EQ(c->Open(1, "Kunde").code, 1);
        EXPECT_EQ(c->Open(2, "Lager").code, 1);
        const AnswerPacket granted = c->Access(kWrite, {1, 2});
        EXPECT_EQ(granted.befehl, kWrite);
        EXPECT_EQ(granted.code & 0x0F, 1) << Log();
    }

    kvtest::TempDir tables;
    std::unique_ptr<wirepeer::TestServer> server;
};

// Part 11 of a storing on Kunde is taken, the number is opened anew, then
// part 18 brings the bytes: the transfer is refused (243, the connection
// ends) and written into neither table; the access it ended holds nothing.
TEST_P(NumberOpenedAnew, AStoringWhoseNumberWasOpenedAnewBetweenItsPartsIsRefused)
{
    Start();
    const auto before = FolderFiles();
    auto h = Client();
    ASSERT_EQ(h->Open(kKundeNr, "Kunde").code, 1);
    const AnswerPacket access = h->Access(kWrite, {kKundeNr});
    ASSERT_EQ(access.befehl, kWrite);
    ASSERT_EQ(access.code & 0x0F, 1);
    h->StoreFirst(ChangedRangeEntry(kKundeNr, 300, 10, 14), {}, 4);
    const AnswerPacket first = h->Next();
    ASSERT_EQ(first.befehl, kStoreFirst);  // the server waits for the bytes
    EXPECT_EQ(first.code, 1);
    OpenAnew(*h);

    h->Send(kStoreNext, {0xDE, 0xAD, 0xBE, 0xEF});
    const AnswerPacket refused = h->Next();
    EXPECT_EQ(refused.befehl, kNotOpenedError) << Log();
    EXPECT_EQ(refused.code, kStoreNext);
    EXPECT_TRUE(h->Ended());
    EXPECT_TRUE(FolderFiles() == before);
    EXPECT_FALSE(server->HasLine("STORING"));
    AnotherClientIsServed();
    EXPECT_TRUE(FolderFiles() == before);
}

// W's write access waits for H's hold on Kunde (7); W opens its number anew;
// H's storing ends its access. W's access is not granted (on no table, nor
// on Lager): it is refused (243). H goes on, and so does a client after.
TEST_P(NumberOpenedAnew, AWaitingAccessWhoseNumberWasOpenedAnewIsRefusedInsteadOfGranted)
{
    Start();
    const auto before = FolderFiles();
    auto h = Client(), w = Client();
    ASSERT_EQ(h->Open(kKundeNr, "Kunde").code, 1);
    ASSERT_EQ(h->Access(kWrite, {kKundeNr}).code & 0x0F, 1);
    ASSERT_EQ(w->Open(kKundeNr, "Kunde").code, 1);
    const AnswerPacket waiting = w->Access(kWrite, {kKundeNr});
    ASSERT_EQ(waiting.befehl, kWrite);
    ASSERT_EQ(waiting.code, 7);
    OpenAnew(*w);

    h->StoreFirst(UnchangedEntry(kKundeNr), {}, 0);  // complete: not answered
    const AnswerPacket refused = w->Next();
    EXPECT_EQ(refused.befehl, kNotOpenedError) << Log();
    EXPECT_EQ(refused.code, kWrite);
    EXPECT_TRUE(w->Ended());
    EXPECT_FALSE(server->HasLine("GRANT waiting"));
    EXPECT_EQ(h->Ask(kPing, Bytes(8, 0)).befehl, kPing);
    AnotherClientIsServed();
    EXPECT_TRUE(FolderFiles() == before);
}

// The table is in use elsewhere (--in-use) and W's access waits; W opens its
// number anew and cancels while the grant crosses the cancel (--late-answer):
// no grant goes out (the number no longer names Kunde), the cancel is
// confirmed, and W goes on.
TEST_P(NumberOpenedAnew, TheLateGrantOfACancelledWaitWhoseNumberWasOpenedAnewIsLeftOut)
{
    Start({"--in-use=" + std::to_string(kKundeNr), "--late-answer"});
    auto w = Client();
    ASSERT_EQ(w->Open(kKundeNr, "Kunde").code, 1);
    const AnswerPacket waiting = w->Access(kRead, {kKundeNr});
    ASSERT_EQ(waiting.befehl, kRead);
    ASSERT_EQ(waiting.code, 7);
    OpenAnew(*w);

    const AnswerPacket confirmed = w->Ask(kCancel, {});
    EXPECT_EQ(confirmed.befehl, kCancel) << Log();
    EXPECT_EQ(confirmed.code, 1);
    EXPECT_FALSE(server->HasLine("LATE answer mode="));
    // Number 1 is not in use: the server serves on.
    EXPECT_EQ(w->Open(1, "Kunde").code, 1);
    EXPECT_EQ(w->Access(kRead, {1}).code & 0x0F, 1);
}

INSTANTIATE_TEST_SUITE_P(Opens, NumberOpenedAnew,
                         ::testing::Values(Reopen{"RefusedName", "a/b", 5}, Reopen{"AnotherTable", "Lager", 1}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
