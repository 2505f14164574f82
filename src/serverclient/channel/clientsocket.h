// The server client's channels and its global state: connecting, sending with
// numbering, filler and pending writes, receiving with its checks and notices,
// waiting for answers (with the wait dialog), reconnecting, logging off and
// sending log entries. One source file per concept: clientsocket.cpp (the
// channel and its connect), send.cpp, receive.cpp, wait.cpp, reconnect.cpp,
// logoff.cpp (logoff and log entries), clientstate.cpp (state, buffers,
// start-up, the services for the base).
//
// One thread. Re-entrancy comes only from window messages dispatched while a
// wait pumps; nested sends and receives on a channel do nothing
// (SendStatus::kNotSent, ReceiveStatus::kNothing).
//
// Reporting level (`stufe`): below 1 failures are only returned; at 1 they are
// shown and the waits show cursor and dialog; at 2 a fatal failure also logs off
// and ends the process (with kErrorExitCode, never 0).
//
// Namespaces of the server client: the names that the protocol gives (the
// Server_ routines, CClientSocket, ServerPaketKopf, CRechnerNrMaske, the fields
// of channels and records) live in the global namespace under those names;
// everything of the library's own (records, statuses, helpers, constants) lives
// in namespace serverclient with English names.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/callcode/callcode.h"
#include "base/memory/memmanager.h"
#include "base/services/serverservices.h"
#include "base/strings/cstr.h"
#include "platform/network/socket.h"
#include "serverclient/channel/serverpacket.h"

namespace serverclient {

// What became of a packet handed to the send routine.
enum class SendStatus {
    kSent,        // written, or left pending (completed before the next send)
    kNotSent,     // the channel is not connected, or another send on it runs
    kFailed,      // the write failed and the connection could not be rebuilt
    kPumpFailed,  // the message pump failed while the write waited
};

// Whether a write may be left pending: the packet is then copied by the
// channel and completed before the channel's next send.
enum class Pending { kWait, kMayStayPending };
// Whether a request is followed by the filler of the filler table.
enum class Filler { kWith, kWithout };

// What one call of the receive routine found.
enum class ReceiveStatus {
    kAnswer,   // a complete answer (type below 150) lies at the start of the receive record
    kNothing,  // no complete answer yet: nothing arrived, or only notices
    kFailed,   // the connection broke and was not rebuilt, or a bad packet ended it
};

}  // namespace serverclient

class CClientSocket {
public:
    CClientSocket();
    virtual ~CClientSocket();
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;

    // The one slot of the channel's virtual table; does nothing.
    virtual void Notify(int) {}

    // Closes the socket when there is one (a pending write is given up).
    void Close();
    // Connects to Host:Port within the connect time limit: 0, or the Windows
    // error with the message filled.
    int Connect(CStr1000& msg);
    bool ConnectByName(platform::Socket s, const char* host, uint32_t port);

    // Sends one request (see Server_SendePaket). `packet` holds SizeInhalt bytes;
    // its Blocknummer, SizeWennAdd and checksums are written.
    serverclient::SendStatus Send(int stufe, uint8_t* packet, serverclient::Pending pending,
                                  serverclient::Filler filler);
    // Receives; with kAnswer the answer lies at the start of the receive record
    // (its length is its header's SizeInhalt). `msg` (when given) receives the
    // failure message.
    serverclient::ReceiveStatus Receive(int stufe, CStr1000* msg);

