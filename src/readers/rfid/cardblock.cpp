// The check of a 36-byte card data block.
//
// A block of the program's own carries two check words after its 32 data bytes,
// little-endian: at 32 the byte sum of bytes 0 to 31 plus kByteSumAddend, at 34 the
// sum of the sixteen little-endian words of bytes 0 to 31 plus kWordSumAddend (both
// modulo 65536). Its data bytes follow the layout of the program's cards: the card
// kind (1 to 9) at 16, a day (1 to 31) at 19, a month (1 to 12) at 22 and the layout
// version 1 at 30.
#include "platform/byteorder.h"
#include "readers/rfid/rfidserver.h"

namespace {

constexpr uint16_t kByteSumAddend = 0x4B56;
constexpr uint16_t kWordSumAddend = 0x1952;
constexpr uint32_t kDataBytes = 32;
constexpr uint32_t kOffByteSum = 32;
constexpr uint32_t kOffWordSum = 34;
constexpr uint32_t kOffKind = 16;
constexpr uint32_t kOffDay = 19;
constexpr uint32_t kOffMonth = 22;
constexpr uint32_t kOffVersion = 30;
constexpr uint8_t kLayoutVersion = 1;

bool OwnBlock(const uint8_t* b)
{
    uint16_t byteSum = kByteSumAddend;
    uint16_t wordSum = kWordSumAddend;
    for (uint32_t i = 0; i < kDataBytes; ++i)
        byteSum = uint16_t(byteSum + b[i]);
    for (uint32_t i = 0; i < kDataBytes; i += 2)
        wordSum = uint16_t(wordSum + platform::LoadLE16(b + i));
    if (platform::LoadLE16(b + kOffByteSum) != byteSum || platform::LoadLE16(b + kOffWordSum) != wordSum)
        return false;
    return b[kOffKind] >= 1 && b[kOffKind] <= 9 && b[kOffDay] >= 1 && b[kOffDay] <= 31 && b[kOffMonth] >= 1 &&
           b[kOffMonth] <= 12 && b[kOffVersion] == kLayoutVersion;
}

}  // namespace

uint8_t CRFIDServer::CheckCardBlock(const uint8_t* block)
{
    if (block[0] == 0)
        return 4;
    if (OwnBlock(block))
        return 1;
    for (uint32_t i = 5; i < kCardBlockSize; ++i) {
        if (block[i] != block[4])
            return 3;
    }
    return 2;
}
