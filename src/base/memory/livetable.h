// The memory manager's live table: the live blocks in ascending address order.
//
// The address range is cut into regions of 2 KiB; each region keeps the blocks
// that start in it in a small array of its own (start and end as 32-bit offsets
// and the record side by side, 16 bytes), and the end of the last block before
// it. Above the regions stand flat levels of sixteen to one: the largest gap
// before a block of the region (its "room") and the number of blocks, and a
// bitmap of the regions that hold blocks. From these:
//  - a block's region is its address shifted, so finding, removing or resizing a
//    block searches one small array (from the slot it was last seen in,
//    PtrRec::liveSlot, a hint checked before use);
//  - a block's position is computed only when asked (IndexOf), so inserting or
//    removing a block rewrites nothing after it;
//  - the first gap of at least s bytes goes straight down the room levels, one
//    cache line of sixteen rooms per level; the block at a position, a block's
//    neighbours and the next or previous region with blocks take a few steps
//    per level.
// The gap before the table's first block counts as 0 in the rooms (it depends
// on the base a search is given).
// The table does not own the records; the manager tells it when a block starts,
// grows, shrinks, moves (remove and insert) or is re-based (Shift).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PtrRec;

namespace base {

class LiveTable {
public:
    static constexpr uint32_t kNone = ~0u;
    // The end before a region's first block when no block lies before it;
    // block offsets and ends stay below it.
    static constexpr uint32_t kNoPrevEnd = ~0u;

    // A block's start, end and record side by side, four to a cache line:
    // finding a block and reading its neighbour's end touches one or two
    // lines, and an insert or removal shifts 16 bytes per entry after it.
    struct alignas(16) Entry {
        uint32_t start;  // offsets from the origin
        uint32_t end;
        PtrRec* rec;
    };
    // The blocks that start in one region, in address order, and the end of
    // the last block before the region (kNoPrevEnd: there is none). An emptied region
    // keeps its array for the next blocks.
    struct Region {
        Entry* e = nullptr;
        uint16_t n = 0;
        uint16_t cap = 0;
        uint32_t prevEnd = kNoPrevEnd;
    };

    LiveTable();
    ~LiveTable();
    LiveTable(const LiveTable&) = delete;
    LiveTable& operator=(const LiveTable&) = delete;

    // Block addresses are kept as 32-bit offsets from an origin: the arena's
    // base, which the manager sets (its arena is below 4 GiB); a table used on
    // its own takes one 2 GiB below its first block. Every block must end
    // within 4 GiB above the origin.
    void SetOrigin(const uint8_t* origin);

    uint32_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    void Clear();

    // The record at position k (null when k >= Size()).
    PtrRec* At(uint32_t k) const;
    // The record whose block starts at `start`, or null.
    PtrRec* Find(const uint8_t* start) const;
    // The position of rec, found by its block's start; kNone when the entry at that
    // address is another record or there is none.
    uint32_t IndexOf(const PtrRec* rec) const;
    // The end of the last block (null when empty).
    uint8_t* LastEnd() const
    {
        if (last_ == kNone)
            return nullptr;
        const Region& g = regions_[last_];
        return reinterpret_cast<uint8_t*>(origin_ + g.e[g.n - 1].end);
    }

    class Cursor;
    // Adds a block at rec->data of rec->size bytes (it must overlap no other
    // block); returns its position. `next`: a cursor of the block that will
    // follow it, as FirstGap gives (checked before use; saves the search).
    // position = false: the position is not worked out (0 is returned).
    uint32_t Insert(PtrRec* rec, const Cursor* next = nullptr, bool position = true);
    // Removes the entry of rec (found by rec->data); returns the position it had,
    // kNone when it is not there.
    // position = false: 0 on success.
    uint32_t Erase(const PtrRec* rec, bool position = true);
    // rec->size changed in place.
    void Resized(const PtrRec* rec);
    // The entry of the block at `start` now names `now` (same block, the record
    // that describes it moved).
    void Replace(const uint8_t* start, PtrRec* now);
    // Every block moved by delta bytes (the arena got another base).
    void Shift(intptr_t delta);

    // The first position k >= from whose gap before it is at least s bytes (the
    // gap before position 0 starts at `base`); kNone when there is none.
    // When found, the gap is [*gapStart, *gapEnd) (the previous block's end and
    // the start of the block at k).
    // *next: a cursor at the block at k.
    // position = false: the position is not worked out (0 is returned when a
    // gap is found); the search then reads only the rooms along its path.
    uint32_t FirstGap(uint32_t from, uint64_t s, const uint8_t* base, uint8_t** gapStart = nullptr,
                      uint8_t** gapEnd = nullptr, Cursor* next = nullptr, bool position = true) const;

    // A position that walks the table in address order.
    class Cursor {
    public:
        bool Valid() const { return table_ != nullptr; }
        PtrRec* Get() const { return Here().rec; }
        uint8_t* Start() const { return reinterpret_cast<uint8_t*>(table_->origin_ + Here().start); }
        uint8_t* End() const { return reinterpret_cast<uint8_t*>(table_->origin_ + Here().end); }
        void Next();

