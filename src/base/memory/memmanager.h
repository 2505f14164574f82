// The memory manager: one reserved arena, committed in steps, in which every
// large buffer of the system lives as a block described by a PtrRec.
//
// Owners reach their block through the record or through a pointer variable of
// their own that the manager rewrites on every placement, move, flush (null) and
// free (null). A pointer copied out of either is valid only until the next call
// that may allocate: blocks move to close gaps, to grow, and when room is made.
// Code that keeps raw pointers pins the block (CPtrRecFixObj); code that touches
// a block that may be flushed to the page file holds a use guard (CPtrRecUseObj),
// both in base/memory/pagefile.h.
//
// The process has one manager (TheMemManager). Tests may install a manager of
// their own with small limits (ScopedMemManager) and switch on the move-stress
// mode, in which every allocation moves every movable block and vacated space is
// poisoned for AddressSanitizer, so that a pointer kept across an allocation is
// caught at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/callcode/callcode.h"
#include "base/memory/livetable.h"
#include "base/strings/cstr.h"
#include "platform/files/file.h"

namespace base {

// Flags of a block record.
enum PtrRecFlags : uint16_t {
    kPtrPinned = 0x01,             // never moved
    kPtrHoldsRecords = 0x02,       // contains PtrRec records that move with it
    kPtrFlushable = 0x04,          // may be written to the page file
    kPtrFlushed = 0x08,            // contents are in the page file
    kPtrInUse = 0x10,              // a use guard holds it
    kPtrResident = 0x20,           // a use guard does not make it flushable on release
    kPtrByKey = 0x40,              // the record lives inside another managed block
    kPtrExempt = 0x80,             // the destructor leaves the block alone
    kPtrCompactCandidate = 0x100,  // packed to the bottom by CompactMarked
};

// The owner's pointer variable of a block: a variable of any pointer type `T*`
// that the manager sets to the block's data (or null) whenever the block is
// placed, moved, flushed or freed. The variable is written as the `T*` it is, never
// through a `void*` that aliases it. Empty: no variable.
class OwnerVar {
public:
    OwnerVar() = default;
    OwnerVar(std::nullptr_t) {}
    template <class T>
    OwnerVar(T** var) : var_(var), access_(var ? &AccessAs<T> : nullptr)
    {
    }

    explicit operator bool() const { return var_ != nullptr; }
    bool operator==(const OwnerVar& other) const { return var_ == other.var_; }
    // Sets the variable to the block's data (nothing without a variable).
    void Set(uint8_t* data) const
    {
        if (access_)
            access_(var_, data, true);
    }
    // What the variable holds now (null without a variable).
    const void* Value() const { return access_ ? access_(var_, nullptr, false) : nullptr; }

private:
    // Sets the variable (set) or reads it; one function, so that the record
    // keeps two words for its owner's variable.
    template <class T>
    static const void* AccessAs(void* var, uint8_t* data, bool set)
    {
        if (set) {
            *static_cast<T**>(var) = reinterpret_cast<T*>(data);
            return nullptr;
        }
        return *static_cast<T* const*>(var);
    }

    void* var_ = nullptr;
    const void* (*access_)(void*, uint8_t*, bool) = nullptr;
};

}  // namespace base

// The record by which the manager knows a block. It must not be copied: its self
// pointer tells the manager's checks when it was.
struct PtrRec {
    static constexpr int kNameLen = 50;

    // What every allocation, resize and free reads or writes comes first, so
    // that a call touches one or two cache lines of the record, not three.
    PtrRec* self = nullptr;
    uint8_t* data = nullptr;  // null without a block and while flushed
    uint32_t size = 0;        // multiple of 8 once placed; kept while flushed
    uint32_t reserve = 0;     // growth reserve a placement may grant
    // The slot of its region's array in which the live table last saw this
    // block: the table's own hint, checked before use.
    uint32_t liveSlot = 0;
    uint16_t flags = 0;
    uint64_t callCode = 0;
    base::OwnerVar owner = {};  // the owner's pointer variable, or null
    uint64_t posKey = 0;        // page-file position (flushed) or search key (live)
    uint64_t lastUse = 0;       // use tick; smaller is older
    uint32_t tableIndex = 0;    // position in the flushed table while flushed; a live
                                // block's position: CMemManager::IndexOf
    char name[kNameLen] = {};

