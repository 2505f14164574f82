#include "storage/index/search.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/messages/errortext.h"
#include "storage/blockfile/errors.h"
#include "storage/index/callcodes_index.h"
#include "storage/index/indexfile.h"

namespace {

using namespace IndexCluster;

using storage::ContextIndex;
using storage::CurrentIndexContext;

// The first entry of a node whose key is not smaller than `key` over the
// context's compare length; the count when there is none.
uint32_t LowerBound(const uint8_t* node, const uint8_t* key)
{
    const uint32_t k = CurrentIndexContext().k, n = Count(node), len = CurrentIndexContext().compareLength;
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (storage::IdxCompare(Key(node, mid, k), key, len) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    CurrentIndexContext().slot = lo;
    return lo;
}

void SetCursor(uint32_t cluster, uint32_t pos, const uint8_t* node)
{
    IndexDeskriptor& idx = ContextIndex();
    idx.cursorCluster = int32_t(cluster);
    idx.cursorPosition = uint8_t(pos);
    idx.cursorRecord = int32_t(Nr(node, pos, CurrentIndexContext().k));
    idx.reseek = 0;
    idx.goneRecord = 0;
    std::memcpy(idx.currentKey, Key(node, pos, CurrentIndexContext().k), CurrentIndexContext().copyLength);
}

// The compare length of the current index: its key without the running number.
uint32_t CompareLength() { return std::min<uint32_t>(ContextIndex().compareLength, CurrentIndexContext().k); }

// Entry pos of a leaf is the cursor's own: it carries the cursor's record and
// the cursor's key over the compare length. A record number alone does not
// tell, since a number freed by a delete is given to the next new record.
bool IsCursorEntry(const uint8_t* node, uint32_t pos)
{
    const IndexDeskriptor& idx = ContextIndex();
    const uint32_t k = CurrentIndexContext().k;
    return Nr(node, pos, k) == uint32_t(idx.cursorRecord) &&
           storage::IdxCompare(Key(node, pos, k), idx.currentKey, CompareLength()) == 0;
}

// The root, when it lies inside the file; 0 for an empty index or a root that
// fails (reported).
uint32_t Root(const CallCodeRec& ctx)
{
    const int32_t r = ContextIndex().kopf.Root();
    if (r == 0)
        return 0;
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
    int level = storage::kAnyLevel;
    while (n) {
        const uint8_t* node = storage::CheckedNode(n, level, ctx);
        if (!node || Count(node) == 0)
            return 0;
        if (Level(node) == 0)
            return n;
        level = Level(node) - 1;
        n = Nr(node, last ? Count(node) - 1u : 0u, CurrentIndexContext().k);
    }
    return 0;
}

// The cursor still names its entry: a leaf, a position below its count and the
// cursor's entry there. Probes without reporting (a stale cursor is no damage).
bool CursorValid(const CallCodeRec& ctx)
{
    const IndexDeskriptor& idx = ContextIndex();
    if (idx.reseek || idx.cursorCluster <= 0)
        return false;
    const uint8_t* node = GetCluReadOnly(uint32_t(idx.cursorCluster), ctx);
    return node && Level(node) == 0 && Count(node) <= storage::kIdxEntries && idx.cursorPosition < Count(node) &&
           IsCursorEntry(node, idx.cursorPosition);
}

// Finds the cursor's entry again. A key the cursor took from its entry carries
// the running number of an index with the counter flag, and the search over the
// whole key finds exactly that entry; a key built from the record (a cursor put
// on its record through a selection, or by a read through another index) lacks
// it, and the record is then looked for among the entries whose key equals the
// cursor's over the compare length. 1 found; 0 not found, with the cursor on the
// first entry after the cursor's whole key; -1 past the end.
int Reseek(const CallCodeRec& ctx)
{
    storage::IndexContext& c = CurrentIndexContext();
    IndexDeskriptor& idx = ContextIndex();
    const uint32_t savedLength = c.compareLength;
    const int32_t wanted = idx.cursorRecord;
    uint8_t key[storage::kMaxKeyLength];
    std::memcpy(key, idx.currentKey, sizeof key);
    c.compareLength = c.k;
    int r = IdxSub_SuchKern(Root(ctx), ctx);
    const uint8_t pastEnd = c.pastEnd;
    if (r != 1 && !pastEnd && CompareLength() < c.k) {
        const int32_t stopCluster = idx.cursorCluster;
        const uint8_t stopPosition = idx.cursorPosition;
        idx.cursorRecord = wanted;
        std::memcpy(idx.currentKey, key, sizeof key);
        c.compareLength = CompareLength();
        r = IdxSub_SuchKern(Root(ctx), ctx);
        if (r != 1) {
            idx.cursorCluster = stopCluster;
            idx.cursorPosition = stopPosition;
        }
    }
    c.compareLength = savedLength;
    if (r == 1)
        return 1;
    if (pastEnd) {
        idx.cursorRecord = 0;
        return -1;
    }
    // Not found: the stop entry of the search over the whole key.
    const uint8_t* node = storage::CheckedNode(uint32_t(idx.cursorCluster), 0, ctx);
    if (!node || idx.cursorPosition >= Count(node)) {
        idx.cursorRecord = wanted;
        return -1;
    }
    SetCursor(uint32_t(idx.cursorCluster), idx.cursorPosition, node);
    return 0;
}

// The cursor as it stood, put back where a search for it failed.
class SavedCursor {
public:
    explicit SavedCursor(const IndexDeskriptor& idx)
        : record_(idx.cursorRecord),
          cluster_(idx.cursorCluster),
          gone_(idx.goneRecord),
          position_(idx.cursorPosition),
          reseek_(idx.reseek)
    {
        std::memcpy(key_, idx.currentKey, sizeof key_);
    }
    void Restore(IndexDeskriptor& idx) const
    {
        idx.cursorRecord = record_;
        idx.cursorCluster = cluster_;
        idx.goneRecord = gone_;
        idx.cursorPosition = position_;
        idx.reseek = reseek_;
        std::memcpy(idx.currentKey, key_, sizeof key_);
    }

private:
    int32_t record_, cluster_, gone_;
    uint8_t position_, reseek_;
    uint8_t key_[storage::kMaxKeyLength];
};

// One step from a valid cursor; false off the end.
bool StepKey(bool forward, const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = ContextIndex();
    uint32_t n = uint32_t(idx.cursorCluster);
    const uint8_t* node = storage::CheckedNode(n, 0, ctx);
    if (!node)
        return false;
    if (forward && idx.cursorPosition + 1u < Count(node)) {
        SetCursor(n, idx.cursorPosition + 1u, node);
        return true;
    }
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
        if (hadEntries && Count(node) &&
            storage::IdxCompare(Key(node, forward ? 0u : Count(node) - 1u, k), edge, k) * (forward ? 1 : -1) < 0)
            return storage::IdxCheckFailed(n, "neighbour out of key order", ctx);
        if (Count(node)) {
            SetCursor(n, forward ? 0u : Count(node) - 1u, node);
            return true;
        }
    }
    storage::IdxCheckFailed(n, "leaf chain longer than the file", ctx);
    return false;
}

void StepCursor(bool forward, uint8_t& atEnd, const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = ContextIndex();
    atEnd = 1;
    if (idx.cursorRecord == 0)
        return;
    if (idx.kopf.Root() == 0) {  // the index became empty under the cursor
        idx.cursorRecord = 0;
        return;
    }
    if (idx.cursorCluster == 0 && !idx.reseek) {
        storage::BlockFileError(forward ? 155 : 156, false, Push(ctx, forward ? storage::kCC_Next : storage::kCC_Pred),
                                {storage::PoolText(idx.indexName)});
        return;
    }
    if (!CurrentIndexContext().valid) {
        storage::IdxCheckFailed(0, "key length", ctx);
        return;
    }
    if (!CursorValid(ctx)) {
        const int r = Reseek(ctx);
        if (r == 0 && forward) {  // the entry after the lost one
            atEnd = 0;
            return;
        }
        if (r == -1 && forward) {
            idx.cursorRecord = 0;
            return;
        }
        if (r == -1) {  // beyond every key: the step back lands on the last entry
            IdxSub_Last(atEnd, ctx);
            return;
        }
        // r == 0 backward: step back from the entry after the lost one; r == 1:
        // an ordinary step.
    }
    if (StepKey(forward, ctx))
        atEnd = 0;
    else
        idx.cursorRecord = 0;
}

}  // namespace

