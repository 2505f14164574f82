// Arena, placement, freeing, resizing, making room and the checked operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/memory/memmanager_fixture.h"
#include "base/memory/pagefile.h"
#include "platform/clock.h"
#include "platform/processes/vmem.h"
#include "support/exit_trap.h"

using memtest::Ctx;
using memtest::MemFixture;

namespace {

using kvtest::ExitCalled;

// Replaces the process exit by an exception for one test.
class ExitCatcher {
public:
    // TrapExit makes the process exit throw ExitCalled instead; sleeping is made a no-op so that
    // waits between tries cost no time.
    ExitCatcher()
    {
        platform::SystemHooks h = kvtest::TrapExit();
        h.sleepMs = [](uint32_t) {};
        platform::SetSystemHooks(h);
    }
    ~ExitCatcher() { platform::ResetSystemHooks(); }
};

class VmemHooksGuard {
public:
    // SetVmemHooks returns the hooks it replaces, and the destructor puts them back even when an
    // assertion ends the test early.
    explicit VmemHooksGuard(const platform::VmemHooks& h) : before_(platform::SetVmemHooks(h)) {}
    ~VmemHooksGuard() { platform::SetVmemHooks(before_); }

private:
    platform::VmemHooks before_;
};

using memtest::AllBytes;
using memtest::Alloc;

// Fill uses the record's rounded size, so it covers the whole block and not just the bytes asked
// for.
void Fill(PtrRec& r, uint8_t v) { std::memset(r.data, v, r.size); }

// Sizes round up to the next multiple of 8: 1 and 7 give 8, 13 gives 16, 17 gives 24; an exact
// multiple stays as it is.
TEST(MemSizes, RequestsRoundUpToMultiplesOfEight)
{
    base::ScopedMemManager mm(memtest::FixedArena(64 * 1024));
    kvtest::TestMessageWatch watch;
    const struct {
        uint32_t ask, got;
    } cases[] = {{1, 8}, {7, 8}, {8, 8}, {13, 16}, {16, 16}, {17, 24}};
    for (const auto& c : cases) {
        PtrRec r;
        ASSERT_TRUE(Alloc(r, c.ask));
        EXPECT_EQ(r.size, c.got) << c.ask;
        MemFree(&r, Ctx());
    }
}

// With no limits given, InitArena reserves 1,800,000,000 bytes and commits 432,000,000 of them.
TEST(MemArena, DefaultFirstCommitIs432Million)
{
    CMemManager mm;
    ASSERT_TRUE(mm.InitArena(Ctx()));
    EXPECT_EQ(mm.Reserved(), 1'800'000'000u);
    EXPECT_EQ(mm.Committed(), 432'000'000u);
}

// The live table keeps 32-bit offsets into the arena: a larger reservation asked
// for is cut to what they reach.
TEST(MemArena, ReservationStaysWithinTheTablesOffsets)
{
    // 8 GiB is asked for; the constructor cuts it to kMaxReserved, which stays below 2^32 so every
    // offset fits in 32 bits.
    base::MemLimits l;
    l.reserved = 8ull << 30;
    const CMemManager mm(l);
    EXPECT_EQ(mm.Reserved(), base::MemLimits::kMaxReserved);
    EXPECT_LT(base::MemLimits::kMaxReserved, 1ull << 32);
}

// The hook is a captureless lambda, so the tries are recorded through this global pointer rather
// than a capture.
std::vector<size_t>* g_reserveTries = nullptr;

// Every reserve returns null, so the manager retries with smaller sizes: 152 tries from
// 1,800,000,000 down to 290,000,000, then an out-of-RAM box, then the fatal-exit box and an exit
// with a nonzero code.
TEST(MemArena, ReserveFailingAtEverySizeEndsTheProcessAfterTheTryAt290Million)
{
    std::vector<size_t> tries;
    g_reserveTries = &tries;
    platform::VmemHooks h;
    h.reserve = [](size_t n) -> void* {
        g_reserveTries->push_back(n);
        return nullptr;
    };
    VmemHooksGuard vg(h);
    ExitCatcher exitCatcher;
    ScriptedBoxes boxes;
    boxes.Expect("Nicht genügend RAM-1", ui::IDOK);
    boxes.ExpectContaining("nicht behebbaren", ui::IDOK);  // the fatal exit's own box
    CMemManager mm;
    bool exited = false;
    try {
        mm.InitArena(Ctx());
    } catch (const ExitCalled& e) {
        exited = true;
        EXPECT_NE(e.code, 0u);
    }
    EXPECT_TRUE(exited);
    ASSERT_FALSE(tries.empty());
    EXPECT_EQ(tries.front(), 1'800'000'000u);
    EXPECT_EQ(tries.back(), 290'000'000u);
    EXPECT_EQ(tries.size(), 152u);
    g_reserveTries = nullptr;
}

// Only the first commit call succeeds, which is the initial 64 KiB commit made when the manager is
// built; every later growth fails.
int g_commitCalls = 0;

// The growth target is ((131072 + 4096) / 65536 + 2) * 65536 = (2 + 2) * 65536 = 262144, which
// matches New= in the expected box; the failure must leave the commit, the other block and its
// bytes as they were.
TEST(MemArena, CommitGrowthFailureFailsTheAllocationAndKeepsOtherBlocks)
{
    platform::VmemHooks h = platform::DefaultVmemHooks();
    h.commit = [](void* base, size_t n) -> void* {
        if (++g_commitCalls > 1)
            return nullptr;  // only the first commit succeeds
        return platform::DefaultVmemHooks().commit(base, n);
    };
    g_commitCalls = 0;
    VmemHooksGuard vg(h);
    base::ScopedMemManager mm(memtest::GrowingArena(1 << 20, 64 * 1024, 64 * 1024));
    PtrRec keep;
    ASSERT_TRUE(Alloc(keep, 4096));
    Fill(keep, 0x5A);
    const std::string c0 = std::to_string(mm->Committed());
    // ((131072 + 4096) / 65536 + 2) * 65536
    ScriptedBoxes boxes;
    boxes.Expect("NEUE SPEICHERGRÖSSE FESTGELEGT: " + c0 + " --> FEHLGESCHLAGEN!!!!", ui::IDOK);
    boxes.Expect(
        "FATAL! Nicht genügend RAM-Speicher ReAlloc (Old=" + c0 + ", New=262144, Max=1048576, Call=12345->54000)",
        ui::IDOK);
    boxes.ExpectContaining("(Funktion 'ALLOC').\n\nGröße=131072 Aufrufcode=", ui::IDOK);
    PtrRec big;
    // The owner starts non-null to show that a failed allocation writes null into it.
    void* owner = reinterpret_cast<void*>(1);
    EXPECT_FALSE(Alloc(big, 128 * 1024, 0, &owner));
    EXPECT_EQ(big.data, nullptr);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(std::to_string(mm->Committed()), c0);
    EXPECT_TRUE(AllBytes(keep.data, keep.size, 0x5A));
    boxes.Verify();
    MemFree(&keep, Ctx());
    EXPECT_EQ(memtest::CheckInvariants(mm.get()), "");
}

TEST(MemArena, CommitGrowsInStepsWithHeadroom)
{
    base::ScopedMemManager mm(memtest::GrowingArena(8 << 20, 64 * 1024, 64 * 1024));
    kvtest::TestMessageWatch watch;
    PtrRec a, b;
    ASSERT_TRUE(Alloc(a, 60 * 1024));
    const uint64_t c0 = mm->Committed();
    ASSERT_GE(c0, 64u * 1024);
    // s is 8 bytes more than what is left in the commit, so the commit must grow; with c0 = 65536
    // and 61440 used, s = 4104 and the new commit is ((4104 + 61440) / 65536 + 2) * 65536 =
    // 196608.
    const uint32_t s = static_cast<uint32_t>(c0 - mm->Used() + 8);
    ASSERT_TRUE(Alloc(b, s));
    EXPECT_EQ(mm->Committed(), ((s + 60 * 1024) / 65536 + 2) * 65536);
    EXPECT_EQ(b.data, a.data + 60 * 1024);  // the block did not move for it
    MemFree(&a, Ctx());
    MemFree(&b, Ctx());
}

// 150,000 blocks of 8 bytes take 1.2 MB of the 2 MiB first commit, so the refusal of the next
// block comes from the count limit and not from space.
TEST(MemLimit, The150001stBlockIsRefused)
{
    base::ScopedMemManager mm(memtest::GrowingArena(4 << 20, 2 << 20, 1 << 20));
    std::vector<std::unique_ptr<PtrRec>> recs;
    recs.reserve(150'001);
    {
        kvtest::TestMessageWatch watch;
        for (int i = 0; i < 150'000; ++i) {
            recs.push_back(std::make_unique<PtrRec>());
            ASSERT_TRUE(Alloc(*recs.back(), 8)) << i;
        }
    }
    EXPECT_EQ(mm->LiveCount(), 150'000u);
    {
        ScriptedBoxes boxes;
        boxes.Expect("Zu viele Speicheranforderungen (Pointer)", ui::IDOK);
        boxes.ExpectContaining("(Funktion 'ALLOC')", ui::IDOK);
        PtrRec extra;
        EXPECT_FALSE(Alloc(extra, 8));
        EXPECT_EQ(extra.data, nullptr);
    }
    // Freeing from the last block down ends with nothing used.
    for (auto it = recs.rbegin(); it != recs.rend(); ++it)
        MemFree(it->get(), Ctx());
    EXPECT_EQ(mm->LiveCount(), 0u);
    EXPECT_EQ(mm->Used(), 0u);
}

// --- Placement in gaps and windows -----------------------------------------

class MemPlacement : public MemFixture {
protected:
    // Lays out blocks of the given sizes one after another from the base (mode
    // per block), then frees the ones marked as spacers, leaving gaps.
    struct Spec {
        uint32_t size;
        int mode;  // -1: spacer, freed afterwards
    };
    // All blocks are placed first and spacers are freed afterwards, so each spacer leaves a gap of
    // its size at its place. Each block is filled with its 1-based position, so recs_[6] holds 7.
    void Layout(std::initializer_list<Spec> specs)
    {
        for (const Spec& s : specs) {
            recs_.push_back(std::make_unique<PtrRec>());
            ASSERT_TRUE(Alloc(*recs_.back(), s.size, s.mode < 0 ? 0 : s.mode));
            Fill(*recs_.back(), static_cast<uint8_t>(recs_.size()));
        }
        size_t i = 0;
        for (const Spec& s : specs) {
            if (s.mode < 0)
                MemFree(recs_[i].get(), Ctx());
            ++i;
        }
    }
    uint32_t Off(size_t i) const { return static_cast<uint32_t>(recs_[i]->data - mm_->Base()); }
    // TearDown runs before MemFixture's destructor, so the invariants are checked on an empty
    // table.
    void TearDown() override
    {
        for (auto& r : recs_)
            if (r->data)
                MemFree(r.get(), Ctx());
    }
    std::vector<std::unique_ptr<PtrRec>> recs_;
};

// Offsets: block 0 at 0, a 512 gap at 1024, block 2 at 1536, and a 2048 gap at 2560 that fits the
// 1024-byte request.
TEST_F(MemPlacement, FirstGapThatHoldsTheBlockIsTaken)
{
    kvtest::TestMessageWatch watch;
    Layout({{1024, 0}, {512, -1}, {1024, 0}, {2048, -1}, {1024, 0}});
    PtrRec n;
    ASSERT_TRUE(Alloc(n, 1024));
    // 512 is too small; the 2048 gap at 2560 takes it.
    EXPECT_EQ(n.data - mm_->Base(), 2560);
    MemFree(&n, Ctx());
}

// The arena is 64 KiB and cannot grow; the filler leaves less than the request
// above the used end, so the walk looks for windows of movable blocks.
TEST_F(MemPlacement, TheCheapestWindowIsMovedDown)
{
    kvtest::TestMessageWatch watch;
    Layout({{1024, 0},                  // 0 X
            {512, -1},                  // 1 gap
            {2048, 0},                  // 2 W1 (cost 2048)
            {512, -1},                  // 3 gap
            {1024, 6},                  // 4 pinned
            {512, -1},                  // 5 gap
            {1024, 0},                  // 6 W2 (cost 1024)
            {512, -1},                  // 7 gap
            {1024, 6},                  // 8 pinned
            {65536 - 8192 - 512, 0}});  // 9 filler: 512 left at the end
    const uint32_t w1 = Off(2), w2 = Off(6);
    PtrRec n;
    ASSERT_TRUE(Alloc(n, 1024));
    EXPECT_EQ(Off(2), w1);
    EXPECT_EQ(Off(6), w2 - 512);
    EXPECT_EQ(static_cast<uint32_t>(n.data - mm_->Base()), w2 - 512 + 1024);
    EXPECT_TRUE(AllBytes(recs_[6]->data, 1024, 7));
    MemFree(&n, Ctx());
}

// Both windows cost 1024 here (the blocks before the filler total 7168), so the earlier one, W1,
// moves down 512 and the new block follows it.
TEST_F(MemPlacement, OnATieTheEarlierWindowIsMoved)
{
    kvtest::TestMessageWatch watch;
    Layout({{1024, 0},
            {512, -1},
            {1024, 0},
            {512, -1},
            {1024, 6},
            {512, -1},
            {1024, 0},
            {512, -1},
            {1024, 6},
            {65536 - 7168 - 512, 0}});
    const uint32_t w1 = Off(2), w2 = Off(6);
    PtrRec n;
    ASSERT_TRUE(Alloc(n, 1024));
    EXPECT_EQ(Off(2), w1 - 512);
    EXPECT_EQ(Off(6), w2);
    EXPECT_EQ(static_cast<uint32_t>(n.data - mm_->Base()), w1 - 512 + 1024);
    MemFree(&n, Ctx());
}

// The blocks before the filler total 9728. A sits between a gap and a pinned block, so moving it
// frees only 512; D is moved down instead, and its 512 joins the 512 gap above it.
TEST_F(MemPlacement, APinnedBlockClosesTheWindow)
{
    kvtest::TestMessageWatch watch;
    // A (cheap) is followed directly by a pinned block and another movable block
    // with a gap after it: without the pin the window A..B would be the cheapest.
    Layout({{512, -1},  // 0 gap
            {512, 0},   // 1 A
            {512, 6},   // 2 pinned
            {512, 0},   // 3 B
            {512, -1},  // 4 gap
            {1024, 6},  // 5 pinned
            {512, -1},  // 6 gap
            {4096, 0},  // 7 D (cost 4096)
            {512, -1},  // 8 gap
            {1024, 6},  // 9 pinned
            {65536 - 9728 - 512, 0}});
    const uint32_t a = Off(1), pinned = Off(2), d = Off(7);
    PtrRec n;
    ASSERT_TRUE(Alloc(n, 1024));
    EXPECT_EQ(Off(1), a);
    EXPECT_EQ(Off(2), pinned);
    EXPECT_EQ(Off(7), d - 512);
    EXPECT_EQ(static_cast<uint32_t>(n.data - mm_->Base()), d - 512 + 4096);
    MemFree(&n, Ctx());
}

// A record's name keeps the last 49 characters of a longer one, and a name
// written over a longer one leaves none of the old characters behind.
TEST(PtrRecName, KeepsTheLastCharactersAndNothingOfAnOlderName)
{
    // Cases: a 60-character name keeps its last 49 'b's, a 50-character name keeps 49 'x's, and an
    // empty name after a long one leaves the buffer all zero.
    const std::string fifty(50, 'x');
    const std::string long60 = std::string(11, 'a') + std::string(49, 'b');
    struct Case {
        std::string before, name, want;
    };
    const Case cases[] = {
        {"", "bench", "bench"},
        {fifty, "bench", "bench"},
        {"", std::string(49, 'c'), std::string(49, 'c')},
        {"", fifty, std::string(49, 'x')},
        {"short", long60, std::string(49, 'b')},
        {fifty, "", ""},
    };
    for (const Case& c : cases) {
        PtrRec r;
        r.SetName(c.before.c_str());
        r.SetName(c.name.c_str());
        EXPECT_EQ(std::string(r.name), c.want) << c.before << " then " << c.name;
        EXPECT_TRUE(std::all_of(r.name + c.want.size(), r.name + PtrRec::kNameLen, [](char ch) { return ch == 0; }))
            << c.before << " then " << c.name;
    }
}

// --- Freeing -----------------------------------------------------------------

TEST_F(MemFixture, FreeingARecordThatIsNotTheTableEntryChangesNothing)
{
    PtrRec a, b;
    ASSERT_TRUE(Alloc(a, 64));
    ASSERT_TRUE(Alloc(b, 64));
    // A copy of a's description in another record: the entry of that block is a.
    PtrRec copy;
    copy.data = a.data;
    copy.size = a.size;
    copy.SetName("test");
    // A record that names no block's start.
    PtrRec stray;
    stray.data = b.data + 8;
    stray.size = 8;
    stray.SetName("test");
    {
        ScriptedBoxes boxes;
        boxes.Expect("DEBUG:KVUser: CMem Free mit ungültigem Speicherobjekt. Modul='test'", ui::IDOK);
        boxes.Expect("DEBUG:KVUser: CMem Free mit ungültiger Nummer. Modul='test'", ui::IDOK);
        kvtest::TestMessageWatch watch;
        watch.Expect(2);
        EXPECT_FALSE(MemFree(&copy, Ctx()));
        EXPECT_FALSE(MemFree(&stray, Ctx()));
    }
    EXPECT_EQ(copy.data, a.data);
    EXPECT_EQ(mm_->LiveCount(), 2u);
    EXPECT_EQ(mm_->LiveAt(0), &a);
    EXPECT_EQ(mm_->LiveAt(1), &b);
    // Both records are cleared so that neither still points into the arena when they go out of
    // scope.
    copy.data = stray.data = nullptr;
    MemFree(&b, Ctx());
    MemFree(&a, Ctx());
}

TEST_F(MemFixture, FreeNullsTheOwnerAndClearsTheDescription)
{
    kvtest::TestMessageWatch watch;
    PtrRec a;
    char* p = nullptr;
    ASSERT_TRUE(Alloc(a, 100, 0, base::OwnerVar(&p)));
    EXPECT_EQ(p, reinterpret_cast<char*>(a.data));
    ASSERT_TRUE(MemFree(&a, Ctx()));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(a.owner, nullptr);
    EXPECT_EQ(a.name[0], 0);
    EXPECT_EQ(mm_->Used(), 0u);
}

// Mode 2 makes the record flushable; a later resize through Alloc is refused with one message, and
// the block keeps its address and 64-byte size.
TEST_F(MemFixture, AllocationOfAFlushableRecordIsRefused)
{
    PtrRec a;
    ASSERT_TRUE(Alloc(a, 64, 2));
    uint8_t* before = a.data;
    kvtest::TestMessageWatch watch;
    watch.Expect(1);
    EXPECT_FALSE(Alloc(a, 4096));
    EXPECT_EQ(a.data, before);
    EXPECT_EQ(a.size, 64u);
    EXPECT_EQ(watch.texts().size(), 1u);
    MemFree(&a, Ctx());
}

// --- Resizing ------------------------------------------------------------------

TEST_F(MemFixture, ShrinkKeepsTheBlockUnlessTheExcessReaches20000)
{
    kvtest::TestMessageWatch watch;
    const struct {
        uint32_t from, to, expect;
    } cases[] = {{30000, 10008, 30000}, {30008, 10008, 10008}, {30000, 30000, 30000}};
    for (const auto& c : cases) {
        PtrRec a;
        ASSERT_TRUE(Alloc(a, c.from));
        uint8_t* at = a.data;
        ASSERT_TRUE(Alloc(a, c.to));
        EXPECT_EQ(a.size, c.expect) << c.from << "->" << c.to;
        EXPECT_EQ(a.data, at);
        MemFree(&a, Ctx());
    }
}

// b ends at the used end, so growing it to 8000 only extends it, and its first 64 bytes stay.
TEST_F(MemFixture, GrowingTheLastBlockKeepsItsAddress)
{
    kvtest::TestMessageWatch watch;
    PtrRec a, b;
    ASSERT_TRUE(Alloc(a, 64));
    ASSERT_TRUE(Alloc(b, 64));
    Fill(b, 0x33);
    uint8_t* at = b.data;
    ASSERT_TRUE(Alloc(b, 8000));
    EXPECT_EQ(b.data, at);
    EXPECT_TRUE(AllBytes(b.data, 64, 0x33));
    MemFree(&a, Ctx());
    MemFree(&b, Ctx());
}

// b lies right after a, so a must move to grow; the owner variable follows it and the first 2048
// bytes come along.
TEST_F(MemFixture, GrowingABlockInTheMiddleMovesItWithItsContents)
{
    kvtest::TestMessageWatch watch;
    PtrRec a, b, c;
    uint8_t* pa = nullptr;
    ASSERT_TRUE(Alloc(a, 2048, 0, base::OwnerVar(&pa)));
    ASSERT_TRUE(Alloc(b, 64));
    ASSERT_TRUE(Alloc(c, 64));
    Fill(a, 0x44);
    ASSERT_TRUE(Alloc(a, 4096));
    EXPECT_EQ(pa, a.data);
    EXPECT_GE(a.size, 4096u);
    EXPECT_TRUE(AllBytes(a.data, 2048, 0x44));
    MemFree(&a, Ctx());
    MemFree(&b, Ctx());
    MemFree(&c, Ctx());
}

// With 32 KiB pinned in a 64 KiB arena, 40 KiB cannot fit even after making room, so every pass
// fails; the block, its owner and its bytes stay as before.
TEST_F(MemFixture, AFailedResizeKeepsTheOldBlockAndItsContents)
{
    PtrRec pinned;
    ASSERT_TRUE(Alloc(pinned, 32 * 1024, 6));
    PtrRec a;
    uint8_t* pa = nullptr;
    ASSERT_TRUE(Alloc(a, 1000, 0, base::OwnerVar(&pa)));
    Fill(a, 0x66);
    uint8_t* at = a.data;
    {
        ScriptedBoxes boxes;
        // The first and second pass of making room, then the last one.
        boxes.ExpectContaining("SPEICHERGRÖSSE NICHT AUSREICHEND", ui::IDOK);
        boxes.Expect("FATAL! Nicht genügend RAM-Speicher (2)", ui::IDOK);
        boxes.ExpectContaining("SPEICHERGRÖSSE NICHT AUSREICHEND", ui::IDOK);
        boxes.Expect("FATAL! Nicht genügend RAM-Speicher (2)", ui::IDOK);
        boxes.Expect("FATAL Interner RAM-Fehler", ui::IDOK);
        boxes.ExpectContaining("SPEICHERGRÖSSE NICHT AUSREICHEND", ui::IDOK);
        boxes.Expect("FATAL! Nicht genügend RAM-Speicher (2)", ui::IDOK);
        boxes.ExpectContaining("(Funktion 'REALLOC').\n\nGröße=40960", ui::IDOK);
        kvtest::TestMessageWatch watch;
        EXPECT_FALSE(Alloc(a, 40 * 1024));
    }
    EXPECT_EQ(a.data, at);
    EXPECT_EQ(pa, at);
    EXPECT_EQ(a.size, 1000u);
    EXPECT_TRUE(AllBytes(a.data, 1000, 0x66));
    MemFree(&a, Ctx());
    MemFree(&pinned, Ctx());
}

// 131072 bytes exceed the 65536 reserved, so the request is refused with an invalid-size box
// before any room is made.
TEST_F(MemFixture, ARequestAboveTheReservedSizeIsRefusedAndTheBlockKept)
{
    PtrRec a;
    ASSERT_TRUE(Alloc(a, 64));
    uint8_t* at = a.data;
    ScriptedBoxes boxes;
    boxes.Expect("Ein Speicherbereich mit ungültiger Größe wurde angefordert (Size=131072, Call=12345->54000)",
                 ui::IDOK);
    EXPECT_FALSE(Alloc(a, 128 * 1024));
    EXPECT_EQ(a.data, at);
    MemFree(&a, Ctx());
}

// The blocks are 3 × 15 + 2 × 1 = 47 KiB, leaving 17 KiB on top; once the two 1 KiB gaps are
// collected, 19 KiB is free and the 18 KiB block fits.
TEST_F(MemFixture, ResizeWhenFullCompactsGapsAway)
{
    kvtest::TestMessageWatch watch;
    // 64 KiB: three 15 KiB blocks with 1 KiB gaps and 17 KiB above them; growing
    // the first to 18 KiB needs the gaps collected before it can move to the end.
    std::vector<std::unique_ptr<PtrRec>> recs;
    std::vector<std::unique_ptr<PtrRec>> spacers;
    for (int i = 0; i < 3; ++i) {
        recs.push_back(std::make_unique<PtrRec>());
        ASSERT_TRUE(Alloc(*recs.back(), 15 * 1024));
        Fill(*recs.back(), static_cast<uint8_t>(0x10 + i));
        if (i < 2) {
            spacers.push_back(std::make_unique<PtrRec>());
            ASSERT_TRUE(Alloc(*spacers.back(), 1024));
        }
    }
    for (auto& s : spacers)
        MemFree(s.get(), Ctx());
    ASSERT_TRUE(Alloc(*recs[0], 18 * 1024));
    EXPECT_GE(recs[0]->size, 18u * 1024);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(AllBytes(recs[i]->data, 15 * 1024, static_cast<uint8_t>(0x10 + i))) << i;
    for (auto& r : recs)
        MemFree(r.get(), Ctx());
}

// 7 × 8192 + 4096 + 4096 fill all 65536 bytes; freeing the movable 4096 block leaves a 4096 gap
// between pinned blocks, too small for 8192, and nothing can be moved or flushed.
TEST_F(MemFixture, WhenEverythingIsPinnedAndNothingFlushableTheRequestFails)
{
    std::vector<std::unique_ptr<PtrRec>> recs;
    for (int i = 0; i < 7; ++i) {
        recs.push_back(std::make_unique<PtrRec>());
        ASSERT_TRUE(Alloc(*recs.back(), 8192, 6));
    }
    PtrRec gap;
    ASSERT_TRUE(Alloc(gap, 4096));
    PtrRec last;
    ASSERT_TRUE(Alloc(last, 4096, 6));
    MemFree(&gap, Ctx());
    ScriptedBoxes boxes;
    boxes.ExpectContaining("SPEICHERGRÖSSE NICHT AUSREICHEND --> ES IST EINE NEUE Korvandi.EXE NOTWENDIG! Größe=65536",
                           ui::IDOK);
    boxes.ExpectContaining("FATAL! Nicht genügend RAM-Speicher (2)", ui::IDOK);
    boxes.ExpectContaining("(Funktion 'ALLOC')", ui::IDOK);
    PtrRec n;
    EXPECT_FALSE(Alloc(n, 8192));
    boxes.Verify();
    for (auto& r : recs)
        MemFree(r.get(), Ctx());
    MemFree(&last, Ctx());
}

TEST_F(MemFixture, BlocksHoldingRecordsCarryThemAlong)
{
    kvtest::TestMessageWatch watch;
    PtrRec holder;
    // Mode 5 marks the holder as a block that contains records; the inner record is built in it
    // with placement new, so its address changes whenever the holder moves.
    ASSERT_TRUE(Alloc(holder, sizeof(PtrRec) * 2, 5));
    auto* inner = new (holder.data) PtrRec("inner");
    ASSERT_TRUE(Alloc(*inner, 256, 1));
    std::memset(inner->data, 0x77, 256);
    // Move the holder to the used end.
    ASSERT_TRUE(mm_->CopyPtr(mm_->IndexOf(&holder), mm_->Base() + mm_->Used(), Ctx()));
    // The inner record is read again from the holder's new address; its self pointer and its table
    // entry must have been set to that new place.
    inner = reinterpret_cast<PtrRec*>(holder.data);
    EXPECT_EQ(inner->self, inner);
    EXPECT_EQ(mm_->LiveAt(mm_->IndexOf(inner)), inner);
    EXPECT_TRUE(AllBytes(inner->data, 256, 0x77));
    MemFree(inner, Ctx());
    // The record was built with placement new, so its destructor is called by hand before the
    // holder's memory is freed.
    inner->~PtrRec();
    MemFree(&holder, Ctx());
}

TEST_F(MemFixture, MovingAPinnedBlockIsRefused)
{
    PtrRec a;
    ASSERT_TRUE(Alloc(a, 64, 6));
    uint8_t* at = a.data;
    kvtest::TestMessageWatch watch;
    watch.Expect(1);
    // CopyPtr refuses a pinned block with one message and leaves it at its address.
    EXPECT_FALSE(mm_->CopyPtr(mm_->IndexOf(&a), mm_->Base() + 4096, Ctx()));
    EXPECT_EQ(a.data, at);
    MemFree(&a, Ctx());
}

// The marked blocks c1 and c2 are packed from the base in table order, c1 at 0 and c2 at 512; x
// and y may move but keep their bytes.
TEST_F(MemFixture, CompactMarkedPacksCandidatesToTheBottom)
{
    kvtest::TestMessageWatch watch;
    PtrRec x, c1, y, c2;
    ASSERT_TRUE(Alloc(x, 1024));
    ASSERT_TRUE(Alloc(c1, 512));
    ASSERT_TRUE(Alloc(y, 2048));
    ASSERT_TRUE(Alloc(c2, 256));
    Fill(x, 1);
    Fill(c1, 2);
    Fill(y, 3);
    Fill(c2, 4);
    c1.flags |= base::kPtrCompactCandidate;
    c2.flags |= base::kPtrCompactCandidate;
    mm_->CompactMarked(Ctx());
    EXPECT_EQ(c1.data, mm_->Base());
    EXPECT_EQ(c2.data, mm_->Base() + 512);
    EXPECT_TRUE(AllBytes(c1.data, 512, 2));
    EXPECT_TRUE(AllBytes(c2.data, 256, 4));
    EXPECT_TRUE(AllBytes(x.data, 1024, 1));
    EXPECT_TRUE(AllBytes(y.data, 2048, 3));
    for (PtrRec* r : {&x, &c1, &y, &c2})
        MemFree(r, Ctx());
}

// --- Checked operations --------------------------------------------------------

TEST_F(MemFixture, CheckedOperationsRefuseRangesOutsideTheBlock)
{
    PtrRec a;
    ASSERT_TRUE(Alloc(a, 64));
    ScriptedBoxes boxes;
    boxes.ExpectContaining("(Funktion 'memset-2').\n\nGröße=65 AllocAnz=64 Offset=0", ui::IDOK);
    boxes.ExpectContaining("(Funktion 'memset-1')", ui::IDOK);
    boxes.ExpectContaining("(Funktion 'memcpy-1-4').\n\nGröße=16, Offset=56, Alloc=64", ui::IDOK);
    boxes.ExpectContaining("(Funktion 'memcmp-3-2')", ui::IDOK);
    // 65 bytes overrun a 64-byte block, and a start 8 bytes before the block is outside it; 64
    // bytes from the start is allowed.
    EXPECT_FALSE(MemSetChecked(a.data, 65, &a, Ctx()));
    EXPECT_FALSE(MemSetChecked(a.data - 8, 8, &a, Ctx()));
    EXPECT_TRUE(MemSetChecked(a.data, 64, &a, Ctx()));
    uint8_t src[16] = {1, 2, 3};
    // 56 + 16 = 72 runs past the 64-byte block.
    EXPECT_FALSE(MemCopyChecked(a.data + 56, src, 16, &a, nullptr, Ctx()));
    // Adjacent ranges: the comparison refuses, the copy copies.
    EXPECT_EQ(MemCompareChecked(a.data, a.data + 32, 32, &a, Ctx()), 1);
    EXPECT_TRUE(MemCopyChecked(a.data, a.data + 32, 32, &a, &a, Ctx()));
    boxes.Verify();
    MemFree(&a, Ctx());
}

// The 100 bytes asked for round up to 104, so used, occupied and MaxUsed are 104, while
// GrößterBlock shows 100.
TEST_F(MemFixture, StatisticsLineNamesEveryCounter)
{
    PtrRec a;
    ASSERT_TRUE(Alloc(a, 100));
    CStr2000 t;
    mm_->StatisticsText(t, 0);
    EXPECT_STREQ(t.GetText(),
                 "Speicher: reserved=65536, committed=65536, benutzt=104, belegt=104, Fragmente=0, MaxUsed=104, "
                 "GrößterBlock=100, akt.BlockZahl=1, pot-A-Bytes=0, pot-A-BlockZahl=0, ausg-Bytes=0, "
                 "ausg-BlockZahl=0, ausg-FileSize=0");
    MemFree(&a, Ctx());
}

// --- Blocks that grow in turn ------------------------------------------------

// Three blocks grown one after another in small steps, as a table fill grows its
// record-number table and its images. Each growth that cannot stay in place moves
// a block; the places they leave must be used again, so the used end and the
// commit stay within a small factor of the live bytes. Left unused, the used end
// grows with the square of the steps and runs out of this arena long before the
// blocks reach their final size.
struct GrowInTurnCase {
    // name is also the test's suffix.
    const char* name;
    uint32_t step[3];  // bytes each block grows by in its turn
    uint32_t reserve;  // the records' growth reserve
    bool moveStress;
    bool smallBlocksBetween;  // small blocks allocated between the turns
};

class MemGrowInTurn : public ::testing::TestWithParam<GrowInTurnCase> {};

// The value depends on both block and position, so bytes carried into the wrong block or place
// show up.
uint8_t GrowByte(size_t block, size_t pos) { return static_cast<uint8_t>(block * 31 + pos * 7 + pos / 251); }

// Bounds: used ≤ 3 × occupied + 64 KiB and commit ≤ max(first commit, 3 × occupied + 192 KiB); at
// the end, 3 × 320 KiB = 960 KiB occupied allows up to 2944 KiB used within the 4 MiB reservation.
TEST_P(MemGrowInTurn, TheUsedEndStaysNearTheLiveBytes)
{
    const GrowInTurnCase& c = GetParam();
    constexpr uint64_t kReserved = 4 << 20;
    constexpr uint64_t kStep = 64 * 1024;
    constexpr uint32_t kFinal = 320 * 1024;  // each block's last size
    base::ScopedMemManager mm(memtest::GrowingArena(kReserved, 256 * 1024, kStep));
    mm->SetMoveStress(c.moveStress);
    kvtest::TestMessageWatch watch;
    ScriptedBoxes boxes;  // no box may appear
    PtrRec recs[3];
    uint8_t* owners[3] = {};
    uint32_t asked[3] = {};
    std::vector<std::unique_ptr<PtrRec>> smalls;
    for (int k = 0; k < 3; ++k)
        recs[k].reserve = c.reserve;
    // Every block is freed however the test ends.
    struct FreeAll {
        PtrRec* recs;
        std::vector<std::unique_ptr<PtrRec>>& smalls;
        ~FreeAll()
        {
            for (auto& r : smalls) {
                if (r->data)
                    MemFree(r.get(), Ctx());
            }
            for (int k = 0; k < 3; ++k) {
                if (recs[k].data)
                    MemFree(&recs[k], Ctx());
            }
        }
    } freeAll{recs, smalls};
    // Block 0 is placed before the loop so the first commit can be read; asked[0] is still 0, so
    // the loop's first call on it is a resize.
    ASSERT_TRUE(Alloc(recs[0], 8, 0, base::OwnerVar(&owners[0])));
    const uint64_t firstCommit = mm->Committed();
    bool growing = true;
    // Each turn grows every unfinished block by its step, capped at kFinal; the loop ends once a
    // turn grows nothing, e.g. after 320 turns with 1024-byte steps.
    for (uint32_t turn = 0; growing; ++turn) {
        growing = false;
        for (size_t k = 0; k < 3; ++k) {
            if (asked[k] >= kFinal)
                continue;
            growing = true;
            const uint32_t from = asked[k];
            asked[k] = std::min(kFinal, asked[k] + c.step[k]);
            ASSERT_TRUE(Alloc(recs[k], asked[k], 0, base::OwnerVar(&owners[k]))) << "turn " << turn;
            for (uint32_t p = from; p < asked[k]; ++p)
                recs[k].data[p] = GrowByte(k, p);
            ASSERT_LE(mm->Used(), 3 * mm->Occupied() + kStep) << "turn " << turn << " block " << k;
            ASSERT_LE(mm->Committed(), std::max(firstCommit, 3 * mm->Occupied() + 3 * kStep))
                << "turn " << turn << " block " << k;
        }
        // Small blocks placed every eighth turn land in gaps or at the used end and are never
        // freed until the end.
        if (c.smallBlocksBetween && turn % 8 == 0) {
            smalls.push_back(std::make_unique<PtrRec>());
            ASSERT_TRUE(Alloc(*smalls.back(), 200));
        }
        // The full check runs only every 32 turns to bound its cost.
        if (turn % 32 == 0) {
            ASSERT_EQ(memtest::CheckInvariants(mm.get()), "") << "turn " << turn;
        }
    }
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(owners[k], recs[k].data);
        bool same = true;
        for (uint32_t p = 0; p < kFinal && same; ++p)
            same = recs[k].data[p] == GrowByte(k, p);
        EXPECT_TRUE(same) << "contents of block " << k;
    }
    EXPECT_EQ(memtest::CheckInvariants(mm.get()), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, MemGrowInTurn,
                         ::testing::Values(GrowInTurnCase{"EqualSteps", {1024, 1024, 1024}, 0, false, false},
                                           GrowInTurnCase{"UnequalSteps", {512, 4096, 1536}, 0, false, false},
                                           GrowInTurnCase{"WithReserve", {1024, 2048, 1024}, 4096, false, false},
                                           GrowInTurnCase{"SmallBlocksBetween", {1024, 1024, 2048}, 0, false, true},
                                           GrowInTurnCase{"MoveStress", {2048, 4096, 2048}, 1024, true, true}),
                         [](const ::testing::TestParamInfo<GrowInTurnCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
