/*
 * Exchanges the table requests with the database server over channel 0: opening a table, asking
 * access to a group of tables (or granting it locally when each table's last server answer is
 * fresh), and reading the answer's data stream part by part into caller buffers. Each exchange
 * holds Verbindungsstatus at 1 through ExchangeScope, so log entries wait. The stream state lives
 * in the client state: DatenOffset is the read position in the current packet (1 after a local
 * grant), DatenEmpfangen and DatenGesamt count received and announced data bytes, and Entpackt
 * tells whether the data lie expanded in compressionData. Data that cannot be used end the process
 * through EndInvalidData.
 */
#include "serverclient/tables/access.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/callcode/callcode.h"
#include "base/callcode/guards.h"
#include "base/compress/compress.h"
#include "base/memory/stringpool.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/strings/subst.h"
#include "platform/byteorder.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "serverclient/channel/channel_support.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/channel/serverpacket.h"
#include "serverclient/tables/answer.h"
#include "serverclient/tables/callcodes_servertables.h"
#include "serverclient/tables/description.h"
#include "serverclient/tables/locks.h"
#include "serverclient/tables/outofband.h"
#include "storage/dictionary/catalogue.h"
#include "storage/server/blockfileserver.h"

namespace {

using serverclient::ClientState;
using serverclient::kMaxPacketSize;
using storage::TableList;

using serverclient::kCodeCompressed;
using serverclient::kGranted;
using serverclient::kResultMask;
using serverclient::kTableLimit;
// The most data bytes one stream part can hold once expanded: a whole packet minus its header.
constexpr uint32_t kPartPayload = kMaxPacketSize - ServerPaketKopf::kSize;
// The number of seconds a server answer stays fresh when the table sets no period of its own.
constexpr uint8_t kDefaultFreshness = 10;
// Cloud access with a password kind above 1 stretches the period by this factor, so the default 10
// s becomes 60 s.
constexpr int kCloudFactor = 6;

// An optional replacement for the storage layer's per-table test of whether a local grant is
// allowed; null uses the storage test.
serverclient::LocalGrantCheck g_localCheck = nullptr;

using serverclient::channel_support::Rec;

// Keeps Verbindungsstatus at 1 while a request and its answer are exchanged
// (log entries wait) and puts the previous value back, unless an end of the
// connection changed it meanwhile.
class ExchangeScope {
public:
    ExchangeScope() : previous_(serverclient::ServerClient().Verbindungsstatus)
    {
        serverclient::ServerClient().Verbindungsstatus = 1;
    }
    ~ExchangeScope()
    {
        ClientState& st = serverclient::ServerClient();
        if (st.Verbindungsstatus == 1)
            st.Verbindungsstatus = previous_;
    }
    ExchangeScope(const ExchangeScope&) = delete;
    ExchangeScope& operator=(const ExchangeScope&) = delete;

private:
    uint8_t previous_;
};

// The ends of a stream or an answer that cannot be used: the plain error box,
// the client logs off (when asked), the process ends.
[[noreturn]] void EndInvalidData(const std::string& text, uint8_t status, bool logOff, uint16_t code)
{
    // The status is set before the box is shown. Status 2 makes the following logoff quiet (no
    // second box, no second end), and it lets a log entry through, while 1 holds log entries back.
    serverclient::ServerClient().Verbindungsstatus = status;
    ShowErrorBoxPlain(text.c_str(), Rec(code));
    if (logOff)
        Server_AbmeldenClient();
    serverclient::channel_support::EndProcess();
}

// The message head carries the place number in brackets; the callers append the reason.
std::string InvalidText(const char* number)
{
    return std::string("Es wurden ungültige Daten empfangen. Aus Sicherheitsgründen wird das Programm beendet. (") +
           number + ")\n\n";
}

std::string ShortName(const uint8_t* openRecord)
{
    return storage::ShownName(storage::TableOpenRequest::kShortName.Text(openRecord));
}

// This is the receive buffer of channel 0, which holds the answer last waited for.
uint8_t* ReceiveRecord() { return serverclient::ServerClient().channels[0].EmpfangsPuffer; }

// The table of the group that the in-use information names, as it is shown:
// its title from the string pool when it has one, else its name.
std::string GroupTableName(const storage::ServerAccessRecord& access)
{
    // The holder names one table, which is searched for among the group's numbers, at most
    // kMaxTables of them.
    const uint16_t table = access.holder.Table();
    for (uint32_t t = 0; t < access.TableCount() && t < storage::TableList::kMaxTables; ++t) {
        if (access.TableNumber(t) != table)
            continue;
        // The title handle wins over the name handle; a zero handle or a null text gives an empty
        // name.
        const uint32_t handle = access.titles[t] ? access.titles[t] : access.names[t];
        const char* text = handle ? DBI_StringBufferText(handle) : nullptr;
        return text ? text : "";
    }
    // A table that is not in the group is shown by its number, for example "17".
    return std::to_string(table);
}

// A table is fresh only when all of these hold: it is below kTableLimit, it is not marked as
// changed on the server, it is allowed a local grant, and now lies strictly between its last
// server answer and that answer plus FreshnessTicks. A table with no answer yet (0) is never
// fresh. Example: at 10,000,000 ticks per second and the default 10 s, an answer at tick 5,000,000
// keeps the table fresh up to tick 104,999,999.
bool TableFresh(uint16_t table, int64_t now)
{
    if (table >= kTableLimit || serverclient::ServerClient().AufServerGeaendert[table])
        return false;
    if (!(g_localCheck ? g_localCheck(table) : storage::ServerLocalGrantAllowed(table)))
        return false;
    const int64_t last = serverclient::LastServerAnswer(table);
    return last != 0 && now > last && now < last + serverclient::FreshnessTicks(table);
}

// Grants the group without asking the server when every table in it is fresh. An empty or
// oversized group, or a set out-of-band marker, refuses. On success the record's answer command
// becomes the mode, and DatenOffset becomes 1, which Server_GetDB refuses to read from and
// Server_PruefeDatenEnde accepts as no data.
bool GrantLocally(uint8_t mode, storage::ServerAccessRecord& access)
{
    const storage::TableList& group = access;
    const uint32_t count = group.TableCount();
    if (count == 0 || count > storage::TableList::kMaxTables || storage::OutOfBandMarkerSet())
        return false;
    const int64_t now = platform::QueryPerformanceCounter();
    for (uint32_t t = 0; t < count; ++t)
        if (!TableFresh(group.TableNumber(t), now))
            return false;
    // The marks are set only after every table has passed, so a refusal leaves none of them set.
    ClientState& st = serverclient::ServerClient();
    for (uint32_t t = 0; t < count; ++t)
        st.LokalGewaehrt[group.TableNumber(t)] = 1;
    access.answerBefehl = mode;
    st.DatenOffset = 1;
    return true;
}

// Reads the answer's description into the record; an invalid one ends the
// process with the text numbered `number`.
void ReadDescription(storage::ServerAccessRecord& access, storage::InUseInfo& inUse, const char* number)
{
    // The answer's length is capped at kMaxPacketSize before the description is parsed.
    const uint8_t* answer = ReceiveRecord();
    const uint32_t size = ServerPaketKopf::At(answer).SizeInhalt();
    if (!Server_LeseEmpfangsDaten(answer, std::min(size, kMaxPacketSize), access, inUse))
        EndInvalidData(InvalidText(number) + "Grund: " + LastErrorText(), 0, true, serverclient::kCC_AccessInvalid);
}

}  // namespace

