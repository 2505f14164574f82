// The record-number table: entries and their exact counts and bounds, number
// allocation, the rebuild from block headers, and counting and ordinal walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/memory/stringpool.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/blockio.h"
#include "storage/blockfile/fixture.h"
#include "storage/blockfile/state.h"
#include "support/serverlog.h"
#include "support/testmessages.h"
#include "ui/boxes/message_box.h"

namespace bftest {
namespace {

class BAT : public BlockFileTest {
protected:
    BAT()
    {
        t_.bareName = DBI_StringBufferAdd("KUNDEN", Ctx());
        t_.file.fileName = DBI_StringBufferAdd("C:\\KV\\KUNDEN.DTA", Ctx());
    }
    ~BAT() override { storage::FreeBAT(t_, Ctx()); }

    void Put(uint32_t n, BATElement v) { ASSERT_TRUE(FileSub_PutBATElement(t_, n, v, Ctx())); }
    void Del(uint32_t n) { ASSERT_TRUE(FileSub_LöscheBATElement(t_, n, Ctx())); }
    uint32_t NewNumber()
    {
        uint32_t n = 0, offset = 0, store = 0;
        bool isNew = false, within = false;
        EXPECT_TRUE(SucheDatensatzPosition(t_, n, offset, store, isNew, within, Ctx()));
        EXPECT_TRUE(isNew);
        EXPECT_EQ(n, store);
        return n;
    }
    // The counts match the entries and every hole lies within its bounds.
    std::string Exact()
    {
        uint32_t empty = 0, freed = 0;
        for (uint32_t i = 0; i < t_.m_BATAnzNew; ++i) {
            const BATElement e = t_.bat[i];
            if (e.IsEmpty()) {
                ++empty;
                if (i < t_.m_BATFreiMin || i > t_.m_BATFreiMax)
                    return "empty " + std::to_string(i) + " outside its bounds";
            } else if (e.IsFreed()) {
                ++freed;
                if (i < t_.m_BATFreedMin || i > t_.m_BATFreedMax)
                    return "freed " + std::to_string(i) + " outside its bounds";
            }
        }
        if (empty != t_.m_BATFreiNew)
            return "empty count";
        if (freed != t_.m_BATFreedNew)
            return "freed count";
        return {};
    }

