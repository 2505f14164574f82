#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "storage/access/accessstate.h"
#include "storage/access/callcodes_access.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/state.h"
#include "storage/index/change.h"
#include "storage/index/cursor.h"
#include "storage/index/indexfile.h"
#include "storage/index/search.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/keybuild/keybuild.h"
#include "storage/records/locklist.h"
#include "storage/records/recordio.h"
#include "storage/selection/counting.h"

namespace {

// The record layer's codes of a failed write of a record's block: written in
// its place, and written to a new block.
constexpr int kInPlaceWriteFailed = 518;
constexpr int kNewBlockWriteFailed = 554;
// The header write after the block's failed: the record is written all the
// same (its bytes and its entry), so a new record gets its keys.
constexpr int kHeaderWriteFailed = 556;

std::unordered_map<const BDatei*, uint8_t>& StatusMap()
{
    static std::unordered_map<const BDatei*, uint8_t> m;
    return m;
}

// Tables whose last locked read was refused: the record buffer holds what the
// caller asked for (a search key, or another record), not the record on top of
// the held stack, so a write now would store it over that record. A read that
// succeeds and every change of the stack clear the mark.
std::unordered_set<const BDatei*>& RefusedReads()
{
    static std::unordered_set<const BDatei*> s;
    return s;
}

IndexDeskriptor& Cur(BDatei& t) { return t.indexes[t.currentIndex]; }

void BuildKey(BDatei& t, uint8_t i, const uint8_t* record, uint8_t* dest)
{
    storage::ScopedKeyBuildContext keys(t.tableNumber, i);
    std::memset(dest, 0, storage::kMaxKeyLength);
    if (t.indexes[i].keyBuilder && record)
        t.indexes[i].keyBuilder(record, dest);
}

// A per-call access for the length of one operation, ended on leaving. An
// operation that wrote first brings what it wrote to the disk as the end would
// (Idx_SchreibeKoepfe), before its result is fixed and its locks are given up,
// so that a flush that failed becomes its result; the end then writes nothing
// more (what failed is tried again at a later access's end).
class CallAccess {
public:
    CallAccess(BDatei& t, int r, const CallCodeRec& ctx) : t_(t), ctx_(ctx), result(r) {}
    ~CallAccess()
    {
        if (result == storage::kIdxAccessOk)
            Idx_ZugriffEnde(t_, ctx_, false, false, wroteOut_);
    }
    CallAccess(const CallAccess&) = delete;
    CallAccess& operator=(const CallAccess&) = delete;