int IdxSub_SuchKern(uint32_t root, const CallCodeRec& ctx)
{
    storage::IndexContext& c = CurrentIndexContext();
    IndexDeskriptor& idx = ContextIndex();
    c.pastEnd = 0;
    const uint32_t wanted = idx.cursorRecord > 0 ? uint32_t(idx.cursorRecord) : 0u;
    const uint8_t* key = idx.currentKey;
    uint32_t n = root;
    int level = storage::kAnyLevel;
    const uint8_t* node = nullptr;
    uint32_t slot = 0;
    for (;;) {
        node = n ? storage::CheckedNode(n, level, ctx) : nullptr;
        if (!node || (slot = LowerBound(node, key)) == Count(node)) {
            c.pastEnd = 1;
            idx.cursorRecord = 0;
            return 0;
        }
        if (Level(node) == 0)
            break;
        level = Level(node) - 1;
        n = Nr(node, slot, c.k);
    }
    idx.cursorCluster = int32_t(n);
    idx.cursorPosition = uint8_t(slot);
    idx.reseek = 0;
    c.lastCompare = storage::IdxCompare(key, Key(node, slot, c.k), c.compareLength);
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
    std::memcpy(stopKey, key, c.compareLength);
    for (;;) {
        if (pos >= Count(at)) {
            m = Next(at);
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
    idx.cursorRecord = int32_t(wanted);
    return 0;
}

int IdxSub_SuchIndex(bool fullLength, uint8_t& pastEnd, const CallCodeRec& ctx)
{
    storage::IndexContext& c = CurrentIndexContext();
    IndexDeskriptor& idx = ContextIndex();
    storage::IdxTrace(idx, "IdxSub_SuchIndex", ctx, storage::kCC_SuchIndex);
    const CallCodeRec sc = Push(ctx, storage::kCC_SuchIndex);
    c.compareLength = fullLength ? c.k : std::min<uint32_t>(idx.compareLength, c.k);
    c.copyLength = c.k;
    idx.currentOrdinal = 0;
    if (!c.valid) {
        storage::IdxCheckFailed(0, "key length", sc);
        pastEnd = 1;
        idx.cursorRecord = 0;
        return 0;
    }
    const uint32_t root = Root(sc);
    if (root == 0) {
        pastEnd = 1;
        c.pastEnd = 1;
        idx.cursorRecord = 0;
        return 0;
    }
    const int r = IdxSub_SuchKern(root, sc);
    pastEnd = c.pastEnd;
    return r;
}

void IdxSub_First(uint8_t& atEnd, const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = ContextIndex();
    storage::IdxTrace(idx, "IdxSub_First", ctx, storage::kCC_First);
    const CallCodeRec fc = Push(ctx, storage::kCC_First);
    const uint32_t leaf = CurrentIndexContext().valid ? DescendToEdge(false, fc) : 0;
    if (!leaf) {
        atEnd = 1;
        idx.cursorRecord = 0;
        return;
    }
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
        idx.cursorRecord = 0;
        idx.cursorCluster = 0;
        return;
    }
    uint8_t* buf = storage::IdxBuffers().search;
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

bool IdxSub_CursorBackOnRecord(const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = ContextIndex();
    if (idx.cursorRecord <= 0)
        return true;
    if (!CurrentIndexContext().valid)
        return false;
    const CallCodeRec gc = Push(ctx, storage::kCC_CursorBack);
    idx.currentOrdinal = 0;
    if (CursorValid(gc))
        return true;
    // The cluster may hold the record at another position.
    if (!idx.reseek && idx.cursorCluster > 0) {
        const uint8_t* node = GetCluReadOnly(uint32_t(idx.cursorCluster), gc);
        if (node && Level(node) == 0 && Count(node) <= storage::kIdxEntries) {
            for (uint32_t pos = 0; pos < Count(node); ++pos) {
                if (IsCursorEntry(node, pos)) {
                    SetCursor(uint32_t(idx.cursorCluster), pos, node);
                    return true;
                }
            }
        }
    }
    // Searched by its key and record.
    const SavedCursor saved(idx);
    if (Reseek(gc) == 1)
        return true;
    saved.Restore(idx);
    idx.reseek = 1;
    return false;
}

int32_t IdxSub_GetLastSeekNr(IndexDeskriptor& idx, const CallCodeRec& ctx)
{
    const CallCodeRec gc = Push(ctx, storage::kCC_GetLastSeekNr);
    if (idx.cursorRecord == 0)
        return 0;
    if (idx.cursorCluster == 0) {
        storage::BlockFileError(276, false, gc, {storage::PoolText(idx.indexName)});
        return 0;
    }
    if (!CurrentIndexContext().valid)
        return 0;
    if (!CursorValid(gc)) {
        // A cursor whose record is gone stays where it was: the next step goes on
        // from its key.
        const SavedCursor saved(idx);
        if (Reseek(gc) != 1) {
            saved.Restore(idx);
            return 0;
        }
    }
    const uint8_t* node = storage::CheckedNode(uint32_t(idx.cursorCluster), 0, gc);
    if (!node)
        return 0;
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
    n = std::clamp(n, 1, count);
    if (idx.selectionState >= 2 && selection) {
        idx.cursorRecord = int32_t(selection->NumberAt(n));
        idx.cursorCluster = 0;
        idx.reseek = 1;
        idx.goneRecord = 0;
        idx.currentOrdinal = n;
        return;
    }
    uint8_t atEnd = 0;
    if (n == 1 || idx.currentOrdinal <= 0 || idx.cursorRecord == 0) {
        IdxSub_First(atEnd, gc);
        idx.currentOrdinal = 1;
        if (atEnd)
            return;
    }
    int32_t at = idx.currentOrdinal;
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
    uint8_t key[storage::kMaxKeyLength] = {};
    if (idx.keyBuilder)
        idx.keyBuilder(record, key);
    const uint32_t len = std::min<uint32_t>(idx.compareLength, CurrentIndexContext().k);
    if (idx.selectionState < 2 || !selection) {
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
    idx.cursorRecord = 0;
    uint8_t pastEnd = 0;
    const int r = IdxSub_SuchIndex(false, pastEnd, sc);
    if (pastEnd) {
        position = count;
        atEnd = 1;
        return storage::kSeekNrNotFound;
    }
    const int32_t e = selection->OrdinalOf(uint32_t(idx.cursorRecord), count);
    if (e > 0) {
        IdxSub_Go(table, e, selection, sc);
        position = e;
        atEnd = 0;
        return r;
    }
    position = count;
    atEnd = 1;
    return storage::kSeekNrNotFound;
}
