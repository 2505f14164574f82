// Insertion and removal in the current index (indexfile.h). Adding keeps nodes
// full by moving one entry to a neighbour with room before a node is split
// 32/32; removing never merges nodes and frees a node when its last entry goes.
// Every node write goes through PutClu and PutIndex.
//
// Each change first sets the file's marker byte to 0 (IndexBeginChange); the
// header write at the end of the access sets it back. A step that fails (a
// failed write, node data that fail a check) ends the change with a failure;
// the index is then marked damaged and is rebuilt at the next open.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "base/strings/cstr.h"

namespace storage {

// Results of IdxSub_Append and IdxSub_Einfuegen.
inline constexpr int kIdxInserted = 1;
inline constexpr int kIdxNoNode = 182;
inline constexpr int kIdxDuplicate = 557;

// Insert modes.
inline constexpr int kIdxRefuseDuplicate = 0;
inline constexpr int kIdxKeepDuplicate = 1;
// Puts back an entry that the same operation removed, under its whole key as
// it was: no new running number, and no word where the key is present.
inline constexpr int kIdxRestoreEntry = 2;

}  // namespace storage

// Inserts the cursor record number with the current key. With the counter
// flag the running number is raised and written after the compare length
// (least significant byte first). A key present already in an index without
// the counter flag: its text (the key-text procedure on `record`) goes with
// language text 33 into the collector, or error 801 (kind 2) is shown; mode 0
// then refuses with 557 (tree unchanged; cursor and key put back); mode 1 adds
// language text 34 to the collector, or shows error 804 and marks the index
// damaged, and inserts all the same; mode 2 (kIdxRestoreEntry) inserts the key
// as it is. The cursor ends on the new entry; where no entry went in, it stays
// on the record with the key. 182 when a node could not be had or a step
// failed.
int IdxSub_Append(int mode, const uint8_t* record, CStr1000* collector, const CallCodeRec& ctx);

// Puts an entry (record number in a leaf, child cluster above) at position p of
// node n on `level`; n = 0 makes a new root. n and p come back as where the
// entry went. 1 or 182.
int IdxSub_Einfuegen(uint8_t level, uint32_t& n, uint32_t& p, uint32_t number, const uint8_t* key,
                     const CallCodeRec& ctx);

// Takes a cluster for a new node (the free list's head, else the next number
// after the file's end), links it between prev and next on its level and
// prepares it empty in `buffer` (the caller writes it). Link faults: 157 (a
// free-list cluster not marked free: the list is dropped and the file grows),
// 158-161 (a neighbour whose links or level do not fit). False when no cluster
// can be had.
bool IdxSub_AppendBlock(uint32_t next, uint32_t prev, uint32_t parent, uint8_t level, uint32_t& number, uint8_t* buffer,
                        const CallCodeRec& ctx);

// Carries the node's last key up into its ancestors, as far as the node is its
// parent's last entry. A wrong position in the parent is repaired (fixed texts
// "Fataler Fehler in "RootSalvage" (1)" and "(2)", damaged flag).
bool RootSalvage(const uint8_t* node, uint32_t number, const CallCodeRec& ctx);

// Removes the entry of the cursor record number and current key; error 171
// for a record number below 10. A cursor that does not name its entry is found
// by key and record (then by key alone); not found: the box "DEBUG:RELEASE
// Index "name" Delete ohne Get" (OK/Cancel, Cancel ends the process) and false.
// Afterwards the cursor keeps the removed entry's record and whole key, marked
// gone (storage/index/cursor.h), and its cluster and position name the entry
// that followed (0 when none did).
bool IdxSub_Delete(const CallCodeRec& ctx);

// Removes the entry at position p of node n (169 a free node, 246 a position
// beyond the count); an emptied node is freed and its entry removed from its
// parent. n and p come back as the entry that followed.
bool IdxSub_Entfernen(uint32_t& n, uint32_t& p, const CallCodeRec& ctx);

// Unlinks node a from its level (165-168 for links that do not fit) and puts
// it at the head of the free list with level 128.
bool IdxSub_FreeBlock(uint8_t* node, uint32_t a, const CallCodeRec& ctx);
