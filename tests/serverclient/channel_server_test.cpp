// The channels against the real test server (kv_testserver): requests and their
// answers, filler, damaged answers, reconnect, refusal, log entries and logoff;
// and the client's checksums against the known vectors the server is held to.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "peers/known_vectors.h"
#include "platform/network/socketfault.h"
#include "serverclient/callcodes_serverclient.h"
#include "support/bitcrc.h"
#include "support/scripted_boxes.h"
#include "ui/boxes/message_box.h"
#include "wire_fixture.h"
#include "wire_peer.h"

using namespace wiretest;
using wirepeer::TestServer;
using wirepeer::VirtualClock;

namespace {

CClientSocket& K0() { return ServerClient().channels[0]; }

// A ping whose payload counts up from `start`.
Bytes Ping(uint32_t size, uint8_t start = 0)
{
    Bytes p(size, 0);
    platform::StoreLE32(&p[12], size);
    p[22] = kCmdPing;
    for (size_t i = 32; i < size; ++i)
        p[i] = uint8_t(start + i * 31);
    return p;
}

// Receives at level `stufe` until an answer, a failure or 5 s (real time).
ReceiveStatus ReceiveOnce(int stufe, CStr1000* msg)
{
    ReceiveStatus r = ReceiveStatus::kNothing;
    for (int i = 0; i < 5000 && r == ReceiveStatus::kNothing; ++i) {
        r = K0().Receive(stufe, msg);
        if (r == ReceiveStatus::kNothing)
            ::usleep(1000);
    }
    return r;
}

std::string Hex16(uint64_t v)
{
    char b[17];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

class PeerWire : public WireTest {
protected:
    // Sends a ping of `size` bytes and waits for its answer at level 0: the
    // answer's size, nothing when it was not sent or the wait failed.
    std::optional<uint32_t> PingRoundTrip(uint32_t size, uint8_t start = 0)
    {
        Bytes req = Ping(size, start);
        if (Server_SendePaket(0, 0, req.data()) != SendStatus::kSent)
            return std::nullopt;
        return Server_WarteAufAntwort(0, 0, kCmdPing, 0);
    }
    // The echoed payload of the current answer equals that of Ping(size, start).
    static bool EchoMatches(uint32_t size, uint8_t start = 0)
    {
        Bytes want = Ping(size, start);
        return std::memcmp(K0().EmpfangsPuffer + 32, want.data() + 32, size - 32) == 0;
    }
};

}  // namespace

// ---- Known vectors --------------------------------------------------------------

TEST(WireKnownVectors, ClientChecksumsMatchTheFixedPackets)
{
    uint32_t crc = 0, sum = 0;
    Server_Pruefsummen("123456789", 9, crc, sum);
    EXPECT_EQ(crc, kvpeer::kCrcOfDigits);

    Server_Pruefsummen(kvpeer::kPacket48 + 8, 40, crc, sum);
    EXPECT_EQ(sum, kvpeer::kPacket48Sum);
    EXPECT_EQ(crc, kvpeer::kPacket48Crc);
    EXPECT_EQ(CheckPacketSums(kvpeer::kPacket48), PacketSums::kGood);

    uint8_t logoff[32];
    std::memcpy(logoff, kvpeer::kLogoff32, 32);
    std::memset(logoff, 0, 8);
    SealPacket(logoff);
    EXPECT_EQ(0, std::memcmp(logoff, kvpeer::kLogoff32, 32));

    // Each vector's checksums are also its stored first eight bytes.
    uint8_t copy[48];
    std::memcpy(copy, kvpeer::kPacket48, 48);
    copy[47] ^= 0x01;
    EXPECT_NE(CheckPacketSums(copy), PacketSums::kGood);
}

// The client sums a packet in pieces; every cut of the pieces gives what the
// bit-wise definition gives over the whole.
TEST(WireKnownVectors, ClientChecksumsOfLongPacketsMatchTheDefinitionAtEveryPieceEdge)
{
    const auto bitwise = [](const uint8_t* p, size_t n) { return kvtest::BitCrc32(p, n); };
    const auto byteSum = [](const uint8_t* p, size_t n) {
        uint32_t s = 0;
        for (size_t i = 0; i < n; ++i)
            s += p[i];
        return s;
    };
    std::vector<uint8_t> data(3 * 4096 + 100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 167 + (i >> 9));
    for (const size_t length :
         {size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(8192), size_t(8193), size_t(3 * 4096 + 99)}) {
        for (const size_t from : {size_t(0), size_t(1)}) {
            uint32_t crc = 0, sum = 0;
            Server_Pruefsummen(data.data() + from, length, crc, sum);
            EXPECT_EQ(crc, bitwise(data.data() + from, length)) << length << " from " << from;
            EXPECT_EQ(sum, byteSum(data.data() + from, length)) << length << " from " << from;
        }
    }
}

TEST_F(WireTest, TheClientSendsTheKnownPacketsByteForByte)
{
    Bytes logoffWire, pingWire;
    TestPeer peer([&](PeerConn& c, int) {
        Bytes b(48);
        if (c.ReadExact(b.data(), 48))
            pingWire = b;
        Bytes l(1461);
        if (c.ReadExact(l.data(), l.size()))
            logoffWire = l;
        uint8_t x;
        c.ReadExact(&x, 1);
    });
    Connect(peer.port());
    // The 48-byte request as block 5, without filler.
    K0().NaechsterSendeBlock = 5;
    Bytes p(kvpeer::kPacket48, kvpeer::kPacket48 + 48);
    std::memset(p.data(), 0, 12);
    p[20] = p[21] = 0;
    ASSERT_EQ(Server_SendePaket(0, 0, p.data(), Pending::kWait, Filler::kWithout), SendStatus::kSent);
    EXPECT_EQ(platform::LoadLE16(p.data() + 20), 0);  // no filler
    // The logoff as block 0 of a fresh numbering, with its filler.
    K0().NaechsterSendeBlock = 0;
    K0().Angemeldet = 1;
    Server_KanalAbmelden(0);
    ASSERT_EQ(pingWire.size(), 48u);
    EXPECT_EQ(0, std::memcmp(pingWire.data(), kvpeer::kPacket48, 48));
    ASSERT_EQ(logoffWire.size(), 1461u);
    EXPECT_EQ(0, std::memcmp(logoffWire.data(), kvpeer::kLogoff32, 32));
    EXPECT_EQ(Bytes(logoffWire.begin() + 32, logoffWire.end()), Bytes(1429, 0));
}

// ---- Requests against the test server ---------------------------------------------

TEST_F(PeerWire, PingIsAnsweredWithItsPayloadAndRunningNumbers)
{
    TestServer server({});
    Connect(server.port());
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(PingRoundTrip(100, uint8_t(i)), 100u) << i;
        const uint8_t* a = K0().EmpfangsPuffer;
        EXPECT_EQ(a[22], kCmdPing);
        EXPECT_EQ(a[23], 1);
        EXPECT_EQ(platform::LoadLE32(a + 8), i);   // the server's numbering
        EXPECT_EQ(platform::LoadLE32(a + 24), i);  // the request it belongs to
        EXPECT_TRUE(EchoMatches(100, uint8_t(i)));
    }
    EXPECT_EQ(K0().ErwarteterBlock, 3u);
    EXPECT_EQ(K0().NaechsterSendeBlock, 3u);
    // Pings do not move the resume mark.
    EXPECT_EQ(K0().WiederaufsetzBlock, 0u);
}

