// The scanner manager seam: no manager on this host, the records' layout, and
// global memory blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/devices/twain.h"

using namespace platform;

namespace {

// No scanner manager can be loaded on this host, so any caller of LoadTwainSourceManager must cope
// with a null result.
TEST(TwainSeam, ThisHostHasNoManager) { EXPECT_EQ(LoadTwainSourceManager(), nullptr); }

// The record is a flat little-endian byte array. The low byte of the id 0x01020304 (0x04) sits at
// offset 0, and the info text keeps its zero terminator.
TEST(TwainSeam, IdentityFieldsSitAtTheirOffsets)
{
    TwIdentity id;
    id.SetId(0x01020304);
    id.SetVersion(3, 5, TWLG_USA, TWCY_USA);
    id.SetProtocol(1, 8);
    id.SetSupportedGroups(3);
    id.SetInfo("3.5");
    id.SetProductName(std::string(40, 'x'));
    EXPECT_EQ(id.bytes[0], 0x04);
    EXPECT_EQ(LoadLE16(id.bytes + 4), 3);
    EXPECT_EQ(LoadLE16(id.bytes + 8), 13);
    EXPECT_EQ(std::memcmp(id.bytes + 12, "3.5\0", 4), 0);
    EXPECT_EQ(LoadLE16(id.bytes + 46), 1);
    EXPECT_EQ(LoadLE16(id.bytes + 48), 8);
    EXPECT_EQ(LoadLE32(id.bytes + 50), 3u);
    // The 40-character name is cut to 33 characters so that the terminating zero still fits. That
    // zero lands at offset 122 + 33 = 155.
    EXPECT_EQ(id.ProductName(), std::string(33, 'x')) << "33 characters and the zero";
    EXPECT_EQ(id.bytes[122 + 33], 0);
}

TEST(TwainSeam, ImageInformationAndPendingTransfers)
{
    TwImageInfo info;
    // The width is stored as a signed 32-bit value, so -5 reads back through LoadLE32s. A length
    // of 70000 shows that the length field is wider than 16 bits.
    info.SetImageWidth(-5);
    info.SetImageLength(70000);
    info.SetBitsPerPixel(24);
    EXPECT_EQ(LoadLE32s(info.bytes + 8), -5);
    EXPECT_EQ(LoadLE32(info.bytes + 12), 70000u);
    EXPECT_EQ(LoadLE16(info.bytes + 34), 24);
    TwPendingXfers p;
    p.SetCount(0xFFFF);
    EXPECT_EQ(p.Count(), 0xFFFF);
}

TEST(TwainSeam, GlobalBlocksAreCountedUntilFreed)
{
    // Counts are compared against the value taken before the test, not against zero, because
    // blocks held elsewhere are already counted.
    const size_t before = GlobalBlocksInUse();
    GlobalHandle h = GlobalAlloc(100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 100u);
    auto* p = static_cast<uint8_t*>(GlobalLock(h));
    // The last of the 100 bytes reads as zero, so a new block is expected to be zero-filled.
    EXPECT_EQ(p[99], 0);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalBlocksInUse(), before + 1);
    // GlobalFree returns null once the block is released. A null handle is accepted by Free, Size
    // and Lock, which return null, 0 and null.
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GlobalBlocksInUse(), before);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    EXPECT_EQ(GlobalSize(nullptr), 0u);
    EXPECT_EQ(GlobalLock(nullptr), nullptr);
}

}  // namespace
