// Making room, resizing blocks, moving blocks and packing marked blocks.
#include "base/memory/besorgeplatz.h"

#include <algorithm>
#include <cstring>

#include "base/callcode/guards.h"
#include "base/memory/callcodes_memory.h"
#include "base/messages/message.h"

namespace {
using base::RoundUp8;
constexpr uint64_t kInfiniteCost = ~0ull;
}  // namespace

bool CMemManager::CopyPtr(uint32_t index, uint8_t* to, const CallCodeRec& ctx, bool allowPinned)
{
    if (index >= LiveCount())
        return false;
    PtrRec* r = live_.At(index);
    if ((r->flags & base::kPtrPinned) && !allowPinned) {
        // Whoever pinned it keeps raw pointers into it.
        Testmeldung_Rec("Fixierter Block wird verschoben (CopyPtr)", ctx, ctx.code);
        return false;
    }
    MoveRec(r, to);
    return true;
}

bool CMemManager::CopyPtr_Disjoint(uint32_t index, uint8_t* to, const CallCodeRec& ctx)
{
    if (index >= LiveCount())
        return false;
    PtrRec* r = live_.At(index);
    if (r->flags & base::kPtrPinned) {
        Testmeldung_Rec("Fixierter Speicherbereich wird verschoben (CopyPtr)", ctx, ctx.code);
        return false;
    }
    if (to < r->data && to + r->size > r->data) {
        Testmeldung_Rec("Zu kopierender Speicherbereich überschneidet sich (CopyPtr '<==')", ctx, ctx.code);
        return false;
    }
    if (to > r->data && r->data + r->size > to) {
        Testmeldung_Rec("Zu kopierender Speicherbereich überschneidet sich (CopyPtr '==>')", ctx, ctx.code);
        return false;
    }
    MoveRec(r, to);
    return true;
}

bool CMemManager::Resize(PtrRec* rec, uint32_t s, const CallCodeRec& ctxIn)
{
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(ctxIn, base::memcc::kAllocResize);
    // The block's position is worked out only where a decision needs it.
    const base::LiveTable::Cursor found = rec->data ? live_.CursorOf(rec) : base::LiveTable::Cursor();
    if (!found.Valid()) {
        Testmeldung_Rec("'MemAlloc' ASSERT", ctx, ctx.code);
        return false;
    }
    // The cursor holds until the table changes: growing the commit or making
    // room below may move blocks.
    bool tableAsFound = true;
    uint32_t i = base::LiveTable::kNone;
    const uint32_t r = RoundUp8(rec->reserve);
    const uint32_t old = rec->size;
    // Grow the commit first so that the whole grown block fits above the used end:
    // a block that cannot grow where it is moves, and it needs all of s there,
    // not only the bytes it gains.
    if (s > old && committed_ < used_ + s + r && committed_ < reserved_) {
        ReAlloc(static_cast<uint64_t>(s) + r, ctx);
        tableAsFound = false;
    }
    if (s > committed_) {
        // Taking this as "no change" would hand back a block smaller than asked.
        Testmeldung_Rec("DEBUG:KVUser! Interner Speicherfehler, ungültige Datenstruktur", ctx, ctx.code);
        FailMessage(rec, s, true, true, ctx);
        return false;
    }
    if (static_cast<uint64_t>(old) >= static_cast<uint64_t>(s) + r + limits_.shrinkSlack) {
        const uint32_t ns = s + r;
        if (moveStress_)
            std::memset(rec->data + ns, 0xDF, old - ns);
        base::MemUnpoison(rec->data, ns);
        base::MemPoison(rec->data + ns, old - ns);
        if (rec->flags & base::kPtrFlushable)
            flushableBytes_ -= old - ns;
        rec->size = ns;
        live_.Resized(rec);
        occupied_ -= old - ns;
        RecomputeUsed();
        return true;
    }
    if (old >= s)
        return true;

    const bool pinned = (rec->flags & base::kPtrPinned) != 0;
    rec->flags &= ~base::kPtrPinned;
    auto done = [&](bool ok) {
        if (pinned)
            rec->flags |= base::kPtrPinned;
        return ok;
    };
    uint32_t idx = 0;
    uint64_t largest = 0;
    if (committed_ < occupied_ + (s - old)) {
        Besorgeplatz(s - old, rec, base::kBesorgeResize1, &idx, rec, &largest, ctx);
        tableAsFound = false;
    }
    i = base::LiveTable::kNone;  // found from rec where needed
    if (TesteReAlloc(&i, s, r, ctx, rec, tableAsFound ? &found : nullptr))
        return done(true);
    Besorgeplatz(s, rec, base::kBesorgeResize2, &idx, rec, &largest, ctx);
    i = IndexOf(rec);
    if (TesteReAlloc(&i, s, r, ctx, rec) || TesteReAlloc(&i, s, 0, ctx, rec))
        return done(true);
    ShowErrorBox("FATAL Interner RAM-Fehler", ctx, 0, 0);
    Besorgeplatz(s, rec, base::kBesorgeResize2, &idx, rec, &largest, ctx);
    i = IndexOf(rec);
    if (TesteReAlloc(&i, s, 0, ctx, rec))
        return done(true);
    // The old block and its contents stay, as with realloc.
    FailMessage(rec, s, true, true, ctx);
    return done(false);
}