    PtrRec() { self = this; }
    explicit PtrRec(const char* n) { Init(n); }
    ~PtrRec();
    PtrRec(const PtrRec&) = delete;
    PtrRec& operator=(const PtrRec&) = delete;

    // Self pointer = own address, everything else zero.
    void Reset();
    // Reset and set the name (a longer name keeps its last 49 characters).
    void Init(const char* n);
    void SetName(const char* n);
    // Clears the description: flags, call code, owner's variable, keys, use
    // tick, table position and name.
    void ClearDescription();

    bool HasBlock() const { return data != nullptr; }
    bool IsFlushed() const { return (flags & base::kPtrFlushed) != 0; }
};

namespace base {

// Limits and steps of an arena. The defaults are those of the process's manager;
// tests build managers with small values.
struct MemLimits {
    // Address space to reserve; at most kMaxReserved (the live table keeps
    // 32-bit offsets into the arena).
    uint64_t reserved = 1'800'000'000;
    uint64_t defaultFirstCommit = 400'000'000;
    uint64_t minSize = 300'000'000;           // smallest first commit and reserve
    uint64_t reserveStep = 10'000'000;        // a failed reserve retries this much smaller
    uint64_t commitStep = 20'000'000;         // the commit grows in these steps
    uint32_t maxBlocks = 150'000;             // live and flushed table size
    uint32_t shrinkSlack = 20'000;            // a shrink by less keeps the block
    uint64_t usedBytesNoteStep = 20'000'000;  // "RAM_UsedBytes" is written past this
    uint32_t usedBlocksNoteStep = 100;        // "RAM_UsedBlocks" likewise
    uint32_t startThreshold = 5'000;          // Besorgeplatz's first gap threshold

    static constexpr uint64_t kMaxReserved = 0xFFFF'0000ull;
};

// Result of Besorgeplatz.
enum BesorgeResult : int { kRoomNone = 0, kRoomAtEnd = 1, kRoomInGap = 2 };
enum BesorgeMode : int { kBesorgeNew = 0, kBesorgeResize1 = 1, kBesorgeResize2 = 2 };

}  // namespace base

class CMemManager {
public:
    // Blocks from this size on may be sparse: their pages are backed only where
    // written (moves into never-written memory skip the all-zero pages, and no
    // page is backed ahead of them).
    static constexpr uint32_t kSparseBlock = 64 * 1024;

    explicit CMemManager(const base::MemLimits& limits = base::MemLimits());
    ~CMemManager();  // releases the arena and removes the page file (test managers)
    CMemManager(const CMemManager&) = delete;
    CMemManager& operator=(const CMemManager&) = delete;

    // --- Allocation -------------------------------------------------------
    // Allocates a block for a record without one, or resizes the record's block.
    // True on success with the data pointer in the record and the owner's
    // variable. noWait: fail quietly instead of making room.
    bool Alloc(PtrRec* rec, uint32_t size, int mode, const CallCodeRec* ctx, const char* name, base::OwnerVar owner,
               bool noWait = false);
    // Alloc, then the bytes beyond the old size are zeroed; those below
    // `filledByCaller` are left as they come, for a caller that writes them at once.
    bool AllocZeroed(PtrRec* rec, uint32_t size, int mode, const CallCodeRec* ctx, const char* name,
                     base::OwnerVar owner, uint32_t filledByCaller = 0);
    bool AllocZeroedWithCode(PtrRec* rec, uint32_t size, int mode, uint64_t code, int32_t slot, int32_t passAlong,
                             const char* name, base::OwnerVar owner);
    // Frees the block (live or flushed). keepDescription: the owner's variable
    // field, name and the rest stay in the record.
    bool FreeRec(PtrRec* rec, const CallCodeRec& ctx, bool keepDescription);
    bool Free(PtrRec* rec, uint64_t code, int32_t slot, int32_t passAlong, bool keepDescription = false);
    // Sets the block mode (flags of the mode table); the in-use and exempt flags stay.
    void SetFlags(PtrRec* rec, int mode);
    // SetFlags leaves the flushable count and bytes alone: a caller that makes an
    // allocated block flushable adds it to them here (one block and its size).
    void CountFlushable(const PtrRec* rec) { AddFlushable(rec); }
    // Packs the compaction candidates to the bottom of the arena.
    void CompactMarked(const CallCodeRec& ctx);

