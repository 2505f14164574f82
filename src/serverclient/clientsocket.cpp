#include "serverclient/clientsocket.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "base/callcode/guards.h"
#include "base/messages/message.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "serverclient/callcodes_serverclient.h"
#include "serverclient/channelrecords.h"
#include "serverclient/messagetext.h"

using namespace serverclient;

namespace {

WaitDisplay g_noDisplay;
WaitDisplay* g_display = &g_noDisplay;

constexpr std::chrono::microseconds kPoll{500};

int64_t NowMs() { return platform::QueryPerformanceCounter() / (platform::QueryPerformanceFrequency() / 1000); }

void CopyMessage(CStr1000* msg, const std::string& text)
{
    if (msg)
        msg->Assign(text.c_str());
}

CallCodeRec Rec(uint32_t code, uint64_t chain = 0)
{
    return CallCodeRec::CallCodeRec_CodeOnly(chain ? DB_GiveCode2(code, chain) : DB_GiveCode(code));
}

bool Pump(uint8_t* dispatched = nullptr) { return ServerClient_PumpMessages(dispatched); }

[[noreturn]] void EndProcess() { platform::ExitProcess(kErrorExitCode); }

// Nothing to read yet.
bool NothingThere(uint32_t e) { return e == platform::kWsaEwouldblock || e == platform::kErrIoIncomplete; }

// Closes the wait dialog and the wait cursor of a scope on every way out.
struct DisplayScope {
    bool open = false;
    bool cursor = false;
    ~DisplayScope()
    {
        if (open)
            g_display->Close();
        if (cursor)
            EndWaitCursor();
    }
    void Cursor()
    {
        if (!cursor && !Messages().waitCursorBusy) {
            BeginWaitCursor();
            cursor = true;
        }
    }
};

// Asks whether to end the program when the open wait dialog's Cancel was pressed.
void CheckCancel(DisplayScope& scope)
{
    if (!scope.open || !g_display->CancelPressed())
        return;
    if (AskYesNo("Wollen Sie das Programm abbrechen")) {
        g_display->Close();
        scope.open = false;
        EndProcess();
    }
    g_display->ResetCancel();
}

}  // namespace

namespace serverclient {

WaitDisplay* SetWaitDisplay(WaitDisplay* display)
{
    WaitDisplay* previous = g_display == &g_noDisplay ? nullptr : g_display;
    g_display = display ? display : &g_noDisplay;
    return previous;
}

ClientState& ServerClient()
{
    static ClientState state;
    return state;
}

}  // namespace serverclient

// --- Channel ------------------------------------------------------------------

// The outcome of one step of the send and receive routines.
enum class CClientSocket::Step {
    kNext,   // go on with the next step of this pass
    kAgain,  // start a new pass (write again, or receive again after a reconnect)
    kDone,   // the routine ends with the result noted in its state
};

CClientSocket::CClientSocket() = default;

CClientSocket::~CClientSocket() { Close(); }

void CClientSocket::Close()
{
    if (Overlapped.Pending())
        Overlapped.Cancel();
    SendeOffen = 0;
    PendingPacket.clear();
    if (Socket != platform::kInvalidSocket)
        platform::SocketClose(Socket);
    Socket = platform::kInvalidSocket;
}

void CClientSocket::ClearCounters()
{
    WiederaufsetzBlock = NaechsterSendeBlock = ZugriffsBlock = ErwarteterBlock = 0;
    EmpfangsRest = FuellerGelesen = NaechsterPaketOffset = FuellerOffen = 0;
}

bool CClientSocket::ConnectByName(platform::Socket s, const char* host, uint32_t port)
{
    return platform::SocketConnectByName(s, host, port, std::chrono::milliseconds(ServerClient().limits.connectMs));
}

int CClientSocket::Connect(CStr1000& msg)
{
    Close();
    const char* create =
        "Korvandi konnte die Verbindung zum Korvandi-Datenbankserver-Programm nicht aufbauen (Funktion %3), Fehler "
        "Nr. %1\n\nWindows-Fehlerbeschreibung: %2";
    platform::Socket s = platform::SocketCreate(platform::SocketFamily::IPv4);
    if (s == platform::kInvalidSocket) {
        uint32_t e = platform::GetLastError();
        msg.Assign(Substitute(create, {Decimal(e), SystemText(e), "Create Socket"}).c_str());
        return int(e);
    }
    auto ioctlFailed = [&]() {
        uint32_t e = platform::GetLastError();
        msg.Assign(Substitute(create, {Decimal(e), SystemText(e), "Socket IOCtl"}).c_str());
        platform::SocketClose(s);
        return int(e);
    };
    if (!platform::SocketSetNonBlocking(s, false))
        return ioctlFailed();
    const int64_t start = NowMs();
    while (!ConnectByName(s, Host.GetText(), Port)) {
        uint32_t e = platform::GetLastError();
        if (e == platform::kWsaEwouldblock && NowMs() - start < int64_t(ServerClient().limits.connectMs)) {
            platform::Sleep(1);
            continue;
        }
        std::string t = Substitute(
            "Korvandi konnte die Verbindung zum Korvandi-Datenbankserver-Programm nicht aufbauen (Funktion: Socket "
            "Connect, Protokoll: TCP, Port Nr.: %1, Zieladresse: %2, Fehler Nr. %3)\n\nWindows-Fehlerbeschreibung: %4",
            {Decimal(Port), Host.GetText(), Decimal(e), SystemText(e)});
        if (e == platform::kWsaEinval)
            t += "\n\nErgänzung von Korvandi: Bitte prüfen Sie, ob die angegebene Portnummer und die Zieladresse mit "
                 "den Angaben im Server-Fenster übereinstimmen und daß die Zieladresse den richtigen Computer "
                 "anspricht. Tragen Sie ggf. die richtiger Adresse mit 'ServerIP=' in die Datei Netz.Ini oder im "
                 "Korvandi-Datenbankserver-Administrationsdialog ein.";
        else if (e == platform::kWsaEconnreset || e == platform::kWsaEtimedout || e == platform::kWsaEconnrefused)
            t += "\n\nErgänzung von Korvandi: Vermutliche Ursache ist: Das Korvandi-Datenbankserver-Programm "
                 "('KorvandiServer.exe') wird nicht ausgeführt. Bitte kontrollieren Sie dies auf Ihrem Server. "
                 "Ansonsten verhindert ein Schutzprogramm (Firewall) den Zugriff.";
        msg.Assign(t.c_str());
        platform::SocketClose(s);
        return int(e);
    }
    if (!platform::SocketSetNonBlocking(s, true))
        return ioctlFailed();
    platform::SocketSetNoDelay(s, true);
    platform::SocketSetKeepAlive(s, true);
    platform::SocketSetLinger(s, true, 0);
    platform::SocketSetSendBufferSize(s, int(2 * kMaxPacketSize));
    platform::SocketSetReceiveBufferSize(s, 1'181'098);
    Socket = s;
    return 0;
}

