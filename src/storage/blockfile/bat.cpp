#include "storage/blockfile/bat.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/services/serverservices.h"
#include "storage/blockfile/blockio.h"
#include "storage/blockfile/callcodes_blockfile.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/freespace.h"
#include "storage/blockfile/imageuse.h"
#include "storage/blockfile/packing.h"
#include "storage/blockfile/state.h"
#include "storage/blockfile/tablehelpers.h"
#include "storage/limits.h"

namespace {

constexpr uint32_t kGrowthStep = 500;
constexpr uint32_t kFormatLimit = 0x1FFFFFFF;  // n - 1 must lie below
constexpr uint32_t kRebuildLimit = 0x8FFFFFF;  // a rebuild leaves out n - 1 at or above
constexpr uint32_t kNoBatIndex = 0xFFFFFFFF;

uint64_t g_batChanges = 0;

// Every function below that may change a table's entries, counts or memory
// calls this first (the helpers in this file are theirs alone).
void Changing() { ++g_batChanges; }

// The empty and the freed entries share their bookkeeping rules.
struct HoleSet {
    uint32_t& count;
    uint32_t& min;
    uint32_t& max;
    bool (*is)(BATElement);
};

HoleSet Empties(BDatei& t)
{
    return {t.m_BATFreiNew, t.m_BATFreiMin, t.m_BATFreiMax, [](BATElement e) { return e.IsEmpty(); }};
}
HoleSet Freed(BDatei& t)
{
    return {t.m_BATFreedNew, t.m_BATFreedMin, t.m_BATFreedMax, [](BATElement e) { return e.IsFreed(); }};
}

// Widens the bounds to [lo, hi] and adds `added` to the count.
void Add(HoleSet h, uint32_t lo, uint32_t hi, uint32_t added)
{
    if (h.count == 0) {
        h.min = lo;
        h.max = hi;
    } else {
        h.min = std::min(h.min, lo);
        h.max = std::max(h.max, hi);
    }
    h.count += added;
}

// One hole at index i is gone (its entry already changed): the count drops and a
// bound at i moves inward to the next hole.
void Remove(BDatei& t, HoleSet h, uint32_t i)
{
    if (h.count == 0)
        return;
    if (--h.count == 0) {
        h.min = h.max = 0;
        return;
    }
    const BATElement* e = t.bat;
    if (i == h.min) {
        uint32_t j = i + 1;
        while (j < h.max && !h.is(e[j]))
            ++j;
        h.min = j;
    }
    if (i == h.max && i > 0) {
        uint32_t j = i - 1;
        while (j > h.min && !h.is(e[j]))
            --j;
        h.max = j;
    }
}

// The number behind the table for a new record: never one of the table's own
// numbers 1 to 9, which the table layer writes later with their numbers.
uint32_t NextNewNumber(uint32_t count) { return std::max(count + 1, storage::kFirstUserRecordNumber); }

using storage::FileNameOf;

void TraceBAT(const BDatei& t, const char* name, const CallCodeRec& ctx, uint16_t code)
{
    if (t.batTraceFlags & 0x0C)
        Testmeldung_Rec(name, ctx, DB_GiveCode(code));
}

using storage::ServerLog;

// Lowers the write mark to an offset (keeping the call chain with it).
void LowerWriteMark(BDatei& t, uint32_t offset, const CallCodeRec& ctx)
{
    if (t.schreibkennzeichen == 0 || offset < t.schreibkennzeichen) {
        t.schreibkennzeichen = offset;
        t.schreibkennzeichenCC = ctx.code;
    }
}

// Sets the count to n, making the entries from the old count to n - 2 empty.
void Extend(BDatei& t, uint32_t n)
{
    const uint32_t old = t.m_BATAnzNew;
    if (n - 1 > old) {
        std::fill(t.bat + old, t.bat + (n - 1), BATElement{});
        Add(Empties(t), old, n - 2, n - 1 - old);
    }
    t.bat[n - 1] = BATElement{};
    t.m_BATAnzNew = n;
}

// Stores v at index i (within the count) and keeps the freed bookkeeping.
void Store(BDatei& t, uint32_t i, BATElement v)
{
    const BATElement old = t.bat[i];
    t.bat[i] = v;
    if (old.IsFreed() || v.IsFreed())
        storage::FreeSpaceEntryChanged(t, i);
    if (old.IsFreed() && !v.IsFreed())
        Remove(t, Freed(t), i);
    else if (!old.IsFreed() && v.IsFreed())
        Add(Freed(t), i, i, 1);
}

// Drops trailing empty entries from the count.
void TrimTrailingEmpties(BDatei& t)
{
    bool dropped = false;
    while (t.m_BATAnzNew > 0 && t.bat[t.m_BATAnzNew - 1].IsEmpty()) {
        t.m_BATAnzNew--;
        if (t.m_BATFreiNew)
            t.m_BATFreiNew--;
        dropped = true;
    }
    if (!dropped)
        return;
    if (t.m_BATFreiNew == 0) {
        t.m_BATFreiMin = t.m_BATFreiMax = 0;
        return;
    }
    // Every empty entry lies below the new count, whose last entry is not empty.
    uint32_t j = std::min(t.m_BATFreiMax, t.m_BATAnzNew - 1);
    while (j > t.m_BATFreiMin && !t.bat[j].IsEmpty())
        --j;
    t.m_BATFreiMax = j;
}

// Whether two used blocks under one record number can be one record caught in
// a move: a write that no longer fits its block (and that block is not the last)
// puts the record into a new block and frees the old one afterwards, so a crash
// between the two leaves both. Either may be the new one.
bool CouldBeAMove(const Block& x, uint32_t xAt, const Block& y, uint32_t yAt, uint64_t known)
{
    auto moved = [&](const Block& from, uint32_t fromAt, const Block& to) {
        return uint64_t(to.NrByt()) + Block::kSize > from.Kette() && uint64_t(fromAt) + from.Kette() < known;
    };
    return moved(x, xAt, y) || moved(y, yAt, x);
}

// Whether a record's block lies inside the file and its stored bytes give its
// data check.
bool StoredBytesCheck(const BDatei& t, const Block& h, uint32_t at, uint64_t known)
{
    if (h.IsFree() || !t.file.imageData || uint64_t(at) + h.Kette() > known ||
        uint64_t(h.NrByt()) + Block::kSize > h.Kette())
        return false;
    return h.KennZEquals(storage::StoredKennZ(t.file.imageData + at + Block::kSize, h.NrByt()));
}

// Makes room for number n found at offset a in a rebuild up to `to`: the
// expected count or the rest of the file at the average block size so far is
// asked for first, then room for n alone. False when not even that can be had.
// Grows the table for number n met at `a` in a rebuild walk up to `to` over a
// file of `known` bytes; false when it cannot hold n. A number beyond what the
// file could have given out (storage::RecordNumbersHeldBy) is not trusted to
// size the table: a damaged number would make it far larger than the file.
bool GrowForRebuild(BDatei& t, uint32_t n, uint32_t a, uint32_t to, uint64_t known, const CallCodeRec& rc)
{
    if (n > storage::RecordNumbersHeldBy(t, known))
        return false;
    const uint32_t i = n - 1;
    uint64_t cap = uint64_t(i) + kGrowthStep;
    if (t.serverExpected + kGrowthStep > cap)
        cap = uint64_t(t.serverExpected) + kGrowthStep;
    else if (t.serverExpected == 0 && n > 1) {
        const uint64_t perNumber = std::max<uint64_t>(50, (uint64_t(a) - DTAKopf::kErsterSatz) / (n - 1));
        cap += (uint64_t(to) - a) / perNumber;
    }
    cap = std::min<uint64_t>(cap, storage::kMaxRecordNumber);
    return storage::TryBATCapacity(t, uint32_t(cap), rc) || storage::TryBATCapacity(t, n, rc);
}

// The run of blocks from walked[next] on (lying at `a`) that a full walk enters
// as it would one by one, without more ado: used blocks whose numbers lie
// behind the count or on an empty entry, within the table's room. Moves next, a
// and lastWalked past them and says whether there were any; the walk takes the
// block that ends the run on its own.
bool EnterWalkedRun(BDatei& t, const std::vector<storage::WalkedBlock>& walked, size_t& next, uint32_t& a, uint32_t to,
                    uint64_t known, uint32_t& lastWalked)
{
    const storage::WalkedBlock* w = walked.data();
    const size_t size = walked.size();
    BATElement* bat = t.bat;
    // Index i = number - 1 below it: a number of 1 or more, within the room and
    // the limits; a free block's mark puts its index far beyond.
    const uint32_t limit = std::min({t.batCapacity, kRebuildLimit, storage::kMaxRecordNumber});
    uint32_t count = t.m_BATAnzNew;
    uint32_t at = a;
    uint32_t last = lastWalked;
    const size_t first = next;
    size_t k = next;
    // A block is entered where it lies before `to` with its header inside the
    // known size: at < stop.
    const uint64_t stop = std::min<uint64_t>(to, known >= Block::kSize ? known - Block::kSize + 1 : 0);
    for (; k < size && at < stop; ++k) {
        const uint32_t i = w[k].numberAndFree - 1;
        const uint32_t kette = w[k].kette;
        if (i >= limit || kette > 0xFFFFFFFFu - at)
            break;
        if (i == count) [[likely]] {
            // The next number behind the table, as numbers are handed out.
            count = i + 1;
            bat[i] = BATElement::Used(at);
        } else if (i < count) {
            if (!bat[i].IsEmpty())
                break;
            bat[i] = BATElement::Used(at);
            Remove(t, Empties(t), i);
        } else {
            std::fill(bat + count, bat + i, BATElement{});
            Add(Empties(t), count, i - 1, i - count);
            count = i + 1;
            bat[i] = BATElement::Used(at);
        }
        last = at;
        at += kette;
    }
    t.m_BATAnzNew = count;
    lastWalked = last;
    next = k;
    a = at;
    return k != first;
}

}  // namespace