bool CMemManager::TesteReAlloc(uint32_t* index, uint32_t s, uint32_t r, const CallCodeRec& ctxIn, PtrRec* rec,
                               const base::LiveTable::Cursor* found)
{
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(ctxIn, base::memcc::kTesteReAlloc);
    // With the record given, its position is worked out from it when needed.
    uint32_t i = rec ? base::LiveTable::kNone : *index;
    base::LiveTable::Cursor at = rec ? (found ? *found : live_.CursorOf(rec)) : live_.At_(i);
    if (!at.Valid())
        return false;
    ReAllocJob job{at.Get(), at.Get()->size, s, r, i, at, at, ctx};
    job.after.Next();
    if (GrowInPlace(job))
        return true;
    // The block has to move, or its followers have to. When the gaps left by
    // earlier moves have grown past the live bytes, the blocks are packed down
    // first, so that the used end (and the commit behind it) stays near the live
    // bytes; the packing copies at most what the moves that made the gaps copied.
    if (GapsWorthPacking(s)) {
        PackDown();
        uint32_t k = base::LiveTable::kNone;
        const bool ok = TesteReAlloc(&k, s, r, ctxIn, job.b);
        *index = ok ? k : IndexOf(job.b);  // a caller that tries again finds it
        return ok;
    }
    uint32_t taken = 0;  // followers counted
    uint32_t smallest = ~0u;
    const uint64_t followCost = FollowersCost(job, &taken, &smallest);
    bool followersMoved = false;
    if (followCost < ReAllocSelfCost(job) && MoveFollowersAway(job, taken, smallest, &followersMoved)) {
        *index = job.i;
        return true;
    }
    if (MoveBlockGrown(job, followersMoved)) {
        *index = base::LiveTable::kNone;
        return true;
    }
    return false;
}

void CMemManager::ReAllocGrown(ReAllocJob& job, uint32_t before, bool moved)
{
    // The block's size is already the new one (table entry included); `before`
    // was its size. moved: the move has just brought the used end up to date.
    PtrRec* b = job.b;
    base::MemUnpoison(b->data, b->size);
    if (b->flags & base::kPtrFlushable)
        flushableBytes_ += b->size - before;
    occupied_ += b->size - before;
    Grown(b, before);
    if (!moved)
        RecomputeUsed();
    // The used end was just taken from the table, so only the live bytes can
    // disagree with it.
    if (used_ < occupied_)
        CheckUsed("'TesteReAlloc' ASSERT", "'TesteReAlloc' ASSERT", job.ctx);
}

void CMemManager::ReAllocInPlace(ReAllocJob& job, uint32_t newSize)
{
    const uint32_t before = job.b->size;
    job.b->size = newSize;
    live_.Resized(job.b);
    ReAllocGrown(job, before, false);
}

void CMemManager::ReAllocMoved(ReAllocJob& job, uint8_t* to, const base::LiveTable::Cursor* next, uint64_t newSize)
{
    // Its table entry goes in at the new size.
    const uint32_t before = job.b->size;
    MoveRec(job.b, to, next, false, static_cast<uint32_t>(newSize));
    ReAllocGrown(job, before, true);
}

