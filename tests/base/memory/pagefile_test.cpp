// The page file and the use and pin guards.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "base/memory/memmanager_fixture.h"
#include "base/memory/pagefile.h"
#include "platform/processes/process.h"

using memtest::Ctx;
using memtest::MemFixture;

namespace {

using memtest::AllBytes;
using memtest::Alloc;

TEST_F(MemFixture, PageFileRoundTripUpdatesTheOwnerVariable)
{
    kvtest::TestMessageWatch watch;
    PtrRec a;
    uint8_t* p = nullptr;
    ASSERT_TRUE(Alloc(a, 1000, 2, base::OwnerVar(&p)));
    std::memset(p, 0xAB, 1000);
    ASSERT_TRUE(mm_->FlushMemory(&a, Ctx().code, 0, 0));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_TRUE(a.IsFlushed());
    EXPECT_EQ(a.size, 1000u);
    EXPECT_EQ(mm_->FlushableCount(), 0u);
    const std::string file = dir_ / "KVPageFile.tmp";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(kvtest::ReadFile(file), std::string(1000, '\xAB'));
    {
        CPtrRecUseObj use;
        ASSERT_TRUE(use.Use(&a, false, false, Ctx()));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p, a.data);
        EXPECT_TRUE(AllBytes(p, 1000, 0xAB));
        EXPECT_TRUE(a.flags & base::kPtrInUse);
        EXPECT_FALSE(a.flags & base::kPtrFlushable);
    }
    EXPECT_TRUE(a.flags & base::kPtrFlushable);
    EXPECT_EQ(mm_->FlushableCount(), 1u);
    EXPECT_EQ(mm_->FlushedCount(), 0u);
    MemFree(&a, Ctx());
    EXPECT_EQ(p, nullptr);
}

TEST_F(MemFixture, FreedPageFileSpaceIsReusedFirstFit)
{
    kvtest::TestMessageWatch watch;
    PtrRec a, b, c;
    ASSERT_TRUE(Alloc(a, 96, 2));
    ASSERT_TRUE(Alloc(b, 96, 2));
    ASSERT_TRUE(Alloc(c, 96, 2));
    ASSERT_TRUE(mm_->FlushMemory(&a, 0, 0, 0));
    ASSERT_TRUE(mm_->FlushMemory(&b, 0, 0, 0));
    EXPECT_EQ(b.posKey, 96u);
    MemFree(&a, Ctx());
    EXPECT_EQ(mm_->PageFileSize(), 192u);
    ASSERT_TRUE(mm_->FlushMemory(&c, 0, 0, 0));
    EXPECT_EQ(c.posKey, 0u);
    EXPECT_EQ(c.tableIndex, 0u);
    EXPECT_EQ(mm_->FlushedAt(0), &c);
    MemFree(&b, Ctx());
    EXPECT_EQ(mm_->PageFileSize(), 96u);
    MemFree(&c, Ctx());
    EXPECT_EQ(mm_->PageFileSize(), 0u);
}

TEST_F(MemFixture, AFlushedBlockIsNotFlushedAgain)
{
    PtrRec a;
    ASSERT_TRUE(Alloc(a, 64, 2));
    ASSERT_TRUE(mm_->FlushMemory(&a, 0, 0, 0));
    kvtest::TestMessageWatch watch;
    watch.Expect(1);
    EXPECT_FALSE(mm_->FlushMemory(&a, 0, 0, 0));
    EXPECT_EQ(mm_->FlushedCount(), 1u);
    EXPECT_EQ(mm_->FlushedBytes(), 64u);
    MemFree(&a, Ctx());
}

