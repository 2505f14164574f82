// Steps along an index from where a count or a position by ordinal put the
// cursor, on unique indexes and on indexes with the counter flag (whose stored
// keys end in a running number that a key built from the record lacks): each
// step lands on the index neighbour of the record the cursor stands on. And a
// walk along an index with the counter flag after a count, while another
// process deletes or creates records of the walk's key run, meets each record
// once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "helpers/runs_table.h"
#include "platform/settings.h"
#include "storage/dictionary/catalogue_fixture.h"
#include "support/child.h"
#include "support/scoped_env.h"
#include "support/scripted_boxes.h"
#include "support/tempdir.h"
#include "tables/definition/definition_support.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/engine_reset.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/write/write.h"
#include "ui/boxes/message_box.h"

namespace {

using tabletest::RunsRecord;

class CursorStepsTest : public dicttest::CatalogueFixture {
protected:
    CursorStepsTest() : runtime_("XDG_RUNTIME_DIR", runtimeDir_.str().c_str())
    {
        ::chmod(runtimeDir_.str().c_str(), 0700);
        tables::ResetOpenState();
        tables::ResetRecordInterface();
    }
    ~CursorStepsTest() override
    {
        tabletest::CloseAllTables();
        tabletest::ResetEngine();
        platform::UnsetSetting(tables::kSettingMultiUser);
    }

    void Open(bool multiUser, const std::string& folder)
    {
        if (multiUser)
            platform::SetSetting(tables::kSettingMultiUser, "1");
        buffer_.assign(tabletest::kRunsRecordSize, 0);
        ASSERT_TRUE(tabletest::OpenRunsTable(buffer_, folder));
        ASSERT_EQ(deftest::LastTable().file.multiUser, multiUser ? 1 : 0);
    }
    void Create(const RunsRecord& r)
    {
        std::copy(r.bytes.begin(), r.bytes.end(), buffer_.begin());
        ASSERT_EQ(DB_Create(3, nullptr, 1), 1) << r.Nr();
    }
    std::string Nr() const { return RunsRecord(buffer_).Nr(); }
    static void UseIndex(uint8_t index) { storage::Dict().currentIndex = index; }

    // The records' names in the order of `index`, walked from its first entry
    // without a count.
    std::vector<std::string> Order(uint8_t index)
    {
        UseIndex(index);
        std::vector<std::string> names;
        DB_FirstByCode(1);
        while (DB_Status() == 0 && DB_Get(0, 0, 1) == 1) {
            names.push_back(Nr());
            DB_Next(1);
        }
        return names;
    }