// Returns the previous check so that a caller can put it back; passing null restores the storage
// test.
serverclient::LocalGrantCheck serverclient::SetLocalGrantCheck(LocalGrantCheck check)
{
    LocalGrantCheck before = g_localCheck;
    g_localCheck = check;
    return before;
}

// Gives the period in performance-counter ticks. The base is the table's own freshnessPeriod when
// the table is defined and the period is nonzero, else 10 s; cloud access with a password kind
// above 1 multiplies it by 6.
int64_t serverclient::FreshnessTicks(uint16_t table)
{
    int64_t seconds = kDefaultFreshness;
    if (storage::IsDefinedTable(table) && Tab(table).freshnessPeriod != 0)
        seconds = Tab(table).freshnessPeriod;
    const CClientSocket& ch = ServerClient().channels[0];
    if (ch.CloudZugang && ch.PasswortArt > 1)
        seconds *= kCloudFactor;
    return seconds * platform::QueryPerformanceFrequency();
}

// Sends the open record behind a header on channel 0 and waits for the answer to that block. It
// returns 1 on success, 4 when the server refuses, the server's code itself for an unlisted code,
// and 0 after any other error box, including failures to send or to get an answer. fileError gets
// the server's Fehlercode for codes 5 and above; resultByte gets the first payload byte for code 1
// and for unlisted codes.
uint16_t Server_OeffneTabelle(const uint8_t* openRecord, uint32_t* fileError, uint8_t* resultByte, uint64_t chain)
{
    CLevelSetObj level;
    ExchangeScope exchange;
    // It is cleared first, so every return before the answer reports no file error.
    if (fileError)
        *fileError = 0;
    uint8_t request[serverclient::kOpenRequestSize] = {};
    ServerPaketKopf& rk = ServerPaketKopf::At(request);
    rk.SetSizeInhalt(serverclient::kOpenRequestSize);
    rk.SetBefehl(serverclient::kCmdOpenTable);
    std::memcpy(request + ServerPaketKopf::kSize, openRecord, serverclient::kOpenRecordSize);
    // The short name is taken before sending, for the texts of the refusals.
    const std::string shortName = ShortName(openRecord);

    const serverclient::SendStatus sent = Server_SendePaket(0, 2, request);
    if (sent != serverclient::SendStatus::kSent) {
        std::string text =
            "Achtung: Eine Datenbank-Initialisierung wurde nicht an das "
            "Korvandi-Datenbankserver-Programm gesendet";
        // kNotSent appends no number; the other failing statuses add the system's last error.
        if (sent != serverclient::SendStatus::kNotSent)
            text += ", Fehler Nr. " + std::to_string(int32_t(platform::GetLastError()));
        ShowErrorBox(text.c_str(), Rec(serverclient::kCC_OpenNotSent, chain), 0, 0);
        return 0;
    }
    // The wait is tied to the block number read from the request's header after the send.
    const auto got = Server_WarteAufAntwort(0, 2, serverclient::kCmdOpenTable, chain, rk.Blocknummer());
    if (!got) {
        ShowErrorBox("Achtung: Es wurde keine Antwort vom Korvandi-Datenbankserver-Programm erhalten",
                     Rec(serverclient::kCC_OpenNoAnswer, chain), 0, 0);
        return 0;
    }
    const uint8_t* answer = ReceiveRecord();
    const ServerPaketKopf& k = ServerPaketKopf::At(answer);
    const uint8_t code = k.Code();
    // got holds the received length; an answer of only a header gives 0 here.
    const uint8_t byte32 = *got > ServerPaketKopf::kSize ? answer[ServerPaketKopf::kSize] : 0;
    if (fileError && code >= 5)
        *fileError = k.Fehlercode();
    const char* prefix = "Das Korvandi-Datenbankserver-Programm meldet: ";
    switch (code) {
        case 1:
            if (resultByte)
                *resultByte = byte32;
            return 1;
        case 4:
            ShowErrorNumber(824, base::kErrorKindError, Rec(serverclient::kCC_OpenRefused, chain), shortName.c_str());
            return 4;
        case 5:
        case 6:
        case 7: {
            // Codes 5, 6 and 7 index both tables at code - 5, so code 6 reads "Anlegen" and uses
            // kCC_CreateError.
            static constexpr const char* kWhat[] = {"Öffnen", "Anlegen", "Lesen"};
            static constexpr uint16_t kCodes[] = {serverclient::kCC_OpenError, serverclient::kCC_CreateError,
                                                  serverclient::kCC_ReadError};
            CStr1000 text;
            std::string head =
                std::string(prefix) + "Beim " + kWhat[code - 5] + " einer Tabelle ist ein Fehler aufgetreten.\n\n";
            // The head is cut to 200 bytes, leaving room in the text for the appended description
            // of the file error.
            if (head.size() > 200)
                head.resize(200);
            text.Assign(head.c_str());
            AppendFileErrorDescription(k.Fehlercode(), text, shortName.c_str(), chain);
            ShowErrorBox(text.GetText(), Rec(kCodes[code - 5], chain), 0, 0);
            return 0;
        }
        case 9:
            ShowErrorBox((std::string(prefix) + "Versuch des Öffnens einer Tabelle auf einem TSE/RKSV-Server.").c_str(),
                         Rec(serverclient::kCC_OpenOther, chain), 0, 0);
            return 0;
        default: {
            const std::string text = std::string(prefix) + "Beim Öffnen der Tabelle '" + shortName +
                                     "' ist ein Fehler aufgetreten (Fehlercode=" + std::to_string(code) + ").";
            ShowErrorBox(text.c_str(), Rec(serverclient::kCC_OpenOther, chain), 0, 0);
            if (resultByte)
                *resultByte = byte32;
            return code;
        }
    }
}