    // --- Page file (base/memory/pagefile.cpp) ------------------------------------
    bool FlushMemory(PtrRec* rec, uint64_t code, int32_t slot, int32_t passAlong);
    void FreeFlushedPtr(PtrRec* rec, uint64_t code);
    uint64_t NewKey(PtrRec* rec);
    PtrRec* FindByKey(uint64_t key, bool clearKey, uint32_t index);
    void RegisterBlock(PtrRec* rec);
    // Where the page file goes (a folder ending in a separator, host or system
    // path); empty: the work folder.
    void SetPageFileFolder(const char* folder);
    const char* PageFileName() const { return pageFileName_.GetText(); }
    bool PageFileOpen() const { return pageFile_ != platform::kInvalidFileHandle; }
    // Closes the page file and removes it.
    void ClosePageFile();

    // --- Making room, resizing, moving (base/memory/besorgeplatz.cpp) ------------
    int Besorgeplatz(uint64_t need, PtrRec* rec, int mode, uint32_t* outIndex, PtrRec* resized, uint64_t* largestGap,
                     const CallCodeRec& ctx);
    // rec: the block at *index when the caller has it (saves finding it again).
    // After a move of the block itself *index is LiveTable::kNone (its position
    // is worked out only when asked: IndexOf).
    // found: a cursor at rec's entry that the caller has just taken, with no
    // change of the table since (saves finding it a second time).
    bool TesteReAlloc(uint32_t* index, uint32_t s, uint32_t r, const CallCodeRec& ctx, PtrRec* rec = nullptr,
                      const base::LiveTable::Cursor* found = nullptr);
    // Moves a block (overlap-safe) and keeps the table in address order. A pinned
    // block is refused unless allowPinned (its owner's own resize).
    bool CopyPtr(uint32_t index, uint8_t* to, const CallCodeRec& ctx, bool allowPinned = false);
    bool CopyPtr_Disjoint(uint32_t index, uint8_t* to, const CallCodeRec& ctx);

    // --- Checked memory operations -----------------------------------------
    bool MemSetChecked(void* dest, uint32_t len, const PtrRec* rec, const CallCodeRec& ctx);
    bool MemCopyChecked(void* dest, const void* src, uint32_t len, const PtrRec* destRec, const PtrRec* srcRec,
                        const CallCodeRec& ctx);
    int MemCompareChecked(const void* a, const void* b, uint32_t len, const PtrRec* rec, const CallCodeRec& ctx);

    // --- Statistics and state ----------------------------------------------
    void StatisticsText(CStr2000& text, int32_t slot) const;
    uint8_t* Base() const { return base_; }
    uint64_t Reserved() const { return reserved_; }
    uint64_t Committed() const { return committed_; }
    uint64_t Used() const { return used_; }
    uint64_t Occupied() const { return occupied_; }
    uint64_t MaxUsed() const { return maxUsed_; }
    uint64_t ZeroMark() const { return zeroMark_; }
    uint32_t BiggestBlock() const { return biggestBlock_; }
    uint32_t LiveCount() const { return live_.Size(); }
    // The live block at position i in address order (null beyond the end).
    PtrRec* LiveAt(uint32_t i) const { return live_.At(i); }
    // The position of a live block in address order, computed when asked;
    // LiveTable::kNone when rec is not the live-table entry of its block.
    uint32_t IndexOf(const PtrRec* rec) const { return rec->data ? live_.IndexOf(rec) : base::LiveTable::kNone; }
    // The live table's own bookkeeping checked (tests); empty when sound.
    std::string CheckLiveTable() const { return live_.CheckStructure(); }
    uint32_t FlushedCount() const { return static_cast<uint32_t>(flushed_.size()); }
    PtrRec* FlushedAt(uint32_t i) const { return i < flushed_.size() ? flushed_[i] : nullptr; }
    uint64_t FlushedBytes() const { return flushedBytes_; }
    uint64_t PageFileSize() const { return pageFileSize_; }
    uint32_t FlushableCount() const { return flushableCount_; }
    uint64_t FlushableBytes() const { return flushableBytes_; }
    // The first-gap hint: no block before this position has a gap before it. It
    // is the position of the first gap, found in the table when asked (the live
    // count when there is none).
    uint32_t GapHint() const
    {
        const uint32_t k = live_.FirstGap(0, 1, base_);
        return k == base::LiveTable::kNone ? LiveCount() : k;
    }
    uint32_t Tick() const { return tick_; }
    const base::MemLimits& Limits() const { return limits_; }
    // Non-zero while MemAlloc, MemFree or CompactMarked runs.
    uint8_t Busy() const { return busy_; }
    uint8_t* BusyByte() { return &busy_; }