    storage::AccessEnd WriteOut()
    {
        if (result != storage::kIdxAccessOk)
            return storage::AccessEnd::kDurable;
        wroteOut_ = true;
        return Idx_SchreibeKoepfe(t_, ctx_, false);
    }

private:
    BDatei& t_;
    CallCodeRec ctx_;
    bool wroteOut_ = false;

public:
    int result;
};

// The result of a write whose access end did not bring it to the disk: the
// code of a failed write of that file (the data file's `dataFileCode`, an
// index file's 511); `ok` when it did.
int AfterEnd(storage::AccessEnd end, int ok, int dataFileCode)
{
    switch (end) {
        case storage::AccessEnd::kDataFileNotFlushed:
            return dataFileCode;
        case storage::AccessEnd::kIndexFileNotFlushed:
            return storage::kIdxWriteFailed;
        case storage::AccessEnd::kDurable:
            break;
    }
    return ok;
}

// After a failed write: true when record n holds these bytes all the same (a
// header write that failed after the block's, an old block freed although its
// move failed), so that its keys follow it.
bool HoldsRecord(BDatei& t, uint32_t n, const uint8_t* record, uint32_t length, const CallCodeRec& ctx)
{
    std::vector<uint8_t> stored(size_t(length) + 1);
    uint32_t got = 0;
    bool isNew = false;
    const uint8_t silent = storage::BlockFiles().silent;
    storage::BlockFiles().silent = 1;
    const int r = FileSub_LeseBlock(t, stored.data(), n, uint32_t(stored.size()), 0, got, isNew, nullptr, ctx);
    storage::BlockFiles().silent = silent;
    return r == 1 && !isNew && got == length && std::memcmp(stored.data(), record, length) == 0;
}

// True when record n has no block any more (its entry empty, freed or gone).
bool RecordGone(BDatei& t, uint32_t n, const CallCodeRec& ctx)
{
    BATElement e;
    const uint8_t silent = storage::BlockFiles().silent;
    storage::BlockFiles().silent = 1;
    const bool known = FileSub_GetBATElement(t, e, n, ctx);
    storage::BlockFiles().silent = silent;
    return !known || !e.IsUsed();
}

void PopHeld(BDatei& t)
{
    RefusedReads().erase(&t);
    if (!t.heldCount)
        return;
    --t.heldCount;
    t.heldNumbers[t.heldCount] = 0;
    t.heldIndexes[t.heldCount] = 0;
}

// Gives the record lock of a held record back (when the record layer still
// lists it).
void ReleaseLock(BDatei& t, uint32_t n, const CallCodeRec& ctx)
{
    if (FileSub_IstSatzGesperrt(t, n))
        FileSub_FreigabeSatz(t, n, ctx);
}

void KeyText(BDatei& t, uint8_t i, const uint8_t* record, std::string& out)
{
    IndexDeskriptor& x = t.indexes[i];
    if (!x.keyText || !record)
        return;
    storage::ScopedKeyBuildContext keys(t.tableNumber, i);
    CStr200 text;
    x.keyText(text, record, 0);
    out = text.GetText();
}

// Pushes record n read into `record` on the held stack: held keys of every
// index, the current index's key compared with the tree's. The current index's
// cursor stays where it is; every other index's cursor is put on the record.
void PushHeld(BDatei& t, uint32_t n, const uint8_t* record, bool compareCurrent, const CallCodeRec& ctx)
{
    const uint8_t h = t.heldCount;
    for (uint8_t i = 0; i < t.indexCount; ++i) {
        IndexDeskriptor& x = t.indexes[i];
        const uint32_t k = x.kopf.KeyLength();
        if (i == t.currentIndex && compareCurrent && x.selectionState < 2) {
            std::memcpy(x.heldKeys[h], x.currentKey, k);
            uint8_t built[storage::kMaxKeyLength];
            BuildKey(t, i, record, built);
            if (storage::IdxCompare(built, x.currentKey, x.compareLength) != 0) {
                std::string text;
                KeyText(t, i, record, text);
                storage::BlockFileError(storage::kErrIdxHeldKey, false, ctx, {storage::PoolText(x.displayName), text});
                x.damaged = 1;
                x.headerChanged = 1;
            }
            continue;
        }
        BuildKey(t, i, record, x.heldKeys[h]);
        if (i == t.currentIndex)
            continue;
        storage::CursorToRecord(x, n, x.heldKeys[h]);
        x.currentOrdinal = 0;
    }
    t.heldNumbers[h] = n;
    t.heldIndexes[h] = t.currentIndex;
    ++t.heldCount;
    RefusedReads().erase(&t);
}

// The walk's check of what it read: record n, read at the cursor, must carry the
// key of the tree's entry there. A record met under a wrong entry (a damaged
// record number: a record met twice, another left out) marks the index for a
// rebuild and is told once. Locked reads compare in PushHeld.
// The context of the index is used as it stands when the operation holds it
// (the seek or the step before the read); else it is set up here.
void CheckReadAgainstEntry(BDatei& t, uint32_t n, const uint8_t* record, const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = Cur(t);
    if (!idx.keyBuilder || idx.selectionState >= 2 || idx.cursorCluster <= 0 || idx.reseek)
        return;
    std::optional<IdxKontextObj> own;
    if (storage::CurrentIndexContext().idx != &idx)
        own.emplace(idx, ctx);
    const storage::IndexContext& c = storage::CurrentIndexContext();
    if (!c.valid)
        return;
    const uint8_t* node = GetCluReadOnly(uint32_t(idx.cursorCluster), ctx);
    if (!node || IndexCluster::Level(node) != 0 || idx.cursorPosition >= IndexCluster::Count(node) ||
        IndexCluster::Nr(node, idx.cursorPosition, c.k) != n)
        return;
    const uint32_t length = idx.kopf.CounterFlag() && c.k >= 4 ? c.k - 4 : c.k;
    uint8_t built[storage::kMaxKeyLength];
    BuildKey(t, t.currentIndex, record, built);
    if (storage::IdxCompare(built, IndexCluster::Key(node, idx.cursorPosition, c.k), length) != 0)
        storage::IdxCheckFailed(uint32_t(idx.cursorCluster),
                                ("Datensatz " + storage::Dec(n) + " unter fremdem Schlüssel").c_str(), ctx);
}

struct ReadCodes {
    int fullError;  // 13th locked read
    int noRecord;   // cursor below 10
    int absent;     // the File layer reports no record
    bool absentAlways = false;
    // The operation put the cursor where it stands just now (a step, a search,
    // an ordinal): it is on its entry, or on its record without a place.
    bool placedNow = false;
};

// Reads record n into `record` (at most the table's record size, the rest
// zeroed), locking it when asked; a read whose lock was refused marks the
// table (RefusedReads). The File layer's code; `isNew` when it reports the
// number free.
int ReadNumber(BDatei& t, uint32_t n, uint8_t* record, bool lock, uint32_t& length, bool& isNew, SperrInhaber* holder,
               const CallCodeRec& ctx)
{
    const uint32_t cap = storage::IndexRecordSize(t);
    uint32_t len = 0;
    isNew = false;
    const int r = FileSub_LeseBlock(t, record, n, cap, lock ? 1 : 0, len, isNew, holder, ctx);
    if (isNew)
        return r;
    if (lock && r != storage::kRecordOk && r != storage::kRecordDamaged)
        RefusedReads().insert(&t);  // the lock was refused, the record read all the same
    if (r == storage::kRecordOk || r == storage::kRecordDamaged) {
        if (!RefusedReads().empty())
            RefusedReads().erase(&t);
        len = std::min(len, cap);
        std::memset(record + len, 0, cap - len);
        length = len;
    }
    return r;
}

// Whether the current index's cursor still stands on its entry, which a read
// or lock at the cursor asks first: a cursor whose entry went (another process
// deleted its record or changed its key, and its number may name a new record
// now) is marked gone and nothing is read. A cursor put on its record by
// ordinal has no key to look for yet: what the read finds tells.
bool CursorOnItsRecord(BDatei& t, const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = Cur(t);
    const storage::CursorState state = storage::StateOf(idx);
    if (state == storage::CursorState::kGone)
        return false;
    if (state != storage::CursorState::kOnEntry && idx.cursorKey == storage::CursorKey::kNone)
        return true;
    std::optional<IdxKontextObj> own;
    if (storage::CurrentIndexContext().idx != &idx)
        own.emplace(idx, ctx);
    if (!storage::CurrentIndexContext().valid || IdxSub_CursorOnItsEntry(ctx))
        return true;
    const storage::SavedCursor saved(idx);
    if (IdxSub_CursorFind(ctx) == storage::CursorFound::kOnItsEntry)
        return true;
    saved.Restore(idx);
    storage::CursorLoosen(idx);
    storage::CursorToGone(idx);
    return false;
}

// The current index's cursor, on record n without a place, takes the entry of
// the record read into `record` (looked for around `near` first).
void CursorTakesEntryOf(BDatei& t, const uint8_t* record, storage::CursorPlace near, const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = Cur(t);
    if (storage::StateOf(idx) != storage::CursorState::kOnRecord || !idx.keyBuilder)
        return;
    uint8_t built[storage::kMaxKeyLength];
    BuildKey(t, t.currentIndex, record, built);
    storage::CursorTakeEntryOf(idx, built, near, ctx);
}

// Reads the record at the current index's cursor (see Index_Get). A cursor on
// its record without a place takes the record's entry, looked for around
// `near` first.
int ReadAtCursor(BDatei& t, uint8_t* record, bool lock, uint32_t& length, SperrInhaber* holder, const ReadCodes& codes,
                 const CallCodeRec& ctx, storage::CursorPlace near = {})
{
    IndexDeskriptor& idx = Cur(t);
    length = 0;
    if (idx.cursorRecord < int32_t(storage::kFirstUserRecordNumber))
        return codes.noRecord;
    if (lock && t.heldCount >= storage::kMaxRecordLocks) {
        // Refused before anything is read: a 13th entry would lose a locked record.
        storage::BlockFileError(codes.fullError, false, ctx, {storage::PoolText(t.bareName)});
        RefusedReads().insert(&t);
        return codes.fullError;
    }
    if (!codes.placedNow && !CursorOnItsRecord(t, ctx))
        return codes.absent;
    const uint32_t n = uint32_t(idx.cursorRecord);
    bool isNew = false;
    const int r = ReadNumber(t, n, record, lock, length, isNew, holder, ctx);
    if (isNew && (r == storage::kRecordOk || codes.absentAlways))
        return codes.absent;
    if (!isNew && (r == storage::kRecordOk || r == storage::kRecordDamaged)) {
        CursorTakesEntryOf(t, record, near, ctx);
        if (lock && FileSub_IstSatzGesperrt(t, n))
            PushHeld(t, n, record, true, ctx);
        else if (!lock && r == storage::kRecordOk)
            CheckReadAgainstEntry(t, n, record, ctx);
    }
    return r;
}

// The first index without the counter flag in which the key of `record`
// belongs to another record than n; -1 when none. The duplicate's message is
// given by a refused insertion (the tree stays unchanged).
int FindDuplicate(BDatei& t, const uint8_t* record, uint32_t n, const bool* only, CStr1000* collector,
                  const CallCodeRec& ctx)
{
    for (uint8_t i = 0; i < t.indexCount; ++i) {
        IndexDeskriptor& x = t.indexes[i];
        if ((only && !only[i]) || x.kopf.CounterFlag())
            continue;
        IdxKontextObj guard(x, ctx);
        const storage::SavedCursor saved(x);
        uint8_t key[storage::kMaxKeyLength];
        BuildKey(t, i, record, key);
        storage::CursorToNothing(x);
        std::memcpy(x.currentKey, key, sizeof key);
        uint8_t pastEnd = 0;
        const int found = IdxSub_SuchIndex(false, pastEnd, ctx);
        const bool other = found == 1 && uint32_t(x.cursorRecord) != n;
        if (other) {
            storage::CursorToRecord(x, n ? n : storage::kFirstUserRecordNumber, key);
            IdxSub_Append(storage::kIdxRefuseDuplicate, record, collector, ctx);
        }
        saved.Restore(x);
        if (other)
            return i;
    }
    return -1;
}

// Sets the marker of every index file to 0 before the data file changes.
bool MarkAllTorn(BDatei& t, const CallCodeRec& ctx)
{
    IndexDeskriptor* set[storage::kMaxIndexes];
    for (uint8_t i = 0; i < t.indexCount; ++i)
        set[i] = &t.indexes[i];
    const bool ok = storage::IndexBeginChanges(std::span(set, t.indexCount), ctx);
    // Each index marked (or needing no mark) gets its header written at the
    // access's end; a failed one is marked damaged, which does the same.
    for (uint8_t i = 0; i < t.indexCount; ++i)
        if (t.indexes[i].tornMark || t.indexes[i].file.memoryOnly)
            t.indexes[i].headerChanged = 1;
    return ok;
}

// Removes the entry of record n under `key` (its whole key, or the key built
// from the record). `removed`, when given, receives the whole key of the entry
// removed.
bool RemoveKey(IndexDeskriptor& x, uint32_t n, const uint8_t* key, const CallCodeRec& ctx, uint8_t* removed = nullptr)
{
    IdxKontextObj guard(x, ctx);
    storage::CursorToRecord(x, n, key);
    x.headerChanged = 1;
    const bool ok = IdxSub_Delete(ctx);
    x.currentOrdinal = 0;
    if (ok && removed)
        std::memcpy(removed, x.currentKey, storage::kMaxKeyLength);
    return ok;
}

int InsertKey(IndexDeskriptor& x, uint32_t n, const uint8_t* key, int mode, const uint8_t* record, CStr1000* collector,
              const CallCodeRec& ctx)
{
    IdxKontextObj guard(x, ctx);
    storage::CursorToRecord(x, n, key);
    x.headerChanged = 1;
    CStr1000 own;
    const int r = IdxSub_Append(mode, record, collector ? collector : &own, ctx);
    x.currentOrdinal = 0;
    return r;
}

}  // namespace