TEST_F(MemFixture, SkipReadBringsTheBlockBackWithoutItsContents)
{
    kvtest::TestMessageWatch watch;
    PtrRec a;
    ASSERT_TRUE(Alloc(a, 64, 2));
    std::memset(a.data, 0x5C, 64);
    mm_->SetMoveStress(true);  // freed arena bytes are overwritten
    ASSERT_TRUE(mm_->FlushMemory(&a, 0, 0, 0));
    CPtrRecUseObj use;
    ASSERT_TRUE(use.Use(&a, false, true, Ctx()));
    mm_->SetMoveStress(false);
    EXPECT_EQ(a.size, 64u);
    EXPECT_FALSE(AllBytes(a.data, 64, 0x5C));
    use.Release();
    MemFree(&a, Ctx());
}

TEST_F(MemFixture, NestedUseGuardsUndoOnlyTheirOwnChanges)
{
    kvtest::TestMessageWatch watch;
    PtrRec a;
    ASSERT_TRUE(Alloc(a, 64, 2));
    const uint64_t tick0 = a.lastUse;
    {
        CPtrRecUseObj outer;
        ASSERT_TRUE(outer.Use(&a, false, false, Ctx()));
        {
            CPtrRecUseObj inner;
            ASSERT_TRUE(inner.Use(&a, true, false, Ctx()));
        }
        EXPECT_TRUE(a.flags & base::kPtrInUse);
        EXPECT_FALSE(a.flags & base::kPtrFlushable);
    }
    EXPECT_TRUE(a.flags & base::kPtrFlushable);
    EXPECT_GT(a.lastUse, tick0);
    MemFree(&a, Ctx());
}

TEST_F(MemFixture, GuardsAndPins)
{
    kvtest::TestMessageWatch watch;
    PtrRec pinned, loose;
    ASSERT_TRUE(Alloc(pinned, 64, 6));
    ASSERT_TRUE(Alloc(loose, 64, 0));
    {
        // Use leaves an existing pin in place.
        CPtrRecUseObj use;
        ASSERT_TRUE(use.Use(&pinned, false, false, Ctx()));
        EXPECT_TRUE(pinned.flags & base::kPtrPinned);
    }
    EXPECT_TRUE(pinned.flags & base::kPtrPinned);
    {
        CPtrRecUseObj use;
        ASSERT_TRUE(use.UseFixed(&loose, false, Ctx()));
        EXPECT_TRUE(loose.flags & base::kPtrPinned);
    }
    EXPECT_FALSE(loose.flags & base::kPtrPinned);
    {
        // A pin guard on a pinned block does nothing at its end.
        CPtrRecFixObj fix(&pinned, Ctx());
    }
    EXPECT_TRUE(pinned.flags & base::kPtrPinned);
    {
        CPtrRecFixObj fix(&loose, Ctx());
        EXPECT_TRUE(loose.flags & base::kPtrPinned);
        mm_->SetMoveStress(true);
        PtrRec other;
        ASSERT_TRUE(Alloc(other, 64));  // moves every movable block, not the pinned one
        mm_->SetMoveStress(false);
        MemFree(&other, Ctx());
    }
    EXPECT_FALSE(loose.flags & base::kPtrPinned);
    MemFree(&pinned, Ctx());
    MemFree(&loose, Ctx());
}

