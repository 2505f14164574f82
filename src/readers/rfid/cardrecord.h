// The card record of the RFID reader driver: what one card event carries, 76 bytes
// in this layout (offsets and lengths in order):
//   0  4  identifier (the first part; a double-size identifier ends it with 0x88)
//   4 64  card data (a data block read from the card, the rest zero)
//  68  4  second identifier part (double-size identifiers)
//  72  3  third identifier part (double-size identifiers)
//  75  1  zero
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace readers {

struct CardRecord {
    static constexpr size_t kOffId = 0, kLenId = 4;
    static constexpr size_t kOffData = 4, kLenData = 64;
    static constexpr size_t kOffId2 = 68, kLenId2 = 4;
    static constexpr size_t kOffId3 = 72, kLenId3 = 3;
    static constexpr size_t kOffEnd = 75;
    static constexpr size_t kSize = 76;

    uint8_t bytes[kSize] = {};

    void Clear() { std::memset(bytes, 0, kSize); }
    uint8_t* Id() { return bytes + kOffId; }
    const uint8_t* Id() const { return bytes + kOffId; }
    uint8_t* Data() { return bytes + kOffData; }
    const uint8_t* Data() const { return bytes + kOffData; }
    uint8_t* Id2() { return bytes + kOffId2; }
    const uint8_t* Id2() const { return bytes + kOffId2; }
    uint8_t* Id3() { return bytes + kOffId3; }
    const uint8_t* Id3() const { return bytes + kOffId3; }

    bool operator==(const CardRecord& other) const { return std::memcmp(bytes, other.bytes, kSize) == 0; }
};
static_assert(sizeof(CardRecord) == CardRecord::kSize);
static_assert(CardRecord::kOffData == CardRecord::kOffId + CardRecord::kLenId);
static_assert(CardRecord::kOffId2 == CardRecord::kOffData + CardRecord::kLenData);
static_assert(CardRecord::kOffId3 == CardRecord::kOffId2 + CardRecord::kLenId2);
static_assert(CardRecord::kOffEnd == CardRecord::kOffId3 + CardRecord::kLenId3);

}  // namespace readers
