#include "storage/blockfile/allocation.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/services/serverservices.h"
#include "platform/clock.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/blockio.h"
#include "storage/blockfile/callcodes_blockfile.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/freespace.h"
#include "storage/blockfile/imageuse.h"
#include "storage/blockfile/tablehelpers.h"
#include "storage/limits.h"

namespace {

constexpr uint32_t kFirstBlock = DTAKopf::kErsterSatz;

using storage::FileNameOf;

// The entry of number n holds exactly this offset (the freed mark aside).
bool Lists(const BDatei& t, uint32_t n, uint32_t offset)
{
    return n >= 1 && n <= t.m_BATAnzNew && t.bat[n - 1].IsFreed() && t.bat[n - 1].Offset() == offset;
}

// A free header: Kette, KettZ, number; NrByt, KennZ and LaengeByte 0.
Block FreeHeader(uint32_t kette, uint32_t kettZ, uint32_t number)
{
    Block b;
    b.SetKennZFlag(Block::kFlagFree);
    b.Build(kette, kettZ, 0, number, 0, 0);
    return b;
}

// A header write that the step can take back.
bool Put(BDatei& t, storage::AllocationUndo& undo, const Block& b, uint32_t offset, bool checks, const CallCodeRec& ctx)
{
    undo.RememberBytes(offset, Block::kSize, ctx);
    if (uint64_t(offset) + Block::kSize <= storage::KnownSizeOf(t.file, ctx))
        storage::FreeSpaceHeaderChanged(t, t.file.imageData + offset);
    const bool ok = PutBlock(t, b, offset, checks, checks, ctx);
    storage::FreeSpaceHeaderChanged(t, b.bytes);
    return ok;
}

void ZeroFill(BDatei& t, uint32_t from, uint32_t to, const CallCodeRec& ctx)
{
    static const uint8_t zeros[storage::kZeroPiece] = {};
    while (from < to) {
        const uint32_t n = std::min(to - from, storage::kZeroPiece);
        if (!FileSub_PutDB(t.file, zeros, from, n, ctx))
            return;
        from += n;
    }
}

// The block that ends at `end`, found by walking the chain from the first block;
// 0 when the chain does not lead there.
uint32_t FindLastBlock(BDatei& t, uint32_t end, const CallCodeRec& ctx)
{
    uint32_t a = kFirstBlock;
    while (a < end) {
        Block b;
        if (!storage::PeekBlock(t, b, a, ctx) || b.Kette() < Block::kSize)
            return 0;
        const uint64_t next = uint64_t(a) + b.Kette();
        if (next == end)
            return a;
        if (next > end)
            return 0;
        a = uint32_t(next);
    }
    return 0;
}

// A free block listed under the number a new block is to take (one of the
// table's own numbers, which keep their number when their entry lists a free
// block) moves to a fresh number first, so that storing the new block's entry
// does not leave it unlisted.
bool Relist(BDatei& t, uint32_t m, storage::AllocationUndo& undo, const CallCodeRec& ctx)
{
    if (m > t.m_BATAnzNew || !t.bat[m - 1].IsFreed())
        return true;
    const uint32_t at = t.bat[m - 1].Offset();
    Block b;
    if (!FileSub_GetBlock(t, b, at, ctx) || !b.IsFree() || b.TextNr() != m)
        return false;
    uint32_t fresh = 0, off = 0, store = 0;
    bool isNew = false, within = false;
    if (!SucheDatensatzPosition(t, fresh, off, store, isNew, within, ctx))
        return false;
    b.SetTextNr(store);
    b.SetCRC();
    if (!Put(t, undo, b, at, false, ctx))
        return false;
    undo.RememberEntry(m);
    undo.RememberEntry(store);
    FileSub_LöscheBATElement(t, m, ctx);
    return FileSub_PutBATElement(t, store, BATElement::Freed(at), ctx);
}

}  // namespace

// ---- AllocationUndo ---------------------------------------------------------------

