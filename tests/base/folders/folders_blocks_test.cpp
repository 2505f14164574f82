// ReleaseTwoBlocks frees both blocks of an object's two block records.
#include <gtest/gtest.h>

#include "base/folders/folders.h"
#include "base/memory/memmanager_fixture.h"

namespace {

struct TwoBlocks {
    PtrRec first{"Erster"};
    PtrRec second{"Zweiter"};
    uint8_t* a = nullptr;
    uint8_t* b = nullptr;
};

TEST(ReleaseTwoBlocks, FreesBothBlocksAndLeavesTheRecordsEmpty)
{
    base::ScopedMemManager mm(memtest::FixedArena(1 << 20));
    TwoBlocks o;
    ASSERT_TRUE(MemAlloc(&o.first, 100, 0, memtest::Ctx(), "Erster", base::OwnerVar(&o.a)));
    ASSERT_TRUE(MemAlloc(&o.second, 200, 0, memtest::Ctx(), "Zweiter", base::OwnerVar(&o.b)));
    ASSERT_EQ(mm->LiveCount(), 2u);

    kvtest::TestMessageWatch watch;  // the records' destructors find nothing left to free
    ReleaseTwoBlocks(o.first, o.second);
    EXPECT_EQ(mm->LiveCount(), 0u);
    EXPECT_EQ(o.first.data, nullptr);
    EXPECT_EQ(o.second.data, nullptr);
    EXPECT_EQ(memtest::CheckInvariants(mm.get()), "");

    // Records without blocks are left alone.
    ReleaseTwoBlocks(o.first, o.second);
    EXPECT_EQ(mm->LiveCount(), 0u);
}

}  // namespace