    kvtest::TempDir dir_, runtimeDir_;
    kvtest::ScopedEnv runtime_;
    std::vector<uint8_t> buffer_;
};

// 40 records: Code unique, Ort in four towns (runs of ten) and Gruppe 0 to 2
// (runs of 13 and 14), in an order that is no index's.
std::vector<RunsRecord> FortyRecords()
{
    const char* const towns[] = {"Bonn", "Aue", "Celle", "Bremen"};
    std::vector<RunsRecord> records;
    for (int i = 0; i < 40; ++i) {
        const int j = (i * 17) % 40;
        char nr[8], code[8];
        std::snprintf(nr, sizeof nr, "N%02d", j);
        std::snprintf(code, sizeof code, "C%02d", (j * 7) % 40);
        records.emplace_back(nr, code, towns[j % 4], uint8_t(j % 3));
    }
    return records;
}

// For every index, two unique and two with the counter flag; after a count of
// all records and after a count of those of Gruppe 1: from the count's own
// place and from every ordinal (read with and without lock), a step on or back
// reads the record next to it in the index's order, or reports the end.
TEST_F(CursorStepsTest, AStepAfterACountOrAnOrdinalLandsOnTheIndexNeighbour)
{
    Open(false, dir_.str());
    for (const RunsRecord& r : FortyRecords())
        Create(r);
    const char* const indexNames[] = {"Nr (unique)", "Code (unique)", "Ort (counter)", "Gruppe (counter)"};
    std::vector<std::vector<std::string>> orders;
    for (uint8_t index = 0; index < 4; ++index) {
        orders.push_back(Order(index));
        ASSERT_EQ(orders.back().size(), 40u) << indexNames[index];
    }
    struct Count {
        const char* field;
        int32_t expected;
    } const counts[] = {{nullptr, 40}, {"Gruppe", 13}};
    int steps = 0;
    std::vector<std::string> wrong;
    for (uint8_t index = 0; index < 4; ++index) {
        const std::vector<std::string>& order = orders[index];
        UseIndex(index);
        for (const Count& count : counts) {
            for (int32_t ordinal = 0; ordinal <= count.expected; ++ordinal) {
                for (const bool lock : {false, true}) {
                    for (const bool forward : {true, false}) {
                        // Ordinal 0: the count's own place, nothing read there.
                        if (ordinal == 0 && lock)
                            continue;
                        ASSERT_EQ(DB_Count(count.field, 1, 1, 1), count.expected) << indexNames[index];
                        std::string at;
                        if (ordinal == 0) {
                            ASSERT_EQ(DB_GoAndGet(1, false, 0, 1), 1);
                            at = Nr();
                            ASSERT_EQ(DB_Count(count.field, 1, 1, 1), count.expected);
                        } else {
                            ASSERT_EQ(DB_GoAndGet(ordinal, lock, 0, 1), 1) << indexNames[index] << " " << ordinal;
                            at = Nr();
                        }
                        const auto place = std::find(order.begin(), order.end(), at);
                        ASSERT_NE(place, order.end()) << at;
                        std::string expected = "end";
                        if (forward && place + 1 != order.end())
                            expected = *(place + 1);
                        else if (!forward && place != order.begin())
                            expected = *(place - 1);
                        forward ? DB_Next(1) : DB_Pred(1);
                        std::string got = "end";
                        if (DB_Status() == 0) {
                            std::fill(buffer_.begin(), buffer_.end(), 0);
                            got = DB_Get(0, 0, 1) == 1 ? Nr() : "no record";
                        }
                        if (lock)
                            DB_ReleaseRec(1);
                        ++steps;
                        if (got != expected)
                            wrong.push_back(std::string(indexNames[index]) + ", count " +
                                            (count.field ? count.field : "all") + ", ordinal " +
                                            std::to_string(ordinal) + (lock ? " locked" : "") + ": " +
                                            (forward ? "next" : "previous") + " of " + at + " read " + got +
                                            " instead of " + expected);
                    }
                }
            }
        }
    }
    EXPECT_EQ(steps, 4 * (40 * 4 + 2 + 13 * 4 + 2));
    std::string text;
    for (size_t i = 0; i < wrong.size() && i < 12; ++i)
        text += wrong[i] + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << steps << " steps went astray, among them:\n" << text;
}

// A walk along Ort (an index with the counter flag) of a table that several
// processes open: after it met ten records of the run "Aachen", another process
// deletes three of them or creates three more in that run. The walk meets every
// record that lasted once and each new one at most once, with and without a
// count of the index before it, read with and without lock.
TEST_F(CursorStepsTest, AWalkAlongARunMeetsEachRecordOnceWhileAnotherProcessChangesTheRun)
{
    struct Case {
        bool count;
        bool lock;
        bool create;  // else delete
    };
    std::vector<Case> cases;
    for (const bool count : {true, false})
        for (const bool lock : {false, true})
            for (const bool create : {false, true})
                cases.push_back({count, lock, create});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.count ? "count" : "no count") + (c.lock ? ", locked" : "") +
                     (c.create ? ", creates" : ", deletes"));
        kvtest::TempDir dir;
        Open(true, dir.str());
        // 60 records, 40 in "Aachen" (walked first) and 20 in "Berlin".
        std::set<std::string> lasting;
        for (int i = 0; i < 60; ++i) {
            char nr[8];
            std::snprintf(nr, sizeof nr, "R%02d", i);
            Create(RunsRecord(nr, nr, i % 3 == 2 ? "Berlin" : "Aachen", uint8_t(i % 3)));
            lasting.insert(nr);
        }
        UseIndex(2);
        if (c.count) {
            ASSERT_EQ(DB_Count(nullptr, 0, 1, 0), 60);
        }
        std::map<std::string, int> met;
        std::vector<std::string> order, changed;
        DB_FirstByCode(1);
        while (DB_Status() == 0) {
            std::fill(buffer_.begin(), buffer_.end(), 0);
            ASSERT_EQ(DB_Get(c.lock ? 1 : 0, 0, 1), 1) << "after " << order.size();
            order.push_back(Nr());
            ++met[Nr()];
            if (c.lock)
                DB_ReleaseRec(1);
            if (order.size() == 10) {
                std::vector<std::string> args = {std::string(KV_HELPER_DIR) + "/kv_table_runs", dir.str()};
                if (c.create) {
                    args.push_back("create");
                    changed = {"X1", "X2", "X3"};
                    for (const std::string& name : changed)
                        args.insert(args.end(), {name, "Aachen", "0"});
                } else {
                    args.push_back("delete");
                    changed = {order[2], order[5], order[8]};
                    args.insert(args.end(), changed.begin(), changed.end());
                    for (const std::string& name : changed)
                        lasting.erase(name);
                }
                kvtest::PipedChild child(args);
                EXPECT_TRUE(child.WaitReady());
                EXPECT_EQ(child.Finish(), 0);
            }
            DB_Next(1);
            ASSERT_LT(order.size(), 100u) << "the walk does not end";
        }
        std::string twice;
        for (const auto& [name, times] : met)
            if (times > 1)
                twice += " " + name;
        EXPECT_EQ(twice, "") << "met more than once";
        for (const std::string& name : lasting)
            EXPECT_EQ(met[name], 1) << name << " not met";
        if (c.create) {
            for (const std::string& name : changed)
                EXPECT_EQ(met[name], 1) << name << ", created in the run ahead of the walk, not met";
        }
        // The walk kept the index's order.
        const std::vector<std::string> now = Order(2);
        std::vector<std::string> expected;
        for (const std::string& name : now)
            if (met.count(name))
                expected.push_back(name);
        std::vector<std::string> walked;
        for (const std::string& name : order)
            if (std::find(now.begin(), now.end(), name) != now.end())
                walked.push_back(name);
        EXPECT_EQ(walked, expected);
        tabletest::CloseAllTables();
        tabletest::ResetEngine();
    }
}

