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

using serverclient::TableList;
using storage::ServerAccessRecord;

static_assert(sizeof(storage::ChangedRanges) == sizeof(serverclient::RangeList),
              "the storage layer's range list is the client's");
static_assert(storage::ChangedRanges::kOffCount == serverclient::RangeList::kCount.offset);
static_assert(storage::ChangedRanges::kOffGapKnown == serverclient::RangeList::kGapKnown.offset);
static_assert(storage::ChangedRanges::kOffGapIndex == serverclient::RangeList::kGapIndex.offset);
static_assert(storage::ChangedRanges::kOffSmallestGap == serverclient::RangeList::kSmallestGap.offset);
static_assert(storage::ChangedRanges::kOffHintIndex == serverclient::RangeList::kHintIndex.offset);
static_assert(storage::ChangedRanges::kOffHintOn == serverclient::RangeList::kHintOn.offset);
static_assert(sizeof(storage::ServerDataBlock) == TableList::kTableEntrySize, "a table entry is a data block");
static_assert(sizeof(storage::ServerIndexBlock) == TableList::kIndexEntrySize, "an index entry is an index block");
static_assert(ServerAccessRecord::kMaxTables == TableList::kMaxTables);
static_assert(ServerAccessRecord::kMaxIndexes == TableList::kMaxIndexes);
static_assert(ServerAccessRecord::kMaxLocks == TableList::kMaxLocks);
static_assert(ServerAccessRecord::kLockEntrySize == TableList::kLockEntrySize);
static_assert(ServerAccessRecord::kHolderSize == serverclient::InUseInfo::kSize);

// A stream's progress handed on to the storage layer's.
class ProgressBridge : public serverclient::StreamProgress {
public:
    explicit ProgressBridge(storage::ServerProgress* to) : to_(to) {}
    void Advance(uint32_t bytes) override { to_->Advance(bytes); }

private:
    storage::ServerProgress* to_;
};

// A name from the peer, masked and cut to its field, into a 31-byte field.
void CopyName(char* dest, const char* source, size_t length)
{
    const std::string shown = serverclient::ShownName(std::string_view(source, strnlen(source, length)));
    std::memset(dest, 0, SperrInhaber::kNameLen + 1);
    std::memcpy(dest, shown.data(), std::min<size_t>(shown.size(), SperrInhaber::kNameLen));
}

}  // namespace

void serverclient::CopyToClient(const ServerAccessRecord& from, Zugriffssatz& to)
{
    to.tables.Clear();
    to.answerBefehl = 0;
    to.streamLength = 0;
    to.inUse = serverclient::InUseInfo{};
    const uint32_t count = std::min<uint32_t>(from.tableCount, TableList::kMaxTables);
    to.tables.SetTableCount(uint8_t(count));
    for (uint32_t t = 0; t < count; ++t) {
        const uint32_t indexes = std::min<uint32_t>(from.indexCounts[t], TableList::kMaxIndexes);
        to.tables.SetTableNumber(t, from.tableNumbers[t]);
        to.tables.SetIndexCount(t, uint8_t(indexes));
        std::memcpy(to.tables.TableEntry(t), from.data[t].bytes, TableList::kTableEntrySize);
        for (uint32_t i = 0; i < indexes; ++i)
            std::memcpy(to.tables.IndexEntry(t, i), from.indexes[t][i].bytes, TableList::kIndexEntrySize);
        std::memcpy(to.tables.LockEntry(t, 0), from.locks[t], sizeof from.locks[t]);
        to.names[t] = from.names[t];
        to.titles[t] = from.titles[t];
    }
}

void serverclient::CopyFromClient(const Zugriffssatz& from, ServerAccessRecord& to)
{
    to.Clear();
    to.answerBefehl = from.answerBefehl;
    to.streamLength = from.streamLength;
    const uint32_t count = std::min<uint32_t>(from.tables.TableCount(), TableList::kMaxTables);
    to.SetTableCount(uint8_t(count));
    for (uint32_t t = 0; t < count; ++t) {
        const uint32_t indexes = std::min<uint32_t>(from.tables.IndexCount(t), TableList::kMaxIndexes);
        to.tableNumbers[t] = from.tables.TableNumber(t);
        to.indexCounts[t] = uint8_t(indexes);
        std::memcpy(to.data[t].bytes, from.tables.TableEntry(t), TableList::kTableEntrySize);
        for (uint32_t i = 0; i < indexes; ++i)
            std::memcpy(to.indexes[t][i].bytes, from.tables.IndexEntry(t, i), TableList::kIndexEntrySize);
        std::memcpy(to.locks[t], from.tables.LockEntry(t, 0), sizeof to.locks[t]);
        to.names[t] = from.names[t];
        to.titles[t] = from.titles[t];
    }
    std::memcpy(to.holder, from.inUse.bytes, sizeof to.holder);
}

serverclient::StorageServices::StorageServices() : record_(std::make_unique<Zugriffssatz>()) {}
serverclient::StorageServices::~StorageServices() = default;

void serverclient::StorageServices::AddBereichsDaten(storage::ChangedRanges& list, uint32_t start, uint32_t end,
                                                     uint32_t knownSize, const CallCodeRec& ctx)
{
    // The ranges travel only with a server access; before the login (the
    // services are installed at start-up) nobody would send them.
    if (!ServerModeOn())
        return;
    serverclient::RangeList ranges;
    std::memcpy(ranges.bytes, list.bytes, sizeof ranges.bytes);
    ::AddBereichsDaten(ranges, start, end, knownSize, ctx);
    std::memcpy(list.bytes, ranges.bytes, sizeof list.bytes);
}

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
        CopyName(holder->name1, fields.computerName, sizeof fields.computerName);
        CopyName(holder->name2, fields.userName, sizeof fields.userName);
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
    CopyToClient(access, *record_);
    const storage::ServerAccessResult result =
        ::Server_TabellenZugriff(mode, kind, localAllowed, flagByte, *record_, chain);
    CopyFromClient(*record_, access);
    return result;
}

int serverclient::StorageServices::Server_GetDB(PtrRec& dest, uint32_t offset, uint32_t count, bool startupProgress,
                                                uint32_t progressTotal, storage::ServerProgress* progress,
                                                uint64_t chain)
{
    // A flushable image is held while the stream is copied into it (a flushed
    // one is read back first); under the caller's guard this is a flag test.
    storage::ImageUse use(dest, CallCodeRec::CallCodeRec_CodeOnly(chain));
    ProgressBridge bridge(progress);
    return ::Server_GetDB(dest, offset, count, startupProgress, progressTotal, progress ? &bridge : nullptr, chain);
}

void serverclient::StorageServices::Server_PruefeDatenEnde() { ::Server_PruefeDatenEnde(); }

int serverclient::StorageServices::Server_DatenSpeichernStart(const ServerAccessRecord& access)
{
    CopyToClient(access, *record_);
    return ::Server_DatenSpeichernStart(*record_);
}

int serverclient::StorageServices::Server_PutBlockFileData(const PtrRec& source, uint32_t offset, uint32_t count,
                                                           storage::ServerProgress* progress, uint64_t chain)
{
    // The image is held while its bytes are copied (see Server_GetDB); only
    // the block's use flags change.
    storage::ImageUse use(const_cast<PtrRec&>(source), CallCodeRec::CallCodeRec_CodeOnly(chain));
    ProgressBridge bridge(progress);
    return ::Server_PutBlockFileData(source, offset, count, progress ? &bridge : nullptr, chain);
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
