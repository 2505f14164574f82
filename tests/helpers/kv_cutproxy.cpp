// kv_cutproxy: a TCP proxy on loopback that breaks the connections it carries,
// for end-to-end tests of the server client's reconnect and checks. Each
// connection from a client gets a connection of its own to the target and, at
// random (from --variant), faults at random bytes of either direction, one after
// the other (a stall may be followed by another fault):
//
//   cut    both connections are closed there (the client's with a reset or an
//          orderly close, at random); the bytes before it are delivered
//   flip   that byte is inverted
//   stall  forwarding stops there for 50 .. 1500 ms, then goes on
//
// A flip never hits a packet's length fields (SizeInhalt, SizeWennAdd): a
// receiver can only tell such a change by waiting (the client for a minute, the
// test server for its idle time); every other byte of a packet is covered by its
// checksums. The proxy follows the packet framing of both directions for that.
//
//   kv_cutproxy --target=PORT [--port=N] [--variant=N] [--fault-percent=P]
//               [--span=BYTES] [--log=FILE] [--idle=MS] [--cut-request=B:N]
//               [--fault=C:DIR:cut:AT] [--fault=C:DIR:stall:AT:UNTIL]
//               [--fault=C:cs:late:FROM:AT]...
//
// --cut-request=B:N (no random faults then): the client's packets go on whole,
// and the N-th one (over the run) whose Befehl is B is not: the connections are
// cut with it in the proxy, so that the client wrote it and the server never
// read it; later connections are carried without a fault.
//
// --fault (no random faults then; may be given more than once): the C-th
// connection (counted from 1 in the order they came) has this fault in
// direction DIR (cs: client to server, sc: server to client) at its byte AT
// (counted from 1; the bytes before it are delivered). A stall holds that
// direction until the file UNTIL exists (the test that started the proxy makes
// it when it wants the bytes to go on), or, when UNTIL is a number, for that
// many milliseconds. A late cut holds the client's bytes from its byte FROM
// back, cuts the client's connection at its byte AT (AT > FROM), or once the
// client has sent nothing more for 100 ms while bytes are held (it waits for
// an answer to them), and hands the held bytes to the server only after the next connection carried 2,120 bytes
// to its client (a reconnect's answer), then closes that side and waits
// until the server has closed its own (it has taken all it read): the last
// packets of a broken connection reach the server after the client's
// reconnect was answered, and before any later connection's bytes. A connection's faults come in the order given; a
// connection without one is carried whole. A planned cut never moves to
// another byte: it may fall into a length field.
//
// Prints "PORT n" once it listens. --fault-percent: the chance of a connection's
// first fault, and of one more after a stall (50); --span: a fault's byte is
// drawn from the next 1 .. span bytes of its direction (1,000,000); --log: one
// line per connection and fault; --idle: ends after this long without a
// connection (60000).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "peers/listen.h"