    // Fields, in the order of the channel record.
    platform::Socket Socket = platform::kInvalidSocket;
    uint8_t FuellPuffer[serverclient::kMaxPaddedLength] = {};
    uint32_t WiederaufsetzBlock = 0;
    uint32_t NaechsterSendeBlock = 0;
    uint32_t ZugriffsBlock = 0;
    uint32_t ErwarteterBlock = 0;
    uint32_t EmpfangsRest = 0;
    uint32_t FuellerGelesen = 0;
    uint32_t NaechsterPaketOffset = 0;
    uint32_t FuellerOffen = 0;
    uint64_t ServerKennung = 0;
    uint8_t LoginWert = 0;
    uint64_t LoginKennung = 0;
    uint8_t CloudZugang = 0;
    uint16_t PasswortArt = 0;
    CStr200 Host;
    uint32_t Port = serverclient::kDefaultPort;
    uint8_t DialogBestaetigt = 0;
    uint8_t* EmpfangsPuffer = nullptr;  // the receive record (owned by the client's state)
    int64_t LetzterEmpfang = 0;
    uint32_t AktiverSendePuffer = 0;
    platform::SocketOverlappedSend Overlapped;
    uint8_t SendeOffen = 0;
    // The pending write: the channel keeps its own copy of the packet's bytes
    // until the write completes, so the caller's buffer is free at once.
    std::vector<uint8_t> PendingPacket;
    uint32_t PendingWritten = 0;
    uint32_t PendingSizeInhalt = 0;
    uint32_t PendingLength = 0;
    uint8_t OffenRueckt = 0;
    uint8_t SendeBesetzt = 0;
    uint8_t EmpfangBesetzt = 0;
    uint8_t Verbunden = 0;
    uint8_t Angemeldet = 0;
    uint32_t KanalIndex = 0;
    // A logoff of the channel is running: a broken connection is not rebuilt.
    uint8_t LogoffRunning = 0;
    // The logoff running is quiet, after a failure whose box was shown: a
    // broken connection is given up whatever the channel keeps unconfirmed,
    // and the reconnect is never started.
    uint8_t QuietLogoffRunning = 0;

    // The packets written since the server last confirmed one (an answer names
    // the request it answers in its Paketnummer; the server takes requests in
    // order), each as written, block numbers without a gap. A reconnect that
    // the server refuses because it lacks requests (status 1) is asked again
    // from one block earlier, down to the oldest kept one; those from the block
    // it accepts on are written again behind the reconnect.
    struct SentPacket {
        uint32_t block = 0;
        std::vector<uint8_t> bytes;
    };
    std::deque<SentPacket> UnconfirmedSent;
    // Keeps a packet just numbered (`length` bytes as written).
    void KeepSent(const uint8_t* data, uint32_t length);
    // Forgets the packets numbered from `block` on (numbers taken back).
    void ForgetSentFrom(uint32_t block);
    // The server has every request up to `block`.
    void ConfirmSent(uint32_t block);
    // Whether a storing part (a change of tables) is among the kept packets
    // below `block`.
    bool KeepsChangeBelow(uint32_t block) const;

    // Clears the 32 bytes of block and receive counters.
    void ClearCounters();
    // Writes a packet again in full (after a reconnect), not left pending.
    serverclient::SendStatus SendAgain(int stufe, uint8_t* packet);

private:
    struct WriteState;
    struct Reception;
    // The outcome of one step of the send and receive routines.
    enum class Step {
        kNext,   // go on with the next step of this pass
        kAgain,  // start a new pass (write again, or receive again after a reconnect)
        kDone,   // the routine ends with the result noted in its state
    };

    serverclient::SendStatus SendeSchleife(int stufe, uint8_t* data, uint32_t padded, serverclient::Pending pending);
    Step StartWrite(WriteState& w, serverclient::Pending pending);
    Step LeavePending(WriteState& w);
    Step WaitForWrite(WriteState& w);
    Step AfterWriteError(WriteState& w, int stufe);
    Step WaitWhileBusy(WriteState& w, int stufe);
    Step RebuildAfterWrite(WriteState& w, int stufe, uint32_t callCode);
    bool Number(uint8_t* packet);
    void UndoNumber(bool movesMark);
    void MarkSent();

    void TakeLeftover(Reception& r);
    Step ReadWholePacket(Reception& r, int stufe, CStr1000* msg);
    void NoteFillerBehind(const Reception& r);
    serverclient::ReceiveStatus TakeNoticesBehindAnswer(int stufe, CStr1000* msg);
    serverclient::ReceiveStatus FatalEnd(int stufe, const std::string& text, CStr1000* msg);
    enum class ReadOutcome { kBytes, kClosed, kError };
    ReadOutcome ReadMore(uint32_t& have, uint32_t& fehler);
    Step Broken(Reception& r, int stufe, uint32_t fehler, CStr1000* msg, bool firstRead);
    bool CheckPacket(int stufe, const uint8_t* p, bool notice, CStr1000* msg);
    void ChangeNotice(const uint8_t* p, uint32_t size);
};

