// kv_testserver: the database server's side of the packet protocol on a loopback
// port, for tests. Serves several connections at once, one request at a time;
// the numbering of both directions lives on in the client's session across
// connections so that a reconnect can resume it, and
// every answer that the reconnect's block numbers show the client did not get in
// full is sent again after it, however the connection broke (a knob here, or a
// proxy between the two).
//
// The command line is the usage text right below; --help prints it.

// clang-format off
static constexpr char kUsage[] = R"(  kv_testserver [options]          (--help prints this list)

  Transport
    --port=N            port on 127.0.0.1 (0: any free one); prints "PORT n"
    --log=FILE          one line per login, file request, log entry, logoff,
                        reconnect, refusal, fault (never a password)
    --delay=MS          wait before each answer
    --split=N           write answers in pieces of N bytes, 2 ms apart
    --bad-sum=K         the K-th answer (counted from 1 over the run) has a wrong SUM
    --bad-crc=K         ... a wrong CRC
    --bad-block=K       ... a block number 7 above the right one
    --short-length=K    ... SizeInhalt 16 (less than a header)
    --long-length=K     ... SizeInhalt 590,273 (only the header is sent)
    --drop-after=N      close a connection once N bytes went out on it
    --drop-mid=K        close the connection halfway through the K-th answer
    --refuse-reconnect=S[:R]  refuse every reconnect with status S, reason R
    --error=C:T[:CODE[:ERR]]  answer command C with a packet of type T (200 and
                        above: a server error; the connection is then closed)
    --compress          compress answer payloads when that makes them shorter
                        (not the login, file and archive answers: they have
                        their own forms)
    --filler            pad answers by the filler table (never the reconnect answer)
    --idle=MS           end after this long without a connection or request
                        (20000; 0: never)
    --end-with-input    end when the standard input ends (the starting test
                        holds the other end of a pipe: when it closes it or
                        dies, the server ends, however long it was idle)
    --checksum-vector   print "SUM=.. CRC=.." of the known 48-byte packet and end
    --scramble-vector   print the known login scramble vector in hex and end
    --ident=FILE        print the 49-byte identity of FILE in hex and end

  Login (command 21)
    --customer=N        the customer number a cloud login must carry
    --password=TEXT     the password a cloud login must carry
    --company=TEXT      the company short name (compared without case)
    --workstation=NAME  the computer name the request must carry
    --user=NAME         the Windows user name the request must carry
                        (each check only when given; a cloud login is needed
                        when --customer or --password is given)
    --refuse-code=C     answer code of a login that fails a check (3)
    --login-code=C[:N[:F]]  answer code C to the first N logins (all when N is
                        missing or 0), with F at offset 28 (code 7: the
                        connected version, 2990005; code 10: the error, 10060)
    --computer-number=N the number given when the request carries 0 (1)
    --ask-number        a login that carries no computer number is answered with
                        code 11 (asking for one; the first free number is the
                        one of --computer-number); one that carries a number
                        is taken with it
    --kennung=N         the server-given identifier (0x4B56000000000001)
    --server-date=D.M.Y the server's date in the answer (none when missing)
    --login-length=N    send only the first N bytes of the answer (2233..66588)
    --login-bad-scramble  a wrong marker in the answer's scramble header

  Files (command 58) and the file list of the login answer
    --files=DIR         the regular files directly in DIR (sorted by name) make
                        the file list and are served by name, case-insensitive;
                        the list's times are the host's (creation = last write)
    --block-size=N      bytes of a file per answer block (65536; 1..500000)
    --plain-blocks      send blocks uncompressed
    --list-count=N      write N as the list's number of files
    --list-ident-offset=N  write N as the identity array's offset (the array is
                        placed there when it fits in the answer)
    --list-name-offset=N   the same for the name block
    --list-extra=NAME   one more list entry NAME (repeatable), for names such as
                        "..\x", "/etc/x", "C:\x"; served with a fixed content
    --bad-ident=NAME    the identity of NAME has a wrong CRC64_1 (list and answers);
                        for an archive document: a wrong checksum in its header
    --bad-ident-sum=NAME  the identity of NAME has a wrong byte sum (list and answers)
    --damage-block=NAME:K  block K (from 1) of NAME carries damaged data
    --drop-download=NAME:K close the connection halfway through block K of NAME
                        (once; the block is sent again after a reconnect)
    --file-code=NAME:K:CODE[:ERR]  answer block K of NAME with this Code byte
                        (and Fehlercode ERR) and no data; the transfer ends,
                        e.g. NAME:3:19 answers "nothing to send" after two blocks

  Archive documents (command 39)
    --archive=DIR       the documents, named as requested ("SRVDAT_00000042.KVDOK"),
                        plain; served stored: compressed, masked, with a header
    --bad-header=NAME   the archive header of NAME fails its own CRC-64

  Tables
    --open-code=N       answer a table open (command 17) with Code N (1), byte 32
                        of the answer 0x5C
    --lock-code=N       answer every record lock (command 12) with Code N (1); the
                        in-use information names computer 2 "PC 2", user 3 "Anna"
    A record release (command 13) is logged and not answered.
    (--damage-block, --drop-download, --file-code and --block-size apply too)
    --tables=DIR        serve the tables of DIR: "<nr>.dat" the data file's image,
                        "<nr>.<k>.idx" index k's (tabstore.h has the layout of
                        the description's information). Access requests (modes
                        0-9) get what changed since the client's version (ranges,
                        or whole images; a transaction abort, 9, the whole
                        images), the stream in parts of type 49 on
                        request; storing transfers (11, 18) are written into the
                        images and files and announced to the other clients
                        (type 151); record locks are kept per client (unless
                        --lock-code is given) and refused naming the holder:
                        those of the lock command (12, released by 13) and those
                        a storing transfer's lock lists name (each transfer
                        replaces the client's list of the tables it names);
                        every access answer lists the other clients' locks on
                        each table (at most 12); each login without a computer
                        number gets one of its own. A lock or write access
                        (modes 4-9) holds its tables until the client's next
                        complete storing transfer (its access end), its logoff
                        or the end of its session: another client's access to
                        a held table is answered "in use" (7, naming the
                        holder) and granted once the holder's access ended
                        (a write test, mode 8, is not kept)
    --packed            whole images go packed (kind 4) when that is shorter
    --whole             never changed ranges: whole images only
    --pack-parts        the stream's parts go compressed (Code bit 0x20) when
                        that is shorter
    --in-use=T[:R[:M]]  an access on table T (with mode M only, when given) is
                        answered with result R (7; or 6) naming computer 9
                        "PC 9", user 4 "Bernd"; the request stays open until
                        the client cancels (type 10 confirms), but for mode 8
                        (a write test, which the client does not wait for)
    --late-answer       ... the grant of that access goes out before the cancel's
                        confirmation, as if it crossed the cancel
    --out-of-band       a stored change goes to the other clients that hold the
                        table as out-of-band data (type 160: its description and
                        data, Code 0x11; 0x01 without the data when they do not
                        fit into one packet) instead of a change notice
    Fault knobs of the tables (K counts access answers or stream parts over the run)
    --range-past=K      in the K-th access answer the data image's changed ranges
                        or whole image (sent as one range) run 4,096 bytes past
                        its size (with the stream)
    --bad-tag=K         the K-th access answer's description ends in tag 250
    --oversized=WHAT    every access answer's description carries one entry too
                        many: locks (13 lock entries), tables (101), indexes (17),
                        changed (61 changed tables)
    --drop-stream=K     close the connection halfway through the K-th stream part
                        (type 49; once; sent again after a reconnect)
)";
// clang-format on

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "listen.h"

#include "catalog.h"
#include "filesums.h"
#include "known_vectors.h"
#include "scramble.h"
#include "tabstore.h"
#include "wire.h"

using namespace kvpeer;

namespace {

struct ErrorAnswer {
    uint8_t type = 0;
    uint8_t code = 0;
    uint32_t fehlercode = 0;
};

// A knob on block K of a named file or document.
struct BlockKnob {
    std::string name;
    uint64_t block = 0;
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
    bool endWithInput = false;

    // Login.
    std::optional<uint32_t> customer;
    std::optional<std::string> password, company, workstation, user;
    uint8_t refuseCode = 3;
    std::optional<uint8_t> loginCode;
    uint64_t loginCodeCount = 0;  // 0: every login
    std::optional<uint32_t> loginF;
    uint16_t computerNumber = 1;
    uint64_t kennung = 0x4B56000000000001ull;
    uint32_t serverDate = 0;  // day << 24 | month << 16 | year; 0: no date
    uint32_t loginLength = kLoginAnswerSize;
    bool loginBadScramble = false;
    bool askNumber = false;

    // Files and archive documents.
    std::string filesDir, archiveDir;
    size_t blockSize = 65536;
    bool plainBlocks = false;
    ListKnobs list;
    std::vector<std::string> listExtra;
    std::vector<std::string> badIdent, badIdentSum, badHeader;
    std::vector<BlockKnob> damage, dropDownload, fileCode;