namespace {

struct Options {
    int target = 0;
    int port = 0;
    uint32_t variant = 1;
    uint32_t faultPercent = 50;
    uint64_t span = 1'000'000;
    std::string log;
    int idleMs = 60000;
    int cutBefehl = -1;
    uint64_t cutNth = 0;
    // --fault: the planned faults.
    struct Planned {
        uint64_t conn = 0;
        bool toServer = false;
        bool cut = false;
        uint64_t from = 0;  // a late cut's first held byte (0: none)
        uint64_t at = 0;
        uint32_t stallMs = 0;
        std::string until;  // a stall's file, or empty
    };
    std::vector<Planned> planned;
} g_opt;
std::atomic<uint64_t> g_cutSeen{0};  // client packets of the --cut-request Befehl

std::mutex g_logMutex;
FILE* g_log = nullptr;
std::atomic<int> g_active{0};
// The bytes each connection carried to its client (a late cut waits on the
// next one's).
constexpr size_t kCountedConnections = 4096;
std::atomic<uint64_t> g_toClient[kCountedConnections];
// A late cut in progress: its connection's number, or 0. The connections that
// come after the next one carry nothing to the server until it has ended.
std::atomic<uint64_t> g_lateRunning{0};

void Log(const std::string& line)
{
    std::lock_guard lock(g_logMutex);
    if (!g_log)
        return;
    std::fprintf(g_log, "%s\n", line.c_str());
    std::fflush(g_log);
}

bool Number(std::string_view s, uint64_t& v)
{
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

bool ParseOptions(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const size_t eq = a.find('=');
        if (eq == std::string_view::npos)
            return false;
        const std::string_view name = a.substr(0, eq), val = a.substr(eq + 1);
        uint64_t n = 0;
        if (name == "--log") {
            g_opt.log = std::string(val);
            continue;
        }
        if (name == "--cut-request") {
            const size_t colon = val.find(':');
            uint64_t b = 0;
            if (colon == std::string_view::npos || !Number(val.substr(0, colon), b) || b > 255 ||
                !Number(val.substr(colon + 1), n) || n == 0)
                return false;
            g_opt.cutBefehl = int(b);
            g_opt.cutNth = n;
            continue;
        }
        if (name == "--fault") {
            // C:DIR:cut:AT or C:DIR:stall:AT:UNTIL
            std::vector<std::string_view> parts;
            for (size_t from = 0;;) {
                const size_t colon = val.find(':', from);
                // The stall's file may hold colons of its own.
                if (colon == std::string_view::npos || parts.size() == 4) {
                    parts.push_back(val.substr(from));
                    break;
                }
                parts.push_back(val.substr(from, colon - from));
                from = colon + 1;
            }
            Options::Planned f;
            uint64_t ms = 0;
            if (parts.size() < 4 || !Number(parts[0], f.conn) || f.conn == 0 || !Number(parts[3], f.at) || f.at == 0 ||
                (parts[1] != "cs" && parts[1] != "sc"))
                return false;
            f.toServer = parts[1] == "cs";
            if (parts[2] == "cut" && parts.size() == 4) {
                f.cut = true;
            } else if (parts[2] == "late" && parts.size() == 5 && f.toServer && Number(parts[4], ms) && ms > f.at) {
                f.cut = true;
                f.from = f.at;
                f.at = ms;
            } else if (parts[2] == "stall" && parts.size() == 5 && !parts[4].empty() && Number(parts[4], ms) &&
                       ms < 600'000)
                f.stallMs = uint32_t(ms);
            else if (parts[2] == "stall" && parts.size() == 5 && !parts[4].empty())
                f.until = std::string(parts[4]);
            else
                return false;
            g_opt.planned.push_back(f);
            continue;
        }
        if (!Number(val, n))
            return false;
        if (name == "--target" && n > 0 && n < 65536)
            g_opt.target = int(n);
        else if (name == "--port" && n < 65536)
            g_opt.port = int(n);
        else if (name == "--variant" && n <= UINT32_MAX)
            g_opt.variant = uint32_t(n);
        else if (name == "--fault-percent" && n <= 100)
            g_opt.faultPercent = uint32_t(n);
        else if (name == "--span" && n > 0)
            g_opt.span = n;
        else if (name == "--idle" && n > 0 && n < 3'600'000)
            g_opt.idleMs = int(n);
        else
            return false;
    }
    return g_opt.target != 0;
}

enum class Fault { kNone, kCut, kFlip, kStall };

// The packet framing of one direction: where in its packet the next byte lies.
class Framing {
public:
    // True when the byte is part of a length field (SizeInhalt, SizeWennAdd).
    bool LengthByte() const { return at_ < 32 && ((at_ >= 12 && at_ < 16) || (at_ >= 20 && at_ < 22)); }
    void Step(uint8_t byte)
    {
        if (at_ < 32)
            head_[at_] = byte;
        ++at_;
        if (at_ == 32) {
            const uint32_t size =
                uint32_t(head_[12]) | uint32_t(head_[13]) << 8 | uint32_t(head_[14]) << 16 | uint32_t(head_[15]) << 24;
            const uint32_t filler = uint32_t(head_[20]) | uint32_t(head_[21]) << 8;
            total_ = uint64_t(size < 32 ? 32 : size) + filler;
        }
        if (at_ >= 32 && at_ >= total_) {
            at_ = 0;
            total_ = 0;
        }
    }

private:
    uint64_t at_ = 0, total_ = 0;
    uint8_t head_[32] = {};
};

// One direction of a connection pair and its fault.
struct Direction {
    int from, to;
    const char* name;
    Fault fault = Fault::kNone;
    uint64_t faultAt = 0;  // the fault's byte, counted from 1
    uint32_t stallMs = 0;
    uint64_t passed = 0;
    Framing framing;
    std::vector<uint8_t> held;  // --cut-request: the client's bytes of a packet not yet whole
    std::string stallUntil;     // a planned stall's file
    bool exact = false;         // a planned fault: never moved off a length field
    uint64_t lateFrom = 0;      // a late cut: its bytes from here on are held
    std::vector<uint8_t> late;  // the held bytes
    uint64_t number = 0;        // the connection's number
    uint64_t delivered = 0;     // bytes written or held
};

bool WriteAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

void Close(int client, int upstream, bool reset)
{
    if (reset) {
        linger l{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(client);
    ::close(upstream);
}

// A late cut: the client's side is closed (reset) at once; the held bytes go
// to the server once the next connection carried a reconnect's answer.
void LateCut(Direction& d, const std::string& tag)
{
    g_lateRunning = d.number;
    linger l{1, 0};
    ::setsockopt(d.from, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::shutdown(d.from, SHUT_RDWR);
    const uint64_t next = d.number + 1;
    while (next < kCountedConnections && g_toClient[next] < 2120)
        ::usleep(1000);
    Log(tag + " LATE " + d.name + " bytes=" + std::to_string(d.late.size()));
    WriteAll(d.to, d.late.data(), d.late.size());
    // The server's side of the connection ends once it has read all: what it
    // took from the late bytes is taken before any later connection speaks.
    ::shutdown(d.to, SHUT_WR);
    uint8_t sink[4096];
    for (;;) {
        pollfd p{d.to, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0 || ::recv(d.to, sink, sizeof sink, 0) <= 0)
            break;
    }
    Log(tag + " LATE ended");
    g_lateRunning = 0;
}

// Holds a stall until its file exists, or for its time.
void Stall(const Direction& d)
{
    if (d.stallUntil.empty()) {
        ::usleep(useconds_t(d.stallMs) * 1000);
        return;
    }
    while (::access(d.stallUntil.c_str(), F_OK) != 0)
        ::usleep(1000);
}

// Hands bytes on, in order: written, or held from a late cut's first byte on.
bool Pass(Direction& d, const uint8_t* p, size_t n)
{
    size_t now = n;
    if (d.lateFrom)
        now = d.delivered + 1 >= d.lateFrom ? 0 : std::min<size_t>(n, size_t(d.lateFrom - 1 - d.delivered));
    d.delivered += n;
    if (d.number < kCountedConnections && std::string_view(d.name) == "sc")
        g_toClient[d.number] += now;
    d.late.insert(d.late.end(), p + now, p + n);
    return WriteAll(d.to, p, now);
}

// Forwards what `d.from` has; false once the pair is to be closed (`cut` when by
// the fault).
bool Forward(Direction& d, bool& cut, const std::string& tag)
{
    uint8_t buf[65536];
    const ssize_t r = ::recv(d.from, buf, sizeof buf, 0);
    if (r <= 0)
        return false;
    size_t start = 0;
    for (size_t i = 0; i < size_t(r); ++i) {
        const uint64_t number = d.passed + 1;
        if (d.fault != Fault::kNone && number >= d.faultAt) {
            const Fault f = d.fault;
            if (f == Fault::kFlip && !d.exact && d.framing.LengthByte()) {
                d.faultAt = number + 1;  // the next byte instead
            } else {
                d.fault = Fault::kNone;
                if (!Pass(d, buf + start, i - start))
                    return false;
                start = i;
                if (f == Fault::kCut) {
                    Log(tag + " CUT " + d.name + " at=" + std::to_string(number));
                    if (d.lateFrom)
                        LateCut(d, tag);
                    cut = true;
                    return false;
                }
                if (f == Fault::kFlip) {
                    Log(tag + " FLIP " + d.name + " at=" + std::to_string(number));
                    buf[i] ^= 0xFF;
                } else {
                    Log(tag + " STALL " + d.name + " at=" + std::to_string(number) +
                        (d.stallUntil.empty() ? " ms=" + std::to_string(d.stallMs) : " until=" + d.stallUntil));
                    Stall(d);
                    Log(tag + " GOES ON " + d.name);
                }
            }
        }
        d.framing.Step(buf[i]);
        ++d.passed;
    }
    return Pass(d, buf + start, size_t(r) - start);
}

// The client's side under --cut-request: whole packets only; the one to cut
// is dropped and the pair closed.
bool ForwardPackets(Direction& d, bool& cut, const std::string& tag)
{
    uint8_t buf[65536];
    const ssize_t r = ::recv(d.from, buf, sizeof buf, 0);
    if (r <= 0)
        return false;
    d.held.insert(d.held.end(), buf, buf + r);
    size_t at = 0;
    while (d.held.size() - at >= 32) {
        const uint8_t* h = d.held.data() + at;
        const uint32_t size = uint32_t(h[12]) | uint32_t(h[13]) << 8 | uint32_t(h[14]) << 16 | uint32_t(h[15]) << 24;
        const uint32_t filler = uint32_t(h[20]) | uint32_t(h[21]) << 8;
        const size_t whole = size_t(size < 32 ? 32 : size) + filler;
        if (d.held.size() - at < whole)
            break;
        if (h[22] == g_opt.cutBefehl && ++g_cutSeen == g_opt.cutNth) {
            Log(tag + " CUT cs request=" + std::to_string(h[22]) + " block=" +
                std::to_string(uint32_t(h[8]) | uint32_t(h[9]) << 8 | uint32_t(h[10]) << 16 | uint32_t(h[11]) << 24));
            cut = true;
            return false;
        }
        if (!WriteAll(d.to, h, whole))
            return false;
        at += whole;
    }
    d.held.erase(d.held.begin(), d.held.begin() + long(at));
    return true;
}

// Draws the next fault of the pair, or none.
void PlanFault(std::mt19937_64& random, Direction& up, Direction& down)
{
    if (random() % 100 >= g_opt.faultPercent)
        return;
    // Most bytes go to the client; a fault there is the likelier one.
    Direction& d = random() % 100 < 85 ? down : up;
    const uint32_t kind = uint32_t(random() % 10);
    d.fault = kind < 5 ? Fault::kCut : kind < 9 ? Fault::kStall : Fault::kFlip;
    d.faultAt = d.passed + 1 + random() % g_opt.span;
    d.stallMs = uint32_t(50 + random() % 1451);
}

// Arms the next planned fault of connection `number` that has not happened
// yet, in the order given; false when none is left.
bool PlanNext(uint64_t number, size_t& next, Direction& up, Direction& down)
{
    for (; next < g_opt.planned.size(); ++next) {
        const Options::Planned& f = g_opt.planned[next];
        if (f.conn != number)
            continue;
        Direction& d = f.toServer ? up : down;
        d.fault = f.cut ? Fault::kCut : Fault::kStall;
        d.faultAt = std::max<uint64_t>(f.at, d.passed + 1);
        d.stallMs = f.stallMs;
        d.stallUntil = f.until;
        d.exact = true;
        d.lateFrom = f.from;
        ++next;
        return true;
    }
    return false;
}

void Carry(int client, uint64_t number, uint32_t randomStart)
{
    const std::string tag = "CONN " + std::to_string(number);
    const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(g_opt.target));
    if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        Log(tag + " no target");
        Close(client, upstream, false);
        --g_active;
        return;
    }
    int one = 1;
    ::setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    std::mt19937_64 random(uint64_t(randomStart) << 32 | number);
    Direction up{client, upstream, "cs", Fault::kNone, 0, 0, 0, Framing(), {}, {}, false, 0, {}, number};
    Direction down{upstream, client, "sc", Fault::kNone, 0, 0, 0, Framing(), {}, {}, false, 0, {}, number};
    const auto armed = [&] { return up.fault != Fault::kNone || down.fault != Fault::kNone; };
    size_t nextPlanned = 0;
    const bool byPlan = !g_opt.planned.empty();
    if (byPlan)
        PlanNext(number, nextPlanned, up, down);
    else if (g_opt.cutBefehl < 0)
        PlanFault(random, up, down);
    bool planned = armed();
    Log(tag + " open");
    bool cut = false;
    for (;;) {
        pollfd p[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        // Held bytes of a late cut: once the client has sent all it will
        // before an answer (it waits for one that the held bytes ask for),
        // its side is cut.
        const bool holding = up.lateFrom && !up.late.empty();
        const int ready = ::poll(p, 2, holding ? 100 : g_opt.idleMs);
        if (ready == 0 && holding) {
            Log(tag + " CUT cs at=" + std::to_string(up.delivered + 1) + " (quiet)");
            LateCut(up, tag);
            cut = true;
            break;
        }
        if (ready <= 0)
            break;
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            for (uint64_t late = g_lateRunning; late != 0 && number >= late + 2; late = g_lateRunning)
                ::usleep(1000);
            if (!(g_opt.cutBefehl < 0 ? Forward(up, cut, tag) : ForwardPackets(up, cut, tag)))
                break;
        }
        if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) && !Forward(down, cut, tag))
            break;
        // A fault that happened and left the pair open (a stall, a flip) makes
        // room for the next.
        if (planned && !armed()) {
            if (byPlan)
                PlanNext(number, nextPlanned, up, down);
            else
                PlanFault(random, up, down);
            planned = armed();
        }
    }
    Log(tag + " closed");
    Close(client, upstream, cut && random() % 2 == 0);
    --g_active;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ParseOptions(argc, argv)) {
        std::fprintf(stderr,
                     "usage: kv_cutproxy --target=PORT [--port=N] [--variant=N] [--fault-percent=P] "
                     "[--span=BYTES] [--log=FILE] [--idle=MS] [--cut-request=B:N] [--fault=C:DIR:cut:AT] "
                     "[--fault=C:DIR:stall:AT:UNTIL] [--fault=C:cs:late:FROM:AT]\n");
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    if (!g_opt.log.empty() && !(g_log = std::fopen(g_opt.log.c_str(), "ab"))) {
        std::fprintf(stderr, "kv_cutproxy: cannot open the log\n");
        return 2;
    }
    const int ls = peers::ListenOnLoopback(g_opt.port, 8, "kv_cutproxy");
    if (ls < 0)
        return 2;
    for (uint64_t number = 1;; ++number) {
        pollfd pfd{ls, POLLIN, 0};
        if (::poll(&pfd, 1, g_opt.idleMs) <= 0 && g_active == 0)
            break;
        if (!(pfd.revents & POLLIN)) {
            --number;
            continue;
        }
        const int fd = ::accept(ls, nullptr, nullptr);
        if (fd < 0)
            continue;
        ++g_active;
        std::thread(Carry, fd, number, g_opt.variant).detach();
    }
    ::close(ls);
    return 0;
}