uint32_t storage::RecordNumbersHeldBy(const BDatei& t, uint64_t fileSize)
{
    // Numbers run far beyond a file's blocks where records were written under
    // numbers of their own, or most of them deleted and the file reorganised or
    // cut back: any table may run to kNumbersAnyTable (64 MB of table), which
    // no real table here reaches by counting; beyond, a table takes no more
    // memory than its file (4 bytes an entry), unless the server said how many
    // entries it has.
    constexpr uint32_t kNumbersAnyTable = 1u << 24;
    const uint64_t bySize = fileSize / sizeof(BATElement);
    return uint32_t(std::min<uint64_t>(std::max<uint64_t>({kNumbersAnyTable, bySize, uint64_t(t.serverExpected)}),
                                       storage::kMaxRecordNumber));
}

uint64_t storage::BATChanges() { return g_batChanges; }

void storage::ResetBATCounts(BDatei& t)
{
    Changing();
    t.m_BATAnzNew = t.m_BATFreiNew = t.m_BATFreiMin = t.m_BATFreiMax = 0;
    t.m_BATFreedNew = t.m_BATFreedMin = t.m_BATFreedMax = 0;
    t.cursorNumber = t.cursorOrdinal = 0;
    storage::FreeSpaceForget(t);
}

bool storage::TryBATCapacity(BDatei& t, uint32_t entries, const CallCodeRec& ctx)
{
    storage::ImageUse batUse(t.batHolder, ctx);
    if (t.bat && entries <= t.batCapacity)
        return true;
    Changing();
    const CallCodeRec gc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_BATGrow);
    const std::string name = "BAT: " + storage::PoolText(t.bareName);
    const uint64_t bytes = uint64_t(entries) * sizeof(BATElement);
    CMemManager& mm = base::TheMemManager();
    // A size beyond the whole arena is refused here, without the manager's box:
    // the callers that can go on say what it means for the table.
    if (bytes > 0xFFFFFFF8u || (mm.Reserved() != 0 && bytes > mm.Reserved()) ||
        !mm.Alloc(&t.batHolder, uint32_t(bytes), 0, &gc, name.c_str(), base::OwnerVar(&t.bat)))
        return false;
    t.batCapacity = entries;
    t.batAllocatedSize = uint32_t(bytes);
    return true;
}