storage::AllocationUndo::AllocationUndo(BDatei& table) : table_(table)
{
    std::copy(std::begin(table.file.knownSize), std::end(table.file.knownSize), knownSize_);
    const uint32_t c[7] = {table.m_BATAnzNew,   table.m_BATFreiNew,  table.m_BATFreiMin, table.m_BATFreiMax,
                           table.m_BATFreedNew, table.m_BATFreedMin, table.m_BATFreedMax};
    std::copy(std::begin(c), std::end(c), counts_);
    letzterSatz_ = table.letzterSatz;
    writeMark_ = table.schreibkennzeichen;
    writeMarkCC_ = table.schreibkennzeichenCC;
}

void storage::AllocationUndo::RememberBytes(uint32_t offset, uint32_t length, const CallCodeRec& ctx)
{
    storage::ImageUse use(table_.file.image, ctx);
    // Bytes beyond the known size at the start are taken back by cutting the file.
    const uint32_t first = KnownAtStart(ctx);
    if (uint64_t(offset) + length > first)
        appended_ = true;
    const uint32_t end = uint32_t(
        std::min<uint64_t>(uint64_t(offset) + length, std::min(storage::KnownSizeOf(table_.file, ctx), first)));
    Bytes b{offset, {}};
    if (end > offset)
        b.old.assign(table_.file.imageData + offset, table_.file.imageData + end);
    bytes_.push_back(std::move(b));
}

uint32_t storage::AllocationUndo::KnownAtStart(const CallCodeRec& ctx) const
{
    const int32_t k = knownSize_[storage::ClientSlot(ctx)];
    return k > 0 ? uint32_t(k) : 0u;
}

void storage::AllocationUndo::RememberEntry(uint32_t n)
{
    storage::ImageUse use(table_.batHolder, CallCodeRec::CallCodeRec_Push(CallCodeRec(), storage::kCC_AllocationUndo));
    if (n >= 1 && n <= table_.m_BATAnzNew && table_.bat)
        entries_.push_back({n, table_.bat[n - 1]});
}

bool storage::AllocationUndo::Rollback(const CallCodeRec& ctx)
{
    storage::TableImagesUse images(table_, ctx);
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_AllocationUndo);
    bool ok = true;
    for (auto it = bytes_.rbegin(); it != bytes_.rend(); ++it) {
        if (it->old.empty())
            continue;
        // A free block's header under either the bytes written or the bytes put
        // back: its listing is looked at again.
        if (it->old.size() >= Block::kSize) {
            if (uint64_t(it->offset) + Block::kSize <= storage::KnownSizeOf(table_.file, rc))
                storage::FreeSpaceHeaderChanged(table_, table_.file.imageData + it->offset);
            storage::FreeSpaceHeaderChanged(table_, it->old.data());
        }
        ok &= FileSub_PutDB(table_.file, it->old.data(), it->offset, uint32_t(it->old.size()), rc);
    }
    if (appended_)
        ok &= FileSub_PutDB(table_.file, nullptr, KnownAtStart(ctx), 0, rc);
    std::copy(std::begin(knownSize_), std::end(knownSize_), table_.file.knownSize);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->n <= table_.batCapacity) {
            table_.bat[it->n - 1] = it->old;
            storage::FreeSpaceEntryChanged(table_, it->n - 1);
        }
    table_.m_BATAnzNew = counts_[0];
    table_.m_BATFreiNew = counts_[1];
    table_.m_BATFreiMin = counts_[2];
    table_.m_BATFreiMax = counts_[3];
    table_.m_BATFreedNew = counts_[4];
    table_.m_BATFreedMin = counts_[5];
    table_.m_BATFreedMax = counts_[6];
    table_.letzterSatz = letzterSatz_;
    table_.schreibkennzeichen = writeMark_;
    table_.schreibkennzeichenCC = writeMarkCC_;
    bytes_.clear();
    entries_.clear();
    appended_ = false;
    return ok;
}