namespace {

// The status byte of the table met last, found without a lookup (a map's
// element stays where it is until it is erased).
const BDatei* g_statusOf = nullptr;
uint8_t* g_statusByte = nullptr;

}  // namespace

uint8_t& Index_Status(const BDatei& t)
{
    if (g_statusOf != &t) {
        g_statusByte = &StatusMap()[&t];
        g_statusOf = &t;
    }
    return *g_statusByte;
}
void Index_ForgetStatus(const BDatei& t)
{
    if (g_statusOf == &t) {
        g_statusOf = nullptr;
        g_statusByte = nullptr;
    }
    StatusMap().erase(&t);
    RefusedReads().erase(&t);
}

namespace {

enum class Step { kFirst, kLast, kNext, kPrev };

void Navigate(BDatei& t, Step step, const uint8_t* keyData, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccIndexNav);
    const bool reseek = step == Step::kNext || step == Step::kPrev;
    CallAccess a(t, Idx_Oeffne_R(t, keyData, 0, rc, reseek), rc);
    if (a.result != storage::kIdxAccessOk || !t.indexCount)
        return;
    IndexDeskriptor& idx = Cur(t);
    IdxKontextObj guard(idx, rc);
    uint8_t& st = Index_Status(t);
    switch (step) {
        case Step::kFirst:
            IdxSub_First(st, rc);
            break;
        case Step::kLast:
            IdxSub_Last(st, rc);
            break;
        case Step::kNext:
            IdxSub_Next(st, rc);
            break;
        case Step::kPrev:
            IdxSub_Pred(st, rc);
            break;
    }
    idx.currentOrdinal = 0;
}

