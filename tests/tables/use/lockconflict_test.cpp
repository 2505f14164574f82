// Lock conflicts between two processes on local multi-user tables: a child
// program (tests/helpers/kv_table_lock.cpp) holds a record lock or a table's
// write access on the same folder while this process works; and two writers
// killed at random points lose no batch they reported committed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/memory/memmanager.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue_fixture.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/records/recordstate.h"
#include "storage/services/storagedialogs.h"
#include "support/campaign_size.h"
#include "support/tempdir.h"
#include "tables/definition/definition_support.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/engine_reset.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/use/table_child.h"
#include "tables/use/use.h"
#include "ui/boxes/message_box.h"

extern PtrRec DBI_MainBuffer;
extern PtrRec DBI_GlobalBlock;

namespace {

constexpr uint32_t kLockRecordSize = 18;  // Nr A 10, Ort A 8

// Boxes: each is kept; a question runs the test's action first and is then
// answered with the test's answer.
class Boxes : public ui::MessageBoxBackend {
public:
    Boxes() : previous_(ui::SetMessageBoxBackend(this)) {}
    ~Boxes() override { ui::SetMessageBoxBackend(previous_); }
    int Show(const ui::BoxRequest& request) override
    {
        texts.emplace_back(request.text);
        if (onBox)
            onBox();
        return answer;
    }
    std::vector<std::string> texts;
    std::function<void()> onBox;
    int answer = ui::IDNO;

private:
    ui::MessageBoxBackend* previous_;
};

// The wait dialogs of the region-lock waits: each opening is kept and runs the
// test's action; cancelled when the test says so.
class WaitDialogs : public storage::StorageDialogServices {
public:
    void OpenWaitDialog(int id, const std::string&) override
    {
        opened.push_back(id);
        if (onOpen)
            onOpen();
    }
    bool WaitDialogCancelled() override { return cancel; }
    std::vector<int> opened;
    std::function<void()> onOpen;
    bool cancel = false;
};

class LockConflictTest : public dicttest::CatalogueFixture {
protected:
    LockConflictTest() : dialogs_(&waits_)
    {
        platform::SetSetting(tables::kSettingMultiUser, "1");
        // The region-lock waits pause briefly instead of hundreds of milliseconds.
        platform::SystemHooks hooks = platform::DefaultSystemHooks();
        hooks.sleepMs = [](uint32_t) { ::usleep(200); };
        platform::SetSystemHooks(hooks);
        tables::ResetOpenState();
        tables::ResetUseState();
        tables::ResetRecordInterface();
        for (const char* name : {"Kunde", "Freund1", "Freund2", "Freund3"}) {
            DB_Tabelle(name);
            DB_Feld("Nr A 10 HI");
            DB_Feld("Ort A 8");
            buffers_.emplace_back(kLockRecordSize, 0);
            EXPECT_EQ(DB_Open(buffers_.back().data(), kLockRecordSize, 0, 0, 0, (dir_.str() + "/").c_str(), 1, 0, 0, 0,
                              0, 0, CallCodeRec(0)),
                      tables::kOpenDone);
            EXPECT_EQ(deftest::LastTable().file.multiUser, 1);
        }
        const std::vector<uint8_t> r = Rec("7", "Ort");
        EXPECT_EQ(Index_Create(Tab(0).file, r.data(), kLockRecordSize, nullptr, false, CallCodeRec(0)), 1);
        DB_UseNr(0, 0, 1);
    }
    ~LockConflictTest() override
    {
        tabletest::CloseAllTables();
        tabletest::ResetEngine();
        platform::SetSystemHooks(platform::DefaultSystemHooks());
        platform::UnsetSetting(tables::kSettingMultiUser);
    }
    static std::vector<uint8_t> Rec(const std::string& nr, const std::string& ort)
    {
        std::vector<uint8_t> r(kLockRecordSize, 0);
        std::memcpy(r.data(), nr.data(), nr.size());
        std::memcpy(r.data() + 10, ort.data(), ort.size());
        return r;
    }
    // DB_Read of record nr of Kunde with lock in the display mode.
    int ReadLocked(const std::string& nr, int mode)
    {
        DB_UseNr(0, 0, 1);
        const std::vector<uint8_t> r = Rec(nr, "");
        std::copy(r.begin(), r.end(), buffers_[0].begin());
        return DB_Read(1, mode, 1);
    }
    std::string Ort() const
    {
        const char* p = reinterpret_cast<const char*>(buffers_[0].data() + 10);
        return std::string(p, strnlen(p, 8));
    }
    static int32_t Level(uint16_t table) { return Tab(table).file.accessLevel; }

