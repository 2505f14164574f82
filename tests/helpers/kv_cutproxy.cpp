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
//
// --cut-request=B:N (no random faults then): the client's packets go on whole,
// and the N-th one (over the run) whose Befehl is B is not: the connections are
// cut with it in the proxy, so that the client wrote it and the server never
// read it; later connections are carried without a fault.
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
} g_opt;
std::atomic<uint64_t> g_cutSeen{0};  // client packets of the --cut-request Befehl

std::mutex g_logMutex;
FILE* g_log = nullptr;
std::atomic<int> g_active{0};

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
            if (f == Fault::kFlip && d.framing.LengthByte()) {
                d.faultAt = number + 1;  // the next byte instead
            } else {
                d.fault = Fault::kNone;
                if (!WriteAll(d.to, buf + start, i - start))
                    return false;
                start = i;
                if (f == Fault::kCut) {
                    Log(tag + " CUT " + d.name + " at=" + std::to_string(number));
                    cut = true;
                    return false;
                }
                if (f == Fault::kFlip) {
                    Log(tag + " FLIP " + d.name + " at=" + std::to_string(number));
                    buf[i] ^= 0xFF;
                } else {
                    Log(tag + " STALL " + d.name + " at=" + std::to_string(number) +
                        " ms=" + std::to_string(d.stallMs));
                    ::usleep(useconds_t(d.stallMs) * 1000);
                }
            }
        }
        d.framing.Step(buf[i]);
        ++d.passed;
    }
    return WriteAll(d.to, buf + start, size_t(r) - start);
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
    Direction up{client, upstream, "cs", Fault::kNone, 0, 0, 0, Framing(), {}};
    Direction down{upstream, client, "sc", Fault::kNone, 0, 0, 0, Framing(), {}};
    const auto armed = [&] { return up.fault != Fault::kNone || down.fault != Fault::kNone; };
    if (g_opt.cutBefehl < 0)
        PlanFault(random, up, down);
    bool planned = armed();
    Log(tag + " open");
    bool cut = false;
    for (;;) {
        pollfd p[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        if (::poll(p, 2, g_opt.idleMs) <= 0)
            break;
        if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) &&
            !(g_opt.cutBefehl < 0 ? Forward(up, cut, tag) : ForwardPackets(up, cut, tag)))
            break;
        if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) && !Forward(down, cut, tag))
            break;
        // A fault that happened and left the pair open (a stall, a flip) makes
        // room for the next.
        if (planned && !armed()) {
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
                     "[--span=BYTES] [--log=FILE] [--idle=MS] [--cut-request=B:N]\n");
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
