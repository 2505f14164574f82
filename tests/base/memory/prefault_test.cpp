// The arena's pages are backed by the system ahead of their first write, in
// stretches: each lies inside the commit and above what was written before, and
// covers a small block before the block is handed out; a large block (which may
// stay sparse) asks for none and later stretches leave it alone; a host that
// cannot prefault is asked once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/memory/memmanager_fixture.h"
#include "platform/processes/vmem.h"

using memtest::CheckInvariants;
using memtest::Ctx;

namespace {

struct Stretch {
    uint64_t from, to;   // arena offsets
    uint64_t committed;  // the commit when it was asked for
    uint64_t zeroMark;   // what had been written by then
};

std::vector<Stretch>* g_stretches = nullptr;
bool g_hostRefuses = false;
int g_calls = 0;

bool RecordingPrefault(void* at, size_t size)
{
    ++g_calls;
    if (g_hostRefuses)
        return false;
    const CMemManager& mm = base::TheMemManager();
    const uint64_t from = static_cast<uint64_t>(static_cast<uint8_t*>(at) - mm.Base());
    g_stretches->push_back({from, from + size, mm.Committed(), mm.ZeroMark()});
    platform::DefaultVmemHooks().prefault(at, size);
    return true;  // whether the host backs them or not, the manager goes on
}

class PrefaultRecord {
public:
    explicit PrefaultRecord(bool refuse = false)
    {
        g_stretches = &stretches;
        g_hostRefuses = refuse;
        g_calls = 0;
        platform::VmemHooks h;
        h.prefault = RecordingPrefault;
        before_ = platform::SetVmemHooks(h);
    }
    ~PrefaultRecord()
    {
        platform::SetVmemHooks(before_);
        g_stretches = nullptr;
        g_hostRefuses = false;
    }
    // The furthest offset backed ahead so far.
    uint64_t End() const { return stretches.empty() ? 0 : stretches.back().to; }

    std::vector<Stretch> stretches;

private:
    platform::VmemHooks before_;
};

TEST(MemPrefault, StretchesLieInsideTheCommitAndCoverEachSmallBlockBeforeItsUse)
{
    PrefaultRecord rec;
    // The commit starts at 4 MB and grows in 1 MB steps, so stretches meet its end.
    base::ScopedMemManager mm(memtest::GrowingArena(256 << 20, 4 << 20, 1 << 20));
    CallCodeRec ctx = Ctx();
    std::mt19937 rng(3);
    std::vector<std::unique_ptr<PtrRec>> recs(3'000);
    for (auto& r : recs)
        r = std::make_unique<PtrRec>();
    for (int step = 0; step < 30'000; ++step) {
        PtrRec* r = recs[rng() % recs.size()].get();
        const uint64_t writtenBefore = mm->ZeroMark();
        const uint32_t size = 1 + rng() % 12'000;
        if (r->data && rng() % 3 == 0) {
            ASSERT_TRUE(MemFree(r, ctx));
            continue;
        }
        ASSERT_TRUE(mm->Alloc(r, size, 0, &ctx, "prefault", nullptr));
        const uint64_t end = static_cast<uint64_t>(r->data - mm->Base()) + r->size;
        // What the owner writes now has been backed ahead, unless written before.
        if (end > writtenBefore) {
            ASSERT_LE(end, rec.End()) << "step " << step;
        }
        std::memset(r->data, 0x5A, r->size);
    }
    ASSERT_GT(rec.stretches.size(), 3u);  // the arena grew past several stretches
    uint64_t prevTo = 0;
    for (const Stretch& s : rec.stretches) {
        EXPECT_LT(s.from, s.to);
        EXPECT_LE(s.to, s.committed);   // never beyond the commit
        EXPECT_GE(s.from, s.zeroMark);  // never what was written already
        EXPECT_GE(s.from, prevTo);      // each page asked for once
        EXPECT_LE(s.to - s.from, uint64_t{32} << 20);
        prevTo = s.to;
    }
    EXPECT_EQ(CheckInvariants(mm.get()), "");
    for (auto& r : recs)
        if (r->data)
            MemFree(r.get(), ctx);
}

TEST(MemPrefault, LargeBlocksAreLeftToTheirWritesAndZeroedBlocksReadZero)
{
    PrefaultRecord rec;
    base::ScopedMemManager mm(memtest::GrowingArena(256 << 20, 16 << 20, 1 << 20));
    CallCodeRec ctx = Ctx();
    PtrRec small1, large, small2, zeroed;
    ASSERT_TRUE(mm->Alloc(&small1, 1'000, 0, &ctx, "small", nullptr));
    const size_t askedBefore = rec.stretches.size();
    ASSERT_TRUE(mm->AllocZeroed(&large, 8 << 20, 0, &ctx, "large", nullptr));
    EXPECT_EQ(rec.stretches.size(), askedBefore);  // none for the large block
    ASSERT_TRUE(mm->Alloc(&small2, 1'000, 0, &ctx, "small", nullptr));
    ASSERT_TRUE(mm->AllocZeroed(&zeroed, 60'000, 0, &ctx, "zeroed", nullptr));
    const uint64_t lf = static_cast<uint64_t>(large.data - mm->Base());
    const uint64_t le = lf + large.size;
    ASSERT_GT(rec.stretches.size(), askedBefore);
    for (size_t i = askedBefore; i < rec.stretches.size(); ++i) {
        const Stretch& s = rec.stretches[i];
        EXPECT_TRUE(s.to <= lf || s.from >= le) << s.from << "-" << s.to << " over " << lf << "-" << le;
    }
    // A block in a stretch backed ahead reads zero as a fresh one does.
    for (uint32_t i = 0; i < zeroed.size; ++i)
        ASSERT_EQ(zeroed.data[i], 0) << i;
    for (PtrRec* r : {&small1, &large, &small2, &zeroed})
        MemFree(r, ctx);
}

TEST(MemPrefault, AHostThatRefusesIsAskedOnce)
{
    PrefaultRecord rec(/*refuse=*/true);
    base::ScopedMemManager mm(memtest::GrowingArena(64 << 20, 1 << 20, 1 << 20));
    CallCodeRec ctx = Ctx();
    std::vector<std::unique_ptr<PtrRec>> recs(2'000);
    for (auto& r : recs) {
        r = std::make_unique<PtrRec>();
        ASSERT_TRUE(mm->Alloc(r.get(), 4'000, 0, &ctx, "refused", nullptr));
        std::memset(r->data, 0x5A, r->size);
    }
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(CheckInvariants(mm.get()), "");
    for (auto& r : recs)
        MemFree(r.get(), ctx);
}

}  // namespace
