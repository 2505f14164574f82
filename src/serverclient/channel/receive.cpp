#include "serverclient/channel/clientsocket.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/callcode/guards.h"
#include "base/messages/message.h"
#include "platform/byteorder.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "serverclient/callcodes_serverclient.h"
#include "serverclient/channel/channel_support.h"
#include "serverclient/channel/messagetext.h"
#include "serverclient/tables/changeflags.h"
#include "storage/server/blockfileserver.h"

using namespace serverclient;
using namespace serverclient::channel_support;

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

ReceiveStatus CClientSocket::FatalEnd(int stufe, const std::string& message, CStr1000* msg)
{
    // A change sent and not yet confirmed may be lost with the connection.
    const std::string text = KeepsChangeBelow(NaechsterSendeBlock) ? message + kChangeMayBeLostText : message;
    if (stufe >= 1) {
        ServerClient().Verbindungsstatus = 2;
        ShowErrorBox(text.c_str(), Rec(serverclient::kCC_ReceiveError), 0, 0);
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
// dropped from the front of what arrives (kBytes also when all of it was
// filler). kClosed on an orderly close; kError with `fehler` on an error (0
// when the record is full).
CClientSocket::ReadOutcome CClientSocket::ReadMore(uint32_t& have, uint32_t& fehler)
{
    const uint32_t room = kMaxPacketSize - have;
    if (room == 0)
        return ReadOutcome::kError;
    const int r = platform::SocketReceive(Socket, EmpfangsPuffer + have, room);
    LetzterEmpfang = platform::QueryPerformanceCounter();
    if (r < 0) {
        fehler = platform::GetLastError();
        return ReadOutcome::kError;
    }
    if (r == 0)
        return ReadOutcome::kClosed;
    const uint32_t drop = std::min<uint32_t>(FuellerOffen, uint32_t(r));
    if (drop)
        std::memmove(EmpfangsPuffer + have, EmpfangsPuffer + have + drop, uint32_t(r) - drop);
    FuellerOffen -= drop;
    FuellerGelesen = drop;
    have += uint32_t(r) - drop;
    return ReadOutcome::kBytes;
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
    // A logoff gives a broken connection up, unless a change the server has
    // not confirmed would be lost with it.
    if (Verbunden && (!LogoffRunning || KeepsChangeBelow(NaechsterSendeBlock))) {
        EmpfangsRest = r.have;
        uint32_t block = 0;
        if (Server_Verbindungswiederaufbau(int(KanalIndex), serverclient::kCC_ReconnectAfterRead, stufe, msg, fehler,
                                           block)) {
            ErwarteterBlock = block + 1;
            return Step::kAgain;
        }
    } else if (firstRead) {
        return r.Finish(ReceiveStatus::kFailed);
    }
    std::string t;
    if (firstRead)
        t = base::SubstituteArgs(
                "Windows meldet einen Fehler beim Empfang eines Datenpaketes (1), Rest=%1, Fehler Nr. %2",
                {Decimal(EmpfangsRest), std::to_string(int32_t(fehler))}) +
            "\n\nGrund: " + SystemText(fehler);
    else
        t = "Windows meldet einen Fehler beim Empfang eines Datenpaketes, Fehler Nr." + std::to_string(int32_t(fehler));
    if (stufe >= 1 && Socket != platform::kInvalidSocket) {
        ServerClient().Verbindungsstatus = firstRead ? 1 : 2;
        ShowErrorBox(t.c_str(), Rec(serverclient::kCC_ReceiveError), 0, 0);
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
                const std::string t = base::SubstituteArgs(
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
        const ReadOutcome read = ReadMore(r.have, fehler);
        if (read == ReadOutcome::kBytes) {
            lastProgress = NowMs();
            firstRead = false;
            continue;
        }
        if (read == ReadOutcome::kError && NothingThere(fehler)) {
            if (firstRead && r.have == 0)
                return r.Finish(ReceiveStatus::kNothing);
            firstRead = false;
            if (NowMs() - lastProgress <= int64_t(ServerClient().limits.receiveStallMs)) {
                platform::SocketWait(Socket, platform::kSocketReadable, kPoll);
                continue;
            }
            // A packet that stopped arriving half-way counts as a broken connection.
            fehler = platform::kWsaEtimedout;
        } else if (read == ReadOutcome::kClosed) {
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

void CClientSocket::ChangeNotice(const uint8_t* p, uint32_t size) { serverclient::MarkChangedTables(p, size); }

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
        if (nsize < ServerPaketKopf::kSize || nsize > kMaxPacketSize)
            break;
        // Out-of-band data wait for the next receive; until then no access is
        // granted from the local shortcut.
        if (k.Befehl() == kTypeOutOfBand && ServerClient().hooks.outOfBand)
            storage::SetOutOfBandMarker(storage::OutOfBandMarker::kPending);
        if (EmpfangsRest < nsize || k.Befehl() < kTypeNotice || k.Befehl() >= kTypeOutOfBand)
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
        // An answer names the request it answers: the server has every
        // request up to it.
        if (k.Paketnummer() < NaechsterSendeBlock)
            ConfirmSent(k.Paketnummer());
        return TakeNoticesBehindAnswer(stufe, msg);
    }
}