void storage::EnsureBATCapacity(BDatei& t, uint32_t entries, const CallCodeRec& ctx)
{
    if (!storage::TryBATCapacity(t, entries, ctx)) {
        const CallCodeRec gc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_BATGrow);
        storage::BlockFileFatal(44, int32_t(entries), int32_t(kGrowthStep), "BAT: " + storage::PoolText(t.bareName),
                                gc);
    }
}

void storage::FreeBAT(BDatei& t, const CallCodeRec& ctx)
{
    Changing();
    if (t.batHolder.HasBlock() || t.batHolder.IsFlushed())
        MemFree(&t.batHolder, ctx);
    t.bat = nullptr;
    t.batCapacity = t.batAllocatedSize = 0;
    storage::ResetBATCounts(t);
}

bool FileSub_GetBATElement(BDatei& t, BATElement& out, uint32_t n, const CallCodeRec& ctx)
{
    storage::ImageUse batUse(t.batHolder, ctx);
    if (t.file.traceFlags & (storage::FilePart::kTraceBit2 | storage::FilePart::kTraceBit3))
        Testmeldung_Rec("FileSub_GetBATElement", ctx, DB_GiveCode(storage::kCC_GetBATElement));
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_GetBATElement);
    if (n == 0) {
        storage::BlockFileError(108, false, rc, {storage::Dec(n), FileNameOf(t)});
        return false;
    }
    if (n > t.m_BATAnzNew) {
        storage::BlockFileError(108, true, rc, {storage::Dec(n), FileNameOf(t)});
        return false;
    }
    if (n > t.batCapacity || !t.bat)
        return false;
    out = t.bat[n - 1];
    return true;
}

