// The cursor of an index: where it stands and every move of it. The place is
// kept in the descriptor's cursor fields (record number, cluster, position,
// re-seek flag, current key) with what its key is (CursorKey) and the gone
// mark; only the moves here change them, so that the fields always tell one
// of four states:
//
//   no record   record number 0: before the first search, off either end;
//   on an entry the cursor holds its entry's whole key, the running number of
//               an index with the counter flag and all; cluster and position
//               are where the entry was seen last (the re-seek flag: the tree
//               may have changed since, look there first, then search);
//   on a record put on its record without a place in the tree (by ordinal
//               through a selection, or by a locked read through another
//               index): its key is none of its own yet, or the key built from
//               the record, which lacks the running number; its whole key is
//               found by record number among the entries of that key;
//   gone        its entry went (deleted, or its key changed) while the cursor
//               stood on it: no record is read at the cursor, even where its
//               number names a new record now; a step goes on from its key.
//
// On an index with the counter flag the key over the compare length is no
// identity: an entry is the cursor's only under its whole key with its record
// number, since a number freed by a delete goes to the next new record. A key
// built from the record is matched over the compare length, which holds only
// while no such record came in between: the cursor takes its entry's whole key
// as soon as it reads its record (IdxSub_CursorTakeEntry).
//
// The finds need the index's IdxKontextObj; the moves do not.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "storage/index/indexdeskriptor.h"
#include "storage/limits.h"

namespace storage {

enum class CursorState : uint8_t { kNoRecord, kOnEntry, kOnRecord, kGone };

CursorState StateOf(const IndexDeskriptor& idx);

// On no record.
void CursorToNothing(IndexDeskriptor& idx);
// On entry `position` of leaf `cluster`, which carries `record` under the whole
// key `key` (K bytes).
void CursorToEntry(IndexDeskriptor& idx, uint32_t cluster, uint32_t position, uint32_t record, const uint8_t* key,
                   uint32_t k);
// On record `record` without a place; `key` is the key built from it, or null
// when the cursor has none yet.
void CursorToRecord(IndexDeskriptor& idx, uint32_t record, const uint8_t* key);
// On the entry whose whole key is `key`, its place still to be found: a
// cursor on its record in an index without the counter flag, whose key built
// from the record is its entry's whole key.
void CursorToEntryKey(IndexDeskriptor& idx, uint32_t record, const uint8_t* key);
// The tree may have changed under the cursor (new images, a place put back):
// it keeps its record and key, and its place is searched before use.
void CursorLoosen(IndexDeskriptor& idx);
// Its entry went; it keeps its record number, key and place to step from.
void CursorToGone(IndexDeskriptor& idx);
// The entry under the cursor was not where it stood: a search for its record
// stopped at entry `position` of `cluster` (the first entry after its key), or
// its entry was removed and that place names the entry that followed (cluster
// 0: none did). Record and key stay.
void CursorBeside(IndexDeskriptor& idx, uint32_t cluster, uint32_t position);

// A leaf entry and where a cursor stood, to look for its record near it first.
struct CursorPlace {
    uint32_t cluster = 0;  // 0: none
    uint32_t position = 0;
};
// The place of a cursor on an entry whose place was not put in doubt; none for
// any other.
CursorPlace PlaceOf(const IndexDeskriptor& idx);

// The cursor as it stood, with its ordinal, to be put back.
class SavedCursor {
public:
    explicit SavedCursor(const IndexDeskriptor& idx);
    void Restore(IndexDeskriptor& idx) const;
    // The cursor stands as it stood (same record, key, key kind, mark and ordinal).
    bool Unmoved(const IndexDeskriptor& idx) const;
    int32_t record() const { return record_; }

private:
    int32_t record_ = 0, cluster_ = 0, gone_ = 0, ordinal_ = 0;
    uint8_t position_ = 0, reseek_ = 0;
    CursorKey keyKind_ = CursorKey::kNone;
    uint8_t key_[kMaxKeyLength] = {};
};

// Results of IdxSub_CursorFind.
enum class CursorFound {
    kOnItsEntry,  // the cursor is on its entry
    kAfter,       // its entry is not in the index: the cursor is on the first entry after its key
    kPastEnd,     // its entry is not in the index and no entry follows its key (cursor record 0)
};

}  // namespace storage

// Under the current index's context (indexfile.h):

// The cursor is on an entry and its cluster holds that entry at its position
// (its record under its whole key). Probes without reporting: a cursor whose
// place is stale is no damage.
bool IdxSub_CursorOnItsEntry(const CallCodeRec& ctx);

// Finds the cursor's entry: a cursor on an entry (or gone) by its whole key
// and record, one on a record by its key over the compare length and record.
// Found: the cursor is on its entry. Not found: the cursor moved to where its
// key would stand (see CursorFound); a caller that does not step from there
// puts the cursor back. A cursor with no key of its own is searched by the key
// it holds as if built from its record.
storage::CursorFound IdxSub_CursorFind(const CallCodeRec& ctx);

// A cursor on a record whose key built from it is `built` takes its entry:
// the entry of its record among those whose key equals `built` over the
// compare length, looked for around `near` first (a place the cursor stood on
// before, none allowed), then from the first entry of that key on. In an index
// without the counter flag `built` is the entry's whole key, and the cursor
// takes it without a search when the entry is not near: its place is found
// when it is needed. True with the cursor on its entry; false when the index
// holds no such entry: the cursor stays on its record with `built` as its key.
bool IdxSub_CursorTakeEntry(const uint8_t* built, storage::CursorPlace near, const CallCodeRec& ctx);

namespace storage {

// IdxSub_CursorTakeEntry for index `idx`, under its context (set up here when
// it is needed and not the current one).
bool CursorTakeEntryOf(IndexDeskriptor& idx, const uint8_t* built, CursorPlace near, const CallCodeRec& ctx);

}  // namespace storage

// Puts the cursor back on its record after the index image changed under it
// (new data from the server): it stays when its cluster still holds its entry
// at its position, moves to the entry's position when the cluster holds it
// elsewhere, and is otherwise searched (IdxSub_CursorFind). True with the
// cursor on its record (or with nothing to find: no record, or no key of its
// own); false when its entry is no longer in the index: the cursor keeps its
// record, key and place, to be searched again by the next step.
bool IdxSub_CursorBackOnRecord(const CallCodeRec& ctx);
