// Growable arrays and saved variables.
#include <gtest/gtest.h>

#include <cstring>

#include "base/memory/cmem.h"
#include "base/memory/memmanager_fixture.h"
#include "base/memory/varsave.h"

using memtest::Ctx;
using memtest::MemFixture;

namespace {

class CMemTest : public MemFixture {
protected:
    CMemTest() : MemFixture(memtest::GrowingArena(64 << 20, 1 << 20, 1 << 20)) {}
};

TEST_F(CMemTest, GrowsByTheStepWhenTheNextElementIsWritten)
{
    kvtest::TestMessageWatch watch;
    CMem m;
    uint8_t* owner = nullptr;
    // Elements are 4 bytes each, with room for 40,000 and a growth step of 10,000. The owner
    // variable is kept pointing at the data, even when the data moves.
    ASSERT_TRUE(m.Init(4, 40'000, 0, Ctx(), "list", base::OwnerVar(&owner), 10'000));
    EXPECT_EQ(owner, m.data);
    for (uint32_t i = 0; i < 40'000; ++i) {
        ASSERT_TRUE(m.EnsureRoom());
        std::memcpy(m.At(m.count), &i, 4);
        m.count++;
    }
    EXPECT_EQ(m.capacity, 40'000u);
    // With the count at the capacity, EnsureRoom adds one step: 40,000 + 10,000 = 50,000.
    ASSERT_TRUE(m.EnsureRoom());
    EXPECT_EQ(m.capacity, 50'000u);
    EXPECT_EQ(owner, m.data);
    for (uint32_t i = 0; i < 40'000; i += 997) {
        uint32_t v;
        std::memcpy(&v, m.At(i), 4);
        ASSERT_EQ(v, i);
    }
    // The room added by the growth reads as zero.
    uint32_t zero;
    std::memcpy(&zero, m.At(45'000), 4);
    EXPECT_EQ(zero, 0u);
}

TEST_F(CMemTest, ACountFarBeyondTheCapacityGrowsToCountPlusOne)
{
    kvtest::TestMessageWatch watch;
    CMem m;
    // One step gives only 10 + 5 = 15, which is short of count 100, so the growth goes to count +
    // 1 = 101.
    ASSERT_TRUE(m.Init(8, 10, 6, Ctx(), nullptr, nullptr, 5));
    m.count = 100;
    ASSERT_TRUE(m.EnsureRoom());
    EXPECT_EQ(m.capacity, 101u);
    EXPECT_TRUE(m.flags & base::kPtrPinned);  // pinned again after the growth
    EXPECT_STREQ(m.name, "CMem");
}

TEST_F(CMemTest, AFailedGrowthIsReportedAndKeepsTheArray)
{
    CMem m;
    // Growing to 102 elements of 1 MiB fails. The box is answered with OK, and the array keeps its
    // old data and capacity.
    ASSERT_TRUE(m.Init(1 << 20, 2, 0, Ctx(), nullptr, nullptr, 100));
    std::memset(m.data, 0x21, 16);
    m.count = 2;
    ScriptedBoxes boxes;
    boxes.ExpectContaining("Ein Speicherbereich mit ungültiger Größe", ui::IDOK);
    EXPECT_FALSE(m.EnsureRoom());
    EXPECT_NE(m.data, nullptr);
    EXPECT_EQ(m.capacity, 2u);
    EXPECT_EQ(m.data[15], 0x21);
}

TEST_F(CMemTest, SavedVariablesComeBack)
{
    kvtest::TestMessageWatch watch;
    int32_t small = 7;
    char big[400];
    std::memset(big, 'a', sizeof big);
    {
        // Each CVarSaveObj keeps a copy of its variable and writes it back when the block ends.
        CVarSaveObj s1(small, Ctx());
        CVarSaveObj s2(big, sizeof big, Ctx());
        small = 9;
        std::memset(big, 'z', sizeof big);
        PtrRec other;  // the saved copy of the big one may move meanwhile
        ASSERT_TRUE(base::TheMemManager().Alloc(&other, 64, 0, nullptr, "x", nullptr));
        MemFree(&other, Ctx());
    }
    EXPECT_EQ(small, 7);
    EXPECT_EQ(big[0], 'a');
    EXPECT_EQ(big[399], 'a');
    // The saved copies are given back as well, so no block is left live.
    EXPECT_EQ(mm_->LiveCount(), 0u);
}

}  // namespace
