// The test server's parts: its options, the sessions with their connections and
// packets, and what the login, file, table and lock handlers share.

#pragma once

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
#include <condition_variable>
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
#include "codepage.h"
#include "filesums.h"
#include "known_vectors.h"
#include "scramble.h"
#include "tabstore.h"
#include "wire.h"

namespace kvpeer::serve {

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
    int64_t sessionLimitMs = 120000;  // 0: a session without a connection lives on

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

extern const char kUsage[];
extern Options g_opt;
extern FILE* g_log;
extern uint64_t g_answers;  // answers sent over the run
extern uint64_t g_logins;   // login requests over the run
extern std::vector<ServedFile> g_files;
extern std::vector<ServedFile> g_documents;

// Content served for an extra list entry.
constexpr std::string_view kPlanted = "planted by the test server\r\n";

// The numbering that a reconnect resumes. A session ends with its logoff or
// when its connection stays down longer than the session limit; a reconnect
// must name the login identifier of its login (0 before the login was
// answered).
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
extern std::vector<uint8_t> g_spare;  // storage of an answer no longer kept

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
    // The command of each request taken lately, by block number, oldest
    // first: a reconnect that resumes below the next expected block may only
    // step back over requests that do not move the client's resume mark.
    std::deque<std::pair<uint32_t, uint8_t>> taken;
    int reconnecting = 0;  // reconnects waiting for its old connection to end
    std::deque<SentAnswer> sent;
    Transfer transfer;
    Connection* conn = nullptr;  // the connection it is served on, or none
    int64_t downSince = 0;       // on the session clock: when it lost its connection

    // The holder information of its record locks, from its login.
    uint16_t computerNr = 0;
    std::string computerName, userName;
    // The client's table numbers, each tied by the client's open to the table
    // it named, with the version of the table that the client's copy under
    // that number holds (0: nothing yet). Every request names tables by these
    // numbers, and every answer and notice to the client names them so.
    struct Bound {
        TableId table = 0;
        uint64_t known = 0;
    };
    std::map<uint16_t, Bound> tables;
    // The record locks its last storing transfer named per table (its lock
    // lists): each storing replaces the lists of the tables it names.
    std::map<TableId, std::vector<uint32_t>> listLocks;
    std::vector<uint8_t> stream;  // the data stream of the last access
    size_t streamSent = 0;
    struct Storing {
        bool active = false;
        std::vector<StoredTable> tables;
        std::vector<TableId> ids;  // the table of each entry
        uint64_t expected = 0;
        std::vector<uint8_t> data;
    } storing;
    // An access answered "in use" and waiting for the cancel, or (held) for
    // the table's holder to end its access.
    struct PendingAccess {
        bool active = false;
        uint8_t mode = 0;
        uint32_t block = 0;
        std::vector<uint16_t> tables;  // the client's numbers
        bool held = false;
        std::vector<TableId> ids;  // the table each number stood for when it was asked
    } pending;
};

extern std::mutex g_mu;
// Told when a connection's thread ends (a reconnect waits for the old one's).
extern std::condition_variable g_ended;
// The sessions, each from its first request to its logoff (once its
// connection ended) or to the end of the session limit.
extern std::list<std::unique_ptr<SessionState>> g_sessions;
extern SessionState* g_cur;
// The login identifiers of the sessions the limit ended, with the reason code
// that refuses their reconnect (status 3).
extern std::map<uint64_t, uint32_t> g_timedOut;
// The reason code of a session ended by the limit: "TimeOut und blockiert Tabelle".
constexpr uint32_t kReasonTimeOut = 33;
inline Session& Sess() { return g_cur->session; }
inline std::deque<SentAnswer>& Sent() { return g_cur->sent; }
inline Transfer& Xfer() { return g_cur->transfer; }

// The served tables (--tables) and their record locks: (table, record) -> the
// session that holds it through the lock command (12); the locks that a
// client's storing transfers name are its listLocks.
extern TableStore g_tables;
extern bool g_serving;
extern uint16_t g_tableLogins;  // logins given a computer number of their own
extern std::map<std::pair<TableId, uint32_t>, SessionState*> g_locks;
// The tables held in a lock or write access (modes 4 .. 9) and their holder:
// from the grant to the end of the holder's next complete storing transfer
// (its access end), its logoff or the end of its session. Another client's
// access to a held table is answered "in use" (7) and waits for the holder.
extern std::map<TableId, SessionState*> g_holds;
// A client's table numbers are below this.
constexpr uint32_t kTableNumberLimit = 260;
// The table a client's number stands for, or none when no open of the client
// gave the number a table.
std::optional<TableId> BoundTable(const SessionState& s, uint16_t number);
// The client's number for a table ("-" when none of its numbers stands for it).
std::string NumberText(const SessionState& s, TableId table);
// The first of a request's numbers that no longer stands for the table it
// stood for when the request was taken (`ids`, one per number): an open of
// the client since then tied it to another table or, refused, to none. A
// request taken in parts (a storing transfer) or answered later (a waiting
// access) is checked so before each later step.
std::optional<uint16_t> MovedNumber(const SessionState& s, const std::vector<uint16_t>& numbers,
                                    const std::vector<TableId>& ids);

