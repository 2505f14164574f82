// A fixed-start random walk over allocations, frees, resizes, flushes, use guards and
// pin guards in the move-stress mode, checked after every step against the
// manager's invariants and against a model of every block's bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/memory/memmanager_fixture.h"
#include "base/memory/pagefile.h"
#include "support/campaign_size.h"

using memtest::CheckInvariants;
using memtest::Ctx;

namespace {

struct Block {
    std::unique_ptr<PtrRec> rec = std::make_unique<PtrRec>();
    uint8_t* owner = nullptr;
    std::vector<uint8_t> bytes;  // what the block must hold (its first bytes)
};

class BlockModel {
public:
    explicit BlockModel(uint32_t start) : rng_(start) {}

    uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }

    void Write(Block& b)
    {
        const uint8_t v = static_cast<uint8_t>(Pick(256));
        for (size_t i = 0; i < b.bytes.size(); ++i)
            b.bytes[i] = static_cast<uint8_t>(v + i * 7);
        std::memcpy(b.rec->data, b.bytes.data(), b.bytes.size());
    }

    // The contents of every live block, and every owner variable.
    std::string CheckBlocks() const
    {
        for (size_t k = 0; k < blocks.size(); ++k) {
            const Block& b = *blocks[k];
            if (b.rec->IsFlushed()) {
                if (b.owner != nullptr)
                    return "owner of a flushed block " + std::to_string(k);
                continue;
            }
            if (b.owner != b.rec->data)
                return "owner variable " + std::to_string(k);
            if (b.rec->size < b.bytes.size())
                return "block too small " + std::to_string(k);
            if (std::memcmp(b.rec->data, b.bytes.data(), b.bytes.size()) != 0)
                return "contents of block " + std::to_string(k);
        }
        return {};
    }

    std::vector<std::unique_ptr<Block>> blocks;

private:
    std::mt19937 rng_;
};

// Blocks the walk runs among: `count` small blocks laid out before it, most of
// them pinned (every 1,000th movable), every seventh freed again to leave gaps.
struct Background {
    uint32_t count = 0;
    std::vector<std::unique_ptr<PtrRec>> recs;

    static uint32_t SizeOf(uint32_t k) { return 8 * (1 + k % 8); }
    // The arena bytes the background takes before the gaps are freed.
    static uint64_t Bytes(uint32_t count)
    {
        uint64_t total = 0;
        for (uint32_t k = 0; k < count; ++k)
            total += SizeOf(k);
        return total;
    }
    void LayOut(CMemManager& mm, const CallCodeRec& ctx)
    {
        recs.resize(count);
        for (uint32_t k = 0; k < count; ++k) {
            recs[k] = std::make_unique<PtrRec>();
            ASSERT_TRUE(mm.Alloc(recs[k].get(), SizeOf(k), k % 1000 == 0 ? 0 : 6, &ctx, "background", nullptr));
        }
        for (uint32_t k = 3; k < count; k += 7)
            MemFree(recs[k].get(), ctx);
    }
    void Free(const CallCodeRec& ctx)
    {
        for (auto& r : recs)
            if (r->data)
                MemFree(r.get(), ctx);
    }
};