// The record under the cursor is deleted by another process: a lock of the
// record at the cursor finds none and says so (605), and nothing is held that
// a write could take for it.
TEST_F(CursorStepsTest, ALockAtACursorWhoseRecordWasDeletedHoldsNothing)
{
    Open(true, dir_.str());
    for (const char* nr : {"A1", "A2", "A3"})
        Create(RunsRecord(nr, nr, "Bonn", 0));
    UseIndex(0);
    const std::vector<uint8_t> a2 = RunsRecord("A2", "", "", 0).bytes;
    std::copy(a2.begin(), a2.end(), buffer_.begin());
    ASSERT_EQ(DB_Read(0, 0, 1, 1), 1);
    {
        kvtest::PipedChild child({std::string(KV_HELPER_DIR) + "/kv_table_runs", dir_.str(), "delete", "A2"});
        EXPECT_TRUE(child.WaitReady());
        EXPECT_EQ(child.Finish(), 0);
    }
    ScriptedBoxes boxes;
    boxes.ExpectContaining("ERROR(00605)", ui::IDOK);
    EXPECT_EQ(DB_SatzSperre(1), 605);
    boxes.Verify();
    EXPECT_FALSE(DB_IsOneAccessed(nullptr, 1));
}

// After a count on an index with the counter flag: the record at ordinal 10,
// the last of its town, read with lock, the cursor moved on by a step into the
// next town's run; a read of the held record
// (DB_GetLastAccessed, as a lock of the record at the cursor makes it) leaves
// the cursor on its record with its key, and the next step goes on from there.
TEST_F(CursorStepsTest, AReadOfTheHeldRecordLeavesTheCursorWhereItIs)
{
    Open(false, dir_.str());
    for (const RunsRecord& r : FortyRecords())
        Create(r);
    const std::vector<std::string> order = Order(2);
    ASSERT_EQ(DB_Count(nullptr, 0, 1, 0), 40);
    ASSERT_EQ(DB_GoAndGet(10, true, 0, 1), 1);
    const std::string held = Nr();
    EXPECT_EQ(held, order[9]);
    DB_Next(1);
    ASSERT_EQ(DB_Get(0, 0, 1), 1);
    EXPECT_EQ(Nr(), order[10]);
    ASSERT_EQ(DB_GetLastAccessed(1), 1);
    EXPECT_EQ(Nr(), held);
    DB_Next(1);
    ASSERT_EQ(DB_Get(0, 0, 1), 1);
    EXPECT_EQ(Nr(), order[11]);
    DB_ReleaseRec(1);
}

}  // namespace
