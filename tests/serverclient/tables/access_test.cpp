// Table access through the scripted server: opening a table, access requests
// and their local shortcut, streams in one or several parts (packed or not),
// and the ends of streams that cannot be used.
#include "serverclient/tables/access.h"

#include <gtest/gtest.h>

#include "access_fixture.h"
#include "serverclient/tables/locks.h"
#include "storage/server/blockfileserver.h"

using namespace accesstest;

namespace {

// ---- Opening a table ----------------------------------------------------------

struct OpenCase {
    // The Code byte that the scripted server puts into its answer.
    uint8_t code;
    // What Server_OeffneTabelle must return for that code: the code itself for 1, 4 and 12, and
    // zero for the error codes 5, 6, 7 and 9.
    uint16_t result;
    const char* box;  // part of the box shown, null: none
    // The expected out value: the 0x2A the server sends shows up only for codes 5, 6, 7, 9 and 12,
    // while for 1 and 4 it is 0.
    uint32_t fileError;
    // The expected result byte: the answer's first payload byte 0x5C for codes 1 and 12, otherwise
    // 0.
    uint8_t resultByte;
};

class OpenTable : public AccessTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenTable, TheAnswersCodeGivesTheResultAndItsMessage)
{
    const OpenCase& oc = GetParam();
    Bytes request;
    // The peer keeps the one request it reads and answers with a type-17 packet carrying the
    // case's code, numbered to name that request.
    TestPeer peer([&](PeerConn& c, int) {
        Server s(c);
        request = s.Read();
        Bytes a = MakePacket(17, 0, {0x5C, 0, 0}, oc.code, 0, 0x2A);
        s.SendRaw(a, Server::Block(request));
    });
    Connect(peer.port());
    // The name at offset 3 is what the boxes of codes 4 and 12 quote. The 0x77 in the last byte
    // lets the memcmp below prove that all 163 bytes reached the request.
    uint8_t record[163] = {};
    std::memcpy(record + 3, "KUNDENxyz", 9);
    record[162] = 0x77;
    ScriptedBoxes boxes;
    if (oc.box)
        boxes.ExpectContaining(oc.box, ui::IDOK);
    // Preset to 99, so a case that expects 0 shows the call really wrote the value.
    uint32_t fileError = 99;
    uint8_t resultByte = 0;
    EXPECT_EQ(Server_OeffneTabelle(record, &fileError, &resultByte, 0), oc.result);
    EXPECT_EQ(fileError, oc.fileError);
    EXPECT_EQ(resultByte, oc.resultByte);
    boxes.Verify();
    // The request is 235 bytes: the 32-byte header, the 163-byte record from offset 32, and 40
    // bytes more.
    ASSERT_EQ(request.size(), 235u);
    EXPECT_EQ(request[22], 17);
    EXPECT_EQ(std::memcmp(request.data() + 32, record, 163), 0);
    // None of the codes marks the connection as broken.
    EXPECT_EQ(ServerClient().Verbindungsstatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, OpenTable,
    ::testing::Values(OpenCase{1, 1, nullptr, 0, 0x5C}, OpenCase{4, 4, "KUNDENxyz", 0, 0},
                      OpenCase{5, 0, "Beim Öffnen einer Tabelle ist ein Fehler aufgetreten", 0x2A, 0},
                      OpenCase{6, 0, "Beim Anlegen einer Tabelle", 0x2A, 0},
                      OpenCase{7, 0, "Beim Lesen einer Tabelle", 0x2A, 0}, OpenCase{9, 0, "TSE/RKSV-Server", 0x2A, 0},
                      OpenCase{12, 12,
                               "Beim Öffnen der Tabelle 'KUNDENxyz' ist ein Fehler aufgetreten (Fehlercode=12).", 0x2A,
                               0x5C}));

TEST_F(AccessTest, OpenWithoutConnectionShowsItWasNotSent)
{
    uint8_t record[163] = {};
    ScriptedBoxes boxes;
    boxes.ExpectContaining("wurde nicht an das Korvandi-Datenbankserver-Programm gesendet", ui::IDOK);
    // Without Connect nothing is sent: the box says so, the call returns 0, and null out pointers
    // are accepted.
    EXPECT_EQ(Server_OeffneTabelle(record, nullptr, nullptr, 0), 0);
    boxes.Verify();
}

// ---- Access requests and streams -----------------------------------------------

TEST_F(AccessTest, GrantedAccessWithTheWholeStreamInItsAnswer)
{
    // All 5000 bytes fit into the access answer itself, so the peer answers once and no next part
    // is asked for.
    const Bytes data = Pattern(5000, 1);
    Bytes request;
    TestPeer peer([&](PeerConn& c, int) {
        Server s(c);
        request = s.Read();
        s.SendRaw(AccessAnswer(6, 1, {5, 9}, data), Server::Block(request));
    });
    Connect(peer.port());
    Group({5, 9});
    // Preset to show that sending the request to the server clears this local-grant flag, as
    // checked below.
    ServerClient().LokalGewaehrt[5] = 1;
    EXPECT_EQ(Combined(Server_TabellenZugriff(6, 0, true, 0x33, *access, 0x1122334455667788ull)), 1);
    // Behind its header, the 244-byte request holds the byte argument at 32, the 64-bit argument
    // little-endian at 33, the table count at 41, and the table numbers as 16-bit values from 42
    // with a zero after the last. Byte 243 is 0 for kind 0.
    ASSERT_EQ(request.size(), 244u);
    EXPECT_EQ(request[22], 6);
    EXPECT_EQ(request[32], 0x33);
    EXPECT_EQ(platform::LoadLE64(&request[33]), 0x1122334455667788ull);
    EXPECT_EQ(request[41], 2);
    EXPECT_EQ(platform::LoadLE16(&request[42]), 5);
    EXPECT_EQ(platform::LoadLE16(&request[44]), 9);
    EXPECT_EQ(platform::LoadLE16(&request[46]), 0);
    EXPECT_EQ(request[242], 1);
    EXPECT_EQ(request[243], 0);
    EXPECT_EQ(ServerClient().LokalGewaehrt[5], 0);
    // The channel keeps the request's block number; the multi-part test shows later asks for next
    // parts naming it.
    EXPECT_EQ(ServerClient().channels[0].ZugriffsBlock, Server::Block(request));

    Dest a(3000), b(2000);
    // Two reads of 3000 and 2000 bytes take the stream in order, the second continuing where the
    // first stopped.
    EXPECT_EQ(Server_GetDB(a.rec, 0, 3000, false, 0, nullptr, 0), 1);
    EXPECT_EQ(Server_GetDB(b.rec, 0, 2000, false, 0, nullptr, 0), 1);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 3000, a.buffer.begin()));
    EXPECT_TRUE(std::equal(data.begin() + 3000, data.end(), b.buffer.begin()));
    // All 5000 announced bytes were read, so the end check passes without a box.
    Server_PruefeDatenEnde();
}