bool FileSub_PutBATElement(BDatei& t, uint32_t n, BATElement v, const CallCodeRec& ctx)
{
    Changing();
    storage::ImageUse batUse(t.batHolder, ctx);
    TraceBAT(t, "FileSub_PutBATElement", ctx, storage::kCC_PutBATElement);
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_PutBATElement);
    if (n - 1 >= kFormatLimit) {
        storage::BlockFileError(267, false, rc, {storage::Dec(n), storage::Dec(4ull * n + 80), FileNameOf(t)});
        return false;
    }
    if (n > storage::kMaxRecordNumber) {
        storage::BlockFileError(storage::kErrRecordNumberLimit, false, rc, {storage::Dec(n), FileNameOf(t)});
        return false;
    }
    if (v.IsEmpty()) {
        if (n <= t.m_BATAnzNew && !t.bat[n - 1].IsEmpty())
            return FileSub_LöscheBATElement(t, n, ctx);
        ServerLog("DEBUG: Code=FilNew/PutBATElement 0-Zuweisung, BatNr=" + storage::Dec(n) +
                      ", Dat=" + storage::PoolText(t.bareName) + ", CC=" + ctx.Text(),
                  CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_PutBATElementLog));
        return true;
    }
    LowerWriteMark(t, v.Offset(), ctx);
    if (n - 1 >= t.batCapacity)
        storage::EnsureBATCapacity(t, n - 1 + kGrowthStep, rc);
    const uint32_t i = n - 1;
    if (i < t.m_BATAnzNew) {
        if (t.bat[i].IsEmpty()) {
            t.bat[i] = v;
            Remove(t, Empties(t), i);
            if (v.IsFreed()) {
                Add(Freed(t), i, i, 1);
                storage::FreeSpaceEntryChanged(t, i);
            }
            return true;
        }
    } else {
        Extend(t, n);
    }
    Store(t, i, v);
    return true;
}

bool FileSub_LöscheBATElement(BDatei& t, uint32_t n, const CallCodeRec& ctx)
{
    Changing();
    storage::ImageUse batUse(t.batHolder, ctx);
    TraceBAT(t, "FileSub_LöscheBATElement: Flushed", ctx, storage::kCC_LoescheBATElement);
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_LoescheBATElement);
    if (n == 0 || n > kRebuildLimit)
        Testmeldung_Rec("FileSub_LöscheBATElement: BATNr", rc, rc.code);
    if (n - 1 >= kFormatLimit) {
        storage::BlockFileError(267, false, rc, {storage::Dec(n), storage::Dec(4ull * n + 80), FileNameOf(t)});
        return false;
    }
    t.schreibkennzeichen = 1;
    t.schreibkennzeichenCC = ctx.code;
    if (n > t.m_BATAnzNew || t.bat[n - 1].IsEmpty()) {
        // Nothing to empty: counting it again would break the counts.
        Testmeldung_Rec("FileSub_LöscheBATElement: CacheElement leer", rc, rc.code);
        return true;
    }
    const uint32_t i = n - 1;
    Store(t, i, BATElement{});
    if (n == t.m_BATAnzNew) {
        t.m_BATAnzNew = n - 1;
        TrimTrailingEmpties(t);
    } else {
        Add(Empties(t), i, i, 1);
    }
    return true;
}

