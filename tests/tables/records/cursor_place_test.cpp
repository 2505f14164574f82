// The cursor of an index whose entry another process takes away. The table
// "Liste" is open in two processes; B's cursor stands on A3 (placed by steps,
// by a keyed read, by a count and an ordinal, or by an ordinal after DB_Last
// left it the key of another entry of the run), and the other process deletes
// A3 (and a new record may take its number and its key), moves it out of its
// key run, or deletes another entry. A step of B goes on from the cursor's
// place to the neighbour that lasted; a read or a lock at the cursor finds no
// record and holds nothing, so that a write or a delete after it is refused;
// the new record stays as its process made it and every index keeps its order.
// And a walk along a run meets the record that took a freed number once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "helpers/runs_table.h"
#include "platform/settings.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue_fixture.h"
#include "storage/records/locklist.h"
#include "support/child.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"
#include "tables/definition/definition_support.h"
#include "tables/engine_reset.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/write/write.h"

namespace {

using tabletest::RunsRecord;

constexpr uint8_t kMainIndex = 0;
constexpr uint8_t kByGrp = 3;

// "Nr/Ort/Gruppe" of a record.
std::string Describe(const RunsRecord& r) { return r.Nr() + "/" + r.Ort() + "/" + std::to_string(r.Gruppe()); }

// The table as the two processes made it: the records with the order in which
// their entries came into Ort and Gruppe, whose keys end in a running number,
// so that an entry sorts after the earlier entries of its key.
class RunsModel {
public:
    void Create(const RunsRecord& r) { rows_.push_back({r, ++made_, made_}); }
    void Delete(const std::string& nr)
    {
        rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [&](const Row& row) { return row.record.Nr() == nr; }),
                    rows_.end());
    }
    // Stores `r` over the record of its Nr: an index whose key changed takes
    // the record's entry anew.
    void Store(const RunsRecord& r)
    {
        for (Row& row : rows_) {
            if (row.record.Nr() != r.Nr())
                continue;
            if (row.record.Ort() != r.Ort())
                row.ortMade = ++made_;
            if (row.record.Gruppe() != r.Gruppe())
                row.gruppeMade = ++made_;
            row.record = r;
        }
    }
    const RunsRecord* Find(const std::string& nr) const
    {
        for (const Row& row : rows_)
            if (row.record.Nr() == nr)
                return &row.record;
        return nullptr;
    }
    // The records in the order of index `index` (Nr, Code, Ort, Gruppe).
    std::vector<std::string> Order(uint8_t index) const
    {
        std::vector<Row> rows = rows_;
        std::sort(rows.begin(), rows.end(), [index](const Row& a, const Row& b) {
            switch (index) {
                case 0:
                    return a.record.Nr() < b.record.Nr();
                case 1:
                    return a.record.Code() < b.record.Code();
                case 2:
                    return std::make_tuple(a.record.Ort(), a.ortMade) < std::make_tuple(b.record.Ort(), b.ortMade);
                default:
                    return std::make_tuple(a.record.Gruppe(), a.gruppeMade) <
                           std::make_tuple(b.record.Gruppe(), b.gruppeMade);
            }
        });
        std::vector<std::string> names;
        for (const Row& row : rows)
            names.push_back(Describe(row.record));
        return names;
    }

private:
    struct Row {
        RunsRecord record;
        int ortMade = 0, gruppeMade = 0;
    };
    std::vector<Row> rows_;
    int made_ = 0;
};

class CursorPlaceTest : public dicttest::CatalogueFixture {
protected:
    CursorPlaceTest() : runtime_("XDG_RUNTIME_DIR", runtimeDir_.str().c_str())
    {
        ::chmod(runtimeDir_.str().c_str(), 0700);
        tables::ResetOpenState();
        tables::ResetRecordInterface();
    }
    ~CursorPlaceTest() override
    {
        tabletest::CloseAllTables();
        tabletest::ResetEngine();
        platform::UnsetSetting(tables::kSettingMultiUser);
    }

