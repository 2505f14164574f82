// Counting and selection files: the window spilled in blocks, reuse of a list
// whose header still matches, the field test, the procedure count's classes
// and level choice, and the faults around the private folder and held files.
// The counts run over a walk of the test's own (a list of record numbers and
// their records), so a 100,000-record list needs no data file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "base/language/language.h"
#include "base/memory/stringpool.h"
#include "base/messages/readonly.h"
#include "platform/file_child.h"
#include "platform/files/file.h"
#include "platform/files/filefault.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fixture.h"
#include "storage/selection/counting.h"
#include "storage/selection/filkopf.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"
#include "ui/boxes/message_box.h"

namespace {

using bftest::Ctx;

// Stands in for the table walk of a count. First and Next hand out the record numbers in the order
// of numbers, and answer 0 once the list is used up. Read copies a record out of records, so a
// count needs no data file.
class FakeWalk : public storage::CountWalk {
public:
    // Record numbers in walk order. Records reports their count, so popping one makes a stored
    // list hold more entries than the table and forces a new walk.
    std::vector<uint32_t> numbers;
    // Record contents by record number. A number without an entry reads as zero bytes, so Fill(n,
    // false) can give 100,000 numbers with no contents at all.
    std::map<uint32_t, std::vector<uint8_t>> records;
    // Counts the Read calls, so a test can show that a refused start reads no record.
    uint32_t reads = 0;
    // goFirst counts the GoFirst calls. firstSelected keeps the list's entry at position 1 from
    // the last call, which is where the cursor was placed after a count.
    uint32_t goFirst = 0;
    uint32_t firstSelected = 0;

    uint32_t Records(const CallCodeRec&) override { return uint32_t(numbers.size()); }
    uint32_t First(const CallCodeRec&) override
    {
        // Each First starts the walk again at index 0. An empty numbers list answers 0 at once,
        // which ends the walk before any Read.
        at_ = 0;
        return at_ < numbers.size() ? numbers[at_] : 0;
    }
    uint32_t Next(const CallCodeRec&) override
    {
        ++at_;
        return at_ < numbers.size() ? numbers[at_] : 0;
    }
    // Always reports success. length is the smaller of capacity and the stored size, so record 11
    // of 3 bytes gives length 3 into any larger buffer.
    bool Read(uint32_t n, uint8_t* dest, uint32_t capacity, uint32_t& length, const CallCodeRec&) override
    {
        ++reads;
        auto it = records.find(n);
        if (it == records.end()) {
            // A missing record is a successful read of zero bytes, not a failure, so a count over
            // numbers alone still lists every number.
            length = 0;
            return true;
        }
        length = uint32_t(std::min<size_t>(capacity, it->second.size()));
        std::memcpy(dest, it->second.data(), length);
        return true;
    }
    void GoFirst(storage::IndexSelectionList& list, const CallCodeRec&) override
    {
        ++goFirst;
        // Position 1 is the first entry of the list; the first test expects record 10 there.
        firstSelected = list.NumberAt(1);
    }

private:
    // Cursor into numbers, shared by First and Next.
    size_t at_ = 0;
};

// The access of a count over the test's own walk (no files to open).
class FixedInstallation : public storage::CountAccess {
public:
    // Goes into every selection header as its installation field. Changing it between two counts
    // makes the stored list stale, and the next count walks again.
    uint64_t id = 0x1122334455667788ull;
    // Count the Begin and End calls; the read-only test expects exactly one of each for one count.
    uint32_t begun = 0, ended = 0;
    bool Begin(BDatei&, int, BDatei* const*, const CallCodeRec&) override
    {
        ++begun;
        // Always grants the access, so a count never stops at this step.
        return true;
    }
    void End(BDatei&, int, BDatei* const*, const CallCodeRec&) override { ++ended; }
    uint64_t InstallationId() override { return id; }
};

// Gives every test a private runtime folder, message texts that echo their number and arguments,
// and a one-index table whose header values end up in the selection file's header.
class SelectionTest : public bftest::BlockFileTest {
protected:
    // runtime_ points XDG_RUNTIME_DIR at a fresh temporary folder, so the kv-selektion folder is
    // created inside it. The folder itself is set to mode 0700.
    SelectionTest() : runtime_("XDG_RUNTIME_DIR", runtimeDir_.str().c_str()), access_(&installation_)
    {
        ::chmod(runtimeDir_.str().c_str(), 0700);
        // Each message a count may show becomes "#<number>[%1|%2|%3|%4|%5]". Expectations can then
        // match a message by its number and first argument, e.g. "#1049[<path>|".
        for (int n : {206, 278, 279, 281, 282, 297, 543, 544, 1049})
            base::LanguagePool_AddText(n,
                                       std::string("#").append(std::to_string(n)).append("[%1|%2|%3|%4|%5]").c_str());
        // The selection counters (file reads and writes, walks, last read offset) are global.
        // Resetting them makes every test start from zero.
        storage::ResetSelectionGlobals();
        t = std::make_unique<BDatei>();
        t->indexCount = 1;
        t->currentIndex = 0;
        // The index name is the base of the selection file's name: KUNDNAME.FIL, or KUNDNAME3.FIL
        // for file number 3.
        t->indexes[0].indexName = DBI_StringBufferAdd("KUNDNAME", Ctx());
        t->file.fileName = DBI_StringBufferAdd("KUNDEN.DTA", Ctx());
        // The creation date and time and the change count are the table state that the header
        // records. The first test reads back 77 and second 30, and changing either of them forces
        // a new walk.
        t->kopf.SetCreationDate(PackedDate(12, 3, 2024));
        t->kopf.SetCreationTime(PackedTime(10, 20, 30));
        t->kopf.SetChangeCount(77);
        // Matches the 40-byte records that Fill builds.
        t->recordSize1 = 40;
    }
    ~SelectionTest() override
    {
        Idx_SelectionClose(t->indexes[0], Ctx());
        storage::ResetSelectionGlobals();
    }