int CheckBATElemente(BDatei& t, uint32_t from, uint32_t to, bool incremental, bool repair, const CallCodeRec& ctx,
                     const std::vector<storage::WalkedBlock>* walked)
{
    Changing();
    storage::ImageUse dataUse(t.file.image, ctx);
    storage::ImageUse batUse(t.batHolder, ctx);
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_CheckBATElemente);
    storage::FreeSpaceForget(t);
    int result = storage::kCheckBATOk;
    const uint64_t known =
        std::min<uint64_t>(storage::KnownSizeOf(t.file, rc), t.file.imageData ? t.file.imageSize : 0);
    uint32_t a = std::max<uint32_t>(from, DTAKopf::kErsterSatz);
    uint32_t lastWalked = 0;
    bool walkedAny = false;
    size_t next = 0;                         // the next of the blocks already walked
    uint32_t nextAt = DTAKopf::kErsterSatz;  // and where it lies
    std::vector<uint32_t> renumber;          // blocks of records that took another's number
    std::vector<uint32_t> unheld;            // blocks whose number the table has no memory for
    std::vector<uint32_t> unfinished;        // copies whose write did not finish, freed
    while (a < to && uint64_t(a) + Block::kSize <= known) {
        Block b;
        uint32_t n, kette;
        bool free;
        if (walked && !incremental && next < walked->size() && nextAt == a &&
            EnterWalkedRun(t, *walked, next, a, to, known, lastWalked)) {
            walkedAny = true;
            nextAt = a;
            continue;
        }
        if (walked && next < walked->size() && nextAt == a) {
            const storage::WalkedBlock& w = (*walked)[next++];
            n = w.TextNr();
            kette = w.kette;
            free = w.IsFree();
            nextAt += kette;
        } else {
            std::memcpy(b.bytes, t.file.imageData + a, Block::kSize);
            if (!b.CRCMatches() || b.Kette() < Block::kSize)
                break;
            n = b.TextNr();
            kette = b.Kette();
            free = b.IsFree();
        }
        if (n == 0 || n - 1 >= kRebuildLimit || n > storage::kMaxRecordNumber) {
            Testmeldung_Rec(n == 0 ? "DEBUG: Lese Datensatztabelle: Interne Datensatznummer ist Null!"
                                   : "DEBUG: Lese Datensatztabelle: Interne Datensatznummer zu groß!",
                            rc, rc.code);
            if (incremental) {
                storage::ResetBATCounts(t);
                incremental = false;
                a = DTAKopf::kErsterSatz;
                next = 0;
                nextAt = a;
                lastWalked = 0;
                walkedAny = false;
                continue;
            }
        } else if (n > t.m_BATAnzNew && n - 1 >= t.batCapacity && !GrowForRebuild(t, n, a, to, known, rc)) {
            // A number far beyond the others, as a damaged number gives: the
            // table cannot be made that long, or not for a file of this size.
            // The record is kept: with repair under a new number after the
            // walk, else left out of the table.
            if (!free)
                (repair ? renumber : unheld).push_back(a);
        } else {
            const BATElement v = free ? BATElement::Freed(a) : BATElement::Used(a);
            const uint32_t i = n - 1;
            bool store = true;
            if (i < t.m_BATAnzNew && !t.bat[i].IsEmpty()) {
                if (!incremental) {
                    const BATElement old = t.bat[i];
                    ServerLog("DEBUG: CheckBATElemente: BAT-Adresse doppelt, BAT-Nr: " + storage::Dec(n) +
                                  ", bisherige Adresse: " + storage::Dec(old.Offset()) +
                                  (old.IsFreed() ? " (gelöscht)" : "") + ", Neue Adresse: " + storage::Dec(a) +
                                  (free ? " (gelöscht)" : "") + ", AufrufCode: " + ctx.Text() +
                                  ", Dat=" + storage::PoolText(t.bareName),
                              CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_CheckBATLog));
                    // The header again (a walk taken over did not read it).
                    std::memcpy(b.bytes, t.file.imageData + a, Block::kSize);
                    Block ob;
                    const bool oldSound = !old.IsFreed() && storage::PeekBlock(t, ob, old.Offset(), rc);
                    if (v.IsFreed()) {
                        store = false;
                    } else if (repair && oldSound && n >= storage::kFirstUserRecordNumber &&
                               !CouldBeAMove(ob, old.Offset(), b, a, known)) {
                        // Two records under one number that cannot be one record
                        // in a move: a damaged number gave it to the second. Both
                        // are kept; the second gets a new number after the walk.
                        renumber.push_back(a);
                        store = false;
                    } else if (!old.IsFreed()) {
                        if (repair && oldSound && StoredBytesCheck(t, ob, old.Offset(), known) &&
                            !StoredBytesCheck(t, b, a, known)) {
                            // The copy written last did not reach the disk whole
                            // (a crash during its write): the whole one stays.
                            // It becomes a free block, listed after the walk.
                            b.SetNrByt(0);
                            b.SetWord3KeepCRC(0, Block::kFlagFree, 0);
                            b.SetCRC();
                            PutBlock(t, b, a, false, false,
                                     CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_CheckBATRepair));
                            t.schreibkennzeichen = 1;
                            t.schreibkennzeichenCC = ctx.code;
                            unfinished.push_back(a);
                            store = false;
                        } else if (repair) {
                            if (oldSound) {
                                ob.SetKennZFlag(ob.KennZFlag() | Block::kFlagFree);
                                ob.SetCRC();
                                PutBlock(t, ob, old.Offset(), false, false,
                                         CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_CheckBATRepair));
                            }
                            t.schreibkennzeichen = 1;
                            t.schreibkennzeichenCC = ctx.code;
                        } else {
                            result = storage::kCheckBATDuplicates;
                        }
                    }
                }
            } else if (i < t.m_BATAnzNew) {
                t.bat[i] = v;
                Remove(t, Empties(t), i);
                if (v.IsFreed())
                    Add(Freed(t), i, i, 1);
                store = false;
            } else {
                Extend(t, n);
            }
            if (store)
                Store(t, i, v);
        }
        lastWalked = a;
        walkedAny = true;
        const uint64_t after = uint64_t(a) + kette;
        if (after > 0xFFFFFFFFu)
            break;
        a = uint32_t(after);
    }
    if (walkedAny || !incremental)
        t.letzterSatz = walkedAny ? lastWalked : 0;
    TrimTrailingEmpties(t);
    // Puts the block at `at` under the next number behind the table (used or
    // freed); `was` is its number before. False when it could not be.
    auto takeNextNumber = [&](uint32_t at, bool freed, uint32_t& was) {
        Block h;
        const uint32_t n = t.m_BATAnzNew + 1;
        if (!storage::PeekBlock(t, h, at, rc) || n > storage::kMaxRecordNumber ||
            (n - 1 >= t.batCapacity && !storage::TryBATCapacity(t, n - 1 + kGrowthStep, rc)))
            return false;
        was = h.TextNr();
        h.SetTextNr(n);
        h.SetCRC();
        if (!PutBlock(t, h, at, false, false, CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_CheckBATRepair)))
            return false;
        Extend(t, n);
        Store(t, n - 1, freed ? BATElement::Freed(at) : BATElement::Used(at));
        t.schreibkennzeichen = 1;
        t.schreibkennzeichenCC = ctx.code;
        return true;
    };
    // Gives the record at `at` the next number behind the table and says so with
    // box `box` (name, old number, new number).
    auto giveNewNumber = [&](uint32_t at, int box) {
        uint32_t was = 0;
        if (!takeNextNumber(at, false, was))
            return;
        const uint32_t n = t.m_BATAnzNew;
        ServerLog("DEBUG: CheckBATElemente: Satz mit fremder Nummer " + storage::Dec(was) + " erhält Nummer " +
                      storage::Dec(n) + ", Adresse: " + storage::Dec(at) + ", Dat=" + storage::PoolText(t.bareName),
                  CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_CheckBATLog));
        storage::BlockFileError(box, false, rc, {storage::PoolText(t.bareName), storage::Dec(was), storage::Dec(n)});
    };
    // A copy freed because its write did not finish is listed as free space.
    for (uint32_t at : unfinished) {
        uint32_t was = 0;
        takeNextNumber(at, true, was);
    }
    for (uint32_t at : renumber) {
        Block h;
        const bool tooHigh = storage::PeekBlock(t, h, at, rc) && h.TextNr() > t.m_BATAnzNew;
        giveNewNumber(at, tooHigh ? storage::kErrRecordNumberUnheld : storage::kErrRecordRenumbered);
    }
    for (uint32_t at : unheld) {
        Block h;
        if (storage::PeekBlock(t, h, at, rc))
            storage::BlockFileError(storage::kErrRecordLeftOut, false, rc,
                                    {storage::PoolText(t.bareName), storage::Dec(h.TextNr())});
    }
    return result;
}

