// The per-table "changed on the server" flags: only open tables below 260 carry
// them, change notices set them within the notice's bounds, and a reconnect
// flags every open table.
#include "serverclient/tables/changeflags.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/byteorder.h"
#include "serverclient/wire_fixture.h"

using namespace wiretest;

namespace {

// The fixture swaps the client's tableOpen hook for IsOpen, which answers from a static set of
// open table numbers, and puts the saved hooks back afterwards. Notice builds a change-notice
// packet: a 32-byte header with SizeInhalt at offset 12 and the type at offset 22, then each table
// number as a little-endian 16-bit value from offset 32. Flagged reads every flag back through
// Server_IstTabelleGeaendert. The tests set flags directly, through MarkChangedTables, through the
// receive record, and through a dropped and resumed connection served by TestPeer.
std::set<uint16_t>& OpenTables()
{
    // The set is a function-local static because IsOpen is a plain function pointer that cannot
    // capture state. TearDown clears it so one test's open tables do not carry over into the next.
    static std::set<uint16_t> open;
    return open;
}

bool IsOpen(uint16_t t) { return OpenTables().count(t) != 0; }

class ChangeFlags : public WireTest {
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        // The whole hooks struct is saved before tableOpen is overridden, so TearDown restores
        // every hook exactly as it found it.
        hooks_ = ServerClient().hooks;
        ServerClient().hooks.tableOpen = &IsOpen;
        // 0 and 259 sit at both ends of the range that can carry a flag, and 5 stays closed for
        // the rows that expect no flag.
        OpenTables() = {0, 3, 7, 42, 259};
    }
    void TearDown() override
    {
        ServerClient().hooks = hooks_;
        OpenTables().clear();
        WireTest::TearDown();
    }

    // A change notice with these numbers; `sizeInhalt` 0: the packet's length.
    static Bytes Notice(const std::vector<uint16_t>& tables, uint32_t sizeInhalt = 0)
    {
        // The packet is 32 header bytes plus 2 per number, so three tables give 38 bytes.
        Bytes p(32 + 2 * tables.size(), 0);
        for (size_t i = 0; i < tables.size(); ++i)
            platform::StoreLE16(&p[32 + 2 * i], tables[i]);
        // A sizeInhalt of 0 means "use the packet's length". Rows that want a shorter end pass a
        // value smaller than the bytes, such as 34.
        platform::StoreLE32(&p[12], sizeInhalt ? sizeInhalt : uint32_t(p.size()));
        p[22] = kTypeChangeNotice;
        return p;
    }

    static std::set<uint16_t> Flagged()
    {
        std::set<uint16_t> out;
        // The scan runs to 300, past the 260 limit, so a flag stored for a number of 260 or more
        // would show up in the set.
        for (uint32_t t = 0; t < 300; ++t)
            if (Server_IstTabelleGeaendert(uint16_t(t)))
                out.insert(uint16_t(t));
        return out;
    }

private:
    ClientHooks hooks_;
};

