#include "storage/index/cursor.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "storage/index/callcodes_index.h"
#include "storage/index/indexfile.h"
#include "storage/index/search.h"

using storage::CursorFound;
using storage::CursorKey;
using storage::CursorState;

storage::CursorState storage::StateOf(const IndexDeskriptor& idx)
{
    // A number from a damaged file may lie beyond the signed range: it is a
    // record number all the same, only 0 is none.
    if (idx.cursorRecord == 0)
        return CursorState::kNoRecord;
    if (idx.goneRecord == idx.cursorRecord)
        return CursorState::kGone;
    return idx.cursorKey == CursorKey::kEntry ? CursorState::kOnEntry : CursorState::kOnRecord;
}

void storage::CursorToNothing(IndexDeskriptor& idx)
{
    idx.cursorRecord = 0;
    idx.cursorCluster = 0;
    idx.cursorPosition = 0;
    idx.reseek = 0;
    idx.goneRecord = 0;
    idx.cursorKey = CursorKey::kNone;
}

void storage::CursorToEntry(IndexDeskriptor& idx, uint32_t cluster, uint32_t position, uint32_t record,
                            const uint8_t* key, uint32_t k)
{
    idx.cursorRecord = int32_t(record);
    idx.cursorCluster = int32_t(cluster);
    idx.cursorPosition = uint8_t(position);
    idx.reseek = 0;
    idx.goneRecord = 0;
    idx.cursorKey = CursorKey::kEntry;
    if (key != idx.currentKey)
        std::memcpy(idx.currentKey, key, std::min<uint32_t>(k, kMaxKeyLength));
}

void storage::CursorToRecord(IndexDeskriptor& idx, uint32_t record, const uint8_t* key)
{
    idx.cursorRecord = int32_t(record);
    idx.cursorCluster = 0;
    idx.cursorPosition = 0;
    idx.reseek = 1;
    idx.goneRecord = 0;
    idx.cursorKey = key ? CursorKey::kRecord : CursorKey::kNone;
    if (key && key != idx.currentKey)
        std::memcpy(idx.currentKey, key, kMaxKeyLength);
}

void storage::CursorToEntryKey(IndexDeskriptor& idx, uint32_t record, const uint8_t* key)
{
    CursorToRecord(idx, record, key);
    idx.cursorKey = CursorKey::kEntry;
}

void storage::CursorLoosen(IndexDeskriptor& idx)
{
    idx.cursorCluster = 0;
    idx.reseek = 1;
}

void storage::CursorToGone(IndexDeskriptor& idx)
{
    idx.goneRecord = idx.cursorRecord;
    idx.reseek = 1;
}

void storage::CursorBeside(IndexDeskriptor& idx, uint32_t cluster, uint32_t position)
{
    idx.cursorCluster = int32_t(cluster);
    idx.cursorPosition = uint8_t(position);
    idx.reseek = cluster == 0 ? 1 : 0;
}

storage::CursorPlace storage::PlaceOf(const IndexDeskriptor& idx)
{
    if (StateOf(idx) != CursorState::kOnEntry || idx.reseek || idx.cursorCluster <= 0)
        return {};
    return {uint32_t(idx.cursorCluster), idx.cursorPosition};
}

storage::SavedCursor::SavedCursor(const IndexDeskriptor& idx)
    : record_(idx.cursorRecord),
      cluster_(idx.cursorCluster),
      gone_(idx.goneRecord),
      ordinal_(idx.currentOrdinal),
      position_(idx.cursorPosition),
      reseek_(idx.reseek),
      keyKind_(idx.cursorKey)
{
    std::memcpy(key_, idx.currentKey, sizeof key_);
}

void storage::SavedCursor::Restore(IndexDeskriptor& idx) const
{
    idx.cursorRecord = record_;
    idx.cursorCluster = cluster_;
    idx.goneRecord = gone_;
    idx.currentOrdinal = ordinal_;
    idx.cursorPosition = position_;
    idx.reseek = reseek_;
    idx.cursorKey = keyKind_;
    std::memcpy(idx.currentKey, key_, sizeof key_);
}

