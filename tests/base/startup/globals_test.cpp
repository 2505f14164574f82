// The owner of the storage layer's work buffers: what FreeAll gives back.
#include <gtest/gtest.h>

#include "base/memory/memmanager_fixture.h"
#include "base/memory/stringpool.h"
#include "base/startup/globals.h"
#include "base/startup/startup.h"

namespace {

// An arena of its own that holds the three start-up buffers.
class BufferOwnerTest : public memtest::MemFixture {
protected:
    BufferOwnerTest() : MemFixture(memtest::FixedArena(4 << 20)) {}
    ~BufferOwnerTest() override
    {
        CDBIBufferOwner::FreeAll();
        DBI_StringBufferFreeAll();
    }
};

TEST_F(BufferOwnerTest, FreeAllReturnsBothWorkBuffersAndLeavesTheStringPool)
{
    const uint64_t before = mm_->Occupied();
    ASSERT_TRUE(AllocDBIBuffers());
    const uint32_t live = mm_->LiveCount();
    ASSERT_TRUE(DBI_MainBuffer.HasBlock());
    ASSERT_TRUE(DBI_GlobalBlock.HasBlock());

    CDBIBufferOwner::FreeAll();

    EXPECT_FALSE(DBI_MainBuffer.HasBlock());
    EXPECT_FALSE(DBI_GlobalBlock.HasBlock());
    EXPECT_EQ(mm_->LiveCount(), live - 2);
    EXPECT_TRUE(DBI_StringBuffer.HasBlock());  // its own module frees it
    DBI_StringBufferFreeAll();
    EXPECT_EQ(mm_->Occupied(), before);

    // Freed, not spoilt: the buffers can be had again, and freeing twice does no harm.
    ASSERT_TRUE(AllocDBIBuffers());
    EXPECT_TRUE(DBI_MainBuffer.HasBlock());
    CDBIBufferOwner::FreeAll();
    CDBIBufferOwner::FreeAll();
    EXPECT_FALSE(DBI_MainBuffer.HasBlock());
}

TEST_F(BufferOwnerTest, FreeAllAlsoFreesABufferThatWaitsInThePageFile)
{
    ASSERT_TRUE(AllocDBIBuffers());
    ASSERT_TRUE(mm_->FlushMemory(&DBI_GlobalBlock, memtest::Ctx().code, 0, 0));
    ASSERT_TRUE(DBI_GlobalBlock.IsFlushed());
    ASSERT_EQ(mm_->FlushedCount(), 1u);

    CDBIBufferOwner::FreeAll();

    EXPECT_FALSE(DBI_GlobalBlock.IsFlushed());
    EXPECT_EQ(mm_->FlushedCount(), 0u);
    EXPECT_EQ(mm_->FlushedBytes(), 0u);
    EXPECT_FALSE(DBI_MainBuffer.HasBlock());
}

}  // namespace
