// Search and navigation in the current index (indexfile.h): a key search from
// the root with a binary search in each node, the steps first, last, next and
// previous along the leaves, and positioning by ordinal. Nothing here writes;
// every function needs the index's IdxKontextObj and leaves its result in the
// descriptor's cursor (cursor record number, cluster, position, re-seek flag,
// current key).
//
// A search stops on the first entry of the index whose key is not smaller than
// the search key over the compare length, so a run of equal keys is always met
// at its first entry. Node data that fail a check (indexfile.h) end a walk as
// if the index ended there; the index is then marked for rebuild.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "storage/blockfile/bdatei.h"

namespace storage {

// The record numbers of an active selection list, which the counting module
// keeps: number n (from 1) of the list. IdxSub_Go and Index_SeekNrKern use it
// when the current index's selection state is 2 or more.
class IndexSelectionList {
public:
    virtual ~IndexSelectionList() = default;
    virtual uint32_t NumberAt(int32_t n) = 0;
    // The position of record number `record` among the first `count` numbers;
    // 0 when it is not among them.
    virtual int32_t OrdinalOf(uint32_t record, int32_t count)
    {
        for (int32_t e = 1; e <= count; ++e)
            if (NumberAt(e) == record)
                return e;
        return 0;
    }
};

}  // namespace storage

// Searches the current index for the key in the current-key field over the
// full key length K (fullLength) or the compare length; the wanted record is the
// cursor record number on entry (0: any). Result 1 found, 0 not found; pastEnd
// when the key is greater than every key or the index is empty (cursor record
// 0 then). Not found otherwise: the cursor and the current key are those of the
// first greater entry; with a wanted record that the run of equal keys lacks,
// the cursor stays on the run's first entry and keeps the wanted number. The
// current ordinal becomes 0.
int IdxSub_SuchIndex(bool fullLength, uint8_t& pastEnd, const CallCodeRec& ctx);
int IdxSub_SuchKern(uint32_t root, const CallCodeRec& ctx);

// Cursor on the first or last entry; atEnd (cursor record 0) for an empty index.
void IdxSub_First(uint8_t& atEnd, const CallCodeRec& ctx);
void IdxSub_Last(uint8_t& atEnd, const CallCodeRec& ctx);
// One entry on or back. With cursor record 0 nothing moves and atEnd is set.
// A cursor without a cluster and without the re-seek flag: error 155 (next) or
// 156 (previous) with the index name; nothing moves. In an index that became
// empty the cursor record becomes 0. A cursor that does not stand on its entry
// (cursor.h) is found again first (IdxSub_CursorFind); when its entry went, the
// step goes to the first entry after its key (next) or the last one before it
// (previous). Off either end the cursor record becomes 0 and atEnd is set.
void IdxSub_Next(uint8_t& atEnd, const CallCodeRec& ctx);
void IdxSub_Pred(uint8_t& atEnd, const CallCodeRec& ctx);

// The ordinal (from 1) of the cursor entry in the whole index; 0 with cursor
// record 0; error 276 (index name) and 0 for a cursor on a record without a
// place in the tree and without a key to find one by; 0 for a cursor whose
// entry is no longer in the index (it stays where it was, marked gone).
int32_t IdxSub_GetLastSeekNr(IndexDeskriptor& idx, const CallCodeRec& ctx);

// Moves the cursor to entry n of the counted range (the descriptor's entry
// count), clamped to 1..count. A count of 0: error 575 (kind 1) and nothing
// moves. With a selection list active the cursor is put on its n-th number
// without a place (cursor.h); otherwise it walks the index from the current ordinal
// (or from the first entry when that is unknown or n is 1). The current
// ordinal stays right only while nothing else moves the cursor: the callers
// set it to 0 with every other movement (search, first, last, next, previous,
// insertion, removal).
void IdxSub_Go(BDatei& table, int32_t n, storage::IndexSelectionList* selection, const CallCodeRec& ctx);

namespace storage {

// Results of Index_SeekNrKern.
inline constexpr int kSeekNrNotFound = 0;
inline constexpr int kSeekNrFound = 1;
inline constexpr int kSeekNrNoCount = 3;

}  // namespace storage
// The position of a record's key within the counted range: the first entry
// whose key is not smaller (found: equal). atEnd (the table's end flag) is set
// when the key lies beyond the range, cleared otherwise. A count of 0: error
// 576 (kind 1), position 0, result 3. With a selection list the key is searched
// in the index and its record looked up in the list; a record the list lacks
// gives the count as position, atEnd and 0 (the walk along the selection file
// is the counting module's).
int Index_SeekNrKern(BDatei& table, const uint8_t* record, int32_t& position, uint8_t& atEnd,
                     storage::IndexSelectionList* selection, const CallCodeRec& ctx);
