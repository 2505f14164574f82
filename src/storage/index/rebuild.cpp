#include "storage/index/rebuild.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/messages/readonly.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/hostio.h"
#include "storage/blockfile/imageuse.h"
#include "storage/index/callcodes_index.h"
#include "storage/index/change.h"
#include "storage/index/indexfile.h"
#include "storage/keybuild/keybuild.h"
#include "storage/services/serverclient.h"

namespace {

CallCodeRec Push(const CallCodeRec& ctx, uint16_t code) { return CallCodeRec::CallCodeRec_Push(ctx, code); }

constexpr size_t kNamedDamaged = 20;

// Empties the index: known size 0, header reset and written to the image. The
// file's marker byte is set to 0 first (the file itself is written at the end).
bool ResetIndex(IndexDeskriptor& idx, uint32_t records, const CallCodeRec& ctx)
{
    storage::ImageUse use(idx.file.image, ctx);
    if (!storage::IndexBeginChange(ctx))
        return false;
    idx.file.deferredWrite = 1;
    if (!idx.file.imageData && records > 8) {
        const uint32_t size = storage::IndexImageSizeFor(records, storage::IndexClusterSize(idx.kopf.KeyLength()),
                                                         idx.file.growthReserve);
        if (size && !storage::GrowImage(idx.file, size, Push(ctx, storage::kCC_IndexGrow)))
            storage::BlockFileFatal(34, int32_t(size), 0, storage::PoolText(idx.file.fileName), ctx);
    }
    storage::KnownSize(idx.file, ctx) = 0;
    idx.kopf.SetRunningNumber(0);
    idx.kopf.SetFreeHead(0);
    idx.kopf.SetRoot(0);
    idx.kopf.SetMarker(IndexKopf::kMarkerRebuild);
    idx.damaged = 0;
    idx.checkReported = 0;
    idx.cursorRecord = 0;
    idx.cursorCluster = 0;
    idx.reseek = 0;
    if (PutIndex(idx.file, idx.kopf.bytes, 0, IndexKopf::kSize, ctx))
        return true;
    if (PutIndex(idx.file, nullptr, IndexKopf::kSize, 0, ctx))
        return true;
    storage::BlockFileError(218, false, ctx, {storage::PoolText(idx.displayName)});
    return false;
}

// Records the image as changed, restores the deferred-write flag and, unless
// writes stay deferred, writes the whole image and cuts the file to it.
bool FinishIndex(IndexDeskriptor& idx, uint8_t savedDeferred, const CallCodeRec& ctx)
{
    storage::FilePart& fp = idx.file;
    storage::ImageUse use(fp.image, ctx);
    const uint32_t known = storage::KnownSizeOf(fp, ctx);
    const CallCodeRec wc = Push(ctx, storage::kCC_RebuildWrite);
    if (fp.memoryOnly) {
        AddBereichsDaten(fp.changedRanges, 0, known, known, wc);
    } else {
        fp.changedRanges.SetRange(0, IndexKopf::kSize, known);
        if (fp.changedRanges.Count() == 0)
            fp.changedRanges.SetCount(1);
    }
    fp.deferredWrite = savedDeferred;
    idx.headerChanged = 1;
    if (fp.deferredWrite || fp.memoryOnly)
        return true;
    storage::HostIoErrors errors{298, 281, 282, true};
    errors.positionOffset = true;
    const std::string name = storage::PoolText(fp.fileName);
    if (!storage::HostWrite(fp.handle, name, fp.imageData, 0, known, errors, wc) ||
        FileSub_Positioniere(fp.handle, known) != known || !platform::SetEndOfFile(fp.handle)) {
        storage::BlockFileError(218, false, wc, {storage::PoolText(idx.displayName)});
        idx.damaged = 1;
        return false;
    }
    fp.unflushed = 1;
    fp.dirty = 0;
    return true;
}

void ReportDamaged(const IndexDeskriptor& idx, const std::vector<uint32_t>& numbers, const CallCodeRec& ctx)
{
    if (numbers.empty())
        return;
    std::string list;
    for (size_t i = 0; i < numbers.size() && i < kNamedDamaged; ++i)
        list += (i ? ", " : "") + std::to_string(numbers[i]);
    if (numbers.size() > kNamedDamaged)
        list += ", ...";
    storage::BlockFileError(storage::kErrIndexDamagedRecords, false, ctx,
                            {storage::PoolText(idx.displayName), std::to_string(numbers.size()), list});
}

// Builds the key of a record for index i of the table into the current key and
// inserts it (mode 1). 1 or the failing result (after its boxes).
int InsertRecord(BDatei& table, uint8_t i, uint32_t number, const uint8_t* record, const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = table.indexes[i];
    storage::ScopedKeyBuildContext keys(table.tableNumber, i);
    idx.cursorRecord = int32_t(number);
    idx.cursorCluster = 0;
    std::memset(idx.currentKey, 0, sizeof idx.currentKey);
    if (idx.keyBuilder)
        idx.keyBuilder(record, idx.currentKey);
    CStr1000 collector;
    const int r = IdxSub_Append(storage::kIdxKeepDuplicate, record, &collector, ctx);
    if (r != storage::kIdxInserted) {
        if (!collector.IsEmpty())
            ShowErrorBoxPlain(collector.GetText(), ctx);
        storage::BlockFileError(218, false, ctx, {storage::PoolText(idx.displayName)});
    }
    return r;
}

// Hands every record of the source above the reserved numbers, in order, to
// `each` (its bytes zero-filled to the record size); damaged ones are collected in
// `damaged` and passed over. False when a read fails otherwise (error 218 naming
// `name`) or when `each` refuses a record.
template <typename Each>
bool ForEachRecord(storage::IndexRecordSource& source, uint32_t records, std::vector<uint32_t>& damaged,
                   const std::string& name, const CallCodeRec& rc, Each each)
{
    std::vector<uint8_t> record(std::max<uint32_t>(source.RecordSize(), 1));
    for (uint32_t ordinal = 1; ordinal <= records; ++ordinal) {
        const uint32_t number = source.NumberAt(ordinal);
        if (number <= storage::kReservedRecordNumbers)
            continue;
        uint32_t length = 0;
        const int status = source.Read(number, record.data(), uint32_t(record.size()), length);
        if (status == storage::kRecordDamaged) {
            damaged.push_back(number);
            continue;
        }
        if (status != storage::kRecordRead) {
            storage::BlockFileError(218, false, rc, {name});
            return false;
        }
        if (length < record.size())
            std::memset(record.data() + length, 0, record.size() - length);
        if (!each(number, record.data()))
            return false;
    }
    return true;
}

}  // namespace

