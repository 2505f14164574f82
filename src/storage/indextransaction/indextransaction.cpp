#include "storage/indextransaction/indextransaction.h"

#include <algorithm>
#include <cstring>

#include "base/memory/pagefile.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/messages/readonly.h"
#include "platform/files/file.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/fileio.h"
#include "storage/blockfile/tablehelpers.h"
#include "storage/index/indexfile.h"
#include "storage/records/transaction.h"
#include "storage/selection/callcodes_selection.h"
#include "storage/services/serverclient.h"

namespace {

bool IndexFileOpen(const IndexDeskriptor& idx)
{
    return idx.fileOpen && idx.file.handle != platform::kInvalidFileHandle;
}

// Keeps an index image usable (present in memory) while it is read or written.
class ImageInUse {
public:
    ImageInUse(IndexDeskriptor& idx, const CallCodeRec& ctx)
    {
        if (idx.file.image.HasBlock() || idx.file.image.IsFlushed())
            if (!guard_.Use(&idx.file.image, false, false, ctx))
                FatalSystemErrorExit();
    }

private:
    CPtrRecUseObj guard_;
};

// Marker 0 on disk, flushed: the index is rebuilt should the commit not end.
bool MarkTorn(IndexDeskriptor& idx)
{
    const uint8_t zero = IndexKopf::kMarkerRebuild;
    uint32_t put = 0;
    return platform::SetFilePointer(idx.file.handle, 0, platform::kFileBegin) &&
           platform::WriteFile(idx.file.handle, &zero, 1, &put) && put == 1 &&
           platform::FlushFileBuffers(idx.file.handle);
}

// Marker 13 back on disk after a commit that did not happen (the file itself
// was not changed).
void MarkWhole(IndexDeskriptor& idx)
{
    const uint8_t v = IndexKopf::kMarkerConsistent;
    uint32_t put = 0;
    if (platform::SetFilePointer(idx.file.handle, 0, platform::kFileBegin) &&
        platform::WriteFile(idx.file.handle, &v, 1, &put) && put == 1)
        platform::FlushFileBuffers(idx.file.handle);
}

// Writes one changed index image back (step 3 of the commit ordering).
bool CommitIndex(BDatei& t, IndexDeskriptor& idx, const CallCodeRec& ctx)
{
    const CallCodeRec ic = Push(ctx, storage::kCC_IdxCommitImage);
    ImageInUse use(idx, ic);
    const uint32_t known = storage::KnownSizeOf(idx.file, ic);
    if (!platform::SetFilePointer(idx.file.handle, IndexKopf::kSize, platform::kFileBegin)) {
        ShowErrorBoxPlain("Transaktionsende (Index): SetFilePointer mißlungen.", ic);
        return false;
    }
    if (known > IndexKopf::kSize) {
        const uint32_t length = std::min<uint32_t>(known, idx.file.imageSize) - IndexKopf::kSize;
        uint32_t put = 0;
        if (!platform::WriteFile(idx.file.handle, idx.file.imageData + IndexKopf::kSize, length, &put) ||
            put != length) {
            ShowErrorBoxPlain("Transaktionsende (Index): WriteFile mißlungen.", ic);
            return false;
        }
    }
    if (known < idx.file.sizeAtTransactionStart) {
        if (!platform::SetFilePointer(idx.file.handle, std::max<uint32_t>(known, IndexKopf::kSize),
                                      platform::kFileBegin) ||
            !platform::SetEndOfFile(idx.file.handle)) {
            ShowErrorBoxPlain("Transaktionsende (Index): WriteFile mißlungen.", ic);
            return false;
        }
    }
    if (!platform::FlushFileBuffers(idx.file.handle))
        return false;
    idx.file.unflushed = 0;
    // The header last: marker 13 says the body above is whole.
    return storage::IndexSub_SchreibeKopf(idx, t.kopf, ic);
}

// Reads one index back to its state at the start.
void RollbackIndex(BDatei& t, IndexDeskriptor& idx, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_IdxRollbackImage);
    int32_t& known = storage::KnownSize(idx.file, rc);
    known = int32_t(idx.file.sizeAtTransactionStart);
    if (!idx.file.memoryOnly) {
        ImageInUse use(idx, rc);
        if (uint32_t(known) > IndexKopf::kSize)
            FileSub_LeseIndexRumpf(idx.file, idx.file.imageData + IndexKopf::kSize, uint32_t(known) - IndexKopf::kSize,
                                   rc);
        if (uint32_t(known) >= IndexKopf::kSize && idx.file.imageData && idx.file.imageSize >= IndexKopf::kSize)
            std::memcpy(idx.file.imageData, idx.savedKopf.bytes, IndexKopf::kSize);
        // Bytes beyond the known size are not part of the file.
        if (idx.file.imageData && idx.file.imageSize > uint32_t(known))
            std::memset(idx.file.imageData + known, 0, idx.file.imageSize - uint32_t(known));
    } else {
        FileSub_LoescheBereiche(idx.file.changedRanges);
    }
    idx.kopf = idx.savedKopf;
    idx.changeCount = idx.changeCountAtTransactionStart;
    // The header is the file's again: only a write pending from before the
    // transaction is still owed (else the access end would write it and move
    // the data file's change counter after a rollback).
    idx.headerChanged = idx.headerChangedAtTransactionStart;
    idx.tornMark = 0;
    idx.currentOrdinal = 0;
    t.kopf.SetChangeCount2(int32_t(t.changeCount2AtAccessEnd));
}