bool CMemManager::GrowInPlace(ReAllocJob& job)
{
    const uint32_t s = job.s;
    if (!job.after.Valid()) {
        // The last block: grows into the committed room behind it.
        const uint64_t room = static_cast<uint64_t>(CommitEnd() - job.b->data);
        if (room >= s) {
            ReAllocInPlace(job, s + static_cast<uint32_t>(std::min<uint64_t>(job.r, room - s)));
            return true;
        }
        return false;
    }
    // Into the room up to the next block: with its reserve when that fits too.
    const uint64_t room = static_cast<uint64_t>(job.after.Start() - job.b->data);
    if (room >= static_cast<uint64_t>(s) + job.r) {
        ReAllocInPlace(job, s + job.r);
        return true;
    }
    if (room >= s) {
        ReAllocInPlace(job, s);
        return true;
    }
    return false;
}

uint64_t CMemManager::ReAllocSelfCost(const ReAllocJob& job) const
{
    return (job.b->flags & base::kPtrHoldsRecords) ? job.old * 3ull / 2 : job.old;
}

uint64_t CMemManager::FollowersCost(const ReAllocJob& job, uint32_t* taken, uint32_t* smallest)
{
    // What moving the blocks after it away costs, so that it can grow where it
    // stands: each follower its size (twice for one holding records) and 1,000.
    const uint64_t selfCost = ReAllocSelfCost(job);
    if (!job.after.Valid() || static_cast<uint64_t>(CommitEnd() - job.b->data) < job.s)
        return kInfiniteCost;
    uint64_t cost = 0;
    for (base::LiveTable::Cursor c = job.after; c.Valid();) {
        // A follower costs at least its size and 1,000; when that already
        // reaches the block's own cost, its record (pinned, holds records)
        // cannot change the outcome and is not read.
        if (cost + static_cast<uint64_t>(c.End() - c.Start()) + 1000 >= selfCost)
            return kInfiniteCost;
        PtrRec* f = c.Get();
        c.Next();
        if ((f->flags & base::kPtrPinned) || !c.Valid())
            return kInfiniteCost;
        cost += (f->flags & base::kPtrHoldsRecords) ? 2ull * f->size : f->size;
        cost += 1000;
        *smallest = std::min(*smallest, f->size);
        ++*taken;
        const uint64_t room = static_cast<uint64_t>(c.Start() - job.b->data);
        if (room >= job.s)
            break;
        if (cost >= selfCost)
            break;  // it cannot win any more: costs only grow
    }
    return cost;
}

bool CMemManager::MoveFollowersAway(ReAllocJob& job, uint32_t taken, uint32_t smallest, bool* moved)
{
    // The block's position is needed only here: the followers are [i+1, fEnd).
    if (job.i == base::LiveTable::kNone)
        job.i = live_.IndexOf(job.b);
    const uint32_t i = job.i;
    const uint32_t fEnd = i + 1 + taken;
    // The gaps elsewhere that hold the smallest follower, and the room behind
    // the used end.
    struct Gap {
        uint8_t* at;
        uint64_t left;
    };
    std::vector<Gap> gaps;
    const uint32_t hint = GapHint();
    // The gaps are taken in address order, at most 499 of them, then the room
    // behind the used end. Each follower goes into the first of them that still
    // holds it; with a smallest size the gaps are found one at a time as the
    // followers need them (the first that holds a follower comes no later that
    // way), instead of all of them up front.
    uint32_t from = hint;
    bool listed = false;  // every gap to be taken is in `gaps`, the room behind the end too
    auto listNext = [&]() {
        if (listed)
            return false;
        while (gaps.size() < 499) {
            uint8_t *pe = nullptr, *gapEnd = nullptr;
            base::LiveTable::Cursor next;
            const uint32_t k = live_.FirstGap(from, smallest, base_, &pe, &gapEnd, &next, true);
            if (k == base::LiveTable::kNone)
                break;
            from = k + 1;
            // Not the gaps before the followers and before the block after them.
            if (!(k > i && k <= fEnd)) {
                gaps.push_back({pe, static_cast<uint64_t>(gapEnd - pe)});
                return true;
            }
        }
        gaps.push_back({UsedEnd(), static_cast<uint64_t>(CommitEnd() - UsedEnd())});
        listed = true;
        return true;
    };
    if (smallest == 0) {
        uint32_t k = hint;
        uint8_t* pe = PrevEnd(hint);
        for (base::LiveTable::Cursor c = live_.At_(hint); c.Valid() && gaps.size() < 499; c.Next(), ++k) {
            const uint64_t g = static_cast<uint64_t>(c.Start() - pe);
            if (!(k > i && k <= fEnd))
                gaps.push_back({pe, g});
            pe = c.End();
        }
        gaps.push_back({UsedEnd(), static_cast<uint64_t>(CommitEnd() - UsedEnd())});
        listed = true;
    }
    // Each follower into the first gap that still holds it; all of them or none.
    std::vector<PtrRec*> movers;
    for (base::LiveTable::Cursor c = job.after; movers.size() < fEnd - i - 1; c.Next())
        movers.push_back(c.Get());
    std::vector<uint8_t*> dest;
    for (PtrRec* m : movers) {
        auto fits = [&](const Gap& gap) { return gap.left >= m->size; };
        size_t g = size_t(std::find_if(gaps.begin(), gaps.end(), fits) - gaps.begin());
        while (g == gaps.size() && listNext())
            if (!fits(gaps.back()))
                g = gaps.size();
        if (g == gaps.size())
            return false;
        dest.push_back(gaps[g].at);
        gaps[g].at += m->size;
        gaps[g].left -= m->size;
    }
    for (size_t m = 0; m < movers.size(); ++m)
        MoveRec(movers[m], dest[m]);
    *moved = true;
    job.i = IndexOf(job.b);
    const PtrRec* next = live_.At(job.i + 1);
    uint8_t* limit = next ? next->data : CommitEnd();
    const uint64_t room = static_cast<uint64_t>(limit - job.b->data);
    if (room < job.s)
        return false;
    ReAllocInPlace(job, job.s + static_cast<uint32_t>(std::min<uint64_t>(job.r, room - job.s)));
    return true;
}