void RunWalk(uint32_t start, int steps, const base::MemLimits& limits, uint32_t background = 0, int checkEvery = 1)
{
    base::ScopedMemManager mm(limits);
    kvtest::TempDir dir;
    mm->SetPageFileFolder((dir.str() + "/").c_str());
    kvtest::TestMessageWatch watch;
    ScriptedBoxes boxes;  // no box may appear
    BlockModel m(start);
    CallCodeRec ctx = Ctx();
    Background bg;
    bg.count = background;
    bg.LayOut(mm.get(), ctx);
    mm->SetMoveStress(true);

    for (int step = 0; step < steps; ++step) {
        const uint32_t op = m.Pick(100);
        const size_t n = m.blocks.size();
        if (op < 30 || n == 0) {
            if (n >= 48)
                continue;
            auto b = std::make_unique<Block>();
            const uint32_t size = 1 + m.Pick(m.Pick(10) == 0 ? 6000 : 600);
            const uint32_t modeRoll = m.Pick(10);
            const int mode = modeRoll < 5 ? 0 : modeRoll < 9 ? 2 : 6;
            b->rec->reserve = m.Pick(4) == 0 ? m.Pick(256) : 0;
            ASSERT_TRUE(mm->Alloc(b->rec.get(), size, mode, &ctx, "walk", base::OwnerVar(&b->owner)))
                << "step " << step;
            b->bytes.resize(size);
            m.Write(*b);
            m.blocks.push_back(std::move(b));
        } else if (op < 45) {
            const uint32_t k = m.Pick(static_cast<uint32_t>(n));
            ASSERT_TRUE(MemFree(m.blocks[k]->rec.get(), ctx)) << "step " << step;
            EXPECT_EQ(m.blocks[k]->owner, nullptr);
            m.blocks.erase(m.blocks.begin() + k);
        } else if (op < 65) {
            // Resize under a use guard (a flushable block is not resized as such).
            Block& b = *m.blocks[m.Pick(static_cast<uint32_t>(n))];
            CPtrRecUseObj use;
            ASSERT_TRUE(use.Use(b.rec.get(), false, false, ctx)) << "step " << step;
            const uint32_t size = 1 + m.Pick(m.Pick(8) == 0 ? 8000 : 900);
            ASSERT_TRUE(mm->Alloc(b.rec.get(), size, 0, &ctx, nullptr, nullptr)) << "step " << step;
            if (size < b.bytes.size())
                b.bytes.resize(size);
            ASSERT_EQ(m.CheckBlocks(), "") << "after resize, step " << step;
            b.bytes.resize(size);
            m.Write(b);
        } else if (op < 75) {
            Block& b = *m.blocks[m.Pick(static_cast<uint32_t>(n))];
            if ((b.rec->flags & base::kPtrFlushable) && !(b.rec->flags & base::kPtrPinned)) {
                ASSERT_TRUE(mm->FlushMemory(b.rec.get(), ctx.code, 0, 0)) << "step " << step;
            }
        } else if (op < 90) {
            // Use a block (flushed or not) and write it while an allocation runs.
            Block& b = *m.blocks[m.Pick(static_cast<uint32_t>(n))];
            CPtrRecUseObj use;
            // Only unpinned blocks are made flushable afterwards.
            const bool flushableAfter = !(b.rec->flags & base::kPtrPinned) && m.Pick(2) == 0;
            ASSERT_TRUE(use.Use(b.rec.get(), flushableAfter, false, ctx)) << "step " << step;
            ASSERT_EQ(b.owner, b.rec->data);
            ASSERT_EQ(std::memcmp(b.rec->data, b.bytes.data(), b.bytes.size()), 0) << "read back, step " << step;
            PtrRec temp;
            ASSERT_TRUE(mm->Alloc(&temp, 64, 0, &ctx, "temp", nullptr));
            ASSERT_EQ(b.owner, b.rec->data);
            m.Write(b);
            MemFree(&temp, ctx);
        } else {
            // A pinned block keeps its address across allocations.
            Block& b = *m.blocks[m.Pick(static_cast<uint32_t>(n))];
            CPtrRecUseObj use;
            ASSERT_TRUE(use.UseFixed(b.rec.get(), false, ctx)) << "step " << step;
            uint8_t* at = b.rec->data;
            PtrRec temp;
            ASSERT_TRUE(mm->Alloc(&temp, 1 + m.Pick(500), 0, &ctx, "temp", nullptr));
            ASSERT_EQ(b.rec->data, at) << "pinned block moved, step " << step;
            MemFree(&temp, ctx);
        }
        if (step % checkEvery == 0 || step + 1 == steps) {
            ASSERT_EQ(CheckInvariants(mm.get()), "") << "step " << step;
        }
        ASSERT_EQ(m.CheckBlocks(), "") << "step " << step;
        ASSERT_EQ(watch.count(), 0) << "step " << step << ": " << watch.texts().front();
    }
    for (auto& b : m.blocks)
        MemFree(b->rec.get(), ctx);
    bg.Free(ctx);
    EXPECT_EQ(mm->LiveCount(), 0u);
    EXPECT_EQ(mm->FlushedCount(), 0u);
}

// Room to spare: the stress moves and the page file.
TEST(MemProperty, RandomWalkWithRoom)
{
    for (uint32_t start : {1u, 2u, 3u})
        RunWalk(start, 10000, memtest::GrowingArena(4 << 20, 256 * 1024, 64 * 1024));
}

// A small arena that cannot grow: room is made by flushing and compaction.
TEST(MemProperty, RandomWalkInATightArena)
{
    for (uint32_t start : {11u, 12u, 13u})
        RunWalk(start, 10000, memtest::FixedArena(128 * 1024));
}

// The same walks among 100,000 blocks (the table several levels deep). Steps:
// KV_MEM_WALK_STEPS (default 1,500); the invariants are checked every 100 steps.
int BigWalkSteps() { return int(kvtest::CampaignCount("KV_MEM_WALK_STEPS", 1500, 100)); }

TEST(MemProperty, RandomWalkAmong100000BlocksWithRoom)
{
    RunWalk(21, BigWalkSteps(), memtest::GrowingArena(64 << 20, 8 << 20, 1 << 20), 100'000, 100);
}

TEST(MemProperty, RandomWalkAmong100000BlocksInATightArena)
{
    // 128 KiB beyond what the background takes; the gaps between its pinned
    // blocks are too small for most of the walk's blocks.
    const uint64_t bytes = (Background::Bytes(100'000) + 128 * 1024 + 4095) / 4096 * 4096;
    RunWalk(22, BigWalkSteps(), memtest::FixedArena(bytes), 100'000, 100);
}

}  // namespace