// The outcome and the answer's Code byte come apart: a refusal of the server
// with result 2 or 3 is an answer, never taken for a cancelled wait or for a
// request that was not sent; the ask-server flag is read from the answer only.
TEST_F(AccessTest, ARefusalOfTheServerIsAnAnswerWithItsCode)
{
    ScriptedBoxes boxes;
    boxes.SetUnexpectedAnswer(ui::IDOK);
    // Low nibbles 2 and 3 are refusals, and the 1 in 0x41 is a grant. Bit 0x40 is the ask-server
    // flag, and 0x42 combines it with a refusal.
    for (uint8_t code : {uint8_t(2), uint8_t(3), uint8_t(0x41), uint8_t(0x42)}) {
        SCOPED_TRACE(int(code));
        TestPeer peer([&](PeerConn& c, int) {
            Server s(c);
            const Bytes request = s.Read();
            s.SendRaw(AccessAnswer(3, code, {5}, {}), Server::Block(request));
        });
        Connect(peer.port());
        Group({5});
        const storage::ServerAccessResult r = Server_TabellenZugriff(3, 1, false, 0, *access, 0);
        EXPECT_EQ(r.outcome, storage::ServerAccessOutcome::kAnswered);
        EXPECT_EQ(r.code, code);
        EXPECT_EQ(r.Granted(), (code & 0x0F) == 1);
        EXPECT_EQ(r.AskServer(), (code & 0x40) != 0);
        EXPECT_EQ(r.Result(), code & 0x0F);
        // Each code gets its own peer, so the channel is closed and its counters cleared before
        // the next Connect.
        ServerClient().channels[0].Close();
        ServerClient().channels[0].ClearCounters();
    }
}

