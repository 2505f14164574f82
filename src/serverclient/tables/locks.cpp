/*
 * Sends record lock and release requests on channel 0, reads the holder of a refused lock, and
 * runs the wait for a lock held elsewhere. Server_SatzSperre sets Verbindungsstatus to 1 for its
 * duration, sends the 38-byte request, waits for the answer matching its block number and maps the
 * answer's code. Server_WarteAufSperre polls channel 0 for the answer to the pending access block.
 * As time passes it shows a busy cursor, a dialog built by LockWaitText, a log entry and a cancel
 * button. Pressing cancel sends a cancel packet, and WaitAfterCancel then drains the channel until
 * one of the two possible answers arrives. g_supportUser, set through SetSupportUserMode, brings
 * the log entry and the cancel button forward.
 */
#include "serverclient/tables/locks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/callcode/callcode.h"
#include "base/callcode/guards.h"
#include "base/messages/message.h"
#include "platform/byteorder.h"
#include "platform/clock.h"
#include "serverclient/channel/channel_support.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/channel/serverpacket.h"
#include "serverclient/tables/callcodes_servertables.h"

namespace {

using serverclient::ClientState;
using storage::InUseInfo;
namespace cs = serverclient::channel_support;

constexpr uint8_t kCmdLock = 12;
constexpr uint8_t kCmdRelease = 13;
constexpr uint32_t kLockRequestSize = 38;
// Answers shorter than this are treated like no answer (code 180).
constexpr uint32_t kLockAnswerMin = 112;

// Thresholds of the lock wait in milliseconds from its start.
constexpr int64_t kCursorMs = 1'000;
constexpr int64_t kDialogMs = 6'000;
constexpr int64_t kDialogWithReasonMs = 3'000;
// 210,000 ms is 3.5 minutes, and the cancel button at 420,000 ms comes after 7 minutes.
constexpr int64_t kLogMs = 210'000;
constexpr int64_t kCancelMs = 420'000;
constexpr uint32_t kSleepBeforeDialogMs = 5;
constexpr uint32_t kSleepWithDialogMs = 50;
// After the first second the event pump runs only on every 16th pass.
constexpr uint32_t kPumpEvery = 16;

bool g_supportUser = false;

// Table at offset 32 (2 bytes) and record at 34 (4 bytes) end at 38, the request size. The
// caller's zeroed buffer supplies the other header fields.
void BuildLockRequest(uint8_t* p, uint8_t befehl, uint16_t table, uint32_t record)
{
    ServerPaketKopf& k = ServerPaketKopf::At(p);
    k.SetSizeInhalt(kLockRequestSize);
    k.SetBefehl(befehl);
    platform::StoreLE16(p + 32, table);
    platform::StoreLE32(p + 34, record);
}

void CopyName(char (&to)[30], std::string_view from)
{
    const std::string shown = storage::ShownName(from);
    std::memcpy(to, shown.data(), std::min(shown.size(), sizeof to));
}

// After the cancel packet: the server confirms it (type 10, naming the
// cancel) or its grant of the pending request crossed the cancel. Answers to
// neither are dropped, so none of them is left for the next request; the wait
// is bounded by the receive stall limit.
int WaitAfterCancel(uint32_t pendingRequest, uint32_t cancelBlock)
{
    // Returns 1 when the pending request was granted despite the cancel, 2 when the cancel was
    // confirmed, and 3 on a receive or pump failure or when the stall limit passes.
    ClientState& st = serverclient::ServerClient();
    CClientSocket& ch = st.channels[0];
    const int64_t start = cs::NowMs();
    while (cs::NowMs() - start < int64_t(st.limits.receiveStallMs)) {
        const serverclient::ReceiveStatus r = ch.Receive(2, nullptr);
        if (r == serverclient::ReceiveStatus::kFailed)
            return 3;
        if (r == serverclient::ReceiveStatus::kAnswer) {
            const ServerPaketKopf& k = ServerPaketKopf::At(ch.EmpfangsPuffer);
            if (k.Befehl() == serverclient::kCmdCancelWait && k.Paketnummer() == cancelBlock)
                return 2;
            // An answer other than the cancel confirmation that carries the pending request's
            // number is the grant that crossed the cancel.
            if (k.Befehl() != serverclient::kCmdCancelWait && k.Paketnummer() == pendingRequest)
                return 1;
            continue;
        }
        if (!cs::Pump())
            return 3;
        platform::Sleep(kSleepBeforeDialogMs);
    }
    return 3;
}

}  // namespace

void serverclient::SetSupportUserMode(bool on) { g_supportUser = on; }