// Builds the current index's key of `record` and searches it (the caller holds
// the index's context).
int SeekKey(BDatei& t, const uint8_t* record, const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = Cur(t);
    storage::CursorToNothing(idx);
    BuildKey(t, t.currentIndex, record, idx.currentKey);
    idx.currentOrdinal = 0;
    return IdxSub_SuchIndex(false, Index_Status(t), ctx);
}

}  // namespace

void Index_First(BDatei& t, const CallCodeRec& ctx) { Navigate(t, Step::kFirst, nullptr, ctx); }
void Index_Last(BDatei& t, const CallCodeRec& ctx) { Navigate(t, Step::kLast, nullptr, ctx); }
void Index_Next(BDatei& t, const uint8_t* keyData, const CallCodeRec& ctx) { Navigate(t, Step::kNext, keyData, ctx); }
void Index_Prev(BDatei& t, const uint8_t* keyData, const CallCodeRec& ctx) { Navigate(t, Step::kPrev, keyData, ctx); }

int32_t Index_GetLastSeekNr(BDatei& t, const uint8_t* keyData, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccIndexNav);
    CallAccess a(t, Idx_Oeffne_R(t, keyData, 0, rc, true), rc);
    if (a.result != storage::kIdxAccessOk || !t.indexCount)
        return 0;
    IdxKontextObj guard(Cur(t), rc);
    return IdxSub_GetLastSeekNr(Cur(t), rc);
}