bool SucheDatensatzPosition(BDatei& t, uint32_t& n, uint32_t& offset, uint32_t& storeNumber, bool& isNew,
                            bool& withinTable, const CallCodeRec& ctx)
{
    Changing();
    storage::ImageUse batUse(t.batHolder, ctx);
    TraceBAT(t, "SucheDatensatzPosition (1)", ctx, storage::kCC_SucheDatensatzPosition);
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_SucheDatensatzPosition);
    isNew = true;
    withinTable = false;
    storeNumber = 1;
    offset = 0;
    const uint32_t count = t.m_BATAnzNew;
    uint32_t number;
    bool handedOut = n == 0 || n == 0xFFFFFFFF;
    if (n >= 1 && n <= count) {
        withinTable = true;
        const BATElement e = t.bat[n - 1];
        number = n;
        if (e.IsFreed()) {
            ServerLog("DEBUG: Code=FilNew/FindBATElement, TextNr=" + storage::Dec(n) + ", bits=" +
                          storage::Dec(e.Raw()) + ", Dat=" + storage::PoolText(t.bareName) + ", CC=" + ctx.Text(),
                      CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_SucheLog));
            if (n > storage::kReservedRecordNumbers) {
                number = NextNewNumber(count);
                handedOut = true;
            }
        } else if (e.IsUsed()) {
            offset = e.Offset();
        }
        isNew = offset == 0;
    } else if (n == 0) {
        number = NextNewNumber(count);
        if (t.m_BATFreiNew != 0) {
            const uint32_t lo = std::max(storage::kReservedRecordNumbers, t.m_BATFreiMin);
            const uint32_t hi = std::min(t.m_BATFreiMax, count ? count - 1 : 0);
            uint32_t found = kNoBatIndex;
            for (uint32_t i = lo; i <= hi && count; ++i)
                if (t.bat[i].IsEmpty()) {
                    found = i;
                    break;
                }
            if (found != kNoBatIndex) {
                number = found + 1;
            } else if (t.m_BATFreiMin >= storage::kReservedRecordNumbers) {
                // The bounds were searched whole and hold no empty entry.
                Testmeldung_Rec("FindBATElement: m_BATFreiNew", rc, rc.code);
                t.m_BATFreiNew = 0;
                t.m_BATFreiMin = t.m_BATFreiMax = 0;
            }
        }
    } else if (n == 0xFFFFFFFF) {
        number = NextNewNumber(count);
    } else {
        number = n;
    }
    if (handedOut && number > storage::kMaxRecordNumber) {
        storage::BlockFileError(storage::kErrRecordNumberLimit, false, rc, {storage::Dec(number), FileNameOf(t)});
        return false;
    }
    n = number;
    storeNumber = number;
    return true;
}

