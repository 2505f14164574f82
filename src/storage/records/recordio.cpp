/*
 * Reads, writes and deletes records of a data file. Each call takes a per-call access, finds the
 * record's block through SucheDatensatzPosition and ends the access on every path. Reading checks
 * the stored form against the header's check value and then unpacks it. Writing packs the data and
 * either rewrites the old block in place, or builds a new block, points the entry at it and only
 * then frees the old one; an AllocationUndo takes back a move that is half done. Every change
 * bumps the change count and rewrites the header.
 */
#include "storage/records/recordio.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/services/serverservices.h"
#include "storage/blockfile/allocation.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/blockio.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/imageuse.h"
#include "storage/blockfile/packing.h"
#include "storage/blockfile/tablehelpers.h"
#include "storage/records/access.h"
#include "storage/records/callcodes_records.h"
#include "storage/records/locklist.h"
#include "storage/records/recordstate.h"

namespace {

using storage::ServerLog;
using storage::Trace;

// The whole block: header, stored bytes, zeros to the chain length.
std::vector<uint8_t> WholeBlock(const Block& h, const uint8_t* stored, uint32_t storedLength)
{
    // For example, with a chain of 64 and header plus stored bytes of 56, 64 bytes are written and
    // the last 8 are zero; a last block that grew beyond its chain is exactly header plus stored
    // bytes long.
    std::vector<uint8_t> whole(std::max<uint32_t>(h.Kette(), Block::kSize + storedLength), 0);
    std::copy(h.bytes, h.bytes + Block::kSize, whole.begin());
    std::copy(stored, stored + storedLength, whole.begin() + Block::kSize);
    return whole;
}

void ResetCursor(BDatei& t)
{
    t.cursorNumber = 0;
    t.cursorOrdinal = 0;
}

}  // namespace

int FileSub_LeseBlock(BDatei& t, uint8_t* dest, uint32_t n, uint32_t capacity, int lockFlag, uint32_t& length,
                      bool& isNew, SperrInhaber* holder, const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_LeseBlock);
    storage::TableImagesUse images(t, rc);
    Trace(t, "FileSub_LeseBlock", rc, storage::kCC_LeseBlock);
    // The outputs are reset first, so every early return reports length 0, isNew true and an empty
    // first byte in dest.
    length = 0;
    isNew = true;
    if (dest && capacity)
        dest[0] = 0;
    // Number 0 is no record: the call returns success and isNew stays true.
    if (n == 0)
        return storage::kRecordOk;
    // Lock flag 1 asks for the access with mode 2 and any other flag with mode 0; any code other
    // than granted is handed back unchanged.
    const int access = FileSub_ZugriffLesen(t, lockFlag == 1 ? 2 : 0, rc);
    if (access != storage::kAccessGranted)
        return access;
    uint32_t offset = 0, store = 0;
    bool within = false;
    uint32_t number = n;
    if (!SucheDatensatzPosition(t, number, offset, store, isNew, within, rc)) {
        FileSub_ZugriffEnde(t, rc);
        return 0;
    }
    if (number != n)  // a freed entry under this number: no record
        isNew = true;
    if (n >= storage::kFirstUserRecordNumber && isNew)
        ServerLog("DEBUG: Code=FilNew/Lese_Block 'NeuText': TextNr=" + storage::Dec(n) + ", Datei=" +
                      storage::PoolText(t.bareName) + ", Anzahl=" + storage::Dec(t.m_BATAnzNew) + ", CC=" + rc.Text(),
                  CallCodeRec::CallCodeRec_Push(rc, storage::kCC_LeseNeuText));
    int result = storage::kRecordOk;
    // The lock result becomes the call's return value, but the bytes are read whether the lock was
    // granted or refused, and the lock is also asked for a number that has no record.
    if (lockFlag == 1)
        result = FileSub_SperreSatz(t, n, holder, rc);
    if (!isNew) {
        const Block* p = FileSub_GetBlockZeiger(t, offset, rc);
        if (!p) {
            FileSub_ZugriffEnde(t, rc);
            return storage::kAccessNoFile;
        }
        const Block h = *p;
        length = h.NrByt();
        // No stored bytes under the header of a record that had some: its count
        // was damaged, and what it held is not known.
        if (capacity != 0 && h.NrByt() == 0 && !storage::EmptyRecordHeader(h)) {
            storage::BlockFileError(
                191, true, rc,
                {storage::Dec(offset), storage::Dec(h.Kette()), storage::Dec(storage::KnownSizeOf(t.file, rc)),
                 storage::PoolText(t.file.fileName), rc.Text()});
            FileSub_ZugriffEnde(t, rc);
            return storage::kRecordDamaged;
        }
        if (capacity != 0 && h.NrByt() != 0) {
            // The stored bytes are read where they lie in the image: nothing
            // between here and the unpacking can move or change it.
            const uint8_t* stored = t.file.imageData + offset + Block::kSize;
            if (!h.KennZEquals(storage::StoredKennZ(stored, h.NrByt()))) {
                storage::BlockFileError(
                    191, true, rc,
                    {storage::Dec(offset), storage::Dec(h.Kette()), storage::Dec(storage::KnownSizeOf(t.file, rc)),
                     storage::PoolText(t.file.fileName), rc.Text()});
                FileSub_ZugriffEnde(t, rc);
                length = 0;
                return storage::kRecordDamaged;
            }
            uint32_t decoded = 0;
            const storage::UnpackStatus u =
                storage::UnpackRecord(h.KennZFlag(), stored, h.NrByt(), dest, capacity, decoded);
            const bool truncated = u == storage::UnpackStatus::kTruncated;
            // A data error in the unpacking turns only a success into 270; a lock code already in
            // result stays, and the bytes decoded so far are kept.
            if (u == storage::UnpackStatus::kDataError && result == storage::kRecordOk)
                result = storage::kRecordDamaged;
            // The length is the larger of the decoded count and the stored count cut to the
            // capacity; with capacity 100, 40 stored bytes and 80 decoded bytes it is 80.
            length = std::max(decoded, std::min(capacity, h.NrByt()));
            // Only the low byte of the length is compared with the header's length byte, so a
            // length of 300 must match 44. The test is skipped when lengthCheck is cleared or the
            // buffer holds at most one byte.
            if (capacity > 1 && Records().lengthCheck && uint8_t(length) != h.LaengeByte()) {
                storage::BlockFileError(
                    190, true, rc,
                    {storage::Dec(offset), storage::Dec(h.Kette()), storage::Dec(storage::KnownSizeOf(t.file, rc)),
                     storage::PoolText(t.file.fileName), rc.Text()});
                // A mismatched record that neither fills the buffer nor was cut short returns
                // kAccessNoFile. Otherwise the error is shown and the read goes on.
                if (length < capacity && !truncated) {
                    FileSub_ZugriffEnde(t, rc);
                    return storage::kAccessNoFile;
                }
            }
            length = std::min(length, capacity);
        }
    }
    FileSub_ZugriffEnde(t, rc);
    return result;
}