bool CMemManager::MoveBlockGrown(ReAllocJob& job, bool followersMoved)
{
    // The lowest place that holds s, else the used end. Its own neighbourhood
    // counts as one such place: the gap before it, its own bytes and the gap
    // after it. Without it, blocks that grow in turn leave their old places below
    // one another and each next one jumps to the used end, so the used end runs
    // away from the live bytes. (Found afresh when the followers moved.)
    PtrRec* const b = job.b;
    const uint32_t s = job.s;
    const uint64_t r = job.r;
    base::LiveTable::Cursor nextNow = followersMoved ? live_.CursorOf(b) : job.at;
    uint8_t* const ownLow = live_.EndBefore(nextNow, base_);
    nextNow.Next();
    uint8_t* const ownHigh = nextNow.Valid() ? nextNow.Start() : CommitEnd();
    const bool ownFits = ownLow < b->data && static_cast<uint64_t>(ownHigh - ownLow) >= s;
    auto slideDown = [&] {
        ReAllocMoved(job, ownLow, nullptr, s + std::min<uint64_t>(r, static_cast<uint64_t>(ownHigh - ownLow) - s));
        return true;
    };
    for (uint32_t from = 0;;) {
        uint8_t *pe = nullptr, *gapEnd = nullptr;
        base::LiveTable::Cursor next;
        // The gap's position is worked out only to search on past it.
        if (live_.FirstGap(from, s, base_, &pe, &gapEnd, &next, false) == base::LiveTable::kNone)
            break;
        if (ownFits && pe >= ownLow)
            return slideDown();
        // Not its own place: the gap before the block (it ends at the block's
        // start) or the one after it (it starts at the block's end).
        if (gapEnd == b->data || pe == b->data + job.old) {
            from = live_.PositionOf(next) + 1;
            continue;
        }
        // The block that ended the gap follows it now.
        ReAllocMoved(job, pe, &next, s + std::min<uint64_t>(r, static_cast<uint64_t>(gapEnd - pe) - s));
        return true;
    }
    if (ownFits)
        return slideDown();
    if (committed_ >= used_ + s && job.after.Valid()) {
        uint8_t* to = UsedEnd();
        ReAllocMoved(job, to, nullptr, s + std::min<uint64_t>(r, static_cast<uint64_t>(CommitEnd() - to) - s));
        return true;
    }
    return false;
}

bool CMemManager::GapsWorthPacking(uint64_t s)
{
    const uint64_t gaps = used_ - occupied_;
    // What a packing could not close (gaps before blocks that stay) does not
    // count again.
    gapsAfterPack_ = std::min(gapsAfterPack_, gaps);
    const uint64_t fresh = gaps - gapsAfterPack_;
    return fresh >= occupied_ && fresh >= 2 * s;
}

void CMemManager::PackDown()
{
    // Every movable block down to the end of the one before it (or into a gap
    // before a block that stays); pinned blocks and blocks holding records stay.
    uint32_t idx = 0;
    int result = base::kRoomNone;
    bool moved = false;
    CompactPass(~0ull, nullptr, 0, 0, &idx, &result, &moved);
    gapsAfterPack_ = used_ - occupied_;
}

