// kv_testserver: the database server's side of the packet protocol on a loopback
// port, for tests. Serves one connection at a time; the numbering of both
// directions lives on across connections so that a reconnect can resume it.
//
//   kv_testserver [options]
//     --port=N            port on 127.0.0.1 (0: any free one); prints "PORT n"
//     --log=FILE          one line per log entry, logoff, reconnect, refusal, fault
//     --delay=MS          wait before each answer
//     --split=N           write answers in pieces of N bytes, 2 ms apart
//     --bad-sum=K         the K-th answer (counted from 1 over the run) has a wrong SUM
//     --bad-crc=K         ... a wrong CRC
//     --bad-block=K       ... a block number 7 above the right one
//     --short-length=K    ... SizeInhalt 16 (less than a header)
//     --long-length=K     ... SizeInhalt 590,273 (only the header is sent)
//     --drop-after=N      close a connection once N bytes went out on it
//     --drop-mid=K        close the connection halfway through the K-th answer
//     --refuse-reconnect=S[:R]  refuse every reconnect with status S, reason R
//     --error=C:T[:CODE[:ERR]]  answer command C with a packet of type T (200 and
//                         above: a server error; the connection is then closed)
//     --compress          compress answer payloads when that makes them shorter
//     --filler            pad answers by the filler table (never the reconnect answer)
//     --idle=MS           end after this long without a connection or request (20000)
//     --checksum-vector   print "SUM=.. CRC=.." of the known 48-byte packet and end
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "known_vectors.h"
#include "wire.h"

using namespace kvpeer;

namespace {

struct ErrorAnswer {
    uint8_t type = 0;
    uint8_t code = 0;
    uint32_t fehlercode = 0;
};

struct Options {
    int port = 0;
    std::string logPath;
    int delayMs = 0;
    size_t split = 0;
    uint64_t badSum = 0, badCrc = 0, badBlock = 0, shortLength = 0, longLength = 0, dropMid = 0;
    uint64_t dropAfter = 0;
    int refuseStatus = -1;
    uint32_t refuseReason = 0;
    std::map<int, ErrorAnswer> errors;
    bool compress = false;
    bool filler = false;
    int idleMs = 20000;
};

Options g_opt;
FILE* g_log = nullptr;
uint64_t g_answers = 0;  // answers sent over the run

// The numbering that a reconnect resumes.
struct Session {
    bool known = false;
    uint32_t expect = 0;  // next block number from the client
    uint32_t send = 0;    // next block number to the client
} g_session;

void Record(const std::string& line)
{
    if (!g_log)
        return;
    std::fwrite(line.data(), 1, line.size(), g_log);
    std::fputc('\n', g_log);
    std::fflush(g_log);
}

bool ParseNum(std::string_view s, uint64_t& v)
{
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size();
}

std::vector<uint64_t> ParseList(std::string_view s)
{
    std::vector<uint64_t> out;
    while (true) {
        const size_t c = s.find(':');
        uint64_t v = 0;
        if (!ParseNum(s.substr(0, c), v))
            return {};
        out.push_back(v);
        if (c == std::string_view::npos)
            return out;
        s.remove_prefix(c + 1);
    }
}

bool ParseOptions(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        const size_t eq = a.find('=');
        const std::string_view name = a.substr(0, eq);
        const std::string_view val = eq == std::string_view::npos ? std::string_view() : a.substr(eq + 1);
        uint64_t n = 0;
        auto num = [&] { return ParseNum(val, n); };
        if (name == "--port" && num() && n < 65536) g_opt.port = int(n);
        else if (name == "--log") g_opt.logPath = std::string(val);
        else if (name == "--delay" && num()) g_opt.delayMs = int(n);
        else if (name == "--split" && num() && n > 0) g_opt.split = n;
        else if (name == "--bad-sum" && num()) g_opt.badSum = n;
        else if (name == "--bad-crc" && num()) g_opt.badCrc = n;
        else if (name == "--bad-block" && num()) g_opt.badBlock = n;
        else if (name == "--short-length" && num()) g_opt.shortLength = n;
        else if (name == "--long-length" && num()) g_opt.longLength = n;
        else if (name == "--drop-after" && num()) g_opt.dropAfter = n;
        else if (name == "--drop-mid" && num()) g_opt.dropMid = n;
        else if (name == "--idle" && num()) g_opt.idleMs = int(n);
        else if (name == "--compress") g_opt.compress = true;
        else if (name == "--filler") g_opt.filler = true;
        else if (name == "--refuse-reconnect") {
            auto l = ParseList(val);
            if (l.empty() || l.size() > 2 || l[0] > 255) return false;
            g_opt.refuseStatus = int(l[0]);
            g_opt.refuseReason = l.size() > 1 ? uint32_t(l[1]) : 0;
        } else if (name == "--error") {
            auto l = ParseList(val);
            if (l.size() < 2 || l.size() > 4 || l[0] > 255 || l[1] > 255) return false;
            ErrorAnswer e{uint8_t(l[1]), uint8_t(l.size() > 2 ? l[2] : 0), uint32_t(l.size() > 3 ? l[3] : 0)};
            g_opt.errors[int(l[0])] = e;
        } else return false;
    }
    return true;
}

