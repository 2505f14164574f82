// The tree operations on hand-made trees and the edge cases of search,
// navigation, insertion and removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/byteorder.h"
#include "platform/files/filefault.h"
#include "storage/index/change.h"
#include "storage/index/cursor.h"
#include "storage/index/index_fixture.h"
#include "storage/index/indexfile.h"
#include "storage/index/search.h"
#include "support/tempdir.h"
#include "ui/boxes/message_box.h"

namespace idxtest {
namespace {

using namespace IndexCluster;

// A 2-byte big-endian key (K = 2): keys compare as their numbers.
Bytes K2(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }

// A leaf of entries with keys first, first + step, ... and records from rec.
std::vector<Item> Leaf(uint32_t count, uint32_t first, uint32_t step, uint32_t rec)
{
    std::vector<Item> leaf;
    for (uint32_t i = 0; i < count; ++i)
        leaf.push_back({rec + i, K2(first + i * step)});
    return leaf;
}

class IndexTree : public IndexTest {
protected:
    // Writes a hand-made tree and opens it.
    void OpenBuilt(const std::vector<std::vector<Item>>& leaves, uint32_t k = 2, bool counter = false,
                   uint32_t fanout = 64)
    {
        // BuildTreeFile lays the given leaves out in clusters 1, 2, ... with inner nodes of at
        // most fanout children above them.
        kvtest::WriteFile(Path("TREE.IDX"), BuildTreeFile(k, counter, leaves, fanout));
        // With the counter flag, k includes the 4 running-number bytes, so the index is opened
        // with compare length k - 4.
        ASSERT_TRUE(t.Open(Path("TREE.IDX"), counter ? k - 4 : k, counter));
        ASSERT_EQ(CheckTree(t), "");
    }
    const uint8_t* Cluster(uint32_t n)
    {
        // Clusters are numbered from 1 after the 35-byte header. The 64-bit cast keeps the offset
        // from overflowing 32 bits. Cluster 1 starts at byte 35 and cluster 2 at 35 +
        // IndexClusterSize(K).
        return t.d->file.imageData + 35 + uint64_t(n - 1) * storage::IndexClusterSize(t.K());
    }
    TestIndex t;
};

TEST_F(IndexTree, EmptyIndexSearchesPastTheEndAndStepsAtTheEnd)
{
    ASSERT_TRUE(t.Create(Path("E.IDX"), 2, false));
    uint8_t pastEnd = 0;
    EXPECT_EQ(t.Seek(K2(5), 0, false, pastEnd), 0);
    EXPECT_EQ(pastEnd, 1);
    // The IdxSub_ routines are called directly while this object, built on the descriptor, is
    // alive.
    IdxKontextObj guard(*t.d, Ctx());
    uint8_t atEnd = 0;
    // Preset to 99 so the test shows that First and Last clear the cursor record to 0.
    t.d->cursorRecord = 99;
    IdxSub_First(atEnd, Ctx());
    EXPECT_EQ(atEnd, 1);
    EXPECT_EQ(t.d->cursorRecord, 0);
    t.d->cursorRecord = 99;
    IdxSub_Last(atEnd, Ctx());
    EXPECT_EQ(atEnd, 1);
    EXPECT_EQ(t.d->cursorRecord, 0);
}

TEST_F(IndexTree, FirstInsertMakesClusterOneTheRootLeafAndTheSixtyFifthSplitsIt)
{
    ASSERT_TRUE(t.Create(Path("S.IDX"), 2, false));
    ASSERT_EQ(t.Insert(10, K2(100)), storage::kIdxInserted);
    EXPECT_EQ(t.d->kopf.Root(), 1);
    // One header plus one cluster: the first insert grows the file by exactly one cluster.
    EXPECT_EQ(t.Known(), 35u + storage::IndexClusterSize(2));
    for (uint32_t i = 1; i < 64; ++i)
        ASSERT_EQ(t.Insert(10 + i, K2(100 + i)), storage::kIdxInserted);
    EXPECT_EQ(Count(Cluster(1)), 64);
    // The 65th entry splits the full leaf into 32 and 33. The left half holds keys 100 to 131, so
    // its separator is 131. The right holds 132 to 163 plus 500, and 500 becomes its separator:
    // each root key is its child's last key.
    ASSERT_EQ(t.Insert(200, K2(500)), storage::kIdxInserted);
    ASSERT_EQ(CheckTree(t), "");
    const uint8_t* root = Cluster(uint32_t(t.d->kopf.Root()));
    EXPECT_EQ(Level(root), 1);
    ASSERT_EQ(Count(root), 2);
    EXPECT_EQ(Count(Cluster(Nr(root, 0, 2))), 32);
    EXPECT_EQ(Count(Cluster(Nr(root, 1, 2))), 33);
    EXPECT_EQ(Bytes(Key(root, 0, 2), Key(root, 0, 2) + 2), K2(131));
    EXPECT_EQ(Bytes(Key(root, 1, 2), Key(root, 1, 2) + 2), K2(500));
}

TEST_F(IndexTree, EntryAtPositionSixtyFourGoesToTheFrontOfTheRightNeighbour)
{
    OpenBuilt({Leaf(64, 100, 2, 10), Leaf(10, 400, 2, 200)});
    IdxKontextObj guard(*t.d, Ctx());
    // Position 64 lies just past the last slot of the full leaf 1.
    uint32_t n = 1, p = 64;
    const Bytes key = K2(300);
    // Key 300 lies between leaf 1's last key 226 and leaf 2's first key 400. It goes in at
    // position 0 of cluster 2, and n and p report where it went.
    ASSERT_EQ(IdxSub_Einfuegen(0, n, p, 999, key.data(), Ctx()), storage::kIdxInserted);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(p, 0u);
    EXPECT_EQ(Count(Cluster(1)), 64);
    EXPECT_EQ(Count(Cluster(2)), 11);
    EXPECT_EQ(Nr(Cluster(2), 0, 2), 999u);
    EXPECT_EQ(CheckTree(t), "");
}

TEST_F(IndexTree, FullLeafPassesItsFirstEntryLeftBelowPositionThirtyTwoElseItsLastRight)
{
    struct Case {
        uint32_t key;        // lands at position (key - 99) / 2 of the full middle leaf
        uint32_t leftCount;  // afterwards
        uint32_t rightCount;
        const char* reason;
    };
    // The middle leaf has keys 100 to 226. Key 119 lands at (119 - 99) / 2 = 10 and key 179 at 40.
    // Either way the middle leaf stays full at 64, and the total is 10 + 64 + 10 + 1 = 85.
    const Case cases[] = {
        {119, 11, 10, "position 10 < 32 with room on both sides: the first entry moves left"},
        {179, 10, 11, "position 40: the last entry moves right"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Each case starts again from the same three-leaf file.
        t.Close();
        OpenBuilt({Leaf(10, 10, 2, 10), Leaf(64, 100, 2, 100), Leaf(10, 400, 2, 300)});
        ASSERT_EQ(t.Insert(999, K2(c.key)), storage::kIdxInserted);
        EXPECT_EQ(Count(Cluster(1)), c.leftCount);
        EXPECT_EQ(Count(Cluster(2)), 64);
        EXPECT_EQ(Count(Cluster(3)), c.rightCount);
        EXPECT_EQ(CheckTree(t), "");
        EXPECT_EQ(t.Walk().size(), 85u);
    }
}

TEST_F(IndexTree, RemovingTheOnlyEntryFreesTheRootAndTheNextInsertReusesIt)
{
    ASSERT_TRUE(t.Create(Path("F.IDX"), 2, false));
    ASSERT_EQ(t.Insert(10, K2(7)), storage::kIdxInserted);
    const uint32_t known = t.Known();
    ASSERT_TRUE(t.Remove(10, K2(7)));
    // Root 0 means an empty tree. The emptied cluster 1 heads the free list, and its level byte
    // 128 marks it free.
    EXPECT_EQ(t.d->kopf.Root(), 0);
    EXPECT_EQ(t.d->kopf.FreeHead(), 1u);
    EXPECT_EQ(Level(Cluster(1)), 128);
    EXPECT_EQ(CheckTree(t), "");
    ASSERT_EQ(t.Insert(11, K2(8)), storage::kIdxInserted);
    EXPECT_EQ(t.d->kopf.Root(), 1);
    EXPECT_EQ(t.d->kopf.FreeHead(), 0u);
    // The insert takes cluster 1 back from the free list, so the file does not grow.
    EXPECT_EQ(t.Known(), known);
    EXPECT_EQ(CheckTree(t), "");
}

TEST_F(IndexTree, RemovingALeafsLastEntryCarriesTheNewLastKeyUpButAnotherRemovalDoesNot)
{
    // Three levels (fan-out 2): the separator of leaf 1 stands in two ancestors.
    OpenBuilt({Leaf(5, 10, 2, 10), Leaf(5, 100, 2, 20), Leaf(5, 200, 2, 30), Leaf(5, 300, 2, 40)}, 2, false, 2);
    const uint32_t root = uint32_t(t.d->kopf.Root());
    ASSERT_EQ(Level(Cluster(root)), 2);
    // Key 14 is leaf 1's third entry, so its separator 18 stays.
    ASSERT_TRUE(t.Remove(12, K2(14)));  // not the last: nothing above changes
    EXPECT_EQ(Bytes(Key(Cluster(5), 0, 2), Key(Cluster(5), 0, 2) + 2), K2(18));
    // Leaf 2 holds keys 100 to 108 for records 20 to 24. Removing its last entry makes 106 the new
    // last key in cluster 5 and in the root, whose key 0 is cluster 5's last key.
    ASSERT_TRUE(t.Remove(24, K2(108)));  // the last of leaf 2: its parent and the root change
    EXPECT_EQ(Bytes(Key(Cluster(5), 1, 2), Key(Cluster(5), 1, 2) + 2), K2(106));
    EXPECT_EQ(Bytes(Key(Cluster(root), 0, 2), Key(Cluster(root), 0, 2) + 2), K2(106));
    EXPECT_EQ(CheckTree(t), "");
}

TEST_F(IndexTree, DuplicateRefusedWithoutCounterAndKeptWithIt)
{
    ASSERT_TRUE(t.Create(Path("D.IDX"), 2, false));
    ASSERT_EQ(t.Insert(10, K2(7)), storage::kIdxInserted);
    CStr1000 collector;
    const int32_t changes = t.d->changeCount;
    // Without the counter flag, kIdxRefuseDuplicate turns the equal key away. The collector names
    // the index, and changeCount still rises by one.
    EXPECT_EQ(t.Insert(11, K2(7), storage::kIdxRefuseDuplicate, nullptr, &collector), storage::kIdxDuplicate);
    EXPECT_EQ(std::string(collector.GetText()), "dup Testindex ");
    EXPECT_EQ(t.d->changeCount, changes + 1);
    EXPECT_EQ(t.Walk().size(), 1u);
    t.Close();
    // With the counter flag, equal keys get different running numbers, so both entries go in.
    ASSERT_TRUE(t.Create(Path("C.IDX"), 2, true));
    ASSERT_EQ(t.Insert(10, K2(7)), storage::kIdxInserted);
    ASSERT_EQ(t.Insert(11, K2(7)), storage::kIdxInserted);
    EXPECT_EQ(t.Walk().size(), 2u);
}

TEST_F(IndexTree, KeptDuplicateWithoutCollectorMarksTheIndexDamaged)
{
    ASSERT_TRUE(t.Create(Path("D.IDX"), 2, false));
    ASSERT_EQ(t.Insert(10, K2(7)), storage::kIdxInserted);
    boxes_.ExpectContaining("#801[Testindex", ui::IDOK);
    boxes_.ExpectContaining("#804[Testindex", ui::IDOK);
    IdxKontextObj guard(*t.d, Ctx());
    // The cursor record and current key are the entry IdxSub_Append adds.
    t.d->cursorRecord = 11;
    std::memcpy(t.d->currentKey, K2(7).data(), 2);
    // With kIdxKeepDuplicate and no collector, the duplicate goes in but two messages are shown
    // and the index is marked damaged.
    EXPECT_EQ(IdxSub_Append(storage::kIdxKeepDuplicate, nullptr, nullptr, Ctx()), storage::kIdxInserted);
    EXPECT_EQ(t.d->damaged, 1);
    ASSERT_TRUE(t.EndAccess());
    EXPECT_EQ(kvtest::ReadFile(t.Path())[0], 0) << "a damaged index keeps marker 0";
}

TEST_F(IndexTree, DeleteOfAHousekeepingRecordIsRefused)
{
    ASSERT_TRUE(t.Create(Path("H.IDX"), 2, false));
    boxes_.ExpectContaining("#171[TESTIDX", ui::IDOK);
    // Record 5 is one of the numbers 1 to 9, which Remove refuses.
    EXPECT_FALSE(t.Remove(5, K2(1)));
}

TEST_F(IndexTree, DeleteOfAMissingEntryAsksAndChangesNothing)
{
    OpenBuilt({Leaf(5, 10, 2, 10)});
    boxes_.Expect("DEBUG:RELEASE Index \"Testindex\" Delete ohne Get", ui::IDOK);
    EXPECT_FALSE(t.Remove(77, K2(99)));
    // The refused removal leaves the wanted record number in the cursor.
    EXPECT_EQ(t.d->cursorRecord, 77);
    EXPECT_EQ(t.Walk().size(), 5u);
}

TEST_F(IndexTree, SearchBeyondEveryKeyAndBetweenTwoKeys)
{
    // Keys 10 to 100 and 110 to 200 in steps of 10.
    OpenBuilt({Leaf(10, 10, 10, 10), Leaf(10, 110, 10, 20)});
    uint8_t pastEnd = 0;
    EXPECT_EQ(t.Seek(K2(500), 0, false, pastEnd), 0);
    EXPECT_EQ(pastEnd, 1);
    EXPECT_EQ(t.d->cursorRecord, 0);
    // A key between two keys is not found (0). The cursor stands on the next larger key, 110, the
    // first of leaf 2 (record 20), and pastEnd stays 0.
    EXPECT_EQ(t.Seek(K2(105), 0, false, pastEnd), 0);
    EXPECT_EQ(pastEnd, 0);
    EXPECT_EQ(t.d->cursorRecord, 20);
    EXPECT_EQ(Bytes(t.d->currentKey, t.d->currentKey + 2), K2(110));
}

TEST_F(IndexTree, WantedRecordInARunOfEqualKeysAcrossALeafBoundary)
{
    // Leaf a ends with key 300 for records 10 and 20, and leaf b starts with key 300 for record
    // 30, so the run crosses the boundary between clusters 1 and 2.
    std::vector<Item> a = Leaf(30, 10, 1, 100), b = Leaf(30, 500, 1, 200);
    a.push_back({10, K2(300)});
    a.push_back({20, K2(300)});
    b.insert(b.begin(), {30, K2(300)});
    OpenBuilt({a, b});
    uint8_t pastEnd = 0;
    // The search goes past the run's first two entries into cluster 2 to find record 30 at its
    // position 0.
    EXPECT_EQ(t.Seek(K2(300), 30, false, pastEnd), 1);
    EXPECT_EQ(t.d->cursorRecord, 30);
    EXPECT_EQ(t.d->cursorCluster, 2);
    EXPECT_EQ(t.d->cursorPosition, 0);
    // No entry with key 300 has record 40. The search returns 0 and the cursor record holds 40.
    EXPECT_EQ(t.Seek(K2(300), 40, false, pastEnd), 0);
    EXPECT_EQ(t.d->cursorRecord, 40);
    EXPECT_EQ(t.Seek(K2(300), 0, false, pastEnd), 1);
    EXPECT_EQ(t.d->cursorRecord, 10) << "a search without a record meets the run at its first entry";
    // Removing record 30 by key and record takes that entry and no other.
    ASSERT_TRUE(t.Remove(30, K2(300)));
    // 32 + 31 entries less the one removed.
    EXPECT_EQ(t.Walk().size(), 62u);
    EXPECT_EQ(t.Seek(K2(300), 20, false, pastEnd), 1);
    EXPECT_EQ(CheckTree(t), "");
}

TEST_F(IndexTree, NextFromTheLastEntryLeavesTheIndexAndPredThenReportsTheEnd)
{
    OpenBuilt({Leaf(3, 10, 1, 10)});
    IdxKontextObj guard(*t.d, Ctx());
    uint8_t atEnd = 0;
    IdxSub_Last(atEnd, Ctx());
    EXPECT_EQ(t.d->cursorRecord, 12);
    IdxSub_Next(atEnd, Ctx());
    EXPECT_EQ(atEnd, 1);
    // Stepping past the last entry leaves the index: atEnd is set and the cursor record becomes 0.
    EXPECT_EQ(t.d->cursorRecord, 0);
    IdxSub_Pred(atEnd, Ctx());
    // Outside the index, Pred finds nothing to step back to.
    EXPECT_EQ(atEnd, 1);
}

// Record numbers beyond the signed range (only a damaged file has them) are
// record numbers all the same: a walk passes them in both directions, among
// equal keys of an index without and with the counter flag (whose whole keys
// end in a running number).
TEST_F(IndexTree, AWalkPassesRecordNumbersBeyondTheSignedRange)
{
    // Keys 1, 2, 2, 2, 2, 3 place the two numbers above 0x7FFFFFFF inside a run of four equal
    // keys.
    const std::vector<uint32_t> records = {10, 11, 0xFFFFFFFFu, 0x80000001u, 12, 13};
    const uint32_t compare[] = {1, 2, 2, 2, 2, 3};
    for (const bool counter : {false, true}) {
        std::vector<Item> leaf;
        for (size_t i = 0; i < records.size(); ++i) {
            Bytes key = K2(compare[i]);
            if (counter)
                key.insert(key.end(), {0, 0, 0, uint8_t(i + 1)});
            leaf.push_back({records[i], key});
        }
        OpenBuilt({leaf}, counter ? 6 : 2, counter);
        for (const bool forward : {true, false}) {
            IdxKontextObj guard(*t.d, Ctx());
            std::vector<uint32_t> met;
            uint8_t atEnd = 0;
            forward ? IdxSub_First(atEnd, Ctx()) : IdxSub_Last(atEnd, Ctx());
            // The cap of twice the six entries ends a walk that would otherwise never reach the
            // end.
            while (!atEnd && met.size() < 12) {
                met.push_back(uint32_t(t.d->cursorRecord));
                forward ? IdxSub_Next(atEnd, Ctx()) : IdxSub_Pred(atEnd, Ctx());
            }
            std::vector<uint32_t> expected = records;
            if (!forward)
                std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(met, expected) << (counter ? "counter flag, " : "") << (forward ? "forward" : "backward");
        }
        t.Close();
    }
}

TEST_F(IndexTree, OrdinalOfTheSixthEntryOfTheThirdLeafIsSeventyEight)
{
    // Leaves of 32, 40 and 20 entries; cluster 3 position 5 holds record 305.
    OpenBuilt({Leaf(32, 10, 1, 10), Leaf(40, 100, 1, 100), Leaf(20, 300, 1, 300)});
    IdxKontextObj guard(*t.d, Ctx());
    const Bytes key = K2(305);
    storage::CursorToEntry(*t.d, 3, 5, 305, key.data(), uint32_t(key.size()));
    // Ordinal 32 + 40 + 6 = 78 (1-based).
    EXPECT_EQ(IdxSub_GetLastSeekNr(*t.d, Ctx()), 78);
    // On its record without a place in the tree and without a key to find one by.
    storage::CursorToRecord(*t.d, 305, nullptr);
    boxes_.ExpectContaining("#276[TESTIDX", ui::IDOK);
    EXPECT_EQ(IdxSub_GetLastSeekNr(*t.d, Ctx()), 0);
}

TEST_F(IndexTree, GoClampsToTheCountedRange)
{
    // 80 entries: records 10 to 59 in leaf 1, then 100 to 129 in leaf 2.
    OpenBuilt({Leaf(50, 10, 1, 10), Leaf(30, 100, 1, 100)});
    IdxKontextObj guard(*t.d, Ctx());
    BDatei table;
    struct Case {
        int32_t n;
        int32_t count;
        int32_t record;
        const char* reason;
    };
    // 51 is the first entry of leaf 2 (record 100). With count 60, 70 clamps to entry 60 = record
    // 109. Entry 79 is record 128.
    const Case cases[] = {
        {0, 80, 10, "0 counts as 1"},
        {1, 80, 10, "the first"},
        {51, 80, 100, "across a leaf"},
        {200, 80, 129, "beyond the count: the last"},
        {70, 60, 109, "beyond a smaller range"},
        {-5, 80, 10, "negative: the first"},
        {79, 80, 128, "back one step from where the cursor stands"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        t.d->entryCount = c.count;
        IdxSub_Go(table, c.n, nullptr, Ctx());
        EXPECT_EQ(t.d->cursorRecord, c.record);
    }
    t.d->entryCount = 0;
    // With no counted entries, Go shows #575 and leaves the cursor where the previous case put it,
    // on record 128.
    boxes_.ExpectContaining("#575[", ui::IDOK);
    IdxSub_Go(table, 3, nullptr, Ctx());
    EXPECT_EQ(t.d->cursorRecord, 128);
}

TEST_F(IndexTree, SeekNrFindsThePositionOfARecordsKey)
{
    OpenBuilt({Leaf(50, 10, 2, 10), Leaf(30, 200, 2, 100)});
    IdxKontextObj guard(*t.d, Ctx());
    BDatei table;
    t.d->keyBuilder = [](const uint8_t* record, uint8_t* key) { std::memcpy(key, record, 2); };
    // Go and SeekNr clamp to this count, so it must match the 80 built entries.
    t.d->entryCount = 80;
    int32_t position = 0;
    uint8_t atEnd = 0;
    EXPECT_EQ(Index_SeekNrKern(table, K2(14).data(), position, atEnd, nullptr, Ctx()), storage::kSeekNrFound);
    // Key 14 is leaf 1's third key (10, 12, 14), so its position is 3.
    EXPECT_EQ(position, 3);
    EXPECT_EQ(Index_SeekNrKern(table, K2(15).data(), position, atEnd, nullptr, Ctx()), storage::kSeekNrNotFound);
    // Key 15 is missing; 4 is where it would stand, before key 16.
    EXPECT_EQ(position, 4);
    EXPECT_EQ(atEnd, 0);
    EXPECT_EQ(Index_SeekNrKern(table, K2(999).data(), position, atEnd, nullptr, Ctx()), storage::kSeekNrNotFound);
    // A key beyond every key reports the count, 80, and sets atEnd.
    EXPECT_EQ(position, 80);
    EXPECT_EQ(atEnd, 1);
}

TEST_F(IndexTree, KeyLengthEightyFillsTheClusterAndSlotSixtyFourIsRefused)
{
    // 64 * 80 + 271 = 5391, by the formula KeyLengthAboveEightyIsRefused checks.
    EXPECT_EQ(storage::IndexClusterSize(80), 5391u);
    std::vector<Item> leaf;
    for (uint32_t i = 0; i < 64; ++i)
        leaf.push_back({10 + i, MakeKey(std::string(79, 'a') + char('A' + i), 80)});
    OpenBuilt({leaf}, 80, false);
    // Entry 63's 84 bytes end exactly at the cluster's end.
    EXPECT_EQ(Entry(Cluster(1), 63, 80) + 84, Cluster(1) + 5391);
    uint8_t pastEnd = 0;
    EXPECT_EQ(t.Seek(leaf[63].key, 0, false, pastEnd), 1);
    // Leaf entry 63 has record 10 + 63 = 73.
    EXPECT_EQ(t.d->cursorRecord, 73);
    IdxKontextObj guard(*t.d, Ctx());
    std::vector<uint8_t> buf(storage::kIdxMaxCluster, 0);
    const Bytes key(80, 'z');
    boxes_.ExpectContaining("#154[64|80", ui::IDOK);
    // Slot 64 is past the last of 64 slots: refused with #154 and nothing written.
    IndexCluster::PutKey(buf.data(), key.data(), 64, Ctx());
    IndexCluster::PutKey(buf.data(), key.data(), 63, Ctx());
    // A kIdxMaxCluster buffer is zeroed, so a 'z' in its last byte shows slot 63's key reaches the
    // end.
    EXPECT_EQ(buf[storage::kIdxMaxCluster - 1], 'z');
}

TEST_F(IndexTree, KeyLengthAboveEightyIsRefused)
{
    struct Case {
        uint32_t length;
        bool counter;
        bool accepted;
    };
    // With the counter flag, 4 bytes are added: 76 gives 80 and is accepted, 77 gives 81 and is
    // refused. Length 0 is refused too.
    for (const Case& c : {Case{80, false, true}, Case{81, false, false}, Case{76, true, true}, Case{77, true, false},
                          Case{0, false, false}}) {
        IndexDeskriptor d;
        if (!c.accepted)
            boxes_.ExpectContaining("#564[", ui::IDOK);
        EXPECT_EQ(storage::IdxSub_SetzeSchluessel(d, c.length, c.counter, Ctx()), c.accepted) << c.length;
        if (c.accepted) {
            EXPECT_EQ(d.kopf.KeyLength(), c.length + (c.counter ? 4 : 0));
            // The cluster size follows from the stored key length, counter bytes included.
            EXPECT_EQ(d.clusterSize, 64 * d.kopf.KeyLength() + 271);
        }
    }
}

TEST_F(IndexTree, RunningNumbersAreStoredLeastSignificantByteFirstAndComparedBytewise)
{
    ASSERT_TRUE(t.Create(Path("R.IDX"), 2, true));
    // The next insert gets 255.
    t.d->kopf.SetRunningNumber(254);
    ASSERT_EQ(t.Insert(10, K2(7)), storage::kIdxInserted);  // running number 255
    // 255 is stored FF 00 00 00 and 256 as 00 01 00 00. Compared bytewise, 256 sorts first, so
    // record 11 walks before record 10.
    ASSERT_EQ(t.Insert(11, K2(7)), storage::kIdxInserted);  // 256 = 00 01 00 00 sorts first
    const std::vector<Item> walked = t.Walk();
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_EQ(walked[0].number, 11u);
    EXPECT_EQ(walked[0].key, (Bytes{0, 7, 0, 1, 0, 0}));
    EXPECT_EQ(walked[1].key, (Bytes{0, 7, 0xFF, 0, 0, 0}));
    EXPECT_EQ(t.d->kopf.RunningNumber(), 256);
}

TEST_F(IndexTree, MarkerIsZeroWhileAnAccessChangesTheTreeAndThirteenAfterIt)
{
    ASSERT_TRUE(t.Create(Path("M.IDX"), 2, false));
    EXPECT_EQ(kvtest::ReadFile(t.Path())[0], 13);
    ASSERT_EQ(t.Insert(10, K2(7)), storage::kIdxInserted);
    // A change sets the marker to 0 on disk while the access lasts.
    EXPECT_EQ(kvtest::ReadFile(t.Path())[0], 0);
    ASSERT_TRUE(t.EndAccess());
    const std::string disk = kvtest::ReadFile(t.Path());
    EXPECT_EQ(disk[0], 13);
    // The root number is stored little-endian in the header; cluster 1 holds the single leaf.
    EXPECT_EQ(platform::LoadLE32(reinterpret_cast<const uint8_t*>(disk.data()) + IndexKopf::kOffRoot), 1u);
    uint8_t pastEnd = 0;
    t.Seek(K2(7), 0, false, pastEnd);  // a search changes nothing
    EXPECT_EQ(kvtest::ReadFile(t.Path())[0], 13);
}

// An insert or removal writes each node it changed once, and the file holds the
// whole change when the call returns: ascending keys (every one ends its leaf
// and carries its key up), keys between them (splits that pass entries to a
// neighbour), then removals that empty and free leaves.
TEST_F(IndexTree, EachChangedNodeIsWrittenOnceAndOnDiskWhenTheCallReturns)
{
    ASSERT_TRUE(t.Create(Path("ONCE.IDX"), 2, false));
    const uint32_t s = storage::IndexClusterSize(2);
    uint32_t callsWithARepeat = 0;
    // The clusters (and the header as -1) whose bytes differ between two file states.
    auto changed = [&](const std::string& a, const std::string& b) {
        // Slices the files into the 35-byte header, then one cluster per step. A slice past one
        // file's end compares as empty, so a new cluster counts as changed.
        uint32_t n = 0;
        const size_t end = std::max(a.size(), b.size());
        // Slice starts are 0, 35, 35 + s, 35 + 2s, ...
        for (size_t from = 0; from < end; from += from == 0 ? 35 : s) {
            const size_t len = from == 0 ? 35 : s;
            const std::string x = from < a.size() ? a.substr(from, len) : std::string();
            const std::string y = from < b.size() ? b.substr(from, len) : std::string();
            n += x != y;
        }
        return n;
    };
    auto step = [&](const char* what, uint32_t i, auto&& call) {
        const std::string before = kvtest::ReadFile(t.Path());
        // Counts the write calls on ONCE.IDX made while call runs.
        platform::ScopedFileFault count({platform::FileOp::kWrite, "ONCE.IDX", 0});
        ASSERT_TRUE(call()) << what << " " << i;
        const uint32_t writes = platform::FileFaultMatches();
        const std::string after = kvtest::ReadFile(t.Path());
        // A node written twice in one call would make writes exceed the number of changed slices.
        EXPECT_LE(writes, changed(before, after)) << what << " " << i;
        callsWithARepeat += writes > changed(before, after);
        ASSERT_EQ(CheckTree(t), "") << what << " " << i;  // the file holds the image's bytes
    };
    // Keys 0, 2, ..., 598 in order: each lands at the end of the last leaf.
    for (uint32_t i = 0; i < 300; ++i)
        step("ascending insert", i, [&] { return t.Insert(1000 + i, K2(2 * i)) == storage::kIdxInserted; });
    // Odd keys 1, 7, 13, ... fall between the existing ones, so full leaves pass entries to
    // neighbours or split.
    for (uint32_t i = 0; i < 300; i += 3)
        step("insert between", i, [&] { return t.Insert(5000 + i, K2(2 * i + 1)) == storage::kIdxInserted; });
    // Removes every entry whose i is not a multiple of 5, which empties and frees leaves.
    for (uint32_t i = 0; i < 300; ++i)
        if (i % 5 != 0)
            step("removal", i, [&] { return t.Remove(1000 + i, K2(2 * i)); });
    EXPECT_EQ(callsWithARepeat, 0u);
    ASSERT_TRUE(t.EndAccess());
    EXPECT_EQ(CheckTree(t), "");
}

TEST_F(IndexTree, DeferredWritesLeaveTheFileAndMarkTheIndexDirty)
{
    ASSERT_TRUE(t.Create(Path("W.IDX"), 2, false));
    const std::string before = kvtest::ReadFile(t.Path());
    // With deferred writes on, the insert changes only the image.
    t.d->file.deferredWrite = 1;
    ASSERT_EQ(t.Insert(10, K2(7)), storage::kIdxInserted);
    EXPECT_EQ(kvtest::ReadFile(t.Path()), before);
    EXPECT_EQ(t.d->file.dirty, 1);
    // The image has grown by one cluster even though the file has not.
    EXPECT_EQ(t.Known(), 35u + storage::IndexClusterSize(2));
}

TEST_F(IndexTree, WriteOfLengthZeroSetsTheKnownSize)
{
    ASSERT_TRUE(t.Create(Path("Z.IDX"), 2, false));
    ASSERT_EQ(t.Insert(10, K2(7)), storage::kIdxInserted);
    IdxKontextObj guard(*t.d, Ctx());
    // A write of length 0 at offset 35 only sets the known size to 35.
    ASSERT_TRUE(PutIndex(t.d->file, nullptr, 35, 0, Ctx()));
    EXPECT_EQ(t.Known(), 35u);
    EXPECT_EQ(kvtest::ReadFile(t.Path()).size(), 35u + storage::IndexClusterSize(2)) << "the file keeps its length";
}

// ---- node data that fail their checks ---------------------------------------------

TEST_F(IndexTree, RootOutsideTheFileIsReportedOnceAndMarksTheIndexDamaged)
{
    OpenBuilt({Leaf(5, 10, 1, 10)});
    // Cluster 40 lies far beyond the file's one cluster.
    t.d->kopf.SetRoot(40);
    // Expected once even though two searches follow.
    boxes_.ExpectContaining("#162[TESTIDX|40|", ui::IDOK);
    uint8_t pastEnd = 0;
    EXPECT_EQ(t.Seek(K2(11), 0, false, pastEnd), 0);
    EXPECT_EQ(t.Seek(K2(12), 0, false, pastEnd), 0);
    EXPECT_EQ(t.d->damaged, 1);
    // Once the root has failed its check, inserts refuse to change the tree.
    EXPECT_EQ(t.Insert(20, K2(3)), storage::kIdxNoNode) << "no change on top of a root that fails";
}

TEST_F(IndexTree, LeafChainWithACycleEndsTheWalk)
{
    std::string file = BuildTreeFile(2, false, {Leaf(5, 10, 1, 10), Leaf(5, 20, 1, 20), Leaf(5, 30, 1, 30)});
    // Leaf 3's next names leaf 1.
    platform::StoreLE32(reinterpret_cast<uint8_t*>(file.data()) + 35 + 2 * storage::IndexClusterSize(2), 1);
    kvtest::WriteFile(Path("CYC.IDX"), file);
    ASSERT_TRUE(t.Open(Path("CYC.IDX"), 2, false));
    boxes_.ExpectContaining("#162[TESTIDX", ui::IDOK);
    const size_t walked = t.Walk().size();
    // The walk stops after a bounded number of entries instead of going round the cycle again and
    // again.
    EXPECT_LE(walked, 4u * 64u);
    EXPECT_EQ(t.d->damaged, 1);
}

TEST_F(IndexTree, ChildOfTheWrongLevelAndOversizedCountsAreRefused)
{
    struct Case {
        uint32_t offset;  // within cluster 1 (a leaf)
        uint8_t value;
        const char* reason;
    };
    // Byte 13 of a cluster is its level (128 marks a free cluster) and byte 14 its entry count.
    const Case cases[] = {{13, 3, "a leaf with level 3 under a root of level 1"},
                          {14, 65, "a count above 64"},
                          {13, 128, "a free cluster in the tree"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        t.Close();
        std::string file = BuildTreeFile(2, false, {Leaf(5, 10, 1, 10), Leaf(5, 20, 1, 20)});
        file[35 + c.offset] = char(c.value);
        kvtest::WriteFile(Path("BAD.IDX"), file);
        ASSERT_TRUE(t.Open(Path("BAD.IDX"), 2, false));
        boxes_.ExpectContaining("#162[TESTIDX|1|", ui::IDOK);
        uint8_t pastEnd = 0;
        EXPECT_EQ(t.Seek(K2(11), 0, false, pastEnd), 0);
        EXPECT_EQ(t.d->damaged, 1);
        // Each case's expected message must have been shown before the next case starts.
        boxes_.Verify();
    }
}

TEST_F(IndexTree, FreeListHeadInUseIsDroppedInsteadOfOverwritingANode)
{
    OpenBuilt({Leaf(64, 10, 1, 10)});
    // The free list then names a cluster the tree still uses.
    t.d->kopf.SetFreeHead(1);  // names the root leaf
    boxes_.ExpectContaining("#157[TESTIDX", ui::IDOK);
    // A split of the full root leaf needs a new cluster. The free-list head is dropped with #157
    // and the cluster is taken elsewhere, so the root leaf is not overwritten.
    ASSERT_EQ(t.Insert(999, K2(500)), storage::kIdxInserted);  // splits: needs a cluster
    EXPECT_EQ(t.d->kopf.FreeHead(), 0u);
    EXPECT_EQ(t.d->damaged, 1);
    EXPECT_EQ(t.Walk().size(), 65u);
    EXPECT_EQ(CheckTree(t), "");
}

TEST_F(IndexTree, WrongParentPositionIsRepairedNotFollowed)
{
    std::string file = BuildTreeFile(2, false, {Leaf(5, 10, 1, 10), Leaf(5, 20, 1, 20), Leaf(5, 30, 1, 30)});
    // Byte 12 of a cluster holds its position in the parent; leaf 2 stands at position 1.
    file[35 + storage::IndexClusterSize(2) + 12] = 0;  // leaf 2 claims position 0 in the root
    kvtest::WriteFile(Path("POS.IDX"), file);
    ASSERT_TRUE(t.Open(Path("POS.IDX"), 2, false));
    boxes_.Expect("Fataler Fehler in \"RootSalvage\" (2)", ui::IDOK);
    // Leaf 2 holds keys 20 to 24, so 24 is its last entry. Carrying 23 up goes through the parent
    // position, which the code detects as wrong, reporting it and marking the index damaged,
    // before the tree checks sound.
    ASSERT_TRUE(t.Remove(24, K2(24)));  // leaf 2's last entry: its new last key goes up
    EXPECT_EQ(t.d->damaged, 1);
    EXPECT_EQ(CheckTree(t), "");
}

}  // namespace
}  // namespace idxtest