// One compaction pass from the gap hint. Returns true when it decided the result.
bool CMemManager::CompactPass(uint64_t need, PtrRec* resized, uint64_t missing, uint32_t threshold, uint32_t* outIndex,
                              int* result, bool* moved)
{
    struct Gap {
        uint8_t* at;
        uint64_t left;
    };
    std::vector<Gap> remembered;
    uint32_t k = GapHint();
    // A cursor at k and the end of the block before it; both are found again
    // after a move.
    base::LiveTable::Cursor c = live_.At_(k);
    uint8_t* pe = PrevEnd(k);
    const PtrRec* before = k > 0 ? live_.At(k - 1) : nullptr;
    auto step = [&] {
        before = c.Get();
        pe = c.End();
        c.Next();
        ++k;
    };
    auto reseat = [&] {
        c = live_.At_(k);
        pe = PrevEnd(k);
        before = k > 0 ? live_.At(k - 1) : nullptr;
    };
    while (c.Valid()) {
        PtrRec* p = c.Get();
        uint64_t g = static_cast<uint64_t>(p->data - pe);
        if (g >= need) {
            *outIndex = k;
            *result = base::kRoomInGap;
            return true;
        }
        if (resized && before == resized && g >= missing) {
            *outIndex = k;
            *result = base::kRoomInGap;
            return true;
        }
        if (p->flags & (base::kPtrPinned | base::kPtrHoldsRecords)) {
            if (g > threshold && remembered.size() < 10)
                remembered.push_back({pe, g});
            step();
            continue;
        }
        uint64_t want = p->size + (p == resized ? missing : 0);
        bool placed = false;
        for (size_t m = 0; m < remembered.size(); ++m) {
            if (remembered[m].left >= want) {
                uint8_t* to = remembered[m].at;
                remembered[m].at += p->size;
                remembered[m].left -= p->size;
                if (remembered[m].left <= threshold)
                    remembered.erase(remembered.begin() + static_cast<long>(m));
                uint32_t ni = MoveBlock(k, to);
                *moved = true;
                placed = true;
                if (p == resized) {
                    *outIndex = ni + 1;
                    *result = base::kRoomInGap;
                    return true;
                }
                break;
            }
        }
        if (placed) {
            // The block went below the walk, before a block that stays: the
            // blocks from there to k moved up one place, and the next one not
            // yet seen is still at k + 1. (Going on at k saw the block that stays
            // again and remembered the rest of its gap a second time, so two
            // blocks could be moved to one address.)
            ++k;
            reseat();
            continue;
        }
        if (g > threshold) {
            MoveBlock(k, pe);
            *moved = true;
            reseat();
        }
        step();
    }
    return false;
}

