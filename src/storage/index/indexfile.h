// The index file's clusters, the current-index context and the primitives that
// read and write the file and its memory image.
//
// IndexCluster byte layout (S = 64 * K + 271 bytes, little-endian):
//    0  4  next: right neighbour on the same level, 0 at the right end
//    4  4  prev: left neighbour, 0 at the left end
//    8  4  parent cluster, 0 for the root
//   12  1  position of this node's entry in its parent; 255 not yet entered
//   13  1  level: 0 leaf, 1 above the leaves ...; 128 a free cluster
//   14  1  count of entries in use, 0..64
//   15 + i * (K + 4)  4  entry i's number: record number in a leaf, child cluster above
//   19 + i * (K + 4)  K  entry i's key: in an inner node the child's last key
//
// The context. Tree operations work on the current index, which an
// IdxKontextObj publishes for its lifetime; guards nest and restore the outer
// index. The three cluster work buffers (search, node, second node) are
// process-wide; no operation keeps a pointer into them, or into the image,
// across a call that can change them.
//
// Node data from the file are checked before use (CheckedNode): the cluster
// number lies inside the file, the count is at most 64, the level is that of a
// node in use and the one expected. A failed check shows error 162 (index
// name, cluster, what failed) once per index, sets the damaged and the
// header-changed flags, so that the next header write stores marker 0 and the
// next open rebuilds the index, and the operation gives up. Every walk along a
// level or up the parents is bounded by the number of clusters.
//
// Crash safety: before the first change of an access the file's marker byte is
// set to 0 (IndexBeginChange); the header write at the end of the access
// (IndexSub_SchreibeKopf) sets it to 13 again. A process that dies in between
// leaves marker 0, and the next open rebuilds the index.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "base/callcode/callcode.h"
#include "platform/byteorder.h"
#include "storage/blockfile/dtakopf.h"
#include "storage/blockfile/imageuse.h"
#include "storage/index/indexdeskriptor.h"
#include "storage/limits.h"

namespace storage {

// Numbered errors of the index files beyond those the primitives list:
inline constexpr int kErrIndexNodeCheck = 162;       // node data failed a check (name, cluster, what)
inline constexpr int kErrIndexKeyLength = 564;       // key length above 80 (name, length)
inline constexpr int kErrIndexDamagedRecords = 565;  // a rebuild skipped damaged records (name, count, numbers)
inline constexpr int kErrIndexTreeDamaged = 588;     // the tree does not match the records (name, what); rebuilt

// Cluster geometry.
inline constexpr uint32_t kIdxEntries = 64;
inline constexpr uint32_t kIdxNodeHeader = 15;
inline constexpr uint32_t kIdxMaxCluster = 64 * storage::kMaxKeyLength + 271;  // 5391
inline constexpr uint8_t kIdxFreeLevel = 128;
inline constexpr uint8_t kIdxNoPosition = 255;

// S for a stored key length K.
inline constexpr uint32_t IndexClusterSize(uint32_t k) { return 64 * k + 271; }

// The one image-size formula: the header, a reserve and room for `records`
// entries at about S * 5 / 512 bytes each, in 64-bit arithmetic; 0 when that
// would pass the file limit of 2 GiB (then the image is not sized in advance).
uint32_t IndexImageSizeFor(uint64_t records, uint32_t clusterSize, uint32_t reserve);

}  // namespace storage

namespace IndexEintrag {
inline uint32_t GetNr(const uint8_t* entry) { return platform::LoadLE32(entry); }
inline void SetNr(uint8_t* entry, uint32_t v) { platform::StoreLE32(entry, v); }
}  // namespace IndexEintrag

