// The test server against a small client that frames its packets by hand.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/checksum/checksum.h"
#include "peer_handframe.h"
#include "peers/known_vectors.h"
#include "support/tempdir.h"

namespace {

using namespace peertest;

// ---- Known vectors ----------------------------------------------------------------

TEST(PeerKnownVectors, ChecksumsOfTheFixedPacketsFollowTheDefinition)
{
    // "123456789" is hashed by the hand-written CRC and by Crc32, and both must give the same
    // fixed value.
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(BitCrc(digits, 9), kvpeer::kCrcOfDigits);
    EXPECT_EQ(Crc32(digits, 9), kvpeer::kCrcOfDigits);

    EXPECT_EQ(ByteSum(kvpeer::kPacket48 + 8, 40), kvpeer::kPacket48Sum);
    EXPECT_EQ(BitCrc(kvpeer::kPacket48 + 8, 40), kvpeer::kPacket48Crc);
    EXPECT_EQ(Crc32(kvpeer::kPacket48 + 8, 40), kvpeer::kPacket48Crc);
    // The stored fields at offsets 0 and 4 of the fixed packet must hold the sum and CRC just
    // computed over its bytes from offset 8.
    EXPECT_EQ(platform::LoadLE32(kvpeer::kPacket48), kvpeer::kPacket48Sum);
    EXPECT_EQ(platform::LoadLE32(kvpeer::kPacket48 + 4), kvpeer::kPacket48Crc);

    // Header only: the 24 bytes from offset 8, the filler count among them.
    EXPECT_EQ(ByteSum(kvpeer::kLogoff32 + 8, 24), kvpeer::kLogoff32Sum);
    EXPECT_EQ(Crc32(kvpeer::kLogoff32 + 8, 24), kvpeer::kLogoff32Crc);
    EXPECT_EQ(platform::LoadLE32(kvpeer::kLogoff32 + 4), kvpeer::kLogoff32Crc);
}

TEST(PeerKnownVectors, TheServerComputesTheSameChecksums)
{
    // Runs the helper binary and compares its first output line, the server's sum and CRC of its
    // vector in hex, against the fixed text.
    const std::string cmd = std::string(KV_HELPER_DIR) + "/kv_testserver --checksum-vector";
    FILE* f = ::popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    ::pclose(f);
    EXPECT_STREQ(line, "SUM=00000728 CRC=466FCCD9\n");
}

// ---- Normal service -------------------------------------------------------------------

TEST(Peer, AnswersNumberedRequestsPaddedOrNotAndSkipsTheirFiller)
{
    Peer peer({});
    Client c(peer.Port());
    // Two requests back to back in one write: the filler of the first must be
    // skipped to find the second.
    Bytes two = Frame(23, 0, {1, 2, 3});
    // The 3-byte request (35 bytes of content) is padded to 1461 on the wire. The second request
    // is 1461 bytes of content, so Frame leaves it unpadded.
    ASSERT_EQ(two.size(), 1461u);
    Bytes second = Frame(23, 1, Bytes(1461 - 32, 7));  // 1,461 bytes: not padded
    ASSERT_EQ(second.size(), 1461u);
    two.insert(two.end(), second.begin(), second.end());
    c.Send(two);
    // Without the filler knob the answers carry no padding. They arrive as 35 bytes echoing the
    // first payload, then 1461 bytes.
    Bytes got = c.Read(35 + 1461);
    ASSERT_EQ(got.size(), 35u + 1461u);
    Answer a = Parse(got);
    EXPECT_TRUE(a.checksumsOk);
    EXPECT_EQ(a.block, 0u);
    EXPECT_EQ(a.size, 35u);
    EXPECT_EQ(a.befehl, 23);
    EXPECT_EQ(Bytes(got.begin() + 32, got.begin() + 35), (Bytes{1, 2, 3}));
    Answer b = Parse(Bytes(got.begin() + 35, got.end()));
    EXPECT_TRUE(b.checksumsOk);
    EXPECT_EQ(b.block, 1u);
    // The answer's packet number repeats the block of the request it answers.
    EXPECT_EQ(b.paketnummer, 1u);
}

TEST(Peer, FillerKnobPadsAnswersByTheTable)
{
    Peer peer({"--filler"});
    Client c(peer.Port());
    uint32_t block = 0;
    for (const auto& fc : kvpeer::kFillerCases) {
        // Table entries above 9000 content bytes are left out of this run.
        if (fc.sizeInhalt > 9000)
            continue;
        c.Send(Frame(23, block, Bytes(fc.sizeInhalt - 32, 0x41)));
        Bytes got = c.Read(fc.onWire);
        ASSERT_EQ(got.size(), fc.onWire) << fc.sizeInhalt;
        Answer a = Parse(got);
        EXPECT_TRUE(a.checksumsOk);
        EXPECT_EQ(a.size, fc.sizeInhalt);
        // The filler count in the answer must equal the padding the table adds for that content
        // size.
        EXPECT_EQ(a.filler, fc.onWire - fc.sizeInhalt);
        EXPECT_EQ(a.block, block);
        ++block;
    }
}

TEST(Peer, RecordsLogEntriesAndLogoffAndAnswersTheLogoff)
{
    kvtest::TempDir dir;
    const std::string log = dir / "peer.log";
    Peer peer({"--log=" + log});
    Client c(peer.Port());
    // The log entry is command 30 and is not answered. Only the logoff that follows produces a
    // reply.
    c.Send(LogEntry(0, 0x1122334455667788ull, 42, "Ein Eintrag mit \xFC"));
    Bytes logoff = Frame(24, 1, {});
    ASSERT_EQ(logoff.size(), 1461u);
    c.Send(logoff);
    Answer a = Parse(c.Read(32));
    EXPECT_TRUE(a.checksumsOk);
    EXPECT_EQ(a.befehl, 24);
    // Answer blocks count only answers sent, so the logoff's answer is block 0 even though its
    // request was block 1.
    EXPECT_EQ(a.block, 0u);  // the log entry got no answer
    // The log holds the chain in hex, the number in decimal and the text byte for byte, then the
    // logoff with its request block.
    EXPECT_EQ(ReadLines(log),
              (std::vector<std::string>{"LOG 1122334455667788 42 Ein Eintrag mit \xFC", "LOGOFF block=1"}));
}

TEST(Peer, CompressKnobSendsAZlibPayloadWithTheExpandedLength)
{
    Peer peer({"--compress"});
    Client c(peer.Port());
    const Bytes payload(4000, 'x');
    c.Send(Frame(23, 0, payload));
    Bytes got = c.Read(32);
    Answer a = Parse(got);
    ASSERT_TRUE(a.checksumsOk);
    // Bit 0x20 of the code byte marks a compressed payload. The uncompressed length is 4032, that
    // is 32 header bytes plus 4000.
    EXPECT_EQ(a.code & 0x20, 0x20);
    EXPECT_EQ(a.unkompr, 4032u);
    ASSERT_LT(a.size, 4032u);
    Bytes plain(4000);
    uLongf n = plain.size();
    // The compressed payload spans [32, size) and must expand back to the 4000 bytes sent.
    ASSERT_EQ(uncompress(plain.data(), &n, got.data() + 32, a.size - 32), Z_OK);
    EXPECT_EQ(plain, payload);
}

// ---- Faults of the client's packets ------------------------------------------------------

TEST(Peer, CutsTheConnectionOnBadClientPackets)
{
    struct Case {
        const char* what;
        Bytes packet;
        uint8_t type;
    };
    Bytes badSum = Frame(23, 0, {9});
    // Flipping one bit of the stored byte sum leaves the CRC correct, so only the sum check fails.
    badSum[0] ^= 1;
    // Two payload bytes swapped after framing: the sum still fits, the CRC does not.
    Bytes badCrc = Frame(23, 0, {9, 4});
    std::swap(badCrc[32], badCrc[33]);
    const Case cases[] = {
        {"sum", badSum, 240},
        {"crc", badCrc, 240},
        {"block", Frame(23, 3, {9}), 247},
        {"unknown command", Frame(99, 0, {}), 239},
    };
    // Each case gets a fresh server, because every fault ends the connection. The server first
    // sends a well-formed answer whose type names the fault.
    for (const Case& k : cases) {
        Peer peer({});
        Client c(peer.Port());
        c.Send(k.packet);
        Answer a = Parse(c.Read(32));
        EXPECT_EQ(a.befehl, k.type) << k.what;
        EXPECT_TRUE(a.checksumsOk) << k.what;
        EXPECT_TRUE(c.ClosedByPeer()) << k.what;
    }
}

// ---- Knobs ------------------------------------------------------------------------------------

TEST(Peer, FaultKnobsSpoilExactlyTheAnswerTheyName)
{
    struct Case {
        const char* knob;
        bool sumOk, blockOk;
        uint32_t size;
    };
    // Each knob with "=2" spoils the second answer only, so the first 33-byte answer must still
    // pass its checks.
    const Case cases[] = {
        {"--bad-sum=2", false, true, 33},         {"--bad-crc=2", false, true, 33},
        {"--bad-block=2", true, false, 33},       {"--short-length=2", false, true, 16},
        {"--long-length=2", false, true, 590273},
    };
    for (const Case& k : cases) {
        Peer peer({k.knob});
        Client c(peer.Port());
        c.Send(Frame(23, 0, {5}));
        Answer first = Parse(c.Read(33));
        EXPECT_TRUE(first.checksumsOk) << k.knob;
        c.Send(Frame(23, 1, {5}));
        Bytes got = c.Read(32);
        Answer a = Parse(got);
        EXPECT_EQ(a.size, k.size) << k.knob;
        // Parse never reports the checksums as good for a claimed size below 32, so the sum
        // expectation applies only to the other lengths.
        if (k.size >= 32) {
            EXPECT_EQ(a.checksumsOk, k.sumOk) << k.knob;
        }
        EXPECT_EQ(a.block == 1, k.blockOk) << k.knob;
        // The short-length answer claims 16 bytes. Its stored checksums must match that claim and
        // cover only bytes [8, 16).
        if (k.size == 16) {
            // Checksums over [8, 16) only, as the length claims.
            EXPECT_EQ(platform::LoadLE32(&got[0]), ByteSum(got.data() + 8, 8));
            EXPECT_EQ(platform::LoadLE32(&got[4]), BitCrc(got.data() + 8, 8));
        }
    }
}

TEST(Peer, SplitAndDelayKnobsStillDeliverTheWholeAnswer)
{
    // The answer arrives in pieces with pauses between them. Read keeps gathering until all 132
    // bytes are there.
    Peer peer({"--split=7", "--delay=20"});
    Client c(peer.Port());
    c.Send(Frame(23, 0, Bytes(100, 3)));
    Bytes got = c.Read(132);
    ASSERT_EQ(got.size(), 132u);
    EXPECT_TRUE(Parse(got).checksumsOk);
}

TEST(Peer, DropKnobsCloseTheConnectionPartWay)
{
    {
        Peer peer({"--drop-after=40"});
        Client c(peer.Port());
        c.Send(Frame(23, 0, Bytes(100, 3)));
        Bytes got = c.Read(132);
        // The server sends exactly 40 bytes and then closes.
        EXPECT_EQ(got.size(), 40u);
        EXPECT_TRUE(c.ClosedByPeer());
    }
    {
        Peer peer({"--drop-mid=2"});
        Client c(peer.Port());
        c.Send(Frame(23, 0, Bytes(100, 3)));
        EXPECT_EQ(c.Read(132).size(), 132u);
        c.Send(Frame(23, 1, Bytes(100, 3)));
        Bytes got = c.Read(132);
        // The second answer is cut after half of its 132 bytes.
        EXPECT_EQ(got.size(), 66u);
        EXPECT_TRUE(c.ClosedByPeer());
    }
}

TEST(Peer, ErrorKnobAnswersWithTheGivenTypeAndCodes)
{
    {
        // The fields after the command appear in the answer as its type, code byte and error code.
        // With an error type the server closes afterwards.
        Peer peer({"--error=23:239:5:0"});
        Client c(peer.Port());
        c.Send(Frame(23, 0, {}));
        Answer a = Parse(c.Read(32));
        EXPECT_EQ(a.befehl, 239);
        EXPECT_EQ(a.code, 5);
        EXPECT_EQ(a.fehlercode, 0u);
        EXPECT_TRUE(c.ClosedByPeer());
    }
    {
        // With the ordinary answer type the connection stays open, and the next request is
        // answered in sequence.
        Peer peer({"--error=23:23:4:112"});  // an ordinary answer with a result code
        Client c(peer.Port());
        c.Send(Frame(23, 0, {}));
        Answer a = Parse(c.Read(32));
        EXPECT_EQ(a.befehl, 23);
        EXPECT_EQ(a.code, 4);
        EXPECT_EQ(a.fehlercode, 112u);
        c.Send(Frame(23, 1, {}));
        EXPECT_EQ(Parse(c.Read(32)).block, 1u);
    }
}

// ---- Reconnect -------------------------------------------------------------------------------

TEST(Peer, ReconnectResumesTheNumberingOfBothDirections)
{
    kvtest::TempDir dir;
    const std::string log = dir / "peer.log";
    // One server serves both connections, so its numbering survives the first client's close.
    Peer peer({"--log=" + log});
    {
        Client c(peer.Port());
        for (uint32_t b = 0; b < 3; ++b) {
            c.Send(Frame(23, b, {}));
            ASSERT_EQ(Parse(c.Read(32)).block, b);
        }
    }
    Client c(peer.Port());
    // The client resends from block 3 and has received blocks 0..2 in full.
    c.Send(Reconnect(3, 2, 0));
    Bytes got = c.Read(2120);
    ASSERT_EQ(got.size(), 2120u);
    Answer a = Parse(got);
    EXPECT_TRUE(a.checksumsOk);
    EXPECT_EQ(a.size, 2120u);
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.block, 3u);
    c.Send(Frame(23, 3, {}));
    // The reconnect answer took block 3, so the next answer is block 4.
    EXPECT_EQ(Parse(c.Read(32)).block, 4u);
    // Only the reconnect is logged. The rechner value is the number Reconnect writes at offset 32.
    EXPECT_EQ(ReadLines(log),
              (std::vector<std::string>{"RECONNECT resume=3 received=2 rest=0 error=10054 rechner=500"}));
}

