// The server client's channels and its global state: connecting, sending with
// numbering, filler and pending writes, receiving with its checks and notices,
// waiting for answers (with the wait dialog), reconnecting, logging off and
// sending log entries.
//
// One thread. Re-entrancy comes only from window messages dispatched while a
// wait pumps; nested sends and receives on a channel return 0 at once.
//
// Reporting level (`stufe`): below 1 failures are only returned; at 1 they are
// shown and the waits show cursor and dialog; at 2 a fatal failure also logs off
// and ends the process (with kErrorExitCode, never 0).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/callcode/callcode.h"
#include "base/memory/memmanager.h"
#include "base/services/serverservices.h"
#include "base/strings/cstr.h"
#include "platform/socket.h"
#include "serverclient/serverpacket.h"

class CClientSocket {
public:
    CClientSocket();
    virtual ~CClientSocket();
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;

    // The one slot of the channel's virtual table; does nothing.
    virtual void Hinweis(int) {}

    // Closes the socket when there is one (a pending write is given up).
    void Close();
    // Connects to Host:Port within the connect time limit: 0, or the Windows
    // error with the message filled.
    int Connect(int32_t slot, CStr1000& msg);
    bool ConnectByName(int32_t slot, platform::Socket s, const char* host, uint32_t port);

    // Sends one request (see Server_SendePaket). `packet` holds SizeInhalt bytes;
    // its Blocknummer, SizeWennAdd and checksums are written.
    int Send(int stufe, uint8_t* packet, bool darfOffen, PtrRec* holder, bool ohneFueller, uint32_t callCode);
    // Receives: the SizeInhalt of an answer now at the start of the receive
    // record, 0 when none is complete, -1 on failure.
    int Receive(int stufe, CStr1000* msg);

    // Fields, in the order of the channel record.
    platform::Socket Socket = platform::kInvalidSocket;
    uint8_t FuellPuffer[kServerFuellMax] = {};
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
    uint32_t Port = kServerStandardPort;
    uint8_t DialogBestaetigt = 0;
    uint8_t* EmpfangsPuffer = nullptr;  // the receive record (owned by the client's state)
    int64_t LetzterEmpfang = 0;
    uint32_t AktiverSendePuffer = 0;
    platform::SocketOverlappedSend Overlapped;
    uint8_t SendeOffen = 0;
    // The pending write: the channel keeps its own copy of the packet's bytes
    // until the write completes, so the caller's buffer is free at once.
    std::vector<uint8_t> OffenPaket;
    uint32_t OffenBereits = 0;
    uint32_t OffenSizeInhalt = 0;
    uint32_t OffenLaenge = 0;
    uint8_t OffenRueckt = 0;
    uint8_t SendeBesetzt = 0;
    uint8_t EmpfangBesetzt = 0;
    uint8_t Verbunden = 0;
    uint8_t Angemeldet = 0;
    uint32_t KanalIndex = 0;
    // A logoff of the channel is running: a broken connection is not rebuilt.
    uint8_t AbmeldungLaeuft = 0;

    // Clears the 32 bytes of block and receive counters.
    void ClearCounters();
    // Writes a packet again in full (after a reconnect), not left pending.
    int SendeErneut(int stufe, uint8_t* packet, uint32_t size);

private:
    int SendeSchleife(int stufe, uint8_t* data, uint32_t padded, uint8_t* packet, bool darfOffen, bool kopie,
                      uint32_t callCode);
    bool Nummeriere(uint8_t* packet);
    void NummerierungZurueck(uint8_t* packet, bool rueckt);
    int NachWiederaufbau(int stufe, uint8_t* packet, uint8_t* data, uint32_t padded, uint32_t written, uint32_t fehler,
                         uint32_t callCode, bool& again);
    int FatalesEnde(int stufe, const std::string& text, CStr1000* msg);
    int Lese(uint32_t& have, uint32_t& fehler);
    int Bruch(int stufe, uint32_t have, uint32_t fehler, CStr1000* msg, bool ersterLesevorgang, bool& weiter);
    bool PruefePaket(int stufe, const uint8_t* p, bool hinweis, CStr1000* msg, int& result);
    void Aenderungshinweis(const uint8_t* p, uint32_t size);
};

// Time limits of our own (the protocol fixes none); the waits measure them with the
// platform's replaceable clock. Tests shorten them.
struct ServerZeitLimits {
    uint32_t connectMs = 15'000;            // one connect, all addresses
    uint32_t sendStillstandMs = 60'000;     // a write that makes no progress
    uint32_t empfangStillstandMs = 60'000;  // a packet that stops arriving half-way
};

// Wait dialog of the server client (template 32169). The dialog framework lives
// above this library and installs the real one; the default shows nothing.
class ServerWarteAnzeige {
public:
    virtual ~ServerWarteAnzeige() = default;
    // Opens the dialog with text control 40644 (line1) and 40645 (line2, may be
    // null); false when it could not be opened.
    virtual bool Oeffnen(const char* line1, const char* line2)
    {
        (void)line1, (void)line2;
        return false;
    }
    virtual void ZeigeAbbruch() {}
    virtual bool AbbruchGedrueckt() { return false; }
    virtual void AbbruchZuruecksetzen() {}
    virtual void Schliessen() {}
};
ServerWarteAnzeige* SetServerWarteAnzeige(ServerWarteAnzeige* anzeige);