// Asks for access to a table group in the given mode. A kind-0 request below
// kModeTransactionStart, with local grants allowed, may be granted without the server. Otherwise
// the request carries the flag byte at 32, the chain at 33, the table count at 41, two bytes per
// table from 42, and at 242 and 243 the local-allowed and long-read flags. The answer's
// description is read into the record, an in-use answer waits for the lock, and the final answer
// is evaluated.
storage::ServerAccessResult Server_TabellenZugriff(uint8_t mode, uint8_t kind, bool localAllowed, uint8_t flagByte,
                                                   storage::ServerAccessRecord& access, uint64_t chain)
{
    CLevelSetObj level;
    ExchangeScope exchange;
    ClientState& st = serverclient::ServerClient();
    if (localAllowed && kind == 0 && mode < serverclient::kModeTransactionStart && GrantLocally(mode, access))
        return {storage::ServerAccessOutcome::kGrantedLocally, 0};

    // Kind 2 raises any lower mode to kModeLongRead.
    if (kind == 2 && mode < serverclient::kModeLongRead)
        mode = serverclient::kModeLongRead;
    const storage::TableList& group = access;
    // Tables beyond kMaxTables are neither sent nor counted.
    const uint32_t count = std::min<uint32_t>(group.TableCount(), storage::TableList::kMaxTables);
    uint8_t request[serverclient::kAccessRequestSize] = {};
    ServerPaketKopf& rk = ServerPaketKopf::At(request);
    rk.SetSizeInhalt(serverclient::kAccessRequestSize);
    rk.SetBefehl(mode);
    request[32] = flagByte;
    platform::StoreLE64(request + 33, chain);
    request[41] = uint8_t(count);
    for (uint32_t t = 0; t < count; ++t) {
        platform::StoreLE16(request + 42 + 2 * t, group.TableNumber(t));
        // Each requested table loses any local grant it holds, because the server decides its
        // access now.
        if (group.TableNumber(t) < kTableLimit)
            st.LokalGewaehrt[group.TableNumber(t)] = 0;
    }
    request[242] = localAllowed ? 1 : 0;
    request[243] = kind == 2 ? 1 : 0;
    CClientSocket& ch = st.channels[0];
    // The block of this access is kept before sending; NextPart names it in the Paketnummer of
    // each request for a further stream part.
    ch.ZugriffsBlock = ch.NaechsterSendeBlock;
    if (Server_SendePaket(0, 2, request) != serverclient::SendStatus::kSent)
        return {storage::ServerAccessOutcome::kNotSent, 0};

    // Without an answer the process ends with text 1.
    if (!Server_WarteAufAntwort(0, 2, mode, chain, rk.Blocknummer()))
        EndInvalidData(InvalidText("1") + "Grund: " + LastErrorText(), 0, true, serverclient::kCC_AccessInvalid);
    storage::InUseInfo inUse;
    ReadDescription(access, inUse, "2");
    uint8_t code = ServerPaketKopf::At(ReceiveRecord()).Code();
    const uint8_t result = code & kResultMask;
    // Results 6 and 7 mean the tables are in use; a write test takes that answer as it is instead
    // of waiting. Result 6 waits with kind 1, result 7 with kind 0.
    if ((result == 6 || result == 7) && mode != serverclient::kModeWriteTest) {
        access.holder = inUse;
        const std::string text = "Die Datei: '" + storage::ShownName(GroupTableName(access));
        // A result of 2 means the user cancelled. A result of 1 lets the answer now in the receive
        // buffer be read again, and anything else counts as not sent.
        const int waited = Server_WarteAufSperre(result == 6 ? 1 : 0, text.c_str(), inUse, chain);
        if (waited == 2)
            return {storage::ServerAccessOutcome::kCancelled, 0};
        if (waited != 1)
            return {storage::ServerAccessOutcome::kNotSent, 0};
        ReadDescription(access, inUse, "3");
    }
    const uint8_t* answer = ReceiveRecord();
    const uint8_t answered = Server_AuswertungAntwort(
        ReceiveRecord(), std::min(ServerPaketKopf::At(answer).SizeInhalt(), kMaxPacketSize), inUse, access);
    return {storage::ServerAccessOutcome::kAnswered, answered};
}