bool FileSub_NaechsteTextNr(BDatei& t, uint32_t& number, int step, const CallCodeRec& ctx)
{
    storage::ImageUse batUse(t.batHolder, ctx);
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_NaechsteTextNr);
    const uint32_t count = t.m_BATAnzNew;
    bool ok = true;
    if (t.m_BATFreiNew + t.m_BATFreedNew > 0) {
        uint32_t c = t.cursorNumber;
        number = 0;
        while (c >= 1 && c <= count) {
            BATElement e;
            if (!FileSub_GetBATElement(t, e, c, rc)) {
                ok = false;
                break;
            }
            if (e.IsUsed()) {
                number = c;
                break;
            }
            c = uint32_t(int64_t(c) + step);
        }
        t.cursorNumber = c;
    } else {
        number = t.cursorNumber;
    }
    if (count == 0)
        t.cursorNumber = 0;
    else
        t.cursorNumber = std::clamp<uint32_t>(t.cursorNumber, 1, count);
    return ok;
}

uint32_t FileSub_GetSatzZahl(BDatei& t, const CallCodeRec& ctx)
{
    storage::ImageUse batUse(t.batHolder, ctx);
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_GetSatzZahl);
    if (t.accessLevel == storage::kLevelNone) {
        storage::BlockFileError(534, false, rc, {storage::PoolText(t.bareName)});
        t.cursorNumber = t.cursorOrdinal = 0;
        return 0;
    }
    const uint64_t holes = uint64_t(t.m_BATFreiNew) + t.m_BATFreedNew;
    if (t.m_BATAnzNew < holes) {
        storage::BlockFileError(148, false, rc, {storage::PoolText(t.bareName)});
        t.cursorNumber = t.cursorOrdinal = 0;
        return 0;
    }
    t.cursorNumber = 1;
    t.cursorOrdinal = 1;
    if (t.m_BATAnzNew > 0 && !t.bat[0].IsUsed()) {
        uint32_t c = 1;
        while (c < t.m_BATAnzNew && !t.bat[c].IsUsed())
            ++c;
        t.cursorNumber = c < t.m_BATAnzNew ? c + 1 : 1;
    }
    return uint32_t(t.m_BATAnzNew - holes);
}

