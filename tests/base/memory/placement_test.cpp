// The manager's placements are part of its behaviour: where a block goes, when a
// growing block stays, moves its followers or moves itself, when blocks are
// packed down. Fixed walks of allocations, frees and resizes fold every block's
// arena offset and size, the used and committed bytes after each step into one
// number; the numbers below were taken from the manager as it stood before its
// table was reworked for speed, so any change of a placement shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/memory/memmanager_fixture.h"
#include "platform/processes/vmem.h"
#include "support/scripted_boxes.h"
#include "support/testmessages.h"

using memtest::CheckInvariants;
using memtest::Ctx;

namespace {

struct Digest {
    uint64_t h = 1469598103934665603ull;
    void Add(uint64_t v)
    {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
};

struct WalkCase {
    const char* name;
    base::MemLimits limits;
    uint32_t blocks;   // records the walk runs among
    uint32_t maxSize;  // largest ordinary request
    int steps;
    bool moveStress;
    uint64_t expected;  // the digest of the walk (0: not compared)
};

uint64_t RunPlacementWalk(const WalkCase& c)
{
    base::ScopedMemManager mm(c.limits);
    kvtest::TestMessageWatch watch;
    ScriptedBoxes boxes;  // no box may appear
    CallCodeRec ctx = Ctx();
    std::mt19937 rng(7);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    std::vector<uint8_t*> owners(c.blocks, nullptr);  // outlives the records
    std::vector<std::unique_ptr<PtrRec>> recs(c.blocks);
    for (auto& r : recs)
        r = std::make_unique<PtrRec>();
    mm->SetMoveStress(c.moveStress);
    Digest d;
    bool ok = true;
    for (int step = 0; step < c.steps && ok; ++step) {
        const uint32_t k = pick(c.blocks);
        PtrRec* r = recs[k].get();
        const uint32_t op = pick(100);
        // Now and then a large request: the shrink slack, follower moves, room making.
        const uint32_t size = pick(50) == 0 ? 20'000 + pick(40'000) : 1 + pick(c.maxSize);
        if (!r->data) {
            // Mostly plain blocks, some pinned, some with a growth reserve.
            r->reserve = pick(5) == 0 ? pick(300) : 0;
            const int mode = pick(20) == 0 ? 6 : 0;
            ok = mm->Alloc(r, size, mode, &ctx, "walk", base::OwnerVar(&owners[k]));
        } else if (op < 40) {
            ok = MemFree(r, ctx);
        } else {
            ok = mm->Alloc(r, size, 0, &ctx, nullptr, nullptr);
        }
        EXPECT_TRUE(ok) << c.name << " step " << step;
        d.Add(r->data ? static_cast<uint64_t>(r->data - mm->Base()) : ~0ull);
        d.Add(r->size);
        d.Add(mm->Used());
        d.Add(mm->Committed());
        if (step % 500 == 0) {
            const std::string fault = CheckInvariants(mm.get());
            EXPECT_EQ(fault, "") << c.name << " step " << step;
            ok = ok && fault.empty();
        }
    }
    // Every block's place at the end.
    for (uint32_t i = 0; i < mm->LiveCount(); ++i) {
        const PtrRec* r = mm->LiveAt(i);
        d.Add(static_cast<uint64_t>(r->data - mm->Base()));
        d.Add(r->size);
    }
    EXPECT_EQ(CheckInvariants(mm.get()), "") << c.name;
    EXPECT_EQ(watch.count(), 0) << c.name;
    for (auto& r : recs)
        if (r->data)
            MemFree(r.get(), ctx);
    return d.h;
}

// The walks and their numbers.
const WalkCase kPinnedWalks[] = {
    // Room to spare: first fit, growth in place, moves of growing blocks.
    {"room", memtest::GrowingArena(64 << 20, 4 << 20, 1 << 20), 2'000, 1'000, 40'000, false, 1632920153471670219ull},
    // A commit that has to grow, with the packing of blocks that moved away.
    {"growing", memtest::GrowingArena(64 << 20, 256 * 1024, 64 * 1024), 600, 4'000, 20'000, false,
     14694341779231707211ull},
    // A fixed arena about three times the live bytes: room is made.
    {"tight", memtest::FixedArena(3 << 20), 300, 3'000, 4'000, false, 18065628516013668659ull},
    // Move stress: every allocation moves every movable block.
    {"stress", memtest::GrowingArena(16 << 20, 1 << 20, 256 * 1024), 120, 2'000, 1'500, true, 7457391081919874266ull},
};

TEST(MemPlacementWalk, WalksPlaceEveryBlockWhereTheyAlwaysDid)
{
    for (const WalkCase& c : kPinnedWalks)
        EXPECT_EQ(RunPlacementWalk(c), c.expected) << c.name;
}

// Backing pages ahead of their first write changes no placement: the walks give
// the same numbers on a host that refuses to and on one that always does.
TEST(MemPlacementWalk, PlacementsDoNotDependOnPagesBackedAhead)
{
    for (const bool backs : {false, true}) {
        platform::VmemHooks h;
        h.prefault = backs ? +[](void*, size_t) { return true; } : +[](void*, size_t) { return false; };
        const platform::VmemHooks before = platform::SetVmemHooks(h);
        for (const WalkCase& c : kPinnedWalks)
            EXPECT_EQ(RunPlacementWalk(c), c.expected) << c.name << (backs ? ", backed" : ", refused");
        platform::SetVmemHooks(before);
    }
}

// The tight walk further on: the packing before a growth moves blocks into gaps
// before blocks that stay; the walk must not see such a block twice and hand out
// what is left of its gap a second time (two blocks at one address, the table out
// of order, at step 4,755 of this walk).
TEST(MemPlacementWalk, PackingHandsOutEachGapOnce)
{
    const WalkCase c{"tight, longer", memtest::FixedArena(3 << 20), 300, 3'000, 20'000, false, 0};
    RunPlacementWalk(c);
}

}  // namespace
