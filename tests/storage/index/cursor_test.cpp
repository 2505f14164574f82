// The cursor of an index with the counter flag over a run of equal keys that
// spans several leaves: however the cursor came onto its record, it holds its
// entry's whole key; when that entry goes (removed, removed with a new entry
// of the same key taking its record number, or moved to another key) while
// the cursor is away, the cursor is no longer on its entry and a step lands
// on the neighbours of the place it stood on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "storage/index/change.h"
#include "storage/index/cursor.h"
#include "storage/index/index_fixture.h"
#include "storage/index/indexfile.h"
#include "storage/index/search.h"

namespace idxtest {
namespace {

// A 2-byte big-endian compare key; the stored key adds the running number.
Bytes Key2(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }

// The key a record of compare key v builds: no running number.
Bytes Built(uint32_t v)
{
    Bytes b(storage::kMaxKeyLength, 0);
    b[0] = uint8_t(v >> 8);
    b[1] = uint8_t(v);
    return b;
}

constexpr uint32_t kRunKey = 5;
constexpr uint32_t kFirstInRun = 100, kRunLength = 150;

class IndexCursorTest : public IndexTest {
protected:
    void SetUp() override { Build(); }

    // Record 10 under key 1, records 100..249 under key 5 (in that order, so
    // their running numbers rise with them), record 300 under key 9; each time
    // in a new file.
    void Build()
    {
        t.Close();
        stored_.clear();
        order_.clear();
        ASSERT_TRUE(t.Create(Path("RUN" + std::to_string(++files_) + ".IDX"), 2, true));
        ASSERT_EQ(t.Insert(10, Key2(1), 0, &stored_[10]), storage::kIdxInserted);
        for (uint32_t r = kFirstInRun; r < kFirstInRun + kRunLength; ++r) {
            Bytes stored;
            ASSERT_EQ(t.Insert(r, Key2(kRunKey), 0, &stored), storage::kIdxInserted);
            stored_[r] = stored;
        }
        ASSERT_EQ(t.Insert(300, Key2(9), 0, &stored_[300]), storage::kIdxInserted);
        const std::vector<Item> entries = t.Walk();
        ASSERT_EQ(entries.size(), kRunLength + 2);
        for (const Item& e : entries)
            order_.push_back(e.number);
    }

    // The place of record r's entry, from a search by its whole key.
    storage::CursorPlace PlaceOfRecord(uint32_t r)
    {
        uint8_t pastEnd = 0;
        EXPECT_EQ(t.Seek(stored_[r], r, true, pastEnd), 1);
        return storage::PlaceOf(*t.d);
    }

    // The record a step from the cursor reaches; 0 off the end.
    uint32_t Step(bool forward)
    {
        IdxKontextObj guard(*t.d, Ctx());
        uint8_t atEnd = 0;
        forward ? IdxSub_Next(atEnd, Ctx()) : IdxSub_Pred(atEnd, Ctx());
        return atEnd ? 0 : uint32_t(t.d->cursorRecord);
    }

    bool OnItsEntry()
    {
        IdxKontextObj guard(*t.d, Ctx());
        return IdxSub_CursorOnItsEntry(Ctx());
    }