TEST(Peer, ReconnectIsRefusedAsToldOrWhenTheCountsDisagree)
{
    struct Case {
        std::vector<std::string> args;
        uint32_t resume, received;
        uint8_t status;
        uint32_t reason;
    };
    const Case cases[] = {
        {{"--refuse-reconnect=3:47"}, 1, 0, 3, 47},
        {{"--refuse-reconnect=4"}, 1, 0, 4, 0},
        {{}, 5, 0, 1, 0},  // the client claims packets the server never had
        {{}, 1, 6, 1, 0},  // ... or answers the server never sent
    };
    for (const Case& k : cases) {
        // Before each reconnect exactly one request, block 0, is answered, so the server has
        // received one packet and sent one answer.
        Peer peer(k.args);
        {
            Client c(peer.Port());
            c.Send(Frame(23, 0, {}));
            ASSERT_EQ(Parse(c.Read(32)).block, 0u);
        }
        Client c(peer.Port());
        c.Send(Reconnect(k.resume, k.received, 0));
        Answer a = Parse(c.Read(2120));
        EXPECT_TRUE(a.checksumsOk);
        EXPECT_EQ(a.size, 2120u);
        EXPECT_EQ(a.code, k.status);
        EXPECT_EQ(a.fehlercode, k.reason);
        EXPECT_TRUE(c.ClosedByPeer());
    }
}