    // Tables.
    uint8_t openCode = 1;
    uint8_t lockCode = 1;
    bool lockCodeGiven = false;
    std::string tablesDir;
    bool packed = false, wholeOnly = false, packParts = false;
    int inUseTable = -1;
    uint8_t inUseCode = 7;
    int inUseMode = -1;  // every mode
    bool lateAnswer = false;
    bool outOfBand = false;
    uint64_t rangePast = 0, badTag = 0, dropStream = 0;
    std::string oversized;
};

Options g_opt;
FILE* g_log = nullptr;
uint64_t g_answers = 0;  // answers sent over the run
uint64_t g_logins = 0;   // login requests over the run
std::vector<ServedFile> g_files;
std::vector<ServedFile> g_documents;

// Content served for an extra list entry.
constexpr std::string_view kPlanted = "planted by the test server\r\n";

// The numbering that a reconnect resumes. A session ends with its logoff; a
// reconnect must name the login identifier of its login (0 before the login
// was answered).
struct Session {
    bool known = false;
    uint32_t expect = 0;        // next block number from the client
    uint32_t send = 0;          // next block number to the client
    uint64_t loginKennung = 0;  // of the accepted login answer
};

// The last answers sent, oldest first, kept so that those a reconnect shows as
// missing can go out again. The client waits for one answer at a time, so a few
// suffice; notices sent on their own would be among them too.
struct SentAnswer {
    uint32_t block = 0;
    std::vector<uint8_t> packet;  // with filler, as sent
};
constexpr size_t kKeptAnswers = 16;
std::vector<uint8_t> g_spare;  // storage of an answer no longer kept

// The transfer in progress (one at a time, like the server's).
struct Transfer {
    enum Kind { None, File, Archive } kind = None;
    std::string name;
    const std::vector<uint8_t>* data = nullptr;  // file content, in the list built at start-up
    Ident ident{};
    size_t offset = 0;
    uint64_t block = 0;  // blocks sent, the next is block + 1
    StoredDocument doc;
    uint32_t dokId = 0, plainLength = 0;
};

class Connection;

// What the server keeps of one client: its numbering and kept answers, the
// transfer in progress, and its side of the served tables. A session outlives
// its connection (a reconnect takes it back); every request is handled under
// one lock, on the session of the connection it came on.
struct SessionState {
    Session session;
    std::deque<SentAnswer> sent;
    Transfer transfer;
    Connection* conn = nullptr;  // the connection it is served on, or none

    // The holder information of its record locks, from its login.
    uint16_t computerNr = 0;
    std::string computerName, userName;
    std::map<uint16_t, uint64_t> knownVersion;  // what the client holds of each table
    // The record locks its last storing transfer named per table (its lock
    // lists): each storing replaces the lists of the tables it names.
    std::map<uint16_t, std::vector<uint32_t>> listLocks;
    std::vector<uint8_t> stream;  // the data stream of the last access
    size_t streamSent = 0;
    struct Storing {
        bool active = false;
        std::vector<StoredTable> tables;
        uint64_t expected = 0;
        std::vector<uint8_t> data;
    } storing;
    // An access answered "in use" and waiting for the cancel, or (held) for
    // the table's holder to end its access.
    struct PendingAccess {
        bool active = false;
        uint8_t mode = 0;
        uint32_t block = 0;
        std::vector<uint16_t> tables;
        bool held = false;
    } pending;
};

std::mutex g_mu;
std::list<std::unique_ptr<SessionState>> g_sessions;
SessionState* g_cur = nullptr;
Session& Sess() { return g_cur->session; }
std::deque<SentAnswer>& Sent() { return g_cur->sent; }
Transfer& Xfer() { return g_cur->transfer; }

// The served tables (--tables) and their record locks: (table, record) -> the
// session that holds it through the lock command (12); the locks that a
// client's storing transfers name are its listLocks.
TableStore g_tables;
bool g_serving = false;
uint16_t g_tableLogins = 0;  // logins given a computer number of their own
std::map<std::pair<uint16_t, uint32_t>, SessionState*> g_locks;
// The tables held in a lock or write access (modes 4 .. 9) and their holder:
// from the grant to the end of the holder's next complete storing transfer
// (its access end), its logoff or the end of its session. Another client's
// access to a held table is answered "in use" (7) and waits for the holder.
std::map<uint16_t, SessionState*> g_holds;

void GrantWaiting();
void Record(const std::string& line);

// Ends the accesses a session holds; the accesses that waited for them are
// granted.
void ReleaseHoldsOf(SessionState* s)
{
    bool any = false;
    for (auto it = g_holds.begin(); it != g_holds.end();) {
        if (it->second == s) {
            Record("UNHOLD table=" + std::to_string(it->first));
            it = g_holds.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    if (any)
        GrantWaiting();
}

void ReleaseLocksOf(SessionState* s)
{
    for (auto it = g_locks.begin(); it != g_locks.end();)
        it = it->second == s ? g_locks.erase(it) : std::next(it);
    s->listLocks.clear();
    s->pending = {};
    ReleaseHoldsOf(s);
}

// The session other than `self` that holds a record locked, either way; none
// when no other holds it.
const SessionState* OtherHolder(uint16_t table, uint32_t record, const SessionState* self)
{
    auto it = g_locks.find({table, record});
    if (it != g_locks.end() && it->second != self)
        return it->second;
    for (const auto& s : g_sessions) {
        if (s.get() == self)
            continue;
        auto l = s->listLocks.find(table);
        if (l != s->listLocks.end() && std::find(l->second.begin(), l->second.end(), record) != l->second.end())
            return s.get();
    }
    return nullptr;
}

// The record locks that the other sessions hold on a table, as its lock list
// names them: those of the lock command first, then each session's list, in
// the order they were stored; at most 12 (the list holds no more).
std::vector<LockEntry> OthersLocks(uint16_t table, const SessionState* self)
{
    std::vector<LockEntry> out;
    auto add = [&](const SessionState& s, uint32_t record) {
        for (const LockEntry& e : out)
            if (e.record == record)
                return;
        if (out.size() < kMaxLockEntries)
            out.push_back({record, s.computerNr, 1, s.computerName, 1, s.userName});
    };
    for (const auto& [key, s] : g_locks)
        if (key.first == table && s != self)
            add(*s, key.second);
    for (const auto& s : g_sessions) {
        if (s.get() == self)
            continue;
        auto l = s->listLocks.find(table);
        if (l != s->listLocks.end())
            for (uint32_t record : l->second)
                add(*s, record);
    }
    return out;
}

std::vector<uint64_t> g_dropsDone;  // indexes of --drop-download knobs already used

// Compressed file blocks by (name, offset): the served files never change during a
// run, so each block is compressed once however often it is downloaded, and its
// checksums are kept with it for the answer's (a packet's CRC is put together
// from its head's and these). This keeps the stand-in's own work out of the
// client's download figures.
struct PackedBlock {
    std::vector<uint8_t> data;
    uint32_t crc = 0;  // zlib's crc32 of the data
    uint32_t sum = 0;  // their byte sum
};
std::map<std::pair<std::string, size_t>, PackedBlock> g_packedBlocks;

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
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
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

// NAME:K[:CODE[:ERR]]; the name ends at the first colon.
// "D.M.Y" as the packed date of the login answer.
bool ParseDate(std::string_view s, uint32_t& packed)
{
    const size_t a = s.find('.'), b = a == std::string_view::npos ? a : s.find('.', a + 1);
    uint64_t d = 0, m = 0, y = 0;
    if (b == std::string_view::npos || !ParseNum(s.substr(0, a), d) || !ParseNum(s.substr(a + 1, b - a - 1), m) ||
        !ParseNum(s.substr(b + 1), y) || d < 1 || d > 31 || m < 1 || m > 12 || y > 0xFFFF)
        return false;
    packed = uint32_t(d << 24 | m << 16 | y);
    return true;
}

bool ParseBlockKnob(std::string_view s, size_t minNums, size_t maxNums, BlockKnob& k)
{
    const size_t c = s.find(':');
    if (c == 0 || c == std::string_view::npos)
        return false;
    k.name = std::string(s.substr(0, c));
    const auto nums = ParseList(s.substr(c + 1));
    if (nums.size() < minNums || nums.size() > maxNums || nums[0] == 0)
        return false;
    k.block = nums[0];
    if (nums.size() > 1) {
        if (nums[1] > 255)
            return false;
        k.code = uint8_t(nums[1]);
    }
    if (nums.size() > 2)
        k.fehlercode = uint32_t(nums[2]);
    return true;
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
        BlockKnob bk;
        if (name == "--port" && num() && n < 65536)
            g_opt.port = int(n);
        else if (name == "--log")
            g_opt.logPath = std::string(val);
        else if (name == "--delay" && num())
            g_opt.delayMs = int(n);
        else if (name == "--split" && num() && n > 0)
            g_opt.split = n;
        else if (name == "--bad-sum" && num())
            g_opt.badSum = n;
        else if (name == "--bad-crc" && num())
            g_opt.badCrc = n;
        else if (name == "--bad-block" && num())
            g_opt.badBlock = n;
        else if (name == "--short-length" && num())
            g_opt.shortLength = n;
        else if (name == "--long-length" && num())
            g_opt.longLength = n;
        else if (name == "--drop-after" && num())
            g_opt.dropAfter = n;
        else if (name == "--drop-mid" && num())
            g_opt.dropMid = n;
        else if (name == "--idle" && num() && n <= 86'400'000)
            g_opt.idleMs = int(n);
        else if (name == "--end-with-input")
            g_opt.endWithInput = true;
        else if (name == "--compress")
            g_opt.compress = true;
        else if (name == "--filler")
            g_opt.filler = true;
        else if (name == "--refuse-reconnect") {
            auto l = ParseList(val);
            if (l.empty() || l.size() > 2 || l[0] > 255)
                return false;
            g_opt.refuseStatus = int(l[0]);
            g_opt.refuseReason = l.size() > 1 ? uint32_t(l[1]) : 0;
        } else if (name == "--error") {
            auto l = ParseList(val);
            if (l.size() < 2 || l.size() > 4 || l[0] > 255 || l[1] > 255)
                return false;
            ErrorAnswer e{uint8_t(l[1]), uint8_t(l.size() > 2 ? l[2] : 0), uint32_t(l.size() > 3 ? l[3] : 0)};
            g_opt.errors[int(l[0])] = e;
        } else if (name == "--customer" && num() && n <= 0xFFFFFFFFu)
            g_opt.customer = uint32_t(n);
        else if (name == "--password")
            g_opt.password = std::string(val);
        else if (name == "--company")
            g_opt.company = std::string(val);
        else if (name == "--workstation")
            g_opt.workstation = std::string(val);
        else if (name == "--user")
            g_opt.user = std::string(val);
        else if (name == "--refuse-code" && num() && n < 256)
            g_opt.refuseCode = uint8_t(n);
        else if (name == "--login-code") {
            auto l = ParseList(val);
            if (l.empty() || l.size() > 3 || l[0] > 255)
                return false;
            g_opt.loginCode = uint8_t(l[0]);
            g_opt.loginCodeCount = l.size() > 1 ? l[1] : 0;
            if (l.size() > 2)
                g_opt.loginF = uint32_t(l[2]);
        } else if (name == "--computer-number" && num() && n > 0 && n < 65536)
            g_opt.computerNumber = uint16_t(n);
        else if (name == "--kennung" && num())
            g_opt.kennung = n;
        else if (name == "--server-date" && ParseDate(val, g_opt.serverDate)) {
        } else if (name == "--login-length" && num() && n >= 2233 && n <= kLoginAnswerSize)
            g_opt.loginLength = uint32_t(n);
        else if (name == "--login-bad-scramble")
            g_opt.loginBadScramble = true;
        else if (name == "--ask-number")
            g_opt.askNumber = true;
        else if (name == "--files" && !val.empty())
            g_opt.filesDir = std::string(val);
        else if (name == "--archive" && !val.empty())
            g_opt.archiveDir = std::string(val);
        else if (name == "--block-size" && num() && n >= 1 && n <= 500000)
            g_opt.blockSize = n;
        else if (name == "--open-code" && num() && n <= 255)
            g_opt.openCode = uint8_t(n);
        else if (name == "--lock-code" && num() && n <= 255) {
            g_opt.lockCode = uint8_t(n);
            g_opt.lockCodeGiven = true;
        } else if (name == "--tables" && !val.empty())
            g_opt.tablesDir = std::string(val);
        else if (name == "--packed")
            g_opt.packed = true;
        else if (name == "--whole")
            g_opt.wholeOnly = true;
        else if (name == "--pack-parts")
            g_opt.packParts = true;
        else if (name == "--in-use") {
            auto l = ParseList(val);
            if (l.empty() || l.size() > 3 || l[0] >= 260 || (l.size() > 1 && l[1] != 6 && l[1] != 7) ||
                (l.size() > 2 && l[2] > 9))
                return false;
            g_opt.inUseTable = int(l[0]);
            g_opt.inUseCode = l.size() > 1 ? uint8_t(l[1]) : 7;
            g_opt.inUseMode = l.size() > 2 ? int(l[2]) : -1;
        } else if (name == "--late-answer")
            g_opt.lateAnswer = true;
        else if (name == "--out-of-band")
            g_opt.outOfBand = true;
        else if (name == "--range-past" && num())
            g_opt.rangePast = n;
        else if (name == "--bad-tag" && num())
            g_opt.badTag = n;
        else if (name == "--drop-stream" && num())
            g_opt.dropStream = n;
        else if (name == "--oversized" && (val == "locks" || val == "tables" || val == "indexes" || val == "changed"))
            g_opt.oversized = std::string(val);
        else if (name == "--plain-blocks")
            g_opt.plainBlocks = true;
        else if (name == "--list-count" && num() && n < 65536)
            g_opt.list.count = uint32_t(n);
        else if (name == "--list-ident-offset" && num() && n <= 0xFFFFFFFFu)
            g_opt.list.identOff = uint32_t(n);
        else if (name == "--list-name-offset" && num() && n <= 0xFFFFFFFFu)
            g_opt.list.nameOff = uint32_t(n);
        else if (name == "--list-extra" && !val.empty() && val.size() < 200)
            g_opt.listExtra.emplace_back(val);
        else if (name == "--bad-ident" && !val.empty())
            g_opt.badIdent.emplace_back(val);
        else if (name == "--bad-ident-sum" && !val.empty())
            g_opt.badIdentSum.emplace_back(val);
        else if (name == "--bad-header" && !val.empty())
            g_opt.badHeader.emplace_back(val);
        else if (name == "--damage-block" && ParseBlockKnob(val, 1, 1, bk))
            g_opt.damage.push_back(bk);
        else if (name == "--drop-download" && ParseBlockKnob(val, 1, 1, bk))
            g_opt.dropDownload.push_back(bk);
        else if (name == "--file-code" && ParseBlockKnob(val, 2, 3, bk))
            g_opt.fileCode.push_back(bk);
        else
            return false;
    }
    return true;
}

bool Listed(const std::vector<std::string>& names, std::string_view name)
{
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); });
}