// ---- One connection ---------------------------------------------------------------

class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection() { Close(); }

    bool Open() const { return fd_ >= 0; }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // Reads exactly n bytes; false on close, error or idle time-out.
    bool ReadAll(uint8_t* p, size_t n)
    {
        size_t got = 0;
        while (got < n && fd_ >= 0) {
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, g_opt.idleMs) <= 0)
                return false;
            const ssize_t r = ::recv(fd_, p + got, n - got, 0);
            if (r <= 0)
                return false;
            got += size_t(r);
        }
        return got == n;
    }

    // Writes bytes under the knobs of splitting and dropping; false once closed.
    bool Write(const uint8_t* p, size_t n)
    {
        size_t off = 0;
        while (off < n && fd_ >= 0) {
            size_t piece = n - off;
            if (g_opt.split && piece > g_opt.split)
                piece = g_opt.split;
            if (g_opt.dropAfter) {
                if (sent_ >= g_opt.dropAfter) {
                    Record("DROP after=" + std::to_string(sent_));
                    Close();
                    return false;
                }
                piece = std::min<size_t>(piece, g_opt.dropAfter - sent_);
            }
            const ssize_t w = ::send(fd_, p + off, piece, MSG_NOSIGNAL);
            if (w <= 0) {
                Close();
                return false;
            }
            off += size_t(w);
            sent_ += uint64_t(w);
            if (g_opt.split && off < n)
                ::usleep(2000);
        }
        if (g_opt.dropAfter && sent_ >= g_opt.dropAfter) {
            Record("DROP after=" + std::to_string(sent_));
            Close();
            return false;
        }
        return fd_ >= 0;
    }

private:
    int fd_;
    uint64_t sent_ = 0;
};

// Sends one packet to the client: numbers it, compresses and pads it when asked,
// and applies the fault knobs of the answer count.
bool SendPacket(Connection& c, uint8_t befehl, uint8_t code, uint32_t fehlercode, uint32_t paketnummer,
                const uint8_t* payload, size_t payloadLen, bool mayPad)
{
    const uint64_t k = ++g_answers;
    std::vector<uint8_t> body(payload, payload + payloadLen);
    uint32_t unkompr = 0;
    if (g_opt.compress && payloadLen > 0) {
        uLongf zl = compressBound(uLong(payloadLen));
        std::vector<uint8_t> z(zl);
        if (compress2(z.data(), &zl, payload, uLong(payloadLen), 6) == Z_OK && zl < payloadLen) {
            z.resize(zl);
            body = std::move(z);
            unkompr = uint32_t(kHeader + payloadLen);
            code |= 0x20;
        }
    }
    const uint32_t size = uint32_t(kHeader + body.size());
    const uint32_t wire = mayPad && g_opt.filler ? PaddedLength(size) : size;
    std::vector<uint8_t> p(wire, 0);
    if (!body.empty())
        std::memcpy(p.data() + kHeader, body.data(), body.size());
    uint32_t block = g_session.send++;
    if (k == g_opt.badBlock)
        block += 7;
    Put32(&p[kOffBlock], block);
    Put32(&p[kOffSize], size);
    Put32(&p[kOffUnkompr], unkompr);
    Put16(&p[kOffWennAdd], uint16_t(wire - size));
    p[kOffBefehl] = befehl;
    p[kOffCode] = code;
    Put32(&p[kOffPaketnummer], paketnummer);
    Put32(&p[kOffFehlercode], fehlercode);
    size_t toSend = wire;
    if (k == g_opt.shortLength) {
        Put32(&p[kOffSize], 16);
        Seal(p.data(), 16);
    } else if (k == g_opt.longLength) {
        Put32(&p[kOffSize], kMaxPacket + 1);
        Seal(p.data(), kHeader);
        toSend = kHeader;
    } else {
        Seal(p.data(), size);
    }
    if (k == g_opt.badSum)
        p[kOffSum] ^= 0x01;
    if (k == g_opt.badCrc)
        p[kOffCrc] ^= 0x80;
    if (g_opt.delayMs)
        ::usleep(useconds_t(g_opt.delayMs) * 1000);
    if (k == g_opt.dropMid) {
        c.Write(p.data(), toSend / 2);
        Record("DROP mid answer=" + std::to_string(k));
        c.Close();
        return false;
    }
    return c.Write(p.data(), toSend);
}