    // The settings location of the usage keys (file name, section).
    void SetSettingsLocation(const char* iniFile, const char* section);
    uint64_t RememberedUsedBytes() const { return ramUsedBytes_; }
    uint64_t RememberedUsedBlocks() const { return ramUsedBlocks_; }

    // Move-stress mode: after every allocation every movable block is moved.
    void SetMoveStress(bool on) { moveStress_ = on; }
    bool MoveStress() const { return moveStress_; }

    // Arena set-up; run by the first allocation.
    bool InitArena(const CallCodeRec& ctx);
    // Grows the commit for room of n bytes; false when the commit failed.
    bool ReAlloc(uint64_t n, const CallCodeRec& ctx);

private:
    friend class CPtrRecUseObj;
    friend class CPtrRecFixObj;

    bool MemAllocCore(PtrRec* rec, uint32_t s, int mode, const CallCodeRec& ctx, bool noWait);
    bool Resize(PtrRec* rec, uint32_t s, const CallCodeRec& ctx);
    // next: a cursor of the block that will follow it, when known.
    void InsertBlock(PtrRec* rec, uint8_t* at, uint32_t index, uint32_t s, uint32_t extra, int mode,
                     const CallCodeRec& ctx, const base::LiveTable::Cursor* next = nullptr);
    void FailMessage(PtrRec* rec, uint32_t size, bool hadBlock, bool advice, const CallCodeRec& ctx);
    // Checks the used end against the live bytes and the last block's end; a
    // mismatch is reported (ReportUsed).
    void CheckUsed(const char* assert1, const char* assert2, const CallCodeRec& ctx)
    {
        if (used_ < occupied_ || used_ != (live_.Empty() ? 0 : static_cast<uint64_t>(live_.LastEnd() - base_)))
            ReportUsed(assert1, assert2, ctx);
    }
    void ReportUsed(const char* assert1, const char* assert2, const CallCodeRec& ctx);
    void NoteUsage(const CallCodeRec& ctx);
    void StressMoves(const CallCodeRec& ctx);
    uint8_t* EndOf(uint32_t i) const
    {
        const PtrRec* r = live_.At(i);
        return r->data + r->size;
    }
    uint8_t* PrevEnd(uint32_t i) const { return i == 0 ? base_ : EndOf(i - 1); }
    uint8_t* CommitEnd() const { return base_ + committed_; }
    uint8_t* UsedEnd() const { return base_ + used_; }
    void RecomputeUsed();
    // Raises the zero mark to cover bytes up to `end`.
    void Written(const uint8_t* end)
    {
        const uint64_t off = static_cast<uint64_t>(end - base_);
        if (off > zeroMark_)
            zeroMark_ = off;
    }
    // Called before a block at [at, end) is first written: the system backs the
    // pages a stretch ahead in one go (PrefaultAhead) instead of one fault per
    // page as they are written. Blocks of kSparseBlock bytes and more are left to
    // their writes: their pages that are never written are never backed.
    void Reaching(const uint8_t* at, const uint8_t* end)
    {
        if (static_cast<uint64_t>(end - base_) > prefaulted_ && static_cast<uint64_t>(end - at) < kSparseBlock)
            PrefaultAhead(end);
    }
    void PrefaultAhead(const uint8_t* end);
    // The block of rec grew from `from` bytes (or was placed: 0): for a zeroed
    // allocation the new bytes are cleared where they lie below the mark; then
    // the mark covers the block.
    void Grown(const PtrRec* rec, uint32_t from);
    // Moves the block at index i to `to`, fixing records inside it, and puts its
    // table entry back in address order. Returns its new index.
    uint32_t MoveBlock(uint32_t i, uint8_t* to) { return MoveRec(live_.At(i), to, nullptr, true); }
    // The same for a record; its new index is worked out only when `position`
    // is set (0 is returned otherwise). newSize: a block that moves to grow takes
    // its table entry at that size at once (its record's size becomes it; the
    // old size is what is copied).
    uint32_t MoveRec(PtrRec* r, uint8_t* to, const base::LiveTable::Cursor* next = nullptr, bool position = false,
                     uint32_t newSize = 0);
    bool MovableForRoom(const PtrRec* r) const { return !(r->flags & (base::kPtrPinned | base::kPtrHoldsRecords)); }
    void AddFlushable(const PtrRec* r)
    {
        if (r->size) {
            flushableCount_++;
            flushableBytes_ += r->size;
        }
    }
    void SubFlushable(const PtrRec* r)
    {
        if (r->size) {
            flushableCount_--;
            flushableBytes_ -= r->size;
        }
    }
    bool OpenPageFile(const CallCodeRec& ctx);
    void CloseUpFlushedTable();
    void Rebase(uint8_t* oldBase, uint8_t* newBase);
    // True when the gaps that arose since the last packing reach the live bytes
    // (and twice a request of s bytes): then PackDown is worth its copying.
    bool GapsWorthPacking(uint64_t s);
    // Moves the movable blocks down over the gaps between them.
    void PackDown();
    // TesteReAlloc's steps: the block, its size before, the size it needs (s) and
    // the reserve it would like on top (r), its position (kNone until worked
    // out), its cursor and the one of the block after it (invalid for the last).
    struct ReAllocJob {
        PtrRec* b;
        uint32_t old;
        uint32_t s;
        uint32_t r;
        uint32_t i;
        base::LiveTable::Cursor at;
        base::LiveTable::Cursor after;
        const CallCodeRec& ctx;
    };
    // Grows where it stands, into the room behind it.
    bool GrowInPlace(ReAllocJob& job);
    // Moving the block itself costs its size (half again for one holding records).
    uint64_t ReAllocSelfCost(const ReAllocJob& job) const;
    // The cost of moving the blocks after it out of the way (kInfiniteCost when
    // they cannot or it would not pay); taken: how many, smallest: the smallest.
    uint64_t FollowersCost(const ReAllocJob& job, uint32_t* taken, uint32_t* smallest);
    // Moves those followers into gaps elsewhere (all or none; moved tells) and
    // grows the block in place when that made room.
    bool MoveFollowersAway(ReAllocJob& job, uint32_t taken, uint32_t smallest, bool* moved);
    // Moves the block itself to where it fits and grows it there.
    bool MoveBlockGrown(ReAllocJob& job, bool followersMoved);
    void ReAllocInPlace(ReAllocJob& job, uint32_t newSize);
    void ReAllocMoved(ReAllocJob& job, uint8_t* to, const base::LiveTable::Cursor* next, uint64_t newSize);
    void ReAllocGrown(ReAllocJob& job, uint32_t before, bool moved);
    // Besorgeplatz helpers.
    bool CompactPass(uint64_t need, PtrRec* resized, uint64_t missing, uint32_t threshold, uint32_t* outIndex,
                     int* result, bool* moved);