// --- Sending ----------------------------------------------------------------------

// Gives the packet the channel's next block number; true when it moves the
// resume mark.
bool CClientSocket::Number(uint8_t* packet)
{
    ServerPaketKopf& k = ServerPaketKopf::At(packet);
    k.SetBlocknummer(NaechsterSendeBlock);
    ++NaechsterSendeBlock;
    const bool movesMark = MovesResumeMark(k.Befehl());
    if (movesMark)
        WiederaufsetzBlock = NaechsterSendeBlock;
    return movesMark;
}

// Takes back the number of a packet that did not go out whole.
void CClientSocket::UndoNumber(bool movesMark)
{
    --NaechsterSendeBlock;
    if (movesMark || NaechsterSendeBlock < WiederaufsetzBlock)
        WiederaufsetzBlock = NaechsterSendeBlock;
}

void CClientSocket::MarkSent()
{
    ServerClient().LetzterSendezeitpunkt[KanalIndex & 1] = platform::QueryPerformanceCounter();
}

// The state of one packet's write loop.
struct CClientSocket::WriteState {
    WriteState(uint8_t* d, uint32_t n) : data(d), padded(n) {}

    uint8_t* data;    // the packet, with its filler when it has one
    uint32_t padded;  // bytes to write
    uint32_t written = 0;
    uint32_t fehler = 0;  // the error of the last write
    int busyPasses = 0;
    int netnameRetries = 0;
    int64_t lastProgress = NowMs();
    DisplayScope scope;
    SendStatus result = SendStatus::kFailed;

    Step Finish(SendStatus s)
    {
        result = s;
        return Step::kDone;
    }
};

// One write of the rest of the packet: complete at once, left pending, or waited
// for. kNext with the error noted when it did not complete.
CClientSocket::Step CClientSocket::StartWrite(WriteState& w, Pending pending)
{
    const uint32_t before = w.written;
    if (Overlapped.Start(Socket, w.data + w.written, w.padded - w.written)) {
        MarkSent();
        return w.Finish(SendStatus::kSent);
    }
    w.fehler = platform::GetLastError();
    Step s = Step::kNext;
    if (w.fehler == platform::kErrIoPending)
        s = pending == Pending::kMayStayPending ? LeavePending(w) : WaitForWrite(w);
    else
        w.written = uint32_t(w.written + Overlapped.Transferred());
    if (s == Step::kNext && w.written > before)
        w.lastProgress = NowMs();
    return s;
}

// A write that may stay pending: the channel keeps its own copy of the rest
// until the write completes.
CClientSocket::Step CClientSocket::LeavePending(WriteState& w)
{
    const uint32_t already = uint32_t(w.written + Overlapped.Transferred());
    Overlapped.Cancel();
    const ServerPaketKopf& k = ServerPaketKopf::At(w.data);
    PendingPacket.assign(w.data, w.data + w.padded);
    PendingSizeInhalt = k.SizeInhalt();
    PendingLength = w.padded;
    OffenRueckt = MovesResumeMark(k.Befehl());
    if (Overlapped.Start(Socket, PendingPacket.data() + already, w.padded - already)) {
        PendingPacket.clear();
        MarkSent();
        return w.Finish(SendStatus::kSent);
    }
    w.fehler = platform::GetLastError();
    if (w.fehler == platform::kErrIoPending) {
        PendingWritten = already;
        SendeOffen = 1;
        return w.Finish(SendStatus::kSent);
    }
    w.written = uint32_t(already + Overlapped.Transferred());
    PendingPacket.clear();
    return Step::kNext;
}

// Waits for the pending rest, pumping, until it is written, fails or stalls.
CClientSocket::Step CClientSocket::WaitForWrite(WriteState& w)
{
    for (;;) {
        if (Overlapped.Complete(true, std::chrono::milliseconds(1))) {
            w.written = uint32_t(w.written + Overlapped.Transferred());
            MarkSent();
            return w.Finish(SendStatus::kSent);
        }
        w.fehler = platform::GetLastError();
        if (w.fehler != platform::kErrIoIncomplete)
            break;
        if (!Pump())
            return w.Finish(SendStatus::kPumpFailed);
        CheckCancel(w.scope);
        if (NowMs() - w.lastProgress > int64_t(ServerClient().limits.sendStallMs)) {
            w.fehler = platform::kWsaEtimedout;
            break;
        }
    }
    w.written = uint32_t(w.written + Overlapped.Transferred());
    if (Overlapped.Pending())
        Overlapped.Cancel();
    return Step::kNext;
}

// After a write that did not complete: the network name is tried again, a broken
// connection is rebuilt, a busy socket is waited for.
CClientSocket::Step CClientSocket::AfterWriteError(WriteState& w, int stufe)
{
    platform::Sleep(1);
    if (!Pump())
        return w.Finish(SendStatus::kPumpFailed);
    if (w.fehler == ERROR_NETNAME_DELETED && w.netnameRetries < 10) {
        ++w.netnameRetries;
        platform::Sleep(10);
        if (!Pump())
            return w.Finish(SendStatus::kPumpFailed);
        return Step::kAgain;
    }
    bool rebuild = false;
    uint32_t callCode = kCC_ReconnectAfterWriteError;
    if (w.fehler == platform::kWsaEconnaborted || w.fehler == platform::kWsaEconnreset) {
        rebuild = true;
        callCode = kCC_ReconnectAfterWrite;
    } else if (w.fehler == platform::kErrIoPending || w.fehler == platform::kWsaEwouldblock ||
               (w.fehler == platform::kWsaEnobufs && Verbunden && w.busyPasses <= 1000)) {
        rebuild = false;  // busy
    } else {
        rebuild = Verbunden != 0;
    }
    if (!rebuild && Verbunden && NowMs() - w.lastProgress > int64_t(ServerClient().limits.sendStallMs)) {
        // A write that makes no progress for too long counts as a broken connection.
        rebuild = true;
        w.fehler = platform::kWsaEtimedout;
    }
    return rebuild ? RebuildAfterWrite(w, stufe, callCode) : WaitWhileBusy(w, stufe);
}

// A busy socket: pump (with the wait cursor after ten passes) and write again.
CClientSocket::Step CClientSocket::WaitWhileBusy(WriteState& w, int stufe)
{
    if (!Verbunden)
        return w.Finish(SendStatus::kNotSent);
    if (++w.busyPasses >= 11 && stufe >= 1)
        w.scope.Cursor();
    uint8_t dispatched = 0;
    if (!Pump(&dispatched))
        return w.Finish(SendStatus::kPumpFailed);
    if (!dispatched) {
        platform::Sleep(1);
        if (!Pump())
            return w.Finish(SendStatus::kPumpFailed);
    }
    CheckCancel(w.scope);
    return Step::kAgain;
}

