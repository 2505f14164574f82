// The memory manager's live table: the live blocks in ascending address order.
//
// An address-ordered B+-tree. A leaf holds up to 32 blocks (start and end as
// 32-bit offsets and the record side by side, 16 bytes); an inner node holds,
// for each child, its block count, the start of its first block, the end of its
// last block and the largest gap between two of its blocks, and the largest gap
// the child holds or follows (its "room", one number to read per child in a gap
// search). From these:
//  - a block's position is computed only when asked (IndexOf), so inserting or
//    removing a block rewrites nothing after it;
//  - the block at a position, the entry at an address, the first gap of at least
//    s bytes from a position on, and a block's neighbours take O(log n).
// Each record keeps the number of the leaf that holds its block and the slot it
// was last seen in (PtrRec::liveLeaf, liveSlot), so finding, removing or resizing
// a block searches one leaf; the hints are checked before use, and leaves live
// as long as the table, so a stale hint never points outside it.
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
    uint8_t* LastEnd() const;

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
        bool Valid() const { return leaf_ != nullptr; }
        PtrRec* Get() const;
        uint8_t* Start() const;
        uint8_t* End() const;
        void Next();

    private:
        friend class LiveTable;
        const void* leaf_ = nullptr;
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

    // Checks the tree's own bookkeeping (order, the sums kept for each child,
    // parent links, the records' leaf hints, the leaf chain); the first fault
    // found, empty when none. For tests.
    std::string CheckStructure() const;

    // The tree's nodes and the sums a parent keeps of each child (livetable.cpp).
    struct Agg;
    struct Node;
    struct Leaf;
    struct Inner;

private:
    PtrRec*& EntryRef(const Cursor& c);
    Leaf* FindLeaf(uintptr_t addr, uint32_t* before) const;
    void InsertChild(Inner* parent, uint32_t at, Node* child);
    void RemoveChild(Inner* parent, uint32_t at);
    // Brings the sums above node up to date; `fresh`: node's own new sums when
    // the caller has them (else they are summed up in full).
    void UpdateUp(Node* node, const Agg* fresh = nullptr);
    void SplitLeaf(Leaf* leaf);
    void SplitInner(Inner* inner);
    void AfterErase(Node* node, const Agg* fresh = nullptr);
    void FreeNode(Node* node);
    Leaf* NewLeaf();
    // The leaf and slot of rec's entry (null when rec is not the entry of its
    // block); the record's leaf hint first, the address otherwise.
    Leaf* Locate(const PtrRec* rec, uint32_t* slot) const;
    // The position of the entry at slot of leaf.
    static uint32_t Position(const Leaf* leaf, uint32_t slot);

    // Sets the origin in the table and in every leaf.
    void UseOrigin(uintptr_t origin);

    Node* root_ = nullptr;
    uint32_t size_ = 0;
    uintptr_t origin_ = 0;
    bool originSet_ = false;
    // Leaves are kept until the table ends, in chunks of kLeavesPerChunk,
    // numbered in the order they were made (a record's leaf hint is such a
    // number); those out of use wait, empty. The chunk list is short enough to
    // stay in the cache, so a hint leads to its leaf without a miss of its own.
    static constexpr uint32_t kLeavesPerChunk = 128;
    Leaf* LeafAt(uint32_t id) const;
    std::vector<Leaf*> chunks_;
    uint32_t leafCount_ = 0;
    std::vector<Leaf*> spareLeaves_;
};

}  // namespace base