namespace serverclient {

// Time limits of our own (the protocol fixes none); the waits measure them with the
// platform's replaceable clock. Tests shorten them.
struct TimeLimits {
    uint32_t connectMs = 15'000;       // one connect, all addresses
    uint32_t sendStallMs = 60'000;     // a write that makes no progress
    uint32_t receiveStallMs = 60'000;  // a packet that stops arriving half-way
};

// Hooks into the table layers (open tables, out-of-band data); the defaults
// know no open table and ignore out-of-band data.
struct ClientHooks {
    bool (*tableOpen)(uint16_t table) = nullptr;                        // descriptor in use
    void (*outOfBand)(const uint8_t* packet, uint32_t size) = nullptr;  // one type-160 packet
};

}  // namespace serverclient

namespace serverclient {

// Wait dialog of the server client (template 32169): an upward service. The
// dialog framework lives above this library and installs the real one with
// SetWaitDisplay (which returns the one before); the default shows nothing.
// Tests install theirs with a ScopedWaitDisplay.
class WaitDisplay {
public:
    virtual ~WaitDisplay() = default;
    // Opens the dialog with text control 40644 (line1) and 40645 (line2, may be
    // null); false when it could not be opened.
    virtual bool Open(const char* line1, const char* line2)
    {
        (void)line1, (void)line2;
        return false;
    }
    // Offers the Cancel button (after a long wait).
    virtual void ShowCancel() {}
    virtual bool CancelPressed() { return false; }
    virtual void ResetCancel() {}
    virtual void Close() {}
};
// Installs `display` (null: the default) and returns the one installed before
// (null for the default).
WaitDisplay* SetWaitDisplay(WaitDisplay* display);

// Installs a wait display for its scope and puts the previous one back.
class ScopedWaitDisplay {
public:
    explicit ScopedWaitDisplay(WaitDisplay* display) : previous_(SetWaitDisplay(display)) {}
    ~ScopedWaitDisplay() { SetWaitDisplay(previous_); }
    ScopedWaitDisplay(const ScopedWaitDisplay&) = delete;
    ScopedWaitDisplay& operator=(const ScopedWaitDisplay&) = delete;

private:
    WaitDisplay* previous_;
};

// The last words of a fatal end of the server client (a box that says
// "Korvandi muß geschlossen werden", the answer "Nein" to trying again): an
// upward service. The program above this library installs what it must tidy
// before the process ends (the temporary files of a download under way, an
// open log's end line) with SetFatalEndHook, which returns the one installed
// before; the default does nothing. The process then ends with the error
// code (base::kErrorExitCode). Tests install theirs with a ScopedFatalEndHook.
class FatalEndHook {
public:
    virtual ~FatalEndHook() = default;
    // Runs once, on the thread that ends the process, after the box and the
    // logoff; must not show a box or wait on the server.
    virtual void LastWords() {}
};
// Installs `end` (null: the default) and returns the one installed before
// (null for the default).
FatalEndHook* SetFatalEndHook(FatalEndHook* end);

// Installs the last words for its scope and puts the previous ones back.
class ScopedFatalEndHook {
public:
    explicit ScopedFatalEndHook(FatalEndHook* end) : previous_(SetFatalEndHook(end)) {}
    ~ScopedFatalEndHook() { SetFatalEndHook(previous_); }
    ScopedFatalEndHook(const ScopedFatalEndHook&) = delete;
    ScopedFatalEndHook& operator=(const ScopedFatalEndHook&) = delete;

private:
    FatalEndHook* previous_;
};

// The global state of the client (one instance).
struct ClientState {
    CClientSocket channels[2];
    uint8_t Verbindungsstatus = 0;
    uint8_t ServerModus = 0;
    uint8_t KompressionAktiv = 0;
    uint8_t PufferAngelegt = 0;
    PtrRec sendBuffers[2];
    PtrRec compressionBuffer;
    uint8_t* sendData[2] = {nullptr, nullptr};  // owner variables of the blocks
    uint8_t* compressionData = nullptr;
    std::unique_ptr<uint8_t[]> receiveRecord;  // "SocketRec", from the heap
    uint8_t Entpackt = 0;
    uint32_t DatenOffset = 0;
    uint32_t DatenEmpfangen = 0;
    uint32_t DatenGesamt = 0;
    uint8_t LokalGewaehrt[260] = {};
    uint8_t AufServerGeaendert[260] = {};
    uint8_t showProgress = 0;
    uint32_t progressPosition = 0;
    int64_t LetzterSendezeitpunkt[2] = {0, 0};
    uint16_t RechnerNr = 0;  // Server_RechnerNr, from the login
    uint8_t SessionNr = 0;   // Server_SessionNr, from the login
    uint8_t ownDbAktiv = 0;
    uint8_t* dbAktiv = &ownDbAktiv;  // the framework's DB_Aktiv byte
    TimeLimits limits;
    ClientHooks hooks;
};
ClientState& ServerClient();

// Allocates the send and compression buffers from the memory manager and the
// receive record from the heap, once (the login's step). false when missing.
bool AllocateBuffers(CallCodeRec ctx);

// Expands the current answer when its Code carries `flagBit`: into the
// compression buffer (Entpackt 1), else it stays in the receive record
// (Entpackt 0). Returns a pointer to the answer to use, null on bad data.
const uint8_t* AnswerData(int channel, uint8_t flagBit);

// The 1,000-byte text field of a log entry: control characters dropped, line
// feeds to single blanks, at most 999 characters, zero-filled.
void LogEntryText(const char* text, uint8_t out[1000]);

// Whether server mode is on.
bool ServerModeOn();

// Server_WarteAufAntwort takes any answer of the command's type unless it is
// given the block number of the request that the answer must name.
inline constexpr uint32_t kAnyRequest = 0xFFFFFFFFu;

// The server client's services for the base: log entries, log-off and server
// mode, working on the channels above.
class ChannelServices : public base::ServerServices {
public:
    void Protokolleintrag(const char* text, const CallCodeRec& rec) override;
    void Abmelden() override;
    bool IstAktiv() override;
};
// Installs the channel services (one object for the process) and returns them.
ChannelServices& InstallServerClientChannelServices();

}  // namespace serverclient

