// Clearing record buffers: the rules for keys, copy mode, presets, Z and E
// fields and EFILIALE as one table of cases; the procedures after a clear; the
// sub-tables of DB_Clear (one level, exclusions, numbers above 255) and its
// guard.
#include "tables/clear/clear.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/serverlog.h"
#include "tables/write/write_fixture.h"

namespace {

using writetest::WriteFixture;

class ClearTest : public WriteFixture {
protected:
    static constexpr int kFields = 9;
    // Nr A 4 (main key), Zweig Y (main key, EFILIALE, preset 3), Name A 4, Kopie A 4
    // NOCOPY, Flag Y EXPFLAG2, Neu E, Zeit Z, Datum D, Vorgabe A 4 (preset "VG").
    uint16_t OpenKunde()
    {
        const uint16_t t = Open("MemVarKunde", {"Nr A 4 HI", "Zweig Y HI_2", "Name A 4", "Kopie A 4 NOCOPY",
                                                "Flag Y EXPFLAG2", "Neu E", "Zeit Z", "Datum D", "Vorgabe A 4"});
        Feld(T(t).firstField + 1).flags |= storage::kFeldFlag_EFILIALE;
        Feld(T(t).firstField + 1).defaultValue = &kBranchPreset;
        Feld(T(t).firstField + 8).defaultValue = kTextPreset;
        return t;
    }
    // Every field holds a value of its own.
    void Fill(uint16_t t)
    {
        for (int k = 0; k < kFields; ++k) {
            const FeldDef& f = Feld(T(t).firstField + k);
            std::memset(At(t, k), 'a' + k, f.length);
        }
    }
    // The bytes a field gets when it is cleared.
    std::vector<uint8_t> Cleared(uint16_t t, int k)
    {
        const FeldDef& f = Feld(T(t).firstField + k);
        std::vector<uint8_t> v(f.length, 0);
        if (f.type == 'E') {
            const PackedDate today(15, 6, 2024);
            std::memcpy(v.data(), &today, sizeof today);
        } else if (f.type == 'Z') {
            v[2] = 0xFF;
        } else if (f.defaultValue) {
            std::memcpy(v.data(), f.defaultValue, f.length);
        }
        return v;
    }
    std::vector<uint8_t> Bytes(uint16_t t, int k)
    {
        return std::vector<uint8_t>(At(t, k), At(t, k) + Feld(T(t).firstField + k).length);
    }