// A fatal server error: the packet, then the connection is cut.
void SendServerError(Connection& c, uint8_t type, uint8_t code, uint32_t fehlercode, const std::string& why)
{
    Record("FAULT " + why + " type=" + std::to_string(type));
    SendPacket(c, type, code, fehlercode, 0, nullptr, 0, true);
    c.Close();
}

// ---- Requests -------------------------------------------------------------------------

struct Request {
    std::vector<uint8_t> bytes;  // the packet without its filler
    uint8_t Befehl() const { return bytes[kOffBefehl]; }
    uint32_t Block() const { return Get32(&bytes[kOffBlock]); }
    uint32_t Size() const { return uint32_t(bytes.size()); }
};

using Handler = void (*)(Connection&, const Request&);

void HandlePing(Connection& c, const Request& r)
{
    SendPacket(c, 23, 1, 0, r.Block(), r.bytes.data() + kHeader, r.Size() - kHeader, true);
}

void HandleLogoff(Connection& c, const Request& r)
{
    Record("LOGOFF block=" + std::to_string(r.Block()));
    SendPacket(c, 24, 1, 0, r.Block(), nullptr, 0, true);
}

void HandleLogEntry(Connection& c, const Request& r)
{
    if (r.Size() != 1051) {
        SendServerError(c, 243, 0, 43, "log entry of " + std::to_string(r.Size()) + " bytes");
        return;
    }
    const uint8_t* p = r.bytes.data();
    char chain[17];
    std::snprintf(chain, sizeof chain, "%016llx", static_cast<unsigned long long>(Get64(p + 34)));
    size_t len = 0;
    while (len < 1000 && p[51 + len] != 0)
        ++len;
    if (len == 1000) {
        SendServerError(c, 248, 0, 48, "log entry without its end");
        return;
    }
    Record("LOG " + std::string(chain) + " " + std::to_string(Get16(p + 42)) + " " +
           std::string(reinterpret_cast<const char*>(p + 51), len));
}

// The dispatch table; commands without a handler get the unprocessed-command error.
const std::map<int, Handler>& Dispatch()
{
    static const std::map<int, Handler> table = {
        {23, HandlePing},
        {24, HandleLogoff},
        {30, HandleLogEntry},
    };
    return table;
}

// The reconnect request, first packet of a new connection.
void HandleReconnect(Connection& c, const Request& r)
{
    const uint8_t* p = r.bytes.data();
    if (r.Size() != 104) {
        SendServerError(c, 243, 0, 43, "reconnect of " + std::to_string(r.Size()) + " bytes");
        return;
    }
    const uint32_t resume = Get32(p + kOffPaketnummer);
    const uint32_t received = Get32(p + 56);
    const uint32_t rest = Get32(p + 60);
    Record("RECONNECT resume=" + std::to_string(resume) + " received=" + std::to_string(received) +
           " rest=" + std::to_string(rest) + " error=" + std::to_string(Get32(p + kOffFehlercode)) +
           " rechner=" + std::to_string(Get16(p + 32)));
    // The answer takes the number the client expects next: behind the last packet
    // it has in full, or the one it holds only in part.
    const uint32_t answerBlock = rest == 0 ? received + 1 : received;
    int status = 0;
    uint32_t reason = 0;
    if (g_opt.refuseStatus >= 0) {
        status = g_opt.refuseStatus;
        reason = g_opt.refuseReason;
    } else if (!g_session.known) {
        status = 2;
    } else if (resume > g_session.expect || answerBlock > g_session.send) {
        status = 1;
    }
    std::vector<uint8_t> payload(2120 - kHeader, 0);
    if (status != 0) {
        Record("REFUSE status=" + std::to_string(status) + " reason=" + std::to_string(reason));
        SendPacket(c, 46, uint8_t(status), reason, 0, payload.data(), payload.size(), false);
        c.Close();
        return;
    }
    g_session.expect = resume;
    g_session.send = answerBlock;
    const bool compress = g_opt.compress;
    g_opt.compress = false;  // the client reads the answer as 2,120 plain bytes
    SendPacket(c, 46, 0, 0, 0, payload.data(), payload.size(), false);
    g_opt.compress = compress;
}