TEST_F(PeerWire, FillerAtEveryEdgeOfTheTableBothWays)
{
    // The server pads its answers by the same table; a wrong filler on either side
    // puts the next packet out of step.
    TestServer server({"--filler"});
    Connect(server.port());
    uint8_t start = 0;
    for (const kvpeer::FillerCase& c : kvpeer::kFillerCases) {
        SCOPED_TRACE(c.sizeInhalt);
        Bytes req = Ping(c.sizeInhalt, ++start);
        ASSERT_EQ(Server_SendePaket(0, 0, req.data()), SendStatus::kSent);
        EXPECT_EQ(platform::LoadLE16(req.data() + 20), c.onWire - c.sizeInhalt);
        ASSERT_EQ(Server_WarteAufAntwort(0, 0, kCmdPing, 0), c.sizeInhalt);
        EXPECT_EQ(platform::LoadLE16(K0().EmpfangsPuffer + 20), c.onWire - c.sizeInhalt);
        EXPECT_TRUE(EchoMatches(c.sizeInhalt, start));
    }
    EXPECT_EQ(K0().ErwarteterBlock, uint32_t(std::size(kvpeer::kFillerCases)));
}

TEST_F(PeerWire, CompressedAnswerExpandsToThePayloadSent)
{
    TestServer server({"--compress"});
    Connect(server.port());
    Bytes req = Ping(20'032);
    for (size_t i = 32; i < req.size(); ++i)
        req[i] = uint8_t(i % 7);
    Bytes want(req.begin() + 32, req.end());
    ASSERT_EQ(Server_SendePaket(0, 0, req.data()), SendStatus::kSent);
    const std::optional<uint32_t> n = Server_WarteAufAntwort(0, 0, kCmdPing, 0);
    ASSERT_TRUE(n);
    ASSERT_GT(*n, 32u);
    ASSERT_LT(*n, 20'032u);
    EXPECT_EQ(K0().EmpfangsPuffer[23] & 0x20, 0x20);
    const uint8_t* a = AnswerData(0, 0x20);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ServerClient().Entpackt, 1);
    EXPECT_EQ(platform::LoadLE32(a + 12), 20'032u);
    EXPECT_EQ(Bytes(a + 32, a + 20'032), want);
}

TEST_F(PeerWire, DamagedAnswersAreDetected)
{
    struct Case {
        const char* knob;
        const char* text;
    } cases[] = {
        {"--bad-sum=2", "mit ungültiger Prüfsumme (SUM) empfangen. Korvandi muß geschlossen werden."},
        {"--bad-crc=2", "mit ungültiger Prüfsumme (CRC) empfangen. Korvandi muß geschlossen werden."},
        {"--bad-block=2", "ungültiger Blocknummer empfangen. Korvandi muß geschlossen werden. Soll=1 Ist=8"},
        {"--short-length=2", "ungültiger Längenangabe empfangen. Korvandi muß geschlossen werden. SizeInhalt=16,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knob);
        Server_InitSockets();
        ASSERT_TRUE(AllocateBuffers(CallCodeRec()));
        TestServer server({c.knob});
        Connect(server.port());
        ASSERT_EQ(PingRoundTrip(40), 40u);  // the first answer is sound
        Bytes req = Ping(40);
        ASSERT_EQ(Server_SendePaket(0, 0, req.data()), SendStatus::kSent);
        CStr1000 msg;
        EXPECT_EQ(ReceiveOnce(0, &msg), ReceiveStatus::kFailed);
        EXPECT_NE(std::string(msg.GetText()).find(c.text), std::string::npos) << msg.GetText();
        // The fatal end logged the channel off and closed it.
        EXPECT_EQ(K0().Socket, platform::kInvalidSocket);
        EXPECT_EQ(K0().Verbunden, 0);
    }
}

TEST_F(PeerWire, DamagedAnswerAtLevelTwoShowsTheBoxLogsOffAndEnds)
{
    TestServer server({"--bad-crc=1"});
    Connect(server.port());
    K0().Angemeldet = 1;
    ScriptedBoxes boxes;
    boxes.ExpectContaining("ungültiger Prüfsumme (CRC)", ui::IDOK);
    Bytes req = Ping(40);
    ASSERT_EQ(Server_SendePaket(0, 2, req.data()), SendStatus::kSent);
    try {
        Server_WarteAufAntwort(0, 2, kCmdPing, 0);
        FAIL() << "the process did not end";
    } catch (const ExitCalled& e) {
        EXPECT_NE(e.code, 0u);
    }
    EXPECT_NE(server.WaitForLine("LOGOFF"), "");
    EXPECT_EQ(K0().Socket, platform::kInvalidSocket);
    EXPECT_EQ(ServerClient().PufferAngelegt, 0);
}

// ---- Reconnect ------------------------------------------------------------------------

TEST_F(PeerWire, DroppedAnswerLeadsToAReconnectThatResumesTheNumbering)
{
    TestServer server({"--drop-mid=2"});
    ServerClient().RechnerNr = 1007;
    Connect(server.port());
    ASSERT_EQ(PingRoundTrip(200, 1), 200u);
    // The second answer stops half-way and the connection closes; the client
    // reconnects inside the wait and the request completes.
    ASSERT_EQ(PingRoundTrip(200, 2), 200u);
    EXPECT_TRUE(EchoMatches(200, 2));
    // Pings leave the resume mark at 0; one answer arrived in full, 100 bytes of the next.
    EXPECT_EQ(server.WaitForLine("RECONNECT"), "RECONNECT resume=0 received=1 rest=100 error=10054 rechner=7");
    EXPECT_EQ(K0().Verbunden, 1);
    // Both sides go on with the resumed numbering.
    ASSERT_EQ(PingRoundTrip(64, 3), 64u);
    EXPECT_TRUE(EchoMatches(64, 3));
    EXPECT_FALSE(server.HasLine("FAULT"));
}

TEST_F(PeerWire, RefusedReconnectEndsTheChannelAndAtLevelTwoTheProcess)
{
    const std::string text =
        "Die Verbindung zum Korvandi-Datenbankserver-Programm wurde gekappt: Empfang falscher Daten "
        "(Paketnummer)";
    for (int stufe : {0, 1, 2}) {
        SCOPED_TRACE(stufe);
        Server_InitSockets();
        ASSERT_TRUE(AllocateBuffers(CallCodeRec()));
        TestServer server({"--drop-mid=1", "--refuse-reconnect=3:47"});
        Connect(server.port());
        ScriptedBoxes boxes;
        if (stufe >= 1)
            boxes.ExpectContaining(text, ui::IDOK);
        Bytes req = Ping(200);
        ASSERT_EQ(Server_SendePaket(0, stufe, req.data()), SendStatus::kSent);
        bool ended = false;
        std::optional<uint32_t> r;
        try {
            r = Server_WarteAufAntwort(0, stufe, kCmdPing, 0);
        } catch (const ExitCalled& e) {
            ended = true;
            EXPECT_NE(e.code, 0u);
        }
        EXPECT_EQ(ended, stufe == 2);
        if (stufe < 2) {
            EXPECT_FALSE(r);
        }
        EXPECT_NE(server.WaitForLine("REFUSE"), "");
        CClientSocket& ch = K0();
        EXPECT_EQ(ch.Verbunden, 0);
        EXPECT_EQ(ch.Angemeldet, 0);
        EXPECT_EQ(ch.ErwarteterBlock, 1u);
        EXPECT_EQ(ch.WiederaufsetzBlock, 1u);
        EXPECT_EQ(ch.NaechsterSendeBlock, 1u);
        // No reconnect is tried any more: a later send sends nothing.
        Bytes again = Ping(40);
        EXPECT_EQ(Server_SendePaket(0, 0, again.data()), SendStatus::kNotSent);
    }
}

// ---- Write errors ------------------------------------------------------------------------

namespace {

// A record lock request (command 12) for table 7, record `record`.
Bytes LockRequest(uint32_t record)
{
    Bytes p(38, 0);
    platform::StoreLE32(&p[12], 38);
    p[22] = 12;
    platform::StoreLE16(&p[32], 7);
    platform::StoreLE32(&p[34], record);
    return p;
}

// Holds the virtual clock while the client waits for the test server on a
// connection newer than `before` with nothing yet to read: the reconnect's
// answer counts its waits, not the time, and the server is another process.
class NewConnectionOwesAnswer : public wirepeer::ClockHolder {
public:
    explicit NewConnectionOwesAnswer(platform::Socket before) : before_(before) { VirtualClock::AddHolder(this); }
    ~NewConnectionOwesAnswer() { VirtualClock::RemoveHolder(this); }
    NewConnectionOwesAnswer(const NewConnectionOwesAnswer&) = delete;
    NewConnectionOwesAnswer& operator=(const NewConnectionOwesAnswer&) = delete;
    bool HoldsClock() const override
    {
        const platform::Socket s = K0().Socket;
        return s != platform::kInvalidSocket && s != before_ &&
               platform::SocketWait(s, platform::kSocketReadable, std::chrono::microseconds(0)) == 0;
    }

private:
    platform::Socket before_;
};

size_t CountLines(const TestServer& server, const std::string& prefix)
{
    size_t n = 0;
    for (const std::string& l : server.Lines())
        n += l.rfind(prefix, 0) == 0;
    return n;
}

}  // namespace

// A write that fails with ERROR_NETNAME_DELETED (64) is tried again ten times
// before the connection counts as broken; the eleventh failure reconnects, and
// the request goes out once, renumbered from the resume mark.
TEST_F(PeerWire, WriteFailingWithNetnameDeletedIsTriedTenTimesThenReconnects)
{
    struct Case {
        uint32_t failures;
        bool lock;  // a record lock (moves the resume mark), else a log entry
        int stufe;
        bool reconnects;
    } cases[] = {
        {1, true, 0, false}, {3, true, 0, false},  {10, true, 0, false}, {11, true, 0, true},
        {11, true, 2, true}, {3, false, 0, false}, {11, false, 0, true},
    };
    uint32_t record = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.failures << " failures, " << (c.lock ? "lock" : "log entry") << ", level "
                                        << c.stufe);
        Server_InitSockets();
        ASSERT_TRUE(AllocateBuffers(CallCodeRec()));
        TestServer server({});
        ClientState& st = ServerClient();
        st.RechnerNr = 1007;
        st.ServerModus = 1;
        st.Verbindungsstatus = 0;
        Connect(server.port());
        ASSERT_EQ(PingRoundTrip(64, 1), 64u);  // block 0 out, answer 0 in
        ++record;
        const std::string text = "Eintrag " + std::to_string(record);
        ScriptedBoxes boxes;  // no box may appear
        VirtualClock clock;
        {
            NewConnectionOwesAnswer hold(K0().Socket);
            platform::ScopedSocketFault fault(platform::SocketFault{c.failures});
            if (c.lock) {
                Bytes req = LockRequest(record);
                ASSERT_EQ(Server_SendePaket(0, c.stufe, req.data()), SendStatus::kSent);
                ASSERT_EQ(Server_WarteAufAntwort(0, c.stufe, 12, 0), 112u);
                EXPECT_EQ(platform::LoadLE32(K0().EmpfangsPuffer + 24), K0().NaechsterSendeBlock - 1);
            } else {
                Server_ProtokolleintragGeschuetzt(text.c_str(), CallCodeRec());
            }
            EXPECT_EQ(platform::SocketFaultHits(), c.failures);
        }
        // The server took the request once, as block 1 (the resume mark after the
        // lock) or block 0 (a log entry leaves the mark at 0, where the reconnect
        // resumes).
        const uint32_t block = c.reconnects && !c.lock ? 0u : 1u;
        EXPECT_EQ(K0().NaechsterSendeBlock, block + 1);
        EXPECT_EQ(K0().WiederaufsetzBlock, c.lock ? 2u : 0u);
        // A ping behind it: its answer is the next one, so no second answer to the
        // request is on its way.
        ASSERT_EQ(PingRoundTrip(64, 2), 64u);
        EXPECT_TRUE(EchoMatches(64, 2));
        if (c.lock)
            EXPECT_EQ(CountLines(server, "LOCK "), 1u);
        else
            EXPECT_EQ(CountLines(server, "LOG "), 1u);
        EXPECT_EQ(CountLines(server, "LOCK table=7 record=" + std::to_string(record)), c.lock ? 1u : 0u);
        EXPECT_EQ(CountLines(server, "LOG " + Hex16(0) + " 7 " + text), c.lock ? 0u : 1u);
        if (c.reconnects) {
            EXPECT_EQ(CountLines(server, "RECONNECT"), 1u);
            EXPECT_EQ(server.WaitForLine("RECONNECT"),
                      "RECONNECT resume=" + std::to_string(c.lock ? 1 : 0) + " received=0 rest=0 error=64 rechner=7");
        } else {
            EXPECT_FALSE(server.HasLine("RECONNECT"));
        }
        EXPECT_FALSE(server.HasLine("FAULT"));
        EXPECT_EQ(K0().Verbunden, 1);
        boxes.Verify();
    }
}

// ---- Log entries and logoff -----------------------------------------------------------------

TEST_F(PeerWire, LogEntriesArriveWithLineFeedsAsBlanks)
{
    TestServer server({});
    Connect(server.port());
    ClientState& st = ServerClient();
    st.ServerModus = 1;
    st.RechnerNr = 2345;
    const uint64_t chain = DB_GiveCode(31001);
    struct Case {
        std::string text, logged;
    } cases[] = {
        {"Zeile eins\nZeile zwei\n\nEnde", "Zeile eins Zeile zwei Ende"},
        {"\nAm Anfang", "Am Anfang"},
        {"Tab\tund\rWagenrücklauf", "TabundWagenrücklauf"},
        {"Größe 5 €", "Größe 5 €"},
        {std::string(1500, 'L'), std::string(999, 'L')},
    };
    for (const Case& c : cases)
        Server_ProtokolleintragGeschuetzt(c.text.c_str(), CallCodeRec::CallCodeRec_CodeOnly(chain));
    // A ping behind them makes sure the server has read them all.
    ASSERT_EQ(PingRoundTrip(40), 40u);
    std::vector<std::string> logged;
    for (const std::string& l : server.Lines())
        if (l.rfind("LOG ", 0) == 0)
            logged.push_back(l);
    ASSERT_EQ(logged.size(), std::size(cases));
    for (size_t i = 0; i < logged.size(); ++i)
        EXPECT_EQ(logged[i], "LOG " + Hex16(chain) + " 345 " + cases[i].logged) << i;
    // The entries do not move the resume mark; the ping behind them is block 5.
    EXPECT_EQ(K0().WiederaufsetzBlock, 0u);
    EXPECT_EQ(K0().NaechsterSendeBlock, 6u);
}

TEST_F(PeerWire, LogoffClosesBothChannelsAndLaterEntriesAreDropped)
{
    TestServer server({});
    Connect(server.port());
    ClientState& st = ServerClient();
    st.ServerModus = 1;
    K0().Angemeldet = 1;
    Server_AbmeldenClient();
    EXPECT_EQ(server.WaitForLine("LOGOFF"), "LOGOFF block=0");
    for (const CClientSocket& ch : st.channels) {
        EXPECT_EQ(ch.Socket, platform::kInvalidSocket);
        EXPECT_EQ(ch.Verbunden, 0);
        EXPECT_EQ(ch.Angemeldet, 0);
    }
    EXPECT_EQ(st.Verbindungsstatus, 1);
    EXPECT_EQ(st.PufferAngelegt, 0);
    EXPECT_EQ(st.ServerModus, 1);  // the logoff leaves the server mode alone

    // Nothing goes out after the logoff, though the server mode is still on.
    Connect(server.port());
    const uint32_t next = K0().NaechsterSendeBlock;
    Server_ProtokolleintragGeschuetzt("nach der Abmeldung", CallCodeRec());
    EXPECT_EQ(K0().NaechsterSendeBlock, next);
    EXPECT_FALSE(server.HasLine("LOG "));
}

// A logoff the server answers ends with the answer: nothing sleeps, neither
// before the wait for the answer nor after both channels are closed. The clock
// moves on by 0.1 ms at every reading and by every sleep, so that a wait that
// missed the answer would still give up (after thousands of passes).
TEST_F(PeerWire, AnsweredLogoffSleepsNowhere)
{
    TestServer server({});
    Connect(server.port());
    K0().Angemeldet = 1;
    static std::atomic<uint64_t> now{1'000'000'000'000};
    static std::atomic<uint64_t> slept{0};
    slept = 0;
    platform::SystemHooks hooks = kvtest::TrapExit();
    hooks.monotonicNs = [] { return now.fetch_add(100'000) + 100'000; };
    hooks.sleepMs = [](uint32_t ms) {
        slept += ms;
        now += uint64_t(ms) * 1'000'000;
    };
    platform::SetSystemHooks(hooks);
    ScriptedBoxes boxes;  // no box may appear
    Server_AbmeldenClient();
    platform::ResetSystemHooks();
    EXPECT_EQ(server.WaitForLine("LOGOFF"), "LOGOFF block=0");
    EXPECT_EQ(slept.load(), 0u);
    EXPECT_EQ(K0().Socket, platform::kInvalidSocket);
    EXPECT_EQ(ServerClient().channels[1].Socket, platform::kInvalidSocket);
    EXPECT_EQ(ServerClient().PufferAngelegt, 0);
}

TEST_F(PeerWire, LogoffGivesUpAfterOneSecondWithoutAnAnswer)
{
    // The server answers the logoff only after 5 s; the wait stops after one
    // second, opens no dialog and both channels are closed.
    TestServer server({"--delay=5000"});
    Connect(server.port());
    K0().Angemeldet = 1;
    ScriptedBoxes boxes;  // no box may appear
    VirtualClock clock;
    const int64_t t0 = VirtualClock::Ms();
    Server_AbmeldenClient();
    const int64_t took = VirtualClock::Ms() - t0;
    EXPECT_NE(server.WaitForLine("LOGOFF"), "");
    // 200 ms after the send, at least one second of waiting, 200 ms at the end;
    // waiting for the late answer would have taken thousands of passes.
    EXPECT_GE(took, 1400);
    EXPECT_LT(took, 5000);
    EXPECT_EQ(K0().Socket, platform::kInvalidSocket);
    EXPECT_EQ(ServerClient().channels[1].Socket, platform::kInvalidSocket);
}
