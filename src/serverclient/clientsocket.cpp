/*
 * Runs the client's two server channels: connecting sockets, numbering, padding and sending
 * packets, receiving and checking packets, waiting for answers with feedback to the user,
 * rebuilding broken connections, logging off, log entries and buffers. A send goes
 * Server_SendePaket → Send, which numbers, pads and seals the packet, then SendeSchleife, which
 * writes it; a write that stays pending may be parked in OffenPaket and is finished by
 * Server_SendeRest at the start of the next Send. Receive fills EmpfangsPuffer, drops filler,
 * checks each packet with PruefePaket and keeps the bytes behind an answer for the next call.
 * Broken writes and reads both go through Server_Verbindungswiederaufbau, which reports the resume
 * mark and receive position and sets ErwarteterBlock from the server's answer. All state lives in
 * the one ServerClientState that ServerClient() returns.
 */
#include "serverclient/clientsocket.h"

#include "serverclient/messagetext.h"
#include <algorithm>
#include <initializer_list>

#include "base/callcode/guards.h"
#include "base/messages/message.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "serverclient/callcodes_serverclient.h"

namespace {

// g_anzeige always points at a display: the one installed through SetServerWarteAnzeige, or this
// default object, so no caller has to test it for null.
ServerWarteAnzeige g_keineAnzeige;
ServerWarteAnzeige* g_anzeige = &g_keineAnzeige;

// The time one SocketWait sleeps waiting for bytes to read.
constexpr std::chrono::microseconds kPoll{500};

// Milliseconds from the performance counter; the frequency is divided by 1000 first to get ticks
// per millisecond. With a frequency of 10,000,000 and a counter of 25,000,000 this gives 2,500.
// Only differences of these values are used, as elapsed times.
int64_t JetztMs() { return platform::QueryPerformanceCounter() / (platform::QueryPerformanceFrequency() / 1000); }

// %1 .. %n of a message text replaced by the arguments.

using serverclient_text::Ersetze;
using serverclient_text::SysText;
using serverclient_text::Zahl;

// The message holder is optional: callers pass null when they want no text back.
void Kopiere(CStr1000* msg, const std::string& text)
{
    if (msg)
        msg->Assign(text.c_str());
}

// A chain of 0 means no calling chain, so the plain code is given; any other chain is combined
// with the code.
CallCodeRec Rec(uint32_t code, uint64_t chain = 0)
{
    return CallCodeRec::CallCodeRec_CodeOnly(chain ? DB_GiveCode2(code, chain) : DB_GiveCode(code));
}

// False means the message pump failed; every caller then gives up its wait or write with its own
// failure result. `dispatched` reports whether the pump handled anything.
bool Pumpe(uint8_t* dispatched = nullptr) { return Server_PumpMessages(dispatched); }

// Ends the process at once; nothing after a call runs, so no destructor of the caller's scopes
// runs either.
[[noreturn]] void Ende() { platform::ExitProcess(kErrorExitCode); }

// Would-block and incomplete I/O mean no bytes are there yet; they are waited out, never treated
// as a broken connection.
bool IstNichtsDa(uint32_t e) { return e == platform::kWsaEwouldblock || e == platform::kErrIoIncomplete; }

// Closes the wait dialog and the wait cursor of a scope on every way out.
struct AnzeigeScope {
    // Set only when this scope opened the wait dialog, so the destructor closes only what the
    // scope itself opened.
    bool offen = false;
    // Set only when this scope began the wait cursor, which keeps each BeginWaitCursor paired with
    // one EndWaitCursor.
    bool cursor = false;
    ~AnzeigeScope()
    {
        if (offen)
            g_anzeige->Schliessen();
        if (cursor)
            EndWaitCursor();
    }
    void Cursor()
    {
        // The cursor is not begun while the message layer already shows a busy cursor, nor twice
        // by one scope.
        if (!cursor && !Messages().waitCursorBusy) {
            BeginWaitCursor();
            cursor = true;
        }
    }
};

// Asks whether to end the program when the open wait dialog's Cancel was pressed.
void PruefeAbbruch(AnzeigeScope& scope)
{
    // Nothing happens unless this scope's dialog is open and its Cancel was pressed since the last
    // reset.
    if (!scope.offen || !g_anzeige->AbbruchGedrueckt())
        return;
    if (AskYesNo("Wollen Sie das Programm abbrechen")) {
        // The dialog is closed and the flag cleared before the process ends, so the scope is never
        // left marking a dialog that is gone.
        g_anzeige->Schliessen();
        scope.offen = false;
        Ende();
    }
    // After a No the press is reset, so the same press does not ask again on the next check.
    g_anzeige->AbbruchZuruecksetzen();
}

}  // namespace

ServerWarteAnzeige* SetServerWarteAnzeige(ServerWarteAnzeige* anzeige)
{
    // Returns the previously installed display, or null while the default one was in place;
    // passing that result back restores the earlier state.
    ServerWarteAnzeige* vorher = g_anzeige == &g_keineAnzeige ? nullptr : g_anzeige;
    // Null installs the default display again.
    g_anzeige = anzeige ? anzeige : &g_keineAnzeige;
    return vorher;
}

ServerClientState& ServerClient()
{
    // A function-local static: created on the first call and shared by every function of the
    // client for the rest of the process.
    static ServerClientState state;
    return state;
}

// --- Channel ------------------------------------------------------------------

CClientSocket::CClientSocket() = default;

CClientSocket::~CClientSocket() { Close(); }

void CClientSocket::Close()
{
    // A pending write is cancelled before its parked copy is cleared and the socket closed;
    // SendeOffen drops to 0, so Server_SendeRest has nothing left to finish.
    if (Overlapped.Pending())
        Overlapped.Cancel();
    SendeOffen = 0;
    OffenPaket.clear();
    if (Socket != platform::kInvalidSocket)
        platform::SocketClose(Socket);
    Socket = platform::kInvalidSocket;
}

void CClientSocket::ClearCounters()
{
    // All block numbers and receive positions start again at 0.
    WiederaufsetzBlock = NaechsterSendeBlock = ZugriffsBlock = ErwarteterBlock = 0;
    EmpfangsRest = FuellerGelesen = NaechsterPaketOffset = FuellerOffen = 0;
}

bool CClientSocket::ConnectByName(int32_t, platform::Socket s, const char* host, uint32_t port)
{
    // The slot is not used; the connect attempt is bounded by limits.connectMs.
    return platform::SocketConnectByName(s, host, port, std::chrono::milliseconds(ServerClient().limits.connectMs));
}

