/*
 * Sends a group's changes to the database server as a chain of parts on channel 0, filled
 * alternately in the two send buffers. Server_DatenSpeichernStart writes the description of the
 * changes into the active buffer and sets the fill position DatenOffset. Server_PutBlockFileData
 * appends bytes, sending each full part and switching buffers, and Server_Zugriffsende sends the
 * rest. Each part after the first goes out only after the server answered the one before, whose
 * Blocknummer g_previousPart holds. A missing answer, a description that does not fit or an
 * invalid source ends the process; a failed send shows an error box and the transfer goes on.
 */
#include "serverclient/tables/storing.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/callcode/callcode.h"
#include "base/messages/message.h"
#include "platform/clock.h"
#include "serverclient/channel/channel_support.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/channel/messagetext.h"
#include "serverclient/channel/serverpacket.h"
#include "serverclient/tables/callcodes_servertables.h"
#include "serverclient/tables/description.h"
#include "serverclient/tables/outofband.h"

namespace {

using serverclient::ClientState;
using serverclient::kMaxPacketSize;
namespace cs = serverclient::channel_support;

using serverclient::kTableLimit;
// The last part is offered for packing only when its fill position, header included, is at least
// this; full parts are always offered.
constexpr uint32_t kPackFrom = 1'000;
constexpr uint8_t kCodePacked = 0x80;

// The Blocknummer of the part sent last (its answer is awaited before the
// next part goes out).
uint32_t g_previousPart = 0;

// The send buffer being filled: bit 0 of AktiverSendePuffer picks one of the two, so the toggle in
// SwitchBuffer alternates them.
uint8_t* Active()
{
    ClientState& st = serverclient::ServerClient();
    return st.sendData[st.channels[0].AktiverSendePuffer & 1];
}

// Ends the process when a change cannot be sent whole: the server does not
// take it, and the box says so.
[[noreturn]] void EndCannotStore(const std::string& text, uint64_t chain)
{
    // The connection status is set to 2 before the box and the logout; EndProcess does not return,
    // so callers go on only when their step succeeded.
    serverclient::ServerClient().Verbindungsstatus = 2;
    ShowErrorBoxPlain((text + serverclient::kChangeLostText).c_str(), cs::Rec(serverclient::kCC_PutNotSent, chain));
    Server_AbmeldenClient();
    cs::EndProcess();
}

// Waits for the server's answer to the part sent before.
void AwaitPreviousPart(uint64_t chain)
{
    const auto got = Server_WarteAufAntwort(0, 2, serverclient::kCmdStoreFirst, chain);
    if (!got)
        EndCannotStore("Daten speichern: keine Antwort auf den vorigen Teil", chain);
    // The answer's Paketnummer has to match the Blocknummer of the part sent last; a mismatch is
    // only reported as a test message and the transfer goes on.
    const ServerPaketKopf& k = ServerPaketKopf::At(serverclient::ServerClient().channels[0].EmpfangsPuffer);
    if (k.Paketnummer() != g_previousPart)
        Testmeldung_Rec("Daten speichern falsche Paketnummer", cs::Rec(serverclient::kCC_PutWrongPart, chain), 0);
}

// Sends the active part (packed when that is shorter and `pack`), after the
// answer to the part before when this is not the first part.
bool SendPart(bool pack, serverclient::Pending pending, uint64_t chain, bool* packed = nullptr)
{
    ClientState& st = serverclient::ServerClient();
    CClientSocket& ch = st.channels[0];
    uint8_t* part = Active();
    ServerPaketKopf& k = ServerPaketKopf::At(part);
    // A first part starts the access: ZugriffsBlock takes the next send block number, which every
    // following part carries as its Paketnummer.
    if (k.Befehl() == serverclient::kCmdStoreFirst)
        ch.ZugriffsBlock = ch.NaechsterSendeBlock;
    uint8_t* toSend = part;
    // Packing writes into the separate compression buffer; when no such buffer exists or
    // CompressPacket fails, the part goes out as it is, and `packed` tells the caller which of the
    // two was sent.
    if (pack && st.compressionData &&
        serverclient::CompressPacket(part, st.compressionData, kMaxPacketSize, kCodePacked))
        toSend = st.compressionData;
    if (packed)
        *packed = toSend != part;
    if (k.Befehl() != serverclient::kCmdStoreFirst) {
        // The caller's source block is in the middle of its copy.
        serverclient::HoldOutOfBandData hold;
        AwaitPreviousPart(chain);
    }
    const bool sent = Server_SendePaket(0, 2, toSend, pending) == serverclient::SendStatus::kSent;
    // Read from the buffer actually sent, so the number matches what AwaitPreviousPart compares
    // with before the next part.
    if (sent)
        g_previousPart = ServerPaketKopf::At(toSend).Blocknummer();
    return sent;
}

// Makes the other send buffer the active one, leaving the one just sent as it is; Pump and a zero
// sleep give other work a turn.
void SwitchBuffer()
{
    ClientState& st = serverclient::ServerClient();
    CClientSocket& ch = st.channels[0];
    ch.AktiverSendePuffer ^= 1;
    cs::Pump();
    platform::Sleep(0);
}

}  // namespace