int Index_Seek(BDatei& t, const uint8_t* record, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccIndexSeek);
    CallAccess a(t, Idx_Oeffne_R(t, record, 0, rc, false), rc);
    if (a.result != storage::kIdxAccessOk)
        return a.result ? a.result : 2;
    IdxKontextObj guard(Cur(t), rc);
    return SeekKey(t, record, rc);
}

int Index_Get(BDatei& t, uint8_t* record, bool lock, uint32_t& length, SperrInhaber* holder, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccIndexGet);
    CallAccess a(t, Idx_Oeffne_R(t, record, lock ? 2 : 0, rc, true), rc);
    if (a.result != storage::kIdxAccessOk)
        return a.result;
    return ReadAtCursor(t, record, lock, length, holder,
                        {storage::kErrIdxHeldFullGet, storage::kIdxNoRecordGet, storage::kIdxAbsent}, rc);
}

int Index_NextGet(BDatei& t, uint8_t* record, uint32_t& length, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccIndexGet);
    CallAccess a(t, Idx_Oeffne_R(t, record, 0, rc, true), rc);
    if (a.result != storage::kIdxAccessOk)
        return a.result;
    // One context for the step and the read's check of the record.
    IndexDeskriptor& idx = Cur(t);
    IdxKontextObj guard(idx, rc);
    IdxSub_Next(Index_Status(t), rc);
    idx.currentOrdinal = 0;
    if (Index_Status(t))
        return 0;
    return ReadAtCursor(t, record, false, length, nullptr,
                        {.fullError = storage::kErrIdxHeldFullGet,
                         .noRecord = storage::kIdxNoRecordNext,
                         .absent = storage::kIdxAbsent,
                         .placedNow = true},
                        rc);
}

int Index_SeekGet(BDatei& t, uint8_t* record, bool lock, uint32_t& length, SperrInhaber* holder, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccIndexSeek);
    CallAccess a(t, Idx_Oeffne_R(t, record, lock ? 2 : 0, rc, false), rc);
    if (a.result != storage::kIdxAccessOk)
        return a.result;
    // One context for the seek and the read's check of the record.
    IdxKontextObj guard(Cur(t), rc);
    const int found = SeekKey(t, record, rc);
    if (found != 1)
        return found;
    return ReadAtCursor(t, record, lock, length, holder,
                        {.fullError = storage::kErrIdxHeldFullSeekGet,
                         .noRecord = storage::kIdxNoRecordGet,
                         .absent = storage::kIdxAbsent,
                         .placedNow = true},
                        rc);
}

int Index_GoAndGet(BDatei& t, int32_t n, uint8_t* record, bool lock, uint32_t& length, SperrInhaber* holder,
                   const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccIndexGet);
    CallAccess a(t, Idx_Oeffne_R(t, record, lock ? 2 : 0, rc, false), rc);
    if (a.result != storage::kIdxAccessOk)
        return a.result;
    // Where the cursor stood: the record of a nearby ordinal is looked for
    // around it first.
    const storage::CursorPlace near = storage::PlaceOf(Cur(t));
    {
        IdxKontextObj guard(Cur(t), rc);
        // After a count the ordinal positions are those of its selection.
        storage::SelectionList list(t, rc);
        IdxSub_Go(t, n, Cur(t).selectionState >= 2 ? &list : nullptr, rc);
    }
    return ReadAtCursor(t, record, lock, length, holder,
                        {.fullError = storage::kErrIdxHeldFullGo,
                         .noRecord = storage::kIdxNoRecordGo,
                         .absent = storage::kIdxAbsentGo,
                         .absentAlways = true,
                         .placedNow = true},
                        rc, near);
}

