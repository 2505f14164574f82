// Writing, creating, deleting and locking records on file tables: the release
// and check modes of DB_Write, the stored length, the read-only refusals, the
// table hooks, referenced records and the lock holders.
#include "tables/write/write.h"

#include <gtest/gtest.h>

#include "base/memory/stringpool.h"
#include "storage/index/change.h"
#include "tables/check/check.h"
#include "tables/write/write_fixture.h"
#include "ui/app/input_hold.h"
#include "ui/boxes/message_box.h"

namespace {

using writetest::WriteFixture;

class WriteTest : public WriteFixture {
protected:
    // "Kunde": Nr A 6 (main key), Name A 8 OBLIG, Datum D ruled at 6 months,
    // Kopie A 6 EXPFLAG1, Geaendert Ä.
    uint16_t OpenKunde()
    {
        // Builds the table used by most tests and returns its number for the helpers. "Kunden" is
        // the title that shows up in the box texts below, as in "T28 Kunden/Name" and "T30
        // Kunden/6/".
        return Open("Kunde", {"Nr A 6 HI", "Name A 8 OBLIG", "Datum D RSIZE_6", "Kopie A 6 EXPFLAG1", "Geaendert \xC4"},
                    "Kunden");
    }
    // Counts the record locks held on the table's file. The release-mode cases compare their
    // expected lock count against it.
    static int Held(uint16_t table) { return Tab(table).file.heldCount; }
    // The stored length of the record of the key.
    uint32_t StoredLength(uint16_t table, const std::string& key)
    {
        // Makes the key's record current under a lock and drops the lock again. Index_Get then
        // fills r and reports the record's stored byte count in length.
        EXPECT_EQ(ReadLocked(table, key), 1);
        DB_ReleaseRec(1);
        std::vector<uint8_t> r(Tab(table).file.recordSize1 + 16);
        uint32_t length = 0;
        EXPECT_EQ(Index_Get(Tab(table).file, r.data(), false, length, nullptr, CallCodeRec(0)), 1);
        return length;
    }
};

TEST_F(WriteTest, CreateChecksStampsAndStoresTheRecord)
{
    const uint16_t k = OpenKunde();
    Make(k, {"7 ", "Anna  "});
    ASSERT_EQ(ReadLocked(k, "7"), 1);
    // The blanks given with "Anna  " do not come back: Text reads the field without them.
    EXPECT_EQ(Text(k, 1), "Anna");
    EXPECT_EQ(Text(k, 3), "7");  // the main key copied into the EXPFLAG1 field
    PackedDate d;
    // Field 4 is the stamp field. It must hold the packed date that the fixture's clock gives.
    std::memcpy(&d, At(k, 4), sizeof d);
    EXPECT_TRUE(PackedDate::Equal(d, PackedDate(15, 6, 2024)));
    DB_ReleaseRec(1);
}

// The pump at the end of a create and a write runs inside the table call's frame:
// window input is held there, so a key or click cannot start a second table call
// in the middle of this one; after the call it is free again.
bool g_heldInPump = false;
void RecordHold() { g_heldInPump = ui::InputHeld(); }

TEST_F(WriteTest, ThePumpOfACreateAndAWriteRunsWithWindowInputHeld)
{
    const uint16_t k = OpenKunde();
    // Installs RecordHold so that it notes, at pump time, whether window input was held.
    tables::SetWritePump(RecordHold);
    Make(k, {"8 ", "Bert  "});
    EXPECT_TRUE(g_heldInPump);
    // Cleared so that only the write's own pump can set it again.
    g_heldInPump = false;
    ASSERT_EQ(ReadLocked(k, "8"), 1);
    ASSERT_EQ(DB_Write(1, 0, 0, 0, 0), 1);
    EXPECT_TRUE(g_heldInPump);
    EXPECT_FALSE(ui::InputHeld());
    // Put back so that later tests run without RecordHold.
    tables::SetWritePump(NoPump);
}

TEST_F(WriteTest, TheStoredLengthLeavesTrailingZerosOutButKeepsOneByte)
{
    // A one-byte key followed by 20 bytes that are stored as they are.
    const uint16_t t = Open("Roh", {"Nr Y HI", "Rest A 20 NOCLEAN"});
    Zero(t);
    ASSERT_EQ(DB_Create(3, nullptr, 1), 1);  // an all-zero record
    *At(t, 0) = 5;
    ASSERT_EQ(DB_Create(3, nullptr, 1), 1);  // only the first byte set
    *At(t, 0) = 6;
    At(t, 1)[2] = 'x';
    ASSERT_EQ(DB_Create(3, nullptr, 1), 1);
    // Worked lengths: an all-zero record keeps one byte. For key 5 the last non-zero byte is the
    // key itself, so the length is 1. For key 6 with 'x' at Rest[2], the last non-zero byte sits
    // at offset 1+2=3, so the length is 4.
    for (const auto& [key, length] : std::vector<std::pair<uint8_t, uint32_t>>{{0, 1}, {5, 1}, {6, 4}}) {
        // The buffer is made current and cleared, so that only the key decides which record
        // DB_Read finds.
        Use(t);
        Zero(t);
        *At(t, 0) = key;
        ASSERT_EQ(DB_Read(1, 3, 1, 1), 1);
        DB_ReleaseRec(1);
        std::vector<uint8_t> r(64, 0xEE);
        uint32_t n = 0;
        ASSERT_EQ(Index_Get(Tab(t).file, r.data(), false, n, nullptr, CallCodeRec(0)), 1);
        EXPECT_EQ(n, length) << int(key);
    }
}

TEST_F(WriteTest, EveryStoredChangeMovesTheChangeStampAndARefusedOneDoesNot)
{
    const uint16_t t = Open("Roh", {"Nr Y HI", "Rest A 20 NOCLEAN"});
    // Taken after opening, so only this test's calls move the stamp.
    const uint32_t start = Tab(t).changeStamp;
    Zero(t);
    *At(t, 0) = 1;
    ASSERT_EQ(DB_Create(3, nullptr, 1), 1);
    EXPECT_EQ(Tab(t).changeStamp, start + 1);
    ASSERT_EQ(DB_Create(3, nullptr, 1), storage::kIdxDuplicate);  // the key exists: nothing stored
    EXPECT_EQ(Tab(t).changeStamp, start + 1);
    ASSERT_EQ(DB_Read(1, 3, 1, 1), 1);
    At(t, 1)[0] = 'x';
    // The stored write is the second move of the stamp. The delete that follows is the third.
    ASSERT_EQ(DB_Write(1, 3, 1, 0, nullptr, 0), 1);
    EXPECT_EQ(Tab(t).changeStamp, start + 2);
    ASSERT_EQ(DB_Read(1, 3, 1, 1), 1);
    ASSERT_EQ(DB_Delete(1), 1);
    EXPECT_EQ(Tab(t).changeStamp, start + 3);
}

TEST_F(WriteTest, ReleaseModesOfAWrite)
{
    const uint16_t k = OpenKunde();
    Make(k, {"1", "Anna"});
    struct Case {
        int releaseMode;
        bool checkFails;
        int result;
        int heldAfter;
    };
    // Read from the table: release mode 1 always gives the lock up, and mode 2 always keeps it.
    // Mode 0 gives the lock up after a stored write but keeps it when the check refuses.
    const std::vector<Case> cases = {
        {0, false, 1, 0}, {1, false, 1, 0}, {2, false, 1, 1}, {0, true, 0, 1}, {1, true, 0, 0}, {2, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "release " << c.releaseMode << " fails " << c.checkFails);
        ASSERT_EQ(ReadLocked(k, "1"), 1);
        // An empty Name fails its OBLIG check. Each passing case stores a name that carries its
        // own mode number, so no case can pass on the value a previous case left.
        Put(k, 1, c.checkFails ? "" : "Berta" + std::to_string(c.releaseMode));
        if (c.checkFails)
            boxes_.ExpectContaining("T28 Kunden/Name", ui::IDOK);
        EXPECT_EQ(DB_Write(c.releaseMode, 0, 1, 3), c.result);
        EXPECT_EQ(Held(k), c.heldAfter);
        boxes_.Verify();
        // Drops every lock a case kept, so that the next case starts from zero.
        while (Held(k))
            DB_ReleaseRec(1);
        ASSERT_EQ(ReadLocked(k, "1"), 1);
        DB_ReleaseRec(1);
        // A refused write leaves the name of an earlier case in place, never the empty one.
        if (!c.checkFails)
            EXPECT_EQ(Text(k, 1), "Berta" + std::to_string(c.releaseMode));
        else
            EXPECT_NE(Text(k, 1), "");
    }
}

TEST_F(WriteTest, WritesThatGiveTheirLockUpNeverFillTheLockList)
{
    const uint16_t k = OpenKunde();
    Make(k, {"1", "Anna"});
    // Twenty rounds that alternate modes 0 and 1. Each of them gives the lock up, so the count
    // goes back to zero in every round.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(ReadLocked(k, "1"), 1);
        Put(k, 1, std::string("N").append(std::to_string(i)));
        ASSERT_EQ(DB_Write(i % 2, 0, 1, 3), 1);  // release modes 0 and 1
        EXPECT_EQ(Held(k), 0);
    }
}

