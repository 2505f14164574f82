// Record operations through all indexes on the three-index table, and the
// opening of the table's index files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/language/language.h"
#include "platform/byteorder.h"
#include "platform/clock.h"
#include "storage/access/accessstate.h"
#include "storage/index/indexdeskriptor.h"
#include "storage/index/indexfile.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/indexmodule/indexmodule_fixture.h"
#include "storage/records/locklist.h"
#include "storage/records/recordio.h"
#include "storage/services/serverclient.h"
#include "support/bitcrc.h"
#include "support/tempdir.h"
#include "ui/boxes/message_box.h"

namespace imtest {
namespace {

using rectest::Ctx;

std::string Name(int i) { return std::string("N").append(std::to_string(1000 + i)); }

class IndexRecordsTest : public IndexModuleTest {
protected:
    void Fill(int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(Create(Rec(Name(i), i % 2 ? "BERN" : "CHUR", uint32_t(100 + i), uint32_t(i))), 1);
    }

    // Record 3 (by name) takes `changed` behind the indexes' back: its block is
    // written through the record layer alone.
    void ChangeRecord3BehindTheIndexes(const Bytes& changed)
    {
        Bytes r;
        ASSERT_EQ(LockByName(Name(3), r), 1);
        uint32_t number = T().heldNumbers[0];
        Index_SatzFreigabe(T(), Ctx());
        ASSERT_EQ(Idx_Oeffne_W(T(), nullptr, 6, 0, Ctx()), 1);
        ASSERT_EQ(FileSub_SchreibeBlock(T(), changed.data(), number, kRecordSize, 3, Ctx()), 1);
        Idx_ZugriffEnde(T(), Ctx());
    }
};

// The entries of index i in their order: each stored key whole (with the
// running number of an index with the counter flag) and its record number.
std::vector<std::pair<Bytes, uint32_t>> WholeEntries(BDatei& t, uint8_t i)
{
    if (Idx_Oeffne_R(t, nullptr, 0, Ctx()) != 1)
        return {};
    auto out = imtable::IndexEntries(t.indexes[i], t.indexes[i].kopf.KeyLength(), 100'000, Ctx());
    Idx_ZugriffEnde(t, Ctx());
    return out;
}

// Keys built for the name index, counted.
int g_nameKeys = 0;
void CountedNameKey(const uint8_t* record, uint8_t* key)
{
    ++g_nameKeys;
    imtable::NameKey(record, key);
}

// Opens the table as the fixture does, its name index with the counted key.
bool OpenCountingNameKeys(Table& table, const std::string& folder)
{
    table.f.Close();
    table.f.SetHostPath(folder + "/T.DTA");
    BDatei& t = table.t();
    storage::BDateiInitArgs args;
    const std::string path = folder + "/T.DTA";
    args.path = path.c_str();
    args.growthReserve = 4096;
    uint8_t answer = 0;
    bool reorganise = false, converted = false;
    if (!t.Init(args, answer, Ctx()) || t.Init2(reorganise, converted, true, Ctx()) == storage::kInit2Failed)
        return false;
    FileSub_ZugriffEndeNachOeffnen(t, Ctx());
    t.recordSize1 = imtable::kRecordSize;
    const storage::IndexKeyBuilder keys[] = {CountedNameKey, imtable::CityKey, imtable::NumKey};
    const char* names[] = {"NAME", "CITY", "NUM"};
    const uint32_t lengths[] = {10, 4, 4};
    for (uint8_t i = 0; i < 3; ++i)
        if (!Index_Init(t, (folder + "/" + names[i]).c_str(), keys[i], imtable::KeyText, lengths[i], i == 1, nullptr,
                        true, Ctx()))
            return false;
    for (uint8_t i = 0; i < 3; ++i)
        if (!Index_DateiInitialisierung(t, i, lengths[i], i == 1, Ctx()))
            return false;
    return Index_RebuildAfterOpen(t, Ctx());
}

// An index file that is missing is made and built from the records once: the
// tree just built is not judged by the change marker its own access still
// holds (which would build every index a second time), and a sound file is
// trusted at the next open.
TEST_F(IndexRecordsTest, AMissingIndexFileIsBuiltOnceAndTrustedAtTheNextOpen)
{
    ASSERT_TRUE(Open());
    Fill(40);
    Close();
    std::filesystem::remove(Path("NAME.IDX"));
    std::filesystem::remove(Path("CITY.IDX"));
    g_nameKeys = 0;
    ASSERT_TRUE(OpenCountingNameKeys(table_, dir_.str()));
    EXPECT_EQ(g_nameKeys, 40) << "each record's key built once";
    EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
    EXPECT_EQ(AllRecords(T()).size(), 40u);
    Close();
    g_nameKeys = 0;
    ASSERT_TRUE(OpenCountingNameKeys(table_, dir_.str()));
    EXPECT_EQ(g_nameKeys, 0) << "the files made at the last open are sound";
    EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
    Close();
    // A file left torn (marker 0 on disk) is still rebuilt.
    {
        std::FILE* f = std::fopen(Path("NAME.IDX").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fputc(0, f);
        std::fclose(f);
    }
    g_nameKeys = 0;
    ASSERT_TRUE(OpenCountingNameKeys(table_, dir_.str()));
    EXPECT_GE(g_nameKeys, 40);
    EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
}

// The first leaf of an index file's tree (entry key length k): where it lies.
size_t FirstLeafAt(const std::string& file, uint32_t k)
{
    const auto* b = reinterpret_cast<const uint8_t*>(file.data());
    IndexKopf h;
    std::memcpy(h.bytes, b, IndexKopf::kSize);
    const uint32_t s = storage::IndexClusterSize(k);
    uint32_t n = uint32_t(h.Root());
    for (int depth = 0; depth < 8; ++depth) {
        const size_t at = IndexKopf::kSize + size_t(n - 1) * s;
        if (IndexCluster::Level(b + at) == 0)
            return at;
        n = IndexCluster::Nr(b + at, 0, k);
    }
    return 0;
}

// The number of entry i of the first leaf, and setting it.
uint32_t LeafNumber(const std::string& file, uint32_t k, uint32_t i)
{
    return IndexCluster::Nr(reinterpret_cast<const uint8_t*>(file.data()) + FirstLeafAt(file, k), i, k);
}
void SetLeafNumber(std::string& file, uint32_t k, uint32_t i, uint32_t nr)
{
    uint8_t* leaf = reinterpret_cast<uint8_t*>(file.data()) + FirstLeafAt(file, k);
    platform::StoreLE32(IndexCluster::Entry(leaf, i, k), nr);
}

// The open looks over each index's tree with one bit set of the records in use
// for all the indexes: a fault in the tree of any of them is told as it was
// when each built its own set (the first entry at fault in leaf order, or the
// count), whichever index comes before it, and the index is rebuilt.
TEST_F(IndexRecordsTest, ATreeFaultInAnyIndexIsToldWhateverTheIndexesBeforeIt)
{
    base::LanguagePool_AddText(storage::kErrIndexTreeDamaged, "#588[%1|%2]");
    ASSERT_TRUE(Open());
    Fill(40);
    Close();
    const char* names[] = {"NAME", "CITY", "NUM"};
    const uint32_t keys[] = {10, 8, 4};  // CITY carries its counter
    std::string sound[3];
    for (int i = 0; i < 3; ++i)
        sound[i] = FileBytes(std::string(names[i]) + ".IDX");
    // What is done to entry `entry` of the first leaf of index `index`.
    enum Change { kNumber, kFirstsNumber, kCountLowered, kSwappedWithTheFifthAfter };
    struct Case {
        const char* what;
        int index;
        uint32_t entry;
        Change change;
        uint32_t number;    // kNumber: the number written
        const char* fault;  // what is told ("" for nothing; "%" the first entry's number)
    };
    const Case cases[] = {
        {"a record named twice", 1, 1, kFirstsNumber, 0, "Datensatz % doppelt"},
        {"a number of the table's own", 1, 1, kNumber, 5, "Datensatz 5 fehlt"},
        {"number 0", 2, 3, kNumber, 0, "Datensatz 0 fehlt"},
        {"a number beyond the table", 2, 0, kNumber, 1'000'000, "Datensatz 1000000 fehlt"},
        {"a number one past the last", 1, 2, kNumber, 50, "Datensatz 50 fehlt"},
        {"a record left out", 2, 0, kCountLowered, 0, "39 Eintr"},
        {"a record left out, another named twice", 1, 7, kFirstsNumber, 0, "Datensatz % doppelt"},
        {"two entries' numbers swapped", 2, 4, kSwappedWithTheFifthAfter, 0, ""},
        {"the first index's", 0, 1, kFirstsNumber, 0, "Datensatz % doppelt"},
    };
    // The case's change made to `f` (entry key length k); what is told.
    auto damage = [](const Case& c, std::string& f, uint32_t k) {
        const uint32_t first = LeafNumber(f, k, 0);
        switch (c.change) {
            case kNumber:
                SetLeafNumber(f, k, c.entry, c.number);
                break;
            case kFirstsNumber:
                SetLeafNumber(f, k, c.entry, first);
                break;
            case kCountLowered:
                f[FirstLeafAt(f, k) + 14] = char(uint8_t(f[FirstLeafAt(f, k) + 14]) - 1);
                break;
            case kSwappedWithTheFifthAfter: {
                const uint32_t a = LeafNumber(f, k, c.entry), b = LeafNumber(f, k, c.entry + 5);
                SetLeafNumber(f, k, c.entry, b);
                SetLeafNumber(f, k, c.entry + 5, a);
                break;
            }
        }
        std::string fault = c.fault;
        if (const size_t at = fault.find('%'); at != std::string::npos)
            fault.replace(at, 1, std::to_string(first));
        return fault;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 3; ++i)
            kvtest::WriteFile(Path(std::string(names[i]) + ".IDX"), sound[i]);
        std::string damaged = sound[c.index];
        const std::string fault = damage(c, damaged, keys[c.index]);
        kvtest::WriteFile(Path(std::string(names[c.index]) + ".IDX"), damaged);
        if (!fault.empty())
            boxes_.ExpectContaining("#588[" + std::string(names[c.index]) + "|" + fault, ui::IDOK);
        ASSERT_TRUE(Open());
        boxes_.Verify();
        // (Keys under swapped numbers are the walk's to find, not the look's.)
        if (!fault.empty()) {
            EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
        }
        EXPECT_EQ(AllRecords(T()).size(), 40u);
        Close();
    }
    // Two indexes at fault in one open: the first is told (the open tells of
    // one damaged tree while a rebuild is to come), both are rebuilt.
    for (int i = 0; i < 3; ++i)
        kvtest::WriteFile(Path(std::string(names[i]) + ".IDX"), sound[i]);
    std::string city = sound[1], num = sound[2];
    SetLeafNumber(city, keys[1], 2, 5);
    const uint32_t first = LeafNumber(num, keys[2], 0);
    SetLeafNumber(num, keys[2], 1, first);
    kvtest::WriteFile(Path("CITY.IDX"), city);
    kvtest::WriteFile(Path("NUM.IDX"), num);
    boxes_.ExpectContaining("#588[CITY|Datensatz 5 fehlt", ui::IDOK);
    ASSERT_TRUE(Open());
    boxes_.Verify();
    EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
    Close();
    EXPECT_NE(FileBytes("NUM.IDX"), num);
    EXPECT_TRUE(Open());
    boxes_.Verify();
}

// The bit set shared by the indexes follows the record-number table: a record
// whose number leaves the table between one index's look and the next is
// missed by the next look (not counted as there).
TEST_F(IndexRecordsTest, TheTreeLookSeesANumberThatLeftTheTableAfterTheIndexBefore)
{
    base::LanguagePool_AddText(storage::kErrIndexTreeDamaged, "#588[%1|%2]");
    ASSERT_TRUE(Open());
    Fill(40);
    Close();
    table_.f.SetHostPath(Path("T.DTA"));
    BDatei& t = T();
    storage::BDateiInitArgs args;
    const std::string path = Path("T.DTA");
    args.path = path.c_str();
    args.growthReserve = 4096;
    uint8_t answer = 0;
    bool reorganise = false, converted = false;
    ASSERT_TRUE(t.Init(args, answer, Ctx()));
    ASSERT_NE(t.Init2(reorganise, converted, true, Ctx()), storage::kInit2Failed);
    FileSub_ZugriffEndeNachOeffnen(t, Ctx());
    t.recordSize1 = imtable::kRecordSize;
    const storage::IndexKeyBuilder keys[] = {imtable::NameKey, imtable::CityKey, imtable::NumKey};
    const char* names[] = {"NAME", "CITY", "NUM"};
    const uint32_t lengths[] = {10, 4, 4};
    for (uint8_t i = 0; i < 3; ++i)
        ASSERT_TRUE(
            Index_Init(t, Path(names[i]).c_str(), keys[i], imtable::KeyText, lengths[i], i == 1, nullptr, true, Ctx()));
    ASSERT_TRUE(Index_DateiInitialisierung(t, 0, lengths[0], false, Ctx()));
    boxes_.Verify();
    // Number 20 (not the last) leaves the table; the counts follow.
    ASSERT_TRUE(FileSub_LöscheBATElement(t, 20, Ctx()));
    boxes_.ExpectContaining("#588[CITY|Datensatz 20 fehlt", ui::IDOK);
    ASSERT_TRUE(Index_DateiInitialisierung(t, 1, lengths[1], true, Ctx()));
    boxes_.Verify();
    Index_Close(t, Ctx());
}

TEST_F(IndexRecordsTest, HousekeepingRecordsAreCreatedAsOneByteAA)
{
    ASSERT_TRUE(Open());
    for (uint32_t n = 1; n <= 9; ++n) {
        const Bytes r = Read(table_.f, n);
        ASSERT_EQ(r.size(), 1u) << n;
        EXPECT_EQ(r[0], 0xAA) << n;
    }
    // A record 1 to 9 that went missing is made again at the next open, which
    // tells of it: higher numbers exist, so it was lost, not yet to be made.
    ASSERT_TRUE(Loesche_Block(T(), 4, 3, Ctx()));
    ASSERT_EQ(Create(Rec("ANNA", "BERN", 1)), 1);
    EXPECT_TRUE(Read(table_.f, 4).empty());
    Close();
    boxes_.ExpectContaining("#590[T|4", ui::IDOK);
    ASSERT_TRUE(Open());
    boxes_.Verify();
    const Bytes r = Read(table_.f, 4);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], 0xAA);
    EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
}

TEST_F(IndexRecordsTest, AWriteWithUnchangedKeysWritesNoIndexFile)
{
    ASSERT_TRUE(Open());
    Fill(20);
    Close();
    ASSERT_TRUE(Open());
    const std::string names[] = {"NAME.IDX", "CITY.IDX", "NUM.IDX"};
    std::string before[3];
    std::filesystem::file_time_type times[3];
    for (int i = 0; i < 3; ++i) {
        before[i] = FileBytes(names[i]);
        times[i] = std::filesystem::last_write_time(Path(names[i]));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Bytes r;
    ASSERT_EQ(LockByName(Name(7), r), 1);
    SetValue(r, 4711);
    ASSERT_EQ(Index_Write(T(), r.data(), kRecordSize, 1, nullptr, Ctx()), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(FileBytes(names[i]), before[i]) << names[i];
        EXPECT_EQ(std::filesystem::last_write_time(Path(names[i])), times[i]) << names[i];
    }
    EXPECT_EQ(T().heldCount, 0);
    Bytes again;
    ASSERT_EQ(LockByName(Name(7), again), 1);
    EXPECT_EQ(ValueOf(again), 4711u);
    Index_SatzFreigabe(T(), Ctx());
}

struct DuplicateCase {
    const char* name;
    std::string newName;
    uint32_t newNumber;
};

class DuplicateTest : public IndexRecordsTest, public ::testing::WithParamInterface<DuplicateCase> {};

// A write that makes a duplicate in one index returns 557 and leaves every
// tree and the record as they were.
TEST_P(DuplicateTest, ReturnsDuplicateAndChangesNothing)
{
    const DuplicateCase& c = GetParam();
    ASSERT_TRUE(Open());
    Fill(30);
    const std::string names[] = {"NAME.IDX", "CITY.IDX", "NUM.IDX"};
    std::string before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = FileBytes(names[i]);
    Bytes r;
    ASSERT_EQ(LockByName(Name(5), r), 1);
    const uint32_t n = T().heldNumbers[0];
    const Bytes original = Read(table_.f, n);
    Bytes changed = Rec(c.newName, "ZUG", c.newNumber, 99);
    CStr1000 collector;
    EXPECT_EQ(Index_Write(T(), changed.data(), kRecordSize, 1, &collector, Ctx()), 557);
    EXPECT_NE(std::string(collector.GetText()).find("dup"), std::string::npos);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FileBytes(names[i]), before[i]) << names[i];
    EXPECT_EQ(Read(table_.f, n), original);
    EXPECT_EQ(T().heldCount, 0);
    EXPECT_FALSE(FileSub_IstSatzGesperrt(T(), n));
    EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
}

const DuplicateCase kDuplicateCases[] = {
    {"InTheFirstIndex", Name(9), 999},
    {"InTheLastIndex", "NEWNAME", 109},
    {"InBoth", Name(9), 109},
};
INSTANTIATE_TEST_SUITE_P(Cases, DuplicateTest, ::testing::ValuesIn(kDuplicateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IndexRecordsTest, AWriteThatChangesKeysMovesTheEntries)
{
    ASSERT_TRUE(Open());
    Fill(200);
    for (int i = 0; i < 200; i += 3) {
        Bytes r;
        ASSERT_EQ(LockByName(Name(i), r), 1);
        Bytes changed = Rec(std::string("X").append(Name(i)), i % 3 ? "ABC" : "ZZZ", uint32_t(5000 + i), 1);
        ASSERT_EQ(Index_Write(T(), changed.data(), kRecordSize, 1, nullptr, Ctx()), 1);
    }
    EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
    Close();
    ASSERT_TRUE(Open());
    EXPECT_EQ(T().indexRebuild, 0);
    EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
}

// Takes every changed range a write hands over, so that writes compare each
// byte with the image before copying it.
class TakeEveryRange : public storage::StorageServerServices {
public:
    void AddBereichsDaten(storage::ChangedRanges&, uint32_t, uint32_t, uint32_t, const CallCodeRec&) override
    {
        ++count;
    }
    uint64_t count = 0;
};

struct StoredBytesCase {
    const char* reason;
    bool collectRanges;
    bool held;  // one write access held over each phase
};

// Each file's name, size and CRC-32 after the sequence below (held accesses
// or not).
constexpr const char* kFilesAfterTheSequence =
    "T.DTA 15703 2214d2be\n"
    "NAME.IDX 9145 bdab4326\n"
    "CITY.IDX 6299 aee46bef\n"
    "NUM.IDX 5832 22648674\n";

class StoredBytesTest : public IndexRecordsTest, public ::testing::WithParamInterface<StoredBytesCase> {};

// Creates, rewrites that grow and shrink records (so that they move), deletes
// and creates into the freed blocks, under a fixed clock: the data file and
// the three index files end with the same bytes however the writes reach the
// image. The sizes and CRCs are those the files had before the write path was
// made faster; any change to what is stored shows here.
TEST_P(StoredBytesTest, FilesAfterCreatesRewritesAndDeletesKeepTheirBytes)
{
    const StoredBytesCase& c = GetParam();
    platform::SystemHooks hooks = platform::CurrentSystemHooks();
    hooks.wallClock = [] { return platform::WallClock{1700000000, 0}; };
    platform::SetSystemHooks(hooks);
    TakeEveryRange ranges;
    std::optional<storage::ScopedStorageServerServices> services;
    if (c.collectRanges)
        services.emplace(&ranges);
    ASSERT_TRUE(Open());
    struct Held {
        BDatei& t;
        bool on;
        Held(BDatei& table, bool hold) : t(table), on(hold)
        {
            if (on) {
                EXPECT_EQ(Idx_Oeffne_W(t, nullptr, 6, 0, Ctx()), 1);
            }
        }
        ~Held()
        {
            if (on)
                Idx_ZugriffEnde(t, Ctx());
        }
    };
    const char* cities[] = {"BERN", "CHUR", "ZUG", "A"};
    {
        Held h(T(), c.held);
        for (int i = 0; i < 400; ++i)
            ASSERT_EQ(Create(Rec(Name(i), cities[i % 4], uint32_t(7919 * i % 10007), uint32_t(i * 2654435761u))), 1);
    }
    for (int i = 0; i < 400; i += 3) {
        Bytes r;
        ASSERT_EQ(LockByName(Name(i), r), 1);
        // Longer names and a zero value code longer; shorter ones shorter.
        const std::string name =
            i % 2 ? std::string("LONG").append(Name(i)) : std::string("S").append(std::to_string(i));
        Bytes changed = Rec(name, cities[(i + 1) % 4], uint32_t(20000 + i), i % 4 ? 0u : uint32_t(i));
        ASSERT_EQ(Index_Write(T(), changed.data(), kRecordSize, 1, nullptr, Ctx()), 1) << i;
    }
    for (int i = 1; i < 400; i += 5) {
        Bytes r;
        if (LockByName(Name(i), r) != 1)
            continue;  // renamed above
        ASSERT_TRUE(Index_Delete(T(), r.data(), Ctx())) << i;
    }
    {
        Held h(T(), c.held);
        for (int i = 400; i < 460; ++i)
            ASSERT_EQ(Create(Rec(Name(i), cities[i % 4], uint32_t(30000 + i), uint32_t(i))), 1);
    }
    EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
    Close();
    EXPECT_EQ(c.collectRanges, ranges.count > 0);
    const std::string names[] = {"T.DTA", "NAME.IDX", "CITY.IDX", "NUM.IDX"};
    std::string got;
    for (const std::string& name : names) {
        const std::string bytes = FileBytes(name);
        const uint32_t crc = ~kvtest::BitCrc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        char line[64];
        std::snprintf(line, sizeof line, "%s %zu %08x\n", name.c_str(), bytes.size(), crc);
        got += line;
    }
    EXPECT_EQ(got, kFilesAfterTheSequence);
}

const StoredBytesCase kStoredBytesCases[] = {
    {"RangesCollectedPerCall", true, false},
    {"NoRangesPerCall", false, false},
    {"RangesCollectedHeld", true, true},
    {"NoRangesHeld", false, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, StoredBytesTest, ::testing::ValuesIn(kStoredBytesCases),
                         [](const auto& info) { return std::string(info.param.reason); });

// A record write that fails after the indexes changed: every index change is
// undone, the trees are as before.
TEST_F(IndexRecordsTest, AFailedRecordWriteUndoesTheIndexChanges)
{
    ASSERT_TRUE(Open());
    Fill(40);
    Close();
    ASSERT_TRUE(Open());
    Bytes r;
    // The entries of every index as they stand, the city index's (with the
    // counter flag) with their running numbers.
    std::vector<std::vector<std::pair<Bytes, uint32_t>>> before;
    for (uint8_t i = 0; i < T().indexCount; ++i)
        before.push_back(WholeEntries(T(), i));
    ASSERT_EQ(LockByName(Name(11), r), 1);
    const uint32_t n = T().heldNumbers[0];
    const Bytes original = Read(table_.f, n);
    // The record layer's lock goes; the held entry stays: the record write is refused.
    FileSub_FreigabeSatz(T(), n, Ctx());
    Bytes changed = Rec("NEW", "ZUG", 7777, 1);
    boxes_.ExpectContaining("#520[", ui::IDOK);
    EXPECT_EQ(Index_Write(T(), changed.data(), kRecordSize, 1, nullptr, Ctx()), 520);
    EXPECT_EQ(T().heldCount, 0);
    boxes_.Verify();
    EXPECT_EQ(Read(table_.f, n), original);
    EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
    // Each entry went back under its whole key: its place in its run is kept.
    for (uint8_t i = 0; i < T().indexCount; ++i)
        EXPECT_TRUE(WholeEntries(T(), i) == before[i]) << "index " << int(i);
    ASSERT_EQ(LockByName(Name(11), r), 1);
    Index_SatzFreigabe(T(), Ctx());
    Bytes missing = Rec("NEW", "", 0);
    uint32_t length = 0;
    EXPECT_EQ(Index_SeekGet(T(), missing.data(), false, length, nullptr, Ctx()), 0);
}

// Release mode 2 keeps the lock and the held entry; a write or release through
// another current index than the lock's passes the test message and goes on.
TEST_F(IndexRecordsTest, ReleaseModeTwoAndTheWrongIndexMessage)
{
    ASSERT_TRUE(Open());
    Fill(5);
    std::vector<std::string> messages;
    const base::TestMessageSink before = base::SetTestMessageSink(
        {[](void* c, const char* text, bool) { static_cast<std::vector<std::string>*>(c)->push_back(text); },
         &messages});
    Bytes r;
    ASSERT_EQ(LockByName(Name(2), r), 1);
    const uint32_t n = T().heldNumbers[0];
    SetValue(r, 50);
    ASSERT_EQ(Index_Write(T(), r.data(), kRecordSize, 2, nullptr, Ctx()), 1);
    EXPECT_EQ(T().heldCount, 1);
    EXPECT_TRUE(FileSub_IstSatzGesperrt(T(), n));
    Index_Set(T(), 1);
    SetValue(r, 51);
    ASSERT_EQ(Index_Write(T(), r.data(), kRecordSize, 2, nullptr, Ctx()), 1);
    Index_SatzFreigabe(T(), Ctx());
    base::SetTestMessageSink(before);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("Index_Write falsche Indexnummer"), std::string::npos);
    EXPECT_NE(messages[1].find("Index_SatzFreigabe falsche Indexnummer"), std::string::npos);
    EXPECT_EQ(T().heldCount, 0);
    EXPECT_FALSE(FileSub_IstSatzGesperrt(T(), n));
    EXPECT_EQ(ValueOf(Read(table_.f, n)), 51u);
}

TEST_F(IndexRecordsTest, DeleteMovesTheCursorToTheNextEntry)
{
    ASSERT_TRUE(Open());
    Fill(5);
    Bytes r;
    ASSERT_EQ(LockByName(Name(2), r), 1);
    ASSERT_TRUE(Index_Delete(T(), r.data(), Ctx()));
    EXPECT_EQ(T().heldCount, 0);
    uint32_t length = 0;
    Bytes next(kRecordSize);
    ASSERT_EQ(Index_Get(T(), next.data(), false, length, nullptr, Ctx()), 1);
    EXPECT_EQ(NameOf(next), Name(3));
    EXPECT_EQ(Index_Status(T()), 0);
    // The last one: the cursor is at the end.
    ASSERT_EQ(LockByName(Name(4), r), 1);
    ASSERT_TRUE(Index_Delete(T(), r.data(), Ctx()));
    EXPECT_EQ(Index_Status(T()), 1);
    EXPECT_EQ(Index_Get(T(), next.data(), false, length, nullptr, Ctx()), 183);
    EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
    EXPECT_EQ(AllRecords(T()).size(), 3u);
}

TEST_F(IndexRecordsTest, WithoutAHeldRecordWriteAndDeleteReport)
{
    ASSERT_TRUE(Open());
    Fill(2);
    Bytes r = Rec(Name(0), "BERN", 100);
    boxes_.ExpectContaining("#177[", ui::IDOK);
    EXPECT_FALSE(Index_Delete(T(), r.data(), Ctx()));
    boxes_.ExpectContaining("#509[", ui::IDOK);
    EXPECT_EQ(Index_Write(T(), r.data(), kRecordSize, 1, nullptr, Ctx()), 0);
    uint32_t length = 0;
    Index_First(T(), Ctx());
    T().indexes[0].cursorRecord = 0;
    EXPECT_EQ(Index_Get(T(), r.data(), false, length, nullptr, Ctx()), 183);
    boxes_.ExpectContaining("#545[", ui::IDOK);
    Index_SatzFreigabe(T(), Ctx());
}

TEST_F(IndexRecordsTest, AThirteenthLockedReadIsRefusedBeforeItReads)
{
    ASSERT_TRUE(Open());
    Fill(13);
    Bytes r;
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(LockByName(Name(i), r), 1) << i;
    boxes_.ExpectContaining("#602[", ui::IDOK);
    Bytes last = Rec(Name(12), "", 0);
    uint32_t length = 0;
    EXPECT_EQ(Index_SeekGet(T(), last.data(), true, length, nullptr, Ctx()), 602);
    EXPECT_EQ(T().heldCount, 12);
    // The buffer holds the thirteenth's key, the stack's top is the twelfth: a
    // write anyway is refused and the twelfth keeps its bytes.
    auto stored = [&](uint32_t n) {
        Bytes b(kRecordSize, 0);
        uint32_t len = 0;
        bool isNew = false;
        FileSub_LeseBlock(T(), b.data(), n, kRecordSize, 0, len, isNew, nullptr, Ctx());
        return b;
    };
    const uint32_t twelfth = T().heldNumbers[11];
    const Bytes before = stored(twelfth);
    boxes_.ExpectContaining("#509[", ui::IDOK);
    EXPECT_EQ(Index_Write(T(), last.data(), kRecordSize, 0, nullptr, Ctx()), 0);
    EXPECT_EQ(stored(twelfth), before);
    EXPECT_EQ(T().heldCount, 12);
    // Given back and read again with its lock, the twelfth is written as usual.
    Index_SatzFreigabe(T(), Ctx());
    ASSERT_EQ(LockByName(Name(11), r), 1);
    EXPECT_EQ(Index_Write(T(), r.data(), kRecordSize, 2, nullptr, Ctx()), 1);  // keeps the lock
    EXPECT_EQ(T().heldCount, 12);
    // The twelve stay locked, the thirteenth was never locked.
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(FileSub_IstSatzGesperrt(T(), T().heldNumbers[i]));
    EXPECT_EQ(T().lockCount, 12);
    EXPECT_EQ(Index_SatzSperre(T(), nullptr, nullptr, Ctx()), 607);
    // Releasing them in order leaves nothing held.
    for (int i = 0; i < 12; ++i)
        Index_SatzFreigabe(T(), Ctx());
    EXPECT_EQ(T().heldCount, 0);
    EXPECT_EQ(T().lockCount, 0);
}

// A held key that differs from the tree's: 577, the index is marked damaged
// and the next open rebuilds it.
TEST_F(IndexRecordsTest, AHeldKeyThatDiffersFromTheTreeGives577)
{
    ASSERT_TRUE(Open());
    Fill(10);
    Bytes r;
    ASSERT_NO_FATAL_FAILURE(ChangeRecord3BehindTheIndexes(Rec("ZZZ", "BERN", 103, 0)));
    boxes_.ExpectContaining("#577[NAME|ZZZ", ui::IDOK);
    ASSERT_EQ(LockByName(Name(3), r), 1);
    EXPECT_EQ(T().indexes[0].damaged, 1);
    Index_SatzFreigabe(T(), Ctx());
    Close();
    ASSERT_TRUE(Open());
    EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
    ASSERT_EQ(LockByName("ZZZ", r), 1);
    Index_SatzFreigabe(T(), Ctx());
}

// A plain read checks the record it read against the key of the tree's entry:
// after a seek, after a step and at the cursor as it stands, whatever context
// the caller holds (none, another index's, or the same index's, which the check
// then uses as it stands). A record changed behind the index's back is told
// (162) and the index marked for a rebuild; the caller's context is as before.
enum class Outer { kNone, kOtherIndex, kSameIndex };
enum class PlainRead { kSeekGet, kNextGet, kGetAtCursor };
struct EntryCheckCase {
    const char* name;
    PlainRead read;
    Outer outer;
};
void PrintTo(const EntryCheckCase& c, std::ostream* os) { *os << c.name; }

class EntryCheckTest : public IndexRecordsTest, public ::testing::WithParamInterface<EntryCheckCase> {};

TEST_P(EntryCheckTest, ARecordUnderAForeignEntryIsToldAndTheCallersContextStays)
{
    const EntryCheckCase& c = GetParam();
    ASSERT_TRUE(Open());
    Fill(10);
    ASSERT_NO_FATAL_FAILURE(ChangeRecord3BehindTheIndexes(Rec("ZZZ", "BERN", 103, 3)));
    Index_Set(T(), 0);
    Bytes buffer;
    uint32_t length = 0;
    // The cursor on the entry before (a step) or on the entry itself.
    buffer = Rec(c.read == PlainRead::kNextGet ? Name(2) : Name(3), "", 0);
    ASSERT_EQ(Index_Seek(T(), buffer.data(), Ctx()), 1);
    ASSERT_EQ(T().indexes[0].damaged, 0);

    std::optional<IdxKontextObj> outer;
    if (c.outer != Outer::kNone)
        outer.emplace(T().indexes[c.outer == Outer::kSameIndex ? 0 : 1], Ctx());
    const storage::IndexContext before = storage::CurrentIndexContext();
    boxes_.ExpectContaining("#162[NAME|", ui::IDOK);
    int got = 0;
    switch (c.read) {
        case PlainRead::kSeekGet:
            buffer = Rec(Name(3), "", 0);
            got = Index_SeekGet(T(), buffer.data(), false, length, nullptr, Ctx());
            break;
        case PlainRead::kNextGet:
            got = Index_NextGet(T(), buffer.data(), length, Ctx());
            break;
        case PlainRead::kGetAtCursor:
            got = Index_Get(T(), buffer.data(), false, length, nullptr, Ctx());
            break;
    }
    EXPECT_EQ(got, 1);
    EXPECT_EQ(NameOf(buffer), "ZZZ");
    EXPECT_EQ(T().indexes[0].damaged, 1);
    boxes_.Verify();
    const storage::IndexContext& after = storage::CurrentIndexContext();
    EXPECT_EQ(after.idx, before.idx);
    EXPECT_EQ(after.k, before.k);
    EXPECT_EQ(after.s, before.s);
    EXPECT_EQ(after.valid, before.valid);
    EXPECT_EQ(after.copyLength, before.copyLength);
    EXPECT_EQ(after.compareLength, before.compareLength);
    EXPECT_EQ(after.slot, before.slot);
    EXPECT_EQ(after.lastCompare, before.lastCompare);
    EXPECT_EQ(after.pastEnd, before.pastEnd);
    outer.reset();
    EXPECT_EQ(storage::CurrentIndexContext().idx, nullptr);
    Close();
    ASSERT_TRUE(Open());
    EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Reads, EntryCheckTest,
    ::testing::Values(EntryCheckCase{"SeekGetNoContext", PlainRead::kSeekGet, Outer::kNone},
                      EntryCheckCase{"SeekGetOtherIndexContext", PlainRead::kSeekGet, Outer::kOtherIndex},
                      EntryCheckCase{"SeekGetSameIndexContext", PlainRead::kSeekGet, Outer::kSameIndex},
                      EntryCheckCase{"NextGetNoContext", PlainRead::kNextGet, Outer::kNone},
                      EntryCheckCase{"NextGetOtherIndexContext", PlainRead::kNextGet, Outer::kOtherIndex},
                      EntryCheckCase{"NextGetSameIndexContext", PlainRead::kNextGet, Outer::kSameIndex},
                      EntryCheckCase{"GetNoContext", PlainRead::kGetAtCursor, Outer::kNone},
                      EntryCheckCase{"GetOtherIndexContext", PlainRead::kGetAtCursor, Outer::kOtherIndex},
                      EntryCheckCase{"GetSameIndexContext", PlainRead::kGetAtCursor, Outer::kSameIndex}),
    [](const ::testing::TestParamInfo<EntryCheckCase>& i) { return std::string(i.param.name); });

TEST_F(IndexRecordsTest, NavigationReadsInKeyOrder)
{
    ASSERT_TRUE(Open());
    for (int i : {5, 1, 4, 2, 3})
        ASSERT_EQ(Create(Rec(Name(i), "BERN", uint32_t(10 - i))), 1);
    Index_Set(T(), 2);  // by number: 5, 6, 7, 8, 9 = names 5, 4, 3, 2, 1
    Index_First(T(), Ctx());
    std::vector<std::string> seen;
    Bytes r(kRecordSize);
    uint32_t length = 0;
    ASSERT_EQ(Index_Get(T(), r.data(), false, length, nullptr, Ctx()), 1);
    seen.push_back(NameOf(r));
    while (Index_NextGet(T(), r.data(), length, Ctx()) == 1)
        seen.push_back(NameOf(r));
    EXPECT_EQ(seen, (std::vector<std::string>{Name(5), Name(4), Name(3), Name(2), Name(1)}));
    T().indexes[2].entryCount = 5;  // as a count leaves it
    ASSERT_EQ(Index_GoAndGet(T(), 2, r.data(), true, length, nullptr, Ctx()), 1);
    EXPECT_EQ(NameOf(r), Name(4));
    uint8_t index = 9;
    EXPECT_TRUE(Index_IsOneAccessed(T(), &index));
    EXPECT_EQ(index, 2);
    Bytes last(kRecordSize);
    EXPECT_EQ(Index_GetLastAccessed(T(), last.data(), length, Ctx()), 1);
    EXPECT_EQ(NameOf(last), Name(4));
    Index_SatzFreigabe(T(), Ctx());
    EXPECT_FALSE(Index_IsOneAccessed(T(), nullptr));
}

TEST_F(IndexRecordsTest, TwoTablesCannotDefineOneIndexFile)
{
    ASSERT_TRUE(Open());
    BDatei other;
    boxes_.ExpectContaining("#566[", ui::IDOK);
    EXPECT_FALSE(Index_Init(other, (dir_.str() + "/name").c_str(), NameKey, nullptr, 10, false, nullptr, false, Ctx()));
}

// ---- A missing or foreign index file is rebuilt at the open ----

struct ForeignCase {
    const char* name;
    void (*mutate)(const std::string& path);
};

void Patch(const std::string& path, size_t offset, std::initializer_list<uint8_t> bytes)
{
    std::string s = kvtest::ReadFile(path);
    size_t i = offset;
    for (uint8_t b : bytes)
        s[i++] = char(b);
    kvtest::WriteFile(path, s);
}
void Cut(const std::string& path, size_t keep)
{
    std::string s = kvtest::ReadFile(path);
    s.resize(std::min(keep, s.size()));
    kvtest::WriteFile(path, s);
}

const ForeignCase kForeignCases[] = {
    {"Missing", [](const std::string& p) { std::filesystem::remove(p); }},
    {"OtherStamp",
     [](const std::string& p) {
         Patch(p, 15, {0x01, 0x07});
     }},
    {"OtherCounter",
     [](const std::string& p) {
         Patch(p, 22, {0x77, 0x01});
     }},
    {"OtherKeyLength", [](const std::string& p) { Patch(p, 1, {9}); }},
    {"MarkerZero", [](const std::string& p) { Patch(p, 0, {0}); }},
    {"RootPastTheEnd",
     [](const std::string& p) {
         Patch(p, 11, {0x10, 0x27, 0, 0});
     }},
    {"FreeListPastTheEnd",
     [](const std::string& p) {
         Patch(p, 7, {0x10, 0x27, 0, 0});
     }},
    {"EmptyRootWithRecords",
     [](const std::string& p) {
         Patch(p, 11, {0, 0, 0, 0});
     }},
    {"ShorterThanAHeader", [](const std::string& p) { Cut(p, 20); }},
    {"CutInsideACluster", [](const std::string& p) { Cut(p, kvtest::ReadFile(p).size() - 7); }},
    {"EmptyFile", [](const std::string& p) { Cut(p, 0); }},
    {"CounterFlagFlipped", [](const std::string& p) { Patch(p, 2, {1}); }},
};

class ForeignIndexTest : public IndexRecordsTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignIndexTest, IsRebuiltAtTheOpen)
{
    ASSERT_TRUE(Open());
    Fill(150);
    Close();
    GetParam().mutate(Path("NAME.IDX"));
    ASSERT_TRUE(Open());
    EXPECT_EQ(CheckIndexesMatchRecords(T()), "");
    Bytes r;
    ASSERT_EQ(LockByName(Name(77), r), 1);
    EXPECT_EQ(ValueOf(r), 77u);
    Index_SatzFreigabe(T(), Ctx());
    Close();
    // Valid from now on: the next open rebuilds nothing.
    const std::string bytes = FileBytes("NAME.IDX");
    ASSERT_TRUE(Open());
    EXPECT_EQ(T().indexRebuild, 0);
    Close();
    EXPECT_EQ(FileBytes("NAME.IDX"), bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, ForeignIndexTest, ::testing::ValuesIn(kForeignCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace imtest

namespace imtest {
namespace {

// An index file replaced by a link to another file (someone who may create
// files in a shared data folder): the open refuses it with its message and
// neither opens, creates nor rebuilds the index through the link; the link's
// target keeps its bytes.
TEST_F(IndexRecordsTest, AnIndexPlantedAsALinkIsRefusedAndItsTargetKeepsItsBytes)
{
    ASSERT_TRUE(Open());
    Fill(3);
    Close();
    const std::string victim = dir_.str() + "/victim.txt";
    kvtest::WriteFile(victim, "someone else's file");
    std::string index;
    for (const auto& e : std::filesystem::directory_iterator(dir_.str()))
        if (e.path().filename().string().rfind("NAME", 0) == 0)
            index = e.path().string();
    ASSERT_FALSE(index.empty());
    ASSERT_EQ(std::remove(index.c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), index.c_str()), 0);
    boxes_.ExpectContaining("NAME.IDX", ui::IDOK);
    EXPECT_FALSE(Open());
    boxes_.Verify();
    // The close of the half-opened table meets the link again.
    boxes_.ExpectContaining("NAME.IDX", ui::IDOK);
    Close();
    boxes_.Verify();
    EXPECT_EQ(kvtest::ReadFile(victim), "someone else's file");
    struct stat st {};
    ASSERT_EQ(::lstat(index.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

}  // namespace
}  // namespace imtest