// A broken connection: rebuilt, then the packet counts as sent when all of it
// had gone out, or it is numbered again from the resume mark and written anew.
CClientSocket::Step CClientSocket::RebuildAfterWrite(WriteState& w, int stufe, uint32_t callCode)
{
    ServerPaketKopf& k = ServerPaketKopf::At(w.data);
    const uint32_t size = k.SizeInhalt();
    const bool movesMark = MovesResumeMark(k.Befehl());
    if (w.written < size)
        UndoNumber(movesMark);
    uint32_t block = 0;
    if (!Server_Verbindungswiederaufbau(int(KanalIndex), callCode, stufe, nullptr, w.fehler, block))
        return w.Finish(SendStatus::kFailed);
    ErwarteterBlock = block + 1;
    if (w.written >= size) {
        MarkSent();
        return w.Finish(SendStatus::kSent);
    }
    k.SetBlocknummer(WiederaufsetzBlock);
    NaechsterSendeBlock = WiederaufsetzBlock + 1;
    if (movesMark)
        WiederaufsetzBlock = NaechsterSendeBlock;
    SealPacket(w.data);
    w.written = 0;
    w.lastProgress = NowMs();
    return Step::kAgain;
}

// Writes `padded` bytes from `data` (a packet that starts with its header).
SendStatus CClientSocket::SendeSchleife(int stufe, uint8_t* data, uint32_t padded, Pending pending)
{
    WriteState w(data, padded);
    for (;;) {
        Step s = StartWrite(w, pending);
        if (s == Step::kNext)
            s = AfterWriteError(w, stufe);
        if (s == Step::kDone)
            return w.result;
    }
}

SendStatus CClientSocket::Send(int stufe, uint8_t* packet, Pending pending, Filler filler)
{
    if (SendeBesetzt)
        return SendStatus::kNotSent;
    CByteSetObj busy(&SendeBesetzt, 1);
    CByteSetObj status(&ServerClient().Verbindungsstatus, 1);
    if (Socket == platform::kInvalidSocket)
        return SendStatus::kNotSent;
    if (const SendStatus rest = Server_SendeRest(int(KanalIndex), stufe); rest != SendStatus::kSent)
        return rest;
    if (Socket == platform::kInvalidSocket)
        return SendStatus::kNotSent;
    ServerPaketKopf& k = ServerPaketKopf::At(packet);
    const uint32_t size = k.SizeInhalt();
    if (size < ServerPaketKopf::kSize || size > kMaxPacketSize)
        return SendStatus::kFailed;
    Number(packet);
    const uint32_t padded = filler == Filler::kWithout ? size : PaddedLength(size);
    k.SetSizeWennAdd(uint16_t(padded - size));
    SealPacket(packet);
    uint8_t* data = packet;
    if (padded > size) {
        std::memcpy(FuellPuffer, packet, size);
        std::memset(FuellPuffer + size, 0, padded - size);
        data = FuellPuffer;
    }
    return SendeSchleife(stufe, data, padded, pending);
}

SendStatus CClientSocket::SendAgain(int stufe, uint8_t* packet)
{
    return SendeSchleife(stufe, packet, ServerPaketKopf::At(packet).SizeInhalt(), Pending::kWait);
}

SendStatus Server_SendePaket(int channel, int stufe, uint8_t* packet, Pending pending, Filler filler)
{
    CLevelSetObj level;
    return ServerClient().channels[channel & 1].Send(stufe, packet, pending, filler);
}

SendStatus Server_SendeRest(int channel, int stufe)
{
    ClientState& st = ServerClient();
    CClientSocket& ch = st.channels[channel & 1];
    if (!ch.SendeOffen)
        return SendStatus::kSent;
    DisplayScope scope;
    uint32_t fehler = 0;
    bool done = false;
    int64_t lastProgress = NowMs();
    size_t lastTransferred = ch.Overlapped.Transferred();
    for (;;) {
        if (ch.Overlapped.Complete(true, std::chrono::milliseconds(1))) {
            done = true;
            break;
        }
        fehler = platform::GetLastError();
        if (fehler != platform::kErrIoIncomplete)
            break;
        if (!Pump())
            return SendStatus::kPumpFailed;
        if (ch.Overlapped.Transferred() != lastTransferred) {
            lastTransferred = ch.Overlapped.Transferred();
            lastProgress = NowMs();
        } else if (NowMs() - lastProgress > int64_t(st.limits.sendStallMs)) {
            fehler = platform::kWsaEtimedout;
            ch.Overlapped.Cancel();
            break;
        }
    }
    ch.SendeOffen = 0;
    const uint32_t total = uint32_t(ch.PendingWritten + ch.Overlapped.Transferred());
    std::vector<uint8_t> packet;
    packet.swap(ch.PendingPacket);
    if (done) {
        st.LetzterSendezeitpunkt[channel & 1] = platform::QueryPerformanceCounter();
        return SendStatus::kSent;
    }
    if (packet.size() < ServerPaketKopf::kSize)
        return SendStatus::kFailed;
    const uint32_t size = ch.PendingSizeInhalt;
    if (total < size) {
        --ch.NaechsterSendeBlock;
        if (ch.OffenRueckt || ch.NaechsterSendeBlock < ch.WiederaufsetzBlock)
            ch.WiederaufsetzBlock = ch.NaechsterSendeBlock;
    }
    uint32_t block = 0;
    if (!Server_Verbindungswiederaufbau(channel, kCC_ReconnectAfterWrite, stufe, nullptr, fehler, block))
        return SendStatus::kFailed;
    ch.ErwarteterBlock = block + 1;
    if (total >= size)
        return SendStatus::kSent;
    // Sent again in full, without filler, before the caller's packet.
    ServerPaketKopf& k = ServerPaketKopf::At(packet.data());
    k.SetBlocknummer(ch.WiederaufsetzBlock);
    ch.NaechsterSendeBlock = ch.WiederaufsetzBlock + 1;
    if (ch.OffenRueckt)
        ch.WiederaufsetzBlock = ch.NaechsterSendeBlock;
    k.SetSizeWennAdd(0);
    SealPacket(packet.data());
    return ch.SendAgain(stufe, packet.data());
}

// --- Receiving ----------------------------------------------------------------

// One call's view of the receive record: the bytes in it and the size of the
// packet at its start.
struct CClientSocket::Reception {
    uint32_t have = 0;
    uint32_t size = 0;
    ReceiveStatus result = ReceiveStatus::kFailed;

    Step Finish(ReceiveStatus s)
    {
        result = s;
        return Step::kDone;
    }
};

ReceiveStatus CClientSocket::FatalEnd(int stufe, const std::string& text, CStr1000* msg)
{
    if (stufe >= 1) {
        ServerClient().Verbindungsstatus = 2;
        ShowErrorBox(text.c_str(), Rec(kCC_ReceiveError), 0, 0);
    }
    CopyMessage(msg, text);
    Server_KanalAbmelden(int(KanalIndex));
    if (stufe >= 2) {
        Server_AbmeldenClient();
        EndProcess();
    }
    return ReceiveStatus::kFailed;
}

