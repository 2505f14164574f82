/*
 * Gives a data file transactions and whole-file rewrites that survive a crash. TransaktionsAnfang
 * marks the file for deferred writing and notes its size. Transaktionsende either reloads the
 * image and the record-number table from the file (a rollback), or copies the file's current bytes
 * to a journal, writes the whole image over the file, cuts it to size, flushes it and retires the
 * journal. RewriteUnderJournal applies the same journal steps to a given buffer. RecoverJournal,
 * called at an open, copies a journal left by a crash back over the data file.
 */
#include "storage/records/transaction.h"

#include <algorithm>
#include <vector>

#include "base/messages/message.h"
#include "base/messages/readonly.h"
#include "platform/files/file.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/imageuse.h"
#include "storage/blockfile/tablehelpers.h"
#include "storage/records/callcodes_records.h"
#include "storage/records/locklist.h"
#include "storage/services/serverclient.h"

namespace {

constexpr uint32_t kCopyPiece = 1u << 20;

using storage::HoldsWriteAccess;

bool HasFile(const BDatei& t) { return t.file.memoryOnly || t.file.handle != platform::kInvalidFileHandle; }

// Copies `length` bytes from one open file to another, from offset 0.
bool CopyBytes(platform::FileHandle from, platform::FileHandle to, uint64_t length)
{
    // The buffer holds at most one piece of 1 MiB. A length of 0 allocates nothing, copies nothing
    // and returns true once both files are positioned at 0.
    std::vector<uint8_t> piece(size_t(std::min<uint64_t>(length, kCopyPiece)));
    uint64_t done = 0;
    if (!platform::SetFilePointer(from, 0, 0) || !platform::SetFilePointer(to, 0, 0))
        return false;
    while (done < length) {
        const uint32_t n = uint32_t(std::min<uint64_t>(length - done, kCopyPiece));
        uint32_t got = 0, put = 0;
        if (!platform::ReadFile(from, piece.data(), n, &got) || got != n)
            return false;
        if (!platform::WriteFile(to, piece.data(), n, &put) || put != n)
            return false;
        done += n;
    }
    return true;
}

// Writes the journal: the data file's bytes under a "~" name, flushed, renamed.
bool WriteJournal(platform::FileHandle data, const std::string& journal)
{
    uint64_t size = 0;
    if (!platform::GetFileSize(data, &size))
        return false;
    // The copy is written under the "~" name and renamed only after it is complete and flushed, so
    // only a whole copy gets the journal name; RecoverJournal deletes any leftover "~" file.
    const std::string work = journal + "~";
    const platform::FileHandle j = platform::CreateFile(work, platform::kFileRead | platform::kFileWrite,
                                                        platform::kShareNone, platform::kCreateAlways, 0);
    if (j == platform::kInvalidFileHandle)
        return false;
    bool ok = CopyBytes(data, j, size) && platform::FlushFileBuffers(j);
    ok = platform::CloseFile(j) && ok;
    ok = ok && platform::MoveFile(work, journal, platform::kMoveReplaceExisting | platform::kMoveWriteThrough);
    if (!ok)
        platform::DeleteFile(work);
    return ok;
}

// Empties the journal on disk (so a crash cannot bring it back) and removes it.
void RetireJournal(const std::string& journal)
{
    const platform::FileHandle j =
        platform::CreateFile(journal, platform::kFileWrite, platform::kShareNone, platform::kOpenExisting, 0);
    if (j != platform::kInvalidFileHandle) {
        // The journal is cut to zero and flushed before the delete. If the delete is lost in a
        // crash, RecoverJournal finds an empty journal and copies nothing back.
        platform::SetFilePointer(j, 0, 0);
        platform::SetEndOfFile(j);
        platform::FlushFileBuffers(j);
        platform::CloseFile(j);
    }
    platform::DeleteFile(journal);
}

// Copies an open journal back over the data file and cuts the file to its size.
bool CopyBack(platform::FileHandle j, platform::FileHandle data)
{
    uint64_t size = 0;
    if (!platform::GetFileSize(j, &size))
        return false;
    // The cut drops any bytes the data file gained beyond the journal's size, so the file ends
    // exactly where the journal does.
    return CopyBytes(j, data, size) && platform::SetFilePointer(data, int64_t(size), 0) &&
           platform::SetEndOfFile(data) && platform::FlushFileBuffers(data);
}

// Brings the image, the header copy and the record-number table back to the file.
void ReloadFromFile(BDatei& t, uint32_t size, const CallCodeRec& ctx)
{
    storage::TableImagesUse images(t, ctx);
    for (int32_t& k : t.file.knownSize)
        k = int32_t(size);
    if (!FileSub_LeseDateiImage(t.file, size, ctx))
        return;
    // Image bytes beyond the file's size are zeroed, so nothing of the discarded changes stays in
    // the image.
    if (t.file.imageSize > size)
        std::fill(t.file.imageData + size, t.file.imageData + t.file.imageSize, uint8_t(0));
    FileSub_GetSpezialDB(t.file, t.kopf.bytes, 0, DTAKopf::kSize, ctx);
    storage::ResetBATCounts(t);
    t.letzterSatz = 0;
    // After the counts and the last-record offset are cleared, the record-number table is rebuilt
    // by checking the blocks from the first record up to the size.
    CheckBATElemente(t, DTAKopf::kErsterSatz, size, false, false, ctx);
    t.rebuildMark = 0;
    t.changeCountAtFlush = uint32_t(t.kopf.ChangeCount());
}

using storage::FileNameOf;

}  // namespace