TEST_F(AccessTest, ARequestWithoutAConnectionIsNotSent)
{
    ScriptedBoxes boxes;
    boxes.SetUnexpectedAnswer(ui::IDOK);
    Group({5});
    // There is no Connect here, so the outcome is kNotSent and Result() gives kResultNotSent
    // rather than any server code.
    const storage::ServerAccessResult r = Server_TabellenZugriff(3, 1, false, 0, *access, 0);
    EXPECT_EQ(r.outcome, storage::ServerAccessOutcome::kNotSent);
    EXPECT_FALSE(r.Granted());
    EXPECT_FALSE(r.AskServer());
    EXPECT_EQ(r.Result(), storage::ServerAccessResult::kResultNotSent);
}

TEST_F(AccessTest, KindTwoAsksForAtLeastTheLongRead)
{
    for (uint8_t mode : {0, 3, 6}) {
        SCOPED_TRACE(int(mode));
        Bytes request;
        // Kind 2 lifts modes below 4 to 4 and leaves higher modes, such as 6, as they are. The
        // peer answers with the mode actually sent.
        const uint8_t sent = mode < 4 ? 4 : mode;
        TestPeer peer([&](PeerConn& c, int) {
            Server s(c);
            request = s.Read();
            s.SendRaw(AccessAnswer(sent, 1, {5}, {}), Server::Block(request));
        });
        Connect(peer.port());
        Group({5});
        EXPECT_EQ(Combined(Server_TabellenZugriff(mode, 2, true, 0, *access, 0)), 1);
        ASSERT_EQ(request.size(), 244u);
        EXPECT_EQ(request[22], sent);
        // Kind 2 also sets byte 243 of the request to 1, where kind 0 leaves it at 0.
        EXPECT_EQ(request[243], 1);
        ServerClient().channels[0].Close();
        ServerClient().channels[0].ClearCounters();
    }
}