// Index of the knob for block k of this name, or -1.
int FindBlockKnob(const std::vector<BlockKnob>& knobs, std::string_view name, uint64_t k)
{
    for (size_t i = 0; i < knobs.size(); ++i)
        if (knobs[i].block == k && SameName(knobs[i].name, name))
            return int(i);
    return -1;
}

// The wait of a poll for the next connection or request: the idle time, or no
// limit when the server never ends for idleness.
int IdlePollMs() { return g_opt.idleMs > 0 ? g_opt.idleMs : -1; }

// Ends the process when the standard input reaches its end: the test that
// started the server holds the pipe's other end, so the server lives exactly as
// long as the test wants it, however busy the machine and however long a test
// keeps its connection silent.
void EndWithInput()
{
    std::thread([] {
        char b[64];
        for (;;) {
            const ssize_t r = ::read(0, b, sizeof b);
            if (r == 0 || (r < 0 && errno != EINTR))
                break;
        }
        std::_Exit(0);
    }).detach();
}

// ---- One connection ---------------------------------------------------------------

class Connection {
    static constexpr std::chrono::microseconds kLookAgain{1000};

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

    // Reads exactly n bytes; false on close, error or idle time-out. Whatever the
    // socket holds is read in one call and handed out from the buffer, so that a
    // request with its filler costs one read; the wait comes only when the socket
    // is empty. Like a busy server, a connection looks again at once for a short
    // while before it sleeps in the poll: a client that asks block after block
    // then meets a server that is awake, not one the host must wake first.
    bool ReadAll(uint8_t* p, size_t n)
    {
        size_t got = 0;
        while (got < n && fd_ >= 0) {
            if (head_ == tail_) {
                head_ = tail_ = 0;
                ssize_t r = ::recv(fd_, in_.data(), in_.size(), MSG_DONTWAIT);
                const auto lookUntil = std::chrono::steady_clock::now() + kLookAgain;
                while (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                       std::chrono::steady_clock::now() < lookUntil)
                    r = ::recv(fd_, in_.data(), in_.size(), MSG_DONTWAIT);
                if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    pollfd pfd{fd_, POLLIN, 0};
                    if (::poll(&pfd, 1, IdlePollMs()) <= 0)
                        return false;
                    r = ::recv(fd_, in_.data(), in_.size(), MSG_DONTWAIT);
                }
                if (r <= 0)
                    return false;
                tail_ = size_t(r);
            }
            const size_t take = std::min(n - got, tail_ - head_);
            std::memcpy(p + got, in_.data() + head_, take);
            head_ += take;
            got += take;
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
    std::vector<uint8_t> in_ = std::vector<uint8_t>(64 * 1024);
    size_t head_ = 0, tail_ = 0;  // the unread bytes of in_
};

// One packet to the client.
struct Out {
    uint8_t befehl = 0;
    uint8_t code = 0;
    uint32_t fehlercode = 0;
    uint32_t paketnummer = 0;
    const uint8_t* payload = nullptr;
    size_t payloadLen = 0;
    const uint8_t* tail = nullptr;          // more payload behind it (a file block's data),
    size_t tailLen = 0;                     // never compressed by the --compress knob
    const PackedBlock* tailSums = nullptr;  // the tail's checksums when known
    bool mayPad = true;
    bool genericCompress = true;  // the --compress knob may apply (bit 0x20)
    uint32_t unkompr = 0;         // SizeUnkompr when the payload has its own form
    bool dropHalf = false;        // write half of it, then close the connection
    bool keep = true;             // kept for a resend after a reconnect (not the
                                  // reconnect answer and server errors)
};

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

// ---- Requests -------------------------------------------------------------------------

struct Request {
    std::vector<uint8_t> bytes;  // the packet without its filler
    uint8_t Befehl() const { return bytes[kOffBefehl]; }
    uint8_t Code() const { return bytes[kOffCode]; }
    uint32_t Block() const { return LoadLE32(&bytes[kOffBlock]); }
    uint32_t Size() const { return uint32_t(bytes.size()); }
};

using Handler = void (*)(Connection&, const Request&);

// A zero-terminated text in a field (the whole field when it has no zero).
std::string FieldText(const uint8_t* p, size_t field)
{
    size_t n = 0;
    while (n < field && p[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

void PutText(uint8_t* p, size_t field, std::string_view s) { std::memcpy(p, s.data(), std::min(field, s.size())); }

void HandlePing(Connection& c, const Request& r)
{
    SendPacket(c, 23, 1, 0, r.Block(), r.bytes.data() + kHeader, r.Size() - kHeader, true);
}

void HandleLogoff(Connection& c, const Request& r)
{
    Record("LOGOFF block=" + std::to_string(r.Block()));
    SendPacket(c, 24, 1, 0, r.Block(), nullptr, 0, true);
    // The session is over: a later reconnect finds it closed; its record
    // locks go.
    Sess().known = false;
    ReleaseLocksOf(g_cur);
}

void HandleLogEntry(Connection& c, const Request& r)
{
    if (r.Size() != 1051) {
        SendServerError(c, 243, 0, 43, "log entry of " + std::to_string(r.Size()) + " bytes");
        return;
    }
    const uint8_t* p = r.bytes.data();
    char chain[17];
    std::snprintf(chain, sizeof chain, "%016llx", static_cast<unsigned long long>(LoadLE64(p + 34)));
    size_t len = 0;
    while (len < 1000 && p[51 + len] != 0)
        ++len;
    if (len == 1000) {
        SendServerError(c, 248, 0, 48, "log entry without its end");
        return;
    }
    Record("LOG " + std::string(chain) + " " + std::to_string(LoadLE16(p + 42)) + " " +
           std::string(reinterpret_cast<const char*>(p + 51), len));
}

// ---- Login ----------------------------------------------------------------------------------

// Why a login request fails the checks, or empty when it passes.
std::string CheckLogin(const uint8_t* p)
{
    if (LoadLE32(p + 28) != 200 || LoadLE32(p + 38) != 1 || LoadLE32(p + 603) != 607)
        return "form";
    const std::string rechner = FieldText(p + 43, 50);
    const std::string user = FieldText(p + 93, 30);
    if (rechner.empty() && user.empty())
        return "workstation";
    if (g_opt.workstation && rechner != *g_opt.workstation)
        return "workstation";
    if (g_opt.user && user != *g_opt.user)
        return "user";
    const bool cloud = p[156] == 1;
    if ((g_opt.customer || g_opt.password) && !cloud)
        return "cloud";
    if (g_opt.customer && LoadLE32(p + 157) != *g_opt.customer)
        return "customer";
    if (g_opt.password && FieldText(p + 244, 80) != *g_opt.password)
        return "password";
    if (g_opt.company && !SameName(FieldText(p + 161, 80), *g_opt.company))
        return "company";
    return {};
}

// The login identifier of the current login: one of its own per login, so that
// a reconnect can be told from one of another session.
uint64_t LoginKennung() { return g_opt.kennung ^ 0xFFFF0000ull ^ (g_logins << 32); }

// The answer body of each code: the fields that the code's handling reads.
void FillLoginAnswer(uint8_t* a, uint8_t code, uint32_t customer, uint16_t rechnerNr)
{
    StoreLE32(a + 193, 0);  // no start-up progress
    if (code == 2) {
        StoreLE16(a + 198, uint16_t(g_opt.computerNumber + 1));  // first free number
        StoreLE16(a + 200, 1);
        StoreLE16(a + 202, 7);
        PutText(a + 358, 20, "KASSE-2");
        PutText(a + 378, 20, "kasse");
        PutText(a + 398, 20, "Rezeption");
    } else if (code == 11) {
        StoreLE16(a + 198, g_opt.computerNumber);
    } else if (code == 7) {
        a[197] = 2;
        StoreLE16(a + 198, 3);
        StoreLE16(a + 200, 4);
        PutText(a + 358, 20, "BUERO-1");
        PutText(a + 378, 20, "BUERO-2");
        a[1958] = 1;
        a[1959] = 2;
        a[2038] = 1;
        a[2039] = 1;
    } else {
        PutText(a + 358, 40, "Korvandi Testserver");
        PutText(a + 398, 80, "Testbenutzer");
        PutText(a + 478, 20, "Test");
        a[2038] = 1;  // the channel's login value
    }
    StoreLE64(a + 2118, g_opt.kennung);
    StoreLE64(a + 2126, LoginKennung());
    StoreLE32(a + 2190, g_opt.serverDate);
    StoreLE32(a + 2195, customer);
    StoreLE16(a + 2199, rechnerNr);
}

// Files of the list: the folder's, then the extra names. Built once: the folder is
// read at start-up and the knobs do not change.
std::vector<ServedFile> BuildListedFiles()
{
    std::vector<ServedFile> files = g_files;
    for (const std::string& n : g_opt.listExtra) {
        ServedFile f;
        f.name = n;
        f.data.assign(kPlanted.begin(), kPlanted.end());
        f.ident = MakeIdent(f.data.data(), f.data.size(), 0, 0, 0);
        files.push_back(std::move(f));
    }
    for (ServedFile& f : files)
        if (Listed(g_opt.badIdent, f.name))
            f.ident[kIdCrc64_1] ^= 0xFF;
    for (ServedFile& f : files)
        if (Listed(g_opt.badIdentSum, f.name))
            f.ident[kIdByteSumme] ^= 0xFF;
    return files;
}

const std::vector<ServedFile>& ListedFiles()
{
    static const std::vector<ServedFile> files = BuildListedFiles();
    return files;
}

void HandleLogin(Connection& c, const Request& r)
{
    ++g_logins;
    Xfer() = Transfer{};
    if (r.Size() != 625) {
        SendServerError(c, 243, 0, 43, "login of " + std::to_string(r.Size()) + " bytes");
        return;
    }
    std::vector<uint8_t> q = r.bytes;
    uint8_t* p = q.data();
    std::string why;
    if (!Scramble(p + 38, 569, p + 32, kSelectorLoginRequest))
        why = "scramble";
    else
        why = CheckLogin(p);
    uint16_t nr = uint16_t(why.empty() ? LoadLE16(p + 341) : 0);
    const bool numberMissing = why.empty() && nr == 0;
    if (nr == 0)
        nr = g_serving ? uint16_t(g_opt.computerNumber + g_tableLogins++) : g_opt.computerNumber;
    if (why.empty()) {
        g_cur->computerNr = nr;
        g_cur->computerName = FieldText(p + 43, 50);
        g_cur->userName = FieldText(p + 93, 30);
    }
    const uint32_t customer = why.empty() ? LoadLE32(p + 157) : 0;
    uint8_t code = 0;
    uint32_t f = 0;
    if (!why.empty()) {
        code = g_opt.refuseCode;
    } else if (g_opt.askNumber && numberMissing) {
        code = 11;
    } else if (g_opt.loginCode && (g_opt.loginCodeCount == 0 || g_logins <= g_opt.loginCodeCount)) {
        code = *g_opt.loginCode;
        f = g_opt.loginF.value_or(code == 7 ? 2990005u : code == 10 ? 10060u : 0u);
    }
    if (why.empty())
        Record("LOGIN rechner=" + FieldText(p + 43, 50) + " user=" + FieldText(p + 93, 30) +
               " nr=" + std::to_string(LoadLE16(p + 341)) + " liz=" + std::to_string(customer) +
               " cloud=" + std::to_string(p[156]) + " forced=" + std::to_string(p[23]) +
               " remote=" + std::to_string(p[42]) + " code=" + std::to_string(code));
    else
        Record("LOGIN REFUSED why=" + why + " code=" + std::to_string(code));

    std::vector<uint8_t> a(kLoginAnswerSize, 0);
    // Asking for a number, the server names none as this workstation's.
    FillLoginAnswer(a.data(), code, customer, g_opt.askNumber && numberMissing ? uint16_t(0) : nr);
    WriteFileList(a.data(), ListedFiles(), g_opt.list);
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint32_t t = uint32_t(ts.tv_nsec) ^ uint32_t(ts.tv_sec);
    MakeScrambleHeader(&a[32], 2195, uint8_t(t >> 3), uint8_t(t >> 11), uint16_t(t >> 7), uint8_t(t >> 19));
    Scramble(&a[38], 2195, &a[32], kSelectorLoginAnswer);
    if (g_opt.loginBadScramble)
        a[32] ^= 0x01;
    if (code == 0 || code == 12)
        Sess().loginKennung = LoginKennung();
    Out o;
    o.befehl = 21;
    o.code = code;
    o.fehlercode = f;
    o.paketnummer = r.Block();
    o.payload = a.data() + kHeader;
    o.payloadLen = g_opt.loginLength - kHeader;
    o.genericCompress = false;
    SendPacket(c, o);
}

// ---- Files and archive documents ------------------------------------------------------------

// The answer of a file or archive request that carries no data.
void SendBare(Connection& c, const Request& r, uint8_t code, uint32_t fehlercode, size_t payloadLen)
{
    std::vector<uint8_t> payload(payloadLen, 0);
    Out o;
    o.befehl = r.Befehl();
    o.code = code;
    o.fehlercode = fehlercode;
    o.paketnummer = r.Block();
    o.payload = payload.data();
    o.payloadLen = payload.size();
    o.genericCompress = false;
    SendPacket(c, o);
}

// The block knobs that end a transfer or cut the connection before block k.
// True when the block was answered by a knob.
bool BlockCodeKnob(Connection& c, const Request& r, size_t bareLen)
{
    const int i = FindBlockKnob(g_opt.fileCode, Xfer().name, Xfer().block + 1);
    if (i < 0)
        return false;
    const BlockKnob& k = g_opt.fileCode[size_t(i)];
    Record("CODE name=" + Xfer().name + " block=" + std::to_string(k.block) + " code=" + std::to_string(k.code));
    Xfer() = Transfer{};
    SendBare(c, r, k.code, k.fehlercode, bareLen);
    return true;
}

// Whether the block just counted is to be cut off (each knob once).
bool DropNow()
{
    const int i = FindBlockKnob(g_opt.dropDownload, Xfer().name, Xfer().block);
    if (i < 0 || std::find(g_dropsDone.begin(), g_dropsDone.end(), uint64_t(i)) != g_dropsDone.end())
        return false;
    g_dropsDone.push_back(uint64_t(i));
    return true;
}

void Damage(std::vector<uint8_t>& data)
{
    if (data.empty())
        data.push_back(0xFF);
    data[0] ^= 0xFF;  // breaks the zlib header; plain data differ in their first byte
    for (size_t i = 1; i < data.size(); i += 7)
        data[i] ^= 0x5A;
}

constexpr size_t kFileAnswerHead = 138;

void HandleGetFile(Connection& c, const Request& r)
{
    if (r.Size() != 484) {
        SendServerError(c, 243, 0, 43, "file request of " + std::to_string(r.Size()) + " bytes");
        return;
    }
    const uint8_t* p = r.bytes.data();
    if (r.Code() == 16) {
        const std::string name = FieldText(p + 82, 200);
        Xfer() = Transfer{};
        const std::vector<ServedFile>& files = ListedFiles();
        const ServedFile* f = FindFile(files, name);
        Record("GET " + name + (f ? "" : " missing"));
        if (!f) {
            SendBare(c, r, 2, 2, kFileAnswerHead - kHeader);
            return;
        }
        Xfer().kind = Transfer::File;
        Xfer().name = f->name;
        Xfer().data = &f->data;
        Xfer().ident = f->ident;
    } else if (Xfer().kind != Transfer::File) {
        Record("GET without a transfer");
        SendBare(c, r, 21, 0, kFileAnswerHead - kHeader);
        return;
    }
    if (BlockCodeKnob(c, r, kFileAnswerHead - kHeader))
        return;
    Transfer& t = Xfer();
    const std::vector<uint8_t>& content = *t.data;
    const size_t n = std::min(g_opt.blockSize, content.size() - t.offset);
    const bool last = t.offset + n >= content.size();
    ++t.block;
    // The block's data go into the answer from where they are kept (copied once,
    // into the packet); only a damaged block gets a copy of its own.
    const uint8_t* data = content.data() + t.offset;
    size_t dataLen = n;
    uint8_t code = last ? 0 : 1;
    const PackedBlock* sums = nullptr;
    if (!g_opt.plainBlocks && n > 0) {
        PackedBlock& b = g_packedBlocks[{t.name, t.offset}];
        std::vector<uint8_t>& z = b.data;
        if (z.empty()) {
            uLongf zl = compressBound(uLong(n));
            z.resize(zl);
            compress2(z.data(), &zl, content.data() + t.offset, uLong(n), 6);
            z.resize(zl);
            b.crc = uint32_t(crc32(0, z.data(), uInt(z.size())));
            b.sum = ByteSum(z.data(), z.size());
        }
        data = z.data();
        dataLen = z.size();
        sums = &b;
        code |= 0x80;
    }
    std::vector<uint8_t> damaged;
    if (FindBlockKnob(g_opt.damage, t.name, t.block) >= 0) {
        Record("DAMAGE name=" + t.name + " block=" + std::to_string(t.block));
        damaged.assign(data, data + dataLen);
        Damage(damaged);
        data = damaged.data();
        dataLen = damaged.size();
        sums = nullptr;
    }
    uint8_t head[kFileAnswerHead - kHeader] = {};
    std::memcpy(&head[39 - kHeader], t.ident.data(), kIdentSize);
    Out o;
    o.befehl = 58;
    o.code = code;
    o.paketnummer = r.Block();
    o.payload = head;
    o.payloadLen = sizeof head;
    o.tail = data;
    o.tailLen = dataLen;
    o.tailSums = sums;
    o.genericCompress = false;
    o.unkompr = uint32_t(kFileAnswerHead + n);
    o.dropHalf = DropNow();
    t.offset += n;
    if (last)
        Xfer() = Transfer{};
    SendPacket(c, o);
}

void HandleArchive(Connection& c, const Request& r)
{
    if (r.Size() != 474) {
        SendServerError(c, 243, 0, 43, "archive request of " + std::to_string(r.Size()) + " bytes");
        return;
    }
    const uint8_t* p = r.bytes.data();
    if (r.Code() == 0) {
        const std::string name = FieldText(p + 112, 474 - 112);
        Xfer() = Transfer{};
        const ServedFile* f = FindFile(g_documents, name);
        Record("ARCHIVE " + name + " dok=" + std::to_string(LoadLE32(p + 65)) + (f ? "" : " missing"));
        if (!f) {
            SendBare(c, r, 13, 2, 0);
            return;
        }
        ArchiveRecordFields rec;
        rec.dokId = LoadLE32(p + 65);
        std::memcpy(rec.dateTime, p + 73, 7);
        rec.value16 = LoadLE16(p + 80);
        std::memcpy(rec.name30, p + 82, 30);
        Transfer& t = Xfer();
        t.kind = Transfer::Archive;
        t.name = f->name;
        t.dokId = rec.dokId;
        t.plainLength = uint32_t(f->data.size());
        t.doc = StoreDocument(f->data, g_opt.blockSize, rec);
        if (Listed(g_opt.badIdent, t.name)) {
            t.doc.header[7] ^= 0x01;  // the data's checksum, with the header sealed again
            SealArchiveHeader(t.doc.header);
        }
        if (Listed(g_opt.badHeader, t.name))
            t.doc.header[937] ^= 0x01;
    } else if (Xfer().kind != Transfer::Archive) {
        Record("ARCHIVE without a transfer");
        SendBare(c, r, 21, 0, 0);
        return;
    }
    if (BlockCodeKnob(c, r, 0))
        return;
    Transfer& t = Xfer();
    const size_t k = size_t(t.block++);  // index of this part's data
    const bool first = k == 0;
    const bool last = k + 1 >= t.doc.parts.size();
    std::vector<uint8_t> data = k < t.doc.parts.size() ? t.doc.parts[k] : std::vector<uint8_t>();
    if (FindBlockKnob(g_opt.damage, t.name, t.block) >= 0) {
        Record("DAMAGE name=" + t.name + " block=" + std::to_string(t.block));
        Damage(data);
    }
    std::vector<uint8_t> payload;
    if (first) {
        payload.resize(24);
        StoreLE64(&payload[0], t.dokId);
        StoreLE64(&payload[8], t.plainLength);
        StoreLE64(&payload[16], t.doc.storedLength);
        payload.insert(payload.end(), t.doc.header.begin(), t.doc.header.end());
    }
    payload.insert(payload.end(), data.begin(), data.end());
    uint8_t code = uint8_t((first ? 2 : 0) + (last ? 0 : 1));
    if (!data.empty())
        code |= 0x80;
    Out o;
    o.befehl = 39;
    o.code = code;
    o.paketnummer = r.Block();
    o.payload = payload.data();
    o.payloadLen = payload.size();
    o.genericCompress = false;
    o.unkompr =
        uint32_t(kHeader + payload.size() - data.size() + (k < t.doc.plainLengths.size() ? t.doc.plainLengths[k] : 0));
    o.dropHalf = DropNow();
    if (last)
        Xfer() = Transfer{};
    SendPacket(c, o);
}

// ---- Tables -------------------------------------------------------------------------------
//
// Without --tables the open and the record locks are scripted (--open-code,
// --lock-code) and nothing else of the tables is answered. With --tables the
// folder's tables are served: access requests (modes 0 .. 9) get what changed
// since the client's version, the stream in parts of type 49, storing
// transfers (11, 18) are written into the images and announced to the other
// clients by a change notice (type 151), record locks are kept per client.

uint64_t g_accessAnswers = 0;  // access answers over the run (--bad-tag)
uint64_t g_streamParts = 0;    // stream parts over the run (--drop-stream)

constexpr uint8_t kCodeGranted = 1;
constexpr uint8_t kCodePackedPart = 0x20;
constexpr uint32_t kDescriptionStart = 40;
constexpr uint32_t kPartData = kMaxPacket - kHeader;

void HandleOpenTable(Connection& c, const Request& r)
{
    Record("OPEN code=" + std::to_string(g_opt.openCode));
    const uint8_t payload[4] = {0x5C, 0, 0, 0};
    SendPacket(c, 17, g_opt.openCode, 0x2A, r.Block(), payload, sizeof payload, true);
}

// The holder information of a session's lock: reason 0, the table, its
// computer number and name, user number 1 and its user name.
void FillHolder(uint8_t* inUse, const SessionState& holder, uint16_t table)
{
    StoreLE16(inUse + 12, table);
    StoreLE16(inUse + 14, holder.computerNr);
    PutText(inUse + 16, 30, holder.computerName);
    StoreLE16(inUse + 48, 1);
    PutText(inUse + 50, 30, holder.userName);
}

void HandleLock(Connection& c, const Request& r)
{
    if (r.Size() != 38)
        return SendServerError(c, 239, 12, 0, "lock request of " + std::to_string(r.Size()) + " bytes");
    const uint16_t table = LoadLE16(&r.bytes[32]);
    const uint32_t record = LoadLE32(&r.bytes[34]);
    uint8_t inUse[80] = {};
    if (!g_serving || g_opt.lockCodeGiven) {
        Record("LOCK table=" + std::to_string(table) + " record=" + std::to_string(record));
        inUse[0] = 6;
        inUse[14] = 2;
        PutText(inUse + 16, 30, "PC 2");
        inUse[48] = 3;
        PutText(inUse + 50, 30, "Anna");
        SendPacket(c, 12, g_opt.lockCode, 0, r.Block(), inUse, sizeof inUse, true);
        return;
    }
    const SessionState* other = OtherHolder(table, record, g_cur);
    uint8_t code = kCodeGranted;
    if (other) {
        code = 2;
        FillHolder(inUse, *other, table);
    } else {
        g_locks[{table, record}] = g_cur;
    }
    Record("LOCK table=" + std::to_string(table) + " record=" + std::to_string(record) +
           (other ? " held by " + other->computerName : " granted"));
    SendPacket(c, 12, code, 0, r.Block(), inUse, sizeof inUse, true);
}

void HandleRelease(Connection&, const Request& r)
{
    const uint16_t table = LoadLE16(&r.bytes[32]);
    const uint32_t record = LoadLE32(&r.bytes[34]);
    Record("RELEASE table=" + std::to_string(table) + " record=" + std::to_string(record));
    auto it = g_locks.find({table, record});
    if (it != g_locks.end() && it->second == g_cur)
        g_locks.erase(it);
    // A lock the client took from a lock list is released the same way.
    auto l = g_cur->listLocks.find(table);
    if (l != g_cur->listLocks.end())
        l->second.erase(std::remove(l->second.begin(), l->second.end(), record), l->second.end());
}

// Sends the next part of the session's stream (type 49), packed when asked and
// shorter.
void SendStreamPart(Connection& c, uint32_t request)
{
    SessionState& s = *g_cur;
    const size_t n = std::min<size_t>(kPartData, s.stream.size() - s.streamSent);
    const uint8_t* data = s.stream.data() + s.streamSent;
    std::vector<uint8_t> z;
    Out o;
    o.befehl = 49;
    o.code = kCodeGranted;
    o.paketnummer = request;
    o.payload = data;
    o.payloadLen = n;
    o.genericCompress = false;
    o.unkompr = uint32_t(kHeader + n);
    if (g_opt.packParts && n > 0) {
        uLongf zl = compressBound(uLong(n));
        z.resize(zl);
        if (compress2(z.data(), &zl, data, uLong(n), 6) == Z_OK && zl < n) {
            o.payload = z.data();
            o.payloadLen = zl;
            o.code |= kCodePackedPart;
        }
    }
    s.streamSent += n;
    if (g_opt.dropStream && ++g_streamParts == g_opt.dropStream) {
        Record("DROP stream part=" + std::to_string(g_streamParts));
        o.dropHalf = true;
    }
    SendPacket(c, o);
}

// Breaks the description as a fault knob asks.
void BreakDescription(std::vector<uint8_t>& d, const std::vector<uint16_t>& tables)
{
    if (g_opt.badTag && g_accessAnswers == g_opt.badTag) {
        Record("FAULT bad tag");
        d.push_back(250);
        d.push_back(0);
    }
    if (g_opt.oversized == "locks") {
        d.push_back(2);
        d.push_back(13);
        for (uint32_t i = 0; i < 13; ++i) {
            std::vector<uint8_t> e(70, 0);
            StoreLE32(e.data(), i + 1);
            d.insert(d.end(), e.begin(), e.end());
        }
    } else if (g_opt.oversized == "tables") {
        for (uint32_t i = uint32_t(tables.size()); i <= kMaxTablesInGroup; ++i) {
            d.push_back(16);
            d.push_back(uint8_t(i));
            d.push_back(0);
        }
    } else if (g_opt.oversized == "indexes") {
        d.insert(d.end(), kMaxIndexes + 1, 32);
    } else if (g_opt.oversized == "changed") {
        d.push_back(0);
        d.push_back(kMaxChanged + 1);
        for (uint32_t i = 0; i <= kMaxChanged; ++i) {
            d.push_back(uint8_t(i + 1));
            d.push_back(0);
        }
    }
}

// The granted answer to an access on `tables`: the description of what the
// client lacks, the stream's first part behind it, the rest on request.
void SendAccessAnswer(Connection& c, uint8_t mode, uint32_t request, const std::vector<uint16_t>& tables)
{
    SessionState& s = *g_cur;
    ++g_accessAnswers;
    s.stream.clear();
    s.streamSent = 0;
    std::vector<uint8_t> d;
    std::string line = "ACCESS mode=" + std::to_string(mode);
    for (uint16_t t : tables) {
        const size_t before = s.stream.size();
        // A transaction abort (9) voids what the client holds: its images
        // come whole again.
        const uint64_t known = mode == 9 ? 0 : s.knownVersion[t];
        TablePlan plan =
            g_tables.Plan(t, known, g_opt.packed ? WholeForm::Packed : WholeForm::Plain, g_opt.wholeOnly, s.stream);
        if (g_opt.rangePast && g_accessAnswers == g_opt.rangePast && (plan.data.kind == 2 || plan.data.kind == 3)) {
            // The data image's part runs 4,096 bytes past its size: the last
            // range, or the whole image, and the stream with it.
            Record("FAULT range past the image table=" + std::to_string(t));
            // A whole image goes as one range over it.
            uint32_t extra = 4096;
            if (plan.data.kind == 3) {
                plan.data.kind = 2;
                plan.data.ranges = {{0, plan.data.size}};
            }
            extra = plan.data.size + 4096 - plan.data.ranges.back().to;
            plan.data.ranges.back().to = plan.data.size + 4096;
            s.stream.insert(s.stream.begin() + long(before + plan.data.streamBytes), extra, 0);
            plan.data.streamBytes += extra;
        }
        PutTableEntry(d, plan);
        const std::vector<LockEntry> locks = OthersLocks(t, &s);
        PutLockList(d, locks);
        if (!locks.empty())
            Record("LOCKLIST table=" + std::to_string(t) + " entries=" + std::to_string(locks.size()) +
                   " first=" + std::to_string(locks[0].record) + " holder=" + locks[0].computerName);
        s.knownVersion[t] = g_tables.Version(t);
        line += " table=" + std::to_string(t) + " kind=" + std::to_string(plan.data.kind) +
                " ranges=" + std::to_string(plan.data.ranges.size()) +
                " bytes=" + std::to_string(s.stream.size() - before);
    }
    // Tables the client holds in an older state than the server's.
    std::vector<uint16_t> changed;
    for (const auto& [t, v] : s.knownVersion)
        if (v != 0 && v < g_tables.Version(t) && std::find(tables.begin(), tables.end(), t) == tables.end() &&
            changed.size() < kMaxChanged)
            changed.push_back(t);
    PutChangedList(d, changed);
    BreakDescription(d, tables);
    Record(line);
    const uint32_t end = uint32_t(kDescriptionStart + d.size());
    if (end > kMaxPacket - 1)
        return SendServerError(c, 243, mode, 0, "description of " + std::to_string(end) + " bytes");
    const size_t first = std::min<size_t>(s.stream.size(), kMaxPacket - end);
    std::vector<uint8_t> payload(kDescriptionStart - kHeader);
    StoreLE32(&payload[0], uint32_t(s.stream.size()));
    StoreLE32(&payload[4], end);
    payload.insert(payload.end(), d.begin(), d.end());
    uint8_t code = kCodeGranted;
    bool packedPart = false;
    if (g_opt.packParts && first > 0) {
        uLongf zl = compressBound(uLong(first));
        std::vector<uint8_t> z(zl);
        if (compress2(z.data(), &zl, s.stream.data(), uLong(first), 6) == Z_OK && zl < first) {
            payload.insert(payload.end(), z.begin(), z.begin() + long(zl));
            code |= kCodePackedPart;
            packedPart = true;
        }
    }
    if (!packedPart)
        payload.insert(payload.end(), s.stream.begin(), s.stream.begin() + long(first));
    s.streamSent = first;
    Out o;
    o.befehl = mode;
    o.code = code;
    o.paketnummer = request;
    o.payload = payload.data();
    o.payloadLen = payload.size();
    o.genericCompress = false;
    o.unkompr = uint32_t(end + first);
    SendPacket(c, o);
}

// The "in use" answer to an access (result 6 or 7): its description holds
// the in-use information alone.
void SendInUse(Connection& c, uint8_t mode, uint8_t code, uint32_t request, const uint8_t inUse[80])
{
    std::vector<uint8_t> payload(kDescriptionStart - kHeader);
    std::vector<uint8_t> d;
    PutInUse(d, inUse);
    StoreLE32(&payload[4], uint32_t(kDescriptionStart + d.size()));
    payload.insert(payload.end(), d.begin(), d.end());
    Out o;
    o.befehl = mode;
    o.code = code;
    o.paketnummer = request;
    o.payload = payload.data();
    o.payloadLen = payload.size();
    o.genericCompress = false;
    o.unkompr = uint32_t(kHeader + payload.size());
    SendPacket(c, o);
}

// Whether a mode holds the tables of its group until the access ends.
bool Holds(uint8_t mode) { return mode >= 4 && mode <= 9; }

// The other session that holds one of the tables in its access, or none.
const SessionState* HeldByOther(const std::vector<uint16_t>& tables, const SessionState* self)
{
    for (uint16_t t : tables) {
        auto h = g_holds.find(t);
        if (h != g_holds.end() && h->second != self)
            return h->second;
    }
    return nullptr;
}

// Grants an access: a lock or write access holds its tables.
void GrantAccess(Connection& c, uint8_t mode, uint32_t request, const std::vector<uint16_t>& tables)
{
    if (Holds(mode))
        for (uint16_t t : tables)
            g_holds[t] = g_cur;
    SendAccessAnswer(c, mode, request, tables);
}

// Grants the accesses that waited for held tables once none of their tables
// is held by another, in the order the sessions came.
void GrantWaiting()
{
    SessionState* self = g_cur;
    for (auto& s : g_sessions) {
        SessionState::PendingAccess& p = s->pending;
        if (!p.active || !p.held || !s->conn || HeldByOther(p.tables, s.get()))
            continue;
        const SessionState::PendingAccess grant = p;
        p = {};
        g_cur = s.get();
        Record("GRANT waiting mode=" + std::to_string(grant.mode) + " to=" + s->computerName);
        GrantAccess(*s->conn, grant.mode, grant.block, grant.tables);
    }
    g_cur = self;
}

void HandleAccess(Connection& c, const Request& r)
{
    if (!g_serving)
        return SendServerError(c, 239, r.Befehl(), 0, "unknown command " + std::to_string(r.Befehl()));
    if (r.Size() != 244 || r.bytes[41] > kMaxTablesInGroup)
        return SendServerError(c, 243, r.Befehl(), 43, "access request of " + std::to_string(r.Size()) + " bytes");
    std::vector<uint16_t> tables;
    for (uint32_t i = 0; i < r.bytes[41]; ++i) {
        const uint16_t t = LoadLE16(&r.bytes[42 + 2 * i]);
        if (t >= 260)
            return SendServerError(c, 243, r.Befehl(), 43, "table number " + std::to_string(t));
        tables.push_back(t);
    }
    g_cur->storing = SessionState::Storing{};
    if (g_opt.inUseTable >= 0 && std::find(tables.begin(), tables.end(), uint16_t(g_opt.inUseTable)) != tables.end() &&
        (g_opt.inUseMode < 0 || g_opt.inUseMode == r.Befehl())) {
        // In use elsewhere: the answer names the holder; the request stays open
        // until the client cancels (a write test is not waited for).
        Record("INUSE table=" + std::to_string(g_opt.inUseTable) + " code=" + std::to_string(g_opt.inUseCode));
        if (r.Befehl() != 8)
            g_cur->pending = {true, r.Befehl(), r.Block(), tables};
        uint8_t inUse[80] = {};
        StoreLE32(inUse, 6);
        StoreLE16(inUse + 12, uint16_t(g_opt.inUseTable));
        StoreLE16(inUse + 14, 9);
        PutText(inUse + 16, 30, "PC 9");
        StoreLE16(inUse + 48, 4);
        PutText(inUse + 50, 30, "Bernd");
        SendInUse(c, r.Befehl(), g_opt.inUseCode, r.Block(), inUse);
        return;
    }
    if (const SessionState* holder = HeldByOther(tables, g_cur)) {
        // Held in another client's lock or write access: in use (7), naming
        // the holder; the request is answered once the holder's access ended
        // (a write test, which the client does not wait for, is not kept).
        const uint16_t table = *std::find_if(tables.begin(), tables.end(), [&](uint16_t t) {
            auto h = g_holds.find(t);
            return h != g_holds.end() && h->second == holder;
        });
        Record("HELD table=" + std::to_string(table) + " mode=" + std::to_string(r.Befehl()) +
               " by=" + holder->computerName);
        if (r.Befehl() != 8)
            g_cur->pending = {true, r.Befehl(), r.Block(), tables, true};
        uint8_t inUse[80] = {};
        FillHolder(inUse, *holder, table);
        SendInUse(c, r.Befehl(), 7, r.Block(), inUse);
        return;
    }
    GrantAccess(c, r.Befehl(), r.Block(), tables);
}

// The cancel of a lock wait: confirmed (type 10); with --late-answer the grant
// of the waiting access goes out first, as if it crossed the cancel.
void HandleCancel(Connection& c, const Request& r)
{
    if (!g_serving)
        return SendServerError(c, 239, r.Befehl(), 0, "unknown command " + std::to_string(r.Befehl()));
    SessionState::PendingAccess p = g_cur->pending;
    g_cur->pending = {};
    Record("CANCEL kind=" + std::to_string(r.Code()) + (p.active ? " pending" : ""));
    if (p.active && !p.held && g_opt.lateAnswer) {
        Record("LATE answer mode=" + std::to_string(p.mode));
        SendAccessAnswer(c, p.mode, p.block, p.tables);
    }
    SendPacket(c, 10, kCodeGranted, 0, r.Block(), nullptr, 0, true);
}

void HandleNextPart(Connection& c, const Request& r)
{
    SessionState& s = *g_cur;
    if (!g_serving)
        return SendServerError(c, 239, r.Befehl(), 0, "unknown command " + std::to_string(r.Befehl()));
    if (s.streamSent >= s.stream.size()) {
        Record("PART without data");
        SendPacket(c, 49, 2, 0, r.Block(), nullptr, 0, true);
        return;
    }
    SendStreamPart(c, r.Block());
}

// The change of a table pushed to the current session, which holds an older
// state of it (type 160): the description of what it lacks and the data, marked
// complete (Code bit 0x10) when they fit into the packet; else the table's
// entry alone, without the bit. The session then counts as holding the
// current state when the data went with it.
void SendOutOfBand(Connection& c, uint16_t t)
{
    SessionState& s = *g_cur;
    std::vector<uint8_t> data, d;
    TablePlan plan = g_tables.Plan(t, s.knownVersion[t], WholeForm::Plain, false, data);
    PutTableEntry(d, plan);
    uint8_t code = kCodeGranted | 0x10;
    if (kDescriptionStart + d.size() + data.size() > kMaxPacket) {
        TablePlan bare;
        bare.number = t;
        d.clear();
        PutTableEntry(d, bare);
        data.clear();
        code = kCodeGranted;
    } else {
        s.knownVersion[t] = g_tables.Version(t);
    }
    std::vector<uint8_t> payload(kDescriptionStart - kHeader);
    StoreLE32(&payload[0], uint32_t(data.size()));
    StoreLE32(&payload[4], uint32_t(kDescriptionStart + d.size()));
    payload.insert(payload.end(), d.begin(), d.end());
    payload.insert(payload.end(), data.begin(), data.end());
    Record("OUTOFBAND to=" + s.computerName + " table=" + std::to_string(t) + " code=" + std::to_string(code) +
           " bytes=" + std::to_string(data.size()));
    Out o;
    o.befehl = 160;
    o.code = code;
    o.payload = payload.data();
    o.payloadLen = payload.size();
    o.genericCompress = false;
    o.unkompr = uint32_t(kHeader + payload.size());
    SendPacket(c, o);
}

// Tells every other client that these tables changed: a change notice, or with
// --out-of-band the change itself to those that hold the table.
void NotifyOthers(const std::vector<uint16_t>& tables)
{
    std::vector<uint8_t> payload;
    for (uint16_t t : tables) {
        payload.push_back(uint8_t(t));
        payload.push_back(uint8_t(t >> 8));
    }
    payload.push_back(0xFF);
    payload.push_back(0xFF);
    SessionState* self = g_cur;
    for (auto& s : g_sessions) {
        if (s.get() == self || !s->conn || !s->session.known)
            continue;
        g_cur = s.get();
        if (g_opt.outOfBand) {
            for (uint16_t t : tables)
                if (s->knownVersion[t] != 0)
                    SendOutOfBand(*s->conn, t);
            continue;
        }
        Record("NOTICE to=" + s->computerName + " tables=" + std::to_string(tables.size()));
        SendPacket(*s->conn, 151, 0, 0, 0, payload.data(), payload.size(), true);
    }
    g_cur = self;
}

// Writes a complete storing transfer into the images: every range is checked
// first; a transfer with one outside its image is refused whole.
void ApplyStoring()
{
    SessionState::Storing& st = g_cur->storing;
    // Kind 5 (an index to be checked) brings its size and words alone.
    auto fits = [](const StoredImage& i, bool index) {
        if (index && i.kind == 5 && i.size <= kMaxImage)
            return i.ranges.empty();
        if (i.kind > 2 || i.size > kMaxImage)
            return i.kind == 0;
        for (const Range& r : i.ranges)
            if (r.from >= r.to || r.to > i.size)
                return false;
        return true;
    };
    for (const StoredTable& t : st.tables) {
        bool ok = t.number < 260 && fits(t.data, false);
        for (const StoredImage& i : t.indexes)
            ok = ok && fits(i, true);
        if (!ok) {
            Record("FAULT storing refused table=" + std::to_string(t.number));
            return;
        }
    }
    size_t at = 0;
    std::vector<uint16_t> changed;
    for (const StoredTable& t : st.tables) {
        bool any = false;
        auto apply = [&](const StoredImage& i, uint32_t image) {
            if (i.kind == 0)
                return;
            any = true;
            uint32_t bytes = 0;
            for (const Range& r : i.ranges)
                bytes += r.to - r.from;
            Record("STORING table=" + std::to_string(t.number) + " image=" + std::to_string(image) +
                   " kind=" + std::to_string(i.kind) + " ranges=" + std::to_string(i.ranges.size()) +
                   " bytes=" + std::to_string(bytes));
            g_tables.SetSize(t.number, image, i.size);
            g_tables.SetWords(t.number, image, i.words, i.kind == 5);
            for (const Range& r : i.ranges) {
                g_tables.Write(t.number, image, r.from, st.data.data() + at, r.to - r.from);
                at += r.to - r.from;
            }
        };
        apply(t.data, 0);
        for (size_t k = 0; k < t.indexes.size(); ++k)
            apply(t.indexes[k], uint32_t(k + 1));
        if (!any)
            continue;
        const bool current = g_cur->knownVersion[t.number] == g_tables.Version(t.number);
        g_tables.Commit(t.number);
        if (current)
            g_cur->knownVersion[t.number] = g_tables.Version(t.number);
        changed.push_back(t.number);
    }
    Record("STORED tables=" + std::to_string(changed.size()) + " bytes=" + std::to_string(at));
    if (!changed.empty())
        NotifyOthers(changed);
}

// A part of a storing transfer: 11 opens it with the description, 18 goes on.
// Each part but the last is answered (the client waits for that before it
// sends the next); the last completes the announced bytes and is not.
void HandleStore(Connection& c, const Request& r)
{
    if (!g_serving)
        return SendServerError(c, 239, r.Befehl(), 0, "unknown command " + std::to_string(r.Befehl()));
    std::vector<uint8_t> plain;
    const std::vector<uint8_t>* packet = &r.bytes;
    if (r.Code() & 0x80) {
        const uint32_t unkompr = LoadLE32(&r.bytes[kOffUnkompr]);
        if (unkompr < kHeader || unkompr > kMaxPacket)
            return SendServerError(c, 243, r.Befehl(), 43, "packed part of " + std::to_string(unkompr));
        plain.assign(r.bytes.begin(), r.bytes.begin() + kHeader);
        plain.resize(unkompr);
        uLongf zl = unkompr - kHeader;
        if (uncompress(plain.data() + kHeader, &zl, r.bytes.data() + kHeader, uLong(r.Size() - kHeader)) != Z_OK ||
            zl != unkompr - kHeader)
            return SendServerError(c, 243, r.Befehl(), 43, "packed part does not expand");
        packet = &plain;
    }
    const std::vector<uint8_t>& p = *packet;
    SessionState::Storing& st = g_cur->storing;
    uint32_t dataFrom = kHeader;
    if (r.Befehl() == 11) {
        st = SessionState::Storing{};
        const uint32_t end = p.size() >= kDescriptionStart ? LoadLE32(&p[36]) : 0;
        std::string err;
        std::optional<std::vector<StoredTable>> tables;
        if (end >= kDescriptionStart && end <= p.size())
            tables = ParseStoring(p.data() + kDescriptionStart, end - kDescriptionStart, err);
        else
            err = "end offset " + std::to_string(end);
        if (!tables)
            return SendServerError(c, 243, 11, 43, "storing description: " + err);
        st.active = true;
        st.tables = std::move(*tables);
        // The lock lists name every record the client now holds locked on
        // each table of the transfer.
        for (const StoredTable& t : st.tables) {
            g_cur->listLocks[t.number] = t.locks;
            std::string line = "LOCKS table=" + std::to_string(t.number) + " records=";
            for (uint32_t n : t.locks)
                line += std::to_string(n) + ",";
            Record(line);
        }
        for (const StoredTable& t : st.tables) {
            for (const Range& x : t.data.ranges)
                st.expected += x.to > x.from ? x.to - x.from : 0;
            for (const StoredImage& i : t.indexes)
                for (const Range& x : i.ranges)
                    st.expected += x.to > x.from ? x.to - x.from : 0;
        }
        dataFrom = end;
    } else if (!st.active) {
        Record("STORE part without a transfer");
        return SendServerError(c, 243, 18, 43, "storing part without its start");
    }
    st.data.insert(st.data.end(), p.begin() + dataFrom, p.end());
    Record("STORE part=" + std::to_string(r.Befehl()) + " bytes=" + std::to_string(p.size() - dataFrom) +
           (r.Code() & 0x80 ? " packed" : ""));
    if (st.data.size() < st.expected) {
        SendPacket(c, 11, kCodeGranted, 0, r.Block(), nullptr, 0, true);
        return;
    }
    if (st.data.size() > st.expected)
        Record("FAULT storing brought " + std::to_string(st.data.size() - st.expected) + " bytes too many");
    else
        ApplyStoring();
    st = SessionState::Storing{};
    // The access ends with its storing transfer.
    ReleaseHoldsOf(g_cur);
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

// The reconnect request, first packet of a new connection.
// The session it names is taken back (returned) when the reconnect is accepted.
SessionState* HandleReconnect(Connection& c, const Request& r)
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
    } else if (!found) {
        // No session, one that logged off, or another login's.
        status = 2;
    } else if (resume > Sess().expect || answerBlock > Sess().send ||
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
    return found;
}

// One request of a connection, under the lock; false ends the connection.
bool HandleRequest(Connection& c, const Request& r, SessionState*& mine, bool& first)
{
    const uint8_t* p = r.bytes.data();
    const uint32_t size = r.Size();
    if (LoadLE32(p + kOffSum) != ByteSum(p + 8, size - 8) || LoadLE32(p + kOffCrc) != Crc(p + 8, size - 8)) {
        SendServerError(c, 240, 0, 40, "checksum");
        return false;
    }
    if (first && r.Befehl() == 46 && r.Block() == 0) {
        first = false;
        mine = HandleReconnect(c, r);
        return true;
    }
    if (first) {
        // A new client: both directions start at 0. Sessions without a
        // connection are forgotten, with their record locks.
        for (auto it = g_sessions.begin(); it != g_sessions.end();) {
            if ((*it)->conn) {
                ++it;
                continue;
            }
            ReleaseLocksOf(it->get());
            it = g_sessions.erase(it);
        }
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
        std::lock_guard<std::mutex> lock(g_mu);
        g_cur = mine ? mine : &scratch;
        if (!HandleRequest(c, r, mine, first))
            break;
    }
    std::lock_guard<std::mutex> lock(g_mu);
    if (mine && mine->conn == &c)
        mine->conn = nullptr;
    c.Close();
}

void PrintHex(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        std::printf("%02X", p[i]);
    std::printf("\n");
}

// The modes that print a known vector and end.
int PrintVector(std::string_view a)
{
    if (a == "--checksum-vector") {
        std::printf("SUM=%08X CRC=%08X\n", ByteSum(kPacket48 + 8, 40), Crc(kPacket48 + 8, 40));
        return 0;
    }
    if (a == "--scramble-vector") {
        uint8_t data[sizeof kScrambleVectorPlain];
        std::memcpy(data, kScrambleVectorPlain, sizeof data);
        if (!Scramble(data, sizeof data, kScrambleVectorHeader, kScrambleVectorSelector))
            return 1;
        PrintHex(data, sizeof data);
        return 0;
    }
    if (a.rfind("--ident=", 0) == 0) {
        const std::string path(a.substr(8));
        const size_t slash = path.rfind('/');
        std::vector<ServedFile> files;
        std::string err;
        if (slash == std::string::npos || !LoadFolder(path.substr(0, slash), files, err))
            return 1;
        const ServedFile* f = FindFile(files, path.substr(slash + 1));
        if (!f)
            return 1;
        PrintHex(f->ident.data(), f->ident.size());
        return 0;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2) {
        const int r = PrintVector(argv[1]);
        if (r >= 0)
            return r;
    }
    if (!ParseOptions(argc, argv)) {
        std::fprintf(stderr, "kv_testserver: bad option (--help lists them)\n");
        return 2;
    }
    std::string err;
    if (!g_opt.filesDir.empty() && !LoadFolder(g_opt.filesDir, g_files, err)) {
        std::fprintf(stderr, "kv_testserver: %s\n", err.c_str());
        return 2;
    }
    if (!g_opt.archiveDir.empty() && !LoadFolder(g_opt.archiveDir, g_documents, err)) {
        std::fprintf(stderr, "kv_testserver: %s\n", err.c_str());
        return 2;
    }
    if (!ListFits(ListedFiles())) {
        std::fprintf(stderr, "kv_testserver: too many files or names for the file list\n");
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
    if (!g_opt.tablesDir.empty()) {
        if (!g_tables.Load(g_opt.tablesDir, err)) {
            std::fprintf(stderr, "kv_testserver: %s\n", err.c_str());
            return 2;
        }
        g_serving = true;
    }
    const int ls = peers::ListenOnLoopback(g_opt.port, 4, "kv_testserver");
    if (ls < 0)
        return 2;
    if (g_opt.endWithInput)
        EndWithInput();
    // One thread per connection; the server ends after the idle time without a
    // connection, counted from the end of the last one (a wait that began
    // while connections were open does not count).
    std::vector<std::thread> threads;
    std::atomic<int> active{0};
    std::atomic<int64_t> lastEnd{0};
    const auto nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    lastEnd = nowMs();
    for (int served = 0; served < 10000;) {
        pollfd pfd{ls, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, IdlePollMs());
        if (ready < 0)
            continue;
        if (ready == 0) {
            if (active.load() == 0 && nowMs() - lastEnd.load() >= g_opt.idleMs)
                break;
            continue;
        }
        const int fd = ::accept(ls, nullptr, nullptr);
        if (fd < 0)
            continue;
        ++served;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++active;
        threads.emplace_back([fd, &active, &lastEnd, &nowMs] {
            Serve(fd);
            lastEnd = nowMs();
            --active;
        });
    }
    for (std::thread& t : threads)
        t.join();
    ::close(ls);
    if (g_log)
        std::fclose(g_log);
    return 0;
}