int Index_SeekNr(BDatei& t, const uint8_t* record, int32_t& position, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccIndexSeek);
    position = 0;
    CallAccess a(t, Idx_Oeffne_R(t, record, 0, rc, false), rc);
    if (a.result != storage::kIdxAccessOk)
        return a.result;
    IdxKontextObj guard(Cur(t), rc);
    storage::ScopedKeyBuildContext keys(t.tableNumber, t.currentIndex);
    storage::SelectionList list(t, rc);
    return Index_SeekNrKern(t, record, position, Index_Status(t), Cur(t).selectionState >= 2 ? &list : nullptr, rc);
}

int Index_SatzSperre(BDatei& t, const uint8_t* keyData, SperrInhaber* holder, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccIndexSperre);
    CallAccess a(t, Idx_Oeffne_R(t, keyData, 2, rc, true), rc);
    if (a.result != storage::kIdxAccessOk)
        return a.result;
    IndexDeskriptor& idx = Cur(t);
    if (idx.cursorRecord < int32_t(storage::kFirstUserRecordNumber))
        return storage::kIdxNoRecordLock;
    if (t.heldCount >= storage::kMaxRecordLocks)
        return storage::kIdxHeldFull;
    if (!CursorOnItsRecord(t, rc))
        return storage::kIdxAbsent;
    const uint32_t n = uint32_t(idx.cursorRecord);
    std::vector<uint8_t> buffer(storage::IndexRecordSize(t));
    uint32_t len = 0;
    bool isNew = false;
    const int r = ReadNumber(t, n, buffer.data(), true, len, isNew, holder, rc);
    // No record under the number: nothing is locked.
    if (r == storage::kRecordOk && isNew)
        return storage::kIdxAbsent;
    if (r == storage::kRecordOk) {
        CursorTakesEntryOf(t, buffer.data(), {}, rc);
        PushHeld(t, n, buffer.data(), false, rc);
    }
    return r;
}

void Index_SatzFreigabe(BDatei& t, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccIndexSperre);
    if (t.heldCount && t.heldNumbers[t.heldCount - 1]) {
        if (t.currentIndex != t.heldIndexes[t.heldCount - 1])
            Testmeldung_Rec("Index_SatzFreigabe falsche Indexnummer", rc, 0);
        FileSub_FreigabeSatz(t, t.heldNumbers[t.heldCount - 1], rc);
    } else {
        storage::BlockFileError(storage::kErrIdxReleaseNone, false, rc,
                                {storage::PoolText(t.bareName), std::to_string(rc.code & 0xFFFF)});
    }
    PopHeld(t);
}