    kvtest::TempDir dir_;
    std::vector<std::vector<uint8_t>> buffers_;
    WaitDialogs waits_;
    storage::ScopedStorageDialogServices dialogs_;
};

TEST_F(LockConflictTest, RecordLockedByAnotherProcessIsRefusedUntilItsRelease)
{
    tabletest::TableChild child({dir_.str(), "record", "7"});
    ASSERT_TRUE(child.WaitReady());
    Boxes boxes;
    // Display modes that do not ask: the conflict comes back as 2 at once.
    EXPECT_EQ(ReadLocked("7", 1), 2);
    EXPECT_EQ(ReadLocked("7", 3), 2);
    EXPECT_TRUE(boxes.texts.empty());
    // Mode 0 asks whether to try again: No gives the conflict back.
    EXPECT_EQ(ReadLocked("7", 0), 2);
    ASSERT_EQ(boxes.texts.size(), 1u);
    const std::string question = boxes.texts[0];
    // Yes after the other process gave the record up reads it with its lock.
    boxes.onBox = [&] { EXPECT_EQ(child.Finish(), 0); };
    boxes.answer = ui::IDYES;
    EXPECT_EQ(ReadLocked("7", 0), 1);
    EXPECT_EQ(Ort(), "Ort");
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(boxes.texts[1], question);
    uint8_t index = 9;
    EXPECT_TRUE(DB_IsOneAccessed(&index, 1));
    Index_SatzFreigabe(Tab(0).file, CallCodeRec(0));
}

TEST_F(LockConflictTest, TableWrittenByAnotherProcessIsReadAfterItsRelease)
{
    tabletest::TableChild child({dir_.str(), "write", "0"});
    ASSERT_TRUE(child.WaitReady());
    // The read waits for the shared slot; the wait dialog opens, and while it
    // is open the other process gives the table up.
    waits_.onOpen = [&] { EXPECT_EQ(child.Finish(), 0); };
    DB_UseNr(0, 0, 1);
    const std::vector<uint8_t> r = Rec("7", "");
    std::copy(r.begin(), r.end(), buffers_[0].begin());
    EXPECT_EQ(DB_Read(0, 0, 1), 1);
    EXPECT_EQ(Ort(), "Ort");
    EXPECT_EQ(waits_.opened, std::vector<int>{storage::kWaitDialogShared});
}

// A group request refused because another process holds one friend table:
// the 55-friend performance form takes the own table alone and says so (no
// friend is a member of a group, none holds an access); the write form gives
// false and takes nothing.
TEST_F(LockConflictTest, RefusedGroupLockIsReportedPartial)
{
    tabletest::TableChild child({dir_.str(), "write", "2"});
    ASSERT_TRUE(child.WaitReady());
    waits_.cancel = true;
    struct Case {
        bool write;
        bool result;
        int32_t ownLevel;
        const char* why;
    } cases[] = {
        {false, true, storage::kLevelPerformance, "performance: the own table alone"},
        {true, false, storage::kLevelNone, "write: nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DB_UseObj f1 = DB_UseObj::DB_UseObj_Nr(1, 11);
        DB_UseObj f2 = DB_UseObj::DB_UseObj_Nr(2, 12);
        DB_UseObj f3 = DB_UseObj::DB_UseObj_Nr(3, 13);
        DB_UseObj* const friends[] = {&f1, &f2, &f3};
        {
            DB_UseObj a = DB_UseObj::DB_UseObj_Nr(0, 10);
            const bool ok = c.write ? a.WLockWithFriends55(friends, 3) : a.PerformanceLockWithFriends55(friends, 3);
            EXPECT_EQ(ok, c.result);
            EXPECT_EQ(a.friendCount(), 0u);
            EXPECT_EQ(Level(0), c.ownLevel);
            for (uint16_t t : {1, 2, 3})
                EXPECT_EQ(Level(t), storage::kLevelNone) << t;
            for (const DB_UseObj* f : friends)
                EXPECT_FALSE(f->groupMember());
        }
        EXPECT_EQ(Level(0), storage::kLevelNone);
    }
    EXPECT_FALSE(waits_.opened.empty());
    EXPECT_EQ(child.Finish(), 0);
}

// Two processes commit batches of three records each through use objects with
// a transaction; at a random point both are killed, or one is and the other
// works on to its end, several rounds in a row.
// Afterwards every batch is whole or absent, every batch a worker reported
// committed is there, and the index holds exactly the data file's records.
// KV_TABLE_KILL_ROUNDS sets the number of rounds (default 3) and
// KV_TABLE_KILL_VARIANT the random start (default: from the clock, printed).
TEST_F(LockConflictTest, WritersKilledAtRandomPointsLoseNoCommittedBatch)
{
    const int rounds = int(kvtest::CampaignCount("KV_TABLE_KILL_ROUNDS", 3, 3));
    const char* variantText = std::getenv("KV_TABLE_KILL_VARIANT");
    const uint32_t variant = variantText ? uint32_t(std::strtoul(variantText, nullptr, 10))
                                         : uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
    std::printf("random start %u, %d rounds\n", variant, rounds);
    std::mt19937 random(variant);

    DB_UseNr(0, 0, 1);
    const uint32_t housekeeping = DB_CountSimple(1) - 1;  // the file's own records beside "7"
    while (storage::Dict().DBI_AnzahlTabellen > 0) {
        storage::Dict().DBI_AktTabelle = deftest::LastTableNr();
        DB_Close(CallCodeRec(0));
    }
    const std::string log = dir_.str() + "/committed.log";
    int next = 0;  // worker numbers are never reused, so every key is new
    for (int round = 0; round < rounds; ++round) {
        const bool last = round + 1 == rounds;
        std::vector<std::unique_ptr<tabletest::TableChild>> workers;
        for (int w = 0; w < 2; ++w)
            workers.push_back(std::make_unique<tabletest::TableChild>(
                std::vector<std::string>{dir_.str(), "work", last ? "5" : "200", log, std::to_string(next++)}));
        if (last) {
            for (auto& c : workers)
                EXPECT_EQ(c->Finish(), 0);  // the last round runs to its end
        } else if (random() % 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 400));
            for (auto& c : workers)
                c->Kill();
        } else {
            // One dies, the other works on to its end past the remains.
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 400));
            workers[0]->Kill();
            EXPECT_EQ(workers[1]->Finish(), 0) << "round " << round;
        }
    }

    // A new open: journals of unfinished commits are copied back, torn
    // indexes rebuilt.
    buffers_.clear();
    buffers_.reserve(4);
    for (const char* name : {"Kunde", "Freund1", "Freund2", "Freund3"}) {
        DB_Tabelle(name);
        DB_Feld("Nr A 10 HI");
        DB_Feld("Ort A 8");
        buffers_.emplace_back(kLockRecordSize, 0);
        ASSERT_EQ(DB_Open(buffers_.back().data(), kLockRecordSize, 0, 0, 0, (dir_.str() + "/").c_str(), 1, 0, 0, 0, 0,
                          0, CallCodeRec(0)),
                  tables::kOpenDone);
    }
    Boxes boxes;  // any box (a damaged record, a failed read) is a finding
    std::set<std::string> keys;
    std::map<std::string, int> batches;
    DB_UseNr(0, 0, 1);
    DB_FirstByCode(1);
    if (DB_Status() == 0 && DB_Get(0, 3, 1, 1) == 1) {
        do {
            const char* p = reinterpret_cast<const char*>(buffers_[0].data());
            const std::string key(p, strnlen(p, 10));
            EXPECT_TRUE(keys.insert(key).second) << key << " twice in the index";
            if (key != "7")
                ++batches[key.substr(0, key.rfind('-'))];
        } while (DB_NextGet(3, 1, 1) == 1);
    }
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    EXPECT_TRUE(keys.count("7"));
    for (const auto& [batch, n] : batches)
        EXPECT_EQ(n, 3) << batch << " is partly there";
    std::ifstream in(log);
    std::string mark, batch;
    int committed = 0;
    while (in >> mark >> batch) {
        ++committed;
        EXPECT_EQ(batches.count(batch) ? batches[batch] : 0, 3) << batch << " was reported committed";
    }
    EXPECT_GT(committed, 0);
    EXPECT_EQ(DB_CountSimple(1) - housekeeping, keys.size());
    std::printf("%d batches reported committed, %zu batches found\n", committed, batches.size());
}

}  // namespace