int FileSub_SchreibeBlock(BDatei& t, const uint8_t* data, uint32_t& n, uint32_t length, int mode,
                          const CallCodeRec& ctx, SperrInhaber*)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_SchreibeBlock);
    storage::TableImagesUse images(t, rc);
    Trace(t, "FileSub_SchreibeBlock", rc, storage::kCC_SchreibeBlock);
    // Number 0 asks for a new number and mode 3 needs no lock; every other write needs the number
    // in the table's lock list.
    if (n != 0 && mode != 3 && !FileSub_IstSatzGesperrt(t, n)) {
        storage::BlockFileError(storage::kRecordNotLocked, false, rc, {storage::PoolText(t.bareName), storage::Dec(n)});
        return storage::kRecordNotLocked;
    }
    const uint32_t lockedNumber = n;
    // Only mode 1 gives the lock up, and it does so on success and on each failure after the lock
    // check.
    auto releaseLock = [&] {
        if (mode == 1 && lockedNumber != 0)
            FileSub_FreigabeSatz(t, lockedNumber, rc);
    };
    if (FileSub_ZugriffSchreiben(t, rc) != storage::kAccessGranted) {
        releaseLock();
        return 515;
    }
    auto fail = [&](int code) {
        releaseLock();
        FileSub_ZugriffEnde(t, rc);
        return code;
    };
    // The search returns in store the number the record is kept under, and that is the number
    // handed back through n.
    uint32_t offset = 0, store = 0, number = n;
    bool isNew = false, within = false;
    if (!SucheDatensatzPosition(t, number, offset, store, isNew, within, rc))
        return fail(512);
    if (store >= storage::kFirstUserRecordNumber && isNew)
        ServerLog("DEBUG: Code=FilNew/Schreibe_Block (1), TextNr=" + storage::Dec(store) +
                      ", Dat=" + storage::PoolText(t.bareName),
                  CallCodeRec::CallCodeRec_Push(rc, storage::kCC_SchreibeNeu));
    storage::PackingBuffers buffers(rc);
    storage::PackedForm pf;
    if (!buffers.Valid() || storage::PackRecord(buffers, data, length, pf, storage::PoolText(t.bareName).c_str(), rc) !=
                                storage::PackStatus::kOk)
        return fail(512);
    bool move = false;
    if (isNew) {
        // Inserting a record resets the cursor; an update in place leaves it as it is.
        ResetCursor(t);
    } else {
        Block old;
        if (!FileSub_GetBlock(t, old, offset, rc))
            return fail(512);
        const uint32_t w = old.Kette();
        // A block that ends at or past the known file size is the last one and may grow; any other
        // block is reused only when its chain, less the header, holds the stored bytes. The sum is
        // taken in 64 bits so that it does not wrap.
        const bool last = uint64_t(offset) + w >= storage::KnownSizeOf(t.file, rc);
        if (last || w - Block::kSize >= pf.storedLength) {
            // For example, a last block of chain 64 that must hold a header plus 100 stored bytes
            // is rewritten with the larger chain, and one that needs fewer bytes keeps 64.
            const uint32_t chain = last ? std::max<uint32_t>(w, pf.storedLength + uint32_t(Block::kSize)) : w;
            Block h = old;
            h.SetKennZFlag(pf.flags);
            h.Build(chain, old.KettZ(), pf.storedLength, store, pf.laengeByte, pf.kennZ);
            const std::vector<uint8_t> whole = WholeBlock(h, buffers.StoredData(), pf.storedLength);
            if (!FileSub_PutDB(t.file, whole.data(), offset, uint32_t(whole.size()), rc)) {
                // A torn write may have reached the file: the old block goes back
                // from the image, which the failed write left unchanged.
                const uint32_t oldEnd = std::min<uint32_t>(offset + w, storage::KnownSizeOf(t.file, rc));
                const std::vector<uint8_t> previous(t.file.imageData + offset, t.file.imageData + oldEnd);
                FileSub_PutDB(t.file, previous.data(), offset, uint32_t(previous.size()), rc);
                return fail(518);
            }
            // The record is written under its number, whatever the header write gives.
            n = store;
            FileSub_ZaehleAenderung(t);
            // A failed header write returns 556 with the lock given up and the access ended, while
            // n already names the written record.
            if (!FileSub_SchreibeKopf(t, false, rc))
                return fail(556);
            releaseLock();
            // The record stays written; a failed flush fails the call.
            return FileSub_ZugriffEnde(t, rc) ? storage::kRecordOk : 518;
        }
        move = true;
    }
    // A new place. A record that moves is written there and its entry moved before
    // its old block is freed, so a failure or a crash keeps one whole copy.
    storage::AllocationUndo undo(t);
    uint32_t place = 0;
    Block h;
    if (!FileSub_NeuerPlatz(t, place, pf.storedLength, length, pf.kennZ, pf.flags, store, h, &undo, rc))
        return fail(519);
    const std::vector<uint8_t> whole = WholeBlock(h, buffers.StoredData(), pf.storedLength);
    undo.RememberBytes(place, uint32_t(whole.size()), rc);
    if (!FileSub_PutDB(t.file, whole.data(), place, uint32_t(whole.size()), rc)) {
        undo.Rollback(rc);
        return fail(554);
    }
    undo.RememberEntry(store);
    if (!FileSub_PutBATElement(t, store, BATElement::Used(place), rc)) {
        undo.Rollback(rc);
        return fail(555);
    }
    if (place > t.letzterSatz)
        t.letzterSatz = place;
    if (move && !FileUnit_Loesche(t, offset, true, store, rc)) {
        // The old block's own rollback may have failed as well, leaving it freed:
        // the new copy, the only whole one, then stays, named by the entry.
        Block still;
        // When the old block still holds the record under its number, the move is taken back and
        // the record stays where it was.
        if (FileSub_GetBlock(t, still, offset, rc) && !still.IsFree() && still.TextNr() == store) {
            undo.Rollback(rc);
            return fail(517);
        }
        // Otherwise the record lives only in its new block, so the change is counted and the
        // header is written before 517 is returned.
        FileSub_ZaehleAenderung(t);
        FileSub_SchreibeKopf(t, false, rc);
        return fail(517);
    }
    n = store;
    FileSub_ZaehleAenderung(t);
    if (!FileSub_SchreibeKopf(t, false, rc))
        return fail(556);
    releaseLock();
    return FileSub_ZugriffEnde(t, rc) ? storage::kRecordOk : 554;
}