int CMemManager::Besorgeplatz(uint64_t need, PtrRec* rec, int mode, uint32_t* outIndex, PtrRec* resized,
                              uint64_t* largestGap, const CallCodeRec& ctxIn)
{
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(ctxIn, base::memcc::kBesorgeplatz);
    const bool resizePass = mode != base::kBesorgeNew;
    uint64_t missing = resized && need > resized->size ? need - resized->size : need;
    if (mode == base::kBesorgeResize1)
        missing = need;
    uint32_t threshold = limits_.startThreshold;
    // Every loop either flushes a block, lowers the threshold or compacts with
    // progress; a compaction pass without progress lowers the threshold, and the
    // loop ends in failure after threshold 0.
    for (int passes = 0; passes < 10000; ++passes) {
        // 1. Collectable room between pinned blocks, largest gap, LRU candidates.
        uint64_t best = 0, open = 0, largest = 0;
        uint32_t largestIdx = 0;
        bool summing = false;
        PtrRec* cand[8];
        int nc = 0;
        uint32_t k = 0;
        uint8_t* pe = base_;
        for (base::LiveTable::Cursor c = live_.Begin(); c.Valid(); c.Next(), ++k) {
            PtrRec* p = c.Get();
            uint64_t g = static_cast<uint64_t>(p->data - pe);
            pe = c.End();
            if (g > largest) {
                largest = g;
                largestIdx = k;
            }
            if (!summing && g > threshold)
                summing = true;
            if (summing)
                open += g;
            if (p->flags & (base::kPtrPinned | base::kPtrHoldsRecords)) {
                best = std::max(best, open);
                open = 0;
                summing = false;
            }
            if ((p->flags & base::kPtrFlushable) && !(p->flags & (base::kPtrInUse | base::kPtrPinned)) &&
                p != resized && p->size) {
                int pos = nc;
                while (pos > 0 && cand[pos - 1]->lastUse > p->lastUse)
                    --pos;
                if (pos < 8) {
                    if (nc < 8)
                        ++nc;
                    for (int m = nc - 1; m > pos; --m)
                        cand[m] = cand[m - 1];
                    cand[pos] = p;
                }
            }
        }
        uint64_t collectable = std::max(best, open + (committed_ - used_));
        if (largestGap)
            *largestGap = largest;
        if (collectable < need) {
            if (nc > 0) {
                uint64_t got = collectable;
                for (int m = 0; m < nc && got < need; ++m) {
                    uint32_t sz = cand[m]->size;
                    if (FlushMemory(cand[m], ctx.code, ctx.slot, ctx.passAlong))
                        got += sz;
                    else
                        cand[m]->flags &= ~base::kPtrFlushable;  // not again in this search
                }
                continue;
            }
            if (threshold > 0) {
                threshold /= 10;
                continue;
            }
            CStr2000 t;
            t.Append("SPEICHERGRÖSSE NICHT AUSREICHEND --> ES IST EINE NEUE Korvandi.EXE NOTWENDIG! Größe=");
            t.AppendUInt64(committed_);
            t.Append(", CC=");
            t.Append(ctx.Text());
            ShowInfoBox(t.GetText(), ctx, 0, 0);
            ShowErrorBox("FATAL! Nicht genügend RAM-Speicher (2)", ctx, 0, 0);
            if (!resizePass && rec && !rec->data && rec->owner)
                rec->owner.Set(nullptr);
            return base::kRoomNone;
        }
        // 3. Enough can be collected.
        if (committed_ >= used_ + need)
            return base::kRoomAtEnd;
        if (largest >= need) {
            *outIndex = largestIdx;
            return base::kRoomInGap;
        }
        int result = base::kRoomNone;
        bool moved = false;
        if (CompactPass(need, resizePass ? resized : nullptr, missing, threshold, outIndex, &result, &moved))
            return result;
        if (committed_ >= used_ + need)
            return base::kRoomAtEnd;
        if (!moved) {
            if (threshold == 0) {
                ShowErrorBox("FATAL! Nicht genügend RAM-Speicher (2)", ctx, 0, 0);
                return base::kRoomNone;
            }
            threshold /= 10;
        }
    }
    ShowErrorBox("FATAL! Nicht genügend RAM-Speicher (2)", ctx, 0, 0);
    return base::kRoomNone;
}

void CMemManager::CompactMarked(const CallCodeRec& ctxIn)
{
    CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(ctxIn, base::memcc::kCompactMarked);
    CByteSetObj busy(&busy_, 1);
    uint8_t* pack = base_;
    uint32_t k = 0;
    while (k < LiveCount()) {
        PtrRec* p = live_.At(k);
        if (!(p->flags & base::kPtrCompactCandidate)) {
            ++k;
            continue;
        }
        if (p->data == pack) {
            pack += p->size;
            ++k;
            continue;
        }
        if (p->flags & base::kPtrPinned) {
            Testmeldung_Rec("Fixierter Block wird verschoben (CopyPtr)", ctx, ctx.code);
            return;
        }
        // Blocks between the packing address and the candidate go to the used end
        // until the room from the packing address holds the candidate.
        bool stop = false;
        for (;;) {
            uint32_t first = k;
            uint32_t m = 0;
            for (base::LiveTable::Cursor c = live_.Begin(); m < k; c.Next(), ++m)
                if (c.Start() >= pack) {
                    first = m;
                    break;
                }
            uint8_t* limit = first < k ? live_.At(first)->data : p->data;
            if (first == k || static_cast<uint64_t>(limit - pack) >= p->size ||
                static_cast<uint64_t>(p->data - pack) >= p->size) {
                if (first == k || static_cast<uint64_t>(limit - pack) >= p->size)
                    break;
            }
            PtrRec* q = live_.At(first);
            if ((q->flags & base::kPtrPinned) || committed_ - used_ < q->size) {
                stop = true;
                break;
            }
            MoveRec(q, UsedEnd());
            k = IndexOf(p);
        }
        if (stop)
            return;
        MoveRec(p, pack);
        pack += p->size;
        k = IndexOf(p) + 1;
    }
}
