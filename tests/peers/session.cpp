// The connection and the session: reading requests, sending answers with the fault knobs, the dispatch, the reconnect.

#include "server.h"

namespace kvpeer::serve {

FILE* g_log = nullptr;
uint64_t g_answers = 0;
std::vector<uint8_t> g_spare;
std::mutex g_mu;
std::condition_variable g_ended;
std::list<std::unique_ptr<SessionState>> g_sessions;
SessionState* g_cur = nullptr;
std::map<uint64_t, uint32_t> g_timedOut;

namespace {

// What the starting test moved the session clock on by.
std::atomic<int64_t> g_clockMovedMs{0};
// The session timer: told when a connection of a session ends, when the clock
// was moved on and when the timer is to stop.
std::condition_variable g_timerWake;
bool g_timerStop = false;
std::thread g_timer;

void HandlePing(Connection& c, const Request& r)
{
    SendPacket(c, 23, 1, 0, r.Block(), r.bytes.data() + kHeader, r.Size() - kHeader, true);
}

// The dispatch table; commands without a handler get the unprocessed-command error.
const std::map<int, Handler>& Dispatch()
{
    static const std::map<int, Handler> table = {
        {21, HandleLogin},   {23, HandlePing},     {24, HandleLogoff},  {30, HandleLogEntry},  {39, HandleArchive},
        {58, HandleGetFile}, {12, HandleLock},     {13, HandleRelease}, {17, HandleOpenTable}, {0, HandleAccess},
        {1, HandleAccess},   {3, HandleAccess},    {4, HandleAccess},   {5, HandleAccess},     {6, HandleAccess},
        {7, HandleAccess},   {8, HandleAccess},    {9, HandleAccess},   {10, HandleCancel},    {11, HandleStore},
        {18, HandleStore},   {49, HandleNextPart},
    };
    return table;
}

// Whether the client may resume at `resume`: the next request expected, or
// an earlier one when every request taken from there on is one that does not
// move the client's resume mark (a background access, a ping, a log entry;
// the client numbers its next requests from the mark again). A resume below a
// request that moved the mark would have it taken twice.
bool ResumesAt(const SessionState& s, uint32_t resume)
{
    if (resume > s.session.expect)
        return false;
    for (uint32_t b = resume; b < s.session.expect; ++b) {
        auto it = std::find_if(s.taken.begin(), s.taken.end(), [&](const auto& t) { return t.first == b; });
        if (it == s.taken.end() || (it->second != 0 && it->second != 23 && it->second != 30))
            return false;
    }
    return true;
}

// The reconnect request, first packet of a new connection.
// The session it names is taken back (returned) when the reconnect is accepted.
// A connection of the session still open is ended first: the requests it has
// already received are taken (its thread ends), so that the numbering the
// reconnect is judged on is final and no request of the old connection is
// taken after it.
SessionState* HandleReconnect(Connection& c, const Request& r, std::unique_lock<std::mutex>& lock)
{
    const uint8_t* p = r.bytes.data();
    if (r.Size() != 104) {
        SendServerError(c, 243, 0, 43, "reconnect of " + std::to_string(r.Size()) + " bytes");
        return nullptr;
    }
    const uint32_t resume = LoadLE32(p + kOffPaketnummer);
    const uint64_t loginKennung = LoadLE64(p + 36);
    SessionState* found = nullptr;
    for (auto& s : g_sessions)
        if (s->session.known && s->session.loginKennung == loginKennung)
            found = s.get();
    if (found && found->conn && found->conn != &c) {
        Connection* old = found->conn;
        ++found->reconnecting;
        old->ShutdownRead();
        g_ended.wait(lock, [&] { return found->conn != old; });
        --found->reconnecting;
        // The old connection may have brought the logoff.
        if (!found->session.known)
            found = nullptr;
    }
    if (found)
        g_cur = found;
    const uint32_t received = LoadLE32(p + 56);
    const uint32_t rest = LoadLE32(p + 60);
    Record("RECONNECT resume=" + std::to_string(resume) + " received=" + std::to_string(received) +
           " rest=" + std::to_string(rest) + " error=" + std::to_string(LoadLE32(p + kOffFehlercode)) +
           " rechner=" + std::to_string(LoadLE16(p + 32)));
    // The answer takes the number the client expects next: behind the last packet
    // it has in full, or the one it holds only in part.
    const uint32_t answerBlock = rest == 0 ? received + 1 : received;
    int status = 0;
    uint32_t reason = 0;
    if (g_opt.refuseStatus >= 0) {
        status = g_opt.refuseStatus;
        reason = g_opt.refuseReason;
    } else if (!found && g_timedOut.count(loginKennung)) {
        // Ended by the session limit: cut, with the reason.
        status = 3;
        reason = g_timedOut[loginKennung];
    } else if (!found) {
        // No session, one that logged off, or another login's.
        status = 2;
    } else if (!ResumesAt(*found, resume) || answerBlock > Sess().send ||
               (answerBlock < Sess().send && (Sent().empty() || Sent().front().block > answerBlock))) {
        // Requests the server never had, answers it never sent, or answers it no
        // longer holds.
        status = 1;
    }
    std::vector<uint8_t> payload(2120 - kHeader, 0);
    Out o;
    o.befehl = 46;
    o.code = uint8_t(status);
    o.fehlercode = reason;
    o.payload = payload.data();
    o.payloadLen = payload.size();
    o.mayPad = false;
    o.genericCompress = false;  // the client reads the answer as 2,120 plain bytes
    o.keep = false;
    if (status != 0) {
        Record("REFUSE status=" + std::to_string(status) + " reason=" + std::to_string(reason));
        SendPacket(c, o);
        c.Close();
        return nullptr;
    }
    found->conn = &c;
    // Every answer numbered from answerBlock on did not reach the client in full:
    // each goes out again behind the reconnect answer, in order, numbered on from
    // it (and keeps its new number for a later reconnect).
    Sess().expect = resume;
    Sess().send = answerBlock;
    // The requests from the resume on are numbered again by the client.
    while (!found->taken.empty() && found->taken.back().first >= resume)
        found->taken.pop_back();
    if (!SendPacket(c, o))
        return found;
    for (SentAnswer& a : Sent()) {
        if (a.block < answerBlock)
            continue;
        a.block = Sess().send++;
        StoreLE32(&a.packet[kOffBlock], a.block);
        Seal(a.packet.data(), std::min<uint32_t>(LoadLE32(&a.packet[kOffSize]), uint32_t(a.packet.size())));
        Record("RESEND block=" + std::to_string(a.block));
        if (!c.Write(a.packet.data(), a.packet.size()))
            break;
    }
    // An access that waited for a table held by another, whose holder's
    // access ended while this connection was down, is granted now.
    GrantWaiting();
    g_cur = found;
    return found;
}

// One request of a connection, under the lock; false ends the connection.
bool HandleRequest(Connection& c, const Request& r, SessionState*& mine, bool& first,
                   std::unique_lock<std::mutex>& lock)
{
    const uint8_t* p = r.bytes.data();
    const uint32_t size = r.Size();
    if (LoadLE32(p + kOffSum) != ByteSum(p + 8, size - 8) || LoadLE32(p + kOffCrc) != Crc(p + 8, size - 8)) {
        SendServerError(c, 240, 0, 40, "checksum");
        return false;
    }
    if (first && r.Befehl() == 46 && r.Block() == 0) {
        first = false;
        mine = HandleReconnect(c, r, lock);
        return true;
    }
    if (first) {
        // A new client: both directions start at 0. The sessions of the
        // others, with or without a connection, stay as they are: one whose
        // connection is down may come back with a reconnect until the session
        // limit ends it.
        g_sessions.push_back(std::make_unique<SessionState>());
        mine = g_sessions.back().get();
        mine->session = Session{true, 0, 0, 0};
        mine->conn = &c;
        g_cur = mine;
        first = false;
    }
    if (!mine) {
        SendServerError(c, 247, 0, 47, "request after a refused reconnect");
        return false;
    }
    if (r.Block() != Sess().expect) {
        SendServerError(c, 247, 0, 47,
                        "block " + std::to_string(r.Block()) + " expected " + std::to_string(Sess().expect));
        return false;
    }
    ++Sess().expect;
    g_cur->taken.emplace_back(r.Block(), r.Befehl());
    if (g_cur->taken.size() > 64)
        g_cur->taken.pop_front();
    auto err = g_opt.errors.find(r.Befehl());
    if (err != g_opt.errors.end()) {
        const ErrorAnswer& e = err->second;
        if (e.type >= 200)
            SendServerError(c, e.type, e.code, e.fehlercode, "as told for " + std::to_string(r.Befehl()));
        else
            SendPacket(c, e.type, e.code, e.fehlercode, r.Block(), nullptr, 0, true);
        return true;
    }
    auto h = Dispatch().find(r.Befehl());
    if (h == Dispatch().end())
        SendServerError(c, 239, r.Befehl(), 0, "unknown command " + std::to_string(r.Befehl()));
    else
        h->second(c, r);
    return true;
}

// Ends a session whose connection stayed down past the session limit: its
// holds, record locks and waiting access go (the accesses that waited for its
// holds are granted), and a later reconnect of it is refused. Under the lock;
// the caller forgets the session.
void EndTimedOut(SessionState* s)
{
    SessionState* const cur = g_cur;
    g_cur = s;
    Record("TIMEOUT rechner=" + s->computerName + " reason=" + std::to_string(kReasonTimeOut));
    if (s->pending.active)
        Record("ENDED waiting mode=" + std::to_string(s->pending.mode) + " of=" + s->computerName);
    if (s->session.loginKennung != 0)
        g_timedOut[s->session.loginKennung] = kReasonTimeOut;
    ReleaseLocksOf(s);
    g_cur = cur == s ? nullptr : cur;
}

// Forgets the sessions without a connection that logged off, and ends those
// whose connection stayed down past the limit; the earliest moment on the
// session clock at which another one's limit runs out, or none.
std::optional<int64_t> SweepSessions(int64_t now)
{
    std::optional<int64_t> next;
    for (auto it = g_sessions.begin(); it != g_sessions.end();) {
        SessionState* s = it->get();
        if (s->conn || s->reconnecting) {
            ++it;
            continue;
        }
        if (s->session.known) {
            const int64_t due = s->downSince + g_opt.sessionLimitMs;
            if (g_opt.sessionLimitMs <= 0 || due > now) {
                if (g_opt.sessionLimitMs > 0)
                    next = std::min(next.value_or(due), due);
                ++it;
                continue;
            }
            EndTimedOut(s);
        } else {
            ReleaseLocksOf(s);
            if (g_cur == s)
                g_cur = nullptr;
        }
        it = g_sessions.erase(it);
    }
    return next;
}

void RunSessionTimer()
{
    std::unique_lock<std::mutex> lock(g_mu);
    while (!g_timerStop) {
        const int64_t now = SessionClockMs();
        const std::optional<int64_t> next = SweepSessions(now);
        if (next)
            g_timerWake.wait_for(lock, std::chrono::milliseconds(*next - now));
        else
            g_timerWake.wait(lock);
    }
}

// A line of the standard input: "advance MS" moves the session clock on.
void TakeInputLine(std::string_view line)
{
    constexpr std::string_view kAdvance = "advance ";
    int64_t ms = 0;
    if (line.rfind(kAdvance, 0) != 0 ||
        std::from_chars(line.data() + kAdvance.size(), line.data() + line.size(), ms).ec != std::errc() || ms < 0)
        return;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        g_clockMovedMs += ms;
        Record("CLOCK advanced=" + std::to_string(ms));
    }
    g_timerWake.notify_all();
}

}  // namespace