    IndexDeskriptor& Idx() { return t->indexes[0]; }
    // Path of a selection list for an index base name: a 35-byte header followed by one 4-byte
    // entry per listed record.
    std::string FilPath(const std::string& base = "KUNDNAME") const
    {
        return runtimeDir_.str() + "/kv-selektion/" + base + ".FIL";
    }
    // Fills the walk with records 10, 11, ... whose byte 4 is i % 10.
    void Fill(uint32_t count, bool withRecords)
    {
        walk.numbers.clear();
        walk.records.clear();
        for (uint32_t i = 0; i < count; ++i) {
            walk.numbers.push_back(10 + i);
            if (withRecords) {
                std::vector<uint8_t> r(40, 0);
                r[4] = uint8_t(i % 10);
                // Byte 5 cycles through 0 to 2 and backs the two-byte and offset-5 field cases.
                // All other bytes stay 0, so byte 6, which ClassOf reads as the class, is 0 unless
                // a test sets it.
                r[5] = uint8_t(i % 3);
                walk.records[10 + i] = r;
            }
        }
    }
    int32_t FieldCount(uint32_t offset, uint8_t length, uint8_t equal, uint8_t value)
    {
        // The arguments are the field offset, the length, the equality flag (1 keeps records whose
        // field equals the value, 0 keeps those that differ) and the compare value. FieldCount(0,
        // 0, 0, 0) lists every record, as the first test's 100,000 of 100,000 shows.
        return Index_GetSatzZahlWith(walk, *t, offset, length, equal, Ctx(), value);
    }
    int32_t ProcCount(const storage::CountTestProc& test, uint8_t fileNumber = 0, uint8_t reuse = 0, uint8_t level = 0)
    {
        // Runs without a start or end procedure. fileNumber becomes the file name's suffix, reuse
        // lets a matching list stand, and level admits similar classes up to that level without a
        // question.
        return Index_CountWithProcWith(walk, *t, test, nullptr, nullptr, fileNumber, reuse, Ctx(), 0, nullptr, level);
    }

