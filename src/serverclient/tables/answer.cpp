/*
 * Turns an access answer from the database server into shared client state: the stream fields of
 * the ServerClient() state, the access record, and the stamps in each table entry.
 * Server_AuswertungAntwort validates the answer and, if compressed, expands its data part through
 * ExpandDataPart. When the announced stream is longer than the data received, it asks for the next
 * part through RequestNextPart. LastServerAnswer reads the time stamps that the evaluation writes.
 * Each bad answer ends the process through EndInvalid or EndExpansion, and both set
 * Verbindungsstatus 2 first.
 */
#include "serverclient/tables/answer.h"

#include <string>

#include "base/callcode/callcode.h"
#include "base/compress/compress.h"
#include "base/messages/message.h"
#include "base/strings/subst.h"
#include "platform/clock.h"
#include "serverclient/channel/channel_support.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/channel/serverpacket.h"
#include "serverclient/tables/callcodes_servertables.h"
#include "serverclient/tables/changeflags.h"
#include "serverclient/tables/description.h"
#include "storage/dictionary/catalogue.h"

namespace {

using serverclient::ClientState;
using serverclient::kMaxPacketSize;
using storage::TableList;

using serverclient::kCodeCompressed;
using serverclient::kGranted;
using serverclient::kResultMask;
using serverclient::kTableLimit;
// The high bit of the Code byte is tested apart from the result nibble, so the disk warning can
// come with a granted or a refused answer.
constexpr uint8_t kCodeDiskFull = 0x80;

using serverclient::channel_support::Rec;

// Whether a table of the catalogue is within an access (a performance or a
// write access).
bool AnyTableWithinAccess()
{
    // Returns at the first defined table at performance or write level; undefined slots are
    // skipped.
    for (uint32_t t = 0; t < storage::Dict().DBI_AnzahlTabellen; ++t)
        if (storage::IsDefinedTable(t) &&
            (Tab(t).file.accessLevel == storage::kLevelPerformance || Tab(t).file.accessLevel == storage::kLevelWrite))
            return true;
    return false;
}

// An answer whose data part cannot be where it says: the same end as an
// invalid description.
[[noreturn]] void EndInvalid(const std::string& reason)
{
    serverclient::EndOnInvalidData(reason, serverclient::kCC_AnswerInvalid);
}

// Unlike EndOnInvalidData, this shows the ordinary error box and ends without logging the client
// off.
[[noreturn]] void EndExpansion(const char* text)
{
    serverclient::ServerClient().Verbindungsstatus = 2;
    ShowErrorBox(text, Rec(serverclient::kCC_AnswerExpansion), 0, 0);
    serverclient::channel_support::EndProcess();
}

// Expands the compressed data part behind `offset` into the compression buffer
// at the same offset; the answer's SizeInhalt becomes the expanded end.
void ExpandDataPart(uint8_t* answer, uint32_t offset)
{
    ClientState& st = serverclient::ServerClient();
    ServerPaketKopf& k = ServerPaketKopf::At(answer);
    // Without a compression buffer there is nothing to expand into, so this gives the same "(1)"
    // end as a failed expansion.
    if (!st.compressionData)
        EndExpansion("Fehler beim Expandieren der Empfangenen Daten (1). Korvandi muß beendet werden.");
    // The room limit is one packet behind `offset`, so the expansion cannot reach past
    // kMaxPacketSize in the buffer.
    uint32_t length = kMaxPacketSize - offset;
    const int r = ZipUncompress(0, st.compressionData + offset, length, answer + offset, k.SizeInhalt() - offset);
    if (r != base::kZipOk)
        EndExpansion("Fehler beim Expandieren der Empfangenen Daten (1). Korvandi muß beendet werden.");
    // The sum is widened to 64 bits so a large length plus offset cannot wrap and pass the check.
    if (uint64_t(length) + offset != k.SizeUnkompr())
        EndExpansion("Fehler beim Expandieren der Empfangenen Daten (4). Korvandi muß beendet werden.");
    st.Entpackt = 1;
    // Rewritten so the caller's DatenEmpfangen counts expanded bytes: offset 40 and 1000 expanded
    // bytes give SizeInhalt 1040.
    k.SetSizeInhalt(length + offset);
}

// Asks for the next part of the stream (32 bytes with filler).
void RequestNextPart()
{
    ClientState& st = serverclient::ServerClient();
    // Zero-filled; only size, command and packet number are set.
    uint8_t request[ServerPaketKopf::kSize] = {};
    ServerPaketKopf& k = ServerPaketKopf::At(request);
    k.SetSizeInhalt(ServerPaketKopf::kSize);
    k.SetBefehl(serverclient::kCmdDataStream);
    k.SetPaketnummer(st.channels[0].ZugriffsBlock);
    // A failed send only shows a box and returns; the stream state set by the caller stays as it
    // is.
    if (Server_SendePaket(0, 2, request) != serverclient::SendStatus::kSent) {
        const std::string text = base::SubstituteArgs("Der Befehl 'Datenbank-Datenübertragung' konnte nicht an %1 (1).",
                                                      {Server_DienstName(2)});
        ShowErrorBox(text.c_str(), Rec(serverclient::kCC_AnswerNextPart), 0, 0);
    }
}

}  // namespace