int CClientSocket::Connect(int32_t slot, CStr1000& msg)
{
    // Any earlier socket is closed first, so a channel never holds two sockets. Returns 0 on
    // success, else the system error number, with the text in `msg`.
    Close();
    const char* create =
        "Korvandi konnte die Verbindung zum Korvandi-Datenbankserver-Programm nicht aufbauen (Funktion %3), Fehler "
        "Nr. %1\n\nWindows-Fehlerbeschreibung: %2";
    platform::Socket s = platform::SocketCreate(platform::SocketFamily::IPv4);
    if (s == platform::kInvalidSocket) {
        uint32_t e = platform::GetLastError();
        msg.Assign(Ersetze(create, {Zahl(e), SysText(e), "Create Socket"}).c_str());
        return int(e);
    }
    auto ioctlFehler = [&]() {
        uint32_t e = platform::GetLastError();
        msg.Assign(Ersetze(create, {Zahl(e), SysText(e), "Socket IOCtl"}).c_str());
        platform::SocketClose(s);
        return int(e);
    };
    // The socket is blocking while it connects and becomes non-blocking only once connected.
    if (!platform::SocketSetNonBlocking(s, false))
        return ioctlFehler();
    const int64_t start = JetztMs();
    // Would-block within limits.connectMs is retried every millisecond; any other error, or the
    // time running out, builds the failure text, closes the new socket and returns the error.
    while (!ConnectByName(slot, s, Host.GetText(), Port)) {
        uint32_t e = platform::GetLastError();
        if (e == platform::kWsaEwouldblock && JetztMs() - start < int64_t(ServerClient().limits.connectMs)) {
            platform::Sleep(1);
            continue;
        }
        std::string t = Ersetze(
            "Korvandi konnte die Verbindung zum Korvandi-Datenbankserver-Programm nicht aufbauen (Funktion: Socket "
            "Connect, Protokoll: TCP, Port Nr.: %1, Zieladresse: %2, Fehler Nr. %3)\n\nWindows-Fehlerbeschreibung: %4",
            {Zahl(Port), Host.GetText(), Zahl(e), SysText(e)});
        // An invalid-argument error adds a hint about port and address; reset, timeout and refusal
        // add a hint that the server program is not running or a firewall blocks it.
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
    // Every later read and write on this socket is non-blocking; waits are done by polling and
    // pumping.
    if (!platform::SocketSetNonBlocking(s, true))
        return ioctlFehler();
    platform::SocketSetNoDelay(s, true);
    platform::SocketSetKeepAlive(s, true);
    platform::SocketSetLinger(s, true, 0);
    // The send buffer holds two of the largest packets.
    platform::SocketSetSendBufferSize(s, int(2 * kServerMaxPaket));
    platform::SocketSetReceiveBufferSize(s, 1'181'098);
    // The channel takes the socket only on success; each failure path above closes it itself.
    Socket = s;
    return 0;
}

bool CClientSocket::Nummeriere(uint8_t* packet)
{
    // The packet gets NaechsterSendeBlock as its Blocknummer (offset 8), and the counter moves on.
    SchreibeU32(packet + 8, NaechsterSendeBlock);
    ++NaechsterSendeBlock;
    // When the command moves the resume mark, the mark follows the next number. With
    // NaechsterSendeBlock 7, a login request is numbered 7 and both counters become 8; a ping is
    // numbered 7, the counter becomes 8 and the mark stays.
    const bool rueckt = Server_RuecktMarke(packet[22]);
    if (rueckt)
        WiederaufsetzBlock = NaechsterSendeBlock;
    return rueckt;
}

void CClientSocket::NummerierungZurueck(uint8_t*, bool rueckt)
{
    // Undoes Nummeriere for a packet that did not fully reach the server. If it had moved the
    // mark, or the mark now lies past the counter, the mark is pulled back: after a login numbered
    // 7 (counter 8, mark 8) both return to 7.
    --NaechsterSendeBlock;
    if (rueckt || NaechsterSendeBlock < WiederaufsetzBlock)
        WiederaufsetzBlock = NaechsterSendeBlock;
}

// After a broken write: reconnect, then either count the packet as sent or
// number it again from the resume mark. `again` tells the caller to write the
// packet once more from its start.
int CClientSocket::NachWiederaufbau(int stufe, uint8_t* packet, uint8_t* data, uint32_t padded, uint32_t written,
                                    uint32_t fehler, uint32_t callCode, bool& again)
{
    again = false;
    // The size comes from the wire copy, because `data` may be the padded copy and not `packet`.
    const uint32_t size = LeseU32(data + 12);
    const bool rueckt = Server_RuecktMarke(data[22]);
    // Fewer bytes than SizeInhalt written means the server lacks the packet, so its numbering is
    // undone before the reconnect reports the mark.
    if (written < size)
        NummerierungZurueck(packet, rueckt);
    uint32_t block = 0;
    if (!Server_Verbindungswiederaufbau(int(KanalIndex), callCode, stufe, nullptr, 0, fehler, written, block))
        return -1;
    // The reconnect answer names the last block the server sent; receiving goes on with the one
    // after it.
    ErwarteterBlock = block + 1;
    // The whole packet arrived and only filler was missing: it counts as sent and is not written
    // again. With padded 96 and written 90 the result is 6; with nothing left it is padded.
    if (written >= size) {
        ServerClient().LetzterSendezeitpunkt[KanalIndex & 1] = platform::QueryPerformanceCounter();
        return int(padded - written > 0 ? padded - written : padded);
    }
    // The packet is numbered again at the resume mark, and the counter continues after it.
    SchreibeU32(data + 8, WiederaufsetzBlock);
    NaechsterSendeBlock = WiederaufsetzBlock + 1;
    if (rueckt)
        WiederaufsetzBlock = NaechsterSendeBlock;
    // The Blocknummer lies inside the checksummed range, so the checksums are recomputed before
    // `again` tells the caller to rewrite from byte 0.
    Server_SetzePruefsummen(data);
    again = true;
    return 0;
}

// Writes `padded` bytes from `data` (a packet that starts with its header).
int CClientSocket::SendeSchleife(int stufe, uint8_t* data, uint32_t padded, uint8_t* packet, bool darfOffen, bool,
                                 uint32_t)
{
    // Returns padded once the write is done or parked, 3 when the pump fails, 0 when the channel
    // is not connected, else the reconnect's result.
    ServerClientState& st = ServerClient();
    uint32_t written = 0;
    int busy = 0;
    int netname = 0;
    AnzeigeScope scope;
    int64_t letzterFortschritt = JetztMs();
    for (;;) {
        uint32_t fehler = 0;
        const size_t vorher = written;
        // Start returning true means the whole rest was written at once.
        if (Overlapped.Start(Socket, data + written, padded - written)) {
            st.LetzterSendezeitpunkt[KanalIndex & 1] = platform::QueryPerformanceCounter();
            return int(padded);
        }
        fehler = platform::GetLastError();
        if (fehler == platform::kErrIoPending) {
            // A caller that allows it gets its buffer back at once: the write is cancelled, the
            // packet copied into OffenPaket and restarted from that copy at the byte already sent,
            // so the caller may reuse `packet` while the write runs.
            if (darfOffen) {
                // The channel keeps its own copy of the rest until the write completes.
                const uint32_t bereits = uint32_t(written + Overlapped.Transferred());
                Overlapped.Cancel();
                OffenPaket.assign(data, data + padded);
                OffenSizeInhalt = LeseU32(data + 12);
                OffenLaenge = padded;
                OffenRueckt = Server_RuecktMarke(data[22]);
                // Finishing at once makes the copy unneeded; staying pending leaves it parked with
                // SendeOffen = 1, and padded is returned as if sent, for Server_SendeRest to
                // finish.
                if (Overlapped.Start(Socket, OffenPaket.data() + bereits, padded - bereits)) {
                    OffenPaket.clear();
                    st.LetzterSendezeitpunkt[KanalIndex & 1] = platform::QueryPerformanceCounter();
                    return int(padded);
                }
                fehler = platform::GetLastError();
                if (fehler == platform::kErrIoPending) {
                    OffenBereits = bereits;
                    SendeOffen = 1;
                    return int(padded);
                }
                // The restarted write failed: the bytes it wrote are counted and the error falls
                // through to the handling below.
                written = uint32_t(bereits + Overlapped.Transferred());
                OffenPaket.clear();
            } else {
                // Wait for the rest, pumping, within the time limit.
                bool fertig = false;
                for (;;) {
                    // The write is polled every millisecond while messages are pumped, until it
                    // completes, fails, or makes no progress for limits.sendStillstandMs since
                    // letzterFortschritt.
                    if (Overlapped.Complete(true, std::chrono::milliseconds(1))) {
                        fertig = true;
                        break;
                    }
                    fehler = platform::GetLastError();
                    if (fehler != platform::kErrIoIncomplete)
                        break;
                    if (!Pumpe())
                        return 3;
                    PruefeAbbruch(scope);
                    const int64_t jetzt = JetztMs();
                    if (jetzt - letzterFortschritt > int64_t(st.limits.sendStillstandMs)) {
                        fehler = platform::kWsaEtimedout;
                        break;
                    }
                }
                written = uint32_t(written + Overlapped.Transferred());
                if (fertig) {
                    st.LetzterSendezeitpunkt[KanalIndex & 1] = platform::QueryPerformanceCounter();
                    return int(padded);
                }
                if (Overlapped.Pending())
                    Overlapped.Cancel();
            }
        } else {
            written = uint32_t(written + Overlapped.Transferred());
        }
        // Any progress restarts the stall timer.
        if (written > vorher)
            letzterFortschritt = JetztMs();

        platform::Sleep(1);
        if (!Pumpe())
            return 3;
        bool wiederaufbau = false;
        uint32_t wiederCode = kCC_WiederaufbauSendeFehler;
        // Error 64 is retried at most ten times per call, 10 ms apart, before it is handled like
        // any other error.
        if (fehler == 64 && netname < 10) {
            ++netname;
            platform::Sleep(10);
            if (!Pumpe())
                return 3;
            continue;
        }
        // A reset or aborted connection is rebuilt; pending, would-block and, while connected, up
        // to 1000 no-buffer errors only mean trying again; any other error rebuilds only a
        // connected channel.
        if (fehler == platform::kWsaEconnaborted || fehler == platform::kWsaEconnreset) {
            wiederaufbau = true;
            wiederCode = kCC_WiederaufbauSenden;
        } else if (fehler == platform::kErrIoPending || fehler == platform::kWsaEwouldblock ||
                   (fehler == platform::kWsaEnobufs && Verbunden && busy <= 1000)) {
            wiederaufbau = false;
        } else {
            wiederaufbau = Verbunden != 0;
        }
        // A write that makes no progress for longer than limits.sendStillstandMs counts as a
        // broken connection.
        if (!wiederaufbau && Verbunden && JetztMs() - letzterFortschritt > int64_t(st.limits.sendStillstandMs)) {
            // A write that makes no progress for too long counts as a broken connection.
            wiederaufbau = true;
            fehler = platform::kWsaEtimedout;
        }
        if (wiederaufbau) {
            bool again = false;
            // When the packet has to be written again, the loop starts over at byte 0 with a fresh
            // stall timer.
            int r = NachWiederaufbau(stufe, packet, data, padded, written, fehler, wiederCode, again);
            if (!again)
                return r;
            written = 0;
            letzterFortschritt = JetztMs();
            continue;
        }
        // No rebuild is possible without a connection; 0 tells the caller nothing was sent.
        if (!Verbunden)
            return 0;
        // From the 11th retry on, the wait cursor shows at level 1 and above.
        if (++busy >= 11 && stufe >= 1)
            scope.Cursor();
        uint8_t dispatched = 0;
        if (!Pumpe(&dispatched))
            return 3;
        // When the pump found nothing to do, one more millisecond of sleep keeps the retry loop
        // from spinning.
        if (!dispatched) {
            platform::Sleep(1);
            if (!Pumpe())
                return 3;
        }
        PruefeAbbruch(scope);
    }
}

int CClientSocket::Send(int stufe, uint8_t* packet, bool darfOffen, PtrRec*, bool ohneFueller, uint32_t callCode)
{
    // A send started from a pumped message while another send runs on this channel returns 0
    // instead of mixing two packets on the socket.
    if (SendeBesetzt)
        return 0;
    CByteSetObj besetzt(&SendeBesetzt, 1);
    CByteSetObj status(&ServerClient().Verbindungsstatus, 1);
    if (Socket == platform::kInvalidSocket)
        return 0;
    // A write parked by an earlier send is finished, or sent again, first, so packets reach the
    // server in block order.
    if (Server_SendeRest(int(KanalIndex), stufe) < 0)
        return -1;
    if (Socket == platform::kInvalidSocket)
        return 0;
    const uint32_t size = LeseU32(packet + 12);
    // Lengths outside header size .. largest packet are refused before the packet is numbered, so
    // no block number is used up.
    if (size < kServerKopfSize || size > kServerMaxPaket)
        return -1;
    Nummeriere(packet);
    // Without filler the wire length is SizeInhalt; otherwise it comes from the filler table, and
    // SizeWennAdd (offset 20) tells the receiver how many zero bytes to skip.
    uint32_t padded = ohneFueller ? size : Server_FuellLaenge(size);
    SchreibeU16(packet + 20, uint16_t(padded - size));
    // Sealed only after Blocknummer and SizeWennAdd are set, because both lie inside the
    // checksummed range.
    Server_SetzePruefsummen(packet);
    uint8_t* data = packet;
    // The filler goes into a channel copy followed by zeros, so the caller's buffer needs no room
    // beyond SizeInhalt.
    if (padded > size) {
        std::memcpy(FuellPuffer, packet, size);
        std::memset(FuellPuffer + size, 0, padded - size);
        data = FuellPuffer;
    }
    return SendeSchleife(stufe, data, padded, packet, darfOffen, data != packet, callCode);
}

int Server_SendePaket(int kanal, int stufe, uint8_t* packet, uint32_t, bool darfOffen, PtrRec* holder, bool ohneFueller)
{
    CLevelSetObj level;
    // The channel index is masked to 0 or 1.
    return ServerClient().kanal[kanal & 1].Send(stufe, packet, darfOffen, holder, ohneFueller, kCC_WiederaufbauSenden);
}

int Server_SendeRest(int kanal, int stufe)
{
    CClientSocket& ch = ServerClient().kanal[kanal & 1];
    // Returns 0 when nothing is parked, the bytes handed on when the parked write finished, the
    // parked wire length when the server got the whole packet, else the resend's result or -1.
    if (!ch.SendeOffen)
        return 0;
    ServerClientState& st = ServerClient();
    AnzeigeScope scope;
    uint32_t fehler = 0;
    bool fertig = false;
    int64_t letzterFortschritt = JetztMs();
    size_t zuletzt = ch.Overlapped.Transferred();
    for (;;) {
        // The parked write is polled every millisecond with pumping; a change in Transferred
        // counts as progress, and limits.sendStillstandMs without progress cancels the write as a
        // timeout.
        if (ch.Overlapped.Complete(true, std::chrono::milliseconds(1))) {
            fertig = true;
            break;
        }
        fehler = platform::GetLastError();
        if (fehler != platform::kErrIoIncomplete)
            break;
        if (!Pumpe())
            return -1;
        if (ch.Overlapped.Transferred() != zuletzt) {
            zuletzt = ch.Overlapped.Transferred();
            letzterFortschritt = JetztMs();
        } else if (JetztMs() - letzterFortschritt > int64_t(st.limits.sendStillstandMs)) {
            fehler = platform::kWsaEtimedout;
            ch.Overlapped.Cancel();
            break;
        }
    }
    // The flag is cleared and the copy moved out of the channel before any reconnect, so the
    // channel holds no parked packet whatever happens next.
    ch.SendeOffen = 0;
    // OffenBereits are the bytes sent before the copy was restarted; together with the restarted
    // write's count this is the position in the wire copy.
    const uint32_t gesamt = uint32_t(ch.OffenBereits + ch.Overlapped.Transferred());
    std::vector<uint8_t> paket;
    paket.swap(ch.OffenPaket);
    if (fertig) {
        st.LetzterSendezeitpunkt[kanal & 1] = platform::QueryPerformanceCounter();
        return int(gesamt);
    }
    if (paket.size() < kServerKopfSize)
        return -1;
    const uint32_t size = ch.OffenSizeInhalt;
    // A packet cut short has its numbering undone, exactly as NummerierungZurueck does.
    if (gesamt < size) {
        --ch.NaechsterSendeBlock;
        if (ch.OffenRueckt || ch.NaechsterSendeBlock < ch.WiederaufsetzBlock)
            ch.WiederaufsetzBlock = ch.NaechsterSendeBlock;
    }
    uint32_t block = 0;
    if (!Server_Verbindungswiederaufbau(kanal, kCC_WiederaufbauSenden, stufe, nullptr, 0, fehler, gesamt, block))
        return -1;
    ch.ErwarteterBlock = block + 1;
    // The server has the whole packet; only filler was lost, and nothing is resent.
    if (gesamt >= size)
        return int(ch.OffenLaenge);
    // Sent again in full, without filler, before the caller's packet.
    uint8_t* p = paket.data();
    // Renumbered at the resume mark, with SizeWennAdd set to 0 and resealed, the packet is written
    // again as SizeInhalt bytes, blocking, before the caller's own packet.
    SchreibeU32(p + 8, ch.WiederaufsetzBlock);
    ch.NaechsterSendeBlock = ch.WiederaufsetzBlock + 1;
    if (ch.OffenRueckt)
        ch.WiederaufsetzBlock = ch.NaechsterSendeBlock;
    SchreibeU16(p + 20, 0);
    Server_SetzePruefsummen(p);
    return ch.SendeErneut(stufe, p, size);
}

int CClientSocket::SendeErneut(int stufe, uint8_t* p, uint32_t size)
{
    // A resend is never parked: the caller's packet must follow it on the wire.
    return SendeSchleife(stufe, p, size, p, false, false, kCC_WiederaufbauSenden);
}

// --- Receiving ----------------------------------------------------------------

int CClientSocket::FatalesEnde(int stufe, const std::string& text, CStr1000* msg)
{
    // Level 1 and above shows the error and marks the status 2; level 2 and above also logs off
    // the whole client and ends the process; level 0 only returns the text in `msg`.
    if (stufe >= 1) {
        ServerClient().Verbindungsstatus = 2;
        ShowErrorBox(text.c_str(), Rec(kCC_EmpfangFehler), 0, 0);
    }
    Kopiere(msg, text);
    // The channel is logged off at every level.
    Server_KanalAbmelden(int(KanalIndex));
    if (stufe >= 2) {
        Server_AbmeldenClient();
        Ende();
    }
    return -1;
}

// One read into the receive record behind `have` bytes; filler still owed is
// dropped from the front of what arrives. The raw count read, 0 on an orderly
// close, -1 with `fehler` on an error.
int CClientSocket::Lese(uint32_t& have, uint32_t& fehler)
{
    // The read never goes past the receive record's end; a full record fails without a system
    // error.
    const uint32_t platz = kServerMaxPaket - have;
    if (platz == 0)
        return -1;
    int r = platform::SocketReceive(Socket, EmpfangsPuffer + have, platz);
    LetzterEmpfang = platform::QueryPerformanceCounter();
    if (r < 0) {
        fehler = platform::GetLastError();
        return -1;
    }
    if (r == 0)
        return 0;
    // Filler still owed from the previous packet is removed from the front of what arrived. With 5
    // bytes owed and 20 read, 15 bytes move down, have grows by 15, and 20 is returned, so a read
    // of filler alone still counts as progress.
    const uint32_t drop = std::min<uint32_t>(FuellerOffen, uint32_t(r));
    if (drop)
        std::memmove(EmpfangsPuffer + have, EmpfangsPuffer + have + drop, uint32_t(r) - drop);
    FuellerOffen -= drop;
    FuellerGelesen = drop;
    have += uint32_t(r) - drop;
    return r;
}

// A broken connection while receiving: rebuilt when the channel is connected
// (weiter: start receiving again), else the failure message and -1.
int CClientSocket::Bruch(int stufe, uint32_t have, uint32_t fehler, CStr1000* msg, bool ersterLesevorgang, bool& weiter)
{
    weiter = false;
    // A connected channel that is not logging off is rebuilt; the bytes of the partial packet are
    // recorded in EmpfangsRest, which the reconnect request reports.
    if (Verbunden && !AbmeldungLaeuft) {
        EmpfangsRest = have;
        uint32_t block = 0;
        if (Server_Verbindungswiederaufbau(int(KanalIndex), kCC_WiederaufbauEmpfang, stufe, msg, 0, fehler, 0, block)) {
            ErwarteterBlock = block + 1;
            weiter = true;
            return 0;
        }
    } else if (ersterLesevorgang) {
        return -1;
    }
    std::string t;
    if (ersterLesevorgang)
        t = Ersetze("Windows meldet einen Fehler beim Empfang eines Datenpaketes (1), Rest=%1, Fehler Nr. %2",
                    {Zahl(EmpfangsRest), std::to_string(int32_t(fehler))}) +
            "\n\nGrund: " + SysText(fehler);
    else
        t = "Windows meldet einen Fehler beim Empfang eines Datenpaketes, Fehler Nr." + std::to_string(int32_t(fehler));
    if (stufe >= 1 && Socket != platform::kInvalidSocket) {
        // A failure on the first read marks the status 1, a failure later on marks it 2.
        ServerClient().Verbindungsstatus = ersterLesevorgang ? 1 : 2;
        ShowErrorBox(t.c_str(), Rec(kCC_EmpfangFehler), 0, 0);
    }
    Kopiere(msg, t);
    return -1;
}

void CClientSocket::Aenderungshinweis(const uint8_t* p, uint32_t size)
{
    ServerClientState& st = ServerClient();
    // The payload is a list of 16-bit table numbers: at most 260 are read, and the first number
    // above 259 ends the list. A 38-byte packet holds 3 entries.
    const uint32_t n = std::min<uint32_t>((size - kServerKopfSize) / 2, 260);
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t t = LeseU16(p + kServerKopfSize + 2 * i);
        if (t > 259)
            break;
        st.AufServerGeaendert[t] = 1;
    }
}