bool storage::SavedCursor::Unmoved(const IndexDeskriptor& idx) const
{
    return idx.cursorRecord == record_ && idx.currentOrdinal == ordinal_ && idx.cursorKey == keyKind_ &&
           idx.goneRecord == gone_ && std::memcmp(idx.currentKey, key_, sizeof key_) == 0;
}

namespace {

using namespace IndexCluster;
using storage::ContextIndex;
using storage::CurrentIndexContext;

// The length over which an entry's key must equal the cursor's for the entry to
// be the cursor's: the whole key for a cursor that holds its entry's, else the
// compare length (a key built from the record has no running number).
uint32_t IdentityLength(const IndexDeskriptor& idx)
{
    const uint32_t k = CurrentIndexContext().k;
    return idx.cursorKey == CursorKey::kEntry ? k : std::min<uint32_t>(idx.compareLength, k);
}

// Leaf n of the current index, or null, without a report: a place a cursor
// remembers may lie in a tree that changed since.
const uint8_t* QuietLeaf(uint32_t n, const CallCodeRec& ctx)
{
    const uint8_t* node = n ? GetCluReadOnly(n, ctx) : nullptr;
    return node && Level(node) == 0 && Count(node) <= storage::kIdxEntries ? node : nullptr;
}

// Entry pos of a leaf carries `record` under `key` over `length` bytes.
bool Carries(const uint8_t* node, uint32_t pos, uint32_t record, const uint8_t* key, uint32_t length)
{
    const uint32_t k = CurrentIndexContext().k;
    return Nr(node, pos, k) == record && storage::IdxCompare(Key(node, pos, k), key, length) == 0;
}

bool IsCursorEntry(const uint8_t* node, uint32_t pos)
{
    const IndexDeskriptor& idx = ContextIndex();
    return Carries(node, pos, uint32_t(idx.cursorRecord), idx.currentKey, IdentityLength(idx));
}

void TakeEntry(uint32_t cluster, const uint8_t* node, uint32_t pos)
{
    const uint32_t k = CurrentIndexContext().k;
    storage::CursorToEntry(ContextIndex(), cluster, pos, Nr(node, pos, k), Key(node, pos, k), k);
}

// Looks for `record` under `key` (over `length`) in the two entries either
// side of a place and at the place itself, crossing into the neighbouring
// leaves; the cursor takes the entry found.
bool TakeNear(storage::CursorPlace near, uint32_t record, const uint8_t* key, uint32_t length, const CallCodeRec& ctx)
{
    constexpr int32_t kReach = 2;
    // Entries lo..hi of leaf n (clipped to the leaf).
    const auto takeIn = [&](uint32_t n, const uint8_t* leaf, int32_t lo, int32_t hi) {
        for (int32_t p = std::max(lo, 0); p <= std::min(hi, int32_t(Count(leaf)) - 1); ++p) {
            if (Carries(leaf, uint32_t(p), record, key, length)) {
                TakeEntry(n, leaf, uint32_t(p));
                return true;
            }
        }
        return false;
    };
    const uint8_t* node = QuietLeaf(near.cluster, ctx);
    if (!node)
        return false;
    const int32_t count = int32_t(Count(node));
    const int32_t from = int32_t(near.position) - kReach, to = int32_t(near.position) + kReach;
    if (takeIn(near.cluster, node, from, to))
        return true;
    if (to >= count) {
        const uint32_t n = Next(node);
        const uint8_t* next = QuietLeaf(n, ctx);
        if (next && Prev(next) == near.cluster && takeIn(n, next, 0, to - count))
            return true;
    }
    if (from < 0) {
        const uint32_t n = Prev(node);
        const uint8_t* prev = QuietLeaf(n, ctx);
        if (prev && Next(prev) == near.cluster) {
            const int32_t c = int32_t(Count(prev));
            if (takeIn(n, prev, c + from, c - 1))
                return true;
        }
    }
    return false;
}

}  // namespace

bool IdxSub_CursorOnItsEntry(const CallCodeRec& ctx)
{
    const IndexDeskriptor& idx = ContextIndex();
    if (storage::StateOf(idx) != CursorState::kOnEntry || idx.reseek || idx.cursorCluster <= 0)
        return false;
    const uint8_t* node = QuietLeaf(uint32_t(idx.cursorCluster), ctx);
    return node && idx.cursorPosition < Count(node) && IsCursorEntry(node, idx.cursorPosition);
}