    base::MemLimits limits_;
    uint8_t* base_ = nullptr;
    uint64_t reserved_ = 0;
    uint64_t committed_ = 0;
    uint64_t used_ = 0;
    uint64_t occupied_ = 0;
    uint64_t maxUsed_ = 0;
    // The zero mark: the highest arena offset ever handed out or written by a
    // move. Committed memory above it has never been touched and is still zero,
    // so a zeroed allocation clears only what lies below it.
    uint64_t zeroMark_ = 0;
    // The arena offset up to which the system has been asked to back the pages
    // ahead of their first write (all ones once the host has refused).
    uint64_t prefaulted_ = 0;
    // The record of the zeroed allocation running, and from and up to where its
    // block must read as zero.
    const PtrRec* zeroRec_ = nullptr;
    uint32_t zeroFrom_ = 0;
    uint32_t zeroUpTo_ = 0;
    // The gaps left after the last packing (those before blocks that stay).
    uint64_t gapsAfterPack_ = 0;
    uint32_t biggestBlock_ = 0;
    uint64_t ramUsedBytes_ = 0;
    uint64_t ramUsedBlocks_ = 0;
    base::LiveTable live_;
    std::vector<PtrRec*> flushed_;
    uint32_t flushableCount_ = 0;
    uint64_t flushableBytes_ = 0;
    uint64_t keyCounter_ = 0;
    uint32_t tick_ = 0;
    uint8_t busy_ = 0;
    CStr200 iniFile_;
    CStr200 iniSection_;
    bool moveStress_ = false;
    bool inStress_ = false;
    // Page file.
    platform::FileHandle pageFile_ = platform::kInvalidFileHandle;
    CStr200 pageFolder_;
    CStr200 pageFileName_;
    uint64_t pageFileSize_ = 0;
    uint64_t flushedBytes_ = 0;
    bool readBackNote_ = false;
    uint32_t readBackIndex_ = 0;
};

