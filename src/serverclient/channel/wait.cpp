#include "serverclient/channel/clientsocket.h"

#include <optional>
#include <string>

#include "base/callcode/guards.h"
#include "platform/error.h"
#include "serverclient/callcodes_serverclient.h"
#include "serverclient/channel/channel_support.h"
#include "serverclient/channel/messagetext.h"

using namespace serverclient;
using namespace serverclient::channel_support;

namespace {

// The wait's thresholds: the wait cursor (and the Cancel question, every 16th
// pass) after 1 s, the dialog after 120 s, its Cancel button after 420 s.
constexpr int64_t kCursorAfterMs = 1'000;
constexpr uint32_t kCancelCheckEvery = 16;
constexpr int64_t kDialogAfterMs = 120'000;
constexpr int64_t kCancelButtonAfterMs = 420'000;
// A logoff shows nothing and gives up 1.2 s after its send without an answer:
// the 200 ms the server is given to answer and one second more.
constexpr int64_t kLogoffLimitMs = 1'200;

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
            Server_SendeProtokolleintrag(t.c_str(), Rec(serverclient::kCC_StrayAnswer, chain));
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
        scope.open = Display().Open(line.c_str(), line2);
        if (!waitNotice) {
            Server_SetzeAktiv(0);
            const std::string t = "Warte auf Antwort vom Datenbankserver: " + line;
            Server_SendeWarteProtokolleintrag(t.c_str(), Rec(serverclient::kCC_WaitLogEntry, chain));
        }
    }

    // What the user sees while the wait goes on, by the time passed: the pump,
    // the Cancel question, the cursor after 1 s, the dialog, Cancel after 420 s.
    // False when the wait ends (a logoff at its limit or on a wait notice; a
    // failing pump).
    bool KeepUserInformed(int64_t elapsed, uint32_t pass)
    {
        Pump();
        if (befehl == kCmdLogoff)
            return elapsed < kLogoffLimitMs && !waitNotice;
        if (elapsed >= kCursorAfterMs && pass % kCancelCheckEvery == 0) {
            if (!Pump())
                return false;
            CheckCancel(scope);
        }
        if (elapsed >= kCursorAfterMs)
            scope.Cursor();
        if (!dialogTried && (elapsed >= kDialogAfterMs || waitNotice))
            OpenDialog();
        if (scope.open && elapsed >= kCancelButtonAfterMs && !cancelShown) {
            Display().ShowCancel();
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
        // The receive just before found nothing on the first pass; asking again at
        // once would only cost a call.
        if (pass > 1)
            if (const auto size = wait.Take(failed); size || failed)
                return size;
        if (ch.Socket == platform::kInvalidSocket)
            return std::nullopt;
        // The wait sleeps in the poll until bytes arrive (or the poll's time is up),
        // so that a wait costs no processor time; bytes that arrive are taken at
        // once: an answer ends the wait without the pumps in between (the pass
        // after a partial packet or a notice goes the whole way).
        if (platform::SocketWait(ch.Socket, platform::kSocketReadable, kPoll) == platform::kSocketReadable)
            if (const auto size = wait.Take(failed); size || failed)
                return size;
        if (ch.Socket == platform::kInvalidSocket)
            return std::nullopt;
        // A logoff's wait ends at its limit at every level (a quiet logoff at
        // level 0 after a failure too); other waits inform the user from
        // level 1 on.
        if ((stufe >= 1 || befehl == kCmdLogoff) && !wait.KeepUserInformed(NowMs() - start, pass))
            return std::nullopt;
        if (ch.Socket != platform::kInvalidSocket)
            platform::SocketWait(ch.Socket, platform::kSocketReadable, kPoll);
        if (!Pump())
            return std::nullopt;
    }
}