std::string storage::JournalName(const std::string& dataFile) { return dataFile + ".TMP"; }

bool TransaktionsAnfang(BDatei& t, const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_TransaktionsAnfang);
    AbortIfReadOnlyMode("TransaktionsAnfang");
    if (t.multiUser && !HoldsWriteAccess(t)) {
        storage::BlockFileError(539, false, rc, {storage::PoolText(t.bareName)});
        return false;
    }
    if (!HasFile(t)) {
        storage::BlockFileError(151, false, rc, {storage::PoolText(t.bareName)});
        return false;
    }
    // A begin inside a running transaction changes nothing, so the dirty flag and the start size
    // stay those of the first begin.
    if (t.file.deferredWrite)
        return true;
    t.file.dirty = 0;
    t.file.sizeAtTransactionStart = storage::KnownSizeOf(t.file, rc);
    t.file.deferredWrite = 1;
    return true;
}

bool Transaktionsende(BDatei& t, bool commit, const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_Transaktionsende);
    storage::TableImagesUse images(t, rc);
    // Deferred writing ends first, so every return below leaves the transaction closed; error 152
    // is reported but does not stop the end.
    t.file.deferredWrite = 0;
    if (t.multiUser && !HoldsWriteAccess(t))
        storage::BlockFileError(152, false, rc, {storage::PoolText(t.bareName)});
    if (!HasFile(t)) {
        storage::BlockFileError(153, false, rc, {storage::PoolText(t.bareName)});
        return false;
    }
    // With nothing changed, both commit and rollback return true without touching the file.
    if (!t.file.dirty)
        return true;
    t.file.dirty = 0;
    const uint32_t startSize = t.file.sizeAtTransactionStart;

    if (!commit) {
        // A rollback restores the server change count to the last value handed over and drops the
        // changed ranges. A memory-only table goes back to its start size and is opened again
        // through the server; a table with a file is reloaded from that file at its start size.
        t.serverChangeCount = t.serverChangeCountHandedOver;
        FileSub_LoescheBereiche(t.file.changedRanges);
        if (t.file.memoryOnly) {
            for (int32_t& k : t.file.knownSize)
                k = int32_t(startSize);
            t.changeCountAtFlush = uint32_t(t.kopf.ChangeCount());
            t.schreibkennzeichen = 0;
            t.rebuildMark = 1;
            storage::StorageServer().Oeffne_Server(t, 9, 1, rc);
        } else {
            ReloadFromFile(t, startSize, rc);
        }
        return true;
    }

    if (t.file.memoryOnly) {
        // A memory-only commit only counts the change for the server; nothing is written.
        ++t.serverChangeCount;
        return true;
    }
    const std::string name = FileNameOf(t);
    const std::string journal = storage::JournalName(name);
    // The journal is written before the data file is touched. If that fails, the transaction's
    // changes are dropped by reloading, and false is returned.
    if (!WriteJournal(t.file.handle, journal)) {
        storage::BlockFileError(147, false, rc, {storage::OSText(journal)});
        ReloadFromFile(t, startSize, rc);
        return false;
    }
    const uint32_t size = storage::KnownSizeOf(t.file, rc);
    bool ok = true;
    if (FileSub_Positioniere(t.file.handle, 0) == storage::kPositionFailed) {
        ShowErrorBoxPlain("Transaktionsende: SetFilePointer mißlungen.", rc);
        ok = false;
    }
    if (ok) {
        uint32_t put = 0;
        ok = platform::WriteFile(t.file.handle, t.file.imageData, size, &put) && put == size;
        if (!ok)
            storage::BlockFileError(147, false, rc, {storage::OSText(name)});
    }
    // A file that shrank during the transaction is cut to its new size.
    if (ok && size < startSize)
        ok = FileSub_Positioniere(t.file.handle, size) != storage::kPositionFailed &&
             platform::SetEndOfFile(t.file.handle);
    ok = ok && platform::FlushFileBuffers(t.file.handle);
    t.file.unflushed = 0;
    if (!ok) {
        // The file may be half rewritten: the journal brings it back now (or, when
        // that fails too, at the next open).
        const platform::FileHandle j =
            platform::CreateFile(journal, platform::kFileRead, platform::kShareNone, platform::kOpenExisting, 0);
        bool restored = false;
        if (j != platform::kInvalidFileHandle) {
            restored = CopyBack(j, t.file.handle);
            platform::CloseFile(j);
        }
        // The journal is retired only after a successful copy back; otherwise it stays for
        // RecoverJournal at the next open. The image is reloaded in either case.
        if (restored)
            RetireJournal(journal);
        ReloadFromFile(t, startSize, rc);
        return false;
    }
    RetireJournal(journal);
    t.changeCountAtFlush = uint32_t(t.kopf.ChangeCount());
    return true;
}

