/*
 * Keeps the per-table "changed on the server" flags in the client state and sets them from change
 * notices. The setter and the getter both go through Carries, which admits a table only when its
 * number is below 260 and the tableOpen hook is installed and reports it in use. MarkChangedTables
 * reads the notice's table numbers and passes each one to the setter.
 */
#include "serverclient/tables/changeflags.h"

#include <algorithm>

#include "platform/byteorder.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/channel/serverpacket.h"
#include "storage/dictionary/catalogue.h"

namespace {

constexpr uint32_t kFlagTableLimit = 260;
constexpr uint32_t kMaxNoticeEntries = 260;

bool Carries(uint16_t table)
{
    const serverclient::ClientState& st = serverclient::ServerClient();
    return table < kFlagTableLimit && st.hooks.tableOpen && st.hooks.tableOpen(table);
}

}  // namespace

void Server_SetzeTabelleGeaendert(uint16_t table, bool flag)
{
    if (Carries(table))
        serverclient::ServerClient().AufServerGeaendert[table] = flag ? 1 : 0;
}

bool Server_IstTabelleGeaendert(uint16_t table)
{
    return Carries(table) && serverclient::ServerClient().AufServerGeaendert[table] != 0;
}

void serverclient::MarkChangedTables(const uint8_t* packet, uint32_t size)
{
    if (size < ServerPaketKopf::kSize)
        return;
    // The read is bounded by both SizeInhalt and the readable size, so a header claiming more than
    // was received cannot carry the loop past `size`; a SizeInhalt 8 bytes past the header yields
    // 4 numbers.
    const uint32_t length = std::min(ServerPaketKopf::At(packet).SizeInhalt(), size);
    if (length < ServerPaketKopf::kSize)
        return;
    const uint32_t entries = std::min((length - ServerPaketKopf::kSize) / 2, kMaxNoticeEntries);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint16_t table = platform::LoadLE16(packet + ServerPaketKopf::kSize + 2 * i);
        // A number of 260 or more ends the list; lower numbers of tables not in use are skipped by
        // the setter and do not end it.
        if (table >= kFlagTableLimit)
            break;
        Server_SetzeTabelleGeaendert(table, true);
    }
}

bool serverclient::TableInUse(uint16_t table) { return storage::IsDefinedTable(table) && Tab(table).inUse != 0; }

void Server_MarkiereGeaenderteTabellen()
{
    const serverclient::ClientState& st = serverclient::ServerClient();
    // The receive record is taken as readable up to kMaxPacketSize; the notice's own SizeInhalt
    // then limits what is read.
    if (st.receiveRecord)
        serverclient::MarkChangedTables(st.receiveRecord.get(), serverclient::kMaxPacketSize);
}