// Checks SUM, CRC and the block number of a received packet; a good packet
// counts ErwarteterBlock up. false: the fatal end ran (result holds -1).
bool CClientSocket::PruefePaket(int stufe, const uint8_t* p, bool hinweis, CStr1000* msg, int& result)
{
    const char* sum = hinweis ? "Das Korvandi-Datenbankserver-Programm meldet den Empfang eines Datenpakets mit "
                                "ungültiger Prüfsumme (SUM). Korvandi muß geschlossen werden."
                              : "Vom Korvandi-Datenbankserver-Programm wurde ein Datenpaket mit ungültiger Prüfsumme "
                                "(SUM) empfangen. Korvandi muß geschlossen werden.";
    const char* crc = hinweis ? "Das Korvandi-Datenbankserver-Programm meldet den Empfang eines Datenpakets mit "
                                "ungültiger Prüfsumme (CRC). Korvandi muß geschlossen werden."
                              : "Vom Korvandi-Datenbankserver-Programm wurde ein Datenpaket mit ungültiger Prüfsumme "
                                "(CRC) empfangen. Korvandi muß geschlossen werden.";
    const char* blk = hinweis ? "Das Korvandi-Datenbankserver-Programm meldet den Empfang eines Datenpakets mit "
                                "ungültiger Blocknummer. Korvandi muß geschlossen werden. Soll="
                              : "Vom Korvandi-Datenbankserver-Programm wurde ein Datenpaket mit ungültiger Blocknummer "
                                "empfangen. Korvandi muß geschlossen werden. Soll=";
    // A result of 1 means SUM failed; any other nonzero result means CRC failed.
    int pr = Server_PruefePruefsummen(p);
    if (pr != 0) {
        result = FatalesEnde(stufe, pr == 1 ? sum : crc, msg);
        return false;
    }
    const uint32_t nummer = LeseU32(p + 8);
    if (nummer != ErwarteterBlock) {
        std::string t = std::string(blk) + Zahl(ErwarteterBlock) + " Ist=" + Zahl(nummer);
        // On a wrong block number every counter is set back to 1 before the fatal end.
        ErwarteterBlock = WiederaufsetzBlock = NaechsterSendeBlock = 1;
        result = FatalesEnde(stufe, t, msg);
        return false;
    }
    // Only a good packet moves the expected number on, so one that fails is never counted.
    ++ErwarteterBlock;
    return true;
}