uint16_t Server_SatzSperre(uint16_t table, uint32_t record, SperrInhaberFelder* holder, uint64_t chain)
{
    CLevelSetObj level;
    ClientState& st = serverclient::ServerClient();
    const uint8_t previous = st.Verbindungsstatus;
    st.Verbindungsstatus = 1;
    // On every return the status goes back to its earlier value, but only if it is still 1, so a
    // status set during the request stays.
    struct Restore {
        ClientState& st;
        uint8_t previous;
        ~Restore()
        {
            if (st.Verbindungsstatus == 1)
                st.Verbindungsstatus = previous;
        }
    } restore{st, previous};

    uint8_t request[kLockRequestSize] = {};
    BuildLockRequest(request, kCmdLock, table, record);
    // 179 means the request was not sent.
    if (Server_SendePaket(0, 2, request) != serverclient::SendStatus::kSent)
        return 179;
    // Only the answer to this request counts: a late answer to an earlier one
    // is dropped by the wait.
    const auto got = Server_WarteAufAntwort(0, 2, kCmdLock, chain, ServerPaketKopf::At(request).Blocknummer());
    // 180 stands for no answer, or an answer too short to hold a code.
    uint16_t code = 180;
    const uint8_t* answer = st.channels[0].EmpfangsPuffer;
    if (got && *got >= kLockAnswerMin)
        code = ServerPaketKopf::At(answer).Code();
    if (holder) {
        *holder = SperrInhaberFelder{};
        // Code 2 means the record is held elsewhere; the holder's in-use information follows the
        // answer's header.
        if (code == 2) {
            storage::InUseInfo inUse;
            std::memcpy(inUse.bytes, answer + ServerPaketKopf::kSize, storage::InUseInfo::kSize);
            holder->reason = inUse.Reason();
            holder->chain = inUse.Chain();
            holder->table = table;
            holder->computerNr = inUse.ComputerNr();
            CopyName(holder->computerName, inUse.ComputerName());
            holder->userNr = inUse.UserNr();
            CopyName(holder->userName, inUse.UserName());
        }
    }
    // Code 3 is reported as 578; every other code is passed through.
    return code == 3 ? 578 : code;
}

uint16_t Server_SatzFreigabe(uint16_t table, uint32_t record)
{
    ClientState& st = serverclient::ServerClient();
    const uint8_t previous = st.Verbindungsstatus;
    st.Verbindungsstatus = 1;
    uint8_t request[kLockRequestSize] = {};
    BuildLockRequest(request, kCmdRelease, table, record);
    // No answer is awaited: 1 only means the release was sent.
    const bool sent = Server_SendePaket(0, 2, request) == serverclient::SendStatus::kSent;
    if (st.Verbindungsstatus == 1)
        st.Verbindungsstatus = previous;
    return sent ? 1 : 179;
}

std::string serverclient::ReasonText(uint32_t reason)
{
    // Only the low byte selects the text; 0x0102 gives the reorganisation text. Unknown values, 0
    // among them, show the whole number.
    switch (reason & 0xFF) {
        case 1:
            return "Der Datenbankserver wurde neu gestartet.";
        case 2:
            return "Es wird eine Reorganisation durchgeführt.";
        case 3:
            return "Es wird ein Datenimport durchgeführt.";
        case 4:
            return "Es wird ein Filialdatenaustausch durchgeführt.";
        case 5:
            return "Es werden Artikelmarkierungen zurückgesetzt.";
        case 6:
            return "Es wird eine Inventur bearbeitet.";
        case 7:
            return "Es werden Daten gelöscht.";
        case 8:
            return "Es werden Abhängigkeiten überprüft (nach 'Index ändern').";
        case 9:
            return "Es werden Objekt-Spezialfunktionen benutzt (z.B. Abschreibungslauf).";
        case 10:
            return "Es werden Artikelgruppen-Spezialfunktionen benutzt.";
        case 11:
            return "Es wird ein Rechnungsausgangsbuch gedruckt.";
        case 12:
            return "Eine Software-Wartungsfunktion wird durchgeführt.";
        case 13:
            return "Es wird ein Mahnlauf durchgeführt.";
        case 14:
            return "Es wird eine Packliste erstellt.";
        case 101:
            return "Es läuft eine Dauercamper-Übernahme.";
        case 102:
            return "Es wird eine Administrationsfunktion ausgeführt.";
        case 103:
            return "Es wird ein Versionsupdate ausgeführt.";
        case 104:
            return "Es wird eine Kundenschnittstellen-Funktion ausgeführt";
        case 105:
        case 106:
        case 110:
            return "Die TSE wird initialisiert";
        case 107:
            return "Eine TSE-Transaktion (Buchung) wird durchgeführt";
        case 108:
        case 109:
            return "Ein TSE-Datenexport findet statt";
        case 111:
            return "Ein TSE-Selbsttest findet statt";
        default:
            return "Info-Code=" + std::to_string(reason);
    }
}

