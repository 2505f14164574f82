// An entry of the in-memory record-number table: the entry for record number n
// sits at index n - 1. Signed 32-bit:
//   0         no record with this number ("empty");
//   positive  the offset of the block that holds record n;
//   negative  bit 31 set over the offset of a free block listed under n ("freed").
// Block offsets stay below 2 GiB (storage/limits.h), so bit 31 is free for the mark.
#pragma once

#include <cstdint>

struct BATElement {
    static constexpr uint32_t kFreedBit = 0x80000000u;

    int32_t value = 0;

    static constexpr BATElement Used(uint32_t offset) { return BATElement{int32_t(offset & ~kFreedBit)}; }
    static constexpr BATElement Freed(uint32_t offset) { return BATElement{int32_t(offset | kFreedBit)}; }
    static constexpr BATElement FromRaw(uint32_t raw) { return BATElement{int32_t(raw)}; }

    constexpr bool IsEmpty() const { return value == 0; }
    constexpr bool IsUsed() const { return value > 0; }
    constexpr bool IsFreed() const { return value < 0; }
    // The block offset without the freed mark.
    constexpr uint32_t Offset() const { return uint32_t(value) & ~kFreedBit; }
    constexpr uint32_t Raw() const { return uint32_t(value); }

    friend constexpr bool operator==(BATElement a, BATElement b) { return a.value == b.value; }
};
static_assert(sizeof(BATElement) == 4, "a record-number entry has 4 bytes");
