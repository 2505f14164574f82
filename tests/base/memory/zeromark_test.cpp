// Zeroed allocations read as zero wherever their bytes come from: memory never
// touched (left alone, it is zero already) or memory a block held or a move wrote
// before (cleared).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/memory/memmanager_fixture.h"

using memtest::Ctx;

namespace {

bool AllocWritten(PtrRec& r, uint32_t size)
{
    CallCodeRec ctx = Ctx();
    if (!base::TheMemManager().Alloc(&r, size, 0, &ctx, "zero", nullptr))
        return false;
    std::memset(r.data, 0xAB, r.size);  // an owner writes what it gets
    return true;
}

bool AllocZeroed(PtrRec& r, uint32_t size)
{
    CallCodeRec ctx = Ctx();
    return base::TheMemManager().AllocZeroed(&r, size, 0, &ctx, "zero", nullptr);
}

// True when [from, to) of the block reads as zero.
bool ZeroFrom(const PtrRec& r, uint32_t from, uint32_t to)
{
    for (uint32_t i = from; i < to; ++i)
        if (r.data[i] != 0)
            return false;
    return true;
}

struct Scenario {
    const char* name;
    // Lays out blocks, then makes one zeroed allocation or resize; returns the
    // record and the range that must read as zero, and the bytes before it that
    // must keep the owner's 0xAB.
    std::function<void(std::vector<std::unique_ptr<PtrRec>>&, PtrRec*&, uint32_t&, uint32_t&)> run;
};

PtrRec* New(std::vector<std::unique_ptr<PtrRec>>& recs)
{
    recs.push_back(std::make_unique<PtrRec>());
    return recs.back().get();
}

const std::vector<Scenario>& Scenarios()
{
    static const std::vector<Scenario> s = {
        {"fresh arena",
         [](auto& recs, PtrRec*& z, uint32_t& from, uint32_t& to) {
             z = New(recs);
             ASSERT_TRUE(AllocZeroed(*z, 4096));
             from = 0, to = 4096;
         }},
        {"space a freed block left above the used end",
         [](auto& recs, PtrRec*& z, uint32_t& from, uint32_t& to) {
             PtrRec* a = New(recs);
             ASSERT_TRUE(AllocWritten(*a, 4096));
             MemFree(a, Ctx());
             z = New(recs);
             ASSERT_TRUE(AllocZeroed(*z, 8192));
             from = 0, to = 8192;
         }},
        {"a freed gap reused",
         [](auto& recs, PtrRec*& z, uint32_t& from, uint32_t& to) {
             // The arena is full behind the gap, so the gap is searched.
             PtrRec* a = New(recs);
             PtrRec* b = New(recs);
             PtrRec* c = New(recs);
             ASSERT_TRUE(AllocWritten(*a, 1024));
             ASSERT_TRUE(AllocWritten(*b, 1024));
             ASSERT_TRUE(AllocWritten(*c, 64 * 1024 - 2048 - 512));
             MemFree(b, Ctx());
             z = New(recs);
             ASSERT_TRUE(AllocZeroed(*z, 1024));
             from = 0, to = 1024;
         }},
        {"growth in place over a freed neighbour",
         [](auto& recs, PtrRec*& z, uint32_t& from, uint32_t& to) {
             z = New(recs);
             PtrRec* b = New(recs);
             PtrRec* c = New(recs);
             ASSERT_TRUE(AllocWritten(*z, 1024));
             ASSERT_TRUE(AllocWritten(*b, 1024));
             ASSERT_TRUE(AllocWritten(*c, 64));
             MemFree(b, Ctx());
             ASSERT_TRUE(AllocZeroed(*z, 2048));
             from = 1024, to = 2048;
         }},
        {"the last block growing past the mark",
         [](auto& recs, PtrRec*& z, uint32_t& from, uint32_t& to) {
             z = New(recs);
             PtrRec* b = New(recs);
             ASSERT_TRUE(AllocWritten(*z, 1024));
             ASSERT_TRUE(AllocWritten(*b, 2048));
             MemFree(b, Ctx());
             ASSERT_TRUE(AllocZeroed(*z, 8192));
             from = 1024, to = 8192;
         }},
        {"a move into space written before",
         [](auto& recs, PtrRec*& z, uint32_t& from, uint32_t& to) {
             PtrRec* g = New(recs);
             PtrRec* x = New(recs);
             z = New(recs);
             PtrRec* y = New(recs);
             ASSERT_TRUE(AllocWritten(*g, 4096));
             ASSERT_TRUE(AllocWritten(*x, 64));
             ASSERT_TRUE(AllocWritten(*z, 1024));
             ASSERT_TRUE(AllocWritten(*y, 64));
             MemFree(g, Ctx());
             ASSERT_TRUE(AllocZeroed(*z, 2048));
             from = 1024, to = 2048;
         }},
        {"space a moved block wrote above the mark",
         [](auto& recs, PtrRec*& z, uint32_t& from, uint32_t& to) {
             PtrRec* a = New(recs);
             PtrRec* b = New(recs);
             ASSERT_TRUE(AllocWritten(*a, 4096));
             ASSERT_TRUE(AllocWritten(*b, 64));
             // Moved to the used end: the move writes memory no block had.
             ASSERT_TRUE(base::TheMemManager().CopyPtr(base::TheMemManager().IndexOf(a),
                                                       base::TheMemManager().Base() + 4096 + 64, Ctx()));
             MemFree(a, Ctx());
             MemFree(b, Ctx());
             z = New(recs);
             PtrRec* pad = New(recs);
             ASSERT_TRUE(AllocWritten(*pad, 4096 + 64));
             ASSERT_TRUE(AllocZeroed(*z, 4096));
             from = 0, to = 4096;
         }},
    };
    return s;
}

class ZeroMark : public ::testing::TestWithParam<bool> {};

TEST_P(ZeroMark, NewBytesReadAsZeroWhereverTheyComeFrom)
{
    for (const Scenario& sc : Scenarios()) {
        SCOPED_TRACE(sc.name);
        base::ScopedMemManager mm(memtest::FixedArena(64 * 1024));
        mm->SetMoveStress(GetParam());
        std::vector<std::unique_ptr<PtrRec>> recs;
        PtrRec* z = nullptr;
        uint32_t from = 0, to = 0;
        sc.run(recs, z, from, to);
        if (HasFatalFailure())
            return;
        ASSERT_NE(z->data, nullptr);
        EXPECT_TRUE(ZeroFrom(*z, from, to));
        for (uint32_t i = 0; i < from; ++i)
            ASSERT_EQ(z->data[i], 0xAB) << i;
        EXPECT_EQ(memtest::CheckInvariants(mm.get()), "");
        EXPECT_GE(mm->ZeroMark(), static_cast<uint64_t>(z->data + z->size - mm->Base()));
        for (auto& r : recs)
            if (r->data)
                MemFree(r.get(), Ctx());
    }
}

INSTANTIATE_TEST_SUITE_P(MoveStress, ZeroMark, ::testing::Bool());

// Untouched committed memory is not written by a zeroed allocation: the mark
// stays where the last block handed out ended.
TEST(ZeroMarkStart, AFreshArenaIsNotClearedAgain)
{
    base::ScopedMemManager mm(memtest::FixedArena(1 << 20));
    PtrRec a;
    CallCodeRec ctx = Ctx();
    ASSERT_TRUE(mm->AllocZeroed(&a, 512 * 1024, 0, &ctx, "zero", nullptr));
    EXPECT_EQ(mm->ZeroMark(), 512u * 1024);
    EXPECT_TRUE(ZeroFrom(a, 0, 512 * 1024));
    MemFree(&a, Ctx());
    EXPECT_EQ(mm->ZeroMark(), 512u * 1024);  // freeing leaves the bytes as they are
}

// A caller that fills the start of its block itself (a file read into it) has
// only the rest cleared: over memory a freed block held, the filled part keeps
// what was there and the rest reads as zero, placed anew or grown.
TEST(ZeroMarkStart, BytesTheCallerFillsAreLeftTheRestCleared)
{
    struct Case {
        const char* name;
        uint32_t before;  // the block's size before (0: placed anew)
        uint32_t size;
        uint32_t filled;
    };
    const Case cases[] = {
        {"placed anew", 0, 8192, 3000},
        {"placed anew, all filled", 0, 8192, 8192},
        {"grown, filled past the old end", 1024, 6144, 2048},
        {"grown, filled below the old end", 2048, 6144, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::ScopedMemManager mm(memtest::FixedArena(64 * 1024));
        PtrRec z, dirty, tail;
        CallCodeRec ctx = Ctx();
        if (c.before) {
            ASSERT_TRUE(AllocWritten(z, c.before));
        }
        ASSERT_TRUE(AllocWritten(dirty, 16 * 1024));
        ASSERT_TRUE(AllocWritten(tail, 64));
        MemFree(&dirty, Ctx());
        ASSERT_TRUE(mm->AllocZeroed(&z, c.size, 0, &ctx, "zero", nullptr, c.filled));
        ASSERT_EQ(z.data, mm->Base()) << "the block lies where the dirty one was";
        EXPECT_TRUE(ZeroFrom(z, std::max(c.before, c.filled), c.size));
        for (uint32_t i = 0; i < std::max(c.before, c.filled); ++i)
            ASSERT_EQ(z.data[i], 0xAB) << i;
        EXPECT_EQ(memtest::CheckInvariants(mm.get()), "");
        MemFree(&z, Ctx());
        MemFree(&tail, Ctx());
    }
}

}  // namespace

TEST(MoveIntoClean, LeavesZeroPagesOfNeverWrittenTargetsUnwritten)
{
    constexpr size_t kPage = 4096;
    struct Case {
        const char* name;
        size_t size;        // bytes moved
        size_t targetSkew;  // the target's distance from a page start
        size_t cleanAt;     // where the never-written part of the target starts
        bool sparse;        // whether zero pages above it are skipped
    };
    const Case cases[] = {
        {"small moves copy everything", 60 * 1024, 0, 0, false},
        {"page-aligned target, all clean", 300 * 1024, 0, 0, true},
        {"skewed target, clean from the middle", 300 * 1024 + 123, 1000, 100 * 1024 + 7, true},
        {"clean only past the end", 300 * 1024, 0, 300 * 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source: every third page of the target holds data, the rest zeros.
        std::vector<uint8_t> source(c.size, 0);
        for (size_t i = 0; i < c.size; ++i)
            if (((i + c.targetSkew) / kPage) % 3 == 1)
                source[i] = static_cast<uint8_t>(1 + i % 251);
        // The target region is filled with 0xEE to see which bytes were written;
        // the contract's never-written memory would read as zero instead.
        std::vector<uint8_t> region(c.size + 2 * kPage, 0xEE);
        uint8_t* start = region.data() + (kPage - reinterpret_cast<uintptr_t>(region.data()) % kPage) + c.targetSkew;
        base::MoveIntoClean(start, source.data(), c.size, start + c.cleanAt);
        for (size_t i = 0; i < c.size; ++i) {
            const bool skipped = c.sparse && i >= c.cleanAt && source[i] == 0 && ((i + c.targetSkew) / kPage) % 3 != 1;
            ASSERT_EQ(start[i], skipped ? 0xEE : source[i]) << i;
        }
        EXPECT_EQ(start[-1], 0xEE);
        EXPECT_EQ(start[c.size], 0xEE);
    }
}

TEST(MoveIntoClean, OverlappingMovesKeepEveryByte)
{
    for (const long shift : {-70000L, -1L, 1L, 70000L}) {
        SCOPED_TRACE(shift);
        constexpr size_t kSize = 200 * 1024;
        std::vector<uint8_t> region(kSize + 2 * 70000, 0);
        uint8_t* from = region.data() + 70000;
        for (size_t i = 0; i < kSize; ++i)
            from[i] = static_cast<uint8_t>(i % 7 == 0 ? 0 : i % 253);
        const std::vector<uint8_t> want(from, from + kSize);
        uint8_t* to = from + shift;
        base::MoveIntoClean(to, from, kSize, region.data());
        ASSERT_TRUE(std::equal(want.begin(), want.end(), to));
    }
}