    static constexpr uint8_t kBranchPreset = 3;
    static constexpr uint8_t kTextPreset[4] = {'V', 'G', 0, 0};
};

TEST_F(ClearTest, KeysCopyModePresetsAndDates)
{
    const uint16_t t = OpenKunde();
    struct Case {
        bool clearKeys;
        bool copyMode;
        bool branchKeyOption;
        const char* kept;  // per field: K kept, C cleared
    };
    const std::vector<Case> cases = {
        {false, false, true, "KKCCCCCCC"},
        {false, false, false, "KCCCCCCCC"},  // the EFILIALE key field with a preset is cleared
        {true, false, true, "CCCCCCCCC"},
        // Copy mode: NOCOPY (which a date without a length carries), export flags
        // and E dates only.
        {false, true, true, "KKKCCCKCK"},
        {true, true, false, "KKKCCCKCK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clearKeys << c.copyMode << c.branchKeyOption);
        Fill(t);
        const std::vector<uint8_t> before(Rec(t), Rec(t) + T(t).file.recordSize1);
        DB_Clear(c.clearKeys, false, 1, c.copyMode, c.branchKeyOption);
        for (int k = 0; k < kFields; ++k) {
            const uint32_t off = Feld(T(t).firstField + k).offset;
            const std::vector<uint8_t> old(before.begin() + off, before.begin() + off + Bytes(t, k).size());
            EXPECT_EQ(Bytes(t, k), c.kept[k] == 'K' ? old : Cleared(t, k)) << "field " << k;
        }
    }
}

TEST_F(ClearTest, AnEmptyKeyFieldIsClearedToItsPreset)
{
    const uint16_t t = OpenKunde();
    Fill(t);
    *At(t, 1) = 0;
    DB_Clear(false, false, 1, false, true);
    EXPECT_EQ(*At(t, 1), kBranchPreset);
    EXPECT_EQ(Text(t, 0), "aaaa");
}

int g_clearProcValue = -1;
int g_afterReadCount = 0;
int32_t ClearProc(int32_t copyMode)
{
    g_clearProcValue = copyMode;
    return 1;
}
int32_t AfterRead(void*, uint16_t, int32_t)
{
    ++g_afterReadCount;
    return 1;
}

TEST_F(ClearTest, TheClearProcedureOrElseTheAfterReadProcedureFollows)
{
    const uint16_t t = OpenKunde();
    T(t).procs1.afterRead = AfterRead;
    DB_Clear(false, false, 1, false, true);
    EXPECT_EQ(g_afterReadCount, 1);
    DB_Clear(false, false, 1, true, true);  // copy mode: no after-read
    EXPECT_EQ(g_afterReadCount, 1);
    DB_Clear(false, false, 1, false, true, 1);  // switched off
    EXPECT_EQ(g_afterReadCount, 1);
    T(t).procs1.clear = ClearProc;
    DB_Clear(false, false, 1, true, true);
    EXPECT_EQ(g_clearProcValue, 1);
    EXPECT_EQ(g_afterReadCount, 1);
}

TEST_F(ClearTest, SubTablesOfTheCurrentTableAreClearedOneLevelDeep)
{
    const uint16_t land = Open("MemVarLand", {"Code A 2 HI", "Name A 6"});
    const uint16_t ort = Open("MemVarOrt", {"Code A 4 HI", "Land A 2 SF_MemVarLand", "Name A 6"});
    const uint16_t bank = Open("MemVarBank", {"Code A 4 HI", "Name A 6"});
    const uint16_t k =
        Open("MemVarKunde", {"Nr A 4 HI", "Ort A 4 SF_MemVarOrt", "Bank A 4 SF_MemVarBank", "Ort2 A 4 SF_MemVarOrt"});
    T(bank).subTableClearExclusion = 1;
    for (uint16_t t : {land, ort, bank, k})
        std::memset(Rec(t), 'x', T(t).file.recordSize1);
    Use(k, 0);
    DB_Clear(false, true, 1);
    EXPECT_EQ(Text(k, 0), "xxxx");  // the current table keeps its key
    EXPECT_EQ(Text(k, 1), "");
    EXPECT_EQ(Text(ort, 0), "");  // a sub-table is cleared with its key
    EXPECT_EQ(Text(ort, 2), "");
    EXPECT_EQ(Text(land, 0), "xx");    // the sub-table's sub-table is not
    EXPECT_EQ(Text(bank, 0), "xxxx");  // excluded
    EXPECT_EQ(storage::Dict().DBI_AktTabelle, k);
}

TEST_F(ClearTest, SubTablesNumberedAbove255AreCleared)
{
    DBI_TabZahl = storage::kMaxTables;  // before the catalogue is allocated by the first table
    std::vector<uint16_t> fillers;
    while (storage::Dict().DBI_AnzahlTabellen < 257)
        fillers.push_back(
            Open(("MemVarF" + std::to_string(storage::Dict().DBI_AnzahlTabellen)).c_str(), {"Nr A 2 HI"}));
    const uint16_t ort = Open("MemVarOrt", {"Code A 4 HI", "Name A 6"});
    ASSERT_EQ(ort, 257);
    const uint16_t k = Open("MemVarKunde", {"Nr A 4 HI", "Ort A 4 SF_MemVarOrt"});
    std::memset(Rec(ort), 'x', T(ort).file.recordSize1);
    std::memset(Rec(fillers[1]), 'x', T(fillers[1]).file.recordSize1);  // 257 cut to a byte
    Use(k, 0);
    DB_Clear(false, true, 1);
    EXPECT_EQ(Text(ort, 1), "");
    EXPECT_EQ(Text(fillers[1], 0), "xx");
}

TEST_F(ClearTest, TheClearGuardLogsAndFromTwoOnLeavesTheTableAlone)
{
    kvtest::FakeServerLog log;
    const uint16_t t = OpenKunde();
    for (uint8_t guard : {1, 2}) {
        SCOPED_TRACE(int(guard));
        T(t).clearGuard = guard;
        log.entries.clear();
        Fill(t);
        DB_Clear(true, false, 1);
        ASSERT_EQ(log.Texts().size(), 1u);
        EXPECT_NE(log.Texts()[0].find("DEBUG: DB_Clear: DBI_AktTabelle ist 'MemVarKunde'!"), std::string::npos);
        EXPECT_EQ(Text(t, 2), guard == 1 ? "" : "cccc");
    }
}

}  // namespace