// One read into the receive record behind `have` bytes; filler still owed is
// dropped from the front of what arrives. The raw count read, 0 on an orderly
// close, -1 with `fehler` on an error.
int CClientSocket::ReadMore(uint32_t& have, uint32_t& fehler)
{
    const uint32_t room = kMaxPacketSize - have;
    if (room == 0)
        return -1;
    int r = platform::SocketReceive(Socket, EmpfangsPuffer + have, room);
    LetzterEmpfang = platform::QueryPerformanceCounter();
    if (r < 0) {
        fehler = platform::GetLastError();
        return -1;
    }
    if (r == 0)
        return 0;
    const uint32_t drop = std::min<uint32_t>(FuellerOffen, uint32_t(r));
    if (drop)
        std::memmove(EmpfangsPuffer + have, EmpfangsPuffer + have + drop, uint32_t(r) - drop);
    FuellerOffen -= drop;
    FuellerGelesen = drop;
    have += uint32_t(r) - drop;
    return r;
}

// Bytes of a later packet left from the last call move to the start of the
// receive record.
void CClientSocket::TakeLeftover(Reception& r)
{
    if (NaechsterPaketOffset && EmpfangsRest) {
        std::memmove(EmpfangsPuffer, EmpfangsPuffer + NaechsterPaketOffset, EmpfangsRest);
        r.have = EmpfangsRest;
    }
    NaechsterPaketOffset = 0;
    EmpfangsRest = 0;
}

// A broken connection while receiving: rebuilt when the channel is connected
// (kAgain: receive again from the start), else the failure message.
CClientSocket::Step CClientSocket::Broken(Reception& r, int stufe, uint32_t fehler, CStr1000* msg, bool firstRead)
{
    if (Verbunden && !LogoffRunning) {
        EmpfangsRest = r.have;
        uint32_t block = 0;
        if (Server_Verbindungswiederaufbau(int(KanalIndex), kCC_ReconnectAfterRead, stufe, msg, fehler, block)) {
            ErwarteterBlock = block + 1;
            return Step::kAgain;
        }
    } else if (firstRead) {
        return r.Finish(ReceiveStatus::kFailed);
    }
    std::string t;
    if (firstRead)
        t = Substitute("Windows meldet einen Fehler beim Empfang eines Datenpaketes (1), Rest=%1, Fehler Nr. %2",
                       {Decimal(EmpfangsRest), std::to_string(int32_t(fehler))}) +
            "\n\nGrund: " + SystemText(fehler);
    else
        t = "Windows meldet einen Fehler beim Empfang eines Datenpaketes, Fehler Nr." + std::to_string(int32_t(fehler));
    if (stufe >= 1 && Socket != platform::kInvalidSocket) {
        ServerClient().Verbindungsstatus = firstRead ? 1 : 2;
        ShowErrorBox(t.c_str(), Rec(kCC_ReceiveError), 0, 0);
    }
    CopyMessage(msg, t);
    return r.Finish(ReceiveStatus::kFailed);
}

// Reads until a whole packet lies at the start of the receive record (kNext).
// kDone when nothing came, or on a failure; kAgain after a rebuilt connection.
CClientSocket::Step CClientSocket::ReadWholePacket(Reception& r, int stufe, CStr1000* msg)
{
    bool firstRead = true;
    int64_t lastProgress = NowMs();
    for (;;) {
        if (r.have >= ServerPaketKopf::kSize) {
            const ServerPaketKopf& k = ServerPaketKopf::At(EmpfangsPuffer);
            r.size = k.SizeInhalt();
            if (r.size < ServerPaketKopf::kSize || r.size > kMaxPacketSize) {
                const std::string t = Substitute(
                    "Vom Korvandi-Datenbankserver-Programm wurde ein Datenpaket mit ungültiger Längenangabe "
                    "empfangen. Korvandi muß geschlossen werden. SizeInhalt=%1, SizeUnkompr=%2, SizeWennAdd=%3, "
                    "Befehl=%4, Code=%5",
                    {Decimal(k.SizeInhalt()), Decimal(k.SizeUnkompr()), Decimal(k.SizeWennAdd()), Decimal(k.Befehl()),
                     Decimal(k.Code())});
                return r.Finish(FatalEnd(stufe, t, msg));
            }
            if (r.have >= r.size)
                return Step::kNext;
        }
        if (!firstRead && !Pump())
            return r.Finish(ReceiveStatus::kFailed);
        uint32_t fehler = 0;
        const int n = ReadMore(r.have, fehler);
        if (n > 0) {
            lastProgress = NowMs();
            firstRead = false;
            continue;
        }
        if (n < 0 && NothingThere(fehler)) {
            if (firstRead && r.have == 0)
                return r.Finish(ReceiveStatus::kNothing);
            firstRead = false;
            if (NowMs() - lastProgress <= int64_t(ServerClient().limits.receiveStallMs)) {
                platform::SocketWait(Socket, platform::kSocketReadable, kPoll);
                continue;
            }
            // A packet that stopped arriving half-way counts as a broken connection.
            fehler = platform::kWsaEtimedout;
        } else if (n == 0) {
            // An orderly close by the server is a broken connection, never an endless wait.
            fehler = platform::kWsaEconnreset;
        }
        return Broken(r, stufe, fehler, msg, firstRead && r.have == 0);
    }
}

// Where the bytes behind the packet begin, without its filler; filler that has
// not arrived yet is dropped from the next read.
void CClientSocket::NoteFillerBehind(const Reception& r)
{
    const uint32_t filler = ServerPaketKopf::At(EmpfangsPuffer).SizeWennAdd();
    const uint32_t behind = r.have - r.size;
    FuellerOffen = 0;
    if (behind >= filler) {
        EmpfangsRest = behind - filler;
        NaechsterPaketOffset = EmpfangsRest ? r.size + filler : 0;
    } else {
        FuellerOffen = filler - behind;
    }
}

void CClientSocket::ChangeNotice(const uint8_t* p, uint32_t size)
{
    ClientState& st = ServerClient();
    const uint32_t n = std::min<uint32_t>((size - ServerPaketKopf::kSize) / 2, 260);
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t t = platform::LoadLE16(p + ServerPaketKopf::kSize + 2 * i);
        if (t > 259)
            break;
        st.AufServerGeaendert[t] = 1;
    }
}