int Server_DatenSpeichernStart(const storage::ServerAccessRecord& access)
{
    ClientState& st = serverclient::ServerClient();
    const storage::TableList& group = access;
    const uint32_t count = std::min<uint32_t>(group.TableCount(), storage::TableList::kMaxTables);
    bool allLocal = true;
    // Each locally granted table has its grant cleared, whether or not the others are local too;
    // one table that is not granted, or whose number is at or above kTableLimit, sends the group
    // to the server. An empty group counts as all local and returns 0.
    for (uint32_t t = 0; t < count; ++t) {
        const uint16_t n = group.TableNumber(t);
        if (n < kTableLimit && st.LokalGewaehrt[n])
            st.LokalGewaehrt[n] = 0;
        else
            allLocal = false;
    }
    if (allLocal)
        return 0;
    // Status 1 is held while the description is built; the old status comes back only if it is
    // still 1 afterwards, so a status set during the building stays.
    const uint8_t previous = st.Verbindungsstatus;
    st.Verbindungsstatus = 1;
    uint8_t start[serverclient::kDescriptionStart] = {};
    ServerPaketKopf::At(start).SetBefehl(serverclient::kCmdStoreFirst);
    uint8_t* part = Active();
    if (!part || !Server_BaueBereichsKopf(start, group, part, kMaxPacketSize))
        EndCannotStore("Daten speichern: die Beschreibung der Änderungen passt nicht in ein Paket", 0);
    // The fill position starts right after the description, and ZugriffsBlock is set here as
    // SendPart does for a first part.
    st.DatenOffset = ServerPaketKopf::At(part).SizeInhalt();
    st.channels[0].ZugriffsBlock = st.channels[0].NaechsterSendeBlock;
    if (st.Verbindungsstatus == 1)
        st.Verbindungsstatus = previous;
    return 1;
}

int Server_PutBlockFileData(const PtrRec& source, uint32_t offset, uint32_t count, storage::ServerProgress* progress,
                            uint64_t chain)
{
    ClientState& st = serverclient::ServerClient();
    // A flushable or flushed source is only reported; the copy still goes ahead.
    if (source.flags & (base::kPtrFlushable | base::kPtrFlushed))
        Testmeldung_Rec("Server_PutBlockFileData", cs::Rec(serverclient::kCC_PutFlushable, chain), 0);
    // The bytes must lie within the source block and the fill position within
    // the part; anything else would copy from or to the wrong place.
    if (!source.data || uint64_t(offset) + count > source.size || st.DatenOffset < ServerPaketKopf::kSize ||
        st.DatenOffset > kMaxPacketSize)
        EndCannotStore("Daten speichern: ungültige Quelle (" + std::to_string(offset) + ", " + std::to_string(count) +
                           ", " + std::to_string(source.size) + ")",
                       chain);
    // The progress counts all `count` bytes at once, before any part is sent.
    if (progress)
        progress->Advance(count);
    const uint8_t* from = source.data + offset;
    // Strictly greater: bytes that fill the part exactly stay in it unsent, and the full part goes
    // out with the next call or with Server_Zugriffsende. With 100 bytes free and count 250, the
    // first round copies 100 and sends the part; the other 150 then follow the next part's header,
    // or the loop repeats if they do not fit.
    while (count > kMaxPacketSize - st.DatenOffset) {
        const uint32_t fill = kMaxPacketSize - st.DatenOffset;
        std::memcpy(Active() + st.DatenOffset, from, fill);
        from += fill;
        count -= fill;
        ServerPaketKopf::At(Active()).SetSizeInhalt(kMaxPacketSize);
        bool packed = false;
        // A failed send shows a box naming whether the part was packed ("1") or not ("2"), and the
        // transfer continues with the next buffer.
        if (!SendPart(true, serverclient::Pending::kMayStayPending, chain, &packed)) {
            const std::string text =
                "Der Befehl 'Datenbank-Datenübertragung' konnte nicht an den "
                "Korvandi-Datenbankserver übertragen werden (" +
                std::string(packed ? "1" : "2") + ").";
            ShowErrorBox(text.c_str(), cs::Rec(serverclient::kCC_PutNotSent, chain), 0, 0);
        }
        SwitchBuffer();
        uint8_t* next = Active();
        // Each following part gets a fresh header: command kCmdStoreNext, Paketnummer the access's
        // ZugriffsBlock, and a content size of the header alone until the part is full or ended.
        std::memset(next, 0, ServerPaketKopf::kSize);
        ServerPaketKopf& k = ServerPaketKopf::At(next);
        k.SetSizeInhalt(ServerPaketKopf::kSize);
        k.SetBefehl(serverclient::kCmdStoreNext);
        k.SetPaketnummer(st.channels[0].ZugriffsBlock);
        st.DatenOffset = ServerPaketKopf::kSize;
    }
    std::memcpy(Active() + st.DatenOffset, from, count);
    st.DatenOffset += count;
    return 1;
}

int Server_Zugriffsende(uint64_t chain)
{
    ClientState& st = serverclient::ServerClient();
    uint8_t* part = Active();
    // The last part goes with its actual fill and kWait instead of kMayStayPending; it too awaits
    // the previous part's answer first unless it is the first part.
    ServerPaketKopf::At(part).SetSizeInhalt(st.DatenOffset);
    if (!SendPart(st.DatenOffset >= kPackFrom, serverclient::Pending::kWait, chain))
        ShowErrorBox(
            "Der Befehl 'Datenbank-Zugriffsende' konnte nicht an den Korvandi-Datenbankserver übertragen "
            "werden.",
            cs::Rec(serverclient::kCC_EndNotSent, chain), 0, 0);
    SwitchBuffer();
    // Out-of-band data kept back during the transfer are applied only once the last part is out
    // and the buffer switched.
    serverclient::ApplyKeptOutOfBandData();
    return 1;
}