// Accessors of a cluster held in a buffer (at least S bytes).
namespace IndexCluster {
inline uint32_t Next(const uint8_t* c) { return platform::LoadLE32(c + 0); }
inline uint32_t Prev(const uint8_t* c) { return platform::LoadLE32(c + 4); }
inline uint32_t Parent(const uint8_t* c) { return platform::LoadLE32(c + 8); }
inline uint8_t PosInParent(const uint8_t* c) { return c[12]; }
inline uint8_t Level(const uint8_t* c) { return c[13]; }
inline uint8_t Count(const uint8_t* c) { return c[14]; }
inline void SetNext(uint8_t* c, uint32_t v) { platform::StoreLE32(c + 0, v); }
inline void SetPrev(uint8_t* c, uint32_t v) { platform::StoreLE32(c + 4, v); }
inline void SetParent(uint8_t* c, uint32_t v) { platform::StoreLE32(c + 8, v); }
inline void SetPosInParent(uint8_t* c, uint8_t v) { c[12] = v; }
inline void SetLevel(uint8_t* c, uint8_t v) { c[13] = v; }
inline void SetCount(uint8_t* c, uint8_t v) { c[14] = v; }
// Entry i (0..63) for a key length k.
inline uint8_t* Entry(uint8_t* c, uint32_t i, uint32_t k) { return c + storage::kIdxNodeHeader + i * (k + 4); }
inline const uint8_t* Entry(const uint8_t* c, uint32_t i, uint32_t k)
{
    return c + storage::kIdxNodeHeader + i * (k + 4);
}
inline uint32_t Nr(const uint8_t* c, uint32_t i, uint32_t k) { return IndexEintrag::GetNr(Entry(c, i, k)); }
inline const uint8_t* Key(const uint8_t* c, uint32_t i, uint32_t k) { return Entry(c, i, k) + 4; }
// Copies the key of entry i.
void GetKey(const uint8_t* cluster, uint32_t i, uint32_t k, uint8_t* dest);
// Stores the current index's K bytes as the key of entry i. Entry 64 or more,
// or a key that would end beyond the 5376 bytes of the entry area: error 154
// (slot, key length) first; the key is stored only when it lies inside the
// 5391-byte work buffer.
void PutKey(uint8_t* cluster, const uint8_t* source, uint32_t i, const CallCodeRec& ctx);
}  // namespace IndexCluster

namespace storage {

// The process-wide current-index context.
struct IndexContext {
    IndexDeskriptor* idx = nullptr;
    uint32_t k = 0;          // stored key length K
    uint32_t entrySize = 0;  // K + 4
    uint32_t s = 0;          // cluster size S
    uint32_t sMinus35 = 0;   // cluster n lies at n * S - (S - 35)
    uint8_t valid = 0;       // the header's key length fits (1..80, compare length within it)
    // Searching.
    uint32_t copyLength = 0;     // bytes of a key copied into the current key
    uint32_t compareLength = 0;  // bytes compared
    uint32_t slot = 0;           // stop point in the node searched last
    int lastCompare = 0;         // result of the last comparison
    uint8_t pastEnd = 0;         // the search key is greater than every key
    uint32_t checkFailures = 0;  // failed checks of node data so far (an operation compares)
};
IndexContext& CurrentIndexContext();
// The index the current context works on.
inline IndexDeskriptor& ContextIndex() { return *CurrentIndexContext().idx; }

// The three cluster work buffers.
struct IndexWorkBuffers {
    alignas(8) uint8_t search[kIdxMaxCluster];
    alignas(8) uint8_t node[kIdxMaxCluster];
    alignas(8) uint8_t second[kIdxMaxCluster];
};
IndexWorkBuffers& IdxBuffers();
// The context back to none and the buffers zeroed (tests).
void ResetIndexGlobals();

}  // namespace storage

// Publishes an index as the current one for its lifetime and keeps its image
// usable; the destructor restores the outer index. When the image cannot be
// made usable the process ends (fatal exit).
class IdxKontextObj {
public:
    IdxKontextObj(IndexDeskriptor& idx, const CallCodeRec& ctx);
    ~IdxKontextObj();
    IdxKontextObj(const IdxKontextObj&) = delete;
    IdxKontextObj& operator=(const IdxKontextObj&) = delete;

private:
    storage::IndexContext saved_;
    storage::ImageUse image_;
};

namespace storage {

// Sets the key lengths of a defined index from the definition's key length L
// and its M flag (running number): compare length L, K = L + 4 with M, else L,
// the counter flag, S and the growth reserve 2 * S. A K above 80 (or an L of
// 0) is refused with error 564 (name, K) and false; nothing is changed.
bool IdxSub_SetzeSchluessel(IndexDeskriptor& idx, uint32_t keyLength, bool counter, const CallCodeRec& ctx);

}  // namespace storage

