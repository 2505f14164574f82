// The smart-card result texts and the check of card data blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/error.h"
#include "readers/rfid/rfidserver.h"

namespace {

TEST(ScardErrorText, NamesAndDescriptionsOfTheResults)
{
    // known is what ScardErrorText returns. Every code, known or not, gets a non-empty
    // description.
    struct Case {
        uint32_t code;
        bool known;
        const char* name;
    };
    // Two codes outside the 0x801000xx range are also named. Unknown codes get one fixed name and
    // one fixed description.
    const Case cases[] = {
        {0x80100001, true, "SCARD_F_INTERNAL_ERROR"},
        {0x80100002, true, "SCARD_E_CANCELLED"},
        {0x8010001D, true, "SCARD_E_NO_SERVICE"},
        {0x8010002E, true, "SCARD_E_NO_READERS_AVAILABLE"},
        {0x80100069, true, "SCARD_W_REMOVED_CARD"},
        {0x80100072, true, "SCARD_W_CACHE_ITEM_TOO_BIG"},
        {platform::kErrBrokenPipe, true, "ERROR_BROKEN_PIPE"},
        {0x7B, true, "SCARD_INACCESSIBLE_BOOT_DEVICE"},
        {0, false, "SCARD_Invalid-Error-Code"},
        {0x80100000, false, "SCARD_Invalid-Error-Code"},
        {0x80100073, false, "SCARD_Invalid-Error-Code"},
    };
    for (const Case& c : cases) {
        CStr200 name;
        CStr1000 description;
        EXPECT_EQ(CRFIDServer::ScardErrorText(c.code, name, description), c.known) << std::hex << c.code;
        EXPECT_STREQ(name.GetText(), c.name) << std::hex << c.code;
        EXPECT_FALSE(description.IsEmpty());
        if (!c.known) {
            EXPECT_STREQ(description.GetText(), "Zu diesem Fehlercode gibt es keinen Eintrag.");
        }
    }

    // Every code from the first error to the last warning has its own name.
    int named = 0;
    // The whole range holds 0x72 = 114 codes. The expected count is 0x34 + (0x72 - 0x64) = 52 + 14
    // = 66, so some codes inside it return false.
    for (uint32_t code = 0x80100001; code <= 0x80100072; ++code) {
        CStr200 name;
        CStr1000 description;
        named += CRFIDServer::ScardErrorText(code, name, description);
    }
    EXPECT_EQ(named, 0x34 + (0x72 - 0x64));
}

// The two check words of a block, worked out here: the byte sum and the word sum
// of bytes 0 to 31 with their addends, little-endian at 32 and 34.
void SealBlock(uint8_t* b)
{
    // Both sums start from fixed addends. Only their low 16 bits are stored, so any carry past 16
    // bits is dropped.
    uint32_t bytes = 0x4B56, words = 0x1952;
    for (int i = 0; i < 32; ++i)
        bytes += b[i];
    // Sixteen little-endian words are built from byte pairs 0-1, 2-3 and so on up to 30-31.
    for (int i = 0; i < 32; i += 2)
        words += uint32_t(b[i] | b[i + 1] << 8);
    b[32] = uint8_t(bytes);
    b[33] = uint8_t(bytes >> 8);
    b[34] = uint8_t(words);
    b[35] = uint8_t(words >> 8);
}

// A block of the program's own: data bytes with plausible values, sealed.
void MakeOwnBlock(uint8_t* b)
{
    // Bytes 0x30 to 0x4F are filled in before the checked fields are set. Sealing comes last so
    // the sums cover the final data.
    for (int i = 0; i < 32; ++i)
        b[i] = uint8_t(0x30 + i);
    b[16] = 2;   // kind
    b[19] = 17;  // day
    b[22] = 6;   // month
    b[30] = 1;   // layout version
    SealBlock(b);
}

// From the cases: 1 is an own block, 2 a blank one, 3 one that fails a check, and 4 one whose
// first byte is 0.
TEST(CheckCardBlock, OwnBlankForeignAndEmptyBlocks)
{
    struct Case {
        void (*make)(uint8_t*);
        uint8_t result;
        const char* why;
    };
    const Case cases[] = {
        {[](uint8_t* b) { MakeOwnBlock(b); }, 1, "own block"},
        {[](uint8_t* b) {
             MakeOwnBlock(b);
             // Flipping one data bit changes both the byte sum and the word sum.
             b[5] ^= 1;
         },
         3, "a changed byte breaks both sums"},
        {[](uint8_t* b) {
             MakeOwnBlock(b);
             // Flipping a check byte leaves the byte sum correct, yet the block is still rejected.
             b[34] ^= 1;
         },
         3, "the word sum alone wrong"},
        {[](uint8_t* b) {
             MakeOwnBlock(b);
             // The block is resealed so both sums match. The rejection must come from the
             // plausibility check on the month.
             b[22] = 13;
             SealBlock(b);
         },
         3, "sums right, month 13 not plausible"},
        {[](uint8_t* b) {
             MakeOwnBlock(b);
             b[30] = 2;
             SealBlock(b);
         },
         3, "sums right, another layout version"},
        {[](uint8_t* b) {
             // Byte 0 differs from the rest, yet the block counts as blank, because only bytes
             // from 4 onward are compared.
             std::memset(b, 0xFF, 36);
             b[0] = 0x01;
         },
         2, "blank: bytes 5 to 35 equal byte 4"},
        {[](uint8_t* b) {
             std::memset(b, 0xFF, 36);
             b[35] = 0xFE;
         },
         3, "the last byte differs"},
        {[](uint8_t* b) {
             MakeOwnBlock(b);
             // Changing byte 0 after sealing also breaks the sums. The result is still 4, so the
             // zero-first-byte case takes precedence over the sum check.
             b[0] = 0;
         },
         4, "first byte 0"},
    };
    for (const Case& c : cases) {
        // Each block is 36 bytes: 32 data bytes and two little-endian check words at 32 and 34.
        uint8_t block[36] = {};
        c.make(block);
        EXPECT_EQ(CRFIDServer::CheckCardBlock(block), c.result) << c.why;
    }
}

}  // namespace
