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

#include "base/checksum.h"
#include "peers/known_vectors.h"
#include "support/tempdir.h"

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void SetLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Bit by bit, straight from the definition.
uint32_t SlowCrc(const uint8_t* p, size_t n)
{
    uint32_t r = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        r ^= p[i];
        for (int k = 0; k < 8; ++k)
            r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    }
    return r;
}
uint32_t SlowSum(const uint8_t* p, size_t n)
{
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i)
        s += p[i];
    return s;
}

// A request: header fields by offset, checksums over [8, size), filler by the table.
Bytes Frame(uint8_t befehl, uint32_t block, const Bytes& payload, bool filler = true)
{
    const uint32_t size = uint32_t(32 + payload.size());
    uint32_t wire = size;
    for (const auto& fc : kvpeer::kFillerCases)
        if (fc.sizeInhalt == size)
            wire = fc.onWire;
    if (filler && size <= 1460)
        wire = 1461;
    if (!filler)
        wire = size;
    Bytes p(wire, 0);
    SetLe32(&p[8], block);
    SetLe32(&p[12], size);
    p[20] = uint8_t(wire - size);
    p[21] = uint8_t((wire - size) >> 8);
    p[22] = befehl;
    if (!payload.empty())
        std::memcpy(p.data() + 32, payload.data(), payload.size());
    SetLe32(&p[0], SlowSum(p.data() + 8, size - 8));
    SetLe32(&p[4], SlowCrc(p.data() + 8, size - 8));
    return p;
}

Bytes LogEntry(uint32_t block, uint64_t chain, uint16_t rechner, const std::string& text)
{
    Bytes payload(1051 - 32, 0);
    for (int i = 0; i < 8; ++i)
        payload[2 + i] = uint8_t(chain >> (8 * i));
    payload[10] = uint8_t(rechner);
    payload[11] = uint8_t(rechner >> 8);
    std::memcpy(&payload[19], text.data(), text.size());
    return Frame(30, block, payload, false);
}

Bytes Reconnect(uint32_t resume, uint32_t lastReceived, uint32_t rest)
{
    Bytes payload(104 - 32, 0);
    SetLe32(&payload[0], 500);  // computer number at 32
    SetLe32(&payload[24], lastReceived);
    SetLe32(&payload[28], rest);
    Bytes p = Frame(46, 0, payload, false);
    SetLe32(&p[24], resume);
    SetLe32(&p[28], 10054);
    SetLe32(&p[0], SlowSum(p.data() + 8, 96));
    SetLe32(&p[4], SlowCrc(p.data() + 8, 96));
    return p;
}