// Checks SUM, CRC and the block number of a received packet; a good packet
// counts ErwarteterBlock up. false: the fatal end ran.
bool CClientSocket::CheckPacket(int stufe, const uint8_t* p, bool notice, CStr1000* msg)
{
    const char* sum = notice ? "Das Korvandi-Datenbankserver-Programm meldet den Empfang eines Datenpakets mit "
                               "ungültiger Prüfsumme (SUM). Korvandi muß geschlossen werden."
                             : "Vom Korvandi-Datenbankserver-Programm wurde ein Datenpaket mit ungültiger Prüfsumme "
                               "(SUM) empfangen. Korvandi muß geschlossen werden.";
    const char* crc = notice ? "Das Korvandi-Datenbankserver-Programm meldet den Empfang eines Datenpakets mit "
                               "ungültiger Prüfsumme (CRC). Korvandi muß geschlossen werden."
                             : "Vom Korvandi-Datenbankserver-Programm wurde ein Datenpaket mit ungültiger Prüfsumme "
                               "(CRC) empfangen. Korvandi muß geschlossen werden.";
    const char* blk = notice ? "Das Korvandi-Datenbankserver-Programm meldet den Empfang eines Datenpakets mit "
                               "ungültiger Blocknummer. Korvandi muß geschlossen werden. Soll="
                             : "Vom Korvandi-Datenbankserver-Programm wurde ein Datenpaket mit ungültiger Blocknummer "
                               "empfangen. Korvandi muß geschlossen werden. Soll=";
    const PacketSums sums = CheckPacketSums(p);
    if (sums != PacketSums::kGood) {
        FatalEnd(stufe, sums == PacketSums::kSumWrong ? sum : crc, msg);
        return false;
    }
    const uint32_t nummer = ServerPaketKopf::At(p).Blocknummer();
    if (nummer != ErwarteterBlock) {
        const std::string t = std::string(blk) + Decimal(ErwarteterBlock) + " Ist=" + Decimal(nummer);
        ErwarteterBlock = WiederaufsetzBlock = NaechsterSendeBlock = 1;
        FatalEnd(stufe, t, msg);
        return false;
    }
    ++ErwarteterBlock;
    return true;
}

// Notices right behind an answer are taken in the same call; the answer stays
// at the start of the receive record.
ReceiveStatus CClientSocket::TakeNoticesBehindAnswer(int stufe, CStr1000* msg)
{
    while (NaechsterPaketOffset && EmpfangsRest >= ServerPaketKopf::kSize) {
        const uint8_t* n = EmpfangsPuffer + NaechsterPaketOffset;
        const ServerPaketKopf& k = ServerPaketKopf::At(n);
        const uint32_t nsize = k.SizeInhalt();
        if (nsize < ServerPaketKopf::kSize || nsize > kMaxPacketSize || EmpfangsRest < nsize)
            break;
        if (k.Befehl() < kTypeNotice || k.Befehl() >= kTypeOutOfBand)
            break;
        if (!CheckPacket(stufe, n, true, msg))
            return ReceiveStatus::kFailed;
        if (k.Befehl() == kTypeChangeNotice)
            ChangeNotice(n, nsize);
        const uint32_t whole = nsize + k.SizeWennAdd();
        if (EmpfangsRest >= whole) {
            NaechsterPaketOffset += whole;
            EmpfangsRest -= whole;
        } else {
            FuellerOffen = whole - EmpfangsRest;
            EmpfangsRest = 0;
        }
        if (EmpfangsRest == 0)
            NaechsterPaketOffset = 0;
    }
    return ReceiveStatus::kAnswer;
}

ReceiveStatus CClientSocket::Receive(int stufe, CStr1000* msg)
{
    if (EmpfangBesetzt)
        return ReceiveStatus::kNothing;
    CByteSetObj busy(&EmpfangBesetzt, 1);
    CByteSetObj status(&ServerClient().Verbindungsstatus, 1);
    if (!EmpfangsPuffer || Socket == platform::kInvalidSocket)
        return ReceiveStatus::kFailed;
    ClientState& st = ServerClient();
    for (;;) {
        Reception r;
        TakeLeftover(r);
        const Step s = ReadWholePacket(r, stufe, msg);
        if (s == Step::kAgain)
            continue;
        if (s == Step::kDone)
            return r.result;
        NoteFillerBehind(r);
        if (!CheckPacket(stufe, EmpfangsPuffer, false, msg))
            return ReceiveStatus::kFailed;
        const ServerPaketKopf& k = ServerPaketKopf::At(EmpfangsPuffer);
        if (k.Befehl() >= kTypeServerError) {
            std::string t;
            Server_FehlerBeenden(t, k.Befehl(), k.Code(), k.Fehlercode());
            return FatalEnd(stufe, t, msg);
        }
        if (k.Befehl() >= kTypeNotice) {
            if (k.Befehl() == kTypeChangeNotice)
                ChangeNotice(EmpfangsPuffer, r.size);
            else if (k.Befehl() == kTypeOutOfBand && st.hooks.outOfBand)
                st.hooks.outOfBand(EmpfangsPuffer, r.size);
            if (EmpfangsRest)
                continue;
            return ReceiveStatus::kNothing;
        }
        return TakeNoticesBehindAnswer(stufe, msg);
    }
}

// --- Waiting --------------------------------------------------------------------

namespace {

// The state of one wait for an answer.
struct AnswerWait {
    CClientSocket& ch;
    int stufe;
    uint8_t befehl;
    uint64_t chain;
    uint32_t anfrageBlock;
    uint8_t expected;  // the packet type of the answer
    bool waitNotice = false;
    uint8_t waitNoticeCode = 0;
    bool dialogTried = false;
    bool cancelShown = false;
    DisplayScope scope;

    AnswerWait(CClientSocket& c, int s, uint8_t b, uint64_t ch0, uint32_t block)
        : ch(c),
          stufe(s),
          befehl(b),
          chain(ch0),
          anfrageBlock(block),
          expected(b == kCmdWaitForData ? kCmdDataStream : b)
    {
    }

    // One receive: the answer's size, or nothing while the wait goes on; `failed`
    // ends the wait.
    std::optional<uint32_t> Take(bool& failed)
    {
        const ReceiveStatus r = ch.Receive(stufe, nullptr);
        failed = r == ReceiveStatus::kFailed;
        if (r != ReceiveStatus::kAnswer)
            return std::nullopt;
        const ServerPaketKopf& k = ServerPaketKopf::At(ch.EmpfangsPuffer);
        if (k.Befehl() == kTypeWaitNotice) {
            waitNotice = true;
            waitNoticeCode = k.Code();
            return std::nullopt;
        }
        if (k.Befehl() != expected || (anfrageBlock != kAnyRequest && k.Paketnummer() != anfrageBlock)) {
            const std::string t = "Unerwartete Antwort vom Datenbankserver verworfen: Typ=" + Decimal(k.Befehl()) +
                                  ", Paketnummer=" + Decimal(k.Paketnummer()) + ", erwartet Typ=" + Decimal(expected);
            Server_SendeProtokolleintrag(t.c_str(), Rec(kCC_StrayAnswer, chain));
            return std::nullopt;
        }
        return k.SizeInhalt();
    }

