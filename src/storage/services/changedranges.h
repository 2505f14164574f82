// The list of changed byte ranges of a table or index image, in the form in which
// it travels to the database server: 96 ranges of two little-endian 32-bit
// offsets {first, end (exclusive)}, sorted, followed by an 8-bit count; 769 bytes.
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
    static constexpr size_t kSize = 769;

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
static_assert(sizeof(storage::ChangedRanges) == storage::ChangedRanges::kSize, "the changed-range list has 769 bytes");