bool storage::RewriteUnderJournal(platform::FileHandle data, const std::string& name, const uint8_t* bytes,
                                  uint32_t length)
{
    const std::string journal = storage::JournalName(name);
    if (!WriteJournal(data, journal))
        return false;
    uint32_t put = 0;
    // The journal exists before the first byte of the data file changes. On a failure it is copied
    // back and retired, or left in place when the copy back fails too, and both paths return
    // false.
    bool ok = platform::SetFilePointer(data, 0, 0) && platform::WriteFile(data, bytes, length, &put) && put == length &&
              platform::SetEndOfFile(data) && platform::FlushFileBuffers(data);
    if (!ok) {
        const platform::FileHandle j =
            platform::CreateFile(journal, platform::kFileRead, platform::kShareNone, platform::kOpenExisting, 0);
        if (j != platform::kInvalidFileHandle) {
            if (CopyBack(j, data)) {
                platform::CloseFile(j);
                RetireJournal(journal);
                return false;
            }
            platform::CloseFile(j);
        }
        return false;
    }
    RetireJournal(journal);
    return true;
}

bool storage::RecoverJournal(platform::FileHandle data, const std::string& dataFileName, const CallCodeRec&)
{
    const std::string journal = storage::JournalName(dataFileName);
    if (platform::FileExists(journal + "~"))
        platform::DeleteFile(journal + "~");
    if (!platform::FileExists(journal))
        return true;
    const platform::FileHandle j =
        platform::CreateFile(journal, platform::kFileRead, platform::kShareNone, platform::kOpenExisting, 0);
    if (j == platform::kInvalidFileHandle)
        return false;
    uint64_t size = 0;
    // An empty journal, which is what RetireJournal leaves when its delete is lost, counts as
    // recovered and nothing is copied.
    const bool empty = platform::GetFileSize(j, &size) && size == 0;
    const bool ok = empty || CopyBack(j, data);
    platform::CloseFile(j);
    // A journal whose copy back fails stays on disk for a later attempt, and the call returns
    // false.
    if (ok)
        RetireJournal(journal);
    return ok;
}