    // The wait dialog after 120 s (at once after a wait notice): the command's
    // name and the call code. A wait without a notice switches server mode on
    // and leaves a log entry.
    void OpenDialog()
    {
        dialogTried = true;
        std::string line;
        if (const char* name = CommandName(befehl)) {
            line = name;
            line += ", ";
        }
        line += "CC=";
        line += DB_CallCodeText(chain);
        const char* line2 = waitNotice && waitNoticeCode == 0
                                ? "Die TSE wird initialisiert (Selbstdiagnose, Ausführung ca. 1 Minute)"
                                : nullptr;
        scope.open = g_display->Open(line.c_str(), line2);
        if (!waitNotice) {
            Server_SetzeAktiv(0);
            const std::string t = "Warte auf Antwort vom Datenbankserver: " + line;
            Server_SendeProtokolleintrag(t.c_str(), Rec(kCC_WaitLogEntry, chain));
        }
    }

    // What the user sees while the wait goes on, by the time passed: the pump,
    // the Cancel question, the cursor after 1 s, the dialog, Cancel after 420 s.
    // False when the wait ends (a logoff gives up after 1 s; a failing pump).
    bool KeepUserInformed(int64_t elapsed, uint32_t pass)
    {
        Pump();
        if (elapsed >= 1000 && pass % 16 == 0) {
            if (!Pump())
                return false;
            CheckCancel(scope);
        }
        if (elapsed >= 1000) {
            if (befehl == kCmdLogoff)
                return false;
            scope.Cursor();
        }
        if (!dialogTried && (elapsed >= 120'000 || waitNotice)) {
            if (befehl == kCmdLogoff)
                return false;
            OpenDialog();
        }
        if (scope.open && elapsed >= 420'000 && !cancelShown) {
            g_display->ShowCancel();
            cancelShown = true;
        }
        return true;
    }
};

}  // namespace

std::optional<uint32_t> Server_WarteAufAntwort(int channel, int stufe, uint8_t befehl, uint64_t chain,
                                               uint32_t anfrageBlock)
{
    ClientState& st = ServerClient();
    CClientSocket& ch = st.channels[channel & 1];
    CLevelSetObj level;
    CByteSetObj dbAktiv(st.dbAktiv, 1);
    AnswerWait wait(ch, stufe, befehl, chain, anfrageBlock);
    bool failed = false;

    if (!Pump())
        return std::nullopt;
    if (const auto size = wait.Take(failed); size || failed)
        return size;
    const int64_t start = NowMs();
    for (uint32_t pass = 1;; ++pass) {
        if (const auto size = wait.Take(failed); size || failed)
            return size;
        if (ch.Socket == platform::kInvalidSocket)
            return std::nullopt;
        platform::SocketWait(ch.Socket, platform::kSocketReadable, kPoll);
        if (stufe >= 1 && !wait.KeepUserInformed(NowMs() - start, pass))
            return std::nullopt;
        if (ch.Socket != platform::kInvalidSocket)
            platform::SocketWait(ch.Socket, platform::kSocketReadable, kPoll);
        if (!Pump())
            return std::nullopt;
    }
}

// --- Reconnect ------------------------------------------------------------------

namespace {

// One reconnect of a broken channel, step by step; each step shows and handles
// its own failure.
class Reconnect {
public:
    Reconnect(int channel, uint32_t callCode, int stufe, CStr1000* msg, uint32_t fehler)
        : channel_(channel),
          callCode_(callCode),
          stufe_(stufe),
          msg_(msg),
          fehler_(fehler),
          st_(ServerClient()),
          ch_(st_.channels[channel & 1]),
          sendHead_(Substitute("Das Senden eines Datenpaketes an das Korvandi-Datenbankserver-Programm wurde vom "
                               "Windows-System nicht durchgeführt, Fehler Nr. %1\n\nWindows-Fehlerbeschreibung: %2\n\n",
                               {Decimal(fehler), SystemText(fehler)}))
    {
    }

    // The wait cursor and the wait dialog, then the old socket is closed.
    void ShowWaitDialog()
    {
        if (stufe_ >= 1) {
            scope_.Cursor();
            scope_.open = g_display->Open("Verbindungswiederaufbau nach Unterbrechung...", nullptr);
        }
        ch_.Close();
    }

    // Connects again; at level 1 or more the user may ask to try again.
    bool ConnectAgain()
    {
        for (;;) {
            CStr1000 connectMsg;
            if (ch_.Connect(connectMsg) == 0)
                return true;
            const std::string t = sendHead_ +
                                  "Es wurde versucht, die Verbindung wieder aufzunehmen, dabei wurde folgender Fehler "
                                  "gemeldet:\n\n" +
                                  connectMsg.GetText() +
                                  "\n\nNoch einmal versuchen ? (Sonst muß Korvandi geschlossen werden)";
            if (stufe_ >= 1 && AskYesNo(t.c_str()))
                continue;
            CopyMessage(msg_, t);
            if (stufe_ >= 2)
                EndProcess();
            return false;
        }
    }

    // The reconnect request on the new socket; the channel's numbering resumes
    // at its mark.
    bool SendRequest()
    {
        ReconnectRequest req;
        ServerPaketKopf& k = req.Kopf();
        k.SetSizeInhalt(ReconnectRequest::kSize);
        k.SetBefehl(kCmdReconnect);
        k.SetPaketnummer(ch_.WiederaufsetzBlock);
        k.SetFehlercode(fehler_);
        req.SetRechnerNr(uint16_t(st_.RechnerNr % 1000));
        req.SetSessionNr(st_.SessionNr <= 1 ? 1 : st_.SessionNr);
        req.SetLoginWert(ch_.LoginWert);
        req.SetLoginKennung(ch_.LoginKennung);
        req.SetServerKennung(ch_.ServerKennung);
        req.SetLastReceived(ch_.EmpfangsRest == 0 ? ch_.ErwarteterBlock - 1 : ch_.ErwarteterBlock);
        req.SetEmpfangsRest(ch_.EmpfangsRest);
        SealPacket(req.bytes);
        ch_.NaechsterSendeBlock = ch_.WiederaufsetzBlock;

        uint32_t e = 0;
        if (WriteWhole(req.bytes, sizeof req.bytes, e))
            return true;
        return Fail(sendHead_ + Substitute("Die Verbindung wurde wieder aufgenommen, dabei trat beim Senden "
                                           "folgender Fehler auf: Fehler Nr %1\n\nWindows-Fehlerbeschreibung: "
                                           "%2\n\nKorvandi muß geschlossen werden.",
                                           {Decimal(e), SystemText(e)}),
                    false);
    }