    // Opens "Liste" in a new folder as a table of several processes.
    void OpenShared()
    {
        dir_ = std::make_unique<kvtest::TempDir>();
        platform::SetSetting(tables::kSettingMultiUser, "1");
        // Nothing here is about a power loss: a flush at the end of each access.
        storage::BlockFiles().durability = storage::Durability::kFlushAtAccessEnd;
        buffer_.assign(tabletest::kRunsRecordSize, 0);
        model_ = RunsModel();
        ASSERT_TRUE(tabletest::OpenRunsTable(buffer_, dir_->str()));
        ASSERT_EQ(deftest::LastTable().file.multiUser, 1);
    }
    void CloseShared()
    {
        tabletest::CloseAllTables();
        tabletest::ResetEngine();
        dir_.reset();
    }
    // Creates `r`; its record number when `number` is given.
    void Create(const RunsRecord& r, uint32_t* number = nullptr)
    {
        std::copy(r.bytes.begin(), r.bytes.end(), buffer_.begin());
        ASSERT_EQ(DB_Create(3, nullptr, 1, number != nullptr), 1) << r.Nr();
        model_.Create(r);
        if (number) {
            *number = HeldNumber();
            DB_ReleaseRec(1);
        }
    }
    // A1..A8, all "Bonn" in group 0; A3's record number kept.
    void MakeA1ToA8()
    {
        for (int i = 1; i <= 8; ++i) {
            const std::string nr = "A" + std::to_string(i);
            Create(RunsRecord(nr, nr, "Bonn", 0), i == 3 ? &a3Number_ : nullptr);
        }
    }
    // The record number on top of the held stack, 0 when nothing is held.
    static uint32_t HeldNumber()
    {
        const BDatei& file = deftest::LastTable().file;
        return file.heldCount ? file.heldNumbers[file.heldCount - 1] : 0;
    }
    static void UseIndex(uint8_t index) { storage::Dict().currentIndex = index; }
    RunsRecord Buffer() const { return RunsRecord(buffer_); }
    void Load(const RunsRecord& r) { std::copy(r.bytes.begin(), r.bytes.end(), buffer_.begin()); }

    // The other process runs `command` (kv_table_runs) on the table.
    void Other(const std::vector<std::string>& command)
    {
        std::vector<std::string> args = {std::string(KV_HELPER_DIR) + "/kv_table_runs", dir_->str()};
        args.insert(args.end(), command.begin(), command.end());
        kvtest::PipedChild child(args);
        EXPECT_TRUE(child.WaitReady()) << "the other process did not make its change";
        EXPECT_EQ(child.Finish(), 0);
    }

    // The records in the order of `index`, walked from its first entry.
    std::vector<std::string> Order(uint8_t index)
    {
        UseIndex(index);
        std::vector<std::string> names;
        DB_FirstByCode(1);
        while (DB_Status() == 0 && DB_Get(0, 3, 1) == 1 && names.size() < 100) {
            names.push_back(Describe(Buffer()));
            DB_Next(1);
        }
        return names;
    }
    // Every index's order is the model's.
    void ExpectOrders()
    {
        const char* const names[] = {"Nr", "Code", "Ort", "ByGrp"};
        for (uint8_t index = 0; index < 4; ++index)
            EXPECT_EQ(Order(index), model_.Order(index)) << "the order of " << names[index];
    }
    // `nr` reads as the model holds it, under record number `number`.
    void ExpectRecord(const std::string& nr, uint32_t number)
    {
        const RunsRecord* expected = model_.Find(nr);
        if (!expected) {
            ADD_FAILURE() << nr << " was never made";
            return;
        }
        UseIndex(kMainIndex);
        Load(RunsRecord(nr, "", "", 0));
        const int read = DB_Read(1, 3, 1, 1);
        EXPECT_EQ(read, 1) << nr << " not found";
        if (read != 1)
            return;
        EXPECT_TRUE(Buffer().bytes == expected->bytes)
            << nr << " reads " << Describe(Buffer()) << ", made as " << Describe(*expected);
        EXPECT_EQ(HeldNumber(), number) << nr << " is not under the number meant";
        DB_ReleaseRec(1);
    }
    // The message boxes shown since the last call, each by the number of its
    // message (an error box tells it at the start of its second line), or by
    // its first words.
    std::string Boxes()
    {
        std::string text;
        for (const ui::ScriptedBoxBackend::Box& box : boxes_.backend().Boxes()) {
            const size_t line = box.text.find('\n');
            const int number = line == std::string::npos ? 0 : std::atoi(box.text.c_str() + line + 1);
            text += (text.empty() ? "" : " ") + (number ? std::to_string(number) : "'" + box.text.substr(0, 40) + "'");
        }
        boxes_.backend().Clear();
        return text;
    }
    // What B holds: the held stack as the table layer tells it, and the lock
    // of A3's former number in the table's list of record locks.
    std::string Held() const
    {
        const bool locked = FileSub_IstSatzGesperrt(deftest::LastTable().file, a3Number_);
        if (!DB_IsOneAccessed(nullptr, 1))
            return locked ? "A3's number locked, nothing held" : "nothing held";
        return HeldNumber() == a3Number_ ? "holds A3's number" : "holds record " + std::to_string(HeldNumber());
    }