// Start-up of the client: both channels reset, no buffers, no connection.
void Server_InitSockets();
// End of the process: the buffers go back; the receive record stays until exit.
void Server_ExitSockets();
void Server_FreiePuffer();

// kind 0 switches server mode on.
void Server_SetzeAktiv(int kind);

// Sends one request on a channel; see serverclient::SendStatus.
serverclient::SendStatus Server_SendePaket(int channel, int stufe, uint8_t* packet,
                                           serverclient::Pending pending = serverclient::Pending::kWait,
                                           serverclient::Filler filler = serverclient::Filler::kWith);
// Completes a pending write of the channel before its next send: kSent when
// nothing is pending or the write completed (or was sent again after a
// reconnect), else kFailed.
serverclient::SendStatus Server_SendeRest(int channel, int stufe);
// Waits for the answer to the request just sent: its SizeInhalt (the answer lies
// at the start of the channel's receive record), or nothing when the wait failed.
// The answer must be of the command's own type (49 for 100 and 49); other answers
// are logged and dropped. With anfrageBlock other than kAnyRequest the answer's
// Paketnummer must name that request too.
std::optional<uint32_t> Server_WarteAufAntwort(int channel, int stufe, uint8_t befehl, uint64_t chain,
                                               uint32_t anfrageBlock = serverclient::kAnyRequest);

// Rebuilds a broken channel and resumes its numbering with the server; the
// boxes it shows carry `callCode`, the call site of the broken send or receive.
// True when the server accepted: `blockOut` holds the answer's Blocknummer.
bool Server_Verbindungswiederaufbau(int channel, uint32_t callCode, int stufe, CStr1000* msg, uint32_t fehler,
                                    uint32_t& blockOut);

void Server_KanalAbmelden(int channel);
void Server_AbmeldenClient();
void Server_ProtokolleintragGeschuetzt(const char* text, const CallCodeRec& rec);
void Server_SendeProtokolleintrag(const char* text, const CallCodeRec& rec);
// The log entry of a long wait for the server (an answer, an access in use):
// sent as Server_SendeProtokolleintrag, but also while the server call that
// waits keeps the connection status at 1. The wait sends nothing else then, so
// the entry cannot come between a request and its parts; a data stream being
// received still keeps it out, a nested send is still refused.
void Server_SendeWarteProtokolleintrag(const char* text, const CallCodeRec& rec);
