// The language pool as a managed block: its record, its place in the memory
// manager, and texts that stay whole while the block moves under the manager's
// move-stress mode (every allocation moves every movable block and poisons the
// space left behind, so a kept pointer into the old place is caught by
// AddressSanitizer).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/callcode/callcode.h"
#include "base/language/callcodes_language.h"
#include "base/language/language.h"
#include "base/memory/memmanager.h"
#include "base/memory/memmanager_fixture.h"

namespace {

// The live block of a record in a manager, or none.
bool IsLive(const CMemManager& mm, const PtrRec* rec)
{
    for (uint32_t i = 0; i < mm.LiveCount(); ++i)
        if (mm.LiveAt(i) == rec)
            return true;
    return false;
}

// The pool lives in the process's own manager, whatever manager a test installs.
class LanguagePoolTest : public ::testing::Test {
protected:
    void SetUp() override { base::LanguagePool_Reset(); }
    void TearDown() override
    {
        Mm().SetMoveStress(false);
        base::LanguagePool_Reset();
    }
    static CMemManager& Mm() { return base::LanguagePool_Manager(); }
};

TEST_F(LanguagePoolTest, ConstructorRegistersTheRecordWithoutABlockAndClearsTheMaskDialogByte)
{
    base::g_maskDialogByte = 7;
    auto t = std::make_unique<LanguageTable>();
    EXPECT_EQ(base::g_maskDialogByte, 0);
    EXPECT_STREQ(t->pool.name, "Language");
    EXPECT_EQ(t->pool.callCode, base::kCC_LangPoolRegister);
    EXPECT_FALSE(t->pool.HasBlock());
    EXPECT_EQ(t->poolCapacity, 0);
    EXPECT_EQ(t->poolUsed, 1);
    EXPECT_EQ(t->initialSize, 500000);
    for (int n = 0; n < base::kLanguageTextCount; ++n)
        ASSERT_EQ(t->index[n], 0) << n;

    // The destructor gives a block back to its manager.
    const uint32_t before = Mm().LiveCount();
    ASSERT_TRUE(Mm().AllocZeroedWithCode(&t->pool, 1000, 0, base::kCC_LangPoolAdd, 0, 0, "Sprachtabelle", nullptr));
    EXPECT_EQ(Mm().LiveCount(), before + 1);
    t.reset();
    EXPECT_EQ(Mm().LiveCount(), before);
}

TEST_F(LanguagePoolTest, PoolIsALiveBlockUntilTheResetFreesIt)
{
    const LanguageTable& t = base::TheLanguageTable();
    EXPECT_FALSE(t.pool.HasBlock());
    EXPECT_STREQ(t.pool.name, "Language");
    ASSERT_TRUE(base::LanguagePool_AddText(12, "Adresse"));
    ASSERT_TRUE(t.pool.HasBlock());
    EXPECT_TRUE(IsLive(Mm(), &t.pool));
    EXPECT_STREQ(t.pool.name, "Sprachtabelle");  // the block's own name
    EXPECT_EQ(t.poolCapacity, 500000);
    EXPECT_GE(t.pool.size, 500000u);
    EXPECT_EQ(t.Bytes()[0], 0);  // offset 0 is never a text
    EXPECT_EQ(t.index[12], 1);

    base::LanguagePool_Reset();
    EXPECT_FALSE(t.pool.HasBlock());
    EXPECT_FALSE(IsLive(Mm(), &t.pool));
    EXPECT_STREQ(t.pool.name, "Language");  // registered again, without a block
    EXPECT_EQ(t.pool.callCode, base::kCC_LangPoolRegister);
    EXPECT_EQ(t.poolCapacity, 0);
    EXPECT_EQ(t.poolUsed, 1);
    EXPECT_STREQ(GetLanguageText(12), "ERROR(00012)");
}

TEST_F(LanguagePoolTest, GrowingKeepsEveryTextAndSetsTheGrownFlag)
{
    LanguageTable& t = base::TheLanguageTable();
    t.initialSize = 1000;
    const std::string text(300, 'x');
    for (int n = 100; n < 110; ++n)
        ASSERT_TRUE(base::LanguagePool_AddText(n, (std::to_string(n) + text).c_str()));
    t.initialSize = base::kLanguagePoolInitialSize;
    EXPECT_EQ(t.grown, 1);
    // The fourth text of 304 bytes (with its NUL) reached the 1000: one step of
    // its length and 100,000 bytes.
    EXPECT_EQ(t.poolCapacity, 1000 + 304 + 100000);
    EXPECT_LE(t.poolUsed, t.poolCapacity);
    for (int n = 100; n < 110; ++n)
        EXPECT_EQ(GetLanguageText(n), std::to_string(n) + text) << n;
}

TEST_F(LanguagePoolTest, ABlockOfAnInstalledManagerIsNeverThePools)
{
    const LanguageTable& t = base::TheLanguageTable();
    {
        base::ScopedMemManager mine(memtest::FixedArena(1u << 20));
        ASSERT_TRUE(base::LanguagePool_AddText(8, "acht"));
        EXPECT_FALSE(IsLive(mine.get(), &t.pool));
        EXPECT_EQ(mine->LiveCount(), 0u);
    }  // the installed manager goes; the pool stays whole
    EXPECT_TRUE(IsLive(Mm(), &t.pool));
    ASSERT_TRUE(base::LanguagePool_AddText(9, "neun"));
    EXPECT_STREQ(GetLanguageText(8), "acht");
    EXPECT_STREQ(GetLanguageText(9), "neun");
}

TEST_F(LanguagePoolTest, CompactionAfterTheLoadPacksThePoolToTheBottom)
{
    // The packing moves the blocks in its way to the used end: the commit must
    // have room for the largest of them.
    PtrRec before("Davor");
    ASSERT_TRUE(MemAlloc(&before, 4096, 0, CallCodeRec(), "Davor", nullptr));  // sets the arena up
    ASSERT_TRUE(Mm().ReAlloc(8u << 20, CallCodeRec()));
    ASSERT_TRUE(base::LanguagePool_AddText(5, "fuenf"));
    const LanguageTable& t = base::TheLanguageTable();
    ASSERT_NE(t.pool.data, Mm().Base());  // the other block or a gap lies in front of it
    base::LanguagePool_CompactAfterLoad();
    EXPECT_NE(t.pool.flags & base::kPtrCompactCandidate, 0);
    // The marked blocks lie packed from the arena's start, the pool among them.
    const uint8_t* at = Mm().Base();
    bool found = false;
    for (uint32_t i = 0; i < Mm().LiveCount() && !found; ++i) {
        const PtrRec* r = Mm().LiveAt(i);
        EXPECT_NE(r->flags & base::kPtrCompactCandidate, 0) << r->name;
        EXPECT_EQ(r->data, at) << r->name;
        at = r->data + r->size;
        found = r == &t.pool;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(Mm().CheckLiveTable(), "");
    EXPECT_STREQ(GetLanguageText(5), "fuenf");
    MemFree(&before, CallCodeRec());
}

TEST_F(LanguagePoolTest, FetchedTextsStayWholeWhileThePoolMovesOnEveryAllocation)
{
    Mm().SetMoveStress(true);
    struct Entry {
        int n;
        std::string text;
    };
    std::vector<Entry> entries;
    for (int n = 0; n < 40; ++n)
        entries.push_back({n * 97, "Text " + std::to_string(n) + std::string(static_cast<size_t>(n * 7), '.')});
    for (const Entry& e : entries)
        ASSERT_TRUE(base::LanguagePool_AddText(e.n, e.text.c_str()));
    ASSERT_TRUE(base::LanguagePool_AddChain(19998, {{0, "Haus"}, {2, "house"}}));
    base::LanguagePool_SetLanguages(2, 0);

    const LanguageTable& t = base::TheLanguageTable();
    std::vector<std::unique_ptr<PtrRec>> others;
    const uint8_t* firstPlace = t.pool.data;
    bool moved = false;
    // Fetch a few texts, let the blocks move under them, then use the texts.
    for (size_t round = 0; round + 4 <= entries.size(); round += 4) {
        const char* fetched[5];
        for (size_t k = 0; k < 4; ++k)
            fetched[k] = GetLanguageText(entries[round + k].n);
        fetched[4] = GetLanguageText(19998);
        const uint8_t* place = t.pool.data;
        others.push_back(std::make_unique<PtrRec>("Andere"));
        ASSERT_TRUE(MemAlloc(others.back().get(), static_cast<uint32_t>(512 + round * 64), 0, CallCodeRec(), "Andere",
                             nullptr));
        if (round % 8 == 0 && others.size() > 1) {
            MemFree(others.front().get(), CallCodeRec());
            others.erase(others.begin());
        }
        moved = moved || t.pool.data != place;
        // A pointer into the pool's old place would now read poisoned space
        // (caught by AddressSanitizer) or another block's bytes.
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(std::string(fetched[k]), entries[round + k].text) << entries[round + k].n;
        EXPECT_STREQ(fetched[4], "house");
        CStr1000 line;
        LoadText(line, entries[round].n);
        EXPECT_EQ(std::string(line.GetText()), entries[round].text);
    }
    EXPECT_TRUE(moved);
    EXPECT_NE(t.pool.data, firstPlace);
    for (auto& r : others)
        MemFree(r.get(), CallCodeRec());
    Mm().SetMoveStress(false);
}

TEST_F(LanguagePoolTest, FetchedTextsStayUntilTheRingComesRoundAgain)
{
    ASSERT_TRUE(base::LanguagePool_AddText(1, "eins"));
    ASSERT_TRUE(base::LanguagePool_AddText(2, "zwei"));
    const char* first = GetLanguageText(1);
    for (int k = 1; k < base::kLanguageFetchRing; ++k)
        GetLanguageText(2);
    EXPECT_STREQ(first, "eins");
    GetLanguageText(2);  // the ring is round: the first buffer is reused
    EXPECT_STREQ(first, "zwei");
}

TEST_F(LanguagePoolTest, TextsAreCutAtTheLongestPoolText)
{
    const std::string longText(base::kLanguageTextMax + 500, 'y');
    ASSERT_TRUE(base::LanguagePool_AddText(3, longText.c_str()));
    EXPECT_EQ(std::strlen(GetLanguageText(3)), static_cast<size_t>(base::kLanguageTextMax));
}

}  // namespace