// ---- FileUnit_Loesche ---------------------------------------------------------------

namespace {

// How a block freed inside the file joins the free blocks right behind and right
// before it.
struct MergePlan {
    uint32_t start = 0;       // the merged free block
    uint32_t total = 0;       // and its length
    uint32_t kettZStart = 0;  // its back link
    uint32_t number = 0;      // the record number that lists it
    bool forward = false;     // the free block behind joins
    bool backward = false;    // the free block before joins
    uint32_t forwardNr = 0;   // the number that listed the one behind

    bool Merged() const { return forward || backward; }
};

// Plans the merge of the block at `a` (length L, back link kettZ, the block
// before it at P) from checked headers: a neighbour joins when it is free,
// listed, and the merged block stays below the merge limit.
MergePlan PlanMerge(BDatei& t, uint32_t a, uint32_t L, uint32_t kettZ, uint32_t P, const CallCodeRec& rc)
{
    MergePlan plan;
    plan.start = a;
    plan.total = L;
    plan.kettZStart = kettZ;
    Block next;
    if (FileSub_GetBlock(t, next, a + L, rc) && next.IsFree() && L + next.Kette() < storage::kMergeLimit &&
        Lists(t, next.TextNr(), a + L)) {
        plan.forward = true;
        plan.forwardNr = next.TextNr();
        plan.total += next.Kette();
        plan.number = plan.forwardNr;
    }
    Block prev;
    if (P >= kFirstBlock && P < a && FileSub_GetBlock(t, prev, P, rc) && prev.IsFree() && prev.Kette() == kettZ &&
        prev.Kette() + plan.total < storage::kMergeLimit && Lists(t, prev.TextNr(), P)) {
        plan.backward = true;
        plan.start = P;
        plan.total += prev.Kette();
        plan.kettZStart = prev.KettZ();
        plan.number = prev.TextNr();
    }
    return plan;
}

// A crash can cut a header write short after its first words: the new length,
// back link or number then stand beside the old free mark and data check, and
// the next open would mend the header into a record block under a number or
// length the record never had (a moved record twice, a deleted one under
// another's number). When the header of a record's block is to be rewritten
// with other first words (`changes`), it is first marked free with the first
// words kept, which a cut write leaves as it was.
bool MarkFreeInPlace(BDatei& t, storage::AllocationUndo& undo, const Block& h, uint32_t a, bool changes,
                     const CallCodeRec& ctx)
{
    if (!changes || h.IsFree())
        return true;
    Block f = h;
    f.SetWord3KeepCRC(0, Block::kFlagFree, 0);
    f.ClearReserveBits();
    f.SetCRC();
    return Put(t, undo, f, a, false, ctx);
}

// Frees the block at `a` (header h) that has blocks behind it: it merges with its
// free neighbours or becomes a free block of its own, the block behind a merged
// one links back to it, the allocation table lists the free block, and the freed
// bytes are zeroed. `keep`: the record keeps a number (a fresh one for the free
// block), else its number n is dropped.
bool FreeInsideTheFile(BDatei& t, const Block& h, uint32_t a, uint32_t P, uint32_t K, bool keep, uint32_t n,
                       storage::AllocationUndo& undo, const CallCodeRec& ctx, const CallCodeRec& rc)
{
    const uint32_t L = h.Kette();
    if (uint64_t(t.fitTolerance) + K < uint64_t(a) + L) {
        storage::BlockFileError(124, false, rc,
                                {storage::Dec(a), storage::Dec(L), storage::Dec(K), FileNameOf(t), rc.Text()});
        return false;
    }
    const MergePlan plan = PlanMerge(t, a, L, h.KettZ(), P, rc);
    const bool merged = plan.Merged();
    const uint32_t after = plan.start + plan.total;
    Block follower;
    const bool hasFollower = after < K;
    if (merged && hasFollower && !FileSub_GetBlock(t, follower, after, rc))
        return false;

    uint32_t fresh = 0;
    if (!merged && keep) {
        uint32_t m = 0, off = 0, store = 0;
        bool isNew = false, within = false;
        if (!SucheDatensatzPosition(t, m, off, store, isNew, within, rc))
            return false;
        fresh = store;
    }

    const CallCodeRec mc =
        CallCodeRec::CallCodeRec_Push(ctx, merged ? storage::kCC_LoescheMerge : storage::kCC_LoescheList);
    bool ok = MarkFreeInPlace(t, undo, h, a, merged ? plan.start == a : keep, mc);
    if (!ok) {
        undo.Rollback(rc);
        return false;
    }
    if (merged) {
        ok = Put(t, undo, FreeHeader(plan.total, plan.kettZStart, plan.number), plan.start, false, mc);
        if (ok && hasFollower) {
            follower.SetKettZ(plan.total);
            follower.ClearReserveBits();
            follower.SetCRC();
            ok = Put(t, undo, follower, after, false, mc);
        }
    } else {
        Block f = h;
        f.SetWord3KeepCRC(0, Block::kFlagFree, 0);
        f.SetTextNr(keep ? fresh : n);
        f.ClearReserveBits();
        f.SetCRC();
        ok = Put(t, undo, f, a, false, mc);
    }
    if (!ok) {
        undo.Rollback(rc);
        return false;
    }

    // The file holds the free block: list it.
    if (merged) {
        if (plan.backward) {
            if (plan.forward)
                FileSub_LöscheBATElement(t, plan.forwardNr, mc);
        } else {
            FileSub_PutBATElement(t, plan.forwardNr, BATElement::Freed(a), mc);
        }
        if (t.schreibkennzeichen == 0 || plan.start < t.schreibkennzeichen) {
            t.schreibkennzeichen = plan.start;
            t.schreibkennzeichenCC = ctx.code;
        }
        if (!hasFollower)
            t.letzterSatz = plan.start;
        if (!keep)
            FileSub_LöscheBATElement(t, n, mc);
    } else {
        FileSub_PutBATElement(t, keep ? fresh : n, BATElement::Freed(a), mc);
    }

    // Zero the freed bytes; the rest of a merged block is zero already.
    const uint32_t zeroFrom = std::max(plan.start + uint32_t(Block::kSize), a);
    const uint32_t zeroTo = a + L + (plan.forward ? uint32_t(Block::kSize) : 0u);
    ZeroFill(t, zeroFrom, zeroTo, CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_LoescheZero));
    return true;
}