TEST_F(WriteTest, TheDateRuleRefusesAWriteAndCheckModesSkipIt)
{
    const uint16_t k = OpenKunde();
    Make(k, {"1", "Anna"});
    ASSERT_EQ(ReadLocked(k, "1"), 1);
    // One year before the stamp, which breaks the rule of 6 months on Datum and brings up the T30
    // box.
    const PackedDate old(15, 6, 2023);
    std::memcpy(At(k, 2), &old, sizeof old);
    boxes_.ExpectContaining("T30 Kunden/6/", ui::IDOK);
    // Release mode 2 keeps the lock after the refusal. That is why the next write needs no new
    // read.
    EXPECT_EQ(DB_Write(2, 0, 1, 3), 0);
    boxes_.Verify();
    // Check mode 2 only stores the stamps; the Ä field keeps what it holds.
    std::memset(At(k, 4), 0, 4);
    EXPECT_EQ(DB_Write(0, 2, 1, 3), 1);
    ASSERT_EQ(ReadLocked(k, "1"), 1);
    DB_ReleaseRec(1);
    PackedDate stored;
    std::memcpy(&stored, At(k, 2), sizeof stored);
    // The old date was stored, so check mode 2 did not apply the date rule.
    EXPECT_TRUE(PackedDate::Equal(stored, old));
    EXPECT_EQ(At(k, 4)[3], 0);
}

