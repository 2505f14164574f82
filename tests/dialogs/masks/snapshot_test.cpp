// The record snapshot "Mask-Merk": which tables it takes, restoring and the
// change test.
#include <gtest/gtest.h>

#include <string>

#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/mask_fixture.h"
#include "dialogs/masks/services/snapshot.h"

using namespace dialogs;

namespace {

// Adds nothing to MaskFixture, whose helpers define, bind and reach the tables used below.
class SnapshotTest : public masktest::MaskFixture {};

TEST_F(SnapshotTest, AMaskOverMoreThanAHundredTablesRemembersTheFirstHundred)
{
    // Table t gets the single field W and is bound under index t, so Tab(t) and the snapshot's
    // table number t name the same table.
    for (int t = 0; t < 120; ++t) {
        const std::string name = std::string("T").append(std::to_string(t));
        DB_Tabelle(name.c_str());
        DB_Feld("W W");
        Bind(static_cast<uint16_t>(t));
    }
    CMaske mask;
    ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 0, 100, 120), 1);
    for (int t = 0; t < 120; ++t) {
        // One mask field per table, in table order, so the snapshot meets the tables as 0, 1, 2
        // and so on while it scans the fields.
        const std::string def = std::string("T").append(std::to_string(t)).append("->W");
        mask.DB_MFeldByName(def.c_str(), 0);
    }
    ASSERT_EQ(mask.fieldCount, 120);
    // These bytes are taken into the copy; byte 1 of table 99 is not written here, so Restore must
    // later bring it back to 0.
    for (int t = 0; t < 120; ++t)
        static_cast<uint8_t*>(Tab(t).recordBuffer)[0] = static_cast<uint8_t>(t);

    // Page -1 and kind 0 take every page; with 120 distinct tables the list stops at 100.
    MaskRecordSnapshot snap(&mask, -1, 0);
    ASSERT_EQ(snap.tableCount, 100u);
    for (uint32_t k = 0; k < 100; ++k)
        EXPECT_EQ(snap.tables[k], k);
    EXPECT_FALSE(snap.HasChanged());
    static_cast<uint8_t*>(Tab(110).recordBuffer)[0] = 0xEE;
    EXPECT_FALSE(snap.HasChanged()) << "a table beyond the hundred is not watched";
    static_cast<uint8_t*>(Tab(99).recordBuffer)[1] = 0xEE;
    EXPECT_TRUE(snap.HasChanged());
    // 255 is none of the tables in this snapshot, so none is kept and all 100 are copied back.
    snap.Restore(255);
    EXPECT_FALSE(snap.HasChanged());
    EXPECT_EQ(static_cast<uint8_t*>(Tab(99).recordBuffer)[1], 0);
    // Table 110 was never copied, so Restore leaves its change in place.
    EXPECT_EQ(static_cast<uint8_t*>(Tab(110).recordBuffer)[0], 0xEE);
    EXPECT_TRUE(TakeBoxes().empty());
}

class SnapshotTablesTest : public masktest::MaskFixture {
protected:
    SnapshotTablesTest()
    {
        DefineTables();
        EXPECT_EQ(mask.DB_Maske_Init(50000, 50001, 1, 100, 6), 1);
        mask.DB_MFeldByName("Name", 200);           // Kunde, page 0
        mask.DB_MFeldByName("MEMVARZ->Wert", 201);  // memory-only, page 0
        mask.DB_MFeldByName("Land->Bez 2", 202);    // Land, page 2
        mask.DB_MFeldByName("Ort", 203);            // Kunde again
        mask.DB_MFeldByName("Land->Grp NA", 204);   // NA kind: left out
    }
    // Copies only the used part of the fixed tables array, so whole lists can be compared.
    static std::vector<uint16_t> Tables(const MaskRecordSnapshot& s)
    {
        return std::vector<uint16_t>(s.tables, s.tables + s.tableCount);
    }
    CMaske mask;
};

// Kunde is table 1, MEMVARZ table 2 and Land table 0, and the list follows field order with each
// table once: for page -1, kind 0 the fields Name, MEMVARZ->Wert, Land->Bez and Ort give 1,
// nothing, 0 and nothing, which is {1, 0}.
TEST_F(SnapshotTablesTest, WhichTablesByPageAndKind)
{
    struct Case {
        int32_t page, kind;
        std::vector<uint16_t> tables;
        const char* reason;
    } cases[] = {
        {-1, 0, {1, 0}, "every page; memory-only tables and NA fields left out"},
        {-1, 1, {1, 2, 0}, "kind 1 takes memory-only tables too"},
        {0, 1, {1, 2}, "page 0 only"},
        {2, 0, {0}, "page 2 only"},
        {-1, 2, {1}, "kind 2: the main table alone"},
    };
    for (const Case& c : cases) {
        MaskRecordSnapshot s(&mask, c.page, c.kind);
        EXPECT_EQ(Tables(s), c.tables) << c.reason;
    }
}

TEST_F(SnapshotTablesTest, RestoreKeepsTheTableItIsToldToKeep)
{
    MaskRecordSnapshot s(&mask, -1, 1);
    std::memcpy(Bytes("Kunde->Name"), "Neu", 3);
    std::memcpy(Bytes("MEMVARZ->Text"), "Neu", 3);
    EXPECT_TRUE(s.HasChanged());
    // Every snapshot table except table 1 is copied back, so the Kunde edit survives and the
    // MEMVARZ edit is undone.
    s.Restore(1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Bytes("Kunde->Name")), 3), "Neu") << "table 1 kept";
    EXPECT_EQ(Bytes("MEMVARZ->Text")[0], 0) << "the others restored";
    s.Restore(255);
    EXPECT_FALSE(s.HasChanged());

    // Built from the call chain alone, the snapshot holds no tables, and HasChanged and Restore
    // must then do nothing.
    MaskRecordSnapshot empty(mask.callChain);
    EXPECT_EQ(empty.tableCount, 0u);
    EXPECT_FALSE(empty.HasChanged());
    empty.Restore(255);
}

}  // namespace
