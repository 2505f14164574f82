// The use guards of a table's images: a flushed image or record-number table is
// read back for the guard and flushable again after it, guards nest, a block
// freed under a guard can be allocated again, and blocks allocated during a
// table operation become flushable at its end when the table's images are.
#include "storage/blockfile/imageuse.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "base/memory/memmanager_fixture.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/fixture.h"
#include "support/testmessages.h"

namespace {

using bftest::Ctx;

class ImageUseTest : public bftest::BlockFileTest {
protected:
    // A data file with a few records whose image and record-number table are
    // flushable, as after a table's open.
    void SetUp() override
    {
        ASSERT_TRUE(f_.Create(Path("IMGUSE.DTA")));
        for (uint32_t v = 0; v < 5; ++v) {
            uint32_t n = 0;
            ASSERT_EQ(f_.Write(n, bftest::Text(300 + 40 * v, v)), 1);
            numbers_.push_back(n);
        }
        count0_ = mm_->FlushableCount();
        bytes0_ = mm_->FlushableBytes();
        storage::MakeImagesFlushable(*f_.t);
    }
    void TearDown() override { f_.Close(); }

    PtrRec& Image() { return f_.t->file.image; }
    PtrRec& Bat() { return f_.t->batHolder; }
    std::vector<uint8_t> ImageBytes() { return {f_.t->file.imageData, f_.t->file.imageData + f_.Known()}; }