bool Index_ReorganisiereIndex(BDatei& table, uint8_t index, storage::IndexRecordSource& source, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_ReorganisiereIndex);
    if (index >= storage::kMaxIndexes)
        return false;
    IndexDeskriptor& idx = table.indexes[index];
    IdxKontextObj guard(idx, rc);
    AbortIfReadOnlyMode("Index-Reorganisation");
    const uint8_t savedDeferred = idx.file.deferredWrite;
    const uint32_t records = source.Count();
    if (!ResetIndex(idx, records, rc)) {
        idx.file.deferredWrite = savedDeferred;
        return false;
    }
    std::vector<uint32_t> damaged;
    const bool walked = ForEachRecord(
        source, records, damaged, storage::PoolText(idx.displayName), rc, [&](uint32_t number, const uint8_t* record) {
            return InsertRecord(table, index, number, record, rc) == storage::kIdxInserted;
        });
    if (!walked) {
        idx.file.deferredWrite = savedDeferred;
        return false;
    }
    ReportDamaged(idx, damaged, rc);
    return FinishIndex(idx, savedDeferred, rc);
}

bool Index_Reorganisation(BDatei& table, storage::IndexRecordSource& source, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_Reorganisation);
    AbortIfReadOnlyMode("Index-Reorganisation");
    const uint8_t count = std::min<uint8_t>(table.indexCount, storage::kMaxIndexes);
    const uint32_t records = source.Count();
    uint8_t savedDeferred[storage::kMaxIndexes] = {};
    auto restore = [&] {
        for (uint8_t i = 0; i < count; ++i)
            table.indexes[i].file.deferredWrite = savedDeferred[i];
    };
    for (uint8_t i = 0; i < count; ++i) {
        IndexDeskriptor& idx = table.indexes[i];
        savedDeferred[i] = idx.file.deferredWrite;
        IdxKontextObj guard(idx, rc);
        if (!ResetIndex(idx, records, rc)) {
            restore();
            return false;
        }
    }
    std::vector<uint32_t> damaged;
    const bool walked = ForEachRecord(source, records, damaged, storage::PoolText(table.bareName), rc,
                                      [&](uint32_t number, const uint8_t* record) {
                                          for (uint8_t i = 0; i < count; ++i) {
                                              IdxKontextObj guard(table.indexes[i], rc);
                                              if (InsertRecord(table, i, number, record, rc) != storage::kIdxInserted)
                                                  return false;
                                          }
                                          return true;
                                      });
    if (!walked) {
        restore();
        return false;
    }
    bool ok = true;
    for (uint8_t i = 0; i < count; ++i) {
        IdxKontextObj guard(table.indexes[i], rc);
        ReportDamaged(table.indexes[i], damaged, rc);
        ok = FinishIndex(table.indexes[i], savedDeferred[i], rc) && ok;
    }
    return ok;
}
