// The list of changed byte ranges of one table file or index image, with the
// bookkeeping that keeps it short: at most 96 ranges, neighbours closer than 3
// bytes merged, and the closest pair of neighbours tracked so that a full list
// can absorb a new range cheaply (777 bytes, little-endian, packed):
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
// The first 769 bytes (ranges and count) are the form in which the list travels
// in a table description to the database server; the rest is the bookkeeping of
// the recording. The storage layer keeps one list per image and empties it with
// FileSub_LoescheBereiche; the server client records the ranges into it
// (serverclient/tables/rangelist.h), reached through the storage layer's
// AddBereichsDaten (storage/services/serverclient.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/byteorder.h"
#include "platform/wirefield.h"

namespace storage {

struct ChangedRanges {
    static constexpr uint32_t kMaxRanges = 96;
    static constexpr uint32_t kRangeSize = 8;
    static constexpr platform::WireField kRanges{0, kMaxRanges* kRangeSize};
    static constexpr platform::WireField kCount{768, 1};
    static constexpr platform::WireField kGapKnown{769, 1};
    static constexpr platform::WireField kGapIndex{770, 1};
    static constexpr platform::WireField kSmallestGap{771, 4};
    static constexpr platform::WireField kHintIndex{775, 1};
    static constexpr platform::WireField kHintOn{776, 1};
    static constexpr uint32_t kWireSize = 769;  // ranges and count
    static constexpr uint32_t kSize = 777;

    uint8_t bytes[kSize] = {};

    void Clear() { std::memset(bytes, 0, kSize); }

    uint8_t Count() const { return bytes[kCount.offset]; }
    uint8_t GapKnown() const { return bytes[kGapKnown.offset]; }
    uint8_t GapIndex() const { return bytes[kGapIndex.offset]; }
    uint32_t SmallestGap() const { return uint32_t(kSmallestGap.Load(bytes)); }
    uint8_t HintIndex() const { return bytes[kHintIndex.offset]; }
    uint8_t HintOn() const { return bytes[kHintOn.offset]; }
    // Range i (0 .. 95; not checked against the count).
    uint32_t From(uint32_t i) const { return platform::LoadLE32(bytes + kRanges.offset + i * kRangeSize); }
    uint32_t To(uint32_t i) const { return platform::LoadLE32(bytes + kRanges.offset + i * kRangeSize + 4); }

    void SetCount(uint8_t v) { bytes[kCount.offset] = v; }
    void SetGapKnown(uint8_t v) { bytes[kGapKnown.offset] = v; }
    void SetGapIndex(uint8_t v) { bytes[kGapIndex.offset] = v; }
    void SetSmallestGap(uint32_t v) { kSmallestGap.Store(bytes, v); }
    void SetHintIndex(uint8_t v) { bytes[kHintIndex.offset] = v; }
    void SetHintOn(uint8_t v) { bytes[kHintOn.offset] = v; }
    void SetRange(uint32_t i, uint32_t from, uint32_t to)
    {
        platform::StoreLE32(bytes + kRanges.offset + i * kRangeSize, from);
        platform::StoreLE32(bytes + kRanges.offset + i * kRangeSize + 4, to);
    }
};
static_assert(sizeof(ChangedRanges) == ChangedRanges::kSize, "the changed-range list has 777 bytes");
static_assert(alignof(ChangedRanges) == 1, "the changed-range list lies anywhere in a byte buffer");
static_assert(platform::FieldsInLayoutOrder({ChangedRanges::kRanges, ChangedRanges::kCount, ChangedRanges::kGapKnown,
                                             ChangedRanges::kGapIndex, ChangedRanges::kSmallestGap,
                                             ChangedRanges::kHintIndex, ChangedRanges::kHintOn},
                                            0, ChangedRanges::kSize));
static_assert(ChangedRanges::kWireSize == ChangedRanges::kGapKnown.offset);

}  // namespace storage
