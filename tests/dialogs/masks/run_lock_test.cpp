// Storing a mask's record while another process holds the table: the refused
// write access answers 0 and keeps the record held, and the next save, after
// the other process gave the table up, writes it. The other process is the
// table layer's lock child (tests/helpers/kv_table_lock.cpp) on the same
// folder, with its table "Kunde" (Nr A 10 main key, Ort A 8).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/language/language.h"
#include "dialogs/masks/run_fixture.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "storage/services/storagedialogs.h"
#include "tables/open/open.h"
#include "tables/use/table_child.h"

namespace {

class CancellingWaits : public storage::StorageDialogServices {
public:
    void OpenWaitDialog(int, const std::string&) override { ++opened; }
    bool WaitDialogCancelled() override { return true; }
    int opened = 0;
};

class RunLockTest : public runtest::RunFixture {
protected:
    RunLockTest() : dialogs_(&waits_)
    {
        platform::SetSetting(tables::kSettingMultiUser, "1");
        platform::SystemHooks hooks = platform::DefaultSystemHooks();
        hooks.sleepMs = [](uint32_t) { ::usleep(200); };
        platform::SetSystemHooks(hooks);
        base::LanguagePool_AddText(878, "T878");
    }
    ~RunLockTest() override
    {
        platform::SetSystemHooks(platform::DefaultSystemHooks());
        platform::UnsetSetting(tables::kSettingMultiUser);
    }
    CancellingWaits waits_;
    storage::ScopedStorageDialogServices dialogs_;
};

TEST_F(RunLockTest, ARefusedWriteAccessKeepsTheRecordHeldAndTheNextSaveWrites)
{
    // Opened as the lock child opens it: a local multi-user table.
    DB_Tabelle("Kunde");
    DB_Feld("Nr A 10 HI");
    DB_Feld("Ort A 8");
    kunde_ = deftest::LastTableNr();
    std::vector<uint8_t>& buffer = buffers_.emplace_back(18, 0);
    ASSERT_EQ(DB_Open(buffer.data(), 18, 0, 0, 0, (dir_.str() + "/").c_str(), 1, 0, 0, 0, 0, 0, CallCodeRec(0)),
              tables::kOpenDone);
    opened_.push_back(kunde_);
    ASSERT_EQ(Tab(kunde_).file.multiUser, 1);
    Make(kunde_, {"7", "Alt"});
    CMaske mask;
    ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, kunde_, 4711, 2), 1);
    mask.DB_MFeldByName("Kunde->Nr", 1000);
    mask.DB_MFeldByName("Kunde->Ort", 1001);
    mask.editKind = 4;
    TypeKey("7");
    ASSERT_EQ(mask.DB_Edit(false), 1);
    ASSERT_EQ(mask.recordHeld, 1);
    Put(kunde_, 1, "Neu");

    tabletest::TableChild child({dir_.str(), "write", "0"});
    ASSERT_TRUE(child.WaitReady());
    uint8_t cancelled = 0;
    EXPECT_EQ(mask.SaveRecord(false, &cancelled, 0), 0);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(mask.recordHeld, 1) << "still held: the next save tries again";
    EXPECT_EQ(mask.searchState, 0);
    EXPECT_GE(waits_.opened, 1);
    EXPECT_EQ(Text(kunde_, 1), "Neu") << "the input stays";

    ASSERT_EQ(child.Finish(), 0);
    EXPECT_EQ(mask.SaveRecord(false, &cancelled, 0), 1);
    EXPECT_EQ(mask.recordHeld, 0);
    EXPECT_EQ(Stored("7")[1], "Neu");
}

}  // namespace
