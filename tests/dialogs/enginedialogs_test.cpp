// The engine's windows as a user meets them, offscreen: a table's file-region
// lock held by another process opens wait dialog 32168 with the wait cursor and
// a Cancel button, and a click on Cancel gives the wait up; the server check and
// the transfer progress show what they are given; the delete of a record that
// other tables refer to shows the dependency-check window while it looks.
#include "dialogs/enginedialogs.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "base/messages/message.h"
#include "platform/clock.h"
#include "platform/file_child.h"
#include "platform/files/file.h"
#include "storage/locks/regionlock.h"
#include "support/tempdir.h"
#include "support/widget_access.h"
#include "tables/special/special.h"
#include "tables/write/write_fixture.h"
#include "ui/app/message_pump.h"
#include "ui/controls/pages.h"

using namespace dialogs;

namespace {

// The Qt pump that looks at the storage wait dialog on every pass, as the user
// would: it notes what the dialog shows and clicks its Cancel button.
class CancellingPump : public ui::MessagePump {
public:
    // The pump replaces the current one for its lifetime and puts the previous one back when
    // destroyed. It is declared after the services it watches, so it is destroyed first.
    explicit CancellingPump(StorageWaitDialogs& d) : dialogs_(d) { before_ = ui::SetMessagePump(this); }
    ~CancellingPump() override { ui::SetMessagePump(before_); }

    bool Pump(uint8_t* dispatched) override
    {
        // The real Qt pump runs first, so the dialog is up to date before it is inspected. After
        // the click, the pump only forwards.
        const bool ok = qt_.Pump(dispatched);
        CWartenDlg* dlg = dialogs_.WaitDialog();
        if (dlg == nullptr || clicked)
            return ok;
        ++passesWithDialog;
        templateId = dlg->TemplateId();
        text = dlg->GetItemText(kWaitTextLine);
        cursorOn = Messages().waitCursorBusy != 0;
        ui::Control* cancel = dlg->Item(kWaitCancel);
        cancelText = cancel->Text();
        // The dialog is looked at on every pass and clicked only from the third pass on, once
        // Cancel is visible and enabled. The recorded values are the ones from the pass that
        // clicked.
        if (passesWithDialog >= 3 && cancel->IsVisible() && cancel->IsEnabled()) {
            static_cast<QAbstractButton*>(ui::WidgetForTests(*cancel))->click();
            clicked = true;
        }
        return ok;
    }

    int passesWithDialog = 0;
    int templateId = 0;
    std::string text, cancelText;
    bool cursorOn = false;
    bool clicked = false;

private:
    StorageWaitDialogs& dialogs_;
    ui::QtMessagePump qt_;
    ui::MessagePump* before_ = nullptr;
};

class EngineDialogs : public ::testing::Test {
protected:
    EngineDialogs()
    {
        ResetWaitDialogGlobals();
        // The lock waits sleep on the virtual clock.
        platform::SystemHooks hooks = platform::DefaultSystemHooks();
        // Pauses only add to sleptMs instead of sleeping, so the lock's retries cost no time and
        // their total can be checked.
        hooks.sleepMs = [this](uint32_t ms) { sleptMs += ms; };
        platform::SetSystemHooks(hooks);
    }
    ~EngineDialogs() override
    {
        platform::ResetSystemHooks();
        ResetWaitDialogGlobals();
    }