    std::unique_ptr<kvtest::TempDir> dir_;
    kvtest::TempDir runtimeDir_;
    kvtest::ScopedEnv runtime_;
    std::vector<uint8_t> buffer_;
    RunsModel model_;
    uint32_t a3Number_ = 0;
};

// How B's cursor came onto A3.
enum class PlaceHow {
    kSteps,        // ByGrp: DB_FirstByCode, DB_Next, DB_Next, DB_Get
    kCountSteps,   // ByGrp: DB_Count, then the same
    kKeyedRead,    // Nr: DB_Read of A3
    kCountGoGrp,   // ByGrp: DB_Count, DB_GoAndGet(3)
    kCountGoMain,  // Nr: DB_Count, DB_GoAndGet(3)
    kKeptKey,      // ByGrp: DB_Count, DB_Last (A8), DB_GoAndGet(3)
};
const char* const kPlaceHowNames[] = {"steps on ByGrp",           "count, steps on ByGrp",
                                      "keyed read on Nr",         "count, GoAndGet(3) on ByGrp",
                                      "count, GoAndGet(3) on Nr", "count, Last, GoAndGet(3) on ByGrp"};

// What the other process does while B's cursor stands on A3.
enum class PlaceChange {
    kT2SameGroup,   // deletes A4 and A3, makes T2 (A3's number, A3's key in ByGrp) and T3 in group 0
    kT2OtherGroup,  // the same in group 1
    kA3Deleted,     // deletes A3
    kA3Moved,       // puts A3 into group 1: out of its run in ByGrp, its number kept
    kA8Deleted,     // deletes A8, the last entry of the run
};
const char* const kPlaceChangeNames[] = {"A4, A3 deleted, T2 and T3 made in group 0",
                                         "A4, A3 deleted, T2 and T3 made in group 1", "A3 deleted",
                                         "A3 moved to group 1", "A8 deleted"};

struct PlaceCase {
    PlaceHow how;
    PlaceChange change;
    const char* next;  // read after each of two steps on
    const char* pred;  // read after a step back
    bool lasts;        // the cursor's entry is still in its index
    const char* why;
};

// Nr and ByGrp hold A1..A8 (all in group 0); T2 and T3 sort after A8 in Nr
// and, made last, after A8 in their group; T3 follows T2, so that an entry of
// T2 made anew would come after it. The cursor's neighbours that last are A2
// before it and A4 (or A5 where A4 went) after it.
const PlaceCase kPlaceCases[] = {
    {PlaceHow::kSteps, PlaceChange::kT2SameGroup, "A5, A6", "A2", false,
     "T2 carries A3's number under A3's key over the compare length; its whole key is another"},
    {PlaceHow::kSteps, PlaceChange::kT2OtherGroup, "A5, A6", "A2", false, "T2 carries A3's number in another run"},
    {PlaceHow::kSteps, PlaceChange::kA3Deleted, "A4, A5", "A2", false, "A3's number is free"},
    {PlaceHow::kSteps, PlaceChange::kA3Moved, "A4, A5", "A2", false,
     "A3 keeps its number, but its entry in ByGrp is another one now"},
    {PlaceHow::kSteps, PlaceChange::kA8Deleted, "A4, A5", "A2", true, "another entry of the run went"},
    {PlaceHow::kCountSteps, PlaceChange::kT2SameGroup, "A5, A6", "A2", false, ""},
    {PlaceHow::kCountSteps, PlaceChange::kA3Moved, "A4, A5", "A2", false, ""},
    {PlaceHow::kCountGoGrp, PlaceChange::kT2SameGroup, "A5, A6", "A2", false,
     "the cursor took A3's whole key when GoAndGet read A3"},
    {PlaceHow::kCountGoGrp, PlaceChange::kT2OtherGroup, "A5, A6", "A2", false, ""},
    {PlaceHow::kCountGoGrp, PlaceChange::kA3Moved, "A4, A5", "A2", false, ""},
    {PlaceHow::kKeyedRead, PlaceChange::kT2SameGroup, "A5, A6", "A2", false, "T2 takes A3's number, not its Nr"},
    {PlaceHow::kKeyedRead, PlaceChange::kA3Moved, "A4, A5", "A2", true,
     "a new group leaves A3's entry in Nr as it was"},
    {PlaceHow::kCountGoMain, PlaceChange::kT2SameGroup, "A5, A6", "A2", false, ""},
    {PlaceHow::kKeptKey, PlaceChange::kA8Deleted, "A4, A5", "A2", true,
     "DB_Last left the cursor A8's whole key; reading A3 by its ordinal gave it A3's"},
    {PlaceHow::kKeptKey, PlaceChange::kT2SameGroup, "A5, A6", "A2", false, ""},
};