TEST_F(WriteTest, ReadOnlyModeRefusesWriteCreateAndDeleteWithoutReportingSuccess)
{
    const uint16_t k = OpenKunde();
    Make(k, {"1", "Anna"});
    ASSERT_EQ(ReadLocked(k, "1"), 1);
    Put(k, 1, "Berta");
    // While read-only mode is on, each refused call shows a T808 box and returns 0.
    base::SetReadOnlyMode(true);
    boxes_.ExpectContaining("T808 Datensatz speichern", ui::IDOK);
    EXPECT_EQ(DB_Write(0, 0, 1, 3), 0);
    EXPECT_EQ(Held(k), 0);  // release mode 0 gives the lock up
    boxes_.ExpectContaining("T808 Datensatz anlegen", ui::IDOK);
    Put(k, 0, "2");
    EXPECT_EQ(DB_Create(3, nullptr, 1), 0);
    // Read-only mode is switched off for a moment only so that the record can be locked for the
    // delete.
    base::SetReadOnlyMode(false);
    ASSERT_EQ(ReadLocked(k, "1"), 1);
    base::SetReadOnlyMode(true);
    boxes_.ExpectContaining("T808 Datensatz l", ui::IDOK);
    EXPECT_EQ(DB_Delete(1), 0);
    base::SetReadOnlyMode(false);
    boxes_.Verify();
    DB_ReleaseRec(1);
    // After all three refusals the table still holds only key 1, with its old name.
    EXPECT_EQ(Keys(k), std::vector<std::string>{"1"});
    ASSERT_EQ(ReadLocked(k, "1"), 1);
    DB_ReleaseRec(1);
    EXPECT_EQ(Text(k, 1), "Anna");
}