namespace {

// Moves the progress by the bytes copied, scaled so that one read of `wanted` bytes fills `total`.
// A middle part adds (total / wanted - 1) × copied as long as that stays within total - wanted,
// and the last part adds all of total - wanted. Example: with wanted 100 and total 300, a read
// done in one part advances 100 + 200 = 300.
void AdvanceProgress(storage::ServerProgress* progress, bool startupProgress, uint32_t copied, bool last,
                     uint32_t wanted, uint32_t total)
{
    if (progress) {
        uint64_t step = copied;
        if (last) {
            // total - wanted is added only when total exceeds wanted.
            step = total > wanted ? uint64_t(copied) + (total - wanted) : copied;
        } else if (wanted != 0 && total / wanted >= 2) {
            const uint64_t extra = uint64_t(total / wanted - 1) * copied;
            if (extra <= uint64_t(total) - wanted)
                step += extra;
        }
        // The step is clamped to 32 bits before it is passed on.
        progress->Advance(uint32_t(std::min<uint64_t>(step, UINT32_MAX)));
    } else if (startupProgress) {
        // Without a progress object, the start-up progress only keeps the window messages flowing.
        serverclient::channel_support::Pump();
    }
}

// Waits for the next part of the stream and makes it the current packet.
void NextPart(uint32_t stillWanted, uint64_t chain)
{
    ClientState& st = serverclient::ServerClient();
    // A missing answer ends the process with text 5. Each failed check below likewise ends it with
    // its own number and status 2.
    const auto got = Server_WarteAufAntwort(0, 2, serverclient::kCmdWaitForData, chain);
    if (!got)
        EndInvalidData(InvalidText("5") + "Grund: " + LastErrorText(), 2, true, serverclient::kCC_StreamInvalid);
    uint8_t* part = ReceiveRecord();
    ServerPaketKopf& k = ServerPaketKopf::At(part);
    // The received length must match the header and lie within 32 .. kMaxPacketSize.
    if (*got != k.SizeInhalt() || *got > kMaxPacketSize || *got < ServerPaketKopf::kSize)
        EndInvalidData(InvalidText("6") + "Grund: " + LastErrorText(), 2, true, serverclient::kCC_StreamInvalid);
    if ((k.Code() & kResultMask) == 2)
        EndInvalidData(InvalidText("10") + "Grund: Keine Daten mehr vorhanden\n" + LastErrorText(), 2, true,
                       serverclient::kCC_StreamInvalid);
    if ((k.Code() & kResultMask) == 3)
        EndInvalidData(InvalidText("11") + "Grund: Ungültige Zugriffs-ID\n" + LastErrorText(), 2, true,
                       serverclient::kCC_StreamInvalid);
    // The type and result are checked before the data are expanded.
    if (k.Befehl() != serverclient::kCmdDataStream || (k.Code() & kResultMask) != kGranted)
        EndInvalidData(InvalidText("9") + base::SubstituteArgs("P1=%1, P2=%2, P3=%3",
                                                               {std::to_string(k.SizeInhalt()),
                                                                std::to_string(k.Befehl()), std::to_string(k.Code())}),
                       2, true, serverclient::kCC_StreamInvalid);
    // Reading starts behind the header, whether the data lie in the receive buffer or expanded in
    // compressionData.
    st.DatenOffset = ServerPaketKopf::kSize;
    if (k.Code() & kCodeCompressed) {
        if (!st.compressionData)
            EndInvalidData("Fehler beim Expandieren der Empfangenen Daten (2). Korvandi muß beendet werden.", 2, false,
                           serverclient::kCC_StreamExpansion);
        // length enters as the output capacity and leaves as the expanded length. The expanded
        // data go behind a header-sized gap in compressionData, so offsets are the same in both
        // buffers.
        uint32_t length = kPartPayload;
        const int r = ZipUncompress(0, st.compressionData + ServerPaketKopf::kSize, length,
                                    part + ServerPaketKopf::kSize, k.SizeInhalt() - ServerPaketKopf::kSize);
        if (r != base::kZipOk)
            EndInvalidData("Fehler beim Expandieren der Empfangenen Daten (2). Korvandi muß beendet werden.", 2, false,
                           serverclient::kCC_StreamExpansion);
        // The expanded length plus the header must equal SizeUnkompr. SizeInhalt is then rewritten
        // to the expanded size, so the readers of the packet see the expanded length.
        if (uint64_t(length) + ServerPaketKopf::kSize != k.SizeUnkompr())
            EndInvalidData("Fehler beim Expandieren der Empfangenen Daten (3). Korvandi muß beendet werden.", 2, true,
                           serverclient::kCC_StreamExpansion);
        st.Entpackt = 1;
        k.SetSizeInhalt(length + ServerPaketKopf::kSize);
    } else {
        st.Entpackt = 0;
    }
    const uint32_t dataLength = k.SizeInhalt() - ServerPaketKopf::kSize;
    // required is the header plus what the caller still wants, capped at a whole packet. Example:
    // 1,000 bytes still wanted need a SizeInhalt of at least 1,032.
    const uint32_t required =
        uint32_t(std::min<uint64_t>(uint64_t(stillWanted) + ServerPaketKopf::kSize, kMaxPacketSize));
    // A part may not carry more than the stream announced, nor less than the
    // caller still wants (up to a whole part).
    if (k.SizeInhalt() < required || uint64_t(st.DatenEmpfangen) + dataLength > st.DatenGesamt)
        EndInvalidData(InvalidText("7") + base::SubstituteArgs("P1=%1, P2=%2, P3=%3",
                                                               {std::to_string(k.SizeInhalt()),
                                                                std::to_string(required), std::to_string(k.Befehl())}),
                       2, true, serverclient::kCC_StreamInvalid);
    st.DatenEmpfangen += dataLength;
    // While announced data are still missing, the next part is requested at once, with the access
    // block in Paketnummer. A failed send only shows a box, and the following wait ends the
    // process if no part arrives.
    if (st.DatenEmpfangen < st.DatenGesamt) {
        uint8_t request[ServerPaketKopf::kSize] = {};
        ServerPaketKopf& rk = ServerPaketKopf::At(request);
        rk.SetSizeInhalt(ServerPaketKopf::kSize);
        rk.SetBefehl(serverclient::kCmdDataStream);
        rk.SetPaketnummer(st.channels[0].ZugriffsBlock);
        if (Server_SendePaket(0, 2, request) != serverclient::SendStatus::kSent) {
            const std::string text = base::SubstituteArgs(
                "Der Befehl 'Datenbank-Datenübertragung' konnte nicht an %1 übertragen werden (1).",
                {Server_DienstName(2)});
            ShowErrorBox(text.c_str(), Rec(serverclient::kCC_StreamNextPart, chain), 0, 0);
        }
    }
}

}  // namespace