int64_t SessionClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count() +
           g_clockMovedMs.load();
}

void StartSessionTimer()
{
    if (g_opt.sessionLimitMs > 0)
        g_timer = std::thread(RunSessionTimer);
}

void StopSessionTimer()
{
    {
        std::lock_guard<std::mutex> lock(g_mu);
        g_timerStop = true;
    }
    g_timerWake.notify_all();
    if (g_timer.joinable())
        g_timer.join();
}

void Record(const std::string& line)
{
    if (!g_log)
        return;
    std::fwrite(line.data(), 1, line.size(), g_log);
    std::fputc('\n', g_log);
    std::fflush(g_log);
}

// The wait of a poll for the next connection or request: the idle time, or no
// limit when the server never ends for idleness.
int IdlePollMs() { return g_opt.idleMs > 0 ? g_opt.idleMs : -1; }

// Ends the process when the standard input reaches its end: the test that
// started the server holds the pipe's other end, so the server lives exactly as
// long as the test wants it, however busy the machine and however long a test
// keeps its connection silent. Its lines move the session clock on.
void EndWithInput()
{
    std::thread([] {
        char b[64];
        std::string line;
        for (;;) {
            const ssize_t r = ::read(0, b, sizeof b);
            if (r == 0 || (r < 0 && errno != EINTR))
                break;
            for (ssize_t i = 0; i < r; ++i) {
                if (b[i] != '\n') {
                    if (line.size() < 256)
                        line += b[i];
                    continue;
                }
                TakeInputLine(line);
                line.clear();
            }
        }
        std::_Exit(0);
    }).detach();
}

