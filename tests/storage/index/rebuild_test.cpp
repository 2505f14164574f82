// Rebuilding index files from records given from memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "base/memory/stringpool.h"
#include "storage/index/change.h"
#include "storage/index/index_fixture.h"
#include "storage/index/indexfile.h"
#include "storage/index/rebuild.h"
#include "support/byte_order.h"
#include "support/tempdir.h"
#include "ui/boxes/message_box.h"

namespace idxtest {
namespace {

// Every record Fill makes is 6 to 15 bytes, so each is shorter than this size; KeyOf pads its copy
// up to it with zeros.
constexpr uint32_t kRecordSize = 16;

// Records by number, read in the order of their numbers; numbers 1 to 9 are
// listed too (the table's own records), as a data file lists them.
class MemorySource : public storage::IndexRecordSource {
public:
    // Counts the nine table records 1 to 9 as well as every entry in records, so 200 filled
    // records give 209.
    uint32_t Count() override { return uint32_t(Numbers().size()); }
    // Ordinals are 1-based. Ordinal 1 gives number 1 and ordinal 10 gives the smallest number in
    // records (10 after Fill), because std::map iterates in ascending key order.
    uint32_t NumberAt(uint32_t ordinal) override { return Numbers()[ordinal - 1]; }
    uint32_t RecordSize() override { return kRecordSize; }
    // Counts every call, failing and damaged ones included. The failing number is checked before
    // the damaged set. records.at throws std::out_of_range for a listed number without an entry,
    // such as 1 to 9. The test that expects 800 reads for 800 records shows those numbers are
    // never read here.
    int Read(uint32_t number, uint8_t* buffer, uint32_t capacity, uint32_t& length) override
    {
        ++reads;
        // 518 is no kRecord code. It stands for a read that fails outright, as opposed to one that
        // reports a damaged record.
        if (number == failing)
            return 518;
        if (damaged.count(number))
            return storage::kRecordDamaged;
        const std::vector<uint8_t>& r = records.at(number);
        // Clips to the buffer, e.g. a 9-byte record with capacity 16 gives length 9.
        length = std::min<uint32_t>(capacity, uint32_t(r.size()));
        std::memcpy(buffer, r.data(), length);
        // The 0xEE filler would turn up in index 1's keys of short records unless the rebuild
        // zeroes the tail. KeyOf assumes zeros, so such keys would fail the comparison in
        // AllIndexesInOnePassReadEachRecordOnce.
        std::memset(buffer + length, 0xEE, capacity - length);  // the rebuild zeroes this
        return storage::kRecordRead;
    }