// A connection broken outside the server (a proxy that cuts it) leaves answers
// the server sent but the client never got: the client's block numbers in the
// reconnect show which, and each goes out again in order behind the reconnect
// answer, numbered on from it.
TEST(Peer, ReconnectSendsAgainEveryAnswerTheClientMisses)
{
    struct Case {
        const char* what;
        // A received value of UINT32_MAX means no answer arrived in full.
        uint32_t received, rest;     // the reconnect's fields: last block in full (or held in part), bytes held
        uint32_t first;              // the reconnect answer's block
        std::vector<uint8_t> again;  // the pings answered again, in order
    } cases[] = {
        {"all three lost", UINT32_MAX, 0, 0, {0, 1, 2}},
        {"the last two lost", 0, 0, 1, {1, 2}},
        {"the last held in part", 2, 10, 2, {2}},
        {"nothing lost", 2, 0, 3, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Peer peer({});
        {
            Client c(peer.Port());
            // Three requests; their answers are on their way, as far as the server knows.
            for (uint32_t b = 0; b < 3; ++b)
                c.Send(Frame(23, b, Bytes(4, uint8_t(b))));
            // Each answer is 36 bytes, a header plus the echoed 4-byte payload.
            ASSERT_EQ(c.Read(3 * 36).size(), 3u * 36u);
        }
        Client c(peer.Port());
        c.Send(Reconnect(3, k.received, k.rest));
        const Bytes all = c.Read(2120 + 36 * k.again.size());
        ASSERT_EQ(all.size(), 2120 + 36 * k.again.size());
        Answer a = Parse(all);
        ASSERT_EQ(a.code, 0);
        EXPECT_EQ(a.block, k.first);
        for (size_t i = 0; i < k.again.size(); ++i) {
            const Bytes got(all.begin() + long(2120 + 36 * i), all.begin() + long(2120 + 36 * (i + 1)));
            Answer again = Parse(got);
            EXPECT_TRUE(again.checksumsOk);
            EXPECT_EQ(again.block, k.first + 1 + i);
            EXPECT_EQ(again.paketnummer, k.again[i]);
            // The echoed payload byte confirms which ping each resent answer carries.
            EXPECT_EQ(got[32], k.again[i]);
        }
        // The numbering goes on behind them.
        c.Send(Frame(23, 3, {9}));
        EXPECT_EQ(Parse(c.Read(36)).block, k.first + 1 + k.again.size());
    }
}

TEST(Peer, AnswersSentAgainAreSentAgainAfterASecondCut)
{
    Peer peer({});
    {
        Client c(peer.Port());
        c.Send(Frame(23, 0, Bytes(4, 7)));
        ASSERT_EQ(c.Read(36).size(), 36u);
    }
    {
        Client c(peer.Port());
        // Answer 0 is held in part, so it is resent behind a reconnect answer that reuses block 0.
        c.Send(Reconnect(1, 0, 5));  // answer 0 held in part
        const Bytes all = c.Read(2120 + 36);
        ASSERT_EQ(all.size(), 2120u + 36u);
        EXPECT_EQ(Parse(all).block, 0u);
        EXPECT_EQ(Parse(Bytes(all.begin() + 2120, all.end())).block, 1u);  // cut again before it arrived
    }
    Client c(peer.Port());
    // The resent answer, block 1, is now the one held in part, so it goes out once more as block 2
    // and still carries the original payload of 7s.
    c.Send(Reconnect(1, 1, 7));
    const Bytes all = c.Read(2120 + 36);
    ASSERT_EQ(all.size(), 2120u + 36u);
    EXPECT_EQ(Parse(all).block, 1u);
    const Bytes got(all.begin() + 2120, all.end());
    EXPECT_TRUE(Parse(got).checksumsOk);
    EXPECT_EQ(Parse(got).block, 2u);
    EXPECT_EQ(got[32], 7);
}

TEST(Peer, ReconnectAfterTheLogoffOrOfAnotherLoginIsRefusedAsClosed)
{
    {
        Peer peer({});
        {
            Client c(peer.Port());
            // A logoff closes the session, so a later reconnect gets status 2.
            c.Send(Frame(24, 0, {}));
            ASSERT_EQ(Parse(c.Read(32)).befehl, 24);
        }
        Client c(peer.Port());
        c.Send(Reconnect(1, 0, 0));
        EXPECT_EQ(Parse(c.Read(2120)).code, 2);
    }
    {
        Peer peer({});
        {
            Client c(peer.Port());
            c.Send(Frame(23, 0, {}));
            ASSERT_EQ(Parse(c.Read(32)).block, 0u);
        }
        Client c(peer.Port());
        // A nonzero login key names a login the server never answered, which is refused with the
        // same status 2.
        c.Send(Reconnect(1, 0, 0, 0x4B560000FFFF0001ull));  // no login was answered
        EXPECT_EQ(Parse(c.Read(2120)).code, 2);
    }
}

TEST(Peer, ReconnectWithoutAnEarlierConnectionIsRefusedAsClosed)
{
    Peer peer({});
    Client c(peer.Port());
    c.Send(Reconnect(0, 0, 0));
    // A reconnect as the very first packet has no session to resume.
    EXPECT_EQ(Parse(c.Read(2120)).code, 2);
}

}  // namespace