storage::CursorFound IdxSub_CursorFind(const CallCodeRec& ctx)
{
    storage::IndexContext& c = CurrentIndexContext();
    IndexDeskriptor& idx = ContextIndex();
    const uint32_t savedLength = c.compareLength;
    const int32_t ordinal = idx.currentOrdinal;
    const bool whole = idx.cursorKey == CursorKey::kEntry;
    uint8_t pastEnd = 0;
    const int r = IdxSub_SuchIndex(whole, pastEnd, ctx);
    c.compareLength = savedLength;
    idx.currentOrdinal = ordinal;
    if (r == 1)
        return CursorFound::kOnItsEntry;
    if (pastEnd || idx.cursorRecord == 0)
        return CursorFound::kPastEnd;
    // The search stopped at the first entry after the key, or at the first entry
    // of a run of the key without the cursor's record.
    const uint8_t* node = storage::CheckedNode(uint32_t(idx.cursorCluster), 0, ctx);
    if (!node || idx.cursorPosition >= Count(node)) {
        storage::CursorToNothing(idx);
        return CursorFound::kPastEnd;
    }
    TakeEntry(uint32_t(idx.cursorCluster), node, idx.cursorPosition);
    return CursorFound::kAfter;
}

namespace {

// The key built from a record is its entry's whole key: an index without the
// counter flag.
bool BuiltKeyIsWhole(const IndexDeskriptor& idx)
{
    return !idx.kopf.CounterFlag() && idx.compareLength >= idx.kopf.KeyLength();
}

}  // namespace

bool IdxSub_CursorTakeEntry(const uint8_t* built, storage::CursorPlace near, const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = ContextIndex();
    const uint32_t record = uint32_t(idx.cursorRecord);
    storage::CursorToRecord(idx, record, built);
    if (!CurrentIndexContext().valid)
        return false;
    if (near.cluster && TakeNear(near, record, built, IdentityLength(idx), ctx))
        return true;
    if (BuiltKeyIsWhole(idx)) {
        storage::CursorToEntryKey(idx, record, built);
        return true;
    }
    if (IdxSub_CursorFind(ctx) == CursorFound::kOnItsEntry)
        return true;
    storage::CursorToRecord(idx, record, built);
    return false;
}

bool storage::CursorTakeEntryOf(IndexDeskriptor& idx, const uint8_t* built, CursorPlace near, const CallCodeRec& ctx)
{
    // Nothing to look for near and a whole key: no need of the index's context.
    if (BuiltKeyIsWhole(idx) && !near.cluster) {
        CursorToEntryKey(idx, uint32_t(idx.cursorRecord), built);
        return true;
    }
    std::optional<IdxKontextObj> own;
    if (CurrentIndexContext().idx != &idx)
        own.emplace(idx, ctx);
    return IdxSub_CursorTakeEntry(built, near, ctx);
}

bool IdxSub_CursorBackOnRecord(const CallCodeRec& ctx)
{
    IndexDeskriptor& idx = ContextIndex();
    const CursorState state = storage::StateOf(idx);
    if (state == CursorState::kNoRecord || (state == CursorState::kOnRecord && idx.cursorKey == CursorKey::kNone))
        return true;
    if (!CurrentIndexContext().valid)
        return false;
    const CallCodeRec gc = Push(ctx, storage::kCC_CursorBack);
    idx.currentOrdinal = 0;
    if (IdxSub_CursorOnItsEntry(gc))
        return true;
    // The cluster may hold the entry at another position.
    if (state == CursorState::kOnEntry && !idx.reseek && idx.cursorCluster > 0) {
        if (const uint8_t* node = QuietLeaf(uint32_t(idx.cursorCluster), gc)) {
            for (uint32_t pos = 0; pos < Count(node); ++pos) {
                if (IsCursorEntry(node, pos)) {
                    TakeEntry(uint32_t(idx.cursorCluster), node, pos);
                    return true;
                }
            }
        }
    }
    const storage::SavedCursor saved(idx);
    if (IdxSub_CursorFind(gc) == CursorFound::kOnItsEntry)
        return true;
    saved.Restore(idx);
    storage::CursorLoosen(idx);
    return false;
}