    bftest::DataFile f_;
    std::vector<uint32_t> numbers_;
    uint32_t count0_ = 0;
    uint64_t bytes0_ = 0;
    kvtest::TestMessageWatch watch_;
};

TEST_F(ImageUseTest, OpenMarksBothBlocksFlushableAndCountsThemOnce)
{
    EXPECT_EQ(Image().flags & (base::kPtrFlushable | base::kPtrInUse), base::kPtrFlushable);
    EXPECT_EQ(Bat().flags & (base::kPtrFlushable | base::kPtrInUse), base::kPtrFlushable);
    EXPECT_EQ(mm_->FlushableCount(), count0_ + 2);
    EXPECT_EQ(mm_->FlushableBytes(), bytes0_ + Image().size + Bat().size);
    // Marking again adds nothing.
    storage::MakeImagesFlushable(*f_.t);
    EXPECT_EQ(mm_->FlushableCount(), count0_ + 2);
}

TEST_F(ImageUseTest, AFlushedImageIsReadBackForTheGuardAndFlushableAgainAfterIt)
{
    const std::vector<uint8_t> before = ImageBytes();
    const uint32_t size = Image().size;
    ASSERT_TRUE(mm_->FlushMemory(&Image(), Ctx().code, 0, 0));
    ASSERT_TRUE(Image().IsFlushed());
    EXPECT_EQ(f_.t->file.imageData, nullptr);
    EXPECT_EQ(mm_->FlushableCount(), count0_ + 1);
    {
        storage::ImageUse use(Image(), Ctx());
        ASSERT_NE(f_.t->file.imageData, nullptr);
        EXPECT_EQ(Image().flags & (base::kPtrFlushable | base::kPtrFlushed | base::kPtrInUse), base::kPtrInUse);
        EXPECT_EQ(Image().size, size);
        EXPECT_EQ(ImageBytes(), before);
        EXPECT_EQ(mm_->FlushableCount(), count0_ + 1);
        {
            // A nested guard changes nothing, at its start or its end.
            storage::ImageUse inner(Image(), Ctx());
        }
        EXPECT_EQ(Image().flags & (base::kPtrFlushable | base::kPtrInUse), base::kPtrInUse);
    }
    EXPECT_EQ(Image().flags & (base::kPtrFlushable | base::kPtrInUse), base::kPtrFlushable);
    EXPECT_EQ(mm_->FlushableCount(), count0_ + 2);
    EXPECT_EQ(mm_->FlushableBytes(), bytes0_ + Image().size + Bat().size);
}

// An image guard gives back exactly what it took, once, whether the image was
// in memory, paged out or already held by another guard at its start, and
// whether it is given back early or at its end.
TEST_F(ImageUseTest, AGuardGivesBackOnlyWhatItTookAndOnlyOnce)
{
    const std::vector<uint8_t> before = ImageBytes();
    const struct {
        const char* name;
        bool pagedOut;
        bool heldOutside;
        bool releasedEarly;
    } cases[] = {
        {"in memory", false, false, false},
        {"in memory, given back early", false, false, true},
        {"paged out", true, false, false},
        {"paged out, given back early", true, false, true},
        {"held by another guard", false, true, false},
        {"held by another guard, early", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.pagedOut) {
            ASSERT_TRUE(mm_->FlushMemory(&Image(), Ctx().code, 0, 0));
        }
        std::optional<CPtrRecUseObj> outside;
        if (c.heldOutside) {
            ASSERT_TRUE(outside.emplace().Use(&Image(), false, false, Ctx()));
        }
        const uint32_t heldCount = mm_->FlushableCount();
        {
            storage::ImageUse use(Image(), Ctx());
            ASSERT_NE(f_.t->file.imageData, nullptr);
            EXPECT_EQ(ImageBytes(), before);
            EXPECT_EQ(Image().flags & (base::kPtrFlushable | base::kPtrFlushed | base::kPtrInUse), base::kPtrInUse);
            EXPECT_EQ(mm_->FlushableCount(), c.heldOutside ? heldCount : count0_ + 1);
            {
                // A whole table operation inside it takes the image no second time.
                storage::TableImagesUse inner(*f_.t, Ctx());
                EXPECT_EQ(Image().flags & base::kPtrFlushable, 0);
            }
            EXPECT_EQ(Image().flags & (base::kPtrFlushable | base::kPtrInUse), base::kPtrInUse);
            if (c.releasedEarly) {
                use.Release();
                EXPECT_EQ((Image().flags & base::kPtrFlushable) != 0, !c.heldOutside);
            }
        }
        // Still held by the other guard, or flushable again and counted once.
        EXPECT_EQ(Image().flags & (base::kPtrFlushable | base::kPtrInUse),
                  c.heldOutside ? base::kPtrInUse : base::kPtrFlushable);
        outside.reset();
        EXPECT_EQ(Image().flags & (base::kPtrFlushable | base::kPtrInUse), base::kPtrFlushable);
        EXPECT_EQ(mm_->FlushableCount(), count0_ + 2);
        EXPECT_EQ(mm_->FlushableBytes(), bytes0_ + Image().size + Bat().size);
        EXPECT_EQ(memtest::CheckInvariants(mm_.get()), "");
    }
}

TEST_F(ImageUseTest, RecordsAreReadWrittenAndDeletedWithBothBlocksFlushed)
{
    std::vector<uint8_t> got;
    ASSERT_TRUE(mm_->FlushMemory(&Image(), Ctx().code, 0, 0));
    ASSERT_TRUE(mm_->FlushMemory(&Bat(), Ctx().code, 0, 0));
    ASSERT_TRUE(f_.Read(numbers_[2], got));
    EXPECT_EQ(got, bftest::Text(300 + 40 * 2, 2));

    ASSERT_TRUE(mm_->FlushMemory(&Image(), Ctx().code, 0, 0));
    ASSERT_TRUE(mm_->FlushMemory(&Bat(), Ctx().code, 0, 0));
    uint32_t n = numbers_[1];
    ASSERT_EQ(f_.Write(n, bftest::Text(2000, 9)), 1);  // grows: the record moves to the end

    ASSERT_TRUE(mm_->FlushMemory(&Image(), Ctx().code, 0, 0));
    ASSERT_TRUE(mm_->FlushMemory(&Bat(), Ctx().code, 0, 0));
    ASSERT_TRUE(f_.Delete(numbers_[3]));

    ASSERT_TRUE(mm_->FlushMemory(&Image(), Ctx().code, 0, 0));
    ASSERT_TRUE(mm_->FlushMemory(&Bat(), Ctx().code, 0, 0));
    {
        // The checker reads the image and the table directly.
        storage::TableImagesUse use(*f_.t, Ctx());
        EXPECT_EQ(bftest::CheckBlockFile(f_), "");
    }
    ASSERT_TRUE(f_.Read(numbers_[1], got));
    EXPECT_EQ(got, bftest::Text(2000, 9));
    EXPECT_FALSE(f_.Read(numbers_[3], got));
    EXPECT_EQ(memtest::CheckInvariants(mm_.get()), "");
}

TEST_F(ImageUseTest, ABlockFreedUnderAGuardCanBeAllocatedAgain)
{
    {
        storage::ImageUse use(Image(), Ctx());
        storage::FreeImage(f_.t->file, Ctx());
    }
    EXPECT_EQ(Image().flags, 0);
    EXPECT_EQ(mm_->FlushableCount(), count0_ + 1);
    // Without the guard's leftover flag the next allocation is not refused.
    ASSERT_TRUE(storage::GrowImage(f_.t->file, 4096, Ctx()));
    EXPECT_EQ(memtest::CheckInvariants(mm_.get()), "");
}

TEST_F(ImageUseTest, ABlockAllocatedInATableOperationBecomesFlushableAtItsEnd)
{
    const struct {
        uint8_t imagesFlushable;
        bool flushableAfter;
    } cases[] = {{1, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.imagesFlushable));
        storage::FreeBAT(*f_.t, Ctx());
        f_.t->imagesFlushable = c.imagesFlushable;
        const uint32_t count = mm_->FlushableCount();
        {
            storage::TableImagesUse outer(*f_.t, Ctx());
            {
                storage::TableImagesUse inner(*f_.t, Ctx());
                storage::EnsureBATCapacity(*f_.t, 100, Ctx());
            }
            // Only the outermost operation's end makes it flushable.
            EXPECT_EQ(Bat().flags & base::kPtrFlushable, 0);
        }
        EXPECT_EQ((Bat().flags & base::kPtrFlushable) != 0, c.flushableAfter);
        EXPECT_EQ(mm_->FlushableCount(), count + (c.flushableAfter ? 1u : 0u));
        EXPECT_EQ(memtest::CheckInvariants(mm_.get()), "");
    }
}

}  // namespace
