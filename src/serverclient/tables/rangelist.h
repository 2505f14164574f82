// The list of changed byte ranges of one table file or index image, with the
// bookkeeping that keeps it short: at most 96 ranges, neighbours closer than 3
// bytes merged, and the closest pair of neighbours tracked so that a full list
// can absorb a new range cheaply.
//
// Layout (777 bytes, little-endian, packed):
//
//   0    96 x {from 4, to 4}   half-open byte ranges [from, to), sorted, disjoint,
//                              at least 3 bytes between neighbours
//   768  count 1               ranges in use, 0 .. 96
//   769  gap known 1           the two fields below are valid
//   770  gap index 1           i of the pair (i, i+1) with the smallest gap
//   771  smallest gap 4        from of range i+1 minus to of range i
//   775  hint index 1          where the search for the next range starts
//   776  hint on 1             when set, every recording stores its index as hint
//
// The first 769 bytes (ranges and count) are the form in which a range list
// travels in a table description (serverclient/tables/tablelist.h).
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "serverclient/wirefield.h"

namespace serverclient {

struct RangeList {
    static constexpr uint32_t kMaxRanges = 96;
    static constexpr uint32_t kRangeSize = 8;
    static constexpr WireField kRanges{0, kMaxRanges* kRangeSize};
    static constexpr WireField kCount{768, 1};
    static constexpr WireField kGapKnown{769, 1};
    static constexpr WireField kGapIndex{770, 1};
    static constexpr WireField kSmallestGap{771, 4};
    static constexpr WireField kHintIndex{775, 1};
    static constexpr WireField kHintOn{776, 1};
    static constexpr uint32_t kSize = 777;

    uint8_t bytes[kSize] = {};

    void Clear();

    uint8_t Count() const { return bytes[kCount.offset]; }
    uint8_t GapKnown() const { return bytes[kGapKnown.offset]; }
    uint8_t GapIndex() const { return bytes[kGapIndex.offset]; }
    uint32_t SmallestGap() const { return uint32_t(kSmallestGap.Load(bytes)); }
    uint8_t HintIndex() const { return bytes[kHintIndex.offset]; }
    uint8_t HintOn() const { return bytes[kHintOn.offset]; }
    // Range i (0 .. 95; not checked against the count).
    uint32_t From(uint32_t i) const { return platform::LoadLE32(bytes + i * kRangeSize); }
    uint32_t To(uint32_t i) const { return platform::LoadLE32(bytes + i * kRangeSize + 4); }

    void SetCount(uint8_t v) { bytes[kCount.offset] = v; }
    void SetGapKnown(uint8_t v) { bytes[kGapKnown.offset] = v; }
    void SetGapIndex(uint8_t v) { bytes[kGapIndex.offset] = v; }
    void SetSmallestGap(uint32_t v) { kSmallestGap.Store(bytes, v); }
    void SetHintIndex(uint8_t v) { bytes[kHintIndex.offset] = v; }
    void SetHintOn(uint8_t v) { bytes[kHintOn.offset] = v; }
    void SetRange(uint32_t i, uint32_t from, uint32_t to)
    {
        platform::StoreLE32(bytes + i * kRangeSize, from);
        platform::StoreLE32(bytes + i * kRangeSize + 4, to);
    }
};
static_assert(sizeof(RangeList) == RangeList::kSize, "the range list has 777 bytes");
static_assert(alignof(RangeList) == 1, "the range list lies anywhere in a byte buffer");
static_assert(FieldsInLayoutOrder({RangeList::kRanges, RangeList::kCount, RangeList::kGapKnown, RangeList::kGapIndex,
                                   RangeList::kSmallestGap, RangeList::kHintIndex, RangeList::kHintOn},
                                  0, RangeList::kSize));

}  // namespace serverclient

// Records that bytes [from, end) of an image of `size` bytes changed. First the
// list is cut to the size (ranges from the size on are removed, one that
// crosses it is shortened), then the range [from, min(end, size)) is merged in:
// ranges that overlap it or lie within 2 bytes of it join it; a full list of 96
// absorbs it into a neighbour or merges its closest pair to make room. The
// bytes of every range recorded stay covered as long as they lie within the
// size (a full list may cover a few more).
//
// Fields out of their bounds on entry, and any bound broken on the way, are
// reported as internal test messages ("AddBereichsDaten (n)"); the recording
// goes on with the fields held within their bounds. Always true.
bool AddBereichsDaten(serverclient::RangeList& list, uint32_t from, uint32_t end, uint32_t size,
                      const CallCodeRec& ctx);

// Bisection over the ranges `start` .. count-1 for one that lies within 2 bytes
// of [from, end): true with its index in `position`, else false with the index
// where [from, end) belongs. A start beyond the count searches nothing.
bool Server_SucheBereich(const serverclient::RangeList& list, uint32_t from, uint32_t end, uint32_t& position,
                         uint32_t start);
