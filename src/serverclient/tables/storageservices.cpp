#include "serverclient/tables/storageservices.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "serverclient/accessdata/zugangsdaten.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/tables/access.h"
#include "serverclient/tables/locks.h"
#include "serverclient/tables/outofband.h"
#include "serverclient/tables/rangelist.h"
#include "serverclient/tables/storing.h"
#include "storage/blockfile/imageuse.h"
#include "storage/records/sperrinhaber.h"
#include "storage/server/blockfileserver.h"

namespace {

using storage::ServerAccessRecord;
using storage::TableList;

// A name from the peer, masked and cut to its field, into a 31-byte field.
void CopyNameField(char* dest, const char* source, size_t length)
{
    const std::string shown = storage::ShownName(std::string_view(source, strnlen(source, length)));
    std::memset(dest, 0, SperrInhaber::kNameLen + 1);
    std::memcpy(dest, shown.data(), std::min<size_t>(shown.size(), SperrInhaber::kNameLen));
}

}  // namespace

serverclient::StorageServices::StorageServices() = default;
serverclient::StorageServices::~StorageServices() = default;

void serverclient::StorageServices::AddBereichsDaten(storage::ChangedRanges& list, uint32_t start, uint32_t end,
                                                     uint32_t knownSize, const CallCodeRec& ctx)
{
    // The ranges travel only with a server access; before the login (the
    // services are installed at start-up) nobody would send them.
    if (!ServerModeOn())
        return;
    serverclient::AddBereichsDaten(list, start, end, knownSize, ctx);
}

bool serverclient::StorageServices::CollectsRanges() { return ServerModeOn(); }

int serverclient::StorageServices::Server_SatzSperre(uint16_t tableNumber, uint32_t n, SperrInhaber* holder,
                                                     const CallCodeRec& ctx)
{
    SperrInhaberFelder fields;
    const uint16_t result = ::Server_SatzSperre(tableNumber, n, holder ? &fields : nullptr, ctx.code);
    if (holder && result == 2) {
        *holder = SperrInhaber{};
        holder->tableNumber = fields.table;
        holder->computerNumber = fields.computerNr;
        holder->secondNumber = fields.userNr;
        CopyNameField(holder->name1, fields.computerName, sizeof fields.computerName);
        CopyNameField(holder->name2, fields.userName, sizeof fields.userName);
        holder->recordNumber = n;
    }
    return result;
}

void serverclient::StorageServices::Server_SatzFreigabe(uint16_t tableNumber, uint32_t n, const CallCodeRec&)
{
    ::Server_SatzFreigabe(tableNumber, n);
}

int serverclient::StorageServices::Server_OeffneTabelle(const uint8_t* request, uint32_t length, const CallCodeRec& ctx)
{
    if (!request || length < serverclient::kOpenRecordSize)
        return 0;
    uint32_t fileError = 0;
    uint8_t resultByte = 0;
    return ::Server_OeffneTabelle(request, &fileError, &resultByte, ctx.code);
}

uint16_t serverclient::StorageServices::ComputerNumber() { return serverclient::ServerClient().RechnerNr; }
uint8_t serverclient::StorageServices::SessionNumber() { return serverclient::ServerClient().SessionNr; }

storage::ServerAccessResult serverclient::StorageServices::Server_TabellenZugriff(uint8_t mode, uint8_t kind,
                                                                                  bool localAllowed, uint8_t flagByte,
                                                                                  ServerAccessRecord& access,
                                                                                  uint64_t chain)
{
    // What an earlier exchange left of an answer does not belong to this one.
    access.answerBefehl = 0;
    access.streamLength = 0;
    access.holder = storage::InUseInfo{};
    return ::Server_TabellenZugriff(mode, kind, localAllowed, flagByte, access, chain);
}

int serverclient::StorageServices::Server_GetDB(PtrRec& dest, uint32_t offset, uint32_t count, bool startupProgress,
                                                uint32_t progressTotal, storage::ServerProgress* progress,
                                                uint64_t chain)
{
    // A flushable image is held while the stream is copied into it (a flushed
    // one is read back first); under the caller's guard this is a flag test.
    storage::ImageUse use(dest, CallCodeRec::CallCodeRec_CodeOnly(chain));
    return ::Server_GetDB(dest, offset, count, startupProgress, progressTotal, progress, chain);
}

void serverclient::StorageServices::Server_PruefeDatenEnde() { ::Server_PruefeDatenEnde(); }

int serverclient::StorageServices::Server_DatenSpeichernStart(const ServerAccessRecord& access)
{
    return ::Server_DatenSpeichernStart(access);
}

int serverclient::StorageServices::Server_PutBlockFileData(const PtrRec& source, uint32_t offset, uint32_t count,
                                                           storage::ServerProgress* progress, uint64_t chain)
{
    // The image is held while its bytes are copied (see Server_GetDB); only
    // the block's use flags change.
    storage::ImageUse use(const_cast<PtrRec&>(source), CallCodeRec::CallCodeRec_CodeOnly(chain));
    return ::Server_PutBlockFileData(source, offset, count, progress, chain);
}

int serverclient::StorageServices::Server_Zugriffsende(uint64_t chain) { return ::Server_Zugriffsende(chain); }

serverclient::StorageServices& serverclient::InstallStorageServerServices()
{
    static StorageServices services;
    storage::SetStorageServerServices(&services);
    // Out-of-band data reach the images of the storage layer.
    ServerClient().hooks.outOfBand = &OutOfBandHook;
    return services;
}

uint64_t serverclient::SelectionCountAccess::InstallationId() { return GlobalZugangsdaten().ServerKennung(); }

serverclient::SelectionCountAccess& serverclient::InstallSelectionInstallationId()
{
    static SelectionCountAccess access;
    storage::SetCountAccess(&access);
    return access;
}