// Sends one packet to the client: numbers it, compresses and pads it when asked,
// and applies the fault knobs of the answer count.
bool SendPacket(Connection& c, const Out& o)
{
    const uint64_t k = ++g_answers;
    // The payload is copied once, into the packet (the file blocks are large).
    const uint8_t* body = o.payload;
    size_t bodyLen = o.payloadLen;
    std::vector<uint8_t> z;
    uint32_t unkompr = o.unkompr;
    uint8_t code = o.code;
    if (g_opt.compress && o.genericCompress && o.payloadLen > 0) {
        uLongf zl = compressBound(uLong(o.payloadLen));
        z.resize(zl);
        if (compress2(z.data(), &zl, o.payload, uLong(o.payloadLen), 6) == Z_OK && zl < o.payloadLen) {
            body = z.data();
            bodyLen = zl;
            unkompr = uint32_t(kHeader + o.payloadLen);
            code |= 0x20;
        }
    }
    const uint32_t size = uint32_t(kHeader + bodyLen + o.tailLen);
    const uint32_t wire = o.mayPad && g_opt.filler ? PaddedLength(size) : size;
    // The storage of the answer that dropped out of the kept ones last is used
    // again: no allocation per file block.
    std::vector<uint8_t> p;
    p.swap(g_spare);
    p.resize(wire);
    std::memset(p.data(), 0, kHeader);
    if (bodyLen > 0)
        std::memcpy(p.data() + kHeader, body, bodyLen);
    if (o.tailLen > 0)
        std::memcpy(p.data() + kHeader + bodyLen, o.tail, o.tailLen);
    if (wire > size)
        std::memset(p.data() + size, 0, wire - size);
    const uint32_t rightBlock = Sess().send++;
    uint32_t block = rightBlock;
    if (k == g_opt.badBlock)
        block += 7;
    StoreLE32(&p[kOffBlock], block);
    StoreLE32(&p[kOffSize], size);
    StoreLE32(&p[kOffUnkompr], unkompr);
    StoreLE16(&p[kOffWennAdd], uint16_t(wire - size));
    p[kOffBefehl] = o.befehl;
    p[kOffCode] = code;
    StoreLE32(&p[kOffPaketnummer], o.paketnummer);
    StoreLE32(&p[kOffFehlercode], o.fehlercode);
    size_t toSend = wire;
    if (k == g_opt.shortLength) {
        StoreLE32(&p[kOffSize], 16);
        Seal(p.data(), 16);
    } else if (k == g_opt.longLength) {
        StoreLE32(&p[kOffSize], kMaxPacket + 1);
        Seal(p.data(), kHeader);
        toSend = kHeader;
    } else if (o.tailSums && o.tailLen > 0) {
        // The head is summed here; the tail's sums come with it.
        const uint32_t headLen = uint32_t(kHeader + bodyLen - 8);
        const uLong head = crc32(0, p.data() + 8, headLen);
        StoreLE32(&p[kOffSum], ByteSum(p.data() + 8, headLen) + o.tailSums->sum);
        StoreLE32(&p[kOffCrc], ~uint32_t(crc32_combine(head, o.tailSums->crc, z_off_t(o.tailLen))));
    } else {
        Seal(p.data(), size);
    }
    if (k == g_opt.badSum)
        p[kOffSum] ^= 0x01;
    if (k == g_opt.badCrc)
        p[kOffCrc] ^= 0x80;
    if (g_opt.delayMs)
        ::usleep(useconds_t(g_opt.delayMs) * 1000);
    const uint8_t* out = p.data();
    if (o.keep) {
        // Kept as sent (moved, not copied); sent from where it is kept.
        p.resize(toSend);
        Sent().push_back({rightBlock, std::move(p)});
        if (Sent().size() > kKeptAnswers) {
            g_spare.swap(Sent().front().packet);
            Sent().pop_front();
        }
        out = Sent().back().packet.data();
    }
    if (k == g_opt.dropMid || o.dropHalf) {
        c.Write(out, toSend / 2);
        Record("DROP mid answer=" + std::to_string(k));
        c.Close();
        return false;
    }
    return c.Write(out, toSend);
}