    std::atomic<uint64_t> sleptMs{0};
};

TEST_F(EngineDialogs, ALockHeldByAnotherProcessShowsDialog32168AndCancelGivesTheWaitUp)
{
    kvtest::TempDir dir;
    const std::string path = dir.str() + "/KUNDEN.DTA";
    // The file is shared for reading and writing so the child process can open it too.
    platform::FileHandle file =
        platform::CreateFile(path, platform::kFileRead | platform::kFileWrite,
                             platform::kShareRead | platform::kShareWrite, platform::kOpenAlways, 0);
    ASSERT_NE(file, platform::kInvalidFileHandle);
    // The child process holds the exclusive range. WaitReady makes sure the lock is held before
    // the wait starts.
    kvtest::FileChild holder({"hold-lock", path, kvtest::ToHex(storage::kRegionExclusiveStart),
                              kvtest::ToHex(storage::kRegionExclusiveLength)});
    ASSERT_TRUE(holder.WaitReady());

    StorageWaitDialogs services;
    storage::ScopedStorageDialogServices installed(&services);
    CancellingPump pump(services);
    // With kGiveUpNever only a cancel ends the wait, and the result is kRegionGivenUp.
    const int result = FileSub_SperreExklusiv(file, "KUNDEN", path.c_str(), storage::kGiveUpNever);

    EXPECT_EQ(result, storage::kRegionGivenUp);
    EXPECT_TRUE(pump.clicked);
    EXPECT_EQ(pump.templateId, kDlgWaitExclusive);
    EXPECT_EQ(pump.text, LockWaitText(kDlgWaitExclusive, path));
    EXPECT_NE(pump.text.find("(Fehlercode: 3)"), std::string::npos);
    EXPECT_NE(pump.text.find("Bitte haben Sie etwas Geduld."), std::string::npos);
    EXPECT_EQ(pump.cancelText, "Abbruch");
    EXPECT_TRUE(pump.cursorOn);
    // The 40 tries before the dialog waited half a second each.
    EXPECT_GE(sleptMs.load(), uint64_t(storage::kExclusiveTries - 1) * storage::kExclusivePauseMs);
    // Given up: the dialog is closed, the cursor off, the other process's lock stands.
    EXPECT_EQ(services.WaitDialog(), nullptr);
    EXPECT_EQ(Messages().waitCursorBusy, 0);
    EXPECT_EQ(CWartenDlg::Current(), nullptr);
    // The child still holds the range, so this process cannot lock it.
    EXPECT_FALSE(platform::LockFile(file, storage::kRegionExclusiveStart, storage::kRegionExclusiveLength));

    // Once the other process lets go, the same wait takes the range at once.
    EXPECT_EQ(holder.Finish(), 0);
    EXPECT_EQ(FileSub_SperreExklusiv(file, "KUNDEN", path.c_str(), storage::kGiveUpNever), storage::kRegionTaken);
    FileSub_FreigabeExklusiv(file);
    platform::CloseFile(file);
}

TEST_F(EngineDialogs, TheGuardAndSlotWaitsReadErrorCodeOne)
{
    for (int id : {kDlgWaitGuardByte, kDlgWaitSharedSlot}) {
        SCOPED_TRACE(id);
        StorageWaitDialogs services;
        // These waits are opened directly, with no lock involved. The path goes on its own line,
        // and the error code is 1.
        services.OpenWaitDialog(id, "S:\\DATEN\\KUNDEN.DTA");
        ASSERT_NE(services.WaitDialog(), nullptr);
        EXPECT_EQ(services.WaitDialog()->TemplateId(), id);
        const std::string text = services.WaitDialog()->GetItemText(kWaitTextLine);
        EXPECT_EQ(text,
                  "Die Datei:\nS:\\DATEN\\KUNDEN.DTA\nwird zur Zeit von einem anderen Benutzer verwendet.\n\n"
                  "(Fehlercode: 1)\n\nBitte haben Sie etwas Geduld.");
        // No click has happened, so the dialog is not cancelled.
        EXPECT_FALSE(services.WaitDialogCancelled());
        services.CloseWaitDialog();
        EXPECT_EQ(services.WaitDialog(), nullptr);
    }
}

TEST_F(EngineDialogs, TheServerCheckNamesTheTableAndOffersNoCancel)
{
    StorageWaitDialogs services;
    services.OpenWaitDialog(kDlgWaitRepair, "KUNDEN.DTA");
    ASSERT_NE(services.WaitDialog(), nullptr);
    EXPECT_EQ(services.WaitDialog()->TemplateId(), kDlgWaitRepair);
    // The repair wait's text line holds only the table name, and its Cancel button is hidden.
    EXPECT_EQ(services.WaitDialog()->GetItemText(kWaitTextLine), "KUNDEN.DTA");
    EXPECT_FALSE(services.WaitDialog()->Item(kWaitCancel)->IsVisible());
    // The two stations of the server's answer on lines 1390 and 1391.
    EXPECT_EQ(services.WaitDialog()->GetItemText(kWaitStation1), "");
    services.SetWaitDialogStations("Rechner 3: KASSE", "Benutzer 12: Müller");
    EXPECT_EQ(services.WaitDialog()->GetItemText(kWaitStation1), "Rechner 3: KASSE");
    EXPECT_EQ(services.WaitDialog()->GetItemText(kWaitStation2), "Benutzer 12: Müller");
    EXPECT_TRUE(services.WaitDialog()->Item(kWaitStation2)->IsVisible());
    services.CloseWaitDialog();
    // Without an open dialog nothing happens.
    services.SetWaitDialogStations("Rechner 3: KASSE", "");
    EXPECT_EQ(services.WaitDialog(), nullptr);
}

TEST_F(EngineDialogs, TransferProgressFollowsTheBytes)
{
    struct Case {
        int id;
        const char* text;
    };
    for (const Case c :
         {Case{kDlgWaitLoading, "Daten werden geladen..."}, Case{kDlgWaitSending, "Daten werden übertragen..."}}) {
        SCOPED_TRACE(c.id);
        StorageWaitDialogs services;
        services.OpenProgressDialog(c.id, 30'000'000);
        CWartenDlg* dlg = services.ProgressDialog();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->GetItemText(kWaitTextLine), c.text);
        // The advances add up: 3 x 10,000,000 reaches 30,000,000, the range given at opening, so
        // the bar ends full.
        for (int i = 0; i < 3; ++i)
            services.AdvanceProgress(10'000'000);
        EXPECT_EQ(dlg->Item<ui::ProgressBar>(kWaitProgressBar)->RangeHigh(), 30'000'000);
        EXPECT_EQ(dlg->Item<ui::ProgressBar>(kWaitProgressBar)->Pos(), 30'000'000);
        services.CloseProgressDialog();
        EXPECT_EQ(services.ProgressDialog(), nullptr);
    }
}