int CClientSocket::Receive(int stufe, CStr1000* msg)
{
    // Returns the SizeInhalt of an answer now at the start of EmpfangsPuffer, 0 while no answer is
    // there (or when another receive is running), -1 on failure. The answer must be used before
    // the next call, which moves the next packet down over it.
    if (EmpfangBesetzt)
        return 0;
    CByteSetObj besetzt(&EmpfangBesetzt, 1);
    CByteSetObj status(&ServerClient().Verbindungsstatus, 1);
    if (!EmpfangsPuffer || Socket == platform::kInvalidSocket)
        return -1;
    uint8_t* buf = EmpfangsPuffer;
    ServerClientState& st = ServerClient();
    for (;;) {  // step 2: again after a reconnect or a notice
        uint32_t have = 0;
        // Bytes behind the previous packet are moved to the front and continue the buffer.
        if (NaechsterPaketOffset && EmpfangsRest) {
            std::memmove(buf, buf + NaechsterPaketOffset, EmpfangsRest);
            have = EmpfangsRest;
        }
        NaechsterPaketOffset = 0;
        EmpfangsRest = 0;
        bool erster = true;
        bool neuBeginnen = false;
        int64_t letzterFortschritt = JetztMs();
        uint32_t size = 0;
        for (;;) {
            if (have >= kServerKopfSize) {
                ServerPaketKopf k = LeseKopf(buf);
                size = k.SizeInhalt;
                // A length outside header size .. largest packet can never be read correctly, so
                // the connection ends fatally here.
                if (size < kServerKopfSize || size > kServerMaxPaket) {
                    std::string t = Ersetze(
                        "Vom Korvandi-Datenbankserver-Programm wurde ein Datenpaket mit ungültiger Längenangabe "
                        "empfangen. Korvandi muß geschlossen werden. SizeInhalt=%1, SizeUnkompr=%2, SizeWennAdd=%3, "
                        "Befehl=%4, Code=%5",
                        {Zahl(k.SizeInhalt), Zahl(k.SizeUnkompr), Zahl(k.SizeWennAdd), Zahl(k.Befehl), Zahl(k.Code)});
                    return FatalesEnde(stufe, t, msg);
                }
                if (have >= size)
                    break;
            }
            // The first read goes without pumping, so a call that finds nothing stays cheap.
            if (!erster) {
                if (!Pumpe())
                    return -1;
            }
            uint32_t fehler = 0;
            int r = Lese(have, fehler);
            if (r > 0) {
                letzterFortschritt = JetztMs();
                erster = false;
                continue;
            }
            if (r < 0 && IstNichtsDa(fehler)) {
                // A first read that finds no bytes at all returns 0 at once: no wait starts before
                // any part of a packet has arrived.
                if (erster && have == 0)
                    return 0;
                erster = false;
                // Once a packet has begun, its rest is waited for in kPoll slices until
                // limits.empfangStillstandMs passes with no new bytes.
                if (JetztMs() - letzterFortschritt <= int64_t(st.limits.empfangStillstandMs)) {
                    platform::SocketWait(Socket, platform::kSocketReadable, kPoll);
                    continue;
                }
                // A packet that stopped arriving half-way counts as a broken connection.
                fehler = platform::kWsaEtimedout;
            } else if (r == 0) {
                // An orderly close by the server is a broken connection, never an endless wait.
                fehler = platform::kWsaEconnreset;
            }
            bool weiter = false;
            // A successful rebuild starts receiving again from an empty buffer.
            int res = Bruch(stufe, have, fehler, msg, erster && have == 0, weiter);
            if (!weiter)
                return res;
            neuBeginnen = true;
            break;
        }
        if (neuBeginnen)
            continue;

        // Step 5: bytes behind the packet, without its filler.
        const uint32_t wenn = LeseU16(buf + 20);
        // Bytes beyond the packet are first its filler, then the next packet. With size 100,
        // filler 12 and have 130, 18 bytes stay at offset 112; with have 105, 7 filler bytes are
        // owed and Lese drops them from the next read.
        const uint32_t ueber = have - size;
        FuellerOffen = 0;
        if (ueber >= wenn) {
            EmpfangsRest = ueber - wenn;
            NaechsterPaketOffset = EmpfangsRest ? size + wenn : 0;
        } else {
            FuellerOffen = wenn - ueber;
        }

        int result = -1;
        if (!PruefePaket(stufe, buf, false, msg, result))
            return result;
        const uint8_t typ = buf[22];
        // Types from the server-error range end the connection fatally with the server's text.
        if (typ >= kTypServerFehler)
            return FatalesEnde(stufe, Server_FehlerText(typ, buf[23], LeseU32(buf + 28)), msg);
        // A notice is handled and never returned: a change notice marks its tables, an out-of-band
        // packet goes to the hook if one is set. Bytes behind it restart the loop, so the next
        // packet is taken in this same call.
        if (typ >= kTypHinweis) {
            if (typ == kTypAenderung)
                Aenderungshinweis(buf, size);
            else if (typ == kTypOutOfBand && st.hooks.outOfBand)
                st.hooks.outOfBand(buf, size);
            if (EmpfangsRest)
                continue;
            return 0;
        }
        // An answer: notices right behind it are taken in the same call.
        while (NaechsterPaketOffset && EmpfangsRest >= kServerKopfSize) {
            const uint8_t* n = buf + NaechsterPaketOffset;
            const uint32_t nsize = LeseU32(n + 12);
            if (nsize < kServerKopfSize || nsize > kServerMaxPaket || EmpfangsRest < nsize)
                break;
            if (n[22] < 150 || n[22] > 159)
                break;
            if (!PruefePaket(stufe, n, true, msg, result))
                return result;
            if (n[22] == kTypAenderung)
                Aenderungshinweis(n, nsize);
            const uint32_t weg = nsize + LeseU16(n + 20);
            if (EmpfangsRest >= weg) {
                NaechsterPaketOffset += weg;
                EmpfangsRest -= weg;
            } else {
                // The filler of the last notice has not fully arrived; the missing bytes are owed
                // to the next read.
                FuellerOffen = weg - EmpfangsRest;
                EmpfangsRest = 0;
            }
            if (EmpfangsRest == 0)
                NaechsterPaketOffset = 0;
        }
        return int(size);
    }
}