bool SendPacket(Connection& c, uint8_t befehl, uint8_t code, uint32_t fehlercode, uint32_t paketnummer,
                const uint8_t* payload, size_t payloadLen, bool mayPad)
{
    Out o;
    o.befehl = befehl;
    o.code = code;
    o.fehlercode = fehlercode;
    o.paketnummer = paketnummer;
    o.payload = payload;
    o.payloadLen = payloadLen;
    o.mayPad = mayPad;
    return SendPacket(c, o);
}

// A fatal server error: the packet, then the connection is cut.
void SendServerError(Connection& c, uint8_t type, uint8_t code, uint32_t fehlercode, const std::string& why)
{
    Record("FAULT " + why + " type=" + std::to_string(type));
    Out o;
    o.befehl = type;
    o.code = code;
    o.fehlercode = fehlercode;
    o.keep = false;
    SendPacket(c, o);
    c.Close();
}

// A zero-terminated text in a field (the whole field when it has no zero).
std::string FieldText(const uint8_t* p, size_t field)
{
    size_t n = 0;
    while (n < field && p[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

void PutText(uint8_t* p, size_t field, std::string_view s) { std::memcpy(p, s.data(), std::min(field, s.size())); }

// Serves one connection (on its own thread): requests are read without the
// lock and handled under it.
void Serve(int fd)
{
    Connection c(fd);
    SessionState scratch;  // the numbering of what goes out before a session is known
    SessionState* mine = nullptr;
    bool first = true;
    for (int n = 0; n < 1000000 && c.Open(); ++n) {
        uint8_t head[kHeader];
        if (!c.ReadAll(head, kHeader))
            break;
        const uint32_t size = LoadLE32(head + kOffSize);
        const uint32_t filler = LoadLE16(head + kOffWennAdd);
        if (size < kHeader || size > kMaxPacket) {
            std::lock_guard<std::mutex> lock(g_mu);
            g_cur = mine ? mine : &scratch;
            SendServerError(c, 243, 0, 43, "length " + std::to_string(size));
            break;
        }
        Request r;
        r.bytes.assign(head, head + kHeader);
        r.bytes.resize(size);
        if (!c.ReadAll(r.bytes.data() + kHeader, size - kHeader))
            break;
        std::vector<uint8_t> skip(filler);
        if (filler && !c.ReadAll(skip.data(), filler))
            break;
        std::unique_lock<std::mutex> lock(g_mu);
        g_cur = mine ? mine : &scratch;
        if (!HandleRequest(c, r, mine, first, lock))
            break;
    }
    std::lock_guard<std::mutex> lock(g_mu);
    if (mine && mine->conn == &c) {
        mine->conn = nullptr;
        mine->downSince = SessionClockMs();
        // A session that logged off is over; any other is interrupted and
        // kept for its reconnect until the session limit (logged for those
        // with a login). One that waits for a held table is granted once its
        // connection is back.
        if (mine->session.known && mine->session.loginKennung != 0)
            Record(mine->pending.active ? "INTERRUPTED waiting " + mine->computerName
                                        : "INTERRUPTED " + mine->computerName);
        if (!mine->session.known && !mine->reconnecting) {
            ReleaseLocksOf(mine);
            if (g_cur == mine)
                g_cur = nullptr;
            g_sessions.remove_if([&](const std::unique_ptr<SessionState>& s) { return s.get() == mine; });
        }
    }
    c.Close();
    g_ended.notify_all();
    g_timerWake.notify_all();
}

}  // namespace kvpeer::serve