std::string serverclient::LockWaitText(int kind, const char* text, const storage::InUseInfo& inUse, uint64_t chain)
{
    std::string s = text ? text : "";
    // The holder is shown when either its computer number or its user number is set.
    const bool holderKnown = inUse.ComputerNr() != 0 || inUse.UserNr() != 0;
    if (holderKnown) {
        s += "'\n\nwird zur Zeit verwendet von:\n\nRechner Nr. " + std::to_string(inUse.ComputerNr());
        if (inUse.SessionNr() != 0)
            s += " (" + std::to_string(inUse.SessionNr()) + ")";
        char user[8];
        // The user number is zero-padded to three digits: 7 becomes "007".
        std::snprintf(user, sizeof user, "%03u", unsigned(inUse.UserNr()));
        s += " '" + storage::ShownName(inUse.ComputerName()) + "'\nBenutzer Nr. " + user + " '" +
             storage::ShownName(inUse.UserName()) + "'";
    }
    s += "\n\n";
    // Kind 2 concerns the TSE and kind 1 an open record. Other kinds add no sentence and no second
    // blank line.
    if (kind == 2)
        s += holderKnown ? "Die technische Sicherheitseinrichtung (TSE) der Kasse wird zur Zeit verwendet."
                         : "Der aktuelle Vorgang der technischen Sicherheitseinrichtung (TSE) wird bearbeitet. "
                           "Bitte haben Sie etwas Geduld.";
    else if (kind == 1)
        s += "Ein Datensatz ist zur Bearbeitung geöffnet.";
    if (kind == 1 || kind == 2)
        s += "\n\n";
    s += ReasonText(inUse.Reason());
    // With a call-code chain the text ends with both the caller's and the lock's call codes.
    if (chain != 0) {
        s += "\n\n(CC-Aufruf=" + std::string(DB_CallCodeText(chain)) +
             ", (CC-Sperre=" + DB_CallCodeText(inUse.Chain()) + ")";
    }
    return s;
}

int Server_WarteAufSperre(int kind, const char* text, const storage::InUseInfo& inUse, uint64_t chain)
{
    ClientState& st = serverclient::ServerClient();
    CClientSocket& ch = st.channels[0];
    // The access request whose answer ends the wait is the channel's current access block.
    const uint32_t pendingRequest = ch.ZugriffsBlock;
    cs::DisplayScope scope;
    const int64_t start = cs::NowMs();
    // With a reason known, the dialog opens after 3 seconds instead of 6.
    const int64_t dialogAt = inUse.Reason() != 0 ? kDialogWithReasonMs : kDialogMs;
    bool logged = false;
    bool cancelShown = false;
    std::string dialogText;
    for (uint32_t pass = 0;; ++pass) {
        const int64_t elapsed = cs::NowMs() - start;
        if (elapsed >= kCursorMs && !scope.cursor)
            scope.Cursor();
        const serverclient::ReceiveStatus r = ch.Receive(2, nullptr);
        if (r == serverclient::ReceiveStatus::kAnswer) {
            const ServerPaketKopf& k = ServerPaketKopf::At(ch.EmpfangsPuffer);
            // Only the answer to the pending request ends the wait; a late
            // answer to an earlier request is dropped.
            if (k.Paketnummer() == pendingRequest)
                return 1;
            continue;
        }
        if (r == serverclient::ReceiveStatus::kFailed)
            return 3;
        // In the first second the events are pumped on every pass, then every 16th; a failed pump
        // ends the wait with 3.
        if ((elapsed < kCursorMs || pass % kPumpEvery == 0) && !cs::Pump())
            return 3;
        // Before the dialog is open the loop sleeps 5 ms per pass. The text is built when the
        // dialog is about to open, and a failed open is retried after 50 ms.
        if (!scope.open) {
            if (elapsed < dialogAt) {
                platform::Sleep(kSleepBeforeDialogMs);
                continue;
            }
            dialogText = serverclient::LockWaitText(kind, text, inUse, chain);
            scope.open = cs::Display().Open(dialogText.c_str(), nullptr);
            if (!scope.open) {
                platform::Sleep(kSleepWithDialogMs);
                continue;
            }
        }
        // The log entry is sent once, at 3.5 minutes or at once for support users. Because of the
        // else, the cancel button appears on a later pass, at 7 minutes or on the next pass for
        // support users.
        if (!logged && (g_supportUser || elapsed >= kLogMs)) {
            Server_SendeWarteProtokolleintrag(dialogText.c_str(), cs::Rec(serverclient::kCC_LockWaitLog, chain));
            logged = true;
        } else if (!cancelShown && (g_supportUser || elapsed >= kCancelMs)) {
            cs::Display().ShowCancel();
            cancelShown = true;
        }
        if (cs::Display().CancelPressed()) {
            // The cancel is a header-only packet whose code carries the wait's kind.
            uint8_t cancel[ServerPaketKopf::kSize] = {};
            ServerPaketKopf& k = ServerPaketKopf::At(cancel);
            k.SetSizeInhalt(ServerPaketKopf::kSize);
            k.SetBefehl(serverclient::kCmdCancelWait);
            k.SetCode(uint8_t(kind));
            // If the cancel cannot be sent, the button is reset and the wait goes on.
            if (Server_SendePaket(0, 2, cancel) != serverclient::SendStatus::kSent) {
                cs::Display().ResetCancel();
            } else {
                cs::Display().Close();
                scope.open = false;
                // The cancel's block number is read from the packet after it was sent, as with the
                // lock request's block number.
                return WaitAfterCancel(pendingRequest, ServerPaketKopf::At(cancel).Blocknummer());
            }
        }
        platform::Sleep(kSleepWithDialogMs);
    }
}