std::string CaseName(const PlaceCase& c)
{
    return std::string(kPlaceHowNames[int(c.how)]) + "; " + kPlaceChangeNames[int(c.change)] +
           (*c.why ? std::string(" (") + c.why + ")" : "");
}

// A fixture with B's cursor on A3 and the other process's change of a case made.
class CursorPlaceCaseTest : public CursorPlaceTest {
protected:
    // Makes A1..A8 (Ort "Bonn", group 0), puts B's cursor on A3 as `how`
    // says, and has the other process make `change`.
    void Situate(const PlaceCase& c)
    {
        situated_ = false;
        OpenShared();
        MakeA1ToA8();
        ASSERT_GE(a3Number_, 10u);
        const bool main = c.how == PlaceHow::kKeyedRead || c.how == PlaceHow::kCountGoMain;
        UseIndex(main ? kMainIndex : kByGrp);
        if (c.how != PlaceHow::kSteps && c.how != PlaceHow::kKeyedRead) {
            ASSERT_EQ(DB_Count(nullptr, 0, 1, 0), 8);
        }
        std::fill(buffer_.begin(), buffer_.end(), 0);
        switch (c.how) {
            case PlaceHow::kSteps:
            case PlaceHow::kCountSteps:
                DB_FirstByCode(1);
                DB_Next(1);
                DB_Next(1);
                ASSERT_EQ(DB_Get(0, 3, 1), 1);
                break;
            case PlaceHow::kKeyedRead:
                Load(RunsRecord("A3", "", "", 0));
                ASSERT_EQ(DB_Read(0, 3, 1, 1), 1);
                break;
            case PlaceHow::kKeptKey:
                DB_Last(1);
                [[fallthrough]];
            case PlaceHow::kCountGoGrp:
            case PlaceHow::kCountGoMain:
                ASSERT_EQ(DB_GoAndGet(3, false, 3, 1), 1);
                break;
        }
        ASSERT_EQ(Buffer().Nr(), "A3") << "B's cursor is not on A3";
        own_ = Buffer();
        switch (c.change) {
            case PlaceChange::kT2SameGroup:
            case PlaceChange::kT2OtherGroup: {
                const uint8_t group = c.change == PlaceChange::kT2SameGroup ? 0 : 1;
                const std::string g = std::to_string(group);
                Other({"delete", "A4", "A3", "create", "T2", "Bonn", g, "T3", "Bonn", g});
                model_.Delete("A4");
                model_.Delete("A3");
                model_.Create(RunsRecord("T2", "T2", "Bonn", group));
                model_.Create(RunsRecord("T3", "T3", "Bonn", group));
                t2Made_ = true;
                break;
            }
            case PlaceChange::kA3Deleted:
                Other({"delete", "A3"});
                model_.Delete("A3");
                break;
            case PlaceChange::kA3Moved: {
                Other({"regroup", "A3", "1"});
                RunsRecord moved = own_;
                moved.bytes[tabletest::kRunsGruppeOffset] = 1;
                model_.Store(moved);
                break;
            }
            case PlaceChange::kA8Deleted:
                Other({"delete", "A8"});
                model_.Delete("A8");
                break;
        }
        ASSERT_EQ(Boxes(), "") << "boxes before B's action";
        situated_ = true;
    }