int Index_Write(BDatei& t, const uint8_t* record, uint32_t length, int releaseMode, CStr1000* collector,
                const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccIndexWrite);
    if (collector)
        *collector = CStr1000();
    const uint32_t n = t.heldCount ? t.heldNumbers[t.heldCount - 1] : 0;
    if (t.heldCount && t.currentIndex != t.heldIndexes[t.heldCount - 1])
        Testmeldung_Rec("Index_Write falsche Indexnummer", rc, 0);
    if (n < storage::kFirstUserRecordNumber || RefusedReads().count(&t)) {
        storage::BlockFileError(storage::kErrIdxWriteNone, false, rc, {storage::PoolText(t.bareName)});
        return 0;
    }
    const uint8_t h = uint8_t(t.heldCount - 1);
    CallAccess a(t, Idx_Oeffne_W(t, record, 6, 0, rc), rc);
    if (a.result != storage::kIdxAccessOk) {
        if (releaseMode == 1) {
            ReleaseLock(t, n, rc);
            PopHeld(t);
        }
        return storage::kIdxWriteNoAccess;
    }
    // The new keys and which changed.
    uint8_t newKeys[storage::kMaxIndexes][storage::kMaxKeyLength];
    bool changed[storage::kMaxIndexes] = {};
    for (uint8_t i = 0; i < t.indexCount; ++i) {
        IndexDeskriptor& x = t.indexes[i];
        BuildKey(t, i, record, newKeys[i]);
        changed[i] = storage::IdxCompare(newKeys[i], x.heldKeys[h], x.compareLength) != 0;
    }
    // Every duplicate is found before any tree changes.
    if (FindDuplicate(t, record, n, changed, collector, rc) >= 0) {
        if (releaseMode == 1) {
            ReleaseLock(t, n, rc);
            PopHeld(t);
        }
        return storage::kIdxDuplicate;
    }
    // 0 untouched, 1 old key removed, 2 new key inserted. The old entries'
    // whole keys, to put them back as they were.
    int stage[storage::kMaxIndexes] = {};
    uint8_t oldKeys[storage::kMaxIndexes][storage::kMaxKeyLength];
    int result = storage::kRecordOk;
    for (uint8_t i = 0; i < t.indexCount && result == storage::kRecordOk; ++i) {
        if (!changed[i])
            continue;
        IndexDeskriptor& x = t.indexes[i];
        if (!RemoveKey(x, n, x.heldKeys[h], rc, oldKeys[i])) {
            result = storage::kIdxWriteFailed;
            break;
        }
        stage[i] = 1;
        const int r = InsertKey(x, n, newKeys[i], storage::kIdxRefuseDuplicate, record, collector, rc);
        if (r != storage::kIdxInserted) {
            result = r == storage::kIdxDuplicate ? storage::kIdxDuplicate : storage::kIdxWriteFailed;
            break;
        }
        stage[i] = 2;
        std::memcpy(newKeys[i], x.currentKey, storage::kMaxKeyLength);  // with the running number
    }
    bool written = false;
    if (result == storage::kRecordOk) {
        uint32_t number = n;
        result = FileSub_SchreibeBlock(t, record, number, length, releaseMode, rc);
        written = result == storage::kRecordOk || HoldsRecord(t, n, record, length, rc);
    }
    if (written) {
        for (uint8_t i = 0; i < t.indexCount; ++i)
            if (changed[i])
                std::memcpy(t.indexes[i].heldKeys[h], newKeys[i], storage::kMaxKeyLength);
        // A record that did not reach the disk, or whose header write failed,
        // stays written, with these keys, but the write failed: mode 0 keeps
        // the lock, mode 1 gave it up in the record layer already.
        result = AfterEnd(a.WriteOut(), result, kInPlaceWriteFailed);
        if (result != storage::kRecordOk) {
            if (releaseMode == 1)
                PopHeld(t);
            return result;
        }
        // Release mode 0 gives the lock up after a successful write (mode 1 did so
        // in the record layer already).
        if (releaseMode == 0)
            ReleaseLock(t, n, rc);
        if (releaseMode != 2)
            PopHeld(t);
        return storage::kRecordOk;
    }
    // Undo in reverse.
    for (int i = int(t.indexCount) - 1; i >= 0; --i) {
        IndexDeskriptor& x = t.indexes[i];
        if (stage[i] == 2)
            RemoveKey(x, n, newKeys[i], rc);
        if (stage[i] >= 1)
            InsertKey(x, n, oldKeys[i], storage::kIdxRestoreEntry, record, nullptr, rc);
    }
    if (releaseMode == 1) {
        ReleaseLock(t, n, rc);
        PopHeld(t);
    }
    return result;
}

int Index_Create(BDatei& t, const uint8_t* record, uint32_t length, CStr1000* collector, bool lock,
                 const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccIndexCreate);
    if (collector)
        *collector = CStr1000();
    if (lock && t.heldCount >= storage::kMaxRecordLocks) {
        storage::BlockFileError(storage::kErrIdxHeldFullCreate, false, rc, {storage::PoolText(t.bareName)});
        return storage::kErrIdxHeldFullCreate;
    }
    CallAccess a(t, Idx_Oeffne_W(t, record, 6, 0, rc), rc);
    if (a.result != storage::kIdxAccessOk)
        return a.result;
    if (FindDuplicate(t, record, 0, nullptr, collector, rc) >= 0)
        return storage::kIdxDuplicate;
    if (!MarkAllTorn(t, rc))
        return storage::kIdxWriteFailed;
    uint32_t n = 0;
    int r = FileSub_SchreibeBlock(t, record, n, length, 3, rc);
    while (r == storage::kRecordOk && n < storage::kFirstUserRecordNumber) {
        const uint8_t aa = 0xAA;
        r = FileSub_SchreibeBlock(t, &aa, n, 1, 3, rc);
        n = 0;
        if (r == storage::kRecordOk)
            r = FileSub_SchreibeBlock(t, record, n, length, 3, rc);
    }
    // A record whose header write failed is written all the same: it gets its
    // keys, and the create fails with 556.
    if (r != storage::kRecordOk && r != kHeaderWriteFailed)
        return r;
    const int blockWritten = r;
    int result = storage::kRecordOk;
    uint8_t done = 0;
    for (uint8_t i = 0; i < t.indexCount; ++i) {
        IndexDeskriptor& x = t.indexes[i];
        uint8_t key[storage::kMaxKeyLength];
        BuildKey(t, i, record, key);
        const int ins = InsertKey(x, n, key, storage::kIdxRefuseDuplicate, record, collector, rc);
        if (ins != storage::kIdxInserted) {
            result = ins == storage::kIdxDuplicate ? storage::kIdxDuplicate : storage::kIdxWriteFailed;
            break;
        }
        if (lock)
            std::memcpy(x.heldKeys[t.heldCount], x.currentKey, storage::kMaxKeyLength);
        done = uint8_t(i + 1);
    }
    if (result == storage::kRecordOk) {
        // A create that did not reach the disk leaves its record and keys in
        // place but fails, and takes no lock.
        const int written = AfterEnd(a.WriteOut(), blockWritten, kNewBlockWriteFailed);
        if (written != storage::kRecordOk)
            return written;
        if (lock) {
            if (FileSub_SperreSatz(t, n, nullptr, rc) != storage::kLockGranted) {
                storage::BlockFileError(storage::kErrIdxLockedCreate, false, rc, {storage::PoolText(t.bareName)});
            } else {
                t.heldNumbers[t.heldCount] = n;
                t.heldIndexes[t.heldCount] = t.currentIndex;
                ++t.heldCount;
            }
        }
        return storage::kRecordOk;
    }
    // Undo: the record and the keys already inserted go again.
    if (FileSub_SperreSatz(t, n, nullptr, rc) != storage::kLockGranted)
        storage::BlockFileError(storage::kErrIdxLockedCreate, false, rc, {storage::PoolText(t.bareName)});
    else if (!Loesche_Block(t, n, 1, rc))
        storage::BlockFileError(storage::kErrIdxUndoCreate, false, rc, {storage::PoolText(t.bareName)});
    for (uint8_t i = 0; i < done; ++i) {
        IndexDeskriptor& x = t.indexes[i];
        uint8_t key[storage::kMaxKeyLength];
        BuildKey(t, i, record, key);
        RemoveKey(x, n, key, rc);
    }
    return result;
}

