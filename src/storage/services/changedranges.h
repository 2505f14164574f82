// The list of changed byte ranges of a table or index image (777 bytes, packed,
// little-endian):
//
//   0    96 x {first 4, end 4}  half-open byte ranges, sorted, disjoint
//   768  count 1
//   769  gap known 1            the two fields below are valid
//   770  gap index 1            i of the pair (i, i+1) with the smallest gap
//   771  smallest gap 4
//   775  hint index 1           where the search for the next range starts
//   776  hint on 1              every recording stores its index as hint
//
// The first 769 bytes (ranges and count) are the form in which the list travels
// to the database server; the rest is the bookkeeping of AddBereichsDaten. The
// layout is the server client's range list (serverclient/tables/rangelist.h),
// which keeps it.
//
// The list is kept by AddBereichsDaten of the server-client services
// (storage/services/serverclient.h) and emptied by FileSub_LoescheBereiche.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/byteorder.h"

namespace storage {

struct ChangedRanges {
    static constexpr size_t kMaxRanges = 96;
    static constexpr size_t kRangeSize = 8;
    static constexpr size_t kOffRanges = 0;   // 96 x 8
    static constexpr size_t kOffCount = 768;  // 1
    static constexpr size_t kWireSize = 769;  // ranges and count
    static constexpr size_t kOffGapKnown = 769;
    static constexpr size_t kOffGapIndex = 770;
    static constexpr size_t kOffSmallestGap = 771;  // 4
    static constexpr size_t kOffHintIndex = 775;
    static constexpr size_t kOffHintOn = 776;
    static constexpr size_t kSize = 777;

    uint8_t bytes[kSize] = {};

    void Clear() { std::memset(bytes, 0, kSize); }

    uint8_t Count() const { return bytes[kOffCount]; }
    void SetCount(uint8_t n) { bytes[kOffCount] = n; }
    // Range i (0..95); i is not checked against the count.
    uint32_t First(size_t i) const { return platform::LoadLE32(bytes + kOffRanges + i * kRangeSize); }
    uint32_t End(size_t i) const { return platform::LoadLE32(bytes + kOffRanges + i * kRangeSize + 4); }
    void SetRange(size_t i, uint32_t first, uint32_t end)
    {
        platform::StoreLE32(bytes + kOffRanges + i * kRangeSize, first);
        platform::StoreLE32(bytes + kOffRanges + i * kRangeSize + 4, end);
    }
};

}  // namespace storage
static_assert(sizeof(storage::ChangedRanges) == storage::ChangedRanges::kSize, "the changed-range list has 777 bytes");