// Writes `length` bytes at `offset` into the index file and its image.
//  - trace "PutIndex"; sets the unflushed flag;
//  - deferred writes: the dirty flag, no file write; memory-only: no file write;
//    inside an IndexWriteBatch of the file: the range is noted and written at
//    the batch's finish; otherwise the ranges held for the file (HoldIndexWrites)
//    are written first, then position (298, OS text, offset), write (281, OS text), short
//    write (282: asked, written, name); all obey the silent flag; false with
//    the image and the known size unchanged; the index is marked damaged;
//  - a range that would end beyond 2 GiB: error 546 (name, offset, length), false;
//  - the image grows to the end plus the growth reserve; when it cannot,
//    internal error 26 and the process ends;
//  - the known size of the caller's slot rises to the end; length 0 sets it to
//    the offset (the file keeps its length) and cuts the changed-range list;
//  - every changed run of bytes goes to AddBereichsDaten (runs join across one
//    or two equal bytes).
bool PutIndex(storage::FilePart& fp, const void* data, uint32_t offset, uint32_t length, const CallCodeRec& ctx);

namespace storage {

// The file writes of one tree change gathered: while a batch is open for an
// index file, PutIndex changes the image and notes the range; Finish writes each
// noted range once, joined where they touch or overlap, in offset order, so a
// node changed several times by one insert or removal reaches the file in one
// write. The batch opens after IndexBeginChange (the marker 0 is written and,
// under "flush" durability, flushed before any change) and finishes before the
// tree call returns, so what the call reports done is in the file when it
// returns. A failed write at the finish is reported as PutIndex reports it (298,
// 281, 282) and marks the index damaged; the image then holds the whole change
// and the next open rebuilds the index. The destructor finishes a batch that was
// not finished (a call that gives up midway writes what it changed). One batch
// at a time; deferred and memory-only files are not batched. Within a held
// write access the ranges are kept instead (HoldIndexWrites below).
class IndexWriteBatch {
public:
    IndexWriteBatch(IndexDeskriptor& idx, const CallCodeRec& ctx);
    ~IndexWriteBatch();
    IndexWriteBatch(const IndexWriteBatch&) = delete;
    IndexWriteBatch& operator=(const IndexWriteBatch&) = delete;

    // Writes the noted ranges; false after a failed write (reported).
    bool Finish();

private:
    IndexDeskriptor& idx_;
    CallCodeRec ctx_;
    bool open_ = false;
};

}  // namespace storage

namespace storage {

// Index writes held for the length of a held write access. While a table holds
// its write access no other process reads its files (a local multi-user table
// holds the exclusive range, a single-user table is open in no other process),
// and from the first change on the marker byte on the disk is 0. So the node
// writes of inserts and removals need not reach the file within each call:
// after HoldIndexWrites, every IndexWriteBatch of the file keeps its ranges, and
// they are written from the image (joined, in offset order) by
// WriteHeldIndexWrites: at the header write that ends the access (before its
// flush and marker 13), before any other write to the file, before a
// transaction or a rebuild starts, before the region lock is released or
// lowered, at the close, and whenever the joined ranges pass 16 MiB. The records
// themselves are still written within each call; a process that dies with
// writes held leaves marker 0, and the next open rebuilds the index from the
// records. Deferred and memory-only files are not held.
void HoldIndexWrites(IndexDeskriptor& idx);
// Writes the held ranges; with stop the file's writes are no longer held. False
// after a failed write (reported as PutIndex reports it; the index is marked
// damaged, so the header write stores marker 0 and the next open rebuilds it).
bool WriteHeldIndexWrites(IndexDeskriptor& idx, bool stop, const CallCodeRec& ctx);
// Whether the file's writes are held (tests).
bool IndexWritesHeld(const IndexDeskriptor& idx);
// Forgets what is held for the index file, or for every file with null, without
// writing it: for a table whose access state is forgotten, after its access
// ended (nothing is held then) or when its process is taken as dead (tests).
void ForgetHeldIndexWrites(const FilePart* file);

}  // namespace storage

// Copies the first 35 bytes of the image into the destination. A known size
// below 35: copies what there is, error 253 (name, 0, 35, known size, allocated
// size; silent), false.
bool IndexSub_GetIndex(storage::FilePart& fp, uint8_t* dest, const CallCodeRec& ctx);

namespace storage {

// The number of whole clusters the current index's file holds (known size).
uint32_t IdxClusterCount(const CallCodeRec& ctx);

}  // namespace storage