TEST_F(ChangeFlags, OnlyOpenTablesBelow260CarryTheFlag)
{
    struct Row {
        const char* why;
        uint16_t table;
        bool kept;
    } rows[] = {
        {"open", 3, true},      {"open, the first", 0, true}, {"open, the last number", 259, true},
        {"not open", 5, false}, {"260", 260, false},          {"far beyond", 65535, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // Each row sets its flag and then clears it again, so no row's flag is still set when the
        // next row runs.
        Server_SetzeTabelleGeaendert(r.table, true);
        EXPECT_EQ(Server_IstTabelleGeaendert(r.table), r.kept);
        Server_SetzeTabelleGeaendert(r.table, false);
        EXPECT_FALSE(Server_IstTabelleGeaendert(r.table));
    }
    // A flag set while open is not reported once the table is closed.
    Server_SetzeTabelleGeaendert(42, true);
    // The table is closed after its flag was set, which shows the open check runs when the flag is
    // read, not only when it is set.
    OpenTables().erase(42);
    EXPECT_FALSE(Server_IstTabelleGeaendert(42));
    // Without the hook no table is open.
    ServerClient().hooks.tableOpen = nullptr;
    Server_SetzeTabelleGeaendert(3, true);
    EXPECT_FALSE(Server_IstTabelleGeaendert(3));
}

TEST_F(ChangeFlags, ANoticeFlagsItsOpenTablesUpToItsEnd)
{
    struct Row {
        const char* why;
        Bytes notice;
        std::set<uint16_t> flagged;
    } rows[] = {
        {"open tables flagged, closed ignored", Notice({3, 5, 259}), {3, 259}},
        {"a number of 260 ends the list", Notice({7, 260, 3}), {7}},
        {"a larger number ends it too", Notice({0, 9999, 3}), {0}},
        {"an empty notice", Notice({}), {}},
        {"SizeInhalt ends the list before its bytes do", Notice({3, 7, 42}, 34), {3}},
        {"an odd length leaves the half number out", Notice({3, 7}, 35), {3}},
        {"a SizeInhalt below the header reads nothing", Notice({3}, 20), {}},
    };
    // SizeInhalt bounds the list as well as its numbers do. At 34 there are 32 header bytes plus
    // 2, so only table 3 is read. At 35 the third byte is half of a number and is dropped. At 20
    // the end lies inside the 32-byte header, so nothing is read.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // MarkChangedTables only sets flags, so the flag array is zeroed before each row to keep
        // each row's result on its own.
        std::fill(std::begin(ServerClient().AufServerGeaendert), std::end(ServerClient().AufServerGeaendert), 0);
        MarkChangedTables(r.notice.data(), uint32_t(r.notice.size()));
        EXPECT_EQ(Flagged(), r.flagged);
    }
}

TEST_F(ChangeFlags, AtMost260NumbersOfANoticeAreRead)
{
    // The 260 copies of 3 fill the read limit. Table 42 is open, so it would be flagged if a 261st
    // number were read.
    std::vector<uint16_t> tables(260, 3);
    tables.push_back(42);  // the 261st
    const Bytes n = Notice(tables);
    MarkChangedTables(n.data(), uint32_t(n.size()));
    EXPECT_EQ(Flagged(), (std::set<uint16_t>{3}));
}

TEST_F(ChangeFlags, TheNoticeInTheReceiveRecordIsApplied)
{
    const Bytes n = Notice({42, 7});
    // Server_MarkiereGeaenderteTabellen takes no arguments; it reads the notice from the client's
    // receive record, so the notice is copied there first.
    std::copy(n.begin(), n.end(), ServerClient().receiveRecord.get());
    Server_MarkiereGeaenderteTabellen();
    EXPECT_EQ(Flagged(), (std::set<uint16_t>{7, 42}));
}

// The connection drops in the middle of an answer; after the accepted
// reconnect every open table may have been changed by others.
TEST_F(ChangeFlags, AReconnectFlagsEveryOpenTable)
{
    // The peer serves two connections. The first reads the request, writes only 100 bytes of a
    // packet with 500 content bytes and closes, cutting the answer short. The second reads the
    // reconnect request, answers with a type-0 packet of 2088 zero bytes, and then sends the whole
    // answer.
    TestPeer peer(
        [&](PeerConn& pc, int index) {
            if (index == 0) {
                pc.ReadPacket();
                Bytes a = MakePacket(17, 0, Bytes(500, 9));
                pc.Write(a.data(), 100);
                pc.Close();
                return;
            }
            pc.ReadPacket();  // the reconnect request
            pc.Write(MakePacket(0, 0, Bytes(2088, 0)));
            pc.Write(MakePacket(17, 1, Bytes(500, 9)));
        },
        2);
    Connect(peer.port());
    // Right after connecting nothing is flagged, so the flags checked at the end can only come
    // from the reconnect.
    EXPECT_EQ(Flagged(), (std::set<uint16_t>{}));
    Bytes req = Request(17, 4);
    ASSERT_EQ(Server_SendePaket(0, 0, req.data()), SendStatus::kSent);
    // 532 is the 500 content bytes plus 32, the full answer the second connection delivers.
    EXPECT_EQ(Server_WarteAufAntwort(0, 0, 17, 0), 532u);
    EXPECT_EQ(Flagged(), (std::set<uint16_t>{0, 3, 7, 42, 259}));
}

}  // namespace
