// The 16-byte header at the start of every block of a data file, as four
// little-endian 32-bit words (explicit shifts, no bit-fields):
//
//   word 0  bits  0-19  Kette       the whole block's length including this header;
//                                   0 is read as 999,999,999 so that it never fits
//           bits 20-31  KettZ 0-11  back link (the previous block's Kette), low part
//   word 1  bits  0-31  TextNr      the record number; of a free block, the number
//                                   under which it is listed in the record-number table
//   word 2  bits  0-19  NrByt       stored data bytes after the header
//           bits 20-27  KettZ 12-19 back link, high part
//           bits 28-31  ReserveBits always 0
//   word 3  bits  0-11  KennZ       low 12 bits of the CRC-32 of the stored bytes
//           bits 12-15  KennZFlag   0x1000 free, 0x2000 zero-run coded, 0x4000
//                                   deflate coded, 0x8000 old LZW block (refused)
//           bits 16-23  LaengeByte  low 8 bits of the record's length before packing
//           bits 24-31  CRC         low 8 bits of the CRC-32 of header bytes 0-14
//
// The CRC-32 is the framework's (reflected table, start value all ones, no final
// inversion; base/checksum).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/byteorder.h"

struct Block {
    static constexpr size_t kOffWord0 = 0;   // 4: Kette, KettZ low
    static constexpr size_t kOffWord1 = 4;   // 4: TextNr
    static constexpr size_t kOffWord2 = 8;   // 4: NrByt, KettZ high, ReserveBits
    static constexpr size_t kOffWord3 = 12;  // 4: KennZ, KennZFlag, LaengeByte, CRC
    static constexpr size_t kOffCRC = 15;    // the CRC byte inside word 3
    static constexpr size_t kSize = 16;

    static constexpr uint32_t kKetteMask = 0xFFFFF;      // 20 bits
    static constexpr uint32_t kKetteZero = 999'999'999;  // what a Kette of 0 reads as
    static constexpr uint32_t kNrBytMask = 0xFFFFF;
    static constexpr uint32_t kKennZMask = 0xFFF;
    static constexpr uint32_t kTextNrLimit = 0x1FFFFFFF;  // word 1 must lie below
    static constexpr uint32_t kWord2Limit = 0x10000000;   // word 2 must lie below

    // KennZFlag bits (word 3).
    static constexpr uint32_t kFlagFree = 0x1000;
    static constexpr uint32_t kFlagZeroRun = 0x2000;
    static constexpr uint32_t kFlagDeflate = 0x4000;
    static constexpr uint32_t kFlagLZW = 0x8000;
    static constexpr uint32_t kFlagMask = 0xF000;
    static constexpr uint32_t kPackMask = kFlagZeroRun | kFlagDeflate;

    uint8_t bytes[kSize] = {};

    void Clear() { std::memset(bytes, 0, kSize); }

    uint32_t Word(size_t i) const { return platform::LoadLE32(bytes + 4 * i); }
    void SetWord(size_t i, uint32_t v) { platform::StoreLE32(bytes + 4 * i, v); }

    // ---- Fields ------------------------------------------------------------------
    uint32_t KetteRaw() const { return Word(0) & kKetteMask; }
    uint32_t Kette() const
    {
        const uint32_t k = KetteRaw();
        return k != 0 ? k : kKetteZero;
    }
    uint32_t KettZ() const { return (Word(0) >> 20) | ((Word(2) >> 20) & 0xFF) << 12; }
    uint32_t TextNr() const { return Word(1); }
    uint32_t NrByt() const { return Word(2) & kNrBytMask; }
    uint32_t ReserveBits() const { return Word(2) >> 28; }
    uint32_t KennZ() const { return Word(3) & kKennZMask; }
    uint32_t KennZFlag() const { return Word(3) & kFlagMask; }
    uint8_t LaengeByte() const { return uint8_t(Word(3) >> 16); }
    uint8_t CRC() const { return bytes[kOffCRC]; }

    bool IsFree() const { return (Word(3) & kFlagFree) != 0; }
    bool IsLZW() const { return (Word(3) & kFlagLZW) != 0; }

    // Compare with a 12-bit and an 8-bit value.
    bool KennZEquals(uint32_t k) const { return KennZ() == (k & kKennZMask); }
    bool LaengeByteEquals(uint8_t v) const { return LaengeByte() == v; }

    // Setters keep the other bits of their word. Kette and KettZ take 20 bits,
    // NrByt 20 bits; wider values are cut.
    void SetKette(uint32_t v) { SetWord(0, (Word(0) & ~kKetteMask) | (v & kKetteMask)); }
    void SetKettZ(uint32_t v)
    {
        SetWord(0, (Word(0) & kKetteMask) | (v & 0xFFF) << 20);
        SetWord(2, (Word(2) & ~0x0FF00000u) | ((v >> 12) & 0xFF) << 20);
    }
    void SetTextNr(uint32_t v) { SetWord(1, v); }
    void SetNrByt(uint32_t v) { SetWord(2, (Word(2) & ~kNrBytMask) | (v & kNrBytMask)); }
    void ClearReserveBits() { SetWord(2, Word(2) & 0x0FFFFFFF); }
    // Word 3 without the CRC byte: KennZ, KennZFlag and LaengeByte.
    void SetWord3KeepCRC(uint32_t kennZ, uint32_t kennZFlag, uint8_t laengeByte)
    {
        SetWord(3, (kennZ & kKennZMask) | (kennZFlag & kFlagMask) | uint32_t(laengeByte) << 16 | uint32_t(CRC()) << 24);
    }
    void SetKennZFlag(uint32_t f) { SetWord(3, (Word(3) & ~kFlagMask) | (f & kFlagMask)); }

    // ---- Header check byte -------------------------------------------------------
    // The low 8 bits of the CRC-32 over bytes 0 to 14.
    uint8_t ComputeCRC() const;
    bool CRCMatches() const { return CRC() == ComputeCRC(); }
    void SetCRC() { bytes[kOffCRC] = ComputeCRC(); }

    // Builds the header from its parts: KennZFlag is kept from the previous
    // contents, ReserveBits are cleared, and the CRC byte is set last.
    void Build(uint32_t kette, uint32_t kettZ, uint32_t nrByt, uint32_t textNr, uint8_t laengeByte, uint32_t kennZ);

    // The full validity test of a header at `offset` in a file of `size` bytes:
    // 1. offset + Kette <= size; 2. KettZ <= offset and offset - KettZ >= 84;
    // 3. Kette >= NrByt + 16; 4. word 1 below 0x1FFFFFFF; 5. word 2 below
    // 0x10000000; 6. the CRC byte matches.
    bool IsValid(uint64_t offset, uint64_t size) const;
};
static_assert(sizeof(Block) == Block::kSize, "the block header has 16 bytes");
