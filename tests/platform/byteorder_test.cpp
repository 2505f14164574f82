/*
 * Checks that the little-endian helpers store the least significant byte first at odd offsets and
 * that the signed loaders read the top bit as a sign.
 */
#include "platform/byteorder.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

TEST(ByteOrder, FieldsLieLeastSignificantByteFirstAtAnyAlignment)
{
    // Eleven bytes let the 64-bit field start at the odd offset 3 and end at byte 10.
    uint8_t buf[11] = {};
    StoreLE16(buf + 1, 0xA1B2);
    StoreLE32(buf + 3, 0xC1D2E3F4);
    EXPECT_EQ(buf[1], 0xB2);
    EXPECT_EQ(buf[2], 0xA1);
    EXPECT_EQ(buf[3], 0xF4);
    EXPECT_EQ(buf[6], 0xC1);
    EXPECT_EQ(LoadLE16(buf + 1), 0xA1B2);
    EXPECT_EQ(LoadLE32(buf + 3), 0xC1D2E3F4u);
    StoreLE64(buf + 3, 0x0102030405060708ULL);
    const uint8_t expected[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(0, memcmp(buf + 3, expected, 8));
    EXPECT_EQ(LoadLE64(buf + 3), 0x0102030405060708ULL);
    StoreLE32(buf, 0xFFFFFFFE);
    EXPECT_EQ(LoadLE32s(buf), -2);
    StoreLE16(buf, 0x8000);
    EXPECT_EQ(LoadLE16s(buf), -32768);
    StoreLE64(buf, ~0ULL);
    EXPECT_EQ(LoadLE64s(buf), -1);
}

}  // namespace
