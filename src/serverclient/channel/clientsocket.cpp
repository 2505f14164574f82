/*
 * Connects a channel's socket and keeps the packets it has written until the server confirms them.
 * The kept packets form a deque in ascending block order: KeepSent appends at the back and trims
 * the oldest, ForgetSentFrom drops from the back, and ConfirmSent drops from the front. Their
 * storage passes through one spare vector, so a finished packet's buffer is reused for the next.
 * Connect first connects a blocking socket, retrying within the time limit, and only then makes it
 * non-blocking and sets its options.
 */
#include "serverclient/channel/clientsocket.h"

#include <string>

#include "platform/clock.h"
#include "platform/error.h"
#include "serverclient/channel/channel_support.h"
#include "serverclient/channel/messagetext.h"
#include "serverclient/tables/storing.h"

using namespace serverclient;
using namespace serverclient::channel_support;

CClientSocket::CClientSocket() = default;

CClientSocket::~CClientSocket() { Close(); }

void CClientSocket::Close()
{
    // A pending overlapped write is cancelled before its socket is closed.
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
    UnconfirmedSent.clear();
}

namespace {

// Bounds of the kept packets: a server that never confirms costs no more than
// this; the oldest go first.
constexpr size_t kMaxKeptPackets = 256;
// Room for four packets at their largest padded length.
constexpr size_t kMaxKeptBytes = 4 * serverclient::kMaxPaddedLength;

// The storage of the packet that went last, used again for the next one.
std::vector<uint8_t>& SpareSentStorage()
{
    // One spare for the process, shared by both channels; swapping keeps its capacity.
    static std::vector<uint8_t> spare;
    return spare;
}

}  // namespace

void CClientSocket::KeepSent(const uint8_t* data, uint32_t length)
{
    const uint32_t block = ServerPaketKopf::At(data).Blocknummer();
    // A block number used again after numbers were taken back replaces the kept packets from that
    // block on, so block numbers stay ascending with no duplicates.
    ForgetSentFrom(block);
    SentPacket p;
    p.block = block;
    p.bytes.swap(SpareSentStorage());
    p.bytes.assign(data, data + length);
    UnconfirmedSent.push_back(std::move(p));
    size_t bytes = 0;
    for (const SentPacket& k : UnconfirmedSent)
        bytes += k.bytes.size();
    // The newest packet always stays, even alone over the byte bound; with 257 kept, the oldest
    // goes and 256 remain.
    while (UnconfirmedSent.size() > 1 && (UnconfirmedSent.size() > kMaxKeptPackets || bytes > kMaxKeptBytes)) {
        bytes -= UnconfirmedSent.front().bytes.size();
        SpareSentStorage().swap(UnconfirmedSent.front().bytes);
        UnconfirmedSent.pop_front();
    }
}

void CClientSocket::ForgetSentFrom(uint32_t block)
{
    // Relies on ascending order: the back holds the highest blocks.
    while (!UnconfirmedSent.empty() && UnconfirmedSent.back().block >= block) {
        SpareSentStorage().swap(UnconfirmedSent.back().bytes);
        UnconfirmedSent.pop_back();
    }
}

void CClientSocket::ConfirmSent(uint32_t block)
{
    // With blocks 5, 6, 7 and 8 kept, confirming 7 leaves only 8.
    while (!UnconfirmedSent.empty() && UnconfirmedSent.front().block <= block) {
        SpareSentStorage().swap(UnconfirmedSent.front().bytes);
        UnconfirmedSent.pop_front();
    }
}

bool CClientSocket::KeepsChangeBelow(uint32_t block) const
{
    for (const SentPacket& k : UnconfirmedSent)
        if (k.block < block && k.bytes.size() >= ServerPaketKopf::kSize) {
            const uint8_t befehl = ServerPaketKopf::At(k.bytes.data()).Befehl();
            if (befehl == serverclient::kCmdStoreFirst || befehl == serverclient::kCmdStoreNext)
                return true;
        }
    return false;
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
        msg.Assign(base::SubstituteArgs(create, {Decimal(e), SystemText(e), "Create Socket"}).c_str());
        return int(e);
    }
    auto ioctlFailed = [&]() {
        uint32_t e = platform::GetLastError();
        msg.Assign(base::SubstituteArgs(create, {Decimal(e), SystemText(e), "Socket IOCtl"}).c_str());
        platform::SocketClose(s);
        return int(e);
    };
    // The connect runs in blocking mode; a would-block is retried every millisecond until
    // connectMs has passed since the start.
    if (!platform::SocketSetNonBlocking(s, false))
        return ioctlFailed();
    const int64_t start = NowMs();
    while (!ConnectByName(s, Host.GetText(), Port)) {
        uint32_t e = platform::GetLastError();
        if (e == platform::kWsaEwouldblock && NowMs() - start < int64_t(ServerClient().limits.connectMs)) {
            platform::Sleep(1);
            continue;
        }
        std::string t = base::SubstituteArgs(
            "Korvandi konnte die Verbindung zum Korvandi-Datenbankserver-Programm nicht aufbauen (Funktion: Socket "
            "Connect, Protokoll: TCP, Port Nr.: %1, Zieladresse: %2, Fehler Nr. %3)\n\nWindows-Fehlerbeschreibung: %4",
            {Decimal(Port), Host.GetText(), Decimal(e), SystemText(e)});
        // An invalid-argument error gets a hint about port and address; reset, timeout and refusal
        // get a hint that the server program is not running or a firewall blocks it.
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
    // Sends and receives poll, so the socket becomes non-blocking only after the connect.
    if (!platform::SocketSetNonBlocking(s, true))
        return ioctlFailed();
    platform::SocketSetNoDelay(s, true);
    platform::SocketSetKeepAlive(s, true);
    // Linger with a zero timeout makes a close reset the connection instead of waiting for unsent
    // data.
    platform::SocketSetLinger(s, true, 0);
    // The send buffer holds two packets of the largest size.
    platform::SocketSetSendBufferSize(s, int(2 * kMaxPacketSize));
    platform::SocketSetReceiveBufferSize(s, 1'181'098);
    // Socket is set only on success; every failure closes s, and the Close at the start left
    // Socket invalid.
    Socket = s;
    return 0;
}