uint32_t FileSub_GetSatzZahlOhneZugriff(const BDatei& t)
{
    const int64_t n = int64_t(t.m_BATAnzNew) - t.m_BATFreiNew - t.m_BATFreedNew;
    return n > 0 ? uint32_t(n) : 1u;
}

uint32_t GetTextNr_OhneBATCacheUse(BDatei& t, uint32_t k, const CallCodeRec& ctx)
{
    storage::ImageUse batUse(t.batHolder, ctx);
    TraceBAT(t, "GetTextNr_OhneBATCacheUse (1)", ctx, storage::kCC_GetTextNr);
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_GetTextNr);
    const uint32_t count = t.m_BATAnzNew;
    const uint64_t holes = uint64_t(t.m_BATFreiNew) + t.m_BATFreedNew;
    const uint64_t existing = count >= holes ? count - holes : 0;
    auto fail = [&] {
        storage::BlockFileError(149, false, rc, {storage::PoolText(t.bareName)});
        return 0u;
    };
    if (k == 0 || k > existing)
        return fail();
    uint32_t lowest = kNoBatIndex, highest = 0;
    if (t.m_BATFreiNew) {
        lowest = std::min(lowest, t.m_BATFreiMin);
        highest = std::max(highest, t.m_BATFreiMax);
    }
    if (t.m_BATFreedNew) {
        lowest = std::min(lowest, t.m_BATFreedMin);
        highest = std::max(highest, t.m_BATFreedMax);
    }
    if (holes == 0 || lowest >= k) {
        t.cursorNumber = t.cursorOrdinal = k;
        return k;
    }
    const uint64_t m = holes + k;
    if (uint64_t(highest) + 1 < m) {
        t.cursorNumber = uint32_t(m);
        t.cursorOrdinal = k;
        return uint32_t(m);
    }
    uint32_t c = t.cursorNumber, o = t.cursorOrdinal;
    if (c < 1 || c > count || o < 1 || !t.bat[c - 1].IsUsed())
        c = o = 0;
    if (o < k) {
        if (c < lowest)  // numbers 1..lowest all exist
            c = o = lowest;
    } else if (o > k && uint64_t(highest) + 2 <= count && c > highest + 2) {
        c = highest + 2;
        o = uint32_t(c - holes);
    }
    while (o != k) {
        const int step = o < k ? 1 : -1;
        uint32_t d = c;
        do
            d = uint32_t(int64_t(d) + step);
        while (d >= 1 && d <= count && !t.bat[d - 1].IsUsed());
        if (d < 1 || d > count)
            return fail();
        c = d;
        o = uint32_t(int64_t(o) + step);
    }
    t.cursorNumber = c;
    t.cursorOrdinal = o;
    return c;
}