    private:
        friend class LiveTable;
        const Entry& Here() const { return table_->regions_[region_ - table_->first_].e[slot_]; }
        const LiveTable* table_ = nullptr;
        uint32_t region_ = 0;  // the region's number from the origin
        uint32_t slot_ = 0;
        uintptr_t start_ = 0;  // the block's start when the cursor was made
    };
    // A cursor at position k (invalid when k >= Size()).
    Cursor At_(uint32_t k) const;
    // The position of a valid cursor's block.
    uint32_t PositionOf(const Cursor& c) const;
    // A cursor at rec's entry (invalid when rec is not the entry of its block).
    Cursor CursorOf(const PtrRec* rec) const;
    Cursor Begin() const { return At_(0); }
    // The end of the block before the cursor's block; `base` when it is the first.
    uint8_t* EndBefore(const Cursor& c, uint8_t* base) const;

    // Calls f(PtrRec*&) for every entry in address order; f may replace the
    // record pointer (not the block).
    template <class F>
    void ForEachEntry(F f)
    {
        for (Cursor c = Begin(); c.Valid(); c.Next())
            f(EntryRef(c));
    }

    // Checks the table's own bookkeeping (order, each region's blocks, the end
    // before it, the rooms, counts and bitmap above the regions); the first
    // fault found, empty when none. For tests.
    std::string CheckStructure() const;

private:
    static constexpr uint32_t kRegionShift = 11;    // 2 KiB
    static constexpr uint32_t kFan = 16;            // entries of a level per entry above
    static constexpr uint32_t kMaxEntries = 32768;  // of a region (blocks of 8 bytes: 256)

    // A level of the rooms or counts above the regions, padded to whole groups
    // of kFan and aligned to a cache line.
    class Level {
    public:
        Level() = default;
        explicit Level(uint32_t n);
        ~Level();
        Level(Level&& o) noexcept;
        Level& operator=(Level&& o) noexcept;
        uint32_t* v = nullptr;
        uint32_t n = 0;
    };

    PtrRec*& EntryRef(const Cursor& c);
    // The region (index into regions_) of the address `start` and its offset;
    // false when it lies outside the regions held.
    bool RegionOf(const uint8_t* start, uint32_t* region, uint32_t* offset) const
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(start);
        if (regions_.empty() || a < origin_ || a - origin_ >= kNoPrevEnd)
            return false;
        const uint32_t off = static_cast<uint32_t>(a - origin_);
        if ((off >> kRegionShift) < first_ || (off >> kRegionShift) - first_ >= regions_.size())
            return false;
        *region = (off >> kRegionShift) - first_;
        *offset = off;
        return true;
    }
    // The region and slot of the entry whose block starts at `start`; false
    // when there is none.
    bool EntryAt(const uint8_t* start, uint32_t* region, uint32_t* slot) const;
    // The region (index into regions_) and slot of rec's entry; false when rec
    // is not the entry of its block. The slot hint first, the address otherwise.
    bool Locate(const PtrRec* rec, uint32_t* region, uint32_t* slot) const;
    // The index of the region of an offset, making room for it.
    uint32_t RegionFor(uint32_t offset);
    // Rebuilds the arrays for regions [first, first + count) (they hold every
    // region that has blocks).
    void Rebuild(uint32_t first, uint32_t count);
    // The next region from r on with blocks, the last one up to r; kNone when
    // there is none.
    uint32_t NextUsed(uint32_t r) const;
    uint32_t PrevUsed(uint32_t r) const;
    void MarkUsed(uint32_t r, bool used);
    // Sets a region's room and the levels above it.
    void SetRoom(uint32_t r, uint32_t room);
    // The end before region r changed (~0: no block before it).
    void SetPrevEnd(uint32_t r, uint32_t prevEnd);
    // Adds delta to the counts above region r.
    void AddCount(uint32_t r, int32_t delta);
    // The first region from r on whose room is at least s (s > 0); kNone when none.
    uint32_t FirstRoomFrom(uint32_t r, uint32_t s) const;
    // The position of the entry at slot of region r.
    uint32_t Position(uint32_t r, uint32_t slot) const;
    Cursor MakeCursor(uint32_t r, uint32_t slot) const;
    uint32_t Local(const Cursor& c) const { return c.region_ - first_; }

    uint32_t size_ = 0;
    uintptr_t origin_ = 0;
    bool originSet_ = false;
    uint32_t first_ = 0;     // the number of the region at regions_[0]
    uint32_t last_ = kNone;  // the index of the last region with blocks
    std::vector<Region> regions_;
    std::vector<Level> rooms_;                 // [0]: each region's room; above: the largest of kFan below
    std::vector<Level> counts_;                // [k >= 1]: the blocks below each entry ([0] unused)
    std::vector<std::vector<uint64_t>> used_;  // bitmap of regions with blocks, and of non-zero words
};

}  // namespace base