    // Record contents by number; numbers absent here but listed as 1 to 9 are never read.
    std::map<uint32_t, std::vector<uint8_t>> records;
    // Numbers that Read answers with kRecordDamaged instead of data.
    std::set<uint32_t> damaged;
    // 0 means no failing read, since no listed number is 0.
    uint32_t failing = 0;
    // How many times Read was called.
    int reads = 0;

private:
    std::vector<uint32_t> Numbers()
    {
        std::vector<uint32_t> n = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        for (const auto& [k, v] : records)
            n.push_back(k);
        return n;
    }
};

// Index 0 keys on bytes 0-3 of a record, index 1 on bytes 4-9 (its last bytes
// lie beyond a short record and must read as zero).
void KeyA(const uint8_t* record, uint8_t* key) { std::memcpy(key, record, 4); }
// Reads bytes 4 to 9. A 6-byte record has only bytes 4 and 5, so the other four key bytes come
// from the zeroed tail.
void KeyB(const uint8_t* record, uint8_t* key) { std::memcpy(key, record + 4, 6); }

// Members are initialised in declaration order. table is built before a and b, which take the
// addresses of its index slots 0 and 1.
class IndexRebuild : public IndexTest {
protected:
    IndexRebuild() : table(std::make_unique<BDatei>()), a(&table->indexes[0]), b(&table->indexes[1])
    {
        table->bareName = DBI_StringBufferAdd("TAB", Ctx());
    }
    // Creates both index files with compare lengths matching the key builders and the given
    // counter flags. It must run before a rebuild call, which sees only indexCount slots. An
    // ASSERT failure returns from this function only.
    void Define(bool counterA, bool counterB)
    {
        ASSERT_TRUE(a.Create(Path("A.IDX"), 4, counterA));
        ASSERT_TRUE(b.Create(Path("B.IDX"), 6, counterB));
        a.d->keyBuilder = KeyA;
        b.d->keyBuilder = KeyB;
        table->indexCount = 2;
    }
    // Fills source deterministically from seed start. It gives record numbers 10, 13, 16, ... (10
    // + 3i) of 6 to 15 bytes. Bytes 0 to 3 hold a big-endian k in [0, keyRange), so index 0's keys
    // compare as k and a small keyRange gives many equal keys. keyRange 1 makes every index-0 key
    // equal.
    void Fill(uint32_t count, uint32_t keyRange, uint32_t start)
    {
        std::mt19937 rng(start);
        for (uint32_t i = 0; i < count; ++i) {
            // 6 + (0..9) gives lengths 6 to 15.
            std::vector<uint8_t> r(6 + rng() % 10);
            for (uint8_t& c : r)
                c = uint8_t(rng());
            const uint32_t k = rng() % keyRange;
            // Big-endian, so the bytewise key order equals the numeric order of k.
            r[0] = uint8_t(k >> 24), r[1] = uint8_t(k >> 16), r[2] = uint8_t(k >> 8), r[3] = uint8_t(k);
            // i = 1 gives 13, i = 10 gives 40 and i = 20 gives 70, the numbers the damaged and
            // failing tests pick.
            source.records[10 + i * 3] = r;
        }
    }
    // The key index 0 or 1 gives a record, zero-padded to the record size.
    Bytes KeyOf(int index, uint32_t number)
    {
        // Mirrors what the rebuild reads: the record zero-padded to kRecordSize, then passed
        // through the same key builder.
        std::vector<uint8_t> r = source.records.at(number);
        r.resize(kRecordSize, 0);
        Bytes k(index == 0 ? 4 : 6);
        (index == 0 ? KeyA : KeyB)(r.data(), k.data());
        return k;
    }
    std::unique_ptr<BDatei> table;
    TestIndex a, b;
    MemorySource source;
};

TEST_F(IndexRebuild, RebuildHoldsWhatInsertingEveryRecordInOrderHolds)
{
    Fill(3000, 400, 1);
    Define(true, false);
    // With the counter flag on, index 0's stored keys carry a running number after the four key
    // bytes.
    ASSERT_TRUE(Index_ReorganisiereIndex(*table, 0, source, Ctx()));
    ASSERT_TRUE(a.EndAccess());
    EXPECT_EQ(CheckTree(a), "");
    // Byte 0 of the file is the marker. It reads 13 once an access ends without damage and 0 while
    // a change is under way, as MarkerIsZeroWhileAnAccessChangesTheTreeAndThirteenAfterIt shows.
    EXPECT_EQ(kvtest::ReadFile(a.Path())[0], 13);

    TestIndex u;
    ASSERT_TRUE(u.Create(Path("U.IDX"), 4, true));
    // Inserting in ascending record number is the order the source lists them after 1 to 9.
    for (const auto& [n, r] : source.records)
        ASSERT_EQ(u.Insert(n, KeyOf(0, n)), storage::kIdxInserted);
    EXPECT_EQ(u.Walk(), a.Walk());
    // Known is the image size in bytes. Full rebuilt leaves take no more clusters than leaves that
    // grew by splits.
    EXPECT_LE(a.Known(), u.Known()) << "the rebuilt leaves are full";
    // Each indexed record takes one running number, so 3000 records leave 3000.
    EXPECT_EQ(a.d->kopf.RunningNumber(), 3000);
    EXPECT_EQ(a.d->file.deferredWrite, 0);
    EXPECT_EQ(a.d->damaged, 0);
}

// Index 1 keys short records partly on zero padding, so equal keys can occur without the counter
// flag. kIdxKeepDuplicate lets them in.
TEST_F(IndexRebuild, RebuildHoldsWhatAHistoryOfInsertionsAndRemovalsLeft)
{
    Fill(1500, 100000, 2);
    Define(false, true);
    std::mt19937 rng(5);
    std::set<uint32_t> gone;
    for (const auto& [n, r] : source.records)
        ASSERT_EQ(b.Insert(n, KeyOf(1, n), storage::kIdxKeepDuplicate), storage::kIdxInserted);
    for (const auto& [n, r] : source.records) {
        // Removes the roughly one record in three for which rng() % 3 is 0.
        if (rng() % 3)
            continue;
        Bytes stored;
        // The stored key of record n: found by a search for its record.
        uint8_t pastEnd = 0;
        ASSERT_EQ(b.Seek(KeyOf(1, n), n, false, pastEnd), 1);
        // Remove takes the key as stored, K() bytes long, so it is copied from the cursor rather
        // than rebuilt with KeyOf.
        stored.assign(b.d->currentKey, b.d->currentKey + b.K());
        ASSERT_TRUE(b.Remove(n, stored));
        gone.insert(n);
    }
    // Keys are cut to their first 6 bytes and sorted by key, then record. The comparison then does
    // not depend on the order in which equal keys stand after a history of inserts and removals.
    auto contents = [](TestIndex& t) {
        std::vector<std::pair<Bytes, uint32_t>> v;
        for (const Item& e : t.Walk())
            v.push_back({Bytes(e.key.begin(), e.key.begin() + 6), e.number});
        std::sort(v.begin(), v.end(), kvtest::KeyThenNumber{});
        return v;
    };
    const auto before = contents(b);
    // The removed records leave the source too, so the rebuild reads exactly the records the tree
    // still indexes.
    for (uint32_t n : gone)
        source.records.erase(n);
    ASSERT_TRUE(Index_ReorganisiereIndex(*table, 1, source, Ctx()));
    EXPECT_EQ(CheckTree(b), "");
    EXPECT_EQ(contents(b), before);
    // The file length must match the image size: the rebuild truncates the file rather than
    // leaving old clusters past its end.
    EXPECT_EQ(kvtest::ReadFile(b.Path()).size(), b.Known()) << "the file is cut to the rebuilt image";
}

TEST_F(IndexRebuild, DamagedRecordsAreNamedAndTheOthersIndexed)
{
    Fill(200, 1000000, 3);
    Define(false, false);
    // Both numbers exist, as the records of i = 1 and i = 10.
    source.damaged = {13, 40};
    // One message lists the index, the count 2 and the damaged numbers. The box is answered with
    // OK.
    boxes_.ExpectContaining("#565[Testindex|2|13, 40||]", ui::IDOK);
    ASSERT_TRUE(Index_ReorganisiereIndex(*table, 0, source, Ctx()));
    // 200 filled records less the 2 damaged ones.
    EXPECT_EQ(a.Walk().size(), 198u);
    EXPECT_EQ(CheckTree(a), "");
    ASSERT_TRUE(a.EndAccess());
    // Damaged source records do not mark the index itself damaged, so the marker still becomes 13.
    EXPECT_EQ(kvtest::ReadFile(a.Path())[0], 13);
}

TEST_F(IndexRebuild, FailedReadStopsWithError218AndLeavesTheRebuildMark)
{
    Fill(200, 1000000, 4);
    Define(false, false);
    // Record 70 is the 21st filled record, so the rebuild stops partway through.
    source.failing = 70;
    boxes_.ExpectContaining("#218[Testindex", ui::IDOK);
    EXPECT_FALSE(Index_ReorganisiereIndex(*table, 0, source, Ctx()));
    // Deferred writing is off again even though the rebuild failed.
    EXPECT_EQ(a.d->file.deferredWrite, 0);
    EXPECT_EQ(kvtest::ReadFile(a.Path())[0], 0) << "the next open rebuilds the index";
}

TEST_F(IndexRebuild, AllIndexesInOnePassReadEachRecordOnce)
{
    // keyRange 50 on index 0 with the counter flag gives runs of equal keys told apart by running
    // numbers.
    Fill(800, 50, 6);
    Define(true, false);
    ASSERT_TRUE(Index_Reorganisation(*table, source, Ctx()));
    // One read per filled record: the joint pass reads each record once for both indexes, and none
    // of 1 to 9.
    EXPECT_EQ(source.reads, 800);
    const std::vector<Item> both0 = a.Walk(), both1 = b.Walk();
    EXPECT_EQ(CheckTree(a), "");
    EXPECT_EQ(CheckTree(b), "");
    ASSERT_TRUE(Index_ReorganisiereIndex(*table, 0, source, Ctx()));
    ASSERT_TRUE(Index_ReorganisiereIndex(*table, 1, source, Ctx()));
    // Walk keys include running numbers. Equal walks mean a single-index rebuild gives index 0 the
    // same running numbers as the joint pass.
    EXPECT_EQ(a.Walk(), both0);
    EXPECT_EQ(b.Walk(), both1);
    // Every record has an index-1 entry, the damaged and failing sets being empty.
    EXPECT_EQ(both1.size(), 800u);
    for (const Item& e : both1)
        EXPECT_EQ(e.key, KeyOf(1, e.number)) << "the rest of a short record reads as zero";
}

// The tree a rebuild lays out from sorted keys against the same records inserted
// one by one: the same entries (stored key and record) in the same order, a tree
// the checker finds sound, in the file as in the image, and one the insertion
// and removal code go on working with. The cases cover an empty index, one
// leaf exactly full and one entry over, a root over two levels, many equal keys
// (a later record before an earlier one among equal keys) and the running
// number.
struct RebuildCase {
    // Used as the test name suffix.
    const char* name;
    // How many records Fill makes; 0 leaves only the table's own numbers.
    uint32_t records;
    uint32_t keyRange;
    // Applies to the rebuilt index only; the other index is defined without it.
    bool counter;
    // 0 rebuilds index a (4-byte keys), 1 rebuilds index b (6-byte keys).
    int index;
};

class IndexRebuildProperty : public IndexRebuild, public ::testing::WithParamInterface<RebuildCase> {};

TEST_P(IndexRebuildProperty, TreeHoldsTheEntriesOfInsertingOneByOneAndIsSound)
{
    const RebuildCase& c = GetParam();
    // The compare length without the running number: 4 for KeyA, 6 for KeyB.
    const uint32_t compare = c.index == 0 ? 4 : 6;
    // A seed that differs between cases.
    Fill(c.records, c.keyRange, c.records * 7 + c.keyRange);
    Define(c.index == 0 && c.counter, c.index == 1 && c.counter);
    TestIndex& built = c.index == 0 ? a : b;
    ASSERT_TRUE(Index_ReorganisiereIndex(*table, uint8_t(c.index), source, Ctx()));
    if (c.records) {
        // The source lists records in ascending order, so the largest number is the last one the
        // rebuild indexes.
        EXPECT_EQ(uint32_t(built.d->cursorRecord), source.records.rbegin()->first)
            << "the cursor on the last record, as after inserting it";
    }
    ASSERT_TRUE(built.EndAccess());
    ASSERT_EQ(CheckTree(built), "");

    TestIndex u;
    ASSERT_TRUE(u.Create(Path("U.IDX"), compare, c.counter));
    for (const auto& [n, r] : source.records)
        ASSERT_EQ(u.Insert(n, KeyOf(c.index, n), storage::kIdxKeepDuplicate), storage::kIdxInserted);
    const std::vector<Item> expected = u.Walk();
    ASSERT_EQ(expected.size(), c.records);
    EXPECT_EQ(built.Walk(), expected);
    // The entries read leaf by leaf must equal the walk as well.
    EXPECT_EQ(built.LeafEntries(), expected);
    // One running number per record with the flag; the number stays 0 without it.
    EXPECT_EQ(built.d->kopf.RunningNumber(), c.counter ? int32_t(c.records) : 0);

    // Read back from the file, the tree holds the same.
    const std::string path = built.Path();
    // Closing drops the in-memory image, so the reopened index reads everything from the file.
    built.Close();
    TestIndex again;
    ASSERT_TRUE(again.Open(path, compare, c.counter));
    EXPECT_EQ(again.d->kopf.Marker(), 13);
    EXPECT_EQ(CheckTree(again), "");
    EXPECT_EQ(again.Walk(), expected);

    // Insertions into the full leaves and removals go on as in any tree.
    std::mt19937 rng(c.records + 11);
    // Record numbers from 1,000,000 lie above every Fill number (at most 10 + 3 * 4199). Bytes of
    // 0 to 3 give small keys that land among the rebuilt ones, with many duplicates.
    for (uint32_t i = 0; i < 300; ++i) {
        const uint32_t n = 1'000'000 + i;
        Bytes key(compare);
        for (uint8_t& byte : key)
            byte = uint8_t(rng() % 4);
        ASSERT_EQ(again.Insert(n, key, storage::kIdxKeepDuplicate), storage::kIdxInserted);
        ASSERT_EQ(u.Insert(n, key, storage::kIdxKeepDuplicate), storage::kIdxInserted);
    }
    const std::vector<Item> grown = again.Walk();
    ASSERT_EQ(CheckTree(again, false), "");
    // After inserts into full leaves, equal keys may stand in a different order than in the tree
    // built one by one, so both are compared sorted.
    auto asSet = [](const std::vector<Item>& v) {
        std::vector<std::pair<Bytes, uint32_t>> out;
        for (const Item& e : v)
            out.push_back({e.key, e.number});
        std::sort(out.begin(), out.end(), kvtest::KeyThenNumber{});
        return out;
    };
    EXPECT_EQ(asSet(grown), asSet(u.Walk())) << "the same entries as the tree built one by one";
    // Removes every third entry by record and stored key. The entries left must keep their walk
    // order.
    for (size_t i = 0; i < grown.size(); i += 3)
        ASSERT_TRUE(again.Remove(grown[i].number, grown[i].key)) << i;
    ASSERT_TRUE(again.EndAccess());
    EXPECT_EQ(CheckTree(again), "");
    std::vector<Item> left;
    for (size_t i = 0; i < grown.size(); ++i)
        if (i % 3)
            left.push_back(grown[i]);
    EXPECT_EQ(again.Walk(), left);
}

// A leaf holds 64 entries (the 65th insert splits it in tree_test), so 64 and 65 test the
// boundary. 4200 entries need about 66 full leaves, more than one root of 64 children can hold.
// keyRange 7 and 1 make runs of equal index-0 keys. The last argument names each case.
INSTANTIATE_TEST_SUITE_P(Cases, IndexRebuildProperty,
                         ::testing::Values(RebuildCase{"Empty", 0, 100, false, 0},
                                           RebuildCase{"OneEntry", 1, 100, true, 0},
                                           RebuildCase{"OneFullLeaf", 64, 1000000, false, 0},
                                           RebuildCase{"OneOverALeaf", 65, 1000000, false, 1},
                                           RebuildCase{"ThreeLevels", 4200, 1000000, false, 0},
                                           RebuildCase{"ManyEqualKeys", 2000, 7, false, 0},
                                           RebuildCase{"AllKeysEqual", 700, 1, false, 0},
                                           RebuildCase{"RunningNumber", 4200, 50, true, 1},
                                           RebuildCase{"RunningNumberFew", 130, 3, true, 0}),
                         [](const ::testing::TestParamInfo<RebuildCase>& info) { return info.param.name; });

}  // namespace
}  // namespace idxtest