bool Index_Delete(BDatei& t, const uint8_t* keyData, const CallCodeRec& ctx)
{
    const CallCodeRec rc = Push(ctx, storage::kCC_AccIndexDelete);
    const uint32_t n = t.heldCount ? t.heldNumbers[t.heldCount - 1] : 0;
    if (n < storage::kFirstUserRecordNumber) {
        storage::BlockFileError(storage::kErrIdxDeleteNone, false, rc, {storage::PoolText(t.bareName)});
        return false;
    }
    const uint8_t h = uint8_t(t.heldCount - 1);
    CallAccess a(t, Idx_Oeffne_W(t, keyData, 6, 0, rc), rc);
    if (a.result != storage::kIdxAccessOk) {
        ReleaseLock(t, n, rc);
        PopHeld(t);
        return false;
    }
    if (!MarkAllTorn(t, rc)) {
        PopHeld(t);
        return false;
    }
    // A delete whose header write failed after the block was freed has removed
    // the record all the same: its keys follow it, and the delete fails.
    const bool deleted = Loesche_Block(t, n, 1, rc);
    if (!deleted && !RecordGone(t, n, rc)) {
        PopHeld(t);
        return false;
    }
    for (uint8_t i = 0; i < t.indexCount; ++i) {
        IndexDeskriptor& x = t.indexes[i];
        uint8_t key[storage::kMaxKeyLength];
        std::memcpy(key, x.heldKeys[h], sizeof key);
        RemoveKey(x, n, key, rc);
        if (i != t.currentIndex)
            continue;
        IdxKontextObj guard(x, rc);
        const uint32_t k = x.kopf.KeyLength();
        const uint8_t* node = x.cursorCluster > 0 ? storage::CheckedNode(uint32_t(x.cursorCluster), 0, rc) : nullptr;
        if (node && x.cursorPosition < IndexCluster::Count(node)) {
            storage::CursorToEntry(x, uint32_t(x.cursorCluster), x.cursorPosition,
                                   IndexCluster::Nr(node, x.cursorPosition, k),
                                   IndexCluster::Key(node, x.cursorPosition, k), k);
            Index_Status(t) = 0;
        } else {
            storage::CursorToNothing(x);
            Index_Status(t) = 1;
        }
    }
    PopHeld(t);
    return a.WriteOut() == storage::AccessEnd::kDurable && deleted;
}

bool Index_IsOneAccessed(const BDatei& t, uint8_t* index)
{
    if (!t.heldCount)
        return false;
    if (index)
        *index = t.heldIndexes[t.heldCount - 1];
    return true;
}

int Index_GetLastAccessed(BDatei& t, uint8_t* record, uint32_t& length, const CallCodeRec& ctx)
{
    length = 0;
    if (!t.heldCount)
        return 0;
    const CallCodeRec rc = Push(ctx, storage::kCC_AccIndexGet);
    CallAccess a(t, Idx_Oeffne_R(t, record, 0, rc, false), rc);
    if (a.result != storage::kIdxAccessOk)
        return a.result;
    // The held record is read by its number; the cursor stays where it is.
    bool isNew = false;
    const int r = ReadNumber(t, t.heldNumbers[t.heldCount - 1], record, false, length, isNew, nullptr, rc);
    return isNew && r == storage::kRecordOk ? storage::kIdxAbsent : r;
}