// --- Waiting --------------------------------------------------------------------

int Server_WarteAufAntwort(int kanal, int stufe, uint8_t befehl, uint64_t chain, uint32_t anfrageBlock)
{
    ServerClientState& st = ServerClient();
    CClientSocket& ch = st.kanal[kanal & 1];
    CLevelSetObj level;
    CByteSetObj dbAktiv(st.dbAktiv, 1);
    AnzeigeScope scope;
    // A wait for data takes packets whose type is the data-stream command.
    const uint8_t erwartet = befehl == kBefehlWarteAufDaten ? kBefehlDatenstrom : befehl;
    bool hinweis = false;
    uint8_t hinweisCode = 0;

    // -2: go on waiting; else the wait's result.
    auto auswerten = [&](int r) -> int {
        if (r < 0)
            return -1;
        if (r == 0)
            return -2;
        const uint8_t* a = ch.EmpfangsPuffer;
        if (a[22] == kTypWartehinweis) {
            hinweis = true;
            hinweisCode = a[23];
            return -2;
        }
        if (a[22] != erwartet || (anfrageBlock != kJedeAnfrage && LeseU32(a + 24) != anfrageBlock)) {
            std::string t = "Unerwartete Antwort vom Datenbankserver verworfen: Typ=" + Zahl(a[22]) +
                            ", Paketnummer=" + Zahl(LeseU32(a + 24)) + ", erwartet Typ=" + Zahl(erwartet);
            Server_SendeProtokolleintrag(t.c_str(), Rec(kCC_FremdeAntwort, chain));
            return -2;
        }
        return r;
    };

    if (!Pumpe())
        return -1;
    // One receive before the timer starts, so an answer that is already there is returned without
    // any wait.
    int r = auswerten(ch.Receive(stufe, nullptr));
    if (r != -2)
        return r;
    const int64_t start = JetztMs();
    uint32_t durchlauf = 0;
    bool dialogVersucht = false;
    bool abbruchGezeigt = false;
    for (;;) {
        r = auswerten(ch.Receive(stufe, nullptr));
        if (r != -2)
            return r;
        if (ch.Socket == platform::kInvalidSocket)
            return -1;
        // The wait sleeps in the poll, so it does not burn processor time.
        platform::SocketWait(ch.Socket, platform::kSocketReadable, kPoll);
        const int64_t vergangen = JetztMs() - start;
        ++durchlauf;
        // Level 0 waits without feedback and without a time limit, until an answer comes, the
        // receive fails or the socket is gone.
        if (stufe >= 1) {
            Pumpe();
            // The Cancel button is checked on every 16th pass once a second has passed.
            if (vergangen >= 1000 && durchlauf % 16 == 0) {
                if (!Pumpe())
                    return -1;
                PruefeAbbruch(scope);
            }
            if (vergangen >= 1000) {
                // A logoff gives up after one second, and at once on a wait notice.
                if (befehl == kBefehlAbmeldung)
                    return -1;
                scope.Cursor();
            }
            // The dialog opens after 120 s, or at once after a wait notice; a notice with code 0
            // adds the second line. A wait with no notice switches server mode on and leaves a log
            // entry.
            if (!dialogVersucht && (vergangen >= 120'000 || hinweis)) {
                if (befehl == kBefehlAbmeldung)
                    return -1;
                dialogVersucht = true;
                std::string zeile;
                if (const char* name = Server_BefehlName(befehl)) {
                    zeile = name;
                    zeile += ", ";
                }
                zeile += "CC=";
                zeile += DB_CallCodeText(chain);
                const char* zeile2 = hinweis && hinweisCode == 0
                                         ? "Die TSE wird initialisiert (Selbstdiagnose, Ausführung ca. 1 Minute)"
                                         : nullptr;
                scope.offen = g_anzeige->Oeffnen(zeile.c_str(), zeile2);
                if (!hinweis) {
                    Server_SetzeAktiv(0);
                    std::string t = "Warte auf Antwort vom Datenbankserver: " + zeile;
                    Server_SendeProtokolleintrag(t.c_str(), Rec(kCC_WarteProtokoll, chain));
                }
            }
            // The dialog's Cancel button is offered only after 420 s.
            if (scope.offen && vergangen >= 420'000 && !abbruchGezeigt) {
                g_anzeige->ZeigeAbbruch();
                abbruchGezeigt = true;
            }
        }
        if (ch.Socket != platform::kInvalidSocket)
            platform::SocketWait(ch.Socket, platform::kSocketReadable, kPoll);
        if (!Pumpe())
            return -1;
    }
}

// --- Reconnect ------------------------------------------------------------------

bool Server_Verbindungswiederaufbau(int kanal, uint32_t, int stufe, CStr1000* msg, uint64_t, uint32_t fehler, uint32_t,
                                    uint32_t& blockOut)
{
    ServerClientState& st = ServerClient();
    CClientSocket& ch = st.kanal[kanal & 1];
    AnzeigeScope scope;
    // From level 1 on, the user sees the wait cursor and a reconnect dialog, both closed by the
    // scope on each way out.
    if (stufe >= 1) {
        scope.Cursor();
        scope.offen = g_anzeige->Oeffnen("Verbindungswiederaufbau nach Unterbrechung...", nullptr);
    }
    ch.Close();
    const std::string sendeKopf = Ersetze(
        "Das Senden eines Datenpaketes an das Korvandi-Datenbankserver-Programm wurde vom Windows-System nicht "
        "durchgeführt, Fehler Nr. %1\n\nWindows-Fehlerbeschreibung: %2\n\n",
        {Zahl(fehler), SysText(fehler)});
    for (;;) {
        CStr1000 cm;
        // Each failed connect asks at level 1 and above whether to try again; at level 0, or on a
        // No, the text goes to `msg`, level 2 ends the process, and the result is false.
        if (ch.Connect(0, cm) == 0)
            break;
        std::string t = sendeKopf +
                        "Es wurde versucht, die Verbindung wieder aufzunehmen, dabei wurde folgender Fehler "
                        "gemeldet:\n\n" +
                        cm.GetText() + "\n\nNoch einmal versuchen ? (Sonst muß Korvandi geschlossen werden)";
        if (stufe >= 1 && AskYesNo(t.c_str()))
            continue;
        Kopiere(msg, t);
        if (stufe >= 2)
            Ende();
        return false;
    }

    // The 104-byte reconnect request, itself not numbered: Paketnummer carries the resume mark and
    // Fehlercode the error that broke the connection; the payload holds the computer number below
    // 1000, the session (at least 1), the login value, the login and server identifiers, the
    // receive block, and the bytes of it already received.
    uint8_t req[104] = {};
    SchreibeU32(req + 12, 104);
    req[22] = kBefehlWiederaufbau;
    SchreibeU32(req + 24, ch.WiederaufsetzBlock);
    SchreibeU32(req + 28, fehler);
    SchreibeU16(req + 32, uint16_t(st.RechnerNr % 1000));
    req[34] = st.SessionNr <= 1 ? 1 : st.SessionNr;
    req[35] = ch.LoginWert;
    SchreibeU64(req + 36, ch.LoginKennung);
    SchreibeU64(req + 44, ch.ServerKennung);
    // With no partial packet the last full block is reported, else the partial one: with
    // ErwarteterBlock 12 this is 11, or 12 when 40 bytes of block 12 had arrived, with 40 sent at
    // offset 60.
    SchreibeU32(req + 56, ch.EmpfangsRest == 0 ? ch.ErwarteterBlock - 1 : ch.ErwarteterBlock);
    SchreibeU32(req + 60, ch.EmpfangsRest);
    Server_SetzePruefsummen(req);
    // Sending goes on from the resume mark.
    ch.NaechsterSendeBlock = ch.WiederaufsetzBlock;

    // Level 1 and above shows the error; level 2 and above ends the process, after logging off the
    // client when `abmelden` is set.
    auto scheitern = [&](const std::string& t, bool abmelden) {
        if (stufe >= 1)
            ShowErrorBox(t.c_str(), Rec(kCC_WiederaufbauMeldung), 0, 0);
        Kopiere(msg, t);
        if (abmelden)
            Server_KanalAbmelden(kanal);
        if (stufe >= 2) {
            if (abmelden)
                Server_AbmeldenClient();
            Ende();
        }
        return false;
    };

    // Step 4: the request, on the new socket.
    {
        platform::SocketOverlappedSend w;
        uint32_t e = 0;
        bool ok = false;
        // Would-block is retried up to 2001 times a millisecond apart; a pending write is waited
        // for once, up to limits.sendStillstandMs.
        for (int versuch = 0; versuch <= 2000 && !ok; ++versuch) {
            if (w.Start(ch.Socket, req, sizeof req)) {
                ok = true;
                break;
            }
            e = platform::GetLastError();
            if (e == platform::kErrIoPending) {
                ok = w.Complete(true, std::chrono::milliseconds(st.limits.sendStillstandMs));
                if (!ok) {
                    e = platform::GetLastError();
                    w.Cancel();
                }
                break;
            }
            if (e != platform::kWsaEwouldblock)
                break;
            platform::Sleep(1);
        }
        if (!ok)
            return scheitern(sendeKopf + Ersetze("Die Verbindung wurde wieder aufgenommen, dabei trat beim Senden "
                                                 "folgender Fehler auf: Fehler Nr %1\n\nWindows-Fehlerbeschreibung: "
                                                 "%2\n\nKorvandi muß geschlossen werden.",
                                                 {Zahl(e), SysText(e)}),
                             false);
    }

    // Step 5: the 2,120-byte answer.
    uint8_t ans[2120];
    uint32_t got = 0;
    int zaehler = 0;
    uint32_t empfFehler = 0;
    // zaehler counts both empty polls, 50 ms apart, and partial reads, 500 ms apart; empty polls
    // end after 600, and after a read the loop stops once the count reaches 120, leaving a short
    // answer for the checks.
    while (got < sizeof ans) {
        int r = platform::SocketReceive(ch.Socket, ans + got, sizeof ans - got);
        ch.LetzterEmpfang = platform::QueryPerformanceCounter();
        if (r < 0) {
            uint32_t e = platform::GetLastError();
            if (IstNichtsDa(e) && zaehler < 600) {
                ++zaehler;
                platform::Sleep(50);
                continue;
            }
            // Running out of empty polls is reported as would-block.
            empfFehler = IstNichtsDa(e) ? uint32_t(platform::kWsaEwouldblock) : e;
            break;
        }
        if (r == 0) {
            // The server closed the new connection.
            empfFehler = platform::kWsaEconnreset;
            break;
        }
        got += uint32_t(r);
        if (got >= sizeof ans)
            break;
        if (++zaehler >= 120)
            break;
        platform::Sleep(500);
    }
    const std::string empfKopf = Ersetze(
        "Der Empfang eines Datenpaketes vom Korvandi-Datenbankserver-Programm wurde vom Windows-System nicht "
        "durchgeführt, Fehler Nr. %1\n\nWindows-Fehlerbeschreibung: %2\n\n",
        {Zahl(fehler), SysText(fehler)});
    if (empfFehler)
        return scheitern(
            empfKopf + Ersetze("Die Verbindung wurde wieder aufgenommen, dabei trat beim Empfang folgender "
                               "Fehler auf: Fehler Nr %1\n\nWindows-Fehlerbeschreibung: %2\n\nKorvandi "
                               "muß geschlossen werden.",
                               {Zahl(empfFehler), SysText(empfFehler)}),
            true);

    // Step 6: checks.
    const char* pruef = nullptr;
    // The answer must be exactly 2,120 bytes, state that length, and pass both checksums; its
    // block number is not checked.
    if (got < sizeof ans)
        pruef =
            "Vom Korvandi-Datenbankserver-Programm wurde ein Datenpaket mit zu kurzer Länge empfangen "
            "(Verbindungswiederaufbau nach Unterbrechung). Korvandi muß geschlossen werden.";
    else if (LeseU32(ans + 12) != sizeof ans)
        pruef =
            "Vom Korvandi-Datenbankserver-Programm wurde ein Datenpaket mit ungültiger Längenangabe empfangen "
            "(Verbindungswiederaufbau nach Unterbrechung). Korvandi muß geschlossen werden.";
    else if (int pr = Server_PruefePruefsummen(ans); pr == 1)
        pruef =
            "Vom Korvandi-Datenbankserver-Programm wurde ein Datenpaket mit ungültiger Prüfsumme (SUM) empfangen "
            "(Verbindungswiederaufbau nach Unterbrechung). Korvandi muß geschlossen werden.";
    else if (pr == 2)
        pruef =
            "Vom Korvandi-Datenbankserver-Programm wurde ein Datenpaket mit ungültiger Prüfsumme (CRC) empfangen "
            "(Verbindungswiederaufbau nach Unterbrechung). Korvandi muß geschlossen werden.";
    if (pruef) {
        st.Verbindungsstatus = 2;
        return scheitern(pruef, true);
    }

    // Step 7: refused.
    const uint8_t status = ans[23];
    // A refusal resets the channel fully: counters to 1, not connected, not logged in, socket
    // closed. Because Verbunden is 0, no logoff request is sent.
    if (status != 0) {
        std::string t = sendeKopf +
                        "Die Verbindung wurde wieder aufgenommen, es trat jedoch folgender Fehler auf:\n\n" +
                        Server_StatusText(status, LeseU32(ans + 28)) + "\n\nKorvandi muß geschlossen werden.";
        ch.ErwarteterBlock = ch.WiederaufsetzBlock = ch.NaechsterSendeBlock = 1;
        ch.Verbunden = 0;
        ch.Angemeldet = 0;
        ch.Close();
        if (stufe >= 1)
            ShowErrorBox(t.c_str(), Rec(kCC_WiederaufbauMeldung), 0, 0);
        Kopiere(msg, t);
        if (stufe >= 2) {
            Server_AbmeldenClient();
            Ende();
        }
        return false;
    }

    // Step 8: accepted.
    blockOut = LeseU32(ans + 8);
    // Any partial packet is discarded: receiving starts on a packet boundary of the new
    // connection.
    ch.EmpfangsRest = ch.FuellerGelesen = ch.NaechsterPaketOffset = ch.FuellerOffen = 0;
    // Each of the 260 tables the hook reports open is marked as changed on the server, because
    // change notices may have been lost with the old connection.
    for (uint16_t t = 0; t < 260; ++t)
        if (st.hooks.tabelleOffen && st.hooks.tabelleOffen(t))
            st.AufServerGeaendert[t] = 1;
    return true;
}

// --- Logoff and log entries -------------------------------------------------------

void Server_KanalAbmelden(int kanal)
{
    CClientSocket& ch = ServerClient().kanal[kanal & 1];
    // A channel that is not connected is left alone.
    if (!ch.Verbunden)
        return;
    if (ch.Angemeldet) {
        // Cleared first, so that a failure during the logoff, whose fatal end logs this channel
        // off again, sends no second logoff; AbmeldungLaeuft keeps a broken read from starting a
        // rebuild.
        ch.Angemeldet = 0;
        CByteSetObj laeuft(&ch.AbmeldungLaeuft, 1);
        // Channel 0 logs off at level 2, channel 1 at level 1.
        const int stufe = (kanal & 1) == 0 ? 2 : 1;
        uint8_t pkt[kServerKopfSize] = {};
        SchreibeU32(pkt + 12, kServerKopfSize);
        pkt[22] = kBefehlAbmeldung;
        ch.Send(stufe, pkt, false, nullptr, false, kCC_WiederaufbauSenden);
        Pumpe();
        platform::Sleep(200);
        // The answer is waited for only briefly, since a logoff wait gives up after about a
        // second, and its result is not needed: the socket is closed either way.
        Server_WarteAufAntwort(kanal, stufe, kBefehlAbmeldung, DB_GiveCode(kCC_AbmeldungWarten));
    }
    ch.Close();
    ch.Verbunden = 0;
}

void Server_AbmeldenClient()
{
    ServerClientState& st = ServerClient();
    Server_KanalAbmelden(0);
    Server_KanalAbmelden(1);
    // Status 1 stops further log entries; the buffers are freed only after both channels have
    // logged off.
    st.Verbindungsstatus = 1;
    Pumpe();
    platform::Sleep(200);
    Server_FreiePuffer();
}

void Server_ProtokollText(const char* text, uint8_t out[1000])
{
    // The text is cut to 999 bytes, so the record always ends in a zero byte. A line break becomes
    // one space, never at the start and never after a space; other bytes below 32 are dropped.
    // "A\n\nB" becomes "A B".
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

void Server_SendeProtokolleintrag(const char* text, const CallCodeRec& rec)
{
    ServerClientState& st = ServerClient();
    // Entries go out only in server mode, while the status is not 1 and no data stream is being
    // received.
    if (!st.ServerModus || st.Verbindungsstatus == 1 || st.DatenEmpfangen < st.DatenGesamt)
        return;
    CByteSetObj status(&st.Verbindungsstatus, 1);
    uint8_t pkt[1051] = {};
    // A 1051-byte packet: the call code at offset 34, the computer number at 42, and the 1000-byte
    // text from 51 to its end.
    SchreibeU32(pkt + 12, sizeof pkt);
    pkt[22] = kBefehlProtokoll;
    SchreibeU64(pkt + 34, rec.code);
    SchreibeU16(pkt + 42, uint16_t(st.RechnerNr % 1000));
    Server_ProtokollText(text, pkt + 51);
    // The channel copies the packet when the write stays pending.
    st.kanal[0].Send(2, pkt, true, nullptr, true, kCC_WiederaufbauSenden);
}

void Server_ProtokolleintragGeschuetzt(const char* text, const CallCodeRec& rec)
{
    ServerClientState& st = ServerClient();
    // Under status 2 the entry is sent directly; otherwise under the database-busy and level
    // guards.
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
    // Must run before any connect: it resets both channels, gives each its index and leaves them
    // without a receive buffer.
    ServerClientState& st = ServerClient();
    st.PufferAngelegt = 0;
    platform::SocketStartup(platform::kSocketVersion, nullptr);
    st.DatenOffset = st.DatenEmpfangen = st.DatenGesamt = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        CClientSocket& ch = st.kanal[i];
        ch.Close();
        ch.KanalIndex = i;
        ch.ClearCounters();
        ch.EmpfangsPuffer = nullptr;
        ch.Verbunden = 0;
        ch.Angemeldet = 0;
    }
    std::memset(st.LokalGewaehrt, 0, sizeof st.LokalGewaehrt);
    std::memset(st.AufServerGeaendert, 0, sizeof st.AufServerGeaendert);
    st.zeigeFortschritt = 0;
    st.fortschrittPosition = 0;
    st.fortschrittDialog = nullptr;
}

void Server_ExitSockets() { Server_FreiePuffer(); }

bool Server_PufferAnlegen(CallCodeRec ctx)
{
    ServerClientState& st = ServerClient();
    if (!st.PufferAngelegt) {
        // The three blocks are allocated in turn; when one fails, PufferAngelegt is set so that
        // Server_FreiePuffer frees those already allocated.
        if (!AllocBlock(&st.sendePuffer[0], kServerMaxPaket, 0, DB_GiveCode2(kCC_AllocSende1, ctx.code), ctx.slot,
                        ctx.passAlong, "Socket-Send-Buffer 1", OwnerVar(&st.sendeDaten[0])) ||
            !AllocBlock(&st.sendePuffer[1], kServerMaxPaket, 0, DB_GiveCode2(kCC_AllocSende2, ctx.code), ctx.slot,
                        ctx.passAlong, "Socket-Send-Buffer 2", OwnerVar(&st.sendeDaten[1])) ||
            !AllocBlock(&st.kompressionsPuffer, kServerMaxPaket, 0, DB_GiveCode2(kCC_AllocKompression, ctx.code),
                        ctx.slot, ctx.passAlong, "Socket-TCP-CompressExpand-Buffer", OwnerVar(&st.kompressionsDaten))) {
            st.PufferAngelegt = 1;
            Server_FreiePuffer();
            return false;
        }
        st.PufferAngelegt = 1;
        st.KompressionAktiv = 1;
    }
    // The receive record is allocated once, without throwing, and kept when the other buffers are
    // freed; here it is given to channel 0.
    if (!st.empfangsRecord)
        st.empfangsRecord.reset(new (std::nothrow) uint8_t[kServerMaxPaket]);
    if (!st.empfangsRecord)
        return false;
    st.kanal[0].EmpfangsPuffer = st.empfangsRecord.get();
    return true;
}

void Server_FreiePuffer()
{
    ServerClientState& st = ServerClient();
    // Only buffers allocated by Server_PufferAnlegen are freed; compression is switched off with
    // them.
    if (!st.PufferAngelegt)
        return;
    if (st.kompressionsPuffer.HasBlock() || st.kompressionsPuffer.IsFlushed())
        MemFree(&st.kompressionsPuffer, Rec(kCC_FreeKompression));
    if (st.sendePuffer[0].HasBlock() || st.sendePuffer[0].IsFlushed())
        MemFree(&st.sendePuffer[0], Rec(kCC_FreeSende1));
    if (st.sendePuffer[1].HasBlock() || st.sendePuffer[1].IsFlushed())
        MemFree(&st.sendePuffer[1], Rec(kCC_FreeSende2));
    st.PufferAngelegt = 0;
    st.KompressionAktiv = 0;
}

bool Server_IstAktivIntern() { return ServerClient().ServerModus != 0; }

void Server_SetzeAktiv(int kind)
{
    // Only kind 0 has an effect: it switches server mode on.
    if (kind == 0)
        ServerClient().ServerModus = 1;
}

const uint8_t* Server_AntwortDaten(int kanal, uint8_t flagBit)
{
    ServerClientState& st = ServerClient();
    const uint8_t* a = st.kanal[kanal & 1].EmpfangsPuffer;
    if (!a)
        return nullptr;
    // An uncompressed answer is returned in place with Entpackt 0; a compressed one is expanded
    // into the compression buffer with Entpackt 1, and null is returned when there is no buffer or
    // expanding fails.
    if ((a[23] & flagBit) == 0) {
        st.Entpackt = 0;
        return a;
    }
    if (!st.kompressionsDaten || Server_EntpackePaket(a, st.kompressionsDaten, kServerMaxPaket, flagBit) == 0)
        return nullptr;
    st.Entpackt = 1;
    return st.kompressionsDaten;
}

void ServerClientChannelServices::Protokolleintrag(const char* text, const CallCodeRec& rec)
{
    Server_ProtokolleintragGeschuetzt(text, rec);
}

void ServerClientChannelServices::Abmelden() { Server_AbmeldenClient(); }

bool ServerClientChannelServices::IstAktiv() { return Server_IstAktivIntern(); }

ServerClientChannelServices& InstallServerClientChannelServices()
{
    // The one services object is registered again on each call.
    static ServerClientChannelServices services;
    SetServerServices(&services);
    return services;
}