// Before the file is cut at `end` its header takes that size and a raised
// change counter (as the header write after the change would): a header write
// lost after the cut would leave a size beyond the file's end, which the next
// open tells as records lost behind it, and a counter that another process
// finds unchanged although the file is shorter than its image.
bool HeaderBeforeTheCut(BDatei& t, uint32_t end, const CallCodeRec& ctx)
{
    if (t.multiUser && Server_IstAktiv())
        return true;
    FileSub_ZaehleAenderung(t);
    DTAKopf k = t.kopf;
    k.SetFileSize(end);
    return FileSub_PutDB(t.file, k.bytes, 0, DTAKopf::kSize,
                         CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_SchreibeKopf));
}

// Frees the last block at `a` (the block before it at P): the file is cut back to
// it, and past the listed free blocks before it, whose numbers are dropped.
bool CutTheFileBack(BDatei& t, uint32_t a, uint32_t P, bool keep, uint32_t n, const CallCodeRec& ctx,
                    const CallCodeRec& rc)
{
    if (a != t.letzterSatz)
        Testmeldung_Rec("File-Unit Loesche", rc, rc.code);
    uint32_t end = a;
    uint32_t last = (P >= kFirstBlock && P < a) ? P : 0;
    std::vector<uint32_t> dropped;
    uint32_t cur = a, p = P;
    while (p >= kFirstBlock && p < cur) {
        Block b;
        if (!FileSub_GetBlock(t, b, p, rc))
            return false;
        if (b.Kette() != cur - p)
            break;  // the chain does not lead here: cut no further
        if (!b.IsFree()) {
            end = p + b.Kette();
            last = p;
            break;
        }
        if (!Lists(t, b.TextNr(), p)) {
            end = cur;
            last = p;
            break;
        }
        dropped.push_back(b.TextNr());
        end = p;
        cur = p;
        const uint32_t z = b.KettZ();
        if (p == kFirstBlock || z == 0 || z > p || p - z < kFirstBlock) {
            last = 0;
            break;
        }
        p = p - z;
        last = p;
    }
    if (!HeaderBeforeTheCut(t, end, rc) ||
        !FileSub_PutDB(t.file, nullptr, end, 0, CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_LoescheCut)))
        return false;
    if (!keep)
        FileSub_LöscheBATElement(t, n, rc);
    for (uint32_t number : dropped)
        FileSub_LöscheBATElement(t, number, rc);
    t.letzterSatz = end > kFirstBlock ? last : 0;
    return true;
}

}  // namespace

