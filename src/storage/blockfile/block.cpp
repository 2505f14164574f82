/*
 * Computes the header's check byte, builds a 16-byte block header from its parts, and runs the
 * full validity test on a header against its offset and the file size.
 */
#include "storage/blockfile/block.h"

#include "base/checksum/checksum.h"
#include "storage/blockfile/dtakopf.h"

uint8_t Block::ComputeCRC() const { return uint8_t(Crc32(bytes, kOffCRC)); }

void Block::Build(uint32_t kette, uint32_t kettZ, uint32_t nrByt, uint32_t textNr, uint8_t laengeByte, uint32_t kennZ)
{
    // Read before word 3 is overwritten below, so the block keeps its free and packing flags.
    const uint32_t flag = KennZFlag();
    // Words 0 and 2 are zeroed first because the setters keep their word's other bits; this also
    // clears ReserveBits.
    SetWord(0, 0);
    SetWord(2, 0);
    SetKette(kette);
    SetKettZ(kettZ);
    SetNrByt(nrByt);
    SetTextNr(textNr);
    SetWord(3, (kennZ & kKennZMask) | flag | uint32_t(laengeByte) << 16);
    // Set last, since the CRC covers bytes 0-14 written above.
    SetCRC();
}

bool Block::IsValid(uint64_t offset, uint64_t size) const
{
    const uint64_t kettZ = KettZ();
    return offset + Kette() <= size                                      // 1
           && kettZ <= offset && offset - kettZ >= DTAKopf::kErsterSatz  // 2
           && uint64_t(Kette()) >= uint64_t(NrByt()) + kSize             // 3
           && Word(1) < kTextNrLimit                                     // 4
           && Word(2) < kWord2Limit                                      // 5
           && CRCMatches();                                              // 6
}
