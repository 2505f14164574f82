#include "storage/records/access.h"

#include "base/services/serverservices.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/locks/regionlock.h"
#include "storage/records/callcodes_records.h"
#include "storage/records/locklist.h"
#include "storage/services/serverclient.h"

namespace {

bool EnsureOpen(BDatei& t, const CallCodeRec& ctx)
{
    if (t.file.memoryOnly || t.file.handle != platform::kInvalidFileHandle)
        return true;
    return FileSub_OeffneDatei(t, ctx);
}

// The call context of a server request: the caller's chain with a code formed
// from its low 32 bits plus the offset, cut to 16 bits.
CallCodeRec ServerContext(const CallCodeRec& ctx, uint32_t plus)
{
    CallCodeRec r = ctx;
    r.code = (ctx.code << 16) | uint16_t(uint32_t(ctx.code) + plus);
    return r;
}

}  // namespace

bool AccessIsOuter(const BDatei& t) { return t.accessKind != kAccessNone || t.file.deferredWrite; }

int FileSub_ZugriffLesen(BDatei& t, int mode, const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, kCC_ZugriffLesen);
    if (!EnsureOpen(t, rc))
        return kAccessNoFile;
    if (AccessIsOuter(t))
        return kAccessGranted;
    const int32_t level = mode == 2 ? kLevelReadForWrite : kLevelRead;
    if (!t.multiUser) {
        t.accessLevel = level;
        t.accessHolder = ctx.code;
        return kAccessGranted;
    }
    if (TableInServerMode(t)) {
        const int answer = StorageServer().Oeffne_Server(t, mode == 2 ? 4 : 3, mode, ServerContext(ctx, 100'000));
        if (answer == 1) {
            t.accessLevel = level;
            t.accessHolder = ctx.code;
            return kAccessGranted;
        }
        t.accessLevel = kLevelNone;
        return answer == 4 ? kAccessRefusedForUser : kAccessRefused;
    }
    t.accessLevel = kLevelNone;
    return kAccessRefused;
}

int FileSub_ZugriffSchreiben(BDatei& t, const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, kCC_ZugriffSchreiben);
    if (!EnsureOpen(t, rc))
        return kAccessNoFile;
    if (AccessIsOuter(t))
        return kAccessGranted;
    if (t.accessLevel == kLevelRead || t.accessLevel == kLevelReadForWrite) {
        BlockFileError(523, false, rc, {PoolText(t.bareName)});
        return kAccessNoFile;
    }
    if (TableInServerMode(t)) {
        if (StorageServer().Oeffne_Server(t, 6, 2, ServerContext(ctx, 200'000)) == 1) {
            t.accessLevel = kLevelWrite;
            t.accessHolder = ctx.code;
            return kAccessGranted;
        }
        t.accessLevel = kLevelNone;
        return kAccessRefused;
    }
    if (t.multiUser) {
        t.accessLevel = kLevelNone;
        return kAccessRefused;
    }
    t.accessLevel = kLevelWrite;
    t.accessHolder = ctx.code;
    return kAccessGranted;
}

void FileSub_ZugriffEnde(BDatei& t, const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, kCC_ZugriffEnde);
    if (AccessIsOuter(t))
        return;
    if (t.file.handle != platform::kInvalidFileHandle && uint32_t(t.kopf.ChangeCount()) != t.changeCountAtFlush)
        FileSub_Flush(t.file);
    if (t.multiUser) {
        if (TableInServerMode(t)) {
            if (t.accessLevel >= kLevelRead)
                StorageServer().BDatei_Server_Freigabe(t, rc);
        } else if (t.accessLevel == kLevelRead || t.accessLevel == kLevelReadForWrite) {
            FileSub_FreigabeGeteilt(t.file.handle, t.sharedLockSlot);
        } else if (t.accessLevel == kLevelWrite) {
            FileSub_FreigabeExklusiv(t.file.handle);
        }
    }
    t.accessLevel = kLevelNone;
    t.changeCountAtFlush = uint32_t(t.kopf.ChangeCount());
    t.changeCount2AtAccessEnd = uint32_t(t.kopf.ChangeCount2());
}

void FileSub_ZugriffEndeNachOeffnen(BDatei& t, const CallCodeRec& ctx)
{
    if (t.accessKind == kAccessHeld) {
        t.accessKind = kAccessNone;
        FileSub_ZugriffEnde(t, ctx);
    }
    t.cursorNumber = 0;
}

int32_t BDatei_GetZugriffsModus(const BDatei& t) { return t.accessLevel; }