    BDatei t_;
    kvtest::FakeServerLog log_;
};

TEST_F(BAT, PuttingCountPlusFiveLeavesFourEmptiesThatNewRecordsReuseLowestFirst)
{
    log_.active = false;
    for (uint32_t n = 1; n <= 12; ++n)
        Put(n, BATElement::Used(100 * n));
    Put(17, BATElement::Used(2000));
    EXPECT_EQ(t_.m_BATAnzNew, 17u);
    EXPECT_EQ(t_.m_BATFreiNew, 4u);
    EXPECT_EQ(t_.m_BATFreiMin, 12u);
    EXPECT_EQ(t_.m_BATFreiMax, 15u);
    for (uint32_t expected : {13u, 14u, 15u, 16u}) {
        const uint32_t n = NewNumber();
        EXPECT_EQ(n, expected);
        Put(n, BATElement::Used(3000 + n));
        EXPECT_EQ(Exact(), "");
    }
    EXPECT_EQ(NewNumber(), 18u);
    EXPECT_EQ(t_.m_BATFreiNew, 0u);
}

TEST_F(BAT, NewNumbersNeverFallAmongTheTablesOwnNumbers)
{
    EXPECT_EQ(NewNumber(), 10u);  // an empty table
    Put(1, BATElement::Used(84));
    EXPECT_EQ(NewNumber(), 10u);
    Put(12, BATElement::Used(200));  // empties at indexes 1-10
    Del(1);
    EXPECT_EQ(NewNumber(), 10u);  // the lowest empty number from 10
    Put(10, BATElement::Used(300));
    Put(11, BATElement::Used(400));
    EXPECT_EQ(t_.m_BATFreiNew, 9u);  // 1-9 stay empty
    EXPECT_EQ(NewNumber(), 13u);     // empties only below index 9: the count plus one
    EXPECT_EQ(t_.m_BATFreiNew, 9u);  // and the count of them stays exact
    EXPECT_EQ(Exact(), "");
}

TEST_F(BAT, DeletingTheLastNumberDropsTheEmptyEntriesBeforeIt)
{
    for (uint32_t n = 10; n <= 20; ++n)
        Put(n, BATElement::Used(100 * n));
    for (uint32_t n : {17u, 18u, 19u})
        Del(n);
    EXPECT_EQ(t_.m_BATAnzNew, 20u);
    Del(20);
    EXPECT_EQ(t_.m_BATAnzNew, 16u);
    EXPECT_EQ(t_.m_BATFreiNew, 9u);
    EXPECT_EQ(t_.m_BATFreiMax, 8u);
    EXPECT_EQ(Exact(), "");
    EXPECT_FALSE(t_.bat[t_.m_BATAnzNew - 1].IsEmpty());
    EXPECT_EQ(t_.schreibkennzeichen, 1u);
}

TEST_F(BAT, FreedEntriesAreCountedAndBoundedThroughEveryChange)
{
    for (uint32_t n = 10; n <= 15; ++n)
        Put(n, BATElement::Used(100 * n));
    Put(12, BATElement::Freed(1200));
    Put(14, BATElement::Freed(1400));
    EXPECT_EQ(t_.m_BATFreedNew, 2u);
    EXPECT_EQ(t_.m_BATFreedMin, 11u);
    EXPECT_EQ(t_.m_BATFreedMax, 13u);
    Put(12, BATElement::Used(5000));  // taken again: the bound moves inward
    EXPECT_EQ(t_.m_BATFreedNew, 1u);
    EXPECT_EQ(t_.m_BATFreedMin, 13u);
    Del(14);
    EXPECT_EQ(t_.m_BATFreedNew, 0u);
    EXPECT_EQ(Exact(), "");
}

TEST_F(BAT, RandomChangesKeepTheCountsExact)
{
    std::mt19937 rng(5);
    for (int step = 0; step < 3000; ++step) {
        const uint32_t n = 1 + rng() % 200;
        switch (rng() % 4) {
            case 0:
            case 1:
                Put(n, BATElement::Used(84 + n));
                break;
            case 2:
                Put(n, BATElement::Freed(84 + n));
                break;
            default:
                if (n <= t_.m_BATAnzNew && !t_.bat[n - 1].IsEmpty())
                    Del(n);
                break;
        }
        ASSERT_EQ(Exact(), "") << "step " << step;
        if (t_.m_BATAnzNew) {
            ASSERT_FALSE(t_.bat[t_.m_BATAnzNew - 1].IsEmpty());
        }
    }
}

TEST_F(BAT, EntriesOutsideTheTableAreRefused)
{
    Put(10, BATElement::Used(84));
    BATElement e;
    boxes_.ExpectContaining(ErrorText(108, {"0", "C:\\KV\\KUNDEN.DTA"}), ui::IDOK);
    boxes_.ExpectContaining(ErrorText(108, {"11", "C:\\KV\\KUNDEN.DTA"}), ui::IDOK);
    EXPECT_FALSE(FileSub_GetBATElement(t_, e, 0, Ctx()));
    EXPECT_FALSE(FileSub_GetBATElement(t_, e, 11, Ctx()));
    boxes_.Verify();
    storage::BlockFiles().silent = 1;  // number 0 is reported all the same
    boxes_.ExpectContaining(ErrorPrefix(108) + "0|", ui::IDOK);
    EXPECT_FALSE(FileSub_GetBATElement(t_, e, 0, Ctx()));
    EXPECT_FALSE(FileSub_GetBATElement(t_, e, 11, Ctx()));
    storage::BlockFiles().silent = 0;
    boxes_.Verify();

    boxes_.ExpectContaining(ErrorText(547, {"100000000", "C:\\KV\\KUNDEN.DTA"}), ui::IDOK);
    EXPECT_FALSE(FileSub_PutBATElement(t_, 100'000'000, BATElement::Used(84), Ctx()));
    boxes_.ExpectContaining(ErrorText(267, {"536870912", "2147483728", "C:\\KV\\KUNDEN.DTA"}), ui::IDOK);
    kvtest::TestMessageWatch watch;
    watch.Expect(1);  // "FileSub_LöscheBATElement: BATNr"
    EXPECT_FALSE(FileSub_LöscheBATElement(t_, 0x20000000, Ctx()));
    EXPECT_EQ(t_.m_BATAnzNew, 10u);
}

TEST_F(BAT, NoNewNumberIsHandedOutBeyondTheLimit)
{
    t_.m_BATAnzNew = storage::kMaxRecordNumber;  // counts only: no entry is read
    uint32_t n = 0, offset = 0, store = 0;
    bool isNew = false, within = false;
    boxes_.ExpectContaining(ErrorPrefix(547) + "100000000|", ui::IDOK);
    EXPECT_FALSE(SucheDatensatzPosition(t_, n, offset, store, isNew, within, Ctx()));
    t_.m_BATAnzNew = 0;
}

TEST_F(BAT, LookingUpNumbers)
{
    Put(10, BATElement::Used(84));
    Put(11, BATElement::Freed(200));
    Put(13, BATElement::Used(300));
    struct Case {
        const char* reason;
        uint32_t n;
        uint32_t number, offset;
        bool isNew, within;
    } cases[] = {
        {"an existing record", 10, 10, 84, false, true},
        {"an empty entry", 12, 12, 0, true, true},
        {"a freed entry under a number of 10 or more: a new number", 11, 14, 0, true, true},
        {"beyond the table: the number itself", 40, 40, 0, true, false},
        {"0xFFFFFFFF: behind the table", 0xFFFFFFFF, 14, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        uint32_t n = c.n, offset = 1, store = 0;
        bool isNew = false, within = false;
        ASSERT_TRUE(SucheDatensatzPosition(t_, n, offset, store, isNew, within, Ctx()));
        EXPECT_EQ(n, c.number);
        EXPECT_EQ(store, c.number);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(isNew, c.isNew);
        EXPECT_EQ(within, c.within);
    }
    ASSERT_EQ(log_.Texts().size(), 1u);
    EXPECT_EQ(log_.Texts()[0].rfind("DEBUG: Code=FilNew/FindBATElement, TextNr=11, bits=2147483848, Dat=KUNDEN", 0),
              0u);
}

TEST_F(BAT, CountsWithAndWithoutAnAccess)
{
    EXPECT_EQ(FileSub_GetSatzZahlOhneZugriff(t_), 1u);  // an empty table answers 1
    for (uint32_t n = 10; n <= 14; ++n)
        Put(n, BATElement::Used(100 * n));
    Put(11, BATElement::Freed(1100));
    EXPECT_EQ(FileSub_GetSatzZahlOhneZugriff(t_), 4u);  // 14 less 9 empty, 1 freed
    boxes_.ExpectContaining(ErrorText(534, {"KUNDEN"}), ui::IDOK);
    EXPECT_EQ(FileSub_GetSatzZahl(t_, Ctx()), 0u);
    t_.accessLevel = storage::kLevelRead;
    EXPECT_EQ(FileSub_GetSatzZahl(t_, Ctx()), 4u);
    EXPECT_EQ(t_.cursorNumber, 10u);  // the first record, 1-9 being holes
    EXPECT_EQ(t_.cursorOrdinal, 1u);
}

// The k-th existing record, against a plain count, from every cursor state.
TEST_F(BAT, OrdinalsAgreeWithAPlainCountFromAnyCursor)
{
    std::mt19937 rng(11);
    for (int table = 0; table < 20; ++table) {
        storage::FreeBAT(t_, Ctx());
        std::vector<uint32_t> existing;
        const uint32_t count = 20 + rng() % 300;
        for (uint32_t n = 1; n <= count; ++n) {
            const uint32_t r = rng() % 10;
            if (n == count || r < 6) {
                Put(n, BATElement::Used(84 + n));
                existing.push_back(n);
            } else if (r < 8) {
                Put(n, BATElement::Freed(84 + n));
            }
        }
        ASSERT_EQ(FileSub_GetSatzZahlOhneZugriff(t_), existing.size());
        for (int q = 0; q < 60; ++q) {
            const uint32_t k = 1 + rng() % uint32_t(existing.size());
            const uint32_t c0 = t_.cursorNumber, o0 = t_.cursorOrdinal;
            ASSERT_EQ(GetTextNr_OhneBATCacheUse(t_, k, Ctx()), existing[k - 1])
                << "table " << table << " k " << k << " cursor " << c0 << "/" << o0 << " empty " << t_.m_BATFreiNew
                << " [" << t_.m_BATFreiMin << "," << t_.m_BATFreiMax << "] freed " << t_.m_BATFreedNew << " ["
                << t_.m_BATFreedMin << "," << t_.m_BATFreedMax << "] count " << t_.m_BATAnzNew << " " << Exact();
            ASSERT_EQ(t_.cursorNumber, existing[k - 1]);
            ASSERT_EQ(t_.cursorOrdinal, k);
            if (q % 7 == 0)
                t_.cursorNumber = t_.cursorOrdinal = 0;  // a forgotten cursor
        }
        boxes_.ExpectContaining(ErrorText(149, {"KUNDEN"}), ui::IDOK);
        EXPECT_EQ(GetTextNr_OhneBATCacheUse(t_, uint32_t(existing.size()) + 1, Ctx()), 0u);
        boxes_.Verify();
    }
}

TEST_F(BAT, NextNumberStepsOverHolesInBothDirections)
{
    for (uint32_t n : {10u, 13u, 16u})
        Put(n, BATElement::Used(100 * n));
    Put(14, BATElement::Freed(1400));
    struct Case {
        uint32_t cursor;
        int step;
        uint32_t number, cursorAfter;
    } cases[] = {{11, 1, 13, 13}, {11, -1, 10, 10}, {14, 1, 16, 16}, {15, -1, 13, 13},
                 {5, -1, 0, 1},   {13, 1, 13, 13},  {17, 1, 0, 16}};
    for (const Case& c : cases) {
        t_.cursorNumber = c.cursor;
        uint32_t number = 99;
        ASSERT_TRUE(FileSub_NaechsteTextNr(t_, number, c.step, Ctx()));
        EXPECT_EQ(number, c.number) << "from " << c.cursor << " by " << c.step;
        EXPECT_EQ(t_.cursorNumber, c.cursorAfter) << "from " << c.cursor << " by " << c.step;
    }
}

class BATRebuild : public BlockFileTest {};

// Two used blocks under one number. When they can be one record caught in a
// move (the later holds more than the earlier block has room for), the later
// keeps the number and repair frees the earlier; when they cannot, repair keeps
// both and gives the later a new number (591).
TEST_F(BATRebuild, ADuplicateNumberIsAMoveToFinishOrARecordToRenumber)
{
    for (bool move : {true, false}) {
        for (bool repair : {false, true}) {
            SCOPED_TRACE(std::string(move ? "a move" : "two records") +
                         (repair ? ", with repair" : ", without repair"));
            kvtest::FakeServerLog log;
            log.active = false;
            DataFile f;
            ASSERT_TRUE(f.Create(Path("DUP.DTA")));
            for (uint32_t n : {10u, 11u, 12u}) {
                uint32_t m = n;
                ASSERT_EQ(f.Write(m, Random(n == 12 && move ? 200 : 16, n)), 1);
            }
            // The third block claims number 10 as well.
            Block b;
            ASSERT_TRUE(FileSub_GetBlock(*f.t, b, 148, Ctx()));
            b.SetTextNr(10);
            b.SetCRC();
            ASSERT_TRUE(PutBlock(*f.t, b, 148, true, true, Ctx()));
            storage::ResetBATCounts(*f.t);
            f.t->schreibkennzeichen = 0;
            if (repair && !move)
                boxes_.ExpectContaining(ErrorText(591, {"DUP", "10", "12"}), ui::IDOK);
            const int result = CheckBATElemente(*f.t, 84, f.Known(), false, repair, Ctx());
            boxes_.Verify();
            EXPECT_EQ(result, repair ? storage::kCheckBATOk : storage::kCheckBATDuplicates);
            Block first, third;
            ASSERT_TRUE(FileSub_GetBlock(*f.t, first, 84, Ctx()));
            ASSERT_TRUE(FileSub_GetBlock(*f.t, third, 148, Ctx()));
            ASSERT_GE(log.Texts().size(), 1u);
            EXPECT_EQ(log.Texts()[0].rfind("DEBUG: CheckBATElemente: BAT-Adresse doppelt, BAT-Nr: 10, bisherige "
                                           "Adresse: 84, Neue Adresse: 148, AufrufCode: ",
                                           0),
                      0u);
            EXPECT_EQ(f.t->schreibkennzeichen, repair ? 1u : 0u);
            if (repair && !move) {
                // Both records kept: the first under 10, the other under 12.
                EXPECT_EQ(f.t->bat[9], BATElement::Used(84));
                EXPECT_EQ(f.t->m_BATAnzNew, 12u);
                EXPECT_EQ(f.t->bat[11], BATElement::Used(148));
                EXPECT_FALSE(first.IsFree());
                EXPECT_EQ(third.TextNr(), 12u);
                std::vector<uint8_t> r;
                EXPECT_TRUE(f.Read(10, r) && r == Random(16, 10));
                EXPECT_TRUE(f.Read(12, r) && r == Random(16, 12));
                continue;
            }
            EXPECT_EQ(log.Texts().size(), 1u);
            EXPECT_EQ(f.t->bat[9], BATElement::Used(148));
            EXPECT_EQ(f.t->m_BATAnzNew, 11u);
            EXPECT_EQ(first.IsFree(), repair);
        }
    }
}

// A record whose number lies so far beyond the others that the table cannot be
// made that long (the test's arena is 96 MiB; 99,999,999 entries take 400 MB),
// or not for a file of this size (a damaged number in a small file would make
// the table thousands of times larger than the file): the rebuild goes on, and
// with repair the record keeps its contents under the next number (592);
// without repair it is left out until the next open (593). The table stays as
// small as the file's other numbers need. A number the table can hold, far
// above the others as numbers written under their own number leave them, stays
// as it is.
TEST_F(BATRebuild, ANumberTheTableCannotHoldNeverEndsTheProcess)
{
    const struct {
        const char* what;
        uint32_t number;
        bool repair;
        int box;  // 0: the number stays
    } cases[] = {
        {"too high, with repair", 99'999'999, true, 592},
        {"too high, without repair", 99'999'999, false, 593},
        {"too high for the arena by a little", 30'000'000, true, 592},
        // 80 MB of table for a file of 132 bytes: within the arena.
        {"too high for the file, with repair", 20'000'000, true, 592},
        {"too high for the file, without repair", 20'000'000, false, 593},
        {"too high for the file by one", (1u << 24) + 1, true, 592},
        {"high but held", 300'000, true, 0},
        {"as high as any file holds", 1u << 24, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::FakeServerLog log;
        log.active = false;
        DataFile f;
        ASSERT_TRUE(f.Create(Path("HIGH.DTA")));
        for (uint32_t n : {10u, 11u, 12u}) {
            uint32_t m = n;
            ASSERT_EQ(f.Write(m, Random(16, n)), 1);
        }
        // The second record's number rewritten with a right check byte.
        Block b;
        ASSERT_TRUE(FileSub_GetBlock(*f.t, b, 116, Ctx()));
        b.SetTextNr(c.number);
        b.SetCRC();
        ASSERT_TRUE(PutBlock(*f.t, b, 116, true, true, Ctx()));
        const std::vector<uint8_t> before(f.t->file.imageData, f.t->file.imageData + f.Known());
        storage::ResetBATCounts(*f.t);
        const uint64_t usedBefore = base::TheMemManager().Used();
        if (c.box == 592)
            boxes_.ExpectContaining(ErrorText(592, {"HIGH", std::to_string(c.number), "13"}), ui::IDOK);
        else if (c.box == 593)
            boxes_.ExpectContaining(ErrorText(593, {"HIGH", std::to_string(c.number)}), ui::IDOK);
        EXPECT_EQ(CheckBATElemente(*f.t, 84, f.Known(), false, c.repair, Ctx()), storage::kCheckBATOk);
        boxes_.Verify();
        if (c.box != 0) {
            EXPECT_LE(base::TheMemManager().Used(), usedBefore + 64 * 1024) << "the table grew for the number";
        }
        std::vector<uint8_t> r;
        EXPECT_TRUE(f.Read(10, r) && r == Random(16, 10));
        EXPECT_TRUE(f.Read(12, r) && r == Random(16, 12));
        Block after;
        ASSERT_TRUE(FileSub_GetBlock(*f.t, after, 116, Ctx()));
        if (c.box == 593) {
            // Nothing written: the block keeps its number for the next open.
            EXPECT_EQ(after.TextNr(), c.number);
            EXPECT_EQ(f.t->m_BATAnzNew, 12u);
            EXPECT_FALSE(f.Read(11, r));
            continue;
        }
        if (c.box != 592) {
            EXPECT_TRUE(std::equal(before.begin(), before.end(), f.t->file.imageData)) << "the file is unchanged";
        }
        const uint32_t now = c.box == 592 ? 13 : c.number;
        EXPECT_EQ(after.TextNr(), now);
        EXPECT_EQ(f.t->m_BATAnzNew, now);
        EXPECT_TRUE(f.Read(now, r) && r == Random(16, 11));
        EXPECT_EQ(CheckBlockFile(f, false), "");
        // Opened again, the file needs no further word.
        ASSERT_TRUE(f.Reopen());
        EXPECT_TRUE(f.Read(now, r) && r == Random(16, 11));
        EXPECT_EQ(f.t->m_BATAnzNew, now);
    }
}

TEST_F(BATRebuild, TheRebuildStopsAtAHeaderItCannotTrust)
{
    DataFile f;
    ASSERT_TRUE(f.Create(Path("STOP.DTA")));
    for (uint32_t n : {10u, 11u, 12u}) {
        uint32_t m = n;
        ASSERT_EQ(f.Write(m, Random(16, n)), 1);
    }
    f.t->file.imageData[116 + 15] ^= 0xFF;  // the second header's CRC byte
    storage::ResetBATCounts(*f.t);
    EXPECT_EQ(CheckBATElemente(*f.t, 84, f.Known(), false, false, Ctx()), storage::kCheckBATOk);
    EXPECT_EQ(f.t->m_BATAnzNew, 10u);
    EXPECT_EQ(f.t->letzterSatz, 84u);
}

}  // namespace
}  // namespace bftest