    // Situate, false (the table closed again) where it did not go through.
    bool Situated(const PlaceCase& c)
    {
        Situate(c);
        if (!situated_)
            Done();
        return situated_;
    }

    // After B's action: nothing held any more, every index in the order the
    // two processes made, T2 as its process made it under A3's former number
    // (which tells that the case ran as meant), no box.
    void ExpectTableAsMade()
    {
        while (DB_IsOneAccessed(nullptr, 1))
            DB_ReleaseRec(1);
        ExpectOrders();
        if (t2Made_)
            ExpectRecord("T2", a3Number_);
        EXPECT_EQ(Boxes(), "") << "boxes after B's action";
    }
    void Done()
    {
        CloseShared();
        t2Made_ = false;
        a3Number_ = 0;
    }

    // A step of B from its cursor, and what it reads there.
    std::string StepAndRead(bool forward)
    {
        forward ? DB_Next(1) : DB_Pred(1);
        if (DB_Status() != 0)
            return "end";
        std::fill(buffer_.begin(), buffer_.end(), 0);
        const int r = DB_Get(0, 3, 1);
        return r == 1 ? Buffer().Nr() : "read " + std::to_string(r);
    }
    // The record stored under A3's former number now: T2 where it took the
    // number, else A3 as the other process left it (none where it went).
    const RunsRecord* UnderA3sNumber() const { return model_.Find(t2Made_ ? "T2" : "A3"); }
    // What of that record B's buffer holds: "read <record>" when it holds the
    // record (or its Nr where that is not A3's), else "nothing read".
    std::string WhatWasRead() const
    {
        const RunsRecord* now = UnderA3sNumber();
        const bool read = now && (Buffer().bytes == now->bytes || (now->Nr() != "A3" && Buffer().Nr() == now->Nr()));
        return read ? "read " + Describe(Buffer()) : "nothing read";
    }
    // A read of B at its cursor: "<result>, <what was read>, <what is held>".
    std::string GetAtCursor(uint8_t lock)
    {
        const int r = DB_Get(lock, 3, 1);
        const std::string read = WhatWasRead();
        return std::to_string(r) + ", " + read + ", " + Held();
    }
    // What a read with lock at the cursor gives where the cursor's entry
    // lasted (A3 as it is stored now, held) and where it went (605, nothing).
    std::string ExpectedLockedGet(const PlaceCase& c) const
    {
        return c.lasts ? "1, read " + Describe(*model_.Find("A3")) + ", holds A3's number"
                       : "605, nothing read, nothing held";
    }
    // The boxes of B's action, when it showed any.
    std::string WithBoxes(std::string got)
    {
        const std::string boxes = Boxes();
        return boxes.empty() ? got : got + " [boxes " + boxes + "]";
    }

    RunsRecord own_{"", "", "", 0};  // B's own copy of A3, as it read it
    bool t2Made_ = false;
    bool situated_ = false;  // Situate went through
};

// B's cursor stood on A3, whose entry went or lasted: two steps on read the
// next two entries after the cursor's place, a step back the one before it,
// each an entry that lasted, in the index's order; the table stays as the two
// processes made it.
TEST_F(CursorPlaceCaseTest, AStepGoesOnFromTheCursorsPlaceToTheNeighbourThatLasted)
{
    for (const PlaceCase& c : kPlaceCases) {
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(CaseName(c) + (forward ? "; next, next" : "; pred"));
            if (!Situated(c))
                continue;
            std::string got = StepAndRead(forward);
            if (forward)
                got += ", " + StepAndRead(true);
            EXPECT_EQ(WithBoxes(got), forward ? c.next : c.pred);
            ExpectTableAsMade();
            Done();
        }
    }
}

// B's change to a record.
RunsRecord Changed(RunsRecord r)
{
    r.SetOrt("Koeln");
    return r;
}

// What B does after reading at its cursor with lock.
enum class AfterLockedGet { kNone, kWrite, kDelete };