// A stream over three packets: the answer's own part, a packed part and a
// plain one; pieces that span parts; each next part asked for by the access's
// block number.
TEST_F(AccessTest, StreamOverSeveralPartsPackedAndPlain)
{
    // The 400'000 bytes are split into 1000 in the access answer, 250'000 in a packed part and the
    // remaining 149'000 in a plain part. The answer announces the full length, so the client knows
    // more is coming.
    const Bytes data = Pattern(400'000, 7);
    const size_t first = 1000, second = 250'000;
    std::vector<Bytes> asks;
    uint32_t accessBlock = 0;
    TestPeer peer([&](PeerConn& c, int) {
        Server s(c);
        Bytes request = s.Read();
        accessBlock = Server::Block(request);
        s.SendRaw(AccessAnswer(3, 1, {5}, Bytes(data.begin(), data.begin() + first), uint32_t(data.size())),
                  accessBlock);
        // Before each further part, the peer reads the client's ask for it; both asks are checked
        // at the end.
        asks.push_back(s.Read());
        s.SendRaw(StreamPart(Bytes(data.begin() + first, data.begin() + first + second), true), accessBlock);
        asks.push_back(s.Read());
        s.SendRaw(StreamPart(Bytes(data.begin() + first + second, data.end())), accessBlock);
    });
    Connect(peer.port());
    Group({5});
    EXPECT_EQ(Combined(Server_TabellenZugriff(3, 1, false, 0, *access, 0)), 1);
    struct Progress : storage::ServerProgress {
        uint64_t total = 0;
        void Advance(uint32_t n) override { total += n; }
    } progress;
    // Ten spare bytes at the front: every piece is written from offset 10 on, so the comparison
    // also proves that the start offset is kept.
    Dest d(uint32_t(data.size()) + 10);
    // The pieces add up to 400'000. The second (600 to 100'600) crosses from the answer's 1000
    // bytes into the packed part. The third (100'600 to 300'600) crosses from the packed part,
    // which ends at 251'000, into the plain one.
    const uint32_t pieces[] = {600, 100'000, 200'000, 99'400};
    uint32_t at = 10;
    for (uint32_t n : pieces) {
        EXPECT_EQ(Server_GetDB(d.rec, at, n, false, n, &progress, 0), 1);
        at += n;
    }
    EXPECT_TRUE(std::equal(data.begin(), data.end(), d.buffer.begin() + 10));
    // Progress is advanced by the bytes delivered, so it sums to the whole stream.
    EXPECT_EQ(progress.total, data.size());
    Server_PruefeDatenEnde();
    ASSERT_EQ(asks.size(), 2u);
    for (const Bytes& ask : asks) {
        // Each ask is a bare 32-byte header of type 49 that carries the access request's block
        // number at offset 24, not a number of its own.
        ASSERT_EQ(ask.size(), 32u);
        EXPECT_EQ(ask[22], 49);
        EXPECT_EQ(platform::LoadLE32(&ask[24]), accessBlock);
    }
}

// One way to spoil the second stream part, together with the text the ending box must contain.
struct BadPart {
    const char* name;
    Bytes (*part)(const Bytes& rest);
    const char* box;
};

// Type 48 instead of 49, so the packet is not taken as the part.
Bytes WrongType(const Bytes& rest) { return StreamPart(rest, false, 48); }
// Code 2 in place of 1 ends the process with box (10).
Bytes NoMoreData(const Bytes& rest) { return StreamPart(rest, false, 49, 2); }
// Code 3 in place of 1 ends the process with box (11).
Bytes BadId(const Bytes& rest) { return StreamPart(rest, false, 49, 3); }
// Ten bytes short of the 2000 still due, so the box reports 2022 (32 + 1990) received against 2032
// (32 + 2000) expected, for type 49.
Bytes ShortPart(const Bytes& rest) { return StreamPart(Bytes(rest.begin(), rest.end() - 10)); }
// 100 bytes more than the 2000 still due, which also fails the length check with (7).
Bytes LongerThanAnnounced(const Bytes& rest)
{
    Bytes more = rest;
    more.resize(rest.size() + 100);
    return StreamPart(more);
}
// The packed body is spoiled by flipping every third byte after the header with 0x5A, so expansion
// fails with (2).
Bytes Garbage(const Bytes& rest)
{
    Bytes p = StreamPart(rest, true);
    for (size_t i = 32; i < p.size(); i += 3)
        p[i] ^= 0x5A;
    return p;
}
// 1999 bytes are packed while SizeUnkompr claims 32 + 2000, so the expanded length does not match
// and the box shows (3).
Bytes WrongLength(const Bytes& rest)
{
    Bytes p = StreamPart(Bytes(rest.begin(), rest.end() - 1), true);
    platform::StoreLE32(&p[16], uint32_t(32 + rest.size()));
    return p;
}

class StreamFault : public AccessTest, public ::testing::WithParamInterface<BadPart> {};

TEST_P(StreamFault, AnUnusablePartEndsTheProcessBeforeAnyCopy)
{
    const Bytes data = Pattern(3000, 3);
    TestPeer peer([&](PeerConn& c, int) {
        Server s(c);
        Bytes request = s.Read();
        // 1000 of the 3000 announced bytes come with the answer; the rest would come in the
        // spoiled part.
        s.SendRaw(AccessAnswer(3, 1, {5}, Bytes(data.begin(), data.begin() + 1000), 3000), Server::Block(request));
        s.Read();
        s.SendRaw(GetParam().part(Bytes(data.begin() + 1000, data.end())), Server::Block(request));
        // After WrongType the client goes on waiting, so the peer closes the connection to make
        // the wait fail. In the other cases the client logs off first, and the peer reads that.
        if (std::string(GetParam().name) == "WrongType")
            c.Close();
        else
            s.Read();  // the logoff
    });
    Connect(peer.port());
    Group({5});
    EXPECT_EQ(Combined(Server_TabellenZugriff(3, 1, false, 0, *access, 0)), 1);
    // A broken connection is not rebuilt here.
    ServerClient().channels[0].LogoffRunning = 1;
    Dest d(3000);
    // One read of all 3000 bytes must reach past the first 1000 into the spoiled part.
    ExpectEnd([&] { Server_GetDB(d.rec, 0, 3000, false, 0, nullptr, 0); }, GetParam().box);
    ServerClient().channels[0].LogoffRunning = 0;
    // Nothing beyond the first part landed in the destination.
    EXPECT_TRUE(std::all_of(d.buffer.begin() + 1000, d.buffer.end(), [](uint8_t v) { return v == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    Parts, StreamFault,
    // A part of another type is dropped by the wait, which then fails when
    // the server gives up the connection: the process ends all the same.
    ::testing::Values(BadPart{"WrongType", WrongType, ""},
                      BadPart{"NoMoreData", NoMoreData, "(10)\n\nGrund: Keine Daten mehr vorhanden"},
                      BadPart{"BadId", BadId, "(11)\n\nGrund: Ungültige Zugriffs-ID"},
                      BadPart{"ShortPart", ShortPart, "(7)\n\nP1=2022, P2=2032, P3=49"},
                      BadPart{"LongerThanAnnounced", LongerThanAnnounced, "(7)"},
                      BadPart{"Garbage", Garbage, "Fehler beim Expandieren der Empfangenen Daten (2)"},
                      BadPart{"WrongLength", WrongLength, "Fehler beim Expandieren der Empfangenen Daten (3)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccessTest, AStreamNotReadToItsEndEndsTheProcess)
{
    const Bytes data = Pattern(3000, 3);
    TestPeer peer([&](PeerConn& c, int) {
        Server s(c);
        Bytes request = s.Read();
        s.SendRaw(AccessAnswer(3, 1, {5}, data), Server::Block(request));
        // Holds the connection open until the client's next packet.
        s.Read();
    });
    Connect(peer.port());
    Group({5});
    EXPECT_EQ(Combined(Server_TabellenZugriff(3, 1, false, 0, *access, 0)), 1);
    // 2999 of the 3000 bytes are read, so one announced byte is left and the end check ends the
    // process with (8).
    Dest d(2999);
    EXPECT_EQ(Server_GetDB(d.rec, 0, 2999, false, 0, nullptr, 0), 1);
    ExpectEnd([] { Server_PruefeDatenEnde(); }, "(8)");
}

// The announced stream is longer than what the server sends, and the piece
// asked for ends exactly at the end of the first packet: the check must not
// take the end of the packet for the end of the stream.
TEST_F(AccessTest, ATruncatedStreamDoesNotPassTheEndCheck)
{
    const Bytes data = Pattern(3000, 3);
    TestPeer peer([&](PeerConn& c, int) {
        Server s(c);
        Bytes request = s.Read();
        // 5000 bytes are announced but only 3000 are sent.
        s.SendRaw(AccessAnswer(3, 1, {5}, data, 5000), Server::Block(request));
        s.Read();
        s.Read();
    });
    Connect(peer.port());
    Group({5});
    EXPECT_EQ(Combined(Server_TabellenZugriff(3, 1, false, 0, *access, 0)), 1);
    Dest d(3000);
    // This read ends exactly at the end of the packet, while the stream still lacks 2000 bytes.
    EXPECT_EQ(Server_GetDB(d.rec, 0, 3000, false, 0, nullptr, 0), 1);
    ExpectEnd([] { Server_PruefeDatenEnde(); }, "(8)");
}

TEST_F(AccessTest, APieceLargerThanItsDestinationEndsBeforeAnyCopy)
{
    const Bytes data = Pattern(3000, 3);
    TestPeer peer([&](PeerConn& c, int) {
        Server s(c);
        Bytes request = s.Read();
        s.SendRaw(AccessAnswer(3, 1, {5}, data), Server::Block(request));
        s.Read();
    });
    Connect(peer.port());
    Group({5});
    EXPECT_EQ(Combined(Server_TabellenZugriff(3, 1, false, 0, *access, 0)), 1);
    // A 991-byte piece from offset 10 would end at 1001, one past the 1000-byte block. The call
    // ends with (7), and the block stays all zero.
    Dest d(1000);
    ExpectEnd([&] { Server_GetDB(d.rec, 10, 991, false, 0, nullptr, 0); }, "(7)");
    EXPECT_TRUE(std::all_of(d.buffer.begin(), d.buffer.end(), [](uint8_t v) { return v == 0; }));
}

TEST_F(AccessTest, AFailedWaitForTheAccessAnswerEndsTheProcess)
{
    TestPeer peer([&](PeerConn& c, int) {
        Server s(c);
        // Reads the access request and closes, so the wait for the answer fails.
        s.Read();
        c.Close();
    });
    Connect(peer.port());
    Group({5});
    ServerClient().channels[0].LogoffRunning = 1;
    // Only the end of the process is checked here, not a particular text.
    ExpectEnd([&] { Combined(Server_TabellenZugriff(3, 1, false, 0, *access, 0)); }, "");
    ServerClient().channels[0].LogoffRunning = 0;
}

// ---- The local shortcut -----------------------------------------------------------

class LocalShortcut : public AccessTest {
protected:
    // One granted access of mode 3 on tables 5 and 9 through the server.
    void FetchOnce(uint16_t port)
    {
        Connect(port);
        Group({5, 9});
        // Kind 1 goes to the server, whose answer marks tables 5 and 9 as fetched. The empty
        // stream is then closed with the end check.
        ASSERT_EQ(Combined(Server_TabellenZugriff(3, 1, true, 0, *access, 0)), 1);
        Server_PruefeDatenEnde();
    }
    // Whether the next access was granted without the server.
    bool Local(uint8_t mode, uint8_t kind, bool allowed)
    {
        Group({5, 9});
        // A local grant is recognised by its outcome together with DatenOffset set to 1.
        return Server_TabellenZugriff(mode, kind, allowed, 0, *access, 0).outcome ==
                   storage::ServerAccessOutcome::kGrantedLocally &&
               ServerClient().DatenOffset == 1;
    }
    // Counts the access requests the peer answered; a local grant shows as this count not rising.
    int requests = 0;
};

TEST_F(LocalShortcut, FreshTablesAreGrantedWithoutTheServer)
{
    wirepeer::VirtualClock clock(1);
    TestPeer peer([&](PeerConn& c, int) {
        Server s(c);
        for (;;) {
            Bytes r = s.Read();
            // An empty read or a packet of type 24 ends the peer. Every other packet is an access
            // request, answered with a grant on tables 5 and 9.
            if (r.empty() || r[22] == 24)
                return;
            ++requests;
            s.SendRaw(AccessAnswer(r[22], 1, {5, 9}, {}), Server::Block(r));
        }
    });
    FetchOnce(peer.port());
    ClientState& st = ServerClient();
    // Right after the server's answer, mode 3 and kind 0 with permission is granted locally: both
    // tables are flagged, the record takes mode 3 as its answer, and no request is sent.
    EXPECT_TRUE(Local(3, 0, true));
    EXPECT_EQ(st.LokalGewaehrt[5], 1);
    EXPECT_EQ(st.LokalGewaehrt[9], 1);
    EXPECT_EQ(access->answerBefehl, 3);
    Server_PruefeDatenEnde();
    EXPECT_EQ(requests, 1);

    // Misses: the server is asked each time.
    struct Miss {
        const char* why;
        uint8_t mode, kind;
        bool allowed;
        std::function<void()> prepare;
    };
    // Each entry breaks one condition of the shortcut: permission, kind 0, mode 3 rather than 5,
    // an unchanged table, the storage check, no pending or reload out-of-band marker, and a recent
    // answer, which a sleep of 10'001 ms ends.
    const Miss misses[] = {
        {"not allowed", 3, 0, false, [] {}},
        {"kind 1", 3, 1, true, [] {}},
        {"writing mode", 5, 0, true, [] {}},
        {"changed on the server", 3, 0, true, [&] { st.AufServerGeaendert[9] = 1; }},
        {"storage flags", 3, 0, true, [] { serverclient::SetLocalGrantCheck([](uint16_t t) { return t != 9; }); }},
        {"out-of-band data not applied yet", 3, 0, true,
         [] { storage::SetOutOfBandMarker(storage::OutOfBandMarker::kPending); }},
        {"out-of-band data asked for a reload", 3, 0, true,
         [] { storage::SetOutOfBandMarker(storage::OutOfBandMarker::kReload); }},
        {"period over", 3, 0, true, [] { platform::Sleep(10'001); }},
    };
    int expected = 1;
    for (const Miss& m : misses) {
        SCOPED_TRACE(m.why);
        m.prepare();
        EXPECT_FALSE(Local(m.mode, m.kind, m.allowed));
        // Undone before the next entry, so only one condition fails at a time.
        serverclient::SetLocalGrantCheck(nullptr);
        storage::ClearOutOfBandMarkers();
        EXPECT_EQ(requests, ++expected);
        // Going to the server clears the local-grant flag again.
        EXPECT_EQ(st.LokalGewaehrt[5], 0);
        Server_PruefeDatenEnde();
        // Each answer made the tables fresh again.
        EXPECT_TRUE(Local(3, 0, true));
        EXPECT_EQ(requests, expected);
    }
}

TEST_F(LocalShortcut, CloudAccessDataStretchThePeriodSixfold)
{
    wirepeer::VirtualClock clock(1);
    TestPeer peer([&](PeerConn& c, int) {
        Server s(c);
        for (;;) {
            Bytes r = s.Read();
            if (r.empty())
                return;
            ++requests;
            s.SendRaw(AccessAnswer(r[22], 1, {5, 9}, {}), Server::Block(r));
        }
    });
    FetchOnce(peer.port());
    CClientSocket& ch = ServerClient().channels[0];
    // With cloud access and PasswortArt 2, 59'000 ms after the answer still counts as fresh, far
    // past the 10'001 ms that ends the plain period. With PasswortArt 1, the same wait sends the
    // access to the server.
    ch.CloudZugang = 1;
    ch.PasswortArt = 2;
    platform::Sleep(59'000);
    EXPECT_TRUE(Local(3, 0, true));
    ch.PasswortArt = 1;
    EXPECT_FALSE(Local(3, 0, true));
    // Both fields are set back to 0.
    ch.CloudZugang = 0;
    ch.PasswortArt = 0;
}

}  // namespace