TEST_F(WriteTest, ADuplicateKeepsItsStatusInDisplayModeThreeAndBecomesZeroInModeZero)
{
    const uint16_t k = OpenKunde();
    Make(k, {"1", "Anna"});
    Make(k, {"2", "Berta"});
    Use(k);
    Zero(k);
    Put(k, 0, "1");
    Put(k, 1, "Carl");
    // Key 1 exists already. With display mode 3 the duplicate status is returned as it is.
    EXPECT_EQ(DB_Create(3, nullptr, 1), storage::kIdxDuplicate);
    ASSERT_EQ(ReadLocked(k, "2"), 1);
    Put(k, 0, "1");
    EXPECT_EQ(DB_Write(2, 0, 1, 3), storage::kIdxDuplicate);
    // An empty text matches whatever box comes. It is answered with IDNO.
    boxes_.ExpectContaining("", ui::IDNO);
    // In display mode 0 the duplicate ends in a box and a result of 0. Release mode 1 still gives
    // the lock up.
    EXPECT_EQ(DB_Write(1, 0, 1, 0), 0);
    boxes_.Verify();
    EXPECT_EQ(Held(k), 0);
    EXPECT_EQ(Keys(k), (std::vector<std::string>{"1", "2"}));
}

bool g_activeInProc = true;
int g_beforeWrites = 0;
int g_afterWrites = 0;
int32_t BeforeWrite(void* record, uint16_t, int32_t)
{
    ++g_beforeWrites;
    // Notes whether the table call was marked active while the hook ran.
    g_activeInProc = tables::OpenVars().DB_Aktiv != 0;
    // Offset 6 is the first byte of Name, because Nr takes bytes 0 to 5.
    std::memcpy(static_cast<uint8_t*>(record) + 6, "Proc", 4);  // into Name
    return 1;
}
int32_t AfterWrite(void*, uint16_t, int32_t)
{
    ++g_afterWrites;
    return 1;
}

TEST_F(WriteTest, TheTableHooksRunAroundAStoredWriteUnlessSwitchedOff)
{
    const uint16_t k = OpenKunde();
    T(k).procs1.beforeWrite = BeforeWrite;
    T(k).procs1.afterWrite = AfterWrite;
    Make(k, {"1", "Anna"});
    EXPECT_EQ(g_beforeWrites, 1);
    EXPECT_EQ(g_afterWrites, 1);
    EXPECT_FALSE(g_activeInProc);  // the procedure may use the record interface
    EXPECT_EQ(tables::OpenVars().DB_Aktiv, 0);
    ASSERT_EQ(ReadLocked(k, "1"), 1);
    EXPECT_EQ(Text(k, 1), "Proc");
    Put(k, 1, "Berta");
    // The last argument 1 switches the hooks off, so both counts stay at 1.
    EXPECT_EQ(DB_Write(0, 0, 1, 3, nullptr, 1), 1);
    EXPECT_EQ(g_beforeWrites, 1);
    EXPECT_EQ(g_afterWrites, 1);
    ASSERT_EQ(ReadLocked(k, "1"), 1);
    Put(k, 1, "");
    boxes_.ExpectContaining("T28", ui::IDOK);
    EXPECT_EQ(DB_Write(1, 0, 1, 3), 0);  // a failed check calls no hook
    EXPECT_EQ(g_beforeWrites, 1);
    // The fixture counts pump runs: at least the create and the stored write.
    EXPECT_GE(pumps_, 2);
}

