/*
 * Searches and walks the current index's tree in the file image: every node comes through
 * CheckedNode, and every walk along the leaf chain is bounded by the file's cluster count.
 * IdxSub_SuchIndex sets the compare length and calls IdxSub_SuchKern, which descends from the root
 * with LowerBound in each node. If a wanted record is set, it then scans the run of equal keys
 * along the leaves. First and Last descend along the edge entries. Next and Pred go through
 * StepCursor, which finds a lost cursor again before StepKey moves it. Go and Index_SeekNrKern
 * build positioning by ordinal on these steps. All of them share the IndexContext (k, compare
 * length, valid, pastEnd, lastCompare) and leave their result in the descriptor's cursor.
 */
#include "storage/index/search.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/messages/errortext.h"
#include "storage/blockfile/errors.h"
#include "storage/index/callcodes_index.h"
#include "storage/index/cursor.h"
#include "storage/index/indexfile.h"

namespace {

using namespace IndexCluster;

using storage::ContextIndex;
using storage::CurrentIndexContext;

// The first entry of a node whose key is not smaller than `key` over the
// context's compare length; the count when there is none.
uint32_t LowerBound(const uint8_t* node, const uint8_t* key)
{
    // Binary search for the first entry not smaller than the key. For keys A, C, C, E and key C:
    // mid 2 gives hi 2, mid 1 gives hi 1, mid 0 gives lo 1, so the result is 1, the first C. For
    // key F the result is 4, the count.
    const uint32_t k = CurrentIndexContext().k, n = Count(node), len = CurrentIndexContext().compareLength;
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (storage::IdxCompare(Key(node, mid, k), key, len) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The slot is kept in the context as well as returned.
    CurrentIndexContext().slot = lo;
    return lo;
}

void SetCursor(uint32_t cluster, uint32_t pos, const uint8_t* node)
{
    const uint32_t k = CurrentIndexContext().k;
    // The cursor takes entry pos's record number and key, so pos must be below the node's count.
    storage::CursorToEntry(ContextIndex(), cluster, pos, Nr(node, pos, k), Key(node, pos, k), k);
}

// The root, when it lies inside the file; 0 for an empty index or a root that
// fails (reported).
uint32_t Root(const CallCodeRec& ctx)
{
    const int32_t r = ContextIndex().kopf.Root();
    if (r == 0)
        return 0;
    // A negative root or one beyond the clusters is reported and handled as an empty index.
    if (r < 0 || uint32_t(r) > storage::IdxClusterCount(ctx)) {
        storage::IdxCheckFailed(uint32_t(r), "root outside the file", ctx);
        return 0;
    }
    return uint32_t(r);
}

// Down from the root along entry 0 (first) or the last entry: the leaf, or 0.
uint32_t DescendToEdge(bool last, const CallCodeRec& ctx)
{
    uint32_t n = Root(ctx);
    // The root may have any level; each child after it must lie exactly one level below its
    // parent.
    int level = storage::kAnyLevel;
    while (n) {
        const uint8_t* node = storage::CheckedNode(n, level, ctx);
        // A failed check or an empty node ends the descent with 0, which First and Last report as
        // the end.
        if (!node || Count(node) == 0)
            return 0;
        if (Level(node) == 0)
            return n;
        level = Level(node) - 1;
        // Count(node) - 1 cannot wrap here because a count of 0 returned above.
        n = Nr(node, last ? Count(node) - 1u : 0u, CurrentIndexContext().k);
    }
    return 0;
}

// One step from a valid cursor; false off the end.
bool StepKey(bool forward, const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = ContextIndex();
    uint32_t n = uint32_t(idx.cursorCluster);
    const uint8_t* node = storage::CheckedNode(n, 0, ctx);
    if (!node)
        return false;
    // Within the leaf: with count 5, position 3 steps to 4, but position 4 has to leave the leaf.
    if (forward && idx.cursorPosition + 1u < Count(node)) {
        SetCursor(n, idx.cursorPosition + 1u, node);
        return true;
    }
    // A position equal to the count (its entry gone from the leaf's end) still steps back to count
    // - 1.
    if (!forward && idx.cursorPosition > 0 && idx.cursorPosition <= Count(node)) {
        SetCursor(n, idx.cursorPosition - 1u, node);
        return true;
    }
    // Along the level; empty leaves (only in a damaged file) are passed over,
    // and the walk is bounded by the number of clusters.
    // A neighbour must link back and continue the key order, so that a chain
    // that runs in a circle is found at its first wrong link.
    const uint32_t bound = storage::IdxClusterCount(ctx);
    const uint32_t k = CurrentIndexContext().k;
    for (uint32_t hops = 0; hops < bound; ++hops) {
        const uint32_t from = n;
        uint8_t edge[storage::kMaxKeyLength];
        const bool hadEntries = Count(node) > 0;
        // The edge key is copied because `node` is replaced by the neighbour below.
        if (hadEntries)
            std::memcpy(edge, Key(node, forward ? Count(node) - 1u : 0u, k), k);
        n = forward ? Next(node) : Prev(node);
        if (n == 0)
            return false;
        node = storage::CheckedNode(n, 0, ctx);
        if (!node)
            return false;
        if ((forward ? Prev(node) : Next(node)) != from)
            return storage::IdxCheckFailed(n, "neighbour does not link back", ctx);
        // The factor -1 turns the order test around for a backward step, where the neighbour's
        // last key must not be greater than this leaf's first.
        if (hadEntries && Count(node) &&
            storage::IdxCompare(Key(node, forward ? 0u : Count(node) - 1u, k), edge, k) * (forward ? 1 : -1) < 0)
            return storage::IdxCheckFailed(n, "neighbour out of key order", ctx);
        if (Count(node)) {
            SetCursor(n, forward ? 0u : Count(node) - 1u, node);
            return true;
        }
    }
    // This line is reached only after `bound` hops over empty leaves.
    storage::IdxCheckFailed(n, "leaf chain longer than the file", ctx);
    return false;
}

void StepCursor(bool forward, uint8_t& atEnd, const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = ContextIndex();
    // atEnd is set first, so every early return reports the end.
    atEnd = 1;
    if (idx.cursorRecord == 0)
        return;
    if (idx.kopf.Root() == 0) {  // the index became empty under the cursor
        storage::CursorToNothing(idx);
        return;
    }
    // A cursor with neither a cluster nor the re-seek flag cannot be found again: an error is
    // reported and the cursor stays as it is.
    if (idx.cursorCluster == 0 && !idx.reseek) {
        storage::BlockFileError(forward ? 155 : 156, false, Push(ctx, forward ? storage::kCC_Next : storage::kCC_Pred),
                                {storage::PoolText(idx.indexName)});
        return;
    }
    if (!CurrentIndexContext().valid) {
        storage::IdxCheckFailed(0, "key length", ctx);
        return;
    }
    if (!IdxSub_CursorOnItsEntry(ctx)) {
        const storage::CursorFound found = IdxSub_CursorFind(ctx);
        // On kAfter the cursor already stands on the next entry, so a forward step is done without
        // moving.
        if (found == storage::CursorFound::kAfter && forward) {  // the entry after the lost one
            atEnd = 0;
            return;
        }
        if (found == storage::CursorFound::kPastEnd) {
            // Beyond every key: a step on leaves the index, a step back lands
            // on the last entry.
            if (forward)
                storage::CursorToNothing(idx);
            else
                IdxSub_Last(atEnd, ctx);
            return;
        }
        // Back from the entry after the lost one, or an ordinary step.
    }
    // This covers an ordinary step and a backward step from the entry after a lost one, which
    // lands on the last entry before it.
    if (StepKey(forward, ctx))
        atEnd = 0;
    else
        storage::CursorToNothing(idx);
}

}  // namespace

int IdxSub_SuchKern(uint32_t root, const CallCodeRec& ctx)
{
    storage::IndexContext& c = CurrentIndexContext();
    IndexDeskriptor& idx = ContextIndex();
    c.pastEnd = 0;
    // A wanted record of 0 accepts any entry with the key.
    const uint32_t wanted = uint32_t(idx.cursorRecord);
    const uint8_t* key = idx.currentKey;
    uint32_t n = root;
    int level = storage::kAnyLevel;
    const uint8_t* node = nullptr;
    uint32_t slot = 0;
    for (;;) {
        node = n ? storage::CheckedNode(n, level, ctx) : nullptr;
        // No entry that is not smaller in some node means the key lies beyond every key on this
        // path, so the cursor record becomes 0 with pastEnd.
        if (!node || (slot = LowerBound(node, key)) == Count(node)) {
            c.pastEnd = 1;
            storage::CursorToNothing(idx);
            return 0;
        }
        if (Level(node) == 0)
            break;
        level = Level(node) - 1;
        n = Nr(node, slot, c.k);
    }
    c.lastCompare = storage::IdxCompare(key, Key(node, slot, c.k), c.compareLength);
    // Without an equal key, or with no wanted record, the cursor stays on the first not-smaller
    // entry, and the result is 1 only for an equal key.
    if (c.lastCompare != 0 || wanted == 0) {
        SetCursor(n, slot, node);
        return c.lastCompare == 0 ? 1 : 0;
    }
    // A run of equal keys: forward from its first entry for the wanted record.
    uint32_t m = n, pos = slot;
    const uint8_t* at = node;
    const uint32_t bound = storage::IdxClusterCount(ctx);
    uint32_t hops = 0;
    uint8_t stopKey[storage::kMaxKeyLength];
    // The search key over the compare length marks where the run of equal keys ends.
    std::memcpy(stopKey, key, c.compareLength);
    for (;;) {
        if (pos >= Count(at)) {
            m = Next(at);
            // The scan may cross leaves; a missing next leaf or more hops than clusters ends it as
            // not found.
            if (m == 0 || ++hops > bound)
                break;
            at = storage::CheckedNode(m, 0, ctx);
            if (!at)
                break;
            pos = 0;
            continue;
        }
        if (storage::IdxCompare(Key(at, pos, c.k), stopKey, c.compareLength) != 0)
            break;
        if (Nr(at, pos, c.k) == wanted) {
            SetCursor(m, pos, at);
            return 1;
        }
        ++pos;
    }
    // A wanted record that the run lacks leaves the cursor beside the run's first entry.
    storage::CursorBeside(idx, n, slot);
    return 0;
}

int IdxSub_SuchIndex(bool fullLength, uint8_t& pastEnd, const CallCodeRec& ctx)
{
    storage::IndexContext& c = CurrentIndexContext();
    IndexDeskriptor& idx = ContextIndex();
    storage::IdxTrace(idx, "IdxSub_SuchIndex", ctx, storage::kCC_SuchIndex);
    const CallCodeRec sc = Push(ctx, storage::kCC_SuchIndex);
    // With k 20 and a descriptor compare length of 30, the compare length is 20.
    c.compareLength = fullLength ? c.k : std::min<uint32_t>(idx.compareLength, c.k);
    c.copyLength = c.k;
    idx.currentOrdinal = 0;
    if (!c.valid) {
        storage::IdxCheckFailed(0, "key length", sc);
        pastEnd = 1;
        storage::CursorToNothing(idx);
        return 0;
    }
    const uint32_t root = Root(sc);
    if (root == 0) {
        pastEnd = 1;
        c.pastEnd = 1;
        storage::CursorToNothing(idx);
        return 0;
    }
    const int r = IdxSub_SuchKern(root, sc);
    // pastEnd is copied from the context, where IdxSub_SuchKern left it.
    pastEnd = c.pastEnd;
    return r;
}

void IdxSub_First(uint8_t& atEnd, const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = ContextIndex();
    storage::IdxTrace(idx, "IdxSub_First", ctx, storage::kCC_First);
    const CallCodeRec fc = Push(ctx, storage::kCC_First);
    // An invalid key length skips the descent and is handled like an empty index.
    const uint32_t leaf = CurrentIndexContext().valid ? DescendToEdge(false, fc) : 0;
    if (!leaf) {
        atEnd = 1;
        storage::CursorToNothing(idx);
        return;
    }
    // DescendToEdge returns only the leaf's number, so the leaf is read again for its first entry.
    SetCursor(leaf, 0, GetCluReadOnly(leaf, fc));
    atEnd = 0;
}

void IdxSub_Last(uint8_t& atEnd, const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = ContextIndex();
    storage::IdxTrace(idx, "IdxSub_Last", ctx, storage::kCC_Last);
    const CallCodeRec lc = Push(ctx, storage::kCC_Last);
    const uint32_t leaf = CurrentIndexContext().valid ? DescendToEdge(true, lc) : 0;
    if (!leaf) {
        atEnd = 1;
        storage::CursorToNothing(idx);
        return;
    }
    uint8_t* buf = storage::IdxBuffers().search;
    // The leaf is copied into the search buffer, whose last entry the cursor then takes.
    GetClu(buf, leaf, lc);
    SetCursor(leaf, Count(buf) - 1u, buf);
    atEnd = 0;
}

void IdxSub_Next(uint8_t& atEnd, const CallCodeRec& ctx)
{
    storage::IdxTrace(ContextIndex(), "IdxSub_Next", ctx, storage::kCC_Next);
    StepCursor(true, atEnd, Push(ctx, storage::kCC_Next));
}

void IdxSub_Pred(uint8_t& atEnd, const CallCodeRec& ctx)
{
    storage::IdxTrace(ContextIndex(), "IdxSub_Pred", ctx, storage::kCC_Pred);
    StepCursor(false, atEnd, Push(ctx, storage::kCC_Pred));
}

int32_t IdxSub_GetLastSeekNr(IndexDeskriptor& idx, const CallCodeRec& ctx)
{
    const CallCodeRec gc = Push(ctx, storage::kCC_GetLastSeekNr);
    const storage::CursorState state = storage::StateOf(idx);
    if (state == storage::CursorState::kNoRecord)
        return 0;
    // A cursor that stands on a record but has neither a place nor a key cannot be counted.
    if (state == storage::CursorState::kOnRecord && idx.cursorKey == storage::CursorKey::kNone) {
        storage::BlockFileError(276, false, gc, {storage::PoolText(idx.indexName)});
        return 0;
    }
    if (!CurrentIndexContext().valid)
        return 0;
    // If a refind misses, the saved cursor is put back and marked gone, so the next step still
    // goes on from its key.
    if (!IdxSub_CursorOnItsEntry(gc)) {
        // A cursor whose entry went stays where it was: the next step goes on
        // from its key.
        const storage::SavedCursor saved(idx);
        if (IdxSub_CursorFind(gc) != storage::CursorFound::kOnItsEntry) {
            saved.Restore(idx);
            storage::CursorToGone(idx);
            return 0;
        }
    }
    const uint8_t* node = storage::CheckedNode(uint32_t(idx.cursorCluster), 0, gc);
    if (!node)
        return 0;
    // The ordinal is the position + 1 plus the counts of every leaf to the left. At position 2,
    // with earlier leaves of 8 and 10 entries, it is 3 + 8 + 10 = 21.
    int64_t ordinal = idx.cursorPosition + 1;
    const uint32_t bound = storage::IdxClusterCount(gc);
    for (uint32_t hops = 0; Prev(node) != 0; ++hops) {
        if (hops >= bound) {
            storage::IdxCheckFailed(uint32_t(idx.cursorCluster), "leaf chain longer than the file", gc);
            return 0;
        }
        node = storage::CheckedNode(Prev(node), 0, gc);
        if (!node)
            return 0;
        ordinal += Count(node);
    }
    return int32_t(ordinal);
}

void IdxSub_Go(BDatei& table, int32_t n, storage::IndexSelectionList* selection, const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = ContextIndex();
    storage::IdxTrace(idx, "IdxSub_Go", ctx, storage::kCC_Go);
    const CallCodeRec gc = Push(ctx, storage::kCC_Go);
    const int32_t count = idx.entryCount;
    if (count <= 0) {
        const std::string text = "Index: " + storage::PoolText(idx.indexName) +
                                 " TNr: " + std::to_string(idx.cursorRecord) + " Go: " + std::to_string(n) +
                                 " CallCode: " + gc.Text();
        storage::BlockFileError(575, false, gc,
                                {storage::PoolText(table.bareName), text, std::to_string(idx.indexNumber)});
        return;
    }
    // Clamping turns 0 into 1 and count + 5 into count.
    n = std::clamp(n, 1, count);
    // With a selection list active, the cursor is put on the list's n-th number without walking
    // the tree.
    if (idx.selectionState >= 2 && selection) {
        storage::CursorToRecord(idx, selection->NumberAt(n), nullptr);
        idx.currentOrdinal = n;
        return;
    }
    uint8_t atEnd = 0;
    // The walk starts over from the first entry when n is 1 or the current position is unknown.
    if (n == 1 || idx.currentOrdinal <= 0 || idx.cursorRecord == 0) {
        IdxSub_First(atEnd, gc);
        idx.currentOrdinal = 1;
        if (atEnd)
            return;
    }
    int32_t at = idx.currentOrdinal;
    // Only one of the two loops runs, costing |n - at| steps from the current ordinal.
    while (at < n) {
        IdxSub_Next(atEnd, gc);
        if (atEnd)
            break;
        ++at;
    }
    while (at > n) {
        IdxSub_Pred(atEnd, gc);
        if (atEnd)
            break;
        --at;
    }
    // A walk that ran off the end leaves the ordinal unknown (0).
    idx.currentOrdinal = atEnd ? 0 : n;
}

int Index_SeekNrKern(BDatei& table, const uint8_t* record, int32_t& position, uint8_t& atEnd,
                     storage::IndexSelectionList* selection, const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = ContextIndex();
    const CallCodeRec sc = Push(ctx, storage::kCC_SeekNrKern);
    const int32_t count = idx.entryCount;
    position = 0;
    if (count <= 0) {
        storage::BlockFileError(576, false, sc, {storage::PoolText(table.bareName)});
        return storage::kSeekNrNoCount;
    }
    // The key stays all zero bytes when no key builder is set.
    uint8_t key[storage::kMaxKeyLength] = {};
    if (idx.keyBuilder)
        idx.keyBuilder(record, key);
    const uint32_t len = std::min<uint32_t>(idx.compareLength, CurrentIndexContext().k);
    if (idx.selectionState < 2 || !selection) {
        // Each Go continues from the previous ordinal, so this scan costs one step per entry and
        // stops at the first key that is not smaller.
        for (int32_t e = 1; e <= count; ++e) {
            IdxSub_Go(table, e, selection, sc);
            if (idx.cursorRecord == 0)
                break;
            const int cmp = storage::IdxCompare(idx.currentKey, key, len);
            if (cmp >= 0) {
                position = e;
                atEnd = 0;
                return cmp == 0 ? storage::kSeekNrFound : storage::kSeekNrNotFound;
            }
        }
        position = count;
        atEnd = 1;
        return storage::kSeekNrNotFound;
    }
    std::memcpy(idx.currentKey, key, CurrentIndexContext().k);
    // The cursor record is cleared before the search, so that it wants no particular record and
    // lands on the first entry of an equal run.
    storage::CursorToNothing(idx);
    uint8_t pastEnd = 0;
    const int r = IdxSub_SuchIndex(false, pastEnd, sc);
    if (pastEnd) {
        position = count;
        atEnd = 1;
        return storage::kSeekNrNotFound;
    }
    // The default OrdinalOf scans the list's first `count` numbers one by one.
    const int32_t e = selection->OrdinalOf(uint32_t(idx.cursorRecord), count);
    if (e > 0) {
        // The cursor stays on the entry the search found, which is the record
        // at that ordinal.
        const storage::SavedCursor found(idx);
        IdxSub_Go(table, e, selection, sc);
        if (idx.cursorRecord == found.record()) {
            // If Go reached the same record, the tree place that the search found is restored, so
            // the cursor keeps its cluster and position.
            found.Restore(idx);
            idx.currentOrdinal = e;
        }
        position = e;
        atEnd = 0;
        // r is 1 or 0, which match kSeekNrFound and kSeekNrNotFound.
        return r;
    }
    position = count;
    atEnd = 1;
    return storage::kSeekNrNotFound;
}