    // The 2,120-byte answer: up to 600 empty reads 50 ms apart, up to 120 partial
    // reads 500 ms apart (one count for both).
    bool ReadAnswer()
    {
        uint32_t count = 0;
        uint32_t e = 0;
        while (got_ < kReconnectAnswerSize) {
            const int r = platform::SocketReceive(ch_.Socket, answer_ + got_, kReconnectAnswerSize - got_);
            ch_.LetzterEmpfang = platform::QueryPerformanceCounter();
            if (r < 0) {
                const uint32_t le = platform::GetLastError();
                if (NothingThere(le) && count < 600) {
                    ++count;
                    platform::Sleep(50);
                    continue;
                }
                e = NothingThere(le) ? uint32_t(platform::kWsaEwouldblock) : le;
                break;
            }
            if (r == 0) {
                // The server closed the new connection.
                e = platform::kWsaEconnreset;
                break;
            }
            got_ += uint32_t(r);
            if (got_ >= kReconnectAnswerSize)
                break;
            if (++count >= 120)
                break;
            platform::Sleep(500);
        }
        if (e == 0)
            return true;
        return Fail(ReceiveHead() + Substitute("Die Verbindung wurde wieder aufgenommen, dabei trat beim Empfang "
                                               "folgender Fehler auf: Fehler Nr %1\n\nWindows-Fehlerbeschreibung: "
                                               "%2\n\nKorvandi muß geschlossen werden.",
                                               {Decimal(e), SystemText(e)}),
                    true);
    }

    // Length and checksums of the answer.
    bool CheckAnswer()
    {
        const char* fault = nullptr;
        if (got_ < kReconnectAnswerSize)
            fault =
                "Vom Korvandi-Datenbankserver-Programm wurde ein Datenpaket mit zu kurzer Länge empfangen "
                "(Verbindungswiederaufbau nach Unterbrechung). Korvandi muß geschlossen werden.";
        else if (Answer().SizeInhalt() != kReconnectAnswerSize)
            fault =
                "Vom Korvandi-Datenbankserver-Programm wurde ein Datenpaket mit ungültiger Längenangabe empfangen "
                "(Verbindungswiederaufbau nach Unterbrechung). Korvandi muß geschlossen werden.";
        else if (const PacketSums sums = CheckPacketSums(answer_); sums == PacketSums::kSumWrong)
            fault =
                "Vom Korvandi-Datenbankserver-Programm wurde ein Datenpaket mit ungültiger Prüfsumme (SUM) empfangen "
                "(Verbindungswiederaufbau nach Unterbrechung). Korvandi muß geschlossen werden.";
        else if (sums == PacketSums::kCrcWrong)
            fault =
                "Vom Korvandi-Datenbankserver-Programm wurde ein Datenpaket mit ungültiger Prüfsumme (CRC) empfangen "
                "(Verbindungswiederaufbau nach Unterbrechung). Korvandi muß geschlossen werden.";
        if (!fault)
            return true;
        st_.Verbindungsstatus = 2;
        return Fail(fault, true);
    }

    // A refusal (Code not 0) resets the channel's numbering and ends it.
    bool Accepted()
    {
        if (Answer().Code() == 0)
            return true;
        std::string t;
        Server_SendeStatusText(t, Answer(), fehler_);
        ch_.ErwarteterBlock = ch_.WiederaufsetzBlock = ch_.NaechsterSendeBlock = 1;
        ch_.Verbunden = 0;
        ch_.Angemeldet = 0;
        ch_.Close();
        if (stufe_ >= 1)
            ShowErrorBox(t.c_str(), BoxRec(), 0, 0);
        CopyMessage(msg_, t);
        if (stufe_ >= 2) {
            Server_AbmeldenClient();
            EndProcess();
        }
        return false;
    }

    // Accepted: the receive state starts afresh, and every open table may have
    // been changed by others while the connection was down.
    void Resume(uint32_t& blockOut)
    {
        blockOut = Answer().Blocknummer();
        ch_.EmpfangsRest = ch_.FuellerGelesen = ch_.NaechsterPaketOffset = ch_.FuellerOffen = 0;
        for (uint16_t t = 0; t < 260; ++t)
            if (st_.hooks.tableOpen && st_.hooks.tableOpen(t))
                st_.AufServerGeaendert[t] = 1;
    }

private:
    const ServerPaketKopf& Answer() const { return ServerPaketKopf::At(answer_); }

    CallCodeRec BoxRec() const { return Rec(kCC_ReconnectMessage, DB_GiveCode(callCode_)); }

    std::string ReceiveHead() const
    {
        return Substitute(
            "Der Empfang eines Datenpaketes vom Korvandi-Datenbankserver-Programm wurde vom Windows-System nicht "
            "durchgeführt, Fehler Nr. %1\n\nWindows-Fehlerbeschreibung: %2\n\n",
            {Decimal(fehler_), SystemText(fehler_)});
    }

    // Up to 2,000 retries 1 ms apart while the socket is busy; a pending write is
    // waited for within the stall limit.
    bool WriteWhole(const uint8_t* data, uint32_t size, uint32_t& e)
    {
        platform::SocketOverlappedSend w;
        for (int attempt = 0; attempt <= 2000; ++attempt) {
            if (w.Start(ch_.Socket, data, size))
                return true;
            e = platform::GetLastError();
            if (e == platform::kErrIoPending) {
                if (w.Complete(true, std::chrono::milliseconds(st_.limits.sendStallMs)))
                    return true;
                e = platform::GetLastError();
                w.Cancel();
                return false;
            }
            if (e != platform::kWsaEwouldblock)
                return false;
            platform::Sleep(1);
        }
        return false;
    }

    // The failure message: shown at level 1 or more and copied for the caller; a
    // failure after the connection was taken up again logs the channel off; at
    // level 2 or more the process ends (after logging off the client).
    bool Fail(const std::string& t, bool logOff)
    {
        if (stufe_ >= 1)
            ShowErrorBox(t.c_str(), BoxRec(), 0, 0);
        CopyMessage(msg_, t);
        if (logOff)
            Server_KanalAbmelden(channel_);
        if (stufe_ >= 2) {
            if (logOff)
                Server_AbmeldenClient();
            EndProcess();
        }
        return false;
    }