TEST_F(WriteTest, AReferencedRecordMustExistForSfmussAndForAFilledSfcheck)
{
    const uint16_t ort = Open("Ort", {"Code A 4 HI", "Name A 10"}, "Orte");
    Make(ort, {"HH", "Hamburg"});
    const uint16_t k = Open("Adresse", {"Nr A 6 HI", "Ort A 4 SF_Ort SFMUSS", "Zweit A 4 SF_Ort SFCHECK"}, "Adressen");
    struct Case {
        const char* ort;
        const char* zweit;
        int result;
    };
    // Traced: HH with an empty second field is stored. HB is missing under SFMUSS, so it is
    // refused. A filled second field is looked up, so HB there is refused and HH is stored. An
    // empty SFMUSS field is refused. That leaves 2 records.
    const std::vector<Case> cases = {{"HH", "", 1}, {"HB", "", 0}, {"HH", "HB", 0}, {"HH", "HH", 1}, {"", "", 0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ort << "/" << c.zweit);
        Use(k);
        Zero(k);
        // Every case gets its own key, so no refusal can come from a duplicate.
        Put(k, 0, std::to_string(++n));
        Put(k, 1, c.ort);
        Put(k, 2, c.zweit);
        if (c.result == 0)
            boxes_.ExpectContaining("T32 Adressen/", ui::IDOK);
        EXPECT_EQ(DB_Create(3, nullptr, 1), c.result);
        boxes_.Verify();
        // The look-up into Ort leaves Adresse as the current table.
        EXPECT_EQ(storage::Dict().DBI_AktTabelle, k);
    }
    EXPECT_EQ(Count(k), 2);
}

TEST_F(WriteTest, LockAndReleaseTheCurrentRecord)
{
    const uint16_t k = OpenKunde();
    Make(k, {"1", "Anna"});
    Make(k, {"2", "Berta"});
    Use(k);
    Zero(k);
    Put(k, 0, "2");
    // A read without a lock. The buffer change that follows is lost when DB_SatzSperre reads the
    // record again.
    ASSERT_EQ(DB_Read(0, 3, 1, 1), 1);
    Put(k, 1, "changed");
    EXPECT_EQ(DB_SatzSperre(1), 1);
    EXPECT_EQ(Text(k, 1), "Berta");  // read again under the lock
    EXPECT_EQ(Held(k), 1);
    // The delete also gives up the lock taken by DB_SatzSperre.
    ASSERT_EQ(DB_Delete(1), 1);
    EXPECT_EQ(Held(k), 0);
    EXPECT_EQ(Keys(k), std::vector<std::string>{"1"});
}

TEST_F(WriteTest, ALockHolderGivesItsLockUpAndRestoresTheCurrentTable)
{
    const uint16_t k = OpenKunde();
    Make(k, {"1", "Anna"});
    const uint16_t other = Open("Andere", {"Nr A 4 HI"});
    {
        DB_SatzSperreObj lock;
        Use(k);
        Zero(k);
        Put(k, 0, "1");
        ASSERT_EQ(DB_Read(0, 3, 1, 1), 1);
        ASSERT_TRUE(lock.Sperren(1));
        EXPECT_EQ(Held(k), 1);
        Use(other);
    }
    // Going out of scope released the lock on k. The current table is still the one in use at that
    // point.
    EXPECT_EQ(Held(k), 0);
    EXPECT_EQ(storage::Dict().DBI_AktTabelle, other);
}

TEST_F(WriteTest, ATemporaryTableIsClosedAndItsNamesLeaveThePool)
{
    const uint16_t k = OpenKunde();
    // Both the table count and the string pool fill are taken before the temporary table exists,
    // so the test can check afterwards that both went back.
    const uint16_t tables = storage::Dict().DBI_AnzahlTabellen;
    const uint32_t level = DBI_StringBufferFill;
    {
        DB_TempTabelleObj temp(1);
        // The test follows this order: VorDefinition, the definition, Puffer for the record
        // length, DB_Open, then Geoeffnet.
        temp.VorDefinition();
        DB_Tabelle("Zwischen", "Eine Zwischentabelle");
        DB_Feld("Nr A 4 HI");
        void* buffer = temp.Puffer(dicttest::RecordLength(deftest::LastTable()));
        ASSERT_EQ(DB_Open(buffer, dicttest::RecordLength(deftest::LastTable()), 0, 0, 0, (dir_.str() + "/").c_str(), 1,
                          0, 1, 0, 0, 0, CallCodeRec(0)),
                  tables::kOpenDone);
        temp.Geoeffnet();
        Put(temp.table(), 0, "x");
        ASSERT_EQ(DB_Create(3, nullptr, 1), 1);
        Use(k);
    }
    EXPECT_EQ(storage::Dict().DBI_AnzahlTabellen, tables);
    EXPECT_EQ(DBI_StringBufferFill, level);
}

}  // namespace