void Serve(int fd)
{
    Connection c(fd);
    bool first = true;
    for (int n = 0; n < 1000000 && c.Open(); ++n) {
        uint8_t head[kHeader];
        if (!c.ReadAll(head, kHeader))
            return;
        const uint32_t size = Get32(head + kOffSize);
        const uint32_t filler = Get16(head + kOffWennAdd);
        if (size < kHeader || size > kMaxPacket) {
            SendServerError(c, 243, 0, 43, "length " + std::to_string(size));
            return;
        }
        Request r;
        r.bytes.assign(head, head + kHeader);
        r.bytes.resize(size);
        if (!c.ReadAll(r.bytes.data() + kHeader, size - kHeader))
            return;
        std::vector<uint8_t> skip(filler);
        if (filler && !c.ReadAll(skip.data(), filler))
            return;
        const uint8_t* p = r.bytes.data();
        if (Get32(p + kOffSum) != ByteSum(p + 8, size - 8) || Get32(p + kOffCrc) != Crc(p + 8, size - 8)) {
            SendServerError(c, 240, 0, 40, "checksum");
            return;
        }
        if (first && r.Befehl() == 46 && r.Block() == 0) {
            first = false;
            HandleReconnect(c, r);
            continue;
        }
        if (first) {
            g_session = Session{true, 0, 0};  // a new client: both directions start at 0
            first = false;
        }
        if (r.Block() != g_session.expect) {
            SendServerError(c, 247, 0, 47,
                            "block " + std::to_string(r.Block()) + " expected " + std::to_string(g_session.expect));
            return;
        }
        ++g_session.expect;
        auto err = g_opt.errors.find(r.Befehl());
        if (err != g_opt.errors.end()) {
            const ErrorAnswer& e = err->second;
            if (e.type >= 200)
                SendServerError(c, e.type, e.code, e.fehlercode, "as told for " + std::to_string(r.Befehl()));
            else
                SendPacket(c, e.type, e.code, e.fehlercode, r.Block(), nullptr, 0, true);
            continue;
        }
        auto h = Dispatch().find(r.Befehl());
        if (h == Dispatch().end())
            SendServerError(c, 239, r.Befehl(), 0, "unknown command " + std::to_string(r.Befehl()));
        else
            h->second(c, r);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--checksum-vector") {
        std::printf("SUM=%08X CRC=%08X\n", ByteSum(kPacket48 + 8, 40), Crc(kPacket48 + 8, 40));
        return 0;
    }
    if (!ParseOptions(argc, argv)) {
        std::fprintf(stderr, "kv_testserver: bad option\n");
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    if (!g_opt.logPath.empty()) {
        g_log = std::fopen(g_opt.logPath.c_str(), "ab");
        if (!g_log) {
            std::fprintf(stderr, "kv_testserver: cannot open the log\n");
            return 2;
        }
    }
    const int ls = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(g_opt.port));
    socklen_t alen = sizeof addr;
    if (ls < 0 || ::bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(ls, 4) != 0 ||
        ::getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &alen) != 0) {
        std::fprintf(stderr, "kv_testserver: cannot listen\n");
        return 2;
    }
    std::printf("PORT %u\n", unsigned(ntohs(addr.sin_port)));
    std::fflush(stdout);
    for (int served = 0; served < 10000; ++served) {
        pollfd pfd{ls, POLLIN, 0};
        if (::poll(&pfd, 1, g_opt.idleMs) <= 0)
            break;
        const int fd = ::accept(ls, nullptr, nullptr);
        if (fd < 0)
            continue;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Serve(fd);
    }
    ::close(ls);
    if (g_log)
        std::fclose(g_log);
    return 0;
}