class Peer {
public:
    explicit Peer(std::vector<std::string> args)
    {
        const std::string prog = std::string(KV_HELPER_DIR) + "/kv_testserver";
        args.insert(args.begin(), prog);
        args.push_back("--idle=15000");
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        EXPECT_EQ(posix_spawn(&pid_, prog.c_str(), &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        std::string line;
        char ch;
        for (int i = 0; i < 64; ++i) {
            pollfd pfd{fds[0], POLLIN, 0};
            if (::poll(&pfd, 1, 10000) <= 0 || ::read(fds[0], &ch, 1) != 1 || ch == '\n')
                break;
            line += ch;
        }
        ::close(fds[0]);
        if (line.rfind("PORT ", 0) == 0)
            port_ = std::stoi(line.substr(5));
        EXPECT_GT(port_, 0) << line;
    }
    ~Peer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
    }
    int Port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

class Client {
public:
    explicit Client(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ~Client() { ::close(fd_); }
    void Send(const Bytes& b) { ASSERT_EQ(::send(fd_, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }
    // Everything that arrives until `n` bytes are there, the peer closes, or 5 s pass.
    Bytes Read(size_t n)
    {
        Bytes out;
        uint8_t buf[65536];
        for (int i = 0; i < 1000 && out.size() < n; ++i) {
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, 5000) <= 0)
                break;
            const ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
            if (r <= 0) {
                closed_ = true;
                break;
            }
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }
    // True when the peer closes the connection within 5 s.
    bool ClosedByPeer()
    {
        Read(SIZE_MAX);
        return closed_;
    }

private:
    int fd_ = -1;
    bool closed_ = false;
};

struct Answer {
    uint32_t block, size, unkompr, filler;
    uint8_t befehl, code;
    uint32_t paketnummer, fehlercode;
    bool checksumsOk;
};

Answer Parse(const Bytes& b)
{
    Answer a{};
    if (b.size() < 32)
        return a;
    a.block = Le32(&b[8]);
    a.size = Le32(&b[12]);
    a.unkompr = Le32(&b[16]);
    a.filler = uint32_t(b[20] | b[21] << 8);
    a.befehl = b[22];
    a.code = b[23];
    a.paketnummer = Le32(&b[24]);
    a.fehlercode = Le32(&b[28]);
    a.checksumsOk = a.size >= 32 && a.size <= b.size() && Le32(&b[0]) == SlowSum(b.data() + 8, a.size - 8) &&
                    Le32(&b[4]) == SlowCrc(b.data() + 8, a.size - 8);
    return a;
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// ---- Known vectors ----------------------------------------------------------------

TEST(PeerKnownVectors, ChecksumsOfTheFixedPacketsFollowTheDefinition)
{
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(SlowCrc(digits, 9), kvpeer::kCrcOfDigits);
    EXPECT_EQ(Crc32(digits, 9), kvpeer::kCrcOfDigits);

    EXPECT_EQ(SlowSum(kvpeer::kPacket48 + 8, 40), kvpeer::kPacket48Sum);
    EXPECT_EQ(SlowCrc(kvpeer::kPacket48 + 8, 40), kvpeer::kPacket48Crc);
    EXPECT_EQ(Crc32(kvpeer::kPacket48 + 8, 40), kvpeer::kPacket48Crc);
    EXPECT_EQ(Le32(kvpeer::kPacket48), kvpeer::kPacket48Sum);
    EXPECT_EQ(Le32(kvpeer::kPacket48 + 4), kvpeer::kPacket48Crc);

    // Header only: the 24 bytes from offset 8, the filler count among them.
    EXPECT_EQ(SlowSum(kvpeer::kLogoff32 + 8, 24), kvpeer::kLogoff32Sum);
    EXPECT_EQ(Crc32(kvpeer::kLogoff32 + 8, 24), kvpeer::kLogoff32Crc);
    EXPECT_EQ(Le32(kvpeer::kLogoff32 + 4), kvpeer::kLogoff32Crc);
}

TEST(PeerKnownVectors, TheServerComputesTheSameChecksums)
{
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
    ASSERT_EQ(two.size(), 1461u);
    Bytes second = Frame(23, 1, Bytes(1461 - 32, 7));  // 1,461 bytes: not padded
    ASSERT_EQ(second.size(), 1461u);
    two.insert(two.end(), second.begin(), second.end());
    c.Send(two);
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
    EXPECT_EQ(b.paketnummer, 1u);
}

TEST(Peer, FillerKnobPadsAnswersByTheTable)
{
    Peer peer({"--filler"});
    Client c(peer.Port());
    uint32_t block = 0;
    for (const auto& fc : kvpeer::kFillerCases) {
        if (fc.sizeInhalt > 9000)
            continue;
        c.Send(Frame(23, block, Bytes(fc.sizeInhalt - 32, 0x41)));
        Bytes got = c.Read(fc.onWire);
        ASSERT_EQ(got.size(), fc.onWire) << fc.sizeInhalt;
        Answer a = Parse(got);
        EXPECT_TRUE(a.checksumsOk);
        EXPECT_EQ(a.size, fc.sizeInhalt);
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
    c.Send(LogEntry(0, 0x1122334455667788ull, 42, "Ein Eintrag mit \xFC"));
    Bytes logoff = Frame(24, 1, {});
    ASSERT_EQ(logoff.size(), 1461u);
    c.Send(logoff);
    Answer a = Parse(c.Read(32));
    EXPECT_TRUE(a.checksumsOk);
    EXPECT_EQ(a.befehl, 24);
    EXPECT_EQ(a.block, 0u);  // the log entry got no answer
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
    EXPECT_EQ(a.code & 0x20, 0x20);
    EXPECT_EQ(a.unkompr, 4032u);
    ASSERT_LT(a.size, 4032u);
    Bytes plain(4000);
    uLongf n = plain.size();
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
    const Case cases[] = {
        {"--bad-sum=2", false, true, 33},
        {"--bad-crc=2", false, true, 33},
        {"--bad-block=2", true, false, 33},
        {"--short-length=2", false, true, 16},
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
        if (k.size >= 32) {
            EXPECT_EQ(a.checksumsOk, k.sumOk) << k.knob;
        }
        EXPECT_EQ(a.block == 1, k.blockOk) << k.knob;
        if (k.size == 16) {
            // Checksums over [8, 16) only, as the length claims.
            EXPECT_EQ(Le32(&got[0]), SlowSum(got.data() + 8, 8));
            EXPECT_EQ(Le32(&got[4]), SlowCrc(got.data() + 8, 8));
        }
    }
}

TEST(Peer, SplitAndDelayKnobsStillDeliverTheWholeAnswer)
{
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
        EXPECT_EQ(got.size(), 66u);
        EXPECT_TRUE(c.ClosedByPeer());
    }
}

TEST(Peer, ErrorKnobAnswersWithTheGivenTypeAndCodes)
{
    {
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
    EXPECT_EQ(Parse(c.Read(32)).block, 4u);
    EXPECT_EQ(ReadLines(log), (std::vector<std::string>{"RECONNECT resume=3 received=2 rest=0 error=10054 rechner=500"}));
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

TEST(Peer, ReconnectWithoutAnEarlierConnectionIsRefusedAsClosed)
{
    Peer peer({});
    Client c(peer.Port());
    c.Send(Reconnect(0, 0, 0));
    EXPECT_EQ(Parse(c.Read(2120)).code, 2);
}

}  // namespace