    int channel_;
    uint32_t callCode_;
    int stufe_;
    CStr1000* msg_;
    uint32_t fehler_;
    ClientState& st_;
    CClientSocket& ch_;
    std::string sendHead_;
    DisplayScope scope_;
    uint8_t answer_[kReconnectAnswerSize] = {};
    uint32_t got_ = 0;
};

}  // namespace

bool Server_Verbindungswiederaufbau(int channel, uint32_t callCode, int stufe, CStr1000* msg, uint32_t fehler,
                                    uint32_t& blockOut)
{
    Reconnect r(channel, callCode, stufe, msg, fehler);
    r.ShowWaitDialog();
    if (!r.ConnectAgain() || !r.SendRequest() || !r.ReadAnswer() || !r.CheckAnswer() || !r.Accepted())
        return false;
    r.Resume(blockOut);
    return true;
}

// --- Logoff and log entries -------------------------------------------------------

void Server_KanalAbmelden(int channel)
{
    CClientSocket& ch = ServerClient().channels[channel & 1];
    if (!ch.Verbunden)
        return;
    if (ch.Angemeldet) {
        ch.Angemeldet = 0;
        CByteSetObj running(&ch.LogoffRunning, 1);
        const int stufe = (channel & 1) == 0 ? 2 : 1;
        ServerPaketKopf logoff;
        logoff.SetSizeInhalt(ServerPaketKopf::kSize);
        logoff.SetBefehl(kCmdLogoff);
        ch.Send(stufe, logoff.bytes, Pending::kWait, Filler::kWith);
        Pump();
        platform::Sleep(200);
        Server_WarteAufAntwort(channel, stufe, kCmdLogoff, DB_GiveCode(kCC_LogoffWait));
    }
    ch.Close();
    ch.Verbunden = 0;
}

void Server_AbmeldenClient()
{
    ClientState& st = ServerClient();
    Server_KanalAbmelden(0);
    Server_KanalAbmelden(1);
    st.Verbindungsstatus = 1;
    Pump();
    platform::Sleep(200);
    Server_FreiePuffer();
}

namespace serverclient {

void LogEntryText(const char* text, uint8_t out[1000])
{
    std::memset(out, 0, 1000);
    int n = 0;
    for (const char* p = text ? text : ""; *p && n < 999; ++p) {
        const uint8_t c = uint8_t(*p);
        if (c == '\n') {
            if (n > 0 && out[n - 1] != ' ')
                out[n++] = ' ';
        } else if (c >= 32) {
            out[n++] = c;
        }
    }
}

}  // namespace serverclient

void Server_SendeProtokolleintrag(const char* text, const CallCodeRec& rec)
{
    ClientState& st = ServerClient();
    if (!st.ServerModus || st.Verbindungsstatus == 1 || st.DatenEmpfangen < st.DatenGesamt)
        return;
    CByteSetObj status(&st.Verbindungsstatus, 1);
    LogEntryPacket entry;
    entry.Kopf().SetSizeInhalt(LogEntryPacket::kSize);
    entry.Kopf().SetBefehl(kCmdLogEntry);
    entry.SetChain(rec.code);
    entry.SetRechnerNr(uint16_t(st.RechnerNr % 1000));
    LogEntryText(text, entry.Text());
    // The channel copies the packet when the write stays pending.
    st.channels[0].Send(2, entry.bytes, Pending::kMayStayPending, Filler::kWithout);
}

void Server_ProtokolleintragGeschuetzt(const char* text, const CallCodeRec& rec)
{
    ClientState& st = ServerClient();
    if (st.Verbindungsstatus == 2) {
        Server_SendeProtokolleintrag(text, rec);
        return;
    }
    CByteSetObj dbAktiv(st.dbAktiv, 1);
    CLevelSetObj level;
    Server_SendeProtokolleintrag(text, rec);
}

// --- Start, buffers, services ---------------------------------------------------

void Server_InitSockets()
{
    ClientState& st = ServerClient();
    st.PufferAngelegt = 0;
    platform::SocketStartup(platform::kSocketVersion, nullptr);
    st.DatenOffset = st.DatenEmpfangen = st.DatenGesamt = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        CClientSocket& ch = st.channels[i];
        ch.Close();
        ch.KanalIndex = i;
        ch.ClearCounters();
        ch.EmpfangsPuffer = nullptr;
        ch.Verbunden = 0;
        ch.Angemeldet = 0;
    }
    std::memset(st.LokalGewaehrt, 0, sizeof st.LokalGewaehrt);
    std::memset(st.AufServerGeaendert, 0, sizeof st.AufServerGeaendert);
    st.showProgress = 0;
    st.progressPosition = 0;
    st.progressDialog = nullptr;
}

void Server_ExitSockets() { Server_FreiePuffer(); }

namespace serverclient {

bool AllocateBuffers(CallCodeRec ctx)
{
    ClientState& st = ServerClient();
    if (!st.PufferAngelegt) {
        if (!AllocBlock(&st.sendBuffers[0], kMaxPacketSize, 0, DB_GiveCode2(kCC_AllocSend1, ctx.code), ctx.slot,
                        ctx.passAlong, "Socket-Send-Buffer 1", OwnerVar(&st.sendData[0])) ||
            !AllocBlock(&st.sendBuffers[1], kMaxPacketSize, 0, DB_GiveCode2(kCC_AllocSend2, ctx.code), ctx.slot,
                        ctx.passAlong, "Socket-Send-Buffer 2", OwnerVar(&st.sendData[1])) ||
            !AllocBlock(&st.compressionBuffer, kMaxPacketSize, 0, DB_GiveCode2(kCC_AllocCompression, ctx.code),
                        ctx.slot, ctx.passAlong, "Socket-TCP-CompressExpand-Buffer", OwnerVar(&st.compressionData))) {
            st.PufferAngelegt = 1;
            Server_FreiePuffer();
            return false;
        }
        st.PufferAngelegt = 1;
        st.KompressionAktiv = 1;
    }
    if (!st.receiveRecord)
        st.receiveRecord.reset(new (std::nothrow) uint8_t[kMaxPacketSize]);
    if (!st.receiveRecord)
        return false;
    st.channels[0].EmpfangsPuffer = st.receiveRecord.get();
    return true;
}

bool ServerModeOn() { return ServerClient().ServerModus != 0; }

const uint8_t* AnswerData(int channel, uint8_t flagBit)
{
    ClientState& st = ServerClient();
    const uint8_t* a = st.channels[channel & 1].EmpfangsPuffer;
    if (!a)
        return nullptr;
    if ((ServerPaketKopf::At(a).Code() & flagBit) == 0) {
        st.Entpackt = 0;
        return a;
    }
    if (!st.compressionData || ExpandPacket(a, st.compressionData, kMaxPacketSize, flagBit) == 0)
        return nullptr;
    st.Entpackt = 1;
    return st.compressionData;
}

void ChannelServices::Protokolleintrag(const char* text, const CallCodeRec& rec)
{
    Server_ProtokolleintragGeschuetzt(text, rec);
}

void ChannelServices::Abmelden() { Server_AbmeldenClient(); }

bool ChannelServices::IstAktiv() { return ServerModeOn(); }

ChannelServices& InstallServerClientChannelServices()
{
    static ChannelServices services;
    SetServerServices(&services);
    return services;
}

}  // namespace serverclient

void Server_FreiePuffer()
{
    ClientState& st = ServerClient();
    if (!st.PufferAngelegt)
        return;
    if (st.compressionBuffer.HasBlock() || st.compressionBuffer.IsFlushed())
        MemFree(&st.compressionBuffer, Rec(kCC_FreeCompression));
    if (st.sendBuffers[0].HasBlock() || st.sendBuffers[0].IsFlushed())
        MemFree(&st.sendBuffers[0], Rec(kCC_FreeSend1));
    if (st.sendBuffers[1].HasBlock() || st.sendBuffers[1].IsFlushed())
        MemFree(&st.sendBuffers[1], Rec(kCC_FreeSend2));
    st.PufferAngelegt = 0;
    st.KompressionAktiv = 0;
}

void Server_SetzeAktiv(int kind)
{
    if (kind == 0)
        ServerClient().ServerModus = 1;
}