using storage::HoldsWriteAccess;

// The end of a transaction on a table served by the database server.
bool EndServed(BDatei& t, bool commit, const CallCodeRec& ctx)
{
    t.file.deferredWrite = 0;
    if (t.multiUser && !HoldsWriteAccess(t))
        storage::BlockFileError(152, false, ctx, {storage::PoolText(t.bareName)});
    const bool dataDirty = t.file.dirty;
    t.file.dirty = 0;
    bool indexDirty = false;
    for (uint32_t i = 0; i < t.indexCount && i < storage::kMaxIndexes; ++i) {
        IndexDeskriptor& idx = t.indexes[i];
        idx.file.deferredWrite = 0;
        if (!idx.file.dirty)
            continue;
        indexDirty = true;
        idx.file.dirty = 0;
        if (commit) {
            ++idx.changeCount;
            t.changeCount2AtAccessEnd = uint32_t(t.kopf.ChangeCount2());
        } else {
            RollbackIndex(t, idx, ctx);
        }
    }
    if (commit) {
        if (dataDirty)
            ++t.serverChangeCount;
        return true;
    }
    if (dataDirty) {
        for (int32_t& k : t.file.knownSize)
            k = int32_t(t.file.sizeAtTransactionStart);
        t.changeCountAtFlush = uint32_t(t.kopf.ChangeCount());
        t.serverChangeCount = t.serverChangeCountHandedOver;
        FileSub_LoescheBereiche(t.file.changedRanges);
        t.schreibkennzeichen = 0;
        t.rebuildMark = 1;
    }
    // One reload brings the images of the data file and the indexes back: an
    // access of the index module (the block file's own access would bring the
    // data image alone and leave the indexes with the rolled-back keys).
    if (dataDirty || indexDirty)
        storage::StorageServer().Idx_Server_Oeffne(t, 9, 1, 0, nullptr, nullptr, ctx);
    return true;
}

}  // namespace

bool Index_TransaktionsAnfang(BDatei& t, const CallCodeRec& ctx)
{
    const CallCodeRec ac = Push(ctx, storage::kCC_IdxTransaktionsAnfang);
    AbortIfReadOnlyMode("TransaktionsAnfang");
    if (!TransaktionsAnfang(t, ac))
        return false;
    for (uint32_t i = 0; i < t.indexCount && i < storage::kMaxIndexes; ++i) {
        IndexDeskriptor& idx = t.indexes[i];
        if (!t.file.memoryOnly && !IndexFileOpen(idx))
            storage::BlockFileError(151, false, ac, {storage::PoolText(idx.displayName)});
        // Index writes held by an access reach the file before it becomes the
        // transaction's rollback state.
        storage::WriteHeldIndexWrites(idx, true, ac);
        idx.file.dirty = 0;
        idx.file.sizeAtTransactionStart = storage::KnownSizeOf(idx.file, ac);
        idx.file.deferredWrite = 1;
        idx.savedKopf = idx.kopf;
        idx.changeCountAtTransactionStart = idx.changeCount;
        idx.headerChangedAtTransactionStart = idx.headerChanged;
    }
    t.changeCount2AtAccessEnd = uint32_t(t.kopf.ChangeCount2());
    return true;
}

bool Index_Transaktionsende(BDatei& t, bool commit, const CallCodeRec& ctx)
{
    const CallCodeRec ec = Push(ctx, storage::kCC_IdxTransaktionsende);
    if (t.file.memoryOnly)
        return EndServed(t, commit, ec);

    const uint32_t n = std::min<uint32_t>(t.indexCount, storage::kMaxIndexes);
    // 1. Changed index files are marked torn before the data file changes.
    bool torn[storage::kMaxIndexes] = {};
    if (commit) {
        for (uint32_t i = 0; i < n; ++i) {
            IndexDeskriptor& idx = t.indexes[i];
            if (idx.file.dirty && IndexFileOpen(idx))
                torn[i] = MarkTorn(idx);
        }
    }
    // 2. The data file.
    const bool dataOk = Transaktionsende(t, commit, ec);
    const bool indexCommit = commit && dataOk;
    // 3. The indexes.
    bool ok = dataOk;
    for (uint32_t i = 0; i < n; ++i) {
        IndexDeskriptor& idx = t.indexes[i];
        if (!IndexFileOpen(idx))
            storage::BlockFileError(153, false, ec, {storage::PoolText(idx.displayName)});
        idx.file.deferredWrite = 0;
        if (!idx.file.dirty)
            continue;
        idx.file.dirty = 0;
        if (!IndexFileOpen(idx))
            continue;
        if (indexCommit) {
            if (!CommitIndex(t, idx, ec)) {
                // The file is half written and keeps marker 0: the next open
                // rebuilds it; the image is right for this process.
                idx.damaged = 1;
                idx.headerChanged = 1;
                ok = false;
                continue;
            }
            ++idx.changeCount;
            t.changeCount2AtAccessEnd = uint32_t(t.kopf.ChangeCount2());
        } else {
            RollbackIndex(t, idx, ec);
            if (torn[i])
                MarkWhole(idx);
        }
    }
    return ok;
}