// B reads at its cursor, without lock, or with lock and then writes the
// record read with a change or deletes it. Where the cursor's entry went, the
// read finds no record (605, logged in display mode 3), nothing of the record
// now under A3's number reaches B's buffer, nothing is held, and the write or
// delete is refused (509 and 177: no record held); T2, which took A3's
// number, stays as its process made it and every index keeps its order. Where
// the entry lasted, B reads, writes and deletes A3.
TEST_F(CursorPlaceCaseTest, AReadAtACursorWhoseEntryWentFindsNoRecordAndAWriteAfterItIsRefused)
{
    struct Act {
        bool lock;
        AfterLockedGet then;
        const char* name;
    } const acts[] = {{false, AfterLockedGet::kNone, "get"},
                      {true, AfterLockedGet::kWrite, "locked get, write"},
                      {true, AfterLockedGet::kDelete, "locked get, delete"}};
    for (const PlaceCase& c : kPlaceCases) {
        for (const Act& act : acts) {
            SCOPED_TRACE(CaseName(c) + "; " + act.name);
            if (!Situated(c))
                continue;
            std::string got = "get " + GetAtCursor(act.lock);
            std::string expected = "get " + ExpectedLockedGet(c);
            if (!act.lock && c.lasts)
                expected = "get 1, read " + Describe(*model_.Find("A3")) + ", nothing held";
            switch (act.then) {
                case AfterLockedGet::kNone:
                    break;
                case AfterLockedGet::kWrite: {
                    const RunsRecord written = Changed(Buffer());
                    Load(written);
                    got += "; write " + std::to_string(DB_Write(0, 3, 1, 3));
                    expected += c.lasts ? "; write 1" : "; write 0 [boxes 509]";
                    if (c.lasts)
                        model_.Store(written);
                    break;
                }
                case AfterLockedGet::kDelete:
                    got += "; delete " + std::to_string(DB_Delete(1));
                    expected += c.lasts ? "; delete 1" : "; delete 0 [boxes 177]";
                    if (c.lasts)
                        model_.Delete("A3");
                    break;
            }
            EXPECT_EQ(WithBoxes(got), expected);
            ExpectTableAsMade();
            Done();
        }
    }
}

// B locks the record at its cursor (DB_SatzSperre) and then stores its own
// copy of A3 with a change, as a program does that keeps the record it showed.
// Where the cursor's entry went, the lock finds no record (605, told in a box),
// holds nothing and loads nothing of the record now under A3's number, and the
// write is refused (509): T2, which took A3's number, is not replaced. Where
// the entry lasted, the lock holds A3 and the write stores B's change.
TEST_F(CursorPlaceCaseTest, ALockAtACursorWhoseEntryWentHoldsNothingAndTheWriteOfTheOwnRecordIsRefused)
{
    for (const PlaceCase& c : kPlaceCases) {
        SCOPED_TRACE(CaseName(c));
        if (!Situated(c))
            continue;
        const int locked = DB_SatzSperre(1);
        const std::string read = WhatWasRead();
        std::string got = "lock " + std::to_string(locked) + ", " + read + ", " + Held();
        const RunsRecord written = Changed(own_);
        Load(written);
        got += "; write " + std::to_string(DB_Write(0, 3, 1, 3));
        const std::string expected =
            "lock " + ExpectedLockedGet(c) + (c.lasts ? "; write 1" : "; write 0 [boxes 605 509]");
        if (c.lasts)
            model_.Store(written);
        EXPECT_EQ(WithBoxes(got), expected);
        ExpectTableAsMade();
        Done();
    }
}

