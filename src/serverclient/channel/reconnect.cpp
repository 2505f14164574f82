#include "serverclient/channel/clientsocket.h"

#include <string>

#include "base/messages/message.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "serverclient/callcodes_serverclient.h"
#include "serverclient/channel/channel_support.h"
#include "serverclient/channel/channelrecords.h"
#include "serverclient/channel/messagetext.h"
#include "serverclient/tables/changeflags.h"

using namespace serverclient;
using namespace serverclient::channel_support;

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
          sendHead_(base::SubstituteArgs(
              "Das Senden eines Datenpaketes an das Korvandi-Datenbankserver-Programm wurde vom "
              "Windows-System nicht durchgeführt, Fehler Nr. %1\n\nWindows-Fehlerbeschreibung: %2\n\n",
              {Decimal(fehler), SystemText(fehler)}))
    {
    }

    // The wait cursor and the wait dialog, then the old socket is closed.
    void ShowWaitDialog()
    {
        if (stufe_ >= 1) {
            scope_.Cursor();
            scope_.open = Display().Open("Verbindungswiederaufbau nach Unterbrechung...", nullptr);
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
                                  connectMsg.GetText() + ChangeAtRisk() +
                                  "\n\nNoch einmal versuchen ? (Sonst muß Korvandi geschlossen werden)";
            if (stufe_ >= 1 && AskYesNo(t.c_str()))
                continue;
            CopyMessage(msg_, t);
            if (stufe_ >= 2)
                EndProcess();
            return false;
        }
    }

    // The reconnect request on the new socket, resuming at block `resume` (the
    // mark, or an earlier kept block); the channel's numbering resumes at its
    // mark.
    bool SendRequest(uint32_t resume)
    {
        got_ = 0;
        ReconnectRequest req;
        ServerPaketKopf& k = req.Kopf();
        k.SetSizeInhalt(ReconnectRequest::kSize);
        k.SetBefehl(kCmdReconnect);
        k.SetPaketnummer(resume);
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
        return Fail(
            sendHead_ + base::SubstituteArgs("Die Verbindung wurde wieder aufgenommen, dabei trat beim Senden "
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
        return Fail(
            ReceiveHead() + base::SubstituteArgs("Die Verbindung wurde wieder aufgenommen, dabei trat beim Empfang "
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

    // Whether the server refused because it lacks requests (status 1) and an
    // earlier kept block can still be offered: the new socket is closed for
    // the next try.
    bool LacksRequestsBelow(uint32_t resume)
    {
        if (Answer().Code() != 1 || ch_.UnconfirmedSent.empty() || ch_.UnconfirmedSent.front().block >= resume)
            return false;
        ch_.Close();
        return true;
    }

    // A refusal (Code not 0) resets the channel's numbering and ends it. When
    // a change was among the requests the server had not confirmed, the box
    // says that it was (or may have been) not stored.
    bool Accepted()
    {
        if (Answer().Code() == 0)
            return true;
        std::string t;
        Server_SendeStatusText(t, Answer(), fehler_);
        t += ChangeAtRisk(Answer().Code() == 1);
        ch_.UnconfirmedSent.clear();
        ch_.ErwarteterBlock = ch_.WiederaufsetzBlock = ch_.NaechsterSendeBlock = 1;
        ch_.Verbunden = 0;
        ch_.Angemeldet = 0;
        ch_.Close();
        ShowFailure(t);
        CopyMessage(msg_, t);
        if (stufe_ >= 2) {
            Server_AbmeldenClient();
            EndProcess();
        }
        return false;
    }

    // Accepted at `resume`: the kept requests from there up to the mark did not
    // reach the server and go out again, in order, under their numbers; those
    // from the mark on are numbered anew by the sends to come. The server has
    // every request below `resume`.
    bool SendKeptAgain(uint32_t resume)
    {
        if (resume > 0)
            ch_.ConfirmSent(resume - 1);
        ch_.ForgetSentFrom(ch_.WiederaufsetzBlock);
        for (const CClientSocket::SentPacket& p : ch_.UnconfirmedSent) {
            uint32_t e = 0;
            if (!WriteWhole(p.bytes.data(), uint32_t(p.bytes.size()), e))
                return Fail(
                    sendHead_ + base::SubstituteArgs(
                                    "Die Verbindung wurde wieder aufgenommen, dabei trat beim Senden folgender "
                                    "Fehler auf: Fehler Nr %1\n\nWindows-Fehlerbeschreibung: %2\n\nKorvandi muß "
                                    "geschlossen werden.",
                                    {Decimal(e), SystemText(e)}),
                    false);
        }
        return true;
    }

    // Accepted: the receive state starts afresh, and every open table may have
    // been changed by others while the connection was down.
    void Resume(uint32_t& blockOut)
    {
        blockOut = Answer().Blocknummer();
        ch_.EmpfangsRest = ch_.FuellerGelesen = ch_.NaechsterPaketOffset = ch_.FuellerOffen = 0;
        for (uint16_t t = 0; t < 260; ++t)
            Server_SetzeTabelleGeaendert(t, true);
    }

private:
    const ServerPaketKopf& Answer() const { return ServerPaketKopf::At(answer_); }

    CallCodeRec BoxRec() const { return Rec(serverclient::kCC_ReconnectMessage, DB_GiveCode(callCode_)); }

    std::string ReceiveHead() const
    {
        return base::SubstituteArgs(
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

    // The sentence for a box that gives the channel up while a change the
    // server has not confirmed is among the kept requests (empty otherwise):
    // the server lacks it for sure (`lost`), or it may lack it.
    std::string ChangeAtRisk(bool lost = false) const
    {
        if (!ch_.KeepsChangeBelow(ch_.NaechsterSendeBlock))
            return {};
        return lost ? kChangeLostText : kChangeMayBeLostText;
    }

    // A failure's box, at level 1 or more, and the only one: once it was
    // shown (Verbindungsstatus 2) the logoffs that follow are quiet and give
    // a broken connection up instead of rebuilding it. The status is set
    // behind the box, so that the box's log entry is not sent on the broken
    // connection.
    void ShowFailure(const std::string& text)
    {
        if (stufe_ < 1)
            return;
        ShowErrorBox(text.c_str(), BoxRec(), 0, 0);
        st_.Verbindungsstatus = 2;
    }

    // The failure message: shown at level 1 or more and copied for the caller; a
    // failure after the connection was taken up again logs the channel off; at
    // level 2 or more the process ends (after logging off the client). A change
    // still kept unconfirmed may not have reached the server: the box says so.
    bool Fail(const std::string& message, bool logOff)
    {
        const std::string t = message + ChangeAtRisk();
        ShowFailure(t);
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
    // The quiet logoff of a failure whose box was shown gives a broken
    // connection up: no second connection, no request, no box.
    if (ServerClient().channels[channel & 1].QuietLogoffRunning)
        return false;
    Reconnect r(channel, callCode, stufe, msg, fehler);
    r.ShowWaitDialog();
    // Requests the server lacks: the resume goes back block by block over the
    // kept ones until the server takes it.
    uint32_t resume = ServerClient().channels[channel & 1].WiederaufsetzBlock;
    for (;;) {
        if (!r.ConnectAgain() || !r.SendRequest(resume) || !r.ReadAnswer() || !r.CheckAnswer())
            return false;
        if (!r.LacksRequestsBelow(resume))
            break;
        --resume;
    }
    if (!r.Accepted() || !r.SendKeptAgain(resume))
        return false;
    r.Resume(blockOut);
    return true;
}