// A record that lives inside a managed block is found by its key after the
// block holding it moved, both by a use guard's release and by a read-back.
TEST_F(MemFixture, ARecordInsideAMovedContainerIsFoundByKey)
{
    kvtest::TestMessageWatch watch;
    PtrRec holder;
    ASSERT_TRUE(Alloc(holder, sizeof(PtrRec), 5));
    PtrRec* inner = new (holder.data) PtrRec("inner");
    ASSERT_TRUE(Alloc(*inner, 512, 3));  // flushable, by key
    std::memset(inner->data, 0x42, 512);
    mm_->SetMoveStress(true);
    {
        CPtrRecUseObj use;
        ASSERT_TRUE(use.Use(inner, false, false, Ctx()));
        uint8_t* before = holder.data;
        PtrRec other;
        ASSERT_TRUE(Alloc(other, 64));
        ASSERT_NE(holder.data, before);
        MemFree(&other, Ctx());
    }
    inner = reinterpret_cast<PtrRec*>(holder.data);
    EXPECT_TRUE(inner->flags & base::kPtrFlushable);
    EXPECT_FALSE(inner->flags & base::kPtrInUse);
    EXPECT_EQ(inner->posKey, 0u);  // the guard's key is gone again

    ASSERT_TRUE(mm_->FlushMemory(inner, 0, 0, 0));
    {
        // The read-back allocation moves the holder (and the record in it).
        CPtrRecUseObj use;
        uint8_t* before = holder.data;
        ASSERT_TRUE(use.Use(inner, false, false, Ctx()));
        ASSERT_NE(holder.data, before);
        inner = reinterpret_cast<PtrRec*>(holder.data);
        ASSERT_NE(inner->data, nullptr);
        EXPECT_EQ(mm_->LiveAt(mm_->IndexOf(inner)), inner);
        EXPECT_TRUE(AllBytes(inner->data, 512, 0x42));
    }
    mm_->SetMoveStress(false);
    inner = reinterpret_cast<PtrRec*>(holder.data);
    EXPECT_TRUE(inner->flags & base::kPtrFlushable);
    MemFree(inner, Ctx());
    inner->~PtrRec();
    MemFree(&holder, Ctx());
}

TEST_F(MemFixture, TheTightestArenaFlushesTheLeastRecentlyUsedBlocks)
{
    kvtest::TestMessageWatch watch;
    std::vector<std::unique_ptr<PtrRec>> recs;
    for (int i = 0; i < 6; ++i) {
        recs.push_back(std::make_unique<PtrRec>());
        ASSERT_TRUE(Alloc(*recs.back(), 10 * 1024, 2));
        std::memset(recs.back()->data, i + 1, 10 * 1024);
    }
    PtrRec big;
    ASSERT_TRUE(Alloc(big, 20 * 1024));
    // The two oldest went to the page file.
    EXPECT_TRUE(recs[0]->IsFlushed());
    EXPECT_TRUE(recs[1]->IsFlushed());
    EXPECT_FALSE(recs[2]->IsFlushed());
    CPtrRecUseObj use;
    MemFree(&big, Ctx());
    ASSERT_TRUE(use.Use(recs[0].get(), false, false, Ctx()));
    EXPECT_TRUE(AllBytes(recs[0]->data, 10 * 1024, 1));
    use.Release();
    for (auto& r : recs)
        MemFree(r.get(), Ctx());
}