// A walk along ByGrp over a run of 60 records (group 0), with and without a
// count before it, read with and without lock: after the walk met its 10th
// record, the other process deletes the 11th and the 10th and makes X1 in
// group 0, which takes the 10th's number. The walk meets every record that
// lasted once and X1 once, in the index's order.
TEST_F(CursorPlaceTest, AWalkAlongARunMeetsTheRecordThatTookAFreedNumberOnce)
{
    for (const bool count : {false, true}) {
        for (const bool lock : {false, true}) {
            SCOPED_TRACE(std::string(count ? "count" : "no count") + (lock ? ", locked" : ""));
            OpenShared();
            uint32_t tenth = 0;
            for (int i = 0; i < 60; ++i) {
                char nr[8];
                std::snprintf(nr, sizeof nr, "R%02d", i);
                Create(RunsRecord(nr, nr, "Aachen", 0), i == 9 ? &tenth : nullptr);
            }
            const std::vector<std::string> before = model_.Order(kByGrp);
            UseIndex(kByGrp);
            if (count) {
                ASSERT_EQ(DB_Count(nullptr, 0, 1, 0), 60);
            }
            std::vector<std::string> walked;
            DB_FirstByCode(1);
            while (DB_Status() == 0 && walked.size() < 100) {
                std::fill(buffer_.begin(), buffer_.end(), 0);
                const int r = DB_Get(lock ? 1 : 0, 3, 1);
                walked.push_back(r == 1 ? Describe(Buffer()) : "read " + std::to_string(r));
                if (lock && r == 1)
                    DB_ReleaseRec(1);
                if (walked.size() == 10) {
                    Other({"delete", "R10", "R09", "create", "X1", "Aachen", "0"});
                    model_.Delete("R10");
                    model_.Delete("R09");
                    model_.Create(RunsRecord("X1", "X1", "Aachen", 0));
                }
                DB_Next(1);
            }
            // The ten met first, then the run as it is now from the 11th on.
            std::vector<std::string> expected(before.begin(), before.begin() + 10);
            for (const std::string& name : model_.Order(kByGrp))
                if (std::find(expected.begin(), expected.end(), name) == expected.end())
                    expected.push_back(name);
            EXPECT_EQ(walked, expected);
            EXPECT_EQ(Boxes(), "");
            ExpectOrders();
            ExpectRecord("X1", tenth);
            CloseShared();
        }
    }
}

// The ordinal of B's cursor (DB_GetLastSeekNr) on ByGrp: after a change of
// the other process elsewhere in the table the cursor is found again at its
// place, after steps and after an ordinal of a count alike; where its entry
// went, the ordinal is 0, the cursor reads no record and the next step goes
// on from its place. No box in any case.
TEST_F(CursorPlaceTest, TheOrdinalOfACursorIsFoundAgainAfterAnotherProcessChangedTheTable)
{
    struct Case {
        bool count;                       // placed by DB_Count and DB_GoAndGet(3), else by steps
        std::vector<std::string> change;  // the other process's commands
        int32_t ordinal;                  // B's ordinal then
        int get;                          // DB_Get at the cursor then
        const char* next;                 // the record a step on reads
    };
    const Case cases[] = {
        {false, {"create", "Z1", "Celle", "1"}, 3, 1, "A4"},
        {true, {"create", "Z1", "Celle", "1"}, 3, 1, "A4"},
        {false, {"delete", "A1"}, 2, 1, "A4"},
        {true, {"delete", "A1"}, 2, 1, "A4"},
        {false, {"delete", "A3"}, 0, 605, "A4"},
        {true, {"delete", "A3"}, 0, 605, "A4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.count ? "count, GoAndGet(3)" : "steps") + "; the other process: " + c.change[0] +
                     " " + c.change[1]);
        OpenShared();
        MakeA1ToA8();
        UseIndex(kByGrp);
        if (c.count) {
            ASSERT_EQ(DB_Count(nullptr, 0, 1, 0), 8);
            ASSERT_EQ(DB_GoAndGet(3, false, 3, 1), 1);
        } else {
            DB_FirstByCode(1);
            DB_Next(1);
            DB_Next(1);
            ASSERT_EQ(DB_Get(0, 3, 1), 1);
        }
        ASSERT_EQ(Buffer().Nr(), "A3");
        EXPECT_EQ(DB_GetLastSeekNr(1), 3);
        Other(c.change);
        EXPECT_EQ(DB_GetLastSeekNr(1), c.ordinal);
        std::fill(buffer_.begin(), buffer_.end(), 0);
        EXPECT_EQ(DB_Get(0, 3, 1), c.get);
        DB_Next(1);
        EXPECT_EQ(DB_Status(), 0);
        EXPECT_EQ(DB_Get(0, 3, 1), 1);
        EXPECT_EQ(Buffer().Nr(), c.next);
        EXPECT_EQ(Boxes(), "");
        CloseShared();
    }
}

}  // namespace