extern std::vector<uint64_t> g_dropsDone;  // indexes of --drop-download knobs already used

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
extern std::map<std::pair<std::string, size_t>, PackedBlock> g_packedBlocks;

extern uint64_t g_accessAnswers;  // access answers over the run (--bad-tag)
extern uint64_t g_streamParts;    // stream parts over the run (--drop-stream)

constexpr uint8_t kCodeGranted = 1;
constexpr uint8_t kCodePackedPart = 0x20;
constexpr uint32_t kDescriptionStart = 40;
constexpr uint32_t kPartData = kMaxPacket - kHeader;

int IdlePollMs();
void Record(const std::string& line);

// ---- One connection ---------------------------------------------------------------

class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool Open() const { return fd_ >= 0 && !closed_; }
    // No more requests are read once those already received are taken: a
    // reconnect ends the connection it replaces this way.
    void ShutdownRead()
    {
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RD);
    }
    // Ends the connection both ways. Another session's thread may end it (a
    // grant or notice that found it broken) while its own thread still reads
    // from it: the descriptor stays ours until the connection's own thread is
    // done with it (the destructor), so that its number cannot go to a new
    // connection whose bytes that thread would then take.
    void Close()
    {
        if (fd_ >= 0 && !closed_.exchange(true))
            ::shutdown(fd_, SHUT_RDWR);
    }

    // Reads exactly n bytes; false on close, error or idle time-out. Whatever the
    // socket holds is read in one call and handed out from the buffer, so that a
    // request with its filler costs one read; when the socket is empty the
    // connection sleeps in the poll until bytes arrive (it takes no processor
    // time from a client on the same cores while it waits).
    bool ReadAll(uint8_t* p, size_t n)
    {
        size_t got = 0;
        while (got < n && Open()) {
            if (head_ == tail_) {
                head_ = tail_ = 0;
                ssize_t r = ::recv(fd_, in_.data(), in_.size(), MSG_DONTWAIT);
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
        while (off < n && Open()) {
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
        return Open();
    }

private:
    const int fd_;
    std::atomic<bool> closed_{false};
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

// ---- Requests -------------------------------------------------------------------------

struct Request {
    std::vector<uint8_t> bytes;  // the packet without its filler
    uint8_t Befehl() const { return bytes[kOffBefehl]; }
    uint8_t Code() const { return bytes[kOffCode]; }
    uint32_t Block() const { return LoadLE32(&bytes[kOffBlock]); }
    uint32_t Size() const { return uint32_t(bytes.size()); }
};

using Handler = void (*)(Connection&, const Request&);

// options.cpp
bool ParseOptions(int argc, char** argv);
bool Listed(const std::vector<std::string>& names, std::string_view name);
int FindBlockKnob(const std::vector<BlockKnob>& knobs, std::string_view name, uint64_t k);

// session.cpp
void EndWithInput();
// The session clock in milliseconds: the host's monotonic clock plus what the
// starting test moved it on by ("advance MS" on the standard input).
int64_t SessionClockMs();
// The thread that ends the sessions whose connection stayed down longer than
// the limit, at the moment the limit runs out on the session clock; stopped
// before the server ends.
void StartSessionTimer();
void StopSessionTimer();
bool SendPacket(Connection& c, const Out& o);
bool SendPacket(Connection& c, uint8_t befehl, uint8_t code, uint32_t fehlercode, uint32_t paketnummer,
                const uint8_t* payload, size_t payloadLen, bool mayPad);
void SendServerError(Connection& c, uint8_t type, uint8_t code, uint32_t fehlercode, const std::string& why);
std::string FieldText(const uint8_t* p, size_t field);
void PutText(uint8_t* p, size_t field, std::string_view s);
void Serve(int fd);

// login.cpp
void HandleLogoff(Connection& c, const Request& r);
void HandleLogEntry(Connection& c, const Request& r);
const std::vector<ServedFile>& ListedFiles();
void HandleLogin(Connection& c, const Request& r);

// files.cpp
void HandleGetFile(Connection& c, const Request& r);
void HandleArchive(Connection& c, const Request& r);

// tables.cpp
void HandleOpenTable(Connection& c, const Request& r);
void SendAccessAnswer(Connection& c, uint8_t mode, uint32_t request, const std::vector<uint16_t>& tables);
void HandleAccess(Connection& c, const Request& r);
void HandleCancel(Connection& c, const Request& r);
void HandleNextPart(Connection& c, const Request& r);
void HandleStore(Connection& c, const Request& r);

// locks.cpp
void ReleaseHoldsOf(SessionState* s);
void GrantWaiting();
void ReleaseLocksOf(SessionState* s);
std::vector<LockEntry> OthersLocks(TableId table, const SessionState* self);
void FillHolder(uint8_t* inUse, const SessionState& holder, uint16_t table);
void HandleLock(Connection& c, const Request& r);
void HandleRelease(Connection&, const Request& r);
void SendInUse(Connection& c, uint8_t mode, uint8_t code, uint32_t request, const uint8_t inUse[80]);
const SessionState* HeldByOther(const std::vector<uint16_t>& tables, const SessionState* self,
                                uint16_t* held = nullptr);
void GrantAccess(Connection& c, uint8_t mode, uint32_t request, const std::vector<uint16_t>& tables);

}  // namespace kvpeer::serve
