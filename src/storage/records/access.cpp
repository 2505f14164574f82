/*
 * Grants and ends the per-call accesses that record operations take on a table. Each begin first
 * makes sure the data file is open, then returns at once when an outer access or a transaction
 * holds. Otherwise it sets the level and the holder, asking the server when a multi-user table
 * runs in server mode. The end flushes the file when the change counter moved, gives back the
 * server access or the shared or exclusive file lock according to the level held, and clears the
 * level.
 */
#include "storage/records/access.h"

#include "base/services/serverservices.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/tablehelpers.h"
#include "storage/locks/regionlock.h"
#include "storage/records/callcodes_records.h"
#include "storage/records/locklist.h"
#include "storage/services/serverclient.h"

namespace {

bool EnsureOpen(BDatei& t, const CallCodeRec& ctx)
{
    // A table kept only in memory, or one whose handle is already valid, needs no open.
    if (t.file.memoryOnly || t.file.handle != platform::kInvalidFileHandle)
        return true;
    return FileSub_OeffneDatei(t, ctx);
}

using storage::ServerContext;

}  // namespace

// Either a held access kind or a deferred write counts as outer, so begin and end do nothing.
bool storage::AccessIsOuter(const BDatei& t) { return t.accessKind != storage::kAccessNone || t.file.deferredWrite; }

int FileSub_ZugriffLesen(BDatei& t, int mode, const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_ZugriffLesen);
    if (!EnsureOpen(t, rc))
        return storage::kAccessNoFile;
    if (storage::AccessIsOuter(t))
        return storage::kAccessGranted;
    const int32_t level = mode == 2 ? storage::kLevelReadForWrite : storage::kLevelRead;
    if (!t.multiUser) {
        t.accessLevel = level;
        t.accessHolder = ctx.code;
        return storage::kAccessGranted;
    }
    if (storage::TableInServerMode(t)) {
        // The server is asked with 4 for a read before a write and 3 for a plain read. Answer 1
        // grants, 4 refuses for this user (185), and any other answer refuses (2).
        const int answer =
            storage::StorageServer().Oeffne_Server(t, mode == 2 ? 4 : 3, mode, ServerContext(ctx, 100'000));
        if (answer == 1) {
            t.accessLevel = level;
            t.accessHolder = ctx.code;
            return storage::kAccessGranted;
        }
        t.accessLevel = storage::kLevelNone;
        return answer == 4 ? storage::kAccessRefusedForUser : storage::kAccessRefused;
    }
    // A local multi-user table reached without the server gets no per-call read access.
    t.accessLevel = storage::kLevelNone;
    return storage::kAccessRefused;
}

int FileSub_ZugriffSchreiben(BDatei& t, const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_ZugriffSchreiben);
    if (!EnsureOpen(t, rc))
        return storage::kAccessNoFile;
    if (storage::AccessIsOuter(t))
        return storage::kAccessGranted;
    // Only a level of none or write lets the write access through. A read level still set blocks
    // it.
    if (t.accessLevel == storage::kLevelRead || t.accessLevel == storage::kLevelReadForWrite) {
        storage::BlockFileError(523, false, rc, {storage::PoolText(t.bareName)});
        return storage::kAccessNoFile;
    }
    if (storage::TableInServerMode(t)) {
        if (storage::StorageServer().Oeffne_Server(t, 6, 2, ServerContext(ctx, 200'000)) == 1) {
            t.accessLevel = storage::kLevelWrite;
            t.accessHolder = ctx.code;
            return storage::kAccessGranted;
        }
        t.accessLevel = storage::kLevelNone;
        return storage::kAccessRefused;
    }
    if (t.multiUser) {
        t.accessLevel = storage::kLevelNone;
        return storage::kAccessRefused;
    }
    t.accessLevel = storage::kLevelWrite;
    t.accessHolder = ctx.code;
    return storage::kAccessGranted;
}

bool FileSub_ZugriffEnde(BDatei& t, const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_ZugriffEnde);
    if (storage::AccessIsOuter(t))
        return true;
    bool flushed = true;
    // The flush is skipped when there is no handle, or when the counter equals the one remembered
    // at the last successful flush.
    if (t.file.handle != platform::kInvalidFileHandle && uint32_t(t.kopf.ChangeCount()) != t.changeCountAtFlush &&
        !FileSub_Flush(t.file)) {
        flushed = false;
        storage::BlockFileError(105, true, rc, {storage::OSText(storage::PoolText(t.file.fileName))});
    }
    if (t.multiUser) {
        if (storage::TableInServerMode(t)) {
            // Any level from read upward that was taken through the server is given back to it.
            if (t.accessLevel >= storage::kLevelRead)
                storage::StorageServer().BDatei_Server_Freigabe(t, rc);
        } else if (t.accessLevel == storage::kLevelRead || t.accessLevel == storage::kLevelReadForWrite) {
            FileSub_FreigabeGeteilt(t.file.handle, t.sharedLockSlot);
        } else if (t.accessLevel == storage::kLevelWrite) {
            FileSub_FreigabeExklusiv(t.file.handle);
        }
    }
    t.accessLevel = storage::kLevelNone;
    // A failed flush is not marked done: the next access's end tries again.
    if (flushed)
        t.changeCountAtFlush = uint32_t(t.kopf.ChangeCount());
    // The second counter is remembered whether or not the flush succeeded.
    t.changeCount2AtAccessEnd = uint32_t(t.kopf.ChangeCount2());
    return flushed;
}

void FileSub_ZugriffEndeNachOeffnen(BDatei& t, const CallCodeRec& ctx)
{
    // Clearing the held kind first stops FileSub_ZugriffEnde from treating the open's access as
    // outer, so it really ends. The cursor is reset in either case.
    if (t.accessKind == storage::kAccessHeld) {
        t.accessKind = storage::kAccessNone;
        FileSub_ZugriffEnde(t, ctx);
    }
    t.cursorNumber = 0;
}

int32_t BDatei_GetZugriffsModus(const BDatei& t) { return t.accessLevel; }
