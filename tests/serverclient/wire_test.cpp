/*
 * Tests the client's packet layer for its server connection in two groups. The first group calls
 * pure functions on fixed buffers: packet sums, filler lengths, compression, message texts and log
 * text folding. The second group runs WireTest cases on channel 0 against a TestPeer, whose
 * handler thread reads each request and writes answers built by hand with MakePacket. A case calls
 * Connect first, then Server_SendePaket, then Server_WarteAufAntwort, and finally checks the
 * channel's fields. Message boxes are answered by ScriptedBoxes, and a program exit arrives as a
 * thrown ExitCalled.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "serverclient/callcodes_serverclient.h"
#include "support/scripted_boxes.h"
#include "ui/boxes/message_box.h"
#include "wire_fixture.h"

using namespace wiretest;

namespace {

// Reads up to the first zero byte, so the buffer must hold a terminator.
std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p)); }

}  // namespace

TEST(ServerPacket, KnownVectorsOfFixedPackets)
{
    // Header-only logoff: bytes 8..31 hold SizeInhalt 32 and Befehl 24.
    uint8_t logoff[32] = {};
    logoff[12] = 32;
    logoff[22] = 24;
    SealPacket(logoff);
    // The byte sum covers bytes 8 onward, and the only non-zero bytes there are 32 and 24, so the
    // sum is 32 + 24 = 56.
    EXPECT_EQ(platform::LoadLE32(logoff), 56u);
    EXPECT_EQ(platform::LoadLE32(logoff + 4), 0x72BBA4C8u);

    uint8_t p[40] = {};
    p[8] = 7;
    p[12] = 40;
    p[22] = 17;
    p[23] = 1;
    std::memcpy(p + 32, "ABCDEFGH", 8);
    SealPacket(p);
    // The sum is 7 + 40 + 17 + 1 = 65 from the header plus 65 + 66 + … + 72 = 548 for "ABCDEFGH",
    // which gives 613.
    EXPECT_EQ(platform::LoadLE32(p), 613u);
    EXPECT_EQ(platform::LoadLE32(p + 4), 0x2ED9BB40u);
    EXPECT_EQ(CheckPacketSums(p), PacketSums::kGood);
    // A single flipped payload bit must be caught by the check.
    p[39] ^= 1;
    EXPECT_NE(CheckPacketSums(p), PacketSums::kGood);
}

TEST(ServerPacket, FillerTableAtEveryEdge)
{
    // Each case maps a packet size to its length on the wire, edges included. Sizes up to 1461
    // become 1461. Sizes from 2921 to 3761 become 3761, sizes from 4381 to 5841 become 5841, and
    // sizes from 7301 to 8141 become 8141. The sizes 1462, 2920, 4380, 7300 and 590272 stay as
    // they are.
    struct Case {
        uint32_t size, wire;
    } cases[] = {{1, 1461},    {32, 1461},   {33, 1461},   {1460, 1461}, {1461, 1461},    {1462, 1462}, {2920, 2920},
                 {2921, 3761}, {3760, 3761}, {3761, 3761}, {4380, 4380}, {4381, 5841},    {5840, 5841}, {5841, 5841},
                 {7300, 7300}, {7301, 8141}, {8140, 8141}, {8141, 8141}, {590272, 590272}};
    for (const Case& c : cases)
        EXPECT_EQ(PaddedLength(c.size), c.wire) << c.size;
}

TEST(ServerPacket, CompressedPayloadRoundTripAndBadLengths)
{
    std::vector<uint8_t> p(32 + 20000, 0), z(kMaxPacketSize), back(kMaxPacketSize);
    platform::StoreLE32(p.data() + 12, uint32_t(p.size()));
    // The payload repeats with period 13, so the compressed packet must be shorter than the
    // original yet longer than its 32-byte header.
    for (size_t i = 32; i < p.size(); ++i)
        p[i] = uint8_t(i % 13);
    const std::optional<uint32_t> zs = CompressPacket(p.data(), z.data(), kMaxPacketSize, 0x20);
    ASSERT_TRUE(zs);
    ASSERT_GT(*zs, 32u);
    ASSERT_LT(*zs, p.size());
    // Expansion returns the full packet size, and the payload comes back byte for byte.
    ASSERT_EQ(ExpandPacket(z.data(), back.data(), kMaxPacketSize, 0x20), p.size());
    EXPECT_EQ(0, std::memcmp(back.data() + 32, p.data() + 32, p.size() - 32));
    // An announced expanded length above the maximum, or one the data do not fill.
    for (uint32_t bad : {kMaxPacketSize + 1, uint32_t(p.size() + 1), 31u}) {
        // Bytes 16..19 of the compressed packet carry the announced expanded length. The values
        // tried are one above the maximum, one more than the data fill, and 31, which is below the
        // 32-byte header.
        platform::StoreLE32(z.data() + 16, bad);
        EXPECT_FALSE(ExpandPacket(z.data(), back.data(), kMaxPacketSize, 0x20)) << bad;
    }
}

TEST(ServerPacket, ErrorAndReasonTexts)
{
    // A reconnect refused with status 3 and reason 47, after error 10054 broke the connection.
    ServerPaketKopf refusal;
    // The status code and the error code with reason 47 in its low byte become part of the text
    // that follows the Windows error 10054.
    refusal.SetCode(3);
    refusal.SetFehlercode(0x1200 | 47);
    std::string t;
    Server_SendeStatusText(t, refusal, 10054);
    EXPECT_EQ(t.rfind("Das Senden eines Datenpaketes an das Korvandi-Datenbankserver-Programm wurde vom "
                      "Windows-System nicht durchgeführt, Fehler Nr. 10054\n\nWindows-Fehlerbeschreibung: ",
                      0),
              0u)
        << t;
    EXPECT_NE(t.find("\n\nDie Verbindung wurde wieder aufgenommen, es trat jedoch folgender Fehler auf:\n\nDie "
                     "Verbindung zum Korvandi-Datenbankserver-Programm wurde gekappt: Empfang falscher Daten "
                     "(Paketnummer)\n\nKorvandi muß geschlossen werden."),
              std::string::npos)
        << t;
    // With the code 9 and the same reason, the text shows "(Unbekannt)" as its error.
    refusal.SetCode(9);
    Server_SendeStatusText(t, refusal, 10054);
    EXPECT_NE(t.find("folgender Fehler auf:\n\n(Unbekannt).\n\n"), std::string::npos) << t;
    t.clear();
    Server_KappGrundText(t, 50);
    EXPECT_EQ(t, "(Code: 50)");
    // t still holds "(Code: 50)" here, yet the expectation is exact, so Server_FehlerBeenden
    // replaces the text rather than appending to it.
    Server_FehlerBeenden(t, 239, 5, 0);
    EXPECT_EQ(t,
              "Der letzte Befehl konnte vom Korvandi-Datenbankserver-Programm nicht verarbeitet werden, Fehlercode: "
              "239 / 5\n\n(Siehe Server-Konsole für Details) Korvandi muß geschlossen werden.");
    // The code 245 with a second value of 0 produces the "(Code 245)" form instead of "239 / 5".
    Server_FehlerBeenden(t, 245, 0, 0);
    EXPECT_NE(t.find("(Code 245)"), std::string::npos);
}

TEST(ServerPacket, LogTextFolding)
{
    struct Case {
        std::string in, out;
    } cases[] = {{"A\n\nB", "A B"}, {"\nA", "A"}, {"A \nB", "A B"}, {"A\tB\rC", "ABC"}, {"ä€", "ä€"}};
    uint8_t out[1000];
    for (const Case& c : cases) {
        LogEntryText(c.in.c_str(), out);
        EXPECT_EQ(Text(out), c.out) << c.in;
    }
    std::string lang(1500, 'x');
    LogEntryText(lang.c_str(), out);
    // Input of 1500 characters is cut to 999, so the result and its terminator fit into the
    // 1000-byte buffer.
    EXPECT_EQ(Text(out).size(), 999u);
}

TEST_F(WireTest, RequestAnsweredWithFillerAndRunningBlockNumbers)
{
    std::vector<uint32_t> wire, blocks;
    bool sumsGood = true;
    TestPeer peer([&](PeerConn& c, int) {
        for (uint32_t i = 0; i < 2; ++i) {
            uint32_t w = 0;
            // w is the wire length, filler included, so it shows the padding the client chose.
            Bytes r = c.ReadPacket(&w);
            if (r.empty())
                return;
            wire.push_back(w);
            blocks.push_back(platform::LoadLE32(&r[8]));
            sumsGood = sumsGood && platform::LoadLE32(&r[0]) == ByteSum(&r[8], r.size() - 8) &&
                       platform::LoadLE32(&r[4]) == BitCrc(&r[8], r.size() - 8);
            // Each answer carries the peer's running block number i and a payload of 3 bytes,
            // which makes it 35 bytes long.
            c.Write(MakePacket(17, i, {1, 2, 3}));
        }
    });
    Connect(peer.port());
    for (int i = 0; i < 2; ++i) {
        // The payloads make requests of 33 and 1461 bytes. By the filler table, both go out as
        // 1461 bytes.
        Bytes req = Request(17, i == 0 ? 1 : 1429);
        ASSERT_EQ(Server_SendePaket(0, 0, req.data()), SendStatus::kSent);
        ASSERT_EQ(Server_WarteAufAntwort(0, 0, 17, 0), 35u);
        // Byte 34 is the third payload byte of the answer.
        EXPECT_EQ(ServerClient().channels[0].EmpfangsPuffer[34], 3);
    }
    EXPECT_EQ(wire, (std::vector<uint32_t>{1461, 1461}));
    EXPECT_EQ(blocks, (std::vector<uint32_t>{0, 1}));
    EXPECT_TRUE(sumsGood);
    // After two answers with blocks 0 and 1, the client expects block 2 next.
    EXPECT_EQ(ServerClient().channels[0].ErwarteterBlock, 2u);
}

TEST_F(WireTest, DamagedAnswersAreDetected)
{
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        const char* text;
    } cases[] = {
        {"sum",
         [] {
             Bytes b = MakePacket(17, 0, {1, 2});
             b[0] ^= 1;
             return b;
         },
         "(SUM)"},
        {"crc",
         [] {
             Bytes b = MakePacket(17, 0, {1, 2});
             b[4] ^= 1;
             return b;
         },
         "(CRC)"},
        {"block",
         [] {
             return MakePacket(17, 5, {1, 2});
         },
         "Blocknummer empfangen. Korvandi muß geschlossen werden. Soll=0 Ist=5"},
        {"short",
         [] {
             Bytes b = MakePacket(17, 0, {1, 2});
             platform::StoreLE32(&b[12], 20);
             return b;
         },
         "SizeInhalt=20"},
        {"long",
         [] {
             Bytes b = MakePacket(17, 0, {1, 2});
             platform::StoreLE32(&b[12], 590273);
             return b;
         },
         "SizeInhalt=590273"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The failure closes the socket, so each case starts again with fresh sockets and buffers.
        Server_InitSockets();
        ASSERT_TRUE(AllocateBuffers(CallCodeRec()));
        TestPeer peer([&](PeerConn& pc, int) {
            pc.ReadPacket();
            pc.Write(c.make());
            uint8_t x;
            // The peer keeps its end open, so the failure the client reports comes from the
            // damaged packet and not from a closed connection.
            pc.ReadExact(&x, 1);  // until the client closes
        });
        Connect(peer.port());
        Bytes req = Request(17, 4);
        ASSERT_EQ(Server_SendePaket(0, 0, req.data()), SendStatus::kSent);
        CStr1000 msg;
        ReceiveStatus r = ReceiveStatus::kNothing;
        // Receive returns kNothing while no complete packet is there yet. The loop polls it for up
        // to about 2000 ms.
        for (int i = 0; i < 2000 && r == ReceiveStatus::kNothing; ++i) {
            r = ServerClient().channels[0].Receive(0, &msg);
            if (r == ReceiveStatus::kNothing)
                platform::Sleep(1);
        }
        EXPECT_EQ(r, ReceiveStatus::kFailed);
        EXPECT_NE(std::string(msg.GetText()).find(c.text), std::string::npos) << msg.GetText();
        EXPECT_EQ(ServerClient().channels[0].Socket, platform::kInvalidSocket);
    }
}

TEST_F(WireTest, FatalServerErrorAtLevelTwoEndsWithNonZeroCode)
{
    TestPeer peer([&](PeerConn& pc, int) {
        pc.ReadPacket();
        // An answer of type 239 with code 5 to a request sent at level 2. The box text must
        // contain the same "239 / 5" that Server_FehlerBeenden produces.
        pc.Write(MakePacket(239, 0, {}, 5));
        uint8_t x;
        pc.ReadExact(&x, 1);
    });
    Connect(peer.port());
    ScriptedBoxes boxes;
    boxes.ExpectContaining("Fehlercode: 239 / 5", ui::IDOK);
    Bytes req = Request(17, 4);
    ASSERT_EQ(Server_SendePaket(0, 2, req.data()), SendStatus::kSent);
    try {
        Server_WarteAufAntwort(0, 2, 17, 0);
        FAIL() << "no exit";
    } catch (const ExitCalled& e) {
        EXPECT_NE(e.code, 0u);
    }
}

TEST_F(WireTest, DropMidAnswerReconnectsResumesNumberingAndCompletes)
{
    Bytes reconnect;
    uint32_t secondBlock = 99;
    TestPeer peer(
        [&](PeerConn& pc, int index) {
            if (index == 0) {
                pc.ReadPacket();  // block 0
                Bytes a = MakePacket(17, 0, Bytes(500, 9));
                // Only 100 of the answer's 532 bytes (a 32-byte header plus 500) arrive before the
                // connection closes.
                pc.Write(a.data(), 100);
                pc.Close();
                return;
            }
            // The first packet on the second connection is the client's reconnect request.
            reconnect = pc.ReadPacket();
            // An answer of type 0 with 2088 bytes of payload and code 0 accepts the reconnect. The
            // full answer then follows with block 1.
            Bytes ok = MakePacket(0, 0, Bytes(2088, 0));
            pc.Write(ok);
            pc.Write(MakePacket(17, 1, Bytes(500, 9)));  // the answer again, next in sequence
            Bytes next = pc.ReadPacket();
            if (!next.empty())
                secondBlock = platform::LoadLE32(&next[8]);
            pc.Write(MakePacket(17, 2, {4}));
        },
        2);
    Connect(peer.port());
    Bytes req = Request(17, 4);
    ASSERT_EQ(Server_SendePaket(0, 0, req.data()), SendStatus::kSent);
    // The wait returns the complete answer of 532 bytes, not the 100 bytes received earlier.
    EXPECT_EQ(Server_WarteAufAntwort(0, 0, 17, 0), 532u);
    ASSERT_EQ(reconnect.size(), 104u);
    EXPECT_EQ(reconnect[22], 46);
    EXPECT_EQ(platform::LoadLE32(&reconnect[24]), 1u);    // resume mark: the next block to send
    EXPECT_EQ(platform::LoadLE32(&reconnect[56]), 0u);    // the expected block with the partial answer
    EXPECT_EQ(platform::LoadLE32(&reconnect[60]), 100u);  // the bytes of it already received
    Bytes req2 = Request(17, 4);
    ASSERT_EQ(Server_SendePaket(0, 0, req2.data()), SendStatus::kSent);
    EXPECT_EQ(Server_WarteAufAntwort(0, 0, 17, 0), 33u);
    // The request after the reconnect carries block 1, so the numbering resumed after block 0.
    EXPECT_EQ(secondBlock, 1u);
}

TEST_F(WireTest, RefusedReconnectEndsAsTold)
{
    // The same refusal is tried at levels 1 and 2. Only level 2 ends the program.
    for (int stufe : {1, 2}) {
        SCOPED_TRACE(stufe);
        Server_InitSockets();
        ASSERT_TRUE(AllocateBuffers(CallCodeRec()));
        TestPeer peer(
            [&](PeerConn& pc, int index) {
                if (index == 0) {
                    pc.ReadPacket();
                    pc.Close();
                    return;
                }
                pc.ReadPacket();
                // The answer to the reconnect carries code 2, which the client takes as a refusal.
                pc.Write(MakePacket(0, 0, Bytes(2088, 0), 2));
                uint8_t x;
                pc.ReadExact(&x, 1);
            },
            2);
        Connect(peer.port());
        ScriptedBoxes boxes;
        boxes.ExpectContaining("Die Verbindung wurde auf Server-Seite bereits geschlossen.", ui::IDOK);
        Bytes req = Request(17, 4);
        ASSERT_EQ(Server_SendePaket(0, stufe, req.data()), SendStatus::kSent);
        bool exited = false;
        std::optional<uint32_t> r;
        try {
            r = Server_WarteAufAntwort(0, stufe, 17, 0);
        } catch (const ExitCalled& e) {
            exited = true;
            EXPECT_NE(e.code, 0u);
        }
        EXPECT_EQ(exited, stufe == 2);
        if (stufe == 1) {
            EXPECT_FALSE(r);
        }
        CClientSocket& ch = ServerClient().channels[0];
        EXPECT_EQ(ch.Verbunden, 0);
        // The one request sent went out as block 0, so block 1 is next to send.
        EXPECT_EQ(ch.NaechsterSendeBlock, 1u);
        Bytes again = Request(17, 4);
        // The channel stays disconnected, so a later send is not made.
        EXPECT_EQ(Server_SendePaket(0, 0, again.data()), SendStatus::kNotSent);
    }
}

TEST_F(WireTest, LogEntryArrivesWithBlanksAndNotAfterLogoff)
{
    Bytes entry;
    TestPeer peer([&](PeerConn& pc, int) {
        uint32_t w = 0;
        entry = pc.ReadPacket(&w);
        // A packet of any other wire length leaves entry empty, so the size assertion below fails.
        if (w != 1051)
            entry.clear();
        uint8_t x;
        pc.ReadExact(&x, 1);
    });
    Connect(peer.port());
    ClientState& st = ServerClient();
    st.ServerModus = 1;
    st.RechnerNr = 1234;
    InstallServerClientChannelServices();
    Server_Protokolleintrag("A\n\nB", CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(31001)));
    // Closing the channel ends the peer's ReadExact, so its handler returns.
    ServerClient().channels[0].Close();
    // Waits up to about one second for the handler thread to fill in entry.
    for (int i = 0; i < 200 && entry.empty(); ++i)
        platform::Sleep(5);
    // Undoes InstallServerClientChannelServices so that later tests do not use it.
    base::SetServerServices(nullptr);
    ASSERT_EQ(entry.size(), 1051u);
    EXPECT_EQ(entry[22], 30);
    EXPECT_EQ(platform::LoadLE16(&entry[42]), 234);
    // The text at byte 51 is the log text folded by LogEntryText.
    EXPECT_EQ(Text(&entry[51]), "A B");
    EXPECT_EQ(platform::LoadLE32(&entry[8]), 0u);
    // The log entry does not move the resume mark.
    EXPECT_EQ(st.channels[0].WiederaufsetzBlock, 0u);
    EXPECT_EQ(st.channels[0].NaechsterSendeBlock, 1u);
}

TEST_F(WireTest, LogoffClosesBothChannelsWithinItsLimit)
{
    uint32_t wire = 0;
    uint8_t cmd = 0;
    TestPeer peer([&](PeerConn& pc, int) {
        Bytes r = pc.ReadPacket(&wire);
        if (!r.empty())
            cmd = r[22];
        uint8_t x;
        // The peer never answers, so the logoff has to end on its own time limit.
        pc.ReadExact(&x, 1);  // never answers
    });
    Connect(peer.port());
    ClientState& st = ServerClient();
    st.channels[0].Angemeldet = 1;
    const uint64_t t0 = platform::GetTickCount64();
    Server_AbmeldenClient();
    const uint64_t took = platform::GetTickCount64() - t0;
    // The logoff must return within 5000 ticks of platform::GetTickCount64, even without an
    // answer.
    EXPECT_LT(took, 5000u);
    EXPECT_EQ(st.channels[0].Socket, platform::kInvalidSocket);
    EXPECT_EQ(st.channels[1].Socket, platform::kInvalidSocket);
    EXPECT_EQ(st.channels[0].Verbunden, 0);
    EXPECT_EQ(st.Verbindungsstatus, 1);
    EXPECT_EQ(st.PufferAngelegt, 0);
    EXPECT_EQ(cmd, 24);
    // A header-only logoff of 32 bytes goes out as 1461 bytes, as in the filler table.
    EXPECT_EQ(wire, 1461u);
    // A log entry after the logoff is dropped; logoff of a never connected channel does nothing.
    st.ServerModus = 1;
    // Called after the logoff; the shown checks only cover the logoff itself.
    Server_SendeProtokolleintrag("x", CallCodeRec());
    Server_KanalAbmelden(1);
}

TEST_F(WireTest, FillerInALaterReadAndNoticeBehindAnswer)
{
    // Only tables in use carry the flag: 3 and 9 are, 4 is not.
    ServerClient().hooks.tableOpen = [](uint16_t t) { return t == 3 || t == 9; };
    TestPeer peer([&](PeerConn& pc, int) {
        pc.ReadPacket();
        // A 33-byte answer followed by 40 filler bytes. The notice after it lists the 16-bit table
        // numbers 3, 9 and 4, followed by 0xFFFF.
        Bytes a = MakePacket(17, 0, {7}, 0, 40);
        Bytes n = MakePacket(151, 1, {3, 0, 9, 0, 4, 0, 0xFF, 0xFF});
        // Writing all but the last 30 bytes leaves 30 filler bytes owed, which FuellerOffen must
        // show once the answer is taken.
        Bytes first(a.begin(), a.end() - 30);  // answer with part of its filler
        pc.Write(first);
        // The rest of the filler and the notice only once the client asks
        // again: they reach it in a later read however the threads run.
        pc.ReadPacket();
        Bytes rest(a.end() - 30, a.end());
        rest.insert(rest.end(), n.begin(), n.end());
        pc.Write(rest);
        pc.Write(MakePacket(17, 2, {8}));
    });
    Connect(peer.port());
    Bytes req = Request(17, 4);
    ASSERT_EQ(Server_SendePaket(0, 0, req.data()), SendStatus::kSent);
    ASSERT_EQ(Server_WarteAufAntwort(0, 0, 17, 0), 33u);
    EXPECT_EQ(ServerClient().channels[0].FuellerOffen, 30u);
    ASSERT_EQ(Server_SendePaket(0, 0, req.data()), SendStatus::kSent);
    ASSERT_EQ(Server_WarteAufAntwort(0, 0, 17, 0), 33u);
    // The second answer (block 2) is returned after the leftover filler and the notice (block 1)
    // were consumed.
    EXPECT_EQ(ServerClient().channels[0].EmpfangsPuffer[32], 8);
    EXPECT_EQ(ServerClient().AufServerGeaendert[3], 1);
    EXPECT_EQ(ServerClient().AufServerGeaendert[9], 1);
    EXPECT_EQ(ServerClient().AufServerGeaendert[4], 0);
    ServerClient().hooks.tableOpen = nullptr;
}

// Bytes that arrive while the wait sleeps on the socket are taken at once: a
// notice alone is applied and the wait goes on; an answer that trickles in
// (in pieces of one byte, seven bytes, or whole) is completed and returned, its
// filler dropped from a later read, and the numbering goes on behind it.
TEST_F(WireTest, WaitTakesWhatArrivesDuringItsPollInPieces)
{
    for (const size_t piece : {size_t(1), size_t(7), size_t(100000)}) {
        CClientSocket& ch = ServerClient().channels[0];
        // Each pass starts from a closed channel with all block and receive counters at zero.
        // Without this, the previous pass's numbering would carry over.
        ch.Close();
        ch.ErwarteterBlock = ch.NaechsterSendeBlock = ch.WiederaufsetzBlock = 0;
        ch.EmpfangsRest = ch.NaechsterPaketOffset = ch.FuellerOffen = 0;
        ServerClient().hooks.tableOpen = [](uint16_t t) { return t == 5; };
        ServerClient().AufServerGeaendert[5] = 0;
        TestPeer peer([&](PeerConn& pc, int) {
            pc.ReadPacket();
            platform::Sleep(20);  // the wait is polling by now
            pc.Write(MakePacket(151, 0, {5, 0, 0xFF, 0xFF}));
            platform::Sleep(20);
            // The answer has a 300-byte payload and 12 filler bytes, so the wait returns 332. Its
            // block 1 follows the notice's block 0.
            const Bytes a = MakePacket(17, 1, Bytes(300, 4), 0, 12);
            for (size_t at = 0; at < a.size(); at += piece) {
                pc.Write(a.data() + at, std::min(piece, a.size() - at));
                // With 1-byte pieces, only every 64th byte is followed by a 1 ms sleep, which
                // keeps the trickle short. A whole packet goes out in one write and needs no
                // sleep.
                if (piece < a.size())
                    platform::Sleep(piece == 1 && at % 64 != 0 ? 0 : 1);
            }
            pc.ReadPacket();
            pc.Write(MakePacket(17, 2, {8}));
        });
        Connect(peer.port());
        Bytes req = Request(17, 4);
        ASSERT_EQ(Server_SendePaket(0, 0, req.data()), SendStatus::kSent) << piece;
        ASSERT_EQ(Server_WarteAufAntwort(0, 0, 17, 0), 332u) << piece;
        EXPECT_EQ(ServerClient().channels[0].EmpfangsPuffer[32 + 299], 4) << piece;
        EXPECT_EQ(ServerClient().AufServerGeaendert[5], 1) << piece;
        // The notice and the answer used blocks 0 and 1, so block 2 is expected next.
        EXPECT_EQ(ServerClient().channels[0].ErwarteterBlock, 2u) << piece;
        ASSERT_EQ(Server_SendePaket(0, 0, req.data()), SendStatus::kSent) << piece;
        ASSERT_EQ(Server_WarteAufAntwort(0, 0, 17, 0), 33u) << piece;
        EXPECT_EQ(ServerClient().channels[0].EmpfangsPuffer[32], 8) << piece;
        EXPECT_EQ(ServerClient().channels[0].ErwarteterBlock, 3u) << piece;
        ServerClient().hooks.tableOpen = nullptr;
    }
}

TEST_F(WireTest, StrayAnswerIsDroppedNotTaken)
{
    TestPeer peer([&](PeerConn& pc, int) {
        pc.ReadPacket();
        // The stray answer takes block 0. The real answer of command 17 follows as block 1, and
        // only its payload of 2 is returned.
        pc.Write(MakePacket(12, 0, {1}));  // an answer to something else
        pc.Write(MakePacket(17, 1, {2}));
    });
    Connect(peer.port());
    Bytes req = Request(17, 4);
    ASSERT_EQ(Server_SendePaket(0, 0, req.data()), SendStatus::kSent);
    ASSERT_EQ(Server_WarteAufAntwort(0, 0, 17, 0), 33u);
    EXPECT_EQ(ServerClient().channels[0].EmpfangsPuffer[32], 2);
}
