// A small client for the test server that frames its packets by hand, and the
// server runner of the wire tests with the port as the client takes it.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hand_sums.h"
#include "peers/known_vectors.h"
#include "wire_peer.h"

namespace peertest {

using handsums::BitCrc;
using handsums::Bytes;
using handsums::ByteSum;

// A request: header fields by offset, checksums over [8, size), filler by the table.
inline Bytes Frame(uint8_t befehl, uint32_t block, const Bytes& payload, bool filler = true)
{
    // The content size counts the 32-byte header plus the payload, and the checksums further down
    // cover only content bytes [8, size), never the filler. For example, a 3-byte payload gives
    // size 35.
    const uint32_t size = uint32_t(32 + payload.size());
    // The wire length starts as the content size and may be replaced by the filler table's on-wire
    // length for that exact size.
    uint32_t wire = size;
    for (const auto& fc : kvpeer::kFillerCases)
        if (fc.sizeInhalt == size)
            wire = fc.onWire;
    // With filler on, any content of 1460 bytes or less goes out as 1461 bytes, whatever the table
    // says. The 35-byte example becomes 1461 bytes, 1426 of them filler.
    if (filler && size <= 1460)
        wire = 1461;
    // Without filler the packet is exactly its content, and this overrides both the table and the
    // 1461 rule.
    if (!filler)
        wire = size;
    Bytes p(wire, 0);
    platform::StoreLE32(&p[8], block);
    platform::StoreLE32(&p[12], size);
    // The filler count at offset 20 lies inside the checksummed range, so it is written before the
    // checksums are computed.
    platform::StoreLE16(&p[20], uint16_t(wire - size));
    p[22] = befehl;
    if (!payload.empty())
        std::memcpy(p.data() + 32, payload.data(), payload.size());
    // Both checksums go last, because they cover every header field from offset 8 on as well as
    // the payload.
    platform::StoreLE32(&p[0], ByteSum(p.data() + 8, size - 8));
    platform::StoreLE32(&p[4], BitCrc(p.data() + 8, size - 8));
    return p;
}

// A 1051-byte unpadded command-30 packet. The chain lands at frame offset 34, the number at 42 and
// the text at 51, so the text must fit in the 1000 payload bytes from offset 19.
inline Bytes LogEntry(uint32_t block, uint64_t chain, uint16_t rechner, const std::string& text)
{
    Bytes payload(1051 - 32, 0);
    platform::StoreLE64(&payload[2], chain);
    platform::StoreLE16(&payload[10], rechner);
    std::memcpy(&payload[19], text.data(), text.size());
    return Frame(30, block, payload, false);
}

// A 104-byte unpadded command-46 packet with block 0. The last-received block lands at frame
// offset 56 and the held byte count at 60.
inline Bytes Reconnect(uint32_t resume, uint32_t lastReceived, uint32_t rest, uint64_t loginKennung = 0)
{
    Bytes payload(104 - 32, 0);
    platform::StoreLE32(&payload[0], 500);           // computer number at 32
    platform::StoreLE64(&payload[4], loginKennung);  // at 36
    platform::StoreLE32(&payload[24], lastReceived);
    platform::StoreLE32(&payload[28], rest);
    Bytes p = Frame(46, 0, payload, false);
    // Offsets 24 and 28 are set only after framing, so both checksums must be recomputed over [8,
    // 104). Otherwise the peer would take the packet as a checksum fault. The log reports the
    // value at 28 as error=10054.
    platform::StoreLE32(&p[24], resume);
    platform::StoreLE32(&p[28], 10054);
    platform::StoreLE32(&p[0], ByteSum(p.data() + 8, 96));
    platform::StoreLE32(&p[4], BitCrc(p.data() + 8, 96));
    return p;
}

// The test server with the port as an int, as the raw client takes it.
class Peer : public wirepeer::TestServer {
public:
    explicit Peer(std::vector<std::string> args) : TestServer(std::move(args)) {}
    int Port() const { return port(); }
};

class Client {
public:
    // Connects to the loopback address at the given port. A failed connect is only an expectation
    // failure, so later calls then work on a broken descriptor.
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
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
    // The assertion returns only from Send, not from the calling test.
    void Send(const Bytes& b) { ASSERT_EQ(::send(fd_, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }
    // Everything that arrives until `n` bytes are there, the peer closes, or 5 s pass.
    Bytes Read(size_t n)
    {
        // The result can hold more than `n` bytes, since each recv takes up to 64 KiB. The 5 s
        // limit applies to each poll, not to the whole read.
        Bytes out;
        uint8_t buf[65536];
        for (int i = 0; i < 1000 && out.size() < n; ++i) {
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, 5000) <= 0)
                break;
            const ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
            // Zero or a negative count from recv marks the connection closed, and ClosedByPeer
            // reports this flag.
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
        // Asking for SIZE_MAX reads and discards everything until the peer closes or 5 s pass in
        // silence.
        Read(SIZE_MAX);
        return closed_;
    }

private:
    int fd_ = -1;
    bool closed_ = false;
};

// The header fields of an answer, decoded by Parse at the offsets Frame writes, plus offsets 16
// and 23 to 31.
struct Answer {
    uint32_t block, size, unkompr, filler;
    uint8_t befehl, code;
    uint32_t paketnummer, fehlercode;
    bool checksumsOk;
};

inline Answer Parse(const Bytes& b)
{
    Answer a{};
    // Fewer than 32 bytes give an all-zero Answer, with checksumsOk false.
    if (b.size() < 32)
        return a;
    a.block = platform::LoadLE32(&b[8]);
    a.size = platform::LoadLE32(&b[12]);
    a.unkompr = platform::LoadLE32(&b[16]);
    a.filler = platform::LoadLE16(&b[20]);
    a.befehl = b[22];
    a.code = b[23];
    a.paketnummer = platform::LoadLE32(&b[24]);
    a.fehlercode = platform::LoadLE32(&b[28]);
    // The checks hold only if the claimed size is at least 32 and no larger than the bytes
    // received. A claimed length longer than what arrived therefore counts as a checksum failure
    // rather than being read past the buffer.
    a.checksumsOk = a.size >= 32 && a.size <= b.size() &&
                    platform::LoadLE32(&b[0]) == ByteSum(b.data() + 8, a.size - 8) &&
                    platform::LoadLE32(&b[4]) == BitCrc(b.data() + 8, a.size - 8);
    return a;
}

inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    // Binary mode keeps bytes such as \xFC as they are. getline strips only the '\n'.
    std::ifstream in(path, std::ios::binary);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

}  // namespace peertest