// A block held by a use guard stays out of the page file while room is made
// around it, follows a move through its owner's variable with its bytes, and is
// given back balanced however the guard ends: at its scope's end or left by an
// exception, alone or under a nested guard, taken while in memory or while
// paged out (then read back first).
TEST_F(MemFixture, AGuardedBlockStaysInMemoryWhileRoomIsMadeAndIsGivenBackBalanced)
{
    const struct {
        const char* name;
        bool pagedOutFirst;
        bool nested;
        bool thrown;
    } cases[] = {
        {"in memory", false, false, false},        {"in memory, nested", false, true, false},
        {"in memory, thrown", false, false, true}, {"paged out", true, false, false},
        {"paged out, nested", true, true, false},  {"paged out, thrown", true, true, true},
    };
    struct Left {};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TestMessageWatch watch;
        std::vector<std::unique_ptr<PtrRec>> recs;
        std::vector<uint8_t*> owners(6, nullptr);
        for (int i = 0; i < 6; ++i) {
            recs.push_back(std::make_unique<PtrRec>());
            ASSERT_TRUE(Alloc(*recs.back(), 10 * 1024, 2, base::OwnerVar(&owners[i])));
            std::memset(recs.back()->data, i + 1, 10 * 1024);
        }
        PtrRec& held = *recs[0];  // the oldest: the first to go when room is short
        if (c.pagedOutFirst) {
            ASSERT_TRUE(mm_->FlushMemory(&held, Ctx().code, 0, 0));
            ASSERT_EQ(owners[0], nullptr);
        }
        PtrRec big;
        const auto work = [&] {
            CPtrRecUseObj use;
            ASSERT_TRUE(use.Use(&held, false, false, Ctx()));
            ASSERT_NE(owners[0], nullptr);
            EXPECT_TRUE(AllBytes(owners[0], 10 * 1024, 1));
            EXPECT_EQ(held.flags & (base::kPtrInUse | base::kPtrFlushable | base::kPtrFlushed), base::kPtrInUse);
            CPtrRecUseObj inner;
            if (c.nested) {
                ASSERT_TRUE(inner.Use(&held, false, false, Ctx()));
            }
            // Room for 20 KiB: two blocks go to the page file, not the held one.
            ASSERT_TRUE(Alloc(big, 20 * 1024));
            EXPECT_FALSE(held.IsFlushed());
            EXPECT_EQ(memtest::CheckInvariants(mm_.get()), "");
            // Every movable block moves: the held one too, its bytes with it.
            mm_->SetMoveStress(true);
            PtrRec other;
            const bool moved = Alloc(other, 64);
            mm_->SetMoveStress(false);
            EXPECT_TRUE(moved);
            MemFree(&other, Ctx());
            EXPECT_FALSE(held.IsFlushed());
            EXPECT_EQ(owners[0], held.data);
            EXPECT_TRUE(AllBytes(held.data, 10 * 1024, 1));
            if (c.thrown)
                throw Left{};
        };
        if (c.thrown) {
            EXPECT_THROW(work(), Left);
        } else {
            work();
        }
        if (::testing::Test::HasFatalFailure())
            return;
        EXPECT_EQ(held.flags & (base::kPtrInUse | base::kPtrFlushable | base::kPtrFlushed), base::kPtrFlushable);
        // Given back as the newest used: the next room made takes the others first.
        for (int i = 1; i < 6; ++i) {
            if (!recs[i]->IsFlushed()) {
                EXPECT_GT(held.lastUse, recs[i]->lastUse) << i;
            }
        }
        EXPECT_EQ(memtest::CheckInvariants(mm_.get()), "");
        MemFree(&big, Ctx());
        for (auto& r : recs)
            MemFree(r.get(), Ctx());
        EXPECT_EQ(mm_->FlushableCount(), 0u);
        EXPECT_EQ(mm_->FlushableBytes(), 0u);
    }
}

TEST_F(MemFixture, TheEndOfTheManagerRemovesThePageFile)
{
    const std::string file = dir_ / "KVPageFile.tmp";
    {
        base::ScopedMemManager own(memtest::FixedArena(64 * 1024));
        own->SetPageFileFolder((dir_.str() + "/").c_str());
        PtrRec a;
        ASSERT_TRUE(Alloc(a, 64, 2));
        ASSERT_TRUE(own->FlushMemory(&a, 0, 0, 0));
        EXPECT_TRUE(std::filesystem::exists(file));
        MemFree(&a, Ctx());
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(MemFixture, ASecondProcessIsRefusedThePageFile)
{
    PtrRec a;
    ASSERT_TRUE(Alloc(a, 64, 2));
    ASSERT_TRUE(mm_->FlushMemory(&a, 0, 0, 0));
    auto child = platform::StartProcess(std::string(KV_HELPER_DIR) + "/kv_mempage " + dir_.str());
    ASSERT_TRUE(child);
    ASSERT_EQ(child->Wait(30000), platform::kWaitObject0);
    EXPECT_EQ(child->ExitCode(), 2u);
    // Once this process lets go, the other one gets it.
    MemFree(&a, Ctx());
    mm_->ClosePageFile();
    auto again = platform::StartProcess(std::string(KV_HELPER_DIR) + "/kv_mempage " + dir_.str());
    ASSERT_TRUE(again);
    ASSERT_EQ(again->Wait(30000), platform::kWaitObject0);
    EXPECT_EQ(again->ExitCode(), 0u);
}

}  // namespace