// Hooks into layers above this library (tables, out-of-band data); the defaults
// know no open table and ignore out-of-band data.
struct ServerClientHooks {
    bool (*tabelleOffen)(uint16_t table) = nullptr;                     // descriptor in use
    void (*outOfBand)(const uint8_t* packet, uint32_t size) = nullptr;  // one type-160 packet
};

// The global state of the client (one instance).
struct ServerClientState {
    CClientSocket kanal[2];
    uint8_t Verbindungsstatus = 0;
    uint8_t ServerModus = 0;
    uint8_t KompressionAktiv = 0;
    uint8_t PufferAngelegt = 0;
    PtrRec sendePuffer[2];
    PtrRec kompressionsPuffer;
    uint8_t* sendeDaten[2] = {nullptr, nullptr};  // owner variables of the blocks
    uint8_t* kompressionsDaten = nullptr;
    std::unique_ptr<uint8_t[]> empfangsRecord;  // "SocketRec", from the heap
    uint8_t Entpackt = 0;
    uint32_t DatenOffset = 0;
    uint32_t DatenEmpfangen = 0;
    uint32_t DatenGesamt = 0;
    uint8_t LokalGewaehrt[260] = {};
    uint8_t AufServerGeaendert[260] = {};
    uint8_t zeigeFortschritt = 0;
    uint32_t fortschrittPosition = 0;
    void* fortschrittDialog = nullptr;
    int64_t LetzterSendezeitpunkt[2] = {0, 0};
    uint16_t RechnerNr = 0;  // Server_RechnerNr, from the login
    uint8_t SessionNr = 0;   // Server_SessionNr, from the login
    uint8_t dbAktivIntern = 0;
    uint8_t* dbAktiv = &dbAktivIntern;  // the framework's DB_Aktiv byte
    ServerZeitLimits limits;
    ServerClientHooks hooks;
};
ServerClientState& ServerClient();

// Start-up of the client: both channels reset, no buffers, no connection.
void Server_InitSockets();
// End of the process: the buffers go back; the receive record stays until exit.
void Server_ExitSockets();
// Allocates the send and compression buffers from the memory manager and the
// receive record from the heap, once (the login's step). false when missing.
bool Server_PufferAnlegen(CallCodeRec ctx);
void Server_FreiePuffer();

bool Server_IstAktivIntern();
void Server_SetzeAktiv(int kind);

// Sends one request on a channel: the padded length written; 0 when not
// connected or another send runs; -1 on failure; 3 when the pump failed.
int Server_SendePaket(int kanal, int stufe, uint8_t* packet, uint32_t length, bool darfOffen, PtrRec* holder,
                      bool ohneFueller);
// Completes a pending write of the channel: 0 nothing pending, -1 failure.
int Server_SendeRest(int kanal, int stufe);
// Waits for the answer to the request just sent: its SizeInhalt or -1. The
// answer must be of the command's own type (49 for 100 and 49); other answers
// are logged and dropped. With anfrageBlock other than kJedeAnfrage the answer's
// Paketnummer must name that request too.
inline constexpr uint32_t kJedeAnfrage = 0xFFFFFFFFu;
int Server_WarteAufAntwort(int kanal, int stufe, uint8_t befehl, uint64_t chain, uint32_t anfrageBlock = kJedeAnfrage);

// Reconnect of a broken channel (see the reconnect step of the client).
bool Server_Verbindungswiederaufbau(int kanal, uint32_t callCode, int stufe, CStr1000* msg, uint64_t chain,
                                    uint32_t fehler, uint32_t geschrieben, uint32_t& blockOut);

// Expands the current answer when its Code carries `flagBit`: into the
// compression buffer (Entpackt 1), else it stays in the receive record
// (Entpackt 0). Returns a pointer to the answer to use, null on bad data.
const uint8_t* Server_AntwortDaten(int kanal, uint8_t flagBit);

void Server_KanalAbmelden(int kanal);
void Server_AbmeldenClient();
void Server_ProtokolleintragGeschuetzt(const char* text, const CallCodeRec& rec);
void Server_SendeProtokolleintrag(const char* text, const CallCodeRec& rec);
// The 1,000-byte text field of a log entry: control characters dropped, line
// feeds to single blanks, at most 999 characters, zero-filled.
void Server_ProtokollText(const char* text, uint8_t out[1000]);

// The server client's services for the base: log entries, log-off and server
// mode, working on the channels above.
class ServerClientChannelServices : public ServerServices {
public:
    void Protokolleintrag(const char* text, const CallCodeRec& rec) override;
    void Abmelden() override;
    bool IstAktiv() override;
};
// Installs the channel services (one object for the process) and returns them.
ServerClientChannelServices& InstallServerClientChannelServices();
