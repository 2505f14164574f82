// The 13-byte block header of the old layout (format version 5), read only to
// convert such a file. Its first block lies at offset 2258.
//
//   word 0 (bytes 0-3)   bits  0-25  chain length including the header (0 reads
//                                    as 999,999,999)
//                        bits 26-31  back link, bits 20-25
//   word 1 (bytes 4-7)   bits  0-19  back link, bits 0-19
//                        bits 20-31  record number, bits 12-23
//   word 2 (bytes 8-11)  bits  0-17  stored byte count
//                        bits 18-19  record number, bits 24-25
//                        bits 20-31  record number, bits 0-11
//   byte 12              flags: bit 0 free, bit 5 zero-run coded, bit 6 deflate
//                        coded, bit 7 LZW coded; bits 1-4 are never set in sound
//                        files
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/byteorder.h"

namespace storage {

struct BlockAlt {
    static constexpr size_t kOffWord0 = 0;   // 4
    static constexpr size_t kOffWord1 = 4;   // 4
    static constexpr size_t kOffWord2 = 8;   // 4
    static constexpr size_t kOffFlags = 12;  // 1
    static constexpr size_t kSize = 13;

    static constexpr uint32_t kErsterSatz = 2258;
    static constexpr uint32_t kKetteZero = 999'999'999;

    static constexpr uint8_t kFlagFree = 0x01;
    static constexpr uint8_t kFlagZeroRun = 0x20;
    static constexpr uint8_t kFlagDeflate = 0x40;
    static constexpr uint8_t kFlagLZW = 0x80;
    static constexpr uint8_t kFlagUnused = 0x1E;  // bits 1-4

    uint8_t bytes[kSize] = {};

    uint32_t Word(size_t i) const { return platform::LoadLE32(bytes + 4 * i); }

    uint32_t Kette() const
    {
        const uint32_t k = Word(0) & 0x03FFFFFF;
        return k != 0 ? k : kKetteZero;
    }
    uint32_t KettZ() const { return (Word(1) & 0xFFFFF) | (Word(0) >> 26) << 20; }
    uint32_t NrByt() const { return Word(2) & 0x3FFFF; }
    uint32_t TextNr() const { return Word(2) >> 20 | (Word(1) >> 20) << 12 | ((Word(2) >> 18) & 3) << 24; }
    uint8_t Flags() const { return bytes[kOffFlags]; }
};

}  // namespace storage
static_assert(sizeof(storage::BlockAlt) == storage::BlockAlt::kSize, "the old block header has 13 bytes");