bool Loesche_Block(BDatei& t, uint32_t n, int mode, const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_LoescheBlock);
    storage::TableImagesUse images(t, rc);
    // Mode 3 and number 0 skip both the lock check and the release.
    const bool lockRequired = n != 0 && mode != 3;
    if (lockRequired && !FileSub_IstSatzGesperrt(t, n)) {
        storage::BlockFileError(526, false, rc, {storage::PoolText(t.bareName), storage::Dec(n)});
        return false;
    }
    if (FileSub_ZugriffSchreiben(t, rc) != storage::kAccessGranted)
        return false;
    // The lock is given up before the search, so it is gone even when the delete fails or finds no
    // record.
    if (lockRequired)
        FileSub_FreigabeSatz(t, n, rc);
    uint32_t offset = 0, store = 0, number = n;
    bool isNew = false, within = false;
    if (!SucheDatensatzPosition(t, number, offset, store, isNew, within, rc)) {
        FileSub_ZugriffEnde(t, rc);
        return false;
    }
    // A missing record, or a search that returned another number, is only logged; the call still
    // counts a change, writes the header and can return true.
    if (isNew || number != n) {
        ServerLog("DEBUG: Code=FilNew/Loesche_Block (1), Dat=" + storage::PoolText(t.bareName),
                  CallCodeRec::CallCodeRec_Push(rc, storage::kCC_LoescheFehlt));
    } else {
        if (!FileUnit_Loesche(t, offset, false, n, rc)) {
            FileSub_ZugriffEnde(t, rc);
            return false;
        }
        ResetCursor(t);
    }
    FileSub_ZaehleAenderung(t);
    if (!FileSub_SchreibeKopf(t, false, rc)) {
        FileSub_ZugriffEnde(t, rc);
        return false;
    }
    return FileSub_ZugriffEnde(t, rc);
}