bool FileUnit_Loesche(BDatei& t, uint32_t a, bool keep, uint32_t n, const CallCodeRec& ctx)
{
    storage::TableImagesUse images(t, ctx);
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_FileUnitLoesche);
    Block h;
    if (!FileSub_GetBlock(t, h, a, rc))
        return false;
    const uint32_t K = storage::KnownSizeOf(t.file, rc);
    if (h.IsFree()) {
        storage::BlockFileError(121, false, rc, {storage::Dec(a), storage::Dec(h.Word(3)), FileNameOf(t), rc.Text()});
        return false;
    }
    // The back link must lead to a block at 84 or beyond; only the first block has none.
    const uint32_t kettZ = h.KettZ();
    if ((a == kFirstBlock) != (kettZ == 0) || kettZ > a || a - kettZ < kFirstBlock) {
        storage::BlockFileError(127, false, rc, {storage::Dec(a), storage::Dec(kFirstBlock), FileNameOf(t), rc.Text()});
        return false;
    }
    const uint32_t P = a - kettZ;
    storage::AllocationUndo undo(t);
    if (uint64_t(a) + h.Kette() < K)
        return FreeInsideTheFile(t, h, a, P, K, keep, n, undo, ctx, rc);
    return CutTheFileBack(t, a, P, keep, n, ctx, rc);
}

// ---- FileSub_NeuerPlatz ---------------------------------------------------------------