// Copies count bytes from the stream into dest at offset, across as many parts as needed, and
// always returns 1; every failure ends the process. Each pass copies what is left of the current
// part behind DatenOffset. When that is enough the read ends there; otherwise NextPart fetches a
// part holding at least what is still wanted. Example: 70,000 bytes wanted with 50,000 left copies
// 50,000, then requires a next part of at least 20,032 bytes.
int Server_GetDB(PtrRec& dest, uint32_t offset, uint32_t count, bool startupProgress, uint32_t progressTotal,
                 storage::ServerProgress* progress, uint64_t chain)
{
    ClientState& st = serverclient::ServerClient();
    // A flushable or flushed destination only triggers a test message; the read goes on.
    if (dest.flags & (base::kPtrFlushable | base::kPtrFlushed))
        Testmeldung_Rec("FileSub_GetDB", Rec(serverclient::kCC_GetDBFlushable, chain), 0);
    // The destination must exist and hold offset + count bytes. The sum is computed in 64 bits so
    // it cannot wrap.
    if (!dest.data || uint64_t(offset) + count > dest.size)
        EndInvalidData(InvalidText("7") +
                           base::SubstituteArgs("P1=%1, P2=%2, P3=%3", {std::to_string(dest.size),
                                                                        std::to_string(uint64_t(offset) + count), "0"}),
                       2, true, serverclient::kCC_StreamInvalid);
    uint32_t wanted = count;
    uint8_t* to = dest.data + offset;
    while (wanted > 0) {
        // Expanded data are read from compressionData and plain data from the receive buffer. The
        // size comes from the receive header in both cases, since NextPart rewrote it to the
        // expanded length.
        const uint8_t* source = st.Entpackt ? st.compressionData : ReceiveRecord();
        const uint32_t size = std::min(ServerPaketKopf::At(ReceiveRecord()).SizeInhalt(), kMaxPacketSize);
        // A local grant (1) or a cleared stream has nothing to read.
        if (st.DatenOffset < ServerPaketKopf::kSize || st.DatenOffset > size || !source)
            EndInvalidData(InvalidText("8") + base::SubstituteArgs("P1=%1, P2=%2", {std::to_string(size),
                                                                                    std::to_string(st.DatenOffset)}),
                           2, true, serverclient::kCC_StreamInvalid);
        const uint32_t have = size - st.DatenOffset;
        if (have >= wanted) {
            AdvanceProgress(progress, startupProgress, wanted, true, count, progressTotal);
            std::memcpy(to, source + st.DatenOffset, wanted);
            st.DatenOffset += wanted;
            return 1;
        }
        AdvanceProgress(progress, startupProgress, have, false, count, progressTotal);
        std::memcpy(to, source + st.DatenOffset, have);
        st.DatenOffset += have;
        to += have;
        wanted -= have;
        // If more bytes are needed after every announced byte has arrived, the process ends with
        // text 7.
        if (st.DatenEmpfangen >= st.DatenGesamt)
            EndInvalidData(
                InvalidText("7") + base::SubstituteArgs("P1=%1, P2=%2, P3=%3",
                                                        {std::to_string(st.DatenGesamt), std::to_string(wanted), "0"}),
                2, true, serverclient::kCC_StreamInvalid);
        NextPart(wanted, chain);
    }
    return 1;
}

// Checks after a read that the stream was used up. A local grant (DatenOffset 1) passes at once.
// Otherwise the offset must stand exactly at the current packet's SizeUnkompr, which must be
// nonzero, and every announced byte must have arrived; anything else ends the process with text 8.
void Server_PruefeDatenEnde()
{
    ClientState& st = serverclient::ServerClient();
    if (st.DatenOffset == 1)
        return;
    const uint32_t unkompr = ServerPaketKopf::At(ReceiveRecord()).SizeUnkompr();
    if (unkompr != 0 && st.DatenOffset == unkompr && st.DatenEmpfangen >= st.DatenGesamt) {
        // Out-of-band data that arrived while the stream was read are newer.
        serverclient::ApplyKeptOutOfBandData();
        return;
    }
    EndInvalidData(InvalidText("8") +
                       base::SubstituteArgs("P1=%1, P2=%2", {std::to_string(unkompr), std::to_string(st.DatenOffset)}),
                   2, true, serverclient::kCC_StreamEnd);
}