// The dependency check of a delete, on the four tables of the special-delete
// tests: "Kunde" referred to by "Auftrag", "Notiz" (IMMERDEL) and "Protokoll".
class WatchedSpecialWait : public SpecialWaitDialogs {
public:
    void ShowWaitWindow() override
    {
        // Each override runs the base first, then records what the user would see.
        SpecialWaitDialogs::ShowWaitWindow();
        ++shown;
        CSpecialWaitDlg* w = Window();
        visible = w != nullptr && w->IsWindow() && w->IsVisible();
        if (w != nullptr) {
            text = w->GetItemText(kSpecialWaitText);
            caption = w->Caption();
            const ui::Bounds screen = ui::PrimaryScreenArea();
            const ui::Bounds own = w->WindowRect();
            where = std::to_string(own.left) + "," + std::to_string(own.top) + " " + std::to_string(own.Width()) + "x" +
                    std::to_string(own.Height()) + " on " + std::to_string(screen.Width()) + "x" +
                    std::to_string(screen.Height());
            // Doubling the offset from the screen's edge and adding the width gives twice the gap
            // between the two centres. For a 300-pixel window at left 810 on a 1920-pixel screen:
            // 1620 + 300 - 1920 = 0. A tolerance of 2 allows the centres to be one pixel apart.
            centred = std::abs((own.left - screen.left) * 2 + own.Width() - screen.Width()) <= 2 &&
                      std::abs((own.top - screen.top) * 2 + own.Height() - screen.Height()) <= 2;
        }
    }
    void WaitCursor(bool on) override
    {
        SpecialWaitDialogs::WaitCursor(on);
        // Only switching the cursor on updates cursorSeen, so switching it off later does not
        // clear the observation.
        if (on)
            cursorSeen = Messages().waitCursorBusy != 0;
    }
    int shown = 0;
    bool visible = false, centred = false, cursorSeen = false;
    std::string text, caption, where;
};

class DependencyWindow : public writetest::WriteFixture {
protected:
    DependencyWindow()
    {
        ResetWaitDialogGlobals();
        // Text 1036 takes two arguments. As the expectation below shows, %1 is the table's display
        // name and %2 the key.
        base::LanguagePool_AddText(1036, "T1036 %1 %2");
        base::LanguagePool_AddText(1495, "Überprüfe Abhängigkeiten...");
        // The destructor removes wait_ from the services before wait_ itself is destroyed.
        tables::SetSpecialWaitServices(&wait_);
        kunde_ = Open("Kunde", {"Nr A 6 HI", "Name A 10"}, "Kunden");
        notiz_ = Open("Notiz", {"Kunde A 6 HI SF_Kunde IMMERDEL", "Pos Y HI_2", "Text A 8"}, "Notizen");
    }
    ~DependencyWindow() override { tables::SetSpecialWaitServices(nullptr); }

    WatchedSpecialWait wait_;
    uint16_t kunde_ = 0, notiz_ = 0;
};

TEST_F(DependencyWindow, ADeleteWithReferringRecordsShowsTheWindowWhileItLooks)
{
    // Makes customer K1, then a note whose Kunde field names K1, with Pos 1.
    Make(kunde_, {"K1", "Anna"});
    Use(notiz_);
    Zero(notiz_);
    Put(notiz_, 0, "K1");
    *At(notiz_, 1) = 1;
    ASSERT_EQ(DB_Create(3, nullptr, 1), 1);
    // The customer is read locked, as the delete that follows requires.
    ASSERT_EQ(ReadLocked(kunde_, "K1"), 1);
    // The question naming the referring table and key is answered Yes, so the delete goes ahead.
    boxes_.ExpectContaining("T1036 Kunden K1", ui::IDYES);
    EXPECT_EQ(DB_SpecialDelete(nullptr, nullptr, 1, 0), 1);
    boxes_.Verify();

    EXPECT_EQ(wait_.shown, 1);
    EXPECT_TRUE(wait_.visible);
    EXPECT_TRUE(wait_.centred) << wait_.where;
    EXPECT_TRUE(wait_.cursorSeen);
    EXPECT_EQ(wait_.text, "Überprüfe Abhängigkeiten...");
    // The dependency window shows no caption.
    EXPECT_EQ(wait_.caption, "");
    // Closed at the end, the cursor back.
    EXPECT_EQ(wait_.Window(), nullptr);
    EXPECT_EQ(Messages().waitCursorBusy, 0);
    Use(kunde_);
    // Reading the first record by code 1 now gives a nonzero status.
    DB_FirstByCode(1);
    EXPECT_NE(DB_Status(), 0) << "the record is deleted";
}

}  // namespace