    // Declared before runtime_, which reads this path in the initialiser list. Members are
    // initialised in declaration order, so this order is required.
    kvtest::TempDir runtimeDir_;
    kvtest::ScopedEnv runtime_;
    FixedInstallation installation_;
    // Routes the counts' Begin, End and installation id to installation_ for the fixture's
    // lifetime. installation_ is declared first, so it exists when access_ takes its address.
    storage::ScopedCountAccess access_;
    std::unique_ptr<BDatei> t;
    FakeWalk walk;
};

TEST_F(SelectionTest, HundredThousandRecordsSpillThreeBlocksAndEntry60000ComesFromTheSecond)
{
    // There are no contents: with a field length of 0 every number is listed without its bytes
    // being needed.
    Fill(100'000, false);
    EXPECT_EQ(FieldCount(0, 0, 0, 0), 100'000);
    EXPECT_EQ(storage::Selections().fileWrites, 4u);  // the header and three blocks
    // 100,000 entries of 4 bytes follow the 35-byte header. With a 48,000-entry window the list
    // spills as 48,000 + 48,000 + 4,000 entries.
    EXPECT_EQ(std::filesystem::file_size(FilPath()), 35u + 400'000u);
    EXPECT_EQ(Idx().cacheSize, 48'000u * 4);
    // State 2 follows any count without similar classes; the procedure tests show 3 to 5 for
    // levels 1 to 3.
    EXPECT_EQ(Idx().selectionState, 2);
    EXPECT_EQ(Idx().entryCount, 100'000);
    EXPECT_EQ(walk.firstSelected, 10u);
    // The window holds the third block after the count. The cursor went to
    // the first selected record: outside the window only the 128 entries
    // around a position are read.
    EXPECT_EQ(storage::Selections().fileReads, 1u);
    // Offset 35 is the first entry, so the one read covered position 1 and the 127 positions after
    // it.
    EXPECT_EQ(storage::Selections().lastReadOffset, 35u);
    // Position 128 is index 127, the last entry of that first read, so it causes no new read.
    EXPECT_EQ(Idx_SelektionNr(*t, 128, Ctx()), 10u + 127);
    EXPECT_EQ(storage::Selections().fileReads, 1u);
    // Position 60,000 is index 59,999. The expected offset 35 + 4 × 59,904 shows the read starting
    // at 59,904 = 468 × 128, the 128-entry boundary below it.
    EXPECT_EQ(Idx_SelektionNr(*t, 60'000, Ctx()), 10u + 59'999);
    EXPECT_EQ(storage::Selections().fileReads, 2u);
    EXPECT_EQ(storage::Selections().lastReadOffset, 35u + 4 * 59'904);
    // Index 59,903 lies one entry below that boundary, so it needs the neighbouring chunk and a
    // third read.
    EXPECT_EQ(Idx_SelektionNr(*t, 59'904, Ctx()), 10u + 59'903);
    EXPECT_EQ(storage::Selections().fileReads, 3u);
    // Index 48,000 = 375 × 128 is the first entry of the second block: a fourth read.
    EXPECT_EQ(Idx_SelektionNr(*t, 48'001, Ctx()), 10u + 48'000);
    EXPECT_EQ(storage::Selections().fileReads, 4u);
    // The window's block is read from the window.
    EXPECT_EQ(Idx_SelektionNr(*t, 96'001, Ctx()), 10u + 96'000);
    EXPECT_EQ(Idx_SelektionNr(*t, 100'000, Ctx()), 10u + 99'999);
    EXPECT_EQ(storage::Selections().fileReads, 4u);
    // Every position answers its entry whichever way the reads go.
    for (int32_t n : {2, 129, 47'999, 48'000, 95'999, 96'000, 99'999, 1, 100'000, 50'000})
        EXPECT_EQ(Idx_SelektionNr(*t, n, Ctx()), 10u + uint32_t(n) - 1) << n;
    // Outside the list nothing is read.
    EXPECT_EQ(Idx_SelektionNr(*t, 0, Ctx()), 0u);
    // One past entryCount, just like position 0, answers 0.
    EXPECT_EQ(Idx_SelektionNr(*t, 100'001, Ctx()), 0u);
    // The header on disk.
    FilKopf k;
    // The header is the file's first 35 bytes, read straight into FilKopf's byte array.
    std::ifstream(FilPath(), std::ios::binary).read(reinterpret_cast<char*>(k.bytes), 35);
    EXPECT_EQ(k.Count(), 100'000);
    EXPECT_EQ(k.Format(), 4);
    // 77 is the fixture's change count, the installation is installation_.id, and 30 is the second
    // of the creation time 10:20:30.
    EXPECT_EQ(k.DataChanges(), 77);
    EXPECT_EQ(k.Installation(), installation_.id);
    EXPECT_EQ(k.DataTime().second, 30);
}

TEST_F(SelectionTest, TheOrdinalOfARecordFollowsTheListAndEveryNewCount)
{
    // Record 10 + i holds i % 10 in byte 4 and i % 3 in byte 5.
    Fill(100'000, true);
    // Byte 4 is 3 in records 13, 23, ..., 100,003: every tenth is listed.
    ASSERT_EQ(FieldCount(4, 1, 1, 3), 10'000);
    struct Case {
        uint32_t record;
        int32_t ordinal;
    } cases[] = {{13, 1}, {23, 2}, {100'003, 10'000}, {50'003, 5'000}, {14, 0}, {10, 0}, {200'000, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Idx_SelektionOrdinal(*t, c.record, Ctx()), c.ordinal) << c.record;
    // Round trip: the ordinal of the record at position n is n again.
    for (int32_t n : {1, 777, 5'000, 9'999, 10'000})
        EXPECT_EQ(Idx_SelektionOrdinal(*t, Idx_SelektionNr(*t, n, Ctx()), Ctx()), n) << n;
    // Another count writes another list: the answers follow it.
    ASSERT_EQ(FieldCount(4, 1, 1, 4), 10'000);
    EXPECT_EQ(Idx_SelektionOrdinal(*t, 14, Ctx()), 1);
    EXPECT_EQ(Idx_SelektionOrdinal(*t, 13, Ctx()), 0);
    // Value 4 lists 14, 24, 34 and so on, so position 2 is record 24.
    EXPECT_EQ(Idx_SelektionNr(*t, 2, Ctx()), 24u);
    // The same count again takes the list as it stands: the same answers.
    ASSERT_EQ(FieldCount(4, 1, 1, 4), 10'000);
    // 100,004 is the last of the 10,000 records whose byte 4 is 4.
    EXPECT_EQ(Idx_SelektionOrdinal(*t, 100'004, Ctx()), 10'000);
    // Without a file no list answers.
    Idx_SelectionClose(Idx(), Ctx());
    // -1 means that there is no list at all, unlike the 0 of a record that the list does not hold.
    EXPECT_EQ(Idx_SelektionOrdinal(*t, 14, Ctx()), -1);
    EXPECT_EQ(Idx_SelektionNr(*t, 1, Ctx()), 0u);
}

TEST_F(SelectionTest, AfterTheOrdinalsPositionsOutsideTheWindowAreAnsweredWithoutReadingUntilTheListChanges)
{
    Fill(100'000, true);
    // Every record: position n holds record 9 + n, more than the window holds.
    ASSERT_EQ(FieldCount(4, 1, 0, 200), 100'000);
    // 77,009 = 9 + 77,000. After this ordinal lookup the loop below expects every one of the
    // 100,000 positions to be answered without another file read.
    ASSERT_EQ(Idx_SelektionOrdinal(*t, 77'009, Ctx()), 77'000);
    const uint32_t reads = storage::Selections().fileReads;
    for (int32_t n = 1; n <= 100'000; ++n)
        ASSERT_EQ(Idx_SelektionNr(*t, n, Ctx()), uint32_t(9 + n)) << n;
    EXPECT_EQ(storage::Selections().fileReads, reads);
    // Another long list: every record but those whose byte 4 is 3.
    ASSERT_EQ(FieldCount(4, 1, 0, 3), 90'000);
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < 100'000; ++i)
        if (i % 10 != 3)
            expected.push_back(10 + i);
    // Positions around the 48,000-entry block edge, the middle of the second block and the last
    // entry of the new list.
    for (int32_t n : {1, 4, 47'999, 48'001, 60'000, 89'999, 90'000})
        EXPECT_EQ(Idx_SelektionNr(*t, n, Ctx()), expected[size_t(n - 1)]) << n;
    // expected[70,000] sits at position 70,001; the lookup runs over the new list.
    ASSERT_EQ(Idx_SelektionOrdinal(*t, expected[70'000], Ctx()), 70'001);
    // After the new list's lookup, every position follows the new list and none follows the old
    // one of 100,000.
    for (int32_t n = 1; n <= 90'000; ++n)
        ASSERT_EQ(Idx_SelektionNr(*t, n, Ctx()), expected[size_t(n - 1)]) << n;
}

TEST_F(SelectionTest, EmptyFilKopfHas255InTheTimesThirdByte)
{
    FilKopf k;
    // A fresh header of kSize bytes is all zero except byte 14, the time's third byte, which holds
    // 255.
    for (size_t i = 0; i < FilKopf::kSize; ++i)
        EXPECT_EQ(k.bytes[i], i == 14 ? 255 : 0) << i;
}

TEST_F(SelectionTest, TableWithoutRecordsCountsZeroAndMakesNoList)
{
    Fill(0, false);
    EXPECT_EQ(FieldCount(0, 0, 0, 0), 0);
    // An empty table writes no list file at all.
    EXPECT_FALSE(std::filesystem::exists(FilPath()));
    EXPECT_EQ(Idx_SelektionNr(*t, 1, Ctx()), 0u);
}

TEST_F(SelectionTest, FieldTestComparesByTheFieldsLength)
{
    Fill(30, true);
    // Bytes 4 and 5 hold i % 10 and i % 3.
    struct Case {
        uint32_t offset;
        uint8_t length;
        uint8_t equal;
        uint8_t value;
        int32_t expected;
        const char* why;
    } cases[] = {
        {4, 1, 1, 3, 3, "one byte equal"},
        {4, 1, 0, 3, 27, "one byte differs"},
        {4, 2, 1, 3, 1, "two bytes: byte 5 must be 0 as well (i = 3 only)"},
        {4, 3, 1, 3, 3, "length 3 reads only the first byte"},
        {4, 4, 1, 3, 1, "four bytes"},
        {5, 1, 1, 2, 10, "another field"},
    };
    // i runs from 0 to 29. With one byte equal to 3, the matches are i = 3, 13 and 23. With two
    // bytes, bytes 4 and 5 must hold 3 and 0, and only i = 3 has i % 3 == 0. With four bytes,
    // bytes 6 and 7 are always 0, so the result is again 1. At offset 5 with value 2, i % 3 == 2
    // holds for 10 of the 30.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The header does not hold the field's length: a field at one offset
        // has one length in a real table, so each case starts without reuse.
        Idx().selectionReuse = 0;
        EXPECT_EQ(FieldCount(c.offset, c.length, c.equal, c.value), c.expected);
    }
}

TEST_F(SelectionTest, BytesBehindAShortRecordReadAsZero)
{
    Fill(0, false);
    walk.numbers = {10, 11, 12};
    walk.records[10] = std::vector<uint8_t>(40, 7);
    // Record 11 has only 3 bytes, so byte 4 lies beyond it and must read as 0. Records 10 and 12
    // hold 7 there.
    walk.records[11] = std::vector<uint8_t>(3, 7);
    walk.records[12] = std::vector<uint8_t>(40, 7);
    // Only record 11 matches value 0.
    EXPECT_EQ(FieldCount(4, 1, 1, 0), 1);
    EXPECT_EQ(Idx_SelektionNr(*t, 1, Ctx()), 11u);
    // A procedure that writes into the record's bytes beyond a short record.
    Idx().selectionReuse = 0;
    EXPECT_EQ(Index_CountWithProcWith(
                  walk, *t,
                  [](uint8_t* r, const CallCodeRec&) {
                      // Byte 30 lies past record 11's three bytes and is 0 only there, which gives
                      // class 2, the class these tests count as exact. Records 10 and 12 hold 7 at
                      // byte 30 and give class 0.
                      const int cls = r[30] == 0 ? 2 : 0;
                      // Record 10 is seen first and gets 9 written into its byte 30. The expected
                      // count of 1 shows that record 11's bytes past its end read as 0 again, and
                      // not as the 9 left by the previous record.
                      r[30] = 9;
                      return cls;
                  },
                  nullptr, nullptr, 0, 0, Ctx()),
              1);
    EXPECT_EQ(Idx_SelektionNr(*t, 1, Ctx()), 11u);
}

TEST_F(SelectionTest, PerRecordProcedureSeesEachRecordBeforeTheTest)
{
    Fill(20, true);
    uint32_t calls = 0;
    const int32_t n = Index_GetSatzZahlWith(walk, *t, 4, 1, 1, Ctx(), 9, [&](uint8_t* record) {
        ++calls;
        record[4] = 9;  // the test sees what the procedure made
    });
    // The procedure runs once per record: 20 calls.
    EXPECT_EQ(calls, 20u);
    // All 20 match because the procedure set byte 4 first. The stored contents hold 9 there only
    // for i = 9 and 19.
    EXPECT_EQ(n, 20);
}

TEST_F(SelectionTest, SecondCountWithoutChangesReusesTheFileAndCallsNoTest)
{
    Fill(1000, true);
    uint32_t calls = 0;
    auto test = [&](uint8_t* r, const CallCodeRec&) {
        ++calls;
        // Class 2 for byte 4 == 1, i.e. i % 10 == 1: 100 of the 1,000 records.
        return r[4] == 1 ? 2 : 0;
    };
    // File number 3 with reuse allowed. The first count walks all 1,000 records and writes
    // KUNDNAME3.FIL.
    EXPECT_EQ(ProcCount(test, 3, 1), 100);
    EXPECT_EQ(calls, 1000u);
    EXPECT_TRUE(std::filesystem::exists(FilPath("KUNDNAME3")));
    // The header still matches, so the list is taken as it stands: no test call, and the walks
    // stay at 1.
    EXPECT_EQ(ProcCount(test, 3, 1), 100);
    EXPECT_EQ(calls, 1000u);
    EXPECT_EQ(storage::Selections().walks, 1u);
    // The list holds records 11, 21 and so on, so position 2 is 21.
    EXPECT_EQ(Idx_SelektionNr(*t, 2, Ctx()), 21u);
    // GoFirst runs after the reused count as well as after the walk.
    EXPECT_EQ(walk.goFirst, 2u);
    // Without the reuse flag it walks again.
    EXPECT_EQ(ProcCount(test, 3, 0), 100);
    EXPECT_EQ(calls, 2000u);
    // The field count reuses through the index's own flag.
    EXPECT_EQ(FieldCount(4, 1, 1, 7), 100);
    EXPECT_EQ(FieldCount(4, 1, 1, 7), 100);
    EXPECT_EQ(storage::Selections().walks, 3u);
}

// A header that differs in any one field from what the count expects makes it
// walk again.
TEST_F(SelectionTest, HeaderMismatchInAnyOneFieldForcesANewWalk)
{
    struct Case {
        size_t offset;
        const char* why;
    } cases[] = {
        {0, "selection field"},
        {8, "data file date (year)"},
        {11, "data file date (day)"},
        {12, "data file time"},
        {14, "third byte of the time"},
        {15, "equality flag"},
        {16, "compare value"},
        {17, "format"},
        {18, "file number"},
        {19, "data change counter"},
        {23, "installation, low half"},
        {27, "installation, high half"},
        {2, "reserved bytes"},
    };
    // Byte 4 is 5 in 20 of the 200 records.
    Fill(200, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case starts from zeroed counters and without reuse. The first count walks, and the
        // second must reuse, so the walks stand at 1.
        storage::ResetSelectionGlobals();
        Idx().selectionReuse = 0;
        ASSERT_EQ(FieldCount(4, 1, 1, 5), 20);
        ASSERT_EQ(FieldCount(4, 1, 1, 5), 20);
        ASSERT_EQ(storage::Selections().walks, 1u);
        {
            // XOR with 0x5A always changes the byte, whatever it held. The file is closed at the
            // end of the block, before the next count.
            std::fstream f(FilPath(), std::ios::in | std::ios::out | std::ios::binary);
            f.seekg(std::streamoff(c.offset));
            char b = 0;
            f.read(&b, 1);
            b = char(b ^ 0x5A);
            f.seekp(std::streamoff(c.offset));
            f.write(&b, 1);
        }
        EXPECT_EQ(FieldCount(4, 1, 1, 5), 20);
        EXPECT_EQ(storage::Selections().walks, 2u);
    }
}

TEST_F(SelectionTest, ChangedStateOfTheTableForcesANewWalk)
{
    Fill(200, true);
    struct Case {
        std::function<void()> change;
        const char* why;
    } cases[] = {
        {[&] { t->kopf.SetChangeCount(t->kopf.ChangeCount() + 1); }, "data changed"},
        {[&] { t->kopf.SetCreationDate(PackedDate(1, 1, 2025)); }, "another data file"},
        {[&] { installation_.id++; }, "another installation"},
        {[&] { walk.numbers.pop_back(); }, "fewer records than the list holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        storage::ResetSelectionGlobals();
        Idx().selectionReuse = 0;
        // Every record is listed. The count is kept, not fixed, because the pop_back case shrinks
        // the table.
        const int32_t first = FieldCount(0, 0, 0, 0);
        ASSERT_EQ(FieldCount(0, 0, 0, 0), first);
        ASSERT_EQ(storage::Selections().walks, 1u);
        c.change();
        // The result does not matter here; only the walk counter does.
        FieldCount(0, 0, 0, 0);
        EXPECT_EQ(storage::Selections().walks, 2u);
    }
}

TEST_F(SelectionTest, ListLongerThanTheFileIsNotReused)
{
    Fill(500, false);
    ASSERT_EQ(FieldCount(0, 0, 0, 0), 500);
    // 500 entries need 35 + 2,000 bytes. The file is cut to hold 400 entries, so the header's
    // count runs past the file's end.
    std::filesystem::resize_file(FilPath(), 35 + 4 * 400);
    EXPECT_EQ(FieldCount(0, 0, 0, 0), 500);
    EXPECT_EQ(storage::Selections().walks, 2u);
    // The walk rewrote the whole list: position 500 is record 509.
    EXPECT_EQ(Idx_SelektionNr(*t, 500, Ctx()), 509u);
}

TEST_F(SelectionTest, NumbersFromAListAreMaskedAndBounded)
{
    Fill(100, false);
    ASSERT_EQ(FieldCount(0, 0, 0, 0), 100);
    // A planted list: class bits and a number beyond the limit.
    {
        std::fstream f(FilPath(), std::ios::in | std::ios::out | std::ios::binary);
        // The first entry is 1234 with bit 30 set; the second is 0x3FFFFFFF. Neither is a number
        // that the walk holds.
        const uint32_t entries[] = {0x40000000u | 1234u, 0x3FFFFFFFu};
        f.seekp(35);
        f.write(reinterpret_cast<const char*>(entries), sizeof entries);
    }
    ASSERT_EQ(FieldCount(0, 0, 0, 0), 100);  // reused; the window is read again
    EXPECT_EQ(storage::Selections().walks, 1u);
    // The extra bit is masked off, leaving 1234.
    EXPECT_EQ(Idx_SelektionNr(*t, 1, Ctx()), 1234u);
    // The second entry answers 0 instead of its stored value.
    EXPECT_EQ(Idx_SelektionNr(*t, 2, Ctx()), 0u);
}

TEST_F(SelectionTest, FileHeldByAnotherOpeningCountsUnderAnotherNameWithoutReuse)
{
    Fill(300, false);
    std::filesystem::create_directories(runtimeDir_.str() + "/kv-selektion");
    // Opens the selection path without sharing before any count, so the count cannot use
    // KUNDNAME.FIL itself.
    const platform::FileHandle other = platform::CreateFile(FilPath(), platform::kFileRead | platform::kFileWrite,
                                                            platform::kShareNone, platform::kOpenAlways, 0);
    ASSERT_NE(other, platform::kInvalidFileHandle);
    // Each count tells the user that it works on a file of its own (text 1049).
    boxes_.ExpectContaining("#1049[" + FilPath() + "|", ui::IDOK);
    boxes_.ExpectContaining("#1049[" + FilPath() + "|", ui::IDOK);
    EXPECT_EQ(FieldCount(0, 0, 0, 0), 300);
    EXPECT_EQ(FieldCount(0, 0, 0, 0), 300);
    boxes_.Verify();
    EXPECT_EQ(storage::Selections().walks, 2u);  // never reused
    EXPECT_EQ(Idx_SelektionNr(*t, 300, Ctx()), 309u);
    // The name that the count used instead, kept in the index's pool text.
    const std::string own = storage::PoolText(Idx().selectionFullName);
    EXPECT_NE(own, FilPath());
    EXPECT_TRUE(std::filesystem::exists(own));
    platform::CloseFile(other);
    EXPECT_EQ(std::filesystem::file_size(FilPath()), 0u);  // the other's file untouched
    // Once free, the index's own file is used again and the own list goes.
    EXPECT_EQ(FieldCount(0, 0, 0, 0), 300);
    EXPECT_EQ(storage::PoolText(Idx().selectionFullName), FilPath());
    EXPECT_FALSE(std::filesystem::exists(own));
    // 35 + 4 × 300 bytes: the list is now written at the usual path.
    EXPECT_EQ(std::filesystem::file_size(FilPath()), 35u + 4 * 300);
}

TEST_F(SelectionTest, FileHeldByAnotherProcessDoesNotEndTheCount)
{
    Fill(120, false);
    std::filesystem::create_directories(runtimeDir_.str() + "/kv-selektion");
    // An empty file at the selection path for the child process to hold.
    kvtest::WriteFile(FilPath(), "");
    // A separate process keeps the file open until Finish.
    kvtest::FileChild child({"hold-open", FilPath(), "0"});
    ASSERT_TRUE(child.WaitReady());
    boxes_.ExpectContaining("#1049[" + FilPath() + "|", ui::IDOK);
    // The count still gives all 120 records, by writing a file of its own.
    EXPECT_EQ(FieldCount(0, 0, 0, 0), 120);
    boxes_.Verify();
    EXPECT_EQ(Idx_SelektionNr(*t, 120, Ctx()), 129u);
    EXPECT_EQ(child.Finish(), 0);
    // The held file is still empty.
    EXPECT_EQ(std::filesystem::file_size(FilPath()), 0u);
}

TEST_F(SelectionTest, PlantedLinkIsRefusedAndItsTargetUntouched)
{
    Fill(50, false);
    std::filesystem::create_directories(runtimeDir_.str() + "/kv-selektion");
    const std::string target = dir_ / "victim.txt";
    kvtest::WriteFile(target, "keep me");
    // The selection path is a symbolic link to a file outside the folder.
    std::filesystem::create_symlink(target, FilPath());
    boxes_.ExpectContaining("#543[", ui::IDOK);
    // Message 543 and a count of 0. The index holds no entries, and the link's target keeps its
    // text.
    EXPECT_EQ(FieldCount(0, 0, 0, 0), 0);
    EXPECT_EQ(kvtest::ReadFile(target), "keep me");
    EXPECT_EQ(Idx().entryCount, 0);
}

TEST_F(SelectionTest, FolderThatIsALinkIsRefused)
{
    Fill(50, false);
    const std::string elsewhere = dir_ / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // The kv-selektion folder itself is a directory link to another folder.
    std::filesystem::create_directory_symlink(elsewhere, runtimeDir_.str() + "/kv-selektion");
    boxes_.ExpectContaining("#543[", ui::IDOK);
    EXPECT_EQ(FieldCount(0, 0, 0, 0), 0);
    // Nothing was created through the link.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST_F(SelectionTest, ReadOnlyModeCountsIntoTheSamePrivateFolder)
{
    Fill(70, false);
    // Read-only mode is on only around this count, so the later checks and the teardown run
    // without it.
    base::SetReadOnlyMode(true);
    const int32_t n = FieldCount(0, 0, 0, 0);
    base::SetReadOnlyMode(false);
    EXPECT_EQ(n, 70);
    // The list is still written, at the same path as in normal mode.
    EXPECT_EQ(std::filesystem::file_size(FilPath()), 35u + 4 * 70);
    EXPECT_EQ(installation_.begun, 1u);
    EXPECT_EQ(installation_.ended, 1u);
}

TEST_F(SelectionTest, SelectionFileIsTheOwnersOnly)
{
    Fill(50, false);
    ASSERT_EQ(FieldCount(0, 0, 0, 0), 50);
    const auto perms = std::filesystem::status(FilPath()).permissions();
    // The file has no group or other permission bits.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    const auto folder = std::filesystem::status(runtimeDir_.str() + "/kv-selektion").permissions();
    // The folder may not be written by others.
    EXPECT_EQ(folder & std::filesystem::perms::others_write, std::filesystem::perms::none);
}

// ---- the procedure count's classes ----

int ClassOf(const uint8_t* r) { return r[6]; }

TEST_F(SelectionTest, OnlySimilarMatchesAskTheQuestion)
{
    struct Case {
        int answer;
        int32_t expected;
        const char* why;
    } cases[] = {
        {ui::IDNO, 0, "No gives 0"},
        {ui::IDYES, 50, "Yes gives the 50 of class 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Fill(200, true);
        for (uint32_t i = 0; i < 50; ++i)
            walk.records[10 + i * 4][6] = 3;
        boxes_.ExpectContaining("Es wurden keine exakt passenden Datensätze gefunden.", c.answer);
        // Level 0: similar classes only through the question.
        const int32_t n = ProcCount([](uint8_t* r, const CallCodeRec&) { return ClassOf(r); });
        boxes_.Verify();
        EXPECT_EQ(n, c.expected);
        // Yes leaves state 3 (level 1); No leaves state 2 and an empty result.
        EXPECT_EQ(Idx().selectionState, c.expected ? 3 : 2);
        if (c.expected) {
            // The 50th similar record is 10 + 49 × 4 = 206.
            EXPECT_EQ(Idx_SelektionNr(*t, 50, Ctx()), 10u + 49 * 4);
        }
    }
}

TEST_F(SelectionTest, ExactMatchAfterSimilarOnesKeepsOnlyTheExact)
{
    Fill(100, true);
    // The first 20 records get classes 3, 4 and 5 in turn.
    for (uint32_t i = 0; i < 20; ++i)
        walk.records[10 + i][6] = uint8_t(3 + i % 3);
    // Records 50 to 54 have class 2, the exact class.
    for (uint32_t i = 40; i < 45; ++i)
        walk.records[10 + i][6] = 2;
    walk.records[10 + 60][6] = 3;  // after the exact ones: not held
    // Only the five exact records are listed. The 20 similar ones before them are dropped as well,
    // and no question is asked.
    EXPECT_EQ(ProcCount([](uint8_t* r, const CallCodeRec&) { return ClassOf(r); }), 5);
    for (int32_t n = 1; n <= 5; ++n)
        EXPECT_EQ(Idx_SelektionNr(*t, n, Ctx()), 10u + 39 + uint32_t(n));
}

TEST_F(SelectionTest, LevelChoiceTakesTheNextClassWhenFewerThanThreeAreCovered)
{
    struct Case {
        uint32_t c3, c4, c5;
        bool asked;
        int32_t expected;
        uint8_t state;
        const char* why;
    } cases[] = {
        {5, 7, 0, true, 5, 3, "level 1 covers five"},
        {2, 7, 0, true, 9, 4, "level 1 covers two: level 2"},
        {0, 0, 4, true, 4, 5, "only class 5: level 3"},
        {2, 0, 3, true, 5, 5, "two of class 3, none of 4: level 3"},
        {0, 0, 0, false, 0, 2, "nothing similar: no question"},
    };
    // The levels add up: level 1 takes class 3, level 2 classes 3 and 4, level 3 classes 3 to 5.
    // The lowest level covering at least three is chosen. {2, 7, 0} covers 2 at level 1 and 9 at
    // level 2, giving state 4. {2, 0, 3} covers 2, then still 2, then 5 at level 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Fill(300, true);
        uint32_t i = 0;
        // Similar records fall on every third record, class 3 first, then 4, then 5, so their
        // order in the walk follows their class.
        for (uint32_t k = 0; k < c.c3; ++k)
            walk.records[10 + i++ * 3][6] = 3;
        for (uint32_t k = 0; k < c.c4; ++k)
            walk.records[10 + i++ * 3][6] = 4;
        for (uint32_t k = 0; k < c.c5; ++k)
            walk.records[10 + i++ * 3][6] = 5;
        // The question is expected only when some record is similar.
        if (c.asked)
            boxes_.ExpectContaining("Sollen ähnliche Datensätze angezeigt werden", ui::IDYES);
        EXPECT_EQ(ProcCount([](uint8_t* r, const CallCodeRec&) { return ClassOf(r); }), c.expected);
        boxes_.Verify();
        // The state is the chosen level plus 2, or 2 when nothing is similar.
        EXPECT_EQ(Idx().selectionState, c.state);
    }
}

TEST_F(SelectionTest, CallersLevelAdmitsSimilarClassesWithoutAQuestion)
{
    Fill(400, true);
    for (uint32_t i = 0; i < 150; ++i)
        walk.records[10 + i][6] = uint8_t(3 + i % 3);  // 50 of each
    // Record 310 has class 2, the one exact match.
    walk.records[10 + 300][6] = 2;
    struct Case {
        uint8_t level;
        int32_t expected;
    } cases[] = {{1, 51}, {2, 101}, {3, 151}};
    // An exact match is present, but the caller's level still admits the similar classes, without
    // a question: level 1 gives 1 + 50, level 2 gives 1 + 100 and level 3 gives 1 + 150.
    for (const Case& c : cases) {
        EXPECT_EQ(ProcCount([](uint8_t* r, const CallCodeRec&) { return ClassOf(r); }, 0, 0, c.level), c.expected);
        EXPECT_EQ(Idx().selectionState, c.level + 2);
    }
}

TEST_F(SelectionTest, StartProcedureRefusingEndsTheCountWithZero)
{
    Fill(10, true);
    uint32_t ends = 0;
    // The start procedure refuses. Every record would be class 2 otherwise.
    const int32_t n = Index_CountWithProcWith(
        walk, *t, [](uint8_t*, const CallCodeRec&) { return 2; }, [](const CallCodeRec&) { return false; },
        [&](const CallCodeRec&) { ++ends; }, 0, 0, Ctx());
    EXPECT_EQ(n, 0);
    // The count ends before any record is read.
    EXPECT_EQ(walk.reads, 0u);
}

TEST_F(SelectionTest, FailedWriteDeletesTheFileAndCountsZero)
{
    Fill(100, false);
    platform::FileFault fault;
    fault.pattern = "KUNDNAME.FIL";
    // Fails the second write to a file whose name matches the pattern.
    fault.nth = 2;
    platform::ScopedFileFault scoped(fault);
    boxes_.ExpectContaining("#281[", ui::IDOK);
    boxes_.ExpectContaining("#544[", ui::IDOK);
    // The count gives 0 after messages 281 and 544, and the partly written file is deleted.
    EXPECT_EQ(FieldCount(0, 0, 0, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(FilPath()));
    EXPECT_EQ(Idx_SelektionNr(*t, 1, Ctx()), 0u);
}

}  // namespace