bool FileSub_NeuerPlatz(BDatei& t, uint32_t& offset, uint32_t s, uint32_t u, uint32_t k, uint32_t f, uint32_t m,
                        Block& header, storage::AllocationUndo* external, const CallCodeRec& ctx)
{
    storage::TableImagesUse images(t, ctx);
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_NeuerPlatz);
    if (m == 0 || m > storage::kMaxRecordNumber) {
        storage::BlockFileError(storage::kErrRecordNumberLimit, false, rc, {storage::Dec(m), FileNameOf(t)});
        return false;
    }
    if (s > storage::kMaxStoredRecord)
        return false;
    storage::AllocationUndo local(t);
    storage::AllocationUndo& undo = external ? *external : local;
    if (!Relist(t, m, undo, rc)) {
        undo.Rollback(rc);
        return false;
    }
    const uint32_t K = storage::KnownSizeOf(t.file, rc);
    const uint32_t N0 = t.m_BATAnzNew;
    const uint32_t W = N0 <= storage::kBestFitSmallTable ? storage::kWasteSmall : storage::kWasteLarge;
    bool chosen = false;
    uint32_t F = 0, FL = 0, FZ = 0, FN = 0;

    if (t.m_BATFreedNew > 0) {
        uint32_t lo = t.m_BATFreedMin < N0 ? t.m_BATFreedMin : 0;
        lo = std::max(lo, storage::kReservedRecordNumbers);
        uint32_t hi = std::min(t.m_BATFreedMax + 1, N0);
        const bool windowed = hi > lo && hi - lo > storage::kRandomWindowFrom;
        if (windowed) {
            const uint32_t o = hi - lo <= 2'000'000 ? 255 : 31;
            const uint32_t len = (hi - lo) / (o + 1);
            const uint32_t window = uint32_t(platform::Rand()) & o;
            const uint32_t from = lo + window * len;
            uint32_t to = from + len;
            if (to > N0 - o)
                to = N0;
            lo = from;
            hi = std::min(to, hi);
        }
        // A random window is short and its walk ends at the first close fit; the
        // whole range is searched through the index of free blocks by length.
        storage::FreeBlock fb;
        if (windowed)
            storage::FreeSpaceForget(t);
        if (windowed ? storage::WalkFreeBlocks(t, lo, hi, s + Block::kSize, W, fb, rc)
                     : storage::FindFreeBlock(t, lo, hi, s + Block::kSize, W, fb, rc)) {
            chosen = true;
            F = fb.offset;
            FL = fb.length;
            FZ = fb.kettZ;
            FN = fb.number;
        }
    }

    uint32_t kette = s + Block::kSize, kettZ = 0;
    if (chosen) {
        const uint32_t after = F + FL;
        Block follower;
        const bool split = s + storage::kSplitSlack < FL && (after >= K || storage::PeekBlock(t, follower, after, rc));
        const CallCodeRec sc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_NeuerPlatzSplit);
        if (split) {
            const uint32_t R = F + s + Block::kSize;
            const uint32_t RL = FL - s - Block::kSize;
            bool ok = Put(t, undo, FreeHeader(RL, s + Block::kSize, FN), R, true, sc);
            if (ok && after < K) {
                follower.SetKettZ(RL);
                follower.ClearReserveBits();
                follower.SetCRC();
                ok = Put(t, undo, follower, after, true, sc);
            }
            if (!ok) {
                undo.Rollback(rc);
                return false;
            }
            if (after >= K)
                t.letzterSatz = R;
            undo.RememberEntry(FN);
            FileSub_PutBATElement(t, FN, BATElement::Freed(R), sc);
        } else {
            kette = FL;
            undo.RememberEntry(FN);
            FileSub_LöscheBATElement(t, FN, sc);
        }
        offset = F;
        kettZ = FZ;
    } else {
        const CallCodeRec ac = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_NeuerPlatzAppend);
        const uint32_t E = std::max(K, DTAKopf::kErsterSatz);
        if (uint64_t(E) + kette > storage::DataFileLimit()) {
            storage::BlockFileError(storage::kErrDataFileFull, false, ac,
                                    {FileNameOf(t), storage::Dec(E), storage::Dec(kette)});
            return false;
        }
        uint32_t last = 0;
        Block lb;
        const uint32_t ls = t.letzterSatz;
        if (ls >= kFirstBlock && storage::PeekBlock(t, lb, ls, ac) && uint64_t(ls) + lb.Kette() == E) {
            last = ls;
        } else if (E > kFirstBlock || ls != 0) {
            const bool read = ls >= kFirstBlock && storage::PeekBlock(t, lb, ls, ac);
            storage::BlockFileError(
                181, false, ac,
                {storage::Dec(ls), storage::Dec(read ? lb.Kette() : 0), storage::Dec(E), FileNameOf(t), ac.Text()});
            if (E > kFirstBlock) {
                last = FindLastBlock(t, E, CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_FindLastBlock));
                if (last == 0)
                    return false;  // no sound chain to append to
                storage::PeekBlock(t, lb, last, ac);
            }
            t.letzterSatz = last;
        }
        offset = E;
        kettZ = last ? lb.Kette() : 0;
    }

    header.Clear();
    header.SetKennZFlag(f);
    header.Build(kette, kettZ, s, m, uint8_t(u), k);
    return true;
}