namespace base {

// memmove for a block move whose target may reach memory that was never written
// (from `clean` on, which reads as zero). There, the target's pages whose source
// bytes are all zero are left unwritten, so the system need not supply them; the
// target still reads as the source did. Overlapping ranges are moved as memmove
// does.
void MoveIntoClean(uint8_t* to, const uint8_t* from, size_t n, const uint8_t* clean);

namespace detail {
// The manager in charge once known (null until the process's manager is built
// or a test installs one), and the slow way that builds the process's manager.
extern CMemManager* g_inCharge;
CMemManager& FirstManager();
}  // namespace detail

// The manager in charge: the process's one manager, or one a test installed.
inline CMemManager& TheMemManager()
{
    CMemManager* m = detail::g_inCharge;
    return m ? *m : detail::FirstManager();
}
// Installs a manager (null: the process's own) and returns the one before.
CMemManager* SetMemManagerForTests(CMemManager* mm);

// A manager of a test's own, installed for its lifetime.
class ScopedMemManager {
public:
    explicit ScopedMemManager(const MemLimits& limits) : mm_(limits) { prev_ = SetMemManagerForTests(&mm_); }
    ~ScopedMemManager() { SetMemManagerForTests(prev_); }
    CMemManager* operator->() { return &mm_; }
    const CMemManager* operator->() const { return &mm_; }
    CMemManager& get() { return mm_; }

private:
    CMemManager mm_;
    CMemManager* prev_;
};

}  // namespace base

// The global forms on the manager in charge.
bool MemAlloc(PtrRec* rec, uint32_t size, int mode, CallCodeRec ctx, const char* name, base::OwnerVar owner);
bool AllocBlock(PtrRec* rec, uint32_t size, int mode, uint64_t code, int32_t slot, int32_t passAlong, const char* name,
                base::OwnerVar owner);
bool MemFree(PtrRec* rec, CallCodeRec ctx, bool keepDescription = false);
void SetFlags(PtrRec* rec, int mode);
bool MemSetChecked(void* dest, uint32_t len, const PtrRec* rec, CallCodeRec ctx);
bool MemCopyChecked(void* dest, const void* src, uint32_t len, const PtrRec* destRec, const PtrRec* srcRec,
                    CallCodeRec ctx);
int MemCompareChecked(const void* a, const void* b, uint32_t len, const PtrRec* rec, CallCodeRec ctx);