void serverclient::EndOnInvalidData(const std::string& reason, uint16_t callCode)
{
    ServerClient().Verbindungsstatus = 2;
    const std::string text = base::SubstituteArgs(
        "Es wurden ungültige Daten empfangen. Aus Sicherheitsgründen wird das Programm beendet. (2)\n\nGrund: %1",
        {reason});
    ShowErrorBoxPlain(text.c_str(), Rec(callCode));
    Server_AbmeldenClient();
    channel_support::EndProcess();
}

int64_t serverclient::LastServerAnswer(uint16_t table)
{
    return storage::IsDefinedTable(table) ? Tab(table).lastServerAnswer : 0;
}

void serverclient::ResetLastServerAnswers()
{
    // When no table dictionary is loaded, nothing is reset.
    const uint32_t count = storage::Dict().tables ? storage::Dict().DBI_AnzahlTabellen : 0;
    for (uint32_t t = 0; t < count; ++t)
        Tab(t).lastServerAnswer = 0;
}

uint8_t Server_AuswertungAntwort(uint8_t* answer, uint32_t available, const storage::InUseInfo& inUse,
                                 storage::ServerAccessRecord& access)
{
    ClientState& st = serverclient::ServerClient();
    // Checked before any fixed-offset field of the answer is loaded.
    if (available < serverclient::kDescriptionStart)
        EndInvalid("Antwort von " + std::to_string(available) + " Bytes");
    ServerPaketKopf& k = ServerPaketKopf::At(answer);
    const uint8_t code = k.Code();
    // The stream length and holder are stored even when the access is refused.
    access.streamLength = uint32_t(serverclient::kStreamLength.Load(answer));
    access.holder = inUse;

    if ((code & kCodeDiskFull) && *st.dbAktiv == 0 && !AnyTableWithinAccess()) {
        const std::string text = base::SubstituteArgs(
            "Dringende Warnung - %1 meldet: Der freie Festplattenspeicher des Servers ist nahezu voll.\n\nSiehe "
            "Server-Konsole für Details.",
            {Server_DienstName(1)});
        ShowErrorBox(text.c_str(), Rec(serverclient::kCC_AnswerDiskFull), 0, 0);
    }

    if ((code & kResultMask) != kGranted) {
        // After a refusal all three counters are 0, so no earlier stream state survives.
        st.DatenOffset = st.DatenEmpfangen = st.DatenGesamt = 0;
    } else {
        const uint32_t size = k.SizeInhalt();
        const uint32_t offset = uint32_t(serverclient::kDescriptionEnd.Load(answer));
        // An offset equal to size is allowed and means an empty data part. Size 500 with offset 36
        // ends the process, because 36 lies below the description start.
        if (size > available || size > kMaxPacketSize || offset < serverclient::kDescriptionStart || offset > size)
            EndInvalid("Datenbeginn " + std::to_string(offset) + ", Paketlänge " + std::to_string(size));
        st.DatenOffset = offset;
        if (code & kCodeCompressed)
            ExpandDataPart(answer, offset);
        else
            st.Entpackt = 0;
        st.DatenEmpfangen = k.SizeInhalt() - offset;
        st.DatenGesamt = access.streamLength;
        // For example, 100000 bytes announced and 8000 received leads to a request for the next
        // part at once.
        if (st.DatenGesamt > st.DatenEmpfangen)
            RequestNextPart();
        const int64_t now = platform::QueryPerformanceCounter();
        const storage::TableList& group = access;
        // Bounded by kMaxTables as well, so a count larger than the list cannot read past it.
        for (uint32_t t = 0; t < group.TableCount() && t < storage::TableList::kMaxTables; ++t) {
            const uint16_t number = group.TableNumber(t);
            if (number < kTableLimit) {
                Server_SetzeTabelleGeaendert(number, false);
                if (storage::IsDefinedTable(number)) {
                    Tab(number).lastServerAnswer = now;
                    ++Tab(number).changeStamp;  // new data from the server
                }
            }
        }
        // A zero entry ends the list, so table 0 can never be flagged changed.
        for (uint32_t i = 0; i < storage::TableList::kMaxChanged && group.ChangedTable(i) != 0; ++i)
            if (group.ChangedTable(i) < kTableLimit)
                Server_SetzeTabelleGeaendert(group.ChangedTable(i), true);
    }
    access.answerBefehl = k.Befehl();
    // The whole byte is returned, with bits 0x80 and 0x20 included, so callers must apply
    // kResultMask before comparing the result.
    return code;
}
