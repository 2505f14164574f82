// Two clients on the tables of the test server (--tables): this process is
// client A, kv_table_client runs client B. What B stores reaches A at its next
// access (as changed ranges, whole images or packed images) and is announced
// to A by a change notice; a record lock of A is refused to B naming A, and
// granted after the release; an access ended without storing leaves the
// server's copy as it was. Then the server's fault knobs, each ending in the
// client's checked path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/network/socket.h"
#include "serverclient/cancelling_display.h"
#include "serverclient/channel/channelrecords.h"
#include "serverclient/login_fixture.h"
#include "serverclient/tables/answer.h"
#include "serverclient/tables/changeflags.h"
#include "serverclient/tables/description.h"
#include "serverclient/tables/locks.h"
#include "serverclient/tableserver/table_images.h"
#include "support/child.h"

using namespace logintest;
using serverclienttest::CancellingDisplay;
using tabletest::Bytes;
using tabletest::TableCopy;
using wirepeer::TestServer;

namespace {

constexpr uint16_t kBig = 5;    // 1.5 MB and one index: its stream takes three parts
constexpr uint16_t kSmall = 7;  // 300 bytes

// The name a table is opened by; its files in the server's folder carry it.
std::string NameOf(uint16_t table) { return table == kBig ? "ARTIKEL" : "NOTIZ"; }
// A table as the second client's argument names it: opened under its number.
std::string Named(uint16_t table) { return std::to_string(table) + "=" + NameOf(table); }

// A compressible image: numbered lines of text.
Bytes TextImage(size_t n, int variant)
{
    Bytes b;
    for (int line = 0; b.size() < n; ++line) {
        const std::string s = "Artikel " + std::to_string(line * 7 + variant) + ";Menge " +
                              std::to_string((line * 31 + variant) % 997) + ";Preis " + std::to_string(line % 113) +
                              "\n";
        b.insert(b.end(), s.begin(), s.end());
    }
    b.resize(n);
    return b;
}

bool AllTables(uint16_t) { return true; }

class TableServer : public LoginTest {
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        ClientState& st = ServerClient();
        serverclient::ResetLastServerAnswers();
        std::memset(st.AufServerGeaendert, 0, sizeof st.AufServerGeaendert);
        std::memset(st.LokalGewaehrt, 0, sizeof st.LokalGewaehrt);
        st.DatenOffset = st.DatenEmpfangen = st.DatenGesamt = 0;
        hooks_ = st.hooks;
        st.hooks.tableOpen = &AllTables;
        files_[kBig] = TextImage(1'500'000, 1);
        files_[kSmall] = TextImage(300, 2);
        WriteAll(Path(kBig), files_[kBig]);
        WriteAll(tables.str() + "/" + NameOf(kBig) + ".1.idx", TextImage(10'000, 3));
        WriteAll(Path(kSmall), files_[kSmall]);
        access = std::make_unique<storage::ServerAccessRecord>();
    }
    void TearDown() override
    {
        ServerClient().hooks = hooks_;
        LoginTest::TearDown();
    }
    // The server on the tables, A logged in and (unless `open` is false) both
    // tables opened, as a client opens its tables before it uses them.
    void Start(std::vector<std::string> knobs, bool open = true)
    {
        knobs.push_back("--tables=" + tables.str());
        server = std::make_unique<TestServer>(knobs);
        PointAt(server->port());
        ASSERT_TRUE(LogIn());
        if (open) {
            ASSERT_TRUE(tabletest::OpenOnServer(kBig, NameOf(kBig)));
            ASSERT_TRUE(tabletest::OpenOnServer(kSmall, NameOf(kSmall)));
        }
    }
    std::string Path(uint16_t table) const { return tables.str() + "/" + NameOf(table) + ".dat"; }

    // Client B: one operation; its output line.
    std::string B(const std::vector<std::string>& op)
    {
        std::vector<std::string> args = {std::string(KV_HELPER_DIR) + "/kv_table_client",
                                         std::to_string(server->port()), "PC 8", driveB.str()};
        args.insert(args.end(), op.begin(), op.end());
        const std::string out = driveB.str() + "/out.txt";
        const pid_t pid = kvtest::SpawnLogged(args, "", out);
        EXPECT_GT(pid, 0);
        EXPECT_EQ(kvtest::WaitForExit(pid, std::chrono::seconds(60)), 0) << kvtest::ReadWholeFile(out);
        const std::string text = kvtest::ReadWholeFile(out);
        for (const char* tag : {"LOCK ", "STORED", "ENDED ", "IMAGE ", "REFUSED "}) {
            const size_t at = text.find(tag);
            if (at != std::string::npos)
                return text.substr(at, text.find('\n', at) - at);
        }
        return text;
    }
    uint16_t Read(uint16_t table, std::map<uint16_t, tabletest::Loaded>* loaded = nullptr)
    {
        return tabletest::Access(3, {table}, *access, copies, loaded);
    }
    // Every file of the server's folder with its bytes.
    std::map<std::string, std::string> ServerFiles() const { return kvtest::FolderFiles(tables.path()); }
    // The server's log, for a failure's message.
    std::string Logs() const { return server->LogText(); }
    bool Logged(const std::string& part) const
    {
        const auto lines = server->Lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    // Takes what arrived unasked (notices) until the table is flagged changed,
    // for at most 10 s.
    bool FlaggedAfterNotices(uint16_t table)
    {
        for (int i = 0; i < 1000 && !Server_IstTabelleGeaendert(table); ++i) {
            ServerClient().channels[0].Receive(2, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Server_IstTabelleGeaendert(table);
    }

    kvtest::TempDir tables, driveB;
    std::unique_ptr<TestServer> server;
    std::map<uint16_t, Bytes> files_;
    std::map<uint16_t, TableCopy> copies;
    std::unique_ptr<storage::ServerAccessRecord> access;
    ClientHooks hooks_;
};

struct Form {
    const char* name;
    std::vector<std::string> knobs;
    uint32_t firstKind;  // of the first access (the whole image)
    uint32_t laterKind;  // of the access after B's change
};

class TwoClients : public TableServer, public ::testing::WithParamInterface<Form> {};

// B stores a changed range; A, which holds the table, is told by a notice and
// gets the change at its next access in the server's form; the server's file
// holds it too.
TEST_P(TwoClients, WhatOneStoresTheOtherReadsAtItsNextAccess)
{
    Start(GetParam().knobs);
    std::map<uint16_t, tabletest::Loaded> loaded;
    ASSERT_EQ(Read(kBig, &loaded) & 0x0F, 1);
    EXPECT_EQ(loaded[kBig].kind, GetParam().firstKind);
    EXPECT_TRUE(copies[kBig].data == files_[kBig]);
    ASSERT_EQ(copies[kBig].indexes.size(), 1u);
    EXPECT_EQ(copies[kBig].indexes[0], TextImage(10'000, 3));

    EXPECT_EQ(B({"store", Named(kBig), "1234567", "DEADBEEF0102"}), "STORED");
    EXPECT_TRUE(FlaggedAfterNotices(kBig));

    Bytes expected = files_[kBig];
    const uint8_t change[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02};
    std::copy(std::begin(change), std::end(change), expected.begin() + 1234567);
    ASSERT_EQ(Read(kBig, &loaded) & 0x0F, 1);
    EXPECT_EQ(loaded[kBig].kind, GetParam().laterKind);
    if (GetParam().laterKind == 2) {
        EXPECT_EQ(loaded[kBig].ranges, 1u);
    }
    EXPECT_TRUE(copies[kBig].data == expected);
    EXPECT_FALSE(Server_IstTabelleGeaendert(kBig));  // the answer brought the current state
    EXPECT_TRUE(ReadAll(Path(kBig)) == expected);

    // A client that never held the table gets all of it.
    const std::string b = B({"read", Named(kBig)});
    char fp[17];
    std::snprintf(fp, sizeof fp, "%016llx", static_cast<unsigned long long>(tabletest::Fingerprint(expected)));
    EXPECT_EQ(b.substr(0, b.rfind(' ', b.rfind(' ') - 1)), "IMAGE 1500000 " + std::string(fp)) << b;
}

INSTANTIATE_TEST_SUITE_P(Forms, TwoClients,
                         ::testing::Values(Form{"ChangedRanges", {}, 3, 2}, Form{"WholeImages", {"--whole"}, 3, 3},
                                           Form{"PackedImages", {"--whole", "--packed"}, 4, 4},
                                           Form{"PackedParts", {"--pack-parts"}, 3, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A's own change does not come back to it; B's access ended without storing
// changes nothing and announces nothing.
TEST_F(TableServer, AnAccessEndedWithoutStoringLeavesTheServerCopy)
{
    Start({});
    std::map<uint16_t, tabletest::Loaded> loaded;
    ASSERT_EQ(Read(kSmall) & 0x0F, 1);
    ASSERT_EQ(tabletest::Access(6, {kSmall}, *access, copies) & 0x0F, 1);
    tabletest::Store(kSmall, copies[kSmall], {{10, {1, 2, 3}}}, *access);
    ASSERT_EQ(Read(kSmall, &loaded) & 0x0F, 1);
    EXPECT_EQ(loaded[kSmall].kind, 0u);
    const Bytes mine = copies[kSmall].data;
    EXPECT_TRUE(ReadAll(Path(kSmall)) == mine);

    EXPECT_EQ(B({"end", Named(kSmall)}), "ENDED 1");
    EXPECT_TRUE(Logged("STORED tables=0 bytes=0"));
    EXPECT_FALSE(Logged("NOTICE"));
    EXPECT_TRUE(ReadAll(Path(kSmall)) == mine);
    ASSERT_EQ(Read(kSmall, &loaded) & 0x0F, 1);
    EXPECT_EQ(loaded[kSmall].kind, 0u);
    EXPECT_FALSE(Server_IstTabelleGeaendert(kSmall));
}

// A storing transfer whose range runs past the size it states is refused
// whole by the server: nothing written, nothing announced.
TEST_F(TableServer, StoringPastTheStatedSizeIsRefusedWhole)
{
    Start({});
    ASSERT_EQ(tabletest::Access(6, {kSmall}, *access, copies) & 0x0F, 1);
    Bytes source(400, 0x77);
    storage::TableList& list = *access;
    list.Clear();
    list.SetTableCount(1);
    list.SetTableNumber(0, kSmall);
    uint8_t* e = list.TableEntry(0);
    storage::EntryFields::SetKind(e, 2);
    platform::StoreLE32(storage::EntryFields::Info(e), 300);
    platform::StoreLE32(storage::kTableFields.Ranges(e), 296);
    platform::StoreLE32(storage::kTableFields.Ranges(e) + 4, 304);
    storage::kTableFields.SetRangeCount(e, 1);
    ASSERT_EQ(Server_DatenSpeichernStart(*access), 1);
    tabletest::Block b(source);
    Server_PutBlockFileData(b.rec, 296, 8, nullptr, 0);
    Server_Zugriffsende(0);
    std::map<uint16_t, tabletest::Loaded> loaded;
    ASSERT_EQ(Read(kSmall, &loaded) & 0x0F, 1);  // answered after the transfer was taken
    EXPECT_EQ(loaded[kSmall].kind, 0u);
    EXPECT_TRUE(Logged("FAULT storing refused table=7"));
    EXPECT_TRUE(ReadAll(Path(kSmall)) == files_[kSmall]);
}

// Four clients store at once, each its own range; A then reads all four.
TEST_F(TableServer, SeveralClientsStoreAtOnce)
{
    Start({});
    ASSERT_EQ(Read(kBig) & 0x0F, 1);
    Bytes expected = files_[kBig];
    std::vector<pid_t> pids;
    for (int i = 0; i < 4; ++i) {
        const std::string drive = driveB.str() + "/c" + std::to_string(i);
        std::filesystem::create_directories(drive);
        const uint32_t at = 100'000 * uint32_t(i + 1) + 7;
        char hex[9];
        std::snprintf(hex, sizeof hex, "A%dB%dC%dD%d", i, i, i, i);
        for (int k = 0; k < 4; ++k)
            expected[at + uint32_t(k)] = uint8_t(std::stoul(std::string(hex + 2 * k, 2), nullptr, 16));
        pids.push_back(
            kvtest::SpawnLogged({std::string(KV_HELPER_DIR) + "/kv_table_client", std::to_string(server->port()),
                                 "PC " + std::to_string(20 + i), drive, "store", Named(kBig), std::to_string(at), hex},
                                "", drive + "/out.txt"));
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(kvtest::WaitForExit(pids[size_t(i)], std::chrono::seconds(60)), 0);
        EXPECT_NE(kvtest::ReadWholeFile(driveB.str() + "/c" + std::to_string(i) + "/out.txt").find("STORED"),
                  std::string::npos);
    }
    ASSERT_EQ(Read(kBig) & 0x0F, 1);
    EXPECT_TRUE(copies[kBig].data == expected);
    EXPECT_TRUE(ReadAll(Path(kBig)) == expected);
}

Bytes g_outOfBand;
void TakeOutOfBand(const uint8_t* p, uint32_t size) { g_outOfBand.assign(p, p + size); }

// With --out-of-band the change itself reaches A, which holds the table: the
// description names the changed range, its bytes follow, and the packet says
// the data are complete; A's next access brings nothing more.
TEST_F(TableServer, OutOfBandDataCarryTheChangeToTheClientThatHoldsTheTable)
{
    Start({"--out-of-band"});
    g_outOfBand.clear();
    ServerClient().hooks.outOfBand = &TakeOutOfBand;
    ASSERT_EQ(Read(kSmall) & 0x0F, 1);
    EXPECT_EQ(B({"store", Named(kSmall), "290", "0A0B0C0D"}), "STORED");
    for (int i = 0; i < 1000 && g_outOfBand.empty(); ++i) {
        ServerClient().channels[0].Receive(2, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(g_outOfBand.size(), 40u);
    EXPECT_EQ(g_outOfBand[22], 160);
    EXPECT_EQ(g_outOfBand[23], 0x11);
    auto list = std::make_unique<storage::TableList>();
    storage::InUseInfo inUse;
    ASSERT_TRUE(Server_LeseEmpfangsDaten(g_outOfBand.data(), uint32_t(g_outOfBand.size()), *list, inUse));
    ASSERT_EQ(list->TableCount(), 1);
    EXPECT_EQ(list->TableNumber(0), kSmall);
    const uint8_t* e = list->TableEntry(0);
    EXPECT_EQ(storage::EntryFields::Kind(e), 2u);
    ASSERT_EQ(storage::kTableFields.RangeCount(e), 1);
    EXPECT_EQ(platform::LoadLE32(storage::kTableFields.Ranges(e)), 290u);
    EXPECT_EQ(platform::LoadLE32(storage::kTableFields.Ranges(e) + 4), 294u);
    const uint32_t data = platform::LoadLE32(&g_outOfBand[36]);
    ASSERT_EQ(g_outOfBand.size(), data + 4u);
    EXPECT_EQ(Bytes(g_outOfBand.begin() + data, g_outOfBand.end()), (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));
    std::map<uint16_t, tabletest::Loaded> loaded;
    ASSERT_EQ(Read(kSmall, &loaded) & 0x0F, 1);
    EXPECT_EQ(loaded[kSmall].kind, 0u);
    EXPECT_TRUE(Logged("OUTOFBAND to=PC 7 table=7 code=17 bytes=4"));
}

// A holds record 42; B is refused with A named as the holder, and gets the
// lock once A released it.
TEST_F(TableServer, RecordLockRefusedNamingTheHolderThenGrantedAfterTheRelease)
{
    Start({});
    ASSERT_EQ(Server_SatzSperre(kBig, 42, nullptr, 0), 1);
    EXPECT_EQ(Server_SatzSperre(kBig, 42, nullptr, 0), 1);  // again by its holder
    const std::string refused = B({"lock", Named(kBig), "42"});
    EXPECT_EQ(refused.substr(0, refused.find('|')), "LOCK 2 1 PC 7") << refused;
    EXPECT_EQ(B({"lock", Named(kBig), "43"}).substr(0, 7), "LOCK 1 ");  // another record is free
    EXPECT_EQ(Server_SatzFreigabe(kBig, 42), 1);
    // The release is not answered: an answered request behind it shows that
    // the server has taken it.
    SperrInhaberFelder holder;
    EXPECT_EQ(Server_SatzSperre(kBig, 44, &holder, 0), 1);
    EXPECT_EQ(B({"lock", Named(kBig), "42"}).substr(0, 7), "LOCK 1 ");
}

// The locks that A's storing transfer lists (tag 2) are A's on the server:
// B's lock command for one of them is refused naming A; A's next storing
// without the record frees it.
TEST_F(TableServer, TheLockListOfAStoringHoldsTheRecordsUntilTheNextStoring)
{
    Start({});
    auto storeWithLocks = [&](const std::vector<uint32_t>& records) {
        ASSERT_EQ(Read(kSmall) & 0x0F, 1);
        access->Clear();
        access->SetTableCount(1);
        access->SetTableNumber(0, kSmall);
        for (size_t i = 0; i < records.size(); ++i)
            platform::StoreLE32(access->LockEntry(0, uint32_t(i)), records[i]);
        ASSERT_EQ(Server_DatenSpeichernStart(*access), 1);
        Server_Zugriffsende(0);
        // The storing is not answered: an answered request behind it shows
        // that the server has taken it.
        ASSERT_EQ(Server_SatzSperre(kSmall, 99, nullptr, 0), 1);
    };
    storeWithLocks({42, 45});
    EXPECT_TRUE(Logged("LOCKS table=7 records=42,45,"));
    const std::string refused = B({"lock", Named(kSmall), "42"});
    EXPECT_EQ(refused.substr(0, refused.find('|')), "LOCK 2 1 PC 7") << refused;
    EXPECT_EQ(B({"lock", Named(kSmall), "43"}).substr(0, 7), "LOCK 1 ");

    storeWithLocks({45});
    EXPECT_EQ(B({"lock", Named(kSmall), "42"}).substr(0, 7), "LOCK 1 ");
    EXPECT_EQ(B({"lock", Named(kSmall), "45"}).substr(0, 7), "LOCK 2 ");
}

// ---- Fault knobs -----------------------------------------------------------------------

struct Fault {
    const char* name;
    std::vector<std::string> knobs;
    uint16_t table;
    std::vector<const char*> boxes;  // texts of the boxes before the end, in order
};

class ServerFault : public TableServer, public ::testing::WithParamInterface<Fault> {};

// Each knob ends the access in the client's checked path: a box, the logoff
// and the end of the process, nothing copied out of bounds (ASan watches).
TEST_P(ServerFault, EndInTheInvalidDataPath)
{
    Start(GetParam().knobs);
    ScriptedBoxes boxes;
    for (const char* text : GetParam().boxes)
        boxes.ExpectContaining(text, ui::IDOK);
    bool ended = false;
    try {
        Read(GetParam().table);
    } catch (const kvtest::ExitCalled& e) {
        ended = true;
        EXPECT_NE(e.code, 0u);
    }
    EXPECT_TRUE(ended);
    boxes.Verify();
}

INSTANTIATE_TEST_SUITE_P(
    Knobs, ServerFault,
    ::testing::Values(Fault{"BadTag", {"--bad-tag=1"}, kSmall, {"P0=2", "(2)"}},
                      Fault{"ThirteenLockEntries", {"--oversized=locks"}, kSmall, {"P0=2", "(2)"}},
                      Fault{"HundredAndOneTables", {"--oversized=tables"}, kSmall, {"P0=2", "(2)"}},
                      Fault{"SeventeenIndexes", {"--oversized=indexes"}, kBig, {"P0=2", "(2)"}},
                      Fault{"SixtyOneChangedTables", {"--oversized=changed"}, kSmall, {"P0=2", "(2)"}},
                      Fault{"WholeImagePastItsSize", {"--range-past=1"}, kSmall, {"(7)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Changed ranges that run past the image: B stores, A's next access names a
// range 4,096 bytes past the end; nothing is copied, the process ends.
TEST_F(TableServer, ChangedRangePastTheImageEndsBeforeAnyCopy)
{
    Start({"--range-past=3"});  // A's first access, B's, then A's second
    ASSERT_EQ(Read(kSmall) & 0x0F, 1);
    const Bytes before = copies[kSmall].data;
    EXPECT_EQ(B({"store", Named(kSmall), "290", "0A0B0C0D"}), "STORED");
    ScriptedBoxes boxes;
    boxes.ExpectContaining("(7)", ui::IDOK);
    boxes.SetUnexpectedAnswer(ui::IDOK);
    std::map<uint16_t, tabletest::Loaded> loaded;
    EXPECT_THROW(Read(kSmall, &loaded), kvtest::ExitCalled);
    EXPECT_TRUE(copies[kSmall].data == before);
    EXPECT_TRUE(Logged("FAULT range past the image table=7"));
}

// A connection cut halfway through a stream part: the client reconnects, the
// part comes again, and the image arrives whole.
TEST_F(TableServer, ConnectionDroppedDuringTheStreamResumes)
{
    Start({"--drop-stream=1"});
    ScriptedBoxes boxes;
    boxes.SetUnexpectedAnswer(ui::IDOK);
    ASSERT_EQ(Read(kBig) & 0x0F, 1);
    EXPECT_TRUE(copies[kBig].data == files_[kBig]);
    EXPECT_TRUE(Logged("DROP stream part=1"));
    EXPECT_TRUE(Logged("RESEND"));
}

// Reads exactly n bytes from a socket (false at its end).
bool ReadExactly(int fd, uint8_t* p, size_t n)
{
    for (size_t got = 0; got < n;) {
        const ssize_t r = ::recv(fd, p + got, n - got, 0);
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    return true;
}

// A's storing was taken, then B stored over the same bytes. A reconnect of
// A's session that resumes at A's storing (as a client does that stepped back
// over a refusal while the server was still taking what the broken connection
// had brought) would have A's storing written again, over B's change: the
// server refuses it (status 1), and what B stored stays.
TEST_F(TableServer, AReconnectBelowATakenStoringIsRefusedAndWhatAnotherStoredStays)
{
    Start({});
    ASSERT_EQ(tabletest::Access(6, {kSmall}, *access, copies) & 0x0F, 1);
    CClientSocket& ch = ServerClient().channels[0];
    const uint32_t storing = ch.NaechsterSendeBlock;
    tabletest::Store(kSmall, copies[kSmall], {{10, {1, 2, 3}}}, *access);
    ASSERT_EQ(ch.WiederaufsetzBlock, storing + 1);
    ASSERT_FALSE(ch.UnconfirmedSent.empty());
    const std::vector<uint8_t> kept = ch.UnconfirmedSent.back().bytes;
    ASSERT_EQ(ServerPaketKopf::At(kept.data()).Blocknummer(), storing);
    EXPECT_EQ(B({"store", Named(kSmall), "10", "A1A2A3"}), "STORED");
    Bytes expected = files_[kSmall];
    expected[10] = 0xA1;
    expected[11] = 0xA2;
    expected[12] = 0xA3;
    ASSERT_TRUE(ReadAll(Path(kSmall)) == expected);

    // A's session resumed at its storing, on a connection of its own.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(server->port());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ReconnectRequest req;
    req.Kopf().SetSizeInhalt(ReconnectRequest::kSize);
    req.Kopf().SetBefehl(kCmdReconnect);
    req.Kopf().SetPaketnummer(storing);
    req.Kopf().SetFehlercode(platform::kWsaEconnreset);
    req.SetRechnerNr(uint16_t(ServerClient().RechnerNr % 1000));
    req.SetSessionNr(1);
    req.SetLoginWert(ch.LoginWert);
    req.SetLoginKennung(ch.LoginKennung);
    req.SetServerKennung(ch.ServerKennung);
    req.SetLastReceived(ch.ErwarteterBlock - 1);
    SealPacket(req.bytes);
    ASSERT_EQ(::send(fd, req.bytes, sizeof req.bytes, MSG_NOSIGNAL), ssize_t(sizeof req.bytes));
    uint8_t answer[2120];
    ASSERT_TRUE(ReadExactly(fd, answer, sizeof answer));
    const uint8_t status = ServerPaketKopf::At(answer).Code();
    if (status == 0) {
        // Taken back: the storing goes again, then a ping whose answer says
        // that the server took it.
        ASSERT_EQ(::send(fd, kept.data(), kept.size(), MSG_NOSIGNAL), ssize_t(kept.size()));
        uint8_t ping[32] = {};
        ServerPaketKopf::At(ping).SetSizeInhalt(32);
        ServerPaketKopf::At(ping).SetBefehl(23);
        ServerPaketKopf::At(ping).SetBlocknummer(storing + 1);
        SealPacket(ping);
        ASSERT_EQ(::send(fd, ping, sizeof ping, MSG_NOSIGNAL), ssize_t(sizeof ping));
        uint8_t pong[32];
        EXPECT_TRUE(ReadExactly(fd, pong, sizeof pong));
    }
    ::close(fd);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(ReadAll(Path(kSmall)) == expected) << "B's change was overwritten";
}

struct InUseCancelCase {
    const char* name;
    std::vector<std::string> knobs;
    uint16_t result;
};

class InUseWait : public TableServer, public ::testing::WithParamInterface<InUseCancelCase> {};

// The table is in use elsewhere: the dialog names the holder, Cancel ends the
// wait (2); with the grant crossing the cancel the access is granted (1) and
// the late confirmation is not taken for the next request.
TEST_P(InUseWait, CancelEndsTheWaitAndNothingLateIsTakenLater)
{
    Start(GetParam().knobs);
    wirepeer::VirtualClock clock(1);
    serverclient::SetSupportUserMode(true);
    CancellingDisplay display;
    ScopedWaitDisplay scoped(&display);
    const uint16_t result = Read(kSmall);
    serverclient::SetSupportUserMode(false);
    EXPECT_EQ(result, GetParam().result);
    EXPECT_NE(display.text.find("PC 9"), std::string::npos) << display.text;
    EXPECT_NE(display.text.find("Bernd"), std::string::npos) << display.text;
    if (result == 1) {
        EXPECT_TRUE(copies[kSmall].data == files_[kSmall]);
    }
    EXPECT_EQ(Server_SatzSperre(kSmall, 1, nullptr, 0), 1);
    EXPECT_TRUE(Logged("CANCEL kind=0 pending"));
}

INSTANTIATE_TEST_SUITE_P(Ends, InUseWait,
                         ::testing::Values(InUseCancelCase{"Confirmed", {"--in-use=7"}, 2},
                                           InUseCancelCase{
                                               "GrantCrossedTheCancel", {"--in-use=7", "--late-answer"}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A wait dialog over a table that B holds: when it opens, A's connection
// breaks, and B ends its access while A's connection is down. Cancel is
// pressed once it is offered.
class BrokenWhileWaiting : public WaitDisplay {
public:
    BrokenWhileWaiting(std::function<void(const char*)> waitFor, std::string go)
        : waitFor_(std::move(waitFor)), go_(std::move(go))
    {
    }
    bool Open(const char* line1, const char*) override
    {
        const std::string text = line1 ? line1 : "";
        if (text.find("Die Datei") == std::string::npos || broken)
            return true;
        shown = text;
        broken = true;
        platform::SocketShutdown(ServerClient().channels[0].Socket, platform::SocketShutdownHow::Both);
        waitFor_("INTERRUPTED waiting");
        std::ofstream(go_).put('1');
        waitFor_("UNHOLD");
        return true;
    }
    void ShowCancel() override { offered = true; }
    bool CancelPressed() override { return offered; }
    void ResetCancel() override { offered = false; }
    std::string shown;
    bool broken = false, offered = false;

private:
    std::function<void(const char*)> waitFor_;
    std::string go_;
};

// A's write access waits for B's: the wait names B, and Cancel (offered at
// once in the support user's mode) ends it (2). Once B's access ended, A's
// next access is granted at once: the cancelled wait left nothing behind.
TEST_F(TableServer, AWaitForAHolderNamesItAndEndsWithCancel)
{
    Start({});
    const std::string go = driveB.str() + "/go", out = driveB.str() + "/hold.txt";
    const pid_t b =
        kvtest::SpawnLogged({std::string(KV_HELPER_DIR) + "/kv_table_client", std::to_string(server->port()), "PC 8",
                             driveB.str(), "hold", Named(kSmall), go},
                            "", out);
    ASSERT_GT(b, 0);
    ASSERT_FALSE(kvtest::WaitForLine(out, "HELD ").empty()) << kvtest::ReadWholeFile(out);
    {
        wirepeer::VirtualClock clock(1);
        serverclient::SetSupportUserMode(true);
        CancellingDisplay display;
        ScopedWaitDisplay scoped(&display);
        const uint16_t result = tabletest::Access(6, {kSmall}, *access, copies);
        serverclient::SetSupportUserMode(false);
        EXPECT_EQ(result, 2);
        EXPECT_NE(display.text.find("PC 8"), std::string::npos) << display.text;
    }
    EXPECT_TRUE(Logged("CANCEL kind=0 pending"));
    std::ofstream(go).put('1');
    EXPECT_EQ(kvtest::WaitForExit(b, std::chrono::seconds(60)), 0) << kvtest::ReadWholeFile(out);
    EXPECT_EQ(tabletest::Access(6, {kSmall}, *access, copies) & 0x0F, 1);
    tabletest::Store(kSmall, copies[kSmall], {}, *access);
    EXPECT_FALSE(Logged("GRANT waiting"));
}

// A's write access waits for B's (the server answers "in use", naming B):
// A's connection breaks while it waits, and B's access ends meanwhile. Once
// A's connection is back the server grants A's access: the wait ends with the
// grant, not with Cancel, and nothing holds the table for B any more.
TEST_F(TableServer, AnAccessWaitingForAHolderIsGrantedOnceItsConnectionIsBack)
{
    Start({});
    ScriptedBoxes boxes;
    boxes.SetUnexpectedAnswer(ui::IDOK);
    const std::string go = driveB.str() + "/go", out = driveB.str() + "/hold.txt";
    const pid_t b =
        kvtest::SpawnLogged({std::string(KV_HELPER_DIR) + "/kv_table_client", std::to_string(server->port()), "PC 8",
                             driveB.str(), "hold", Named(kSmall), go},
                            "", out);
    ASSERT_GT(b, 0);
    ASSERT_FALSE(kvtest::WaitForLine(out, "HELD ").empty()) << kvtest::ReadWholeFile(out);
    const auto waitFor = [this](const char* part) {
        for (int i = 0; i < 1000 && !Logged(part); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    wirepeer::VirtualClock clock(1);
    BrokenWhileWaiting display(waitFor, go);
    ScopedWaitDisplay scoped(&display);
    const uint16_t result = tabletest::Access(6, {kSmall}, *access, copies);
    EXPECT_TRUE(display.broken);
    EXPECT_NE(display.shown.find("PC 8"), std::string::npos) << display.shown;
    EXPECT_EQ(result & 0x0F, 1) << (display.offered ? "cancelled" : "");
    EXPECT_EQ(kvtest::WaitForExit(b, std::chrono::seconds(60)), 0) << kvtest::ReadWholeFile(out);
    EXPECT_TRUE(Logged("GRANT waiting mode=6"));
    EXPECT_TRUE(copies[kSmall].data == files_[kSmall]);
}

}  // namespace

namespace {

// A's write access holds the table when A's connection goes down for good:
// B's access waits for the hold ("in use", naming A) until A's session has
// been without its connection longer than the server's session limit. Then
// the server ends A's session with its hold, B's access is granted, and A's
// reconnect is refused: cut, "TimeOut und blockiert Tabelle".
TEST_F(TableServer, ADeadClientsHoldEndsAtTheSessionLimitAndItsReconnectIsCut)
{
    constexpr uint32_t kLimitMs = 60'000;
    Start({"--session-limit=" + std::to_string(kLimitMs)});
    const auto waitFor = [this](const char* part) { return kvtest::WaitUntil([&] { return Logged(part); }); };
    ASSERT_EQ(tabletest::Access(6, {kSmall}, *access, copies) & 0x0F, 1);
    platform::SocketShutdown(ServerClient().channels[0].Socket, platform::SocketShutdownHow::Both);
    ASSERT_TRUE(waitFor("INTERRUPTED "));

    const std::string go = driveB.str() + "/go", out = driveB.str() + "/hold.txt";
    const pid_t b =
        kvtest::SpawnLogged({std::string(KV_HELPER_DIR) + "/kv_table_client", std::to_string(server->port()), "PC 8",
                             driveB.str(), "hold", Named(kSmall), go},
                            "", out);
    ASSERT_GT(b, 0);
    ASSERT_TRUE(waitFor("HELD table=7"));
    EXPECT_EQ(kvtest::ReadWholeFile(out).find("HELD "), std::string::npos) << kvtest::ReadWholeFile(out);
    server->AdvanceSessionClock(kLimitMs + 1000);
    EXPECT_FALSE(kvtest::WaitForLine(out, "HELD ", std::chrono::seconds(60)).empty()) << kvtest::ReadWholeFile(out);
    EXPECT_TRUE(Logged("TIMEOUT"));
    EXPECT_TRUE(Logged("GRANT waiting mode=6 to=PC 8"));
    std::ofstream(go).put('1');
    EXPECT_EQ(kvtest::WaitForExit(b, std::chrono::seconds(60)), 0) << kvtest::ReadWholeFile(out);

    ScriptedBoxes boxes;
    boxes.ExpectContaining("gekappt: TimeOut und blockiert Tabelle", ui::IDOK);
    boxes.SetUnexpectedAnswer(ui::IDOK);
    EXPECT_THROW(tabletest::Access(3, {kSmall}, *access, copies), kvtest::ExitCalled);
    EXPECT_TRUE(Logged("REFUSE status=3 reason=33"));
}

}  // namespace

namespace {

// The server knows a table by the name of its open, without case (code page
// 1252): A's number 2 opened as "artikel" is the table A opened as "ARTIKEL"
// (number 5), with its bytes; "LAGER" is the table whose files the folder
// names "Lager.dat" and "lager.1.idx", and a change goes into its file; what A stores under
// number 3, opened as "büro", is what number 4, opened as "BÜRO", reads, and
// the folder names that new table in upper case (UTF-8). No other file is
// made.
TEST_F(TableServer, NamesNameTheTablesWithoutCase)
{
    const Bytes lager = TextImage(500, 4), lagerIndex = TextImage(100, 5);
    WriteAll(tables.str() + "/Lager.dat", lager);
    WriteAll(tables.str() + "/lager.1.idx", lagerIndex);
    Start({});
    auto expected = ServerFiles();
    ASSERT_TRUE(tabletest::OpenOnServer(2, "artikel"));
    ASSERT_EQ(Read(2) & 0x0F, 1);
    EXPECT_TRUE(copies[2].data == files_[kBig]);

    ASSERT_TRUE(tabletest::OpenOnServer(6, "LAGER"));
    ASSERT_EQ(tabletest::Access(6, {6}, *access, copies) & 0x0F, 1);
    EXPECT_TRUE(copies[6].data == lager);
    ASSERT_EQ(copies[6].indexes.size(), 1u);
    EXPECT_TRUE(copies[6].indexes[0] == lagerIndex);
    tabletest::Store(6, copies[6], {{7, {0xAB, 0xCD}}}, *access);
    expected["Lager.dat"][7] = char(0xAB);
    expected["Lager.dat"][8] = char(0xCD);

    ASSERT_TRUE(tabletest::OpenOnServer(3, "büro"));
    ASSERT_TRUE(tabletest::OpenOnServer(4, "BÜRO"));
    ASSERT_EQ(tabletest::Access(6, {3}, *access, copies) & 0x0F, 1);
    EXPECT_TRUE(copies[3].data.empty());
    tabletest::Store(3, copies[3], {{0, {1, 2, 3}}}, *access);
    ASSERT_EQ(Read(4) & 0x0F, 1);
    EXPECT_EQ(copies[4].data, (Bytes{1, 2, 3}));
    const std::string buero = reinterpret_cast<const char*>(u8"BÜRO.dat");
    expected[buero] = std::string("\x01\x02\x03", 3);

    EXPECT_TRUE(ServerFiles() == expected) << Logs();
    EXPECT_TRUE(Logged("OPEN code=1 table=4 name=" + buero.substr(0, buero.size() - 4))) << Logs();
    EXPECT_TRUE(Logged("OPEN code=1 table=6 name=Lager")) << Logs();
}

// A number opened for another table no longer names the first one: the
// record lock A held on it through that number goes (A can no longer name it
// to release it), and B gets the record; A's lock of the same record number
// in the other table is a lock of its own.
TEST_F(TableServer, ARecordLockGoesWithItsNumberOpenedForAnotherTable)
{
    Start({});
    ASSERT_EQ(Server_SatzSperre(kSmall, 42, nullptr, 0), 1);
    const std::string refused = B({"lock", Named(kSmall), "42"});
    EXPECT_EQ(refused.substr(0, 7), "LOCK 2 ") << refused;
    ASSERT_TRUE(tabletest::OpenOnServer(kSmall, "ANDERE"));
    EXPECT_EQ(Server_SatzSperre(kSmall, 42, nullptr, 0), 1);
    EXPECT_EQ(B({"lock", Named(kSmall), "42"}).substr(0, 7), "LOCK 1 ") << Logs();
    EXPECT_EQ(B({"lock", std::to_string(kSmall) + "=ANDERE", "42"}).substr(0, 7), "LOCK 2 ") << Logs();
}

// Two files of one image of a table, whose names differ only in case, leave
// the server without the image to serve: it does not start.
TEST(TableServerFolder, TwoFilesOfOneTableAreRefused)
{
    kvtest::TempDir tables, run;
    std::ofstream(tables.str() + "/Zwei.dat") << "a";
    std::ofstream(tables.str() + "/ZWEI.dat") << "b";
    const std::string out = run.str() + "/server.out";
    const pid_t pid = kvtest::SpawnLogged(
        {std::string(KV_HELPER_DIR) + "/kv_testserver", "--tables=" + tables.str(), "--port=0", "--idle=1000"}, "",
        out);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kvtest::WaitForExit(pid, std::chrono::seconds(60)), 2);
    EXPECT_NE(kvtest::ReadWholeFile(out).find("two files of one table: ZWEI.dat, Zwei.dat"), std::string::npos)
        << kvtest::ReadWholeFile(out);
}

// A name that cannot name a table's files is refused as the file system
// refuses it (the open's Code 5, error 123: the box names it), before any
// path is made of it: nothing in the folder changes, and the number, opened
// for a table before, stands for none, so that nothing can be stored under it.
TEST_F(TableServer, AnOpenOfANameThatCannotNameFilesIsRefused)
{
    Start({});
    ASSERT_TRUE(tabletest::OpenOnServer(3, NameOf(kSmall)));
    const auto filesBefore = ServerFiles();
    const std::string names[] = {"",     "..",   "../x",  "a/b",   "a\\b", ".x",  "x.",   "a:b",
                                 "a*b",  "a?b",  "a\"",   "a<b",   "a>b",  "a|b", " x",   "x ",
                                 "a\tb", "\x7F", "a\x81", "a\x9D", "CON",  "nul", "Com1", "LPT9"};
    for (const std::string& name : names) {
        SCOPED_TRACE("name \"" + name + "\"");
        ScriptedBoxes boxes;
        boxes.ExpectContaining("Beim Öffnen einer Tabelle ist ein Fehler aufgetreten", ui::IDOK);
        EXPECT_FALSE(tabletest::OpenOnServer(3, name));
        boxes.Verify();
        EXPECT_TRUE(ServerFiles() == filesBefore);
    }
    EXPECT_TRUE(Logged("OPEN code=5 table=3 refused name=..: the character ."));
    EXPECT_TRUE(Logged("OPEN code=5 table=3 refused name=a\\x09b: a control character"));
    // The number was given no table: an access of it is refused.
    ScriptedBoxes boxes;
    boxes.ExpectContaining("(Code 243)", ui::IDOK);
    boxes.SetUnexpectedAnswer(ui::IDOK);
    EXPECT_THROW(Read(3), kvtest::ExitCalled);
    EXPECT_TRUE(Logged("FAULT table number 3 not opened"));
}

enum class Unopened { Access, Lock, Storing };

class NotOpened : public TableServer, public ::testing::WithParamInterface<Unopened> {};

// A request that names a number no open of the client gave a table is
// refused as one naming an unknown table: the server's error ends the client
// (its box), and nothing of another table reaches it or is written.
TEST_P(NotOpened, ARequestNamingANumberTheClientDidNotOpenIsRefused)
{
    Start({}, false);
    ASSERT_TRUE(tabletest::OpenOnServer(kBig, NameOf(kBig)));
    ScriptedBoxes boxes;
    boxes.ExpectContaining("(Code 243)", ui::IDOK);
    boxes.SetUnexpectedAnswer(ui::IDOK);
    const auto request = [&] {
        switch (GetParam()) {
            case Unopened::Access:
                Read(kSmall);
                break;
            case Unopened::Lock:
                Server_SatzSperre(kSmall, 42, nullptr, 0);
                break;
            case Unopened::Storing:
                ASSERT_EQ(Read(kBig) & 0x0F, 1);
                tabletest::Store(kSmall, copies[kSmall], {{10, {1, 2, 3}}}, *access);
                // The storing is not answered: the refusal is the answer the
                // next request waits for.
                Read(kBig);
                break;
        }
    };
    EXPECT_THROW(request(), kvtest::ExitCalled);
    boxes.Verify();
    EXPECT_TRUE(Logged("table number 7 not opened")) << Logs();
    EXPECT_TRUE(copies[kSmall].data.empty() || GetParam() == Unopened::Storing);
    EXPECT_TRUE(ReadAll(Path(kSmall)) == files_[kSmall]);
}

INSTANTIATE_TEST_SUITE_P(Requests, NotOpened, ::testing::Values(Unopened::Access, Unopened::Lock, Unopened::Storing),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Unopened::Access:
                                     return std::string("Access");
                                 case Unopened::Lock:
                                     return std::string("Lock");
                                 default:
                                     return std::string("Storing");
                             }
                         });

}  // namespace