// Cluster n of the current index: copied into a work buffer (GetClu), or its
// address in the image (valid until the image moves). Both refuse a cluster
// that does not lie whole within the known size and the image: GetClu with
// error 204 (name, offset, S, known size, allocated size; silent) and false,
// GetCluReadOnly with null.
bool GetClu(uint8_t* buffer, uint32_t n, const CallCodeRec& ctx);
const uint8_t* GetCluReadOnly(uint32_t n, const CallCodeRec& ctx);

namespace storage {

// Cluster n of the current index with its data checked (see the top): a leaf
// or inner node of `level` (any level in use with kAnyLevel). Null after a
// failed check (reported; the index is marked damaged).
inline constexpr int kAnyLevel = -1;
const uint8_t* CheckedNode(uint32_t n, int level, const CallCodeRec& ctx);
// The same, copied into a buffer.
bool ReadNode(uint8_t* buffer, uint32_t n, int level, const CallCodeRec& ctx);
// Reports a failed check of cluster n (error 162 once per index) and marks the
// current index damaged. Always false.
bool IdxCheckFailed(uint32_t n, const char* what, const CallCodeRec& ctx);

}  // namespace storage

// Writes cluster n from a buffer: inside the known size its header and the
// first `count` entries, at or beyond it the whole cluster.
bool PutClu(const uint8_t* buffer, uint32_t n, uint32_t count, const CallCodeRec& ctx);
// Writes the next or prev field of cluster n.
bool PutCluNext(uint32_t n, uint32_t value, const CallCodeRec& ctx);
bool PutCluPrev(uint32_t n, uint32_t value, const CallCodeRec& ctx);
namespace storage {

// Writes the parent and position fields of cluster n (a header-only write).
bool PutCluParent(uint32_t n, uint32_t parent, uint8_t position, const CallCodeRec& ctx);

// Before the first change of an access: the file's marker byte becomes 0 (the
// descriptor remembers it); under "flush" durability the marker is flushed (a
// failed flush is told as a failed write of the file, 281 with the OS text).
// False when that write or flush failed; the change must not start then.
bool IndexBeginChange(const CallCodeRec& ctx);

// IndexBeginChange for a set of indexes that are all about to change: each
// marker 0 is written (indexes already marked and memory-only ones are left
// alone), then, under "flush" durability, the markers are flushed together, and
// only an index whose flush worked counts as marked. False when a write or a
// flush failed (an index whose flush failed is marked damaged; its flush is told
// as a failed write of the file, 281 with the OS text); the change must not
// start then.
bool IndexBeginChanges(std::span<IndexDeskriptor* const> set, const CallCodeRec& ctx);

// The header write at the end of an access: marker 13, or 0 when the damaged
// flag is set; the data file header's creation date and time and change
// counter; 35 bytes with PutIndex (not for a memory-only index) after a flush
// of the body when the durability is "flush"; header-changed flag cleared. The
// header write is not flushed: a header lost in a crash leaves a marker or a
// data counter that makes the next open rebuild the index. A failed flush of
// the body writes no header and is told as a failed write of the file (281).
bool IndexSub_SchreibeKopf(IndexDeskriptor& idx, const DTAKopf& dataKopf, const CallCodeRec& ctx);

// IndexSub_SchreibeKopf for the indexes of a table at the end of its access,
// with the data file's flush (when `data` is given): the writes held back go
// to each file first, then the data file and every body that needs it are
// flushed together, and only then are the headers written; an index whose body
// did not reach the disk keeps its flags, as a failed header write does.
// When the data file's flush failed no header is written to a file, so every
// marker on the disk stays 0 until a later access end brings the records to the
// disk. A failed flush is told as a failed write of its file: 105 (OS text) for
// the data file, 281 (OS text) for an index file; both obey the silent flag.
struct HeadersFlushed {
    bool data = true;    // the data file reached the disk (or was not given)
    bool bodies = true;  // every index body that needed a flush reached it
};
HeadersFlushed IndexSub_SchreibeKoepfe(std::span<IndexDeskriptor* const> set, FilePart* data, const DTAKopf& dataKopf,
                                       const CallCodeRec& ctx);

// The current index's stored key length and the comparison of two keys over n
// bytes as unsigned bytes.
inline int IdxCompare(const uint8_t* a, const uint8_t* b, uint32_t n) { return n ? std::memcmp(a, b, n) : 0; }

// Trace message naming a primitive when the index's trace bits 2 or 3 are set.
void IdxTrace(const IndexDeskriptor& idx, const char* name, const CallCodeRec& ctx, uint16_t code);

}  // namespace storage