    TestIndex t;
    int files_ = 0;
    std::map<uint32_t, Bytes> stored_;
    std::vector<uint32_t> order_;
};

// Record 170 lies inside the run, away from its ends and from the leaves'
// edges.
TEST_F(IndexCursorTest, ACursorWhoseEntryWentStepsToTheNeighboursOfItsPlace)
{
    constexpr uint32_t kRecord = 170;
    enum class Placed { kBySearch, kByItsKey, kByOrdinalNearby, kByOrdinalFarAway };
    enum class Change { kNone, kRemoved, kNumberTaken, kMoved };
    struct Case {
        Placed placed;
        Change change;
        bool loosened;  // the images were read again (another process's change)
        const char* reason;
    };
    std::vector<Case> cases;
    for (const Placed p : {Placed::kBySearch, Placed::kByItsKey, Placed::kByOrdinalNearby, Placed::kByOrdinalFarAway})
        for (const Change c : {Change::kNone, Change::kRemoved, Change::kNumberTaken, Change::kMoved})
            for (const bool loosened : {false, true})
                cases.push_back({p, c, loosened, ""});
    const char* const placedNames[] = {"by a search", "on its record with the key built from it",
                                       "by ordinal, the record next to where it stood",
                                       "by ordinal, far from where it stood"};
    const char* const changeNames[] = {"nothing changed", "its entry removed",
                                       "removed, and a new entry of the same key takes its record number",
                                       "moved to another key"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(placedNames[int(c.placed)]) + "; " + changeNames[int(c.change)] +
                     (c.loosened ? "; images read again" : ""));
        for (const bool forward : {true, false}) {
            Build();
            const Bytes built = Built(kRunKey);
            switch (c.placed) {
                case Placed::kBySearch:
                    PlaceOfRecord(kRecord);
                    break;
                case Placed::kByItsKey: {
                    IdxKontextObj guard(*t.d, Ctx());
                    storage::CursorToRecord(*t.d, kRecord, built.data());
                    ASSERT_TRUE(IdxSub_CursorTakeEntry(built.data(), {}, Ctx()));
                    break;
                }
                case Placed::kByOrdinalNearby:
                case Placed::kByOrdinalFarAway: {
                    const storage::CursorPlace near =
                        PlaceOfRecord(c.placed == Placed::kByOrdinalNearby ? kRecord - 1 : 10);
                    IdxKontextObj guard(*t.d, Ctx());
                    storage::CursorToRecord(*t.d, kRecord, nullptr);
                    ASSERT_TRUE(IdxSub_CursorTakeEntry(built.data(), near, Ctx()));
                    break;
                }
            }
            ASSERT_EQ(t.d->cursorRecord, int32_t(kRecord));
            ASSERT_EQ(storage::StateOf(*t.d), storage::CursorState::kOnEntry);
            ASSERT_EQ(Bytes(t.d->currentKey, t.d->currentKey + t.K()), stored_[kRecord]);
            // The tree changes while the cursor is away: the tree operations
            // use the descriptor's cursor, so it is kept aside meanwhile.
            const storage::SavedCursor cursor(*t.d);
            if (c.change != Change::kNone) {
                ASSERT_TRUE(t.Remove(kRecord, stored_[kRecord]));
            }
            if (c.change == Change::kNumberTaken) {
                ASSERT_EQ(t.Insert(kRecord, Key2(kRunKey)), storage::kIdxInserted);
            }
            if (c.change == Change::kMoved) {
                ASSERT_EQ(t.Insert(kRecord, Key2(7)), storage::kIdxInserted);
            }
            cursor.Restore(*t.d);
            if (c.loosened)
                storage::CursorLoosen(*t.d);
            EXPECT_EQ(OnItsEntry(), c.change == Change::kNone && !c.loosened);
            const auto at = std::find(order_.begin(), order_.end(), kRecord);
            EXPECT_EQ(Step(forward), forward ? *(at + 1) : *(at - 1)) << (forward ? "next" : "previous");
        }
    }
}

// A cursor on a record without a place takes the record's entry wherever it
// lies in the run: in the leaf where the cursor stood, across a leaf's edge
// either way, or far from it; a record the index lacks under that key leaves
// the cursor on its record with the key built from it.
TEST_F(IndexCursorTest, ACursorOnARecordTakesItsEntryNearOrFarFromWhereItStood)
{
    // Records at the edges of the leaves: the first entry of each leaf after
    // the first one, and the last entry of the leaf before it.
    std::vector<std::pair<uint32_t, uint32_t>> edges;  // (last of a leaf, first of the next)
    {
        IdxKontextObj guard(*t.d, Ctx());
        uint8_t atEnd = 0;
        IdxSub_First(atEnd, Ctx());
        int32_t cluster = t.d->cursorCluster;
        uint32_t previous = 0;
        while (!atEnd) {
            if (t.d->cursorCluster != cluster && previous >= kFirstInRun &&
                uint32_t(t.d->cursorRecord) < kFirstInRun + kRunLength)
                edges.emplace_back(previous, uint32_t(t.d->cursorRecord));
            cluster = t.d->cursorCluster;
            previous = uint32_t(t.d->cursorRecord);
            IdxSub_Next(atEnd, Ctx());
        }
    }
    ASSERT_FALSE(edges.empty()) << "the run lies in one leaf";
    struct Case {
        uint32_t from;  // the record whose entry the cursor stood on (0: none)
        uint32_t to;    // the record it is put on
        const char* reason;
    };
    std::vector<Case> cases = {
        {0, 120, "no place to start from: the run is searched"},
        {10, 200, "far from where it stood"},
        {150, 150, "the entry it stood on"},
        {150, 152, "two entries on"},
        {152, 150, "two entries back"},
    };
    for (const auto& [last, first] : edges) {
        cases.push_back({last, first, "from a leaf's last entry to the next leaf's first"});
        cases.push_back({first, last, "from a leaf's first entry to the previous leaf's last"});
    }
    const Bytes built = Built(kRunKey);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reason) + ": " + std::to_string(c.from) + " -> " + std::to_string(c.to));
        const storage::CursorPlace near = c.from ? PlaceOfRecord(c.from) : storage::CursorPlace{};
        IdxKontextObj guard(*t.d, Ctx());
        storage::CursorToRecord(*t.d, c.to, nullptr);
        EXPECT_TRUE(IdxSub_CursorTakeEntry(built.data(), near, Ctx()));
        EXPECT_EQ(t.d->cursorRecord, int32_t(c.to));
        EXPECT_EQ(storage::StateOf(*t.d), storage::CursorState::kOnEntry);
        EXPECT_EQ(Bytes(t.d->currentKey, t.d->currentKey + t.K()), stored_[c.to]);
        EXPECT_TRUE(IdxSub_CursorOnItsEntry(Ctx()));
    }
    // Not under that key: record 300 (key 9), and a number without an entry.
    for (const uint32_t r : {300u, 99u}) {
        const storage::CursorPlace near = PlaceOfRecord(150);
        IdxKontextObj guard(*t.d, Ctx());
        storage::CursorToRecord(*t.d, r, nullptr);
        EXPECT_FALSE(IdxSub_CursorTakeEntry(built.data(), near, Ctx())) << r;
        EXPECT_EQ(t.d->cursorRecord, int32_t(r));
        EXPECT_EQ(storage::StateOf(*t.d), storage::CursorState::kOnRecord);
        EXPECT_EQ(t.d->cursorKey, storage::CursorKey::kRecord);
    }
}

}  // namespace
}  // namespace idxtest
