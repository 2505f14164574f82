// The print dialogs worked as a user works them: the print dialog's printer,
// pages and copies, its copies field preset or locked, the errors of a printer
// that is gone, and the progress dialog's texts and Cancel.
#include "printing/druck/druckdialog.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

#include "base/services/serverservices.h"
#include "base/startup/globals.h"
#include "dialogs/templates/dialogtemplates.h"
#include "printing/druck/druck.h"
#include "printing/druck/druck_support.h"
#include "support/scripted_boxes.h"
#include "tables/open/open.h"
#include "ui/controls/lists.h"

namespace {

using druck_test::Click;
using druck_test::FakePrinters;
using druck_test::LogRecorder;
using druck_test::TypeInto;
using druck_test::WorkFolder;

// Runs a modal dialog with the user's actions once it shows (a dialog left
// open is ended after a while, so that a fault cannot hang the test).
int RunWith(CMyPrintDialog& dialog, std::function<void()> actions)
{
    // The actions and the guard are tied to this context object; once RunWith returns it is
    // destroyed, and Qt then drops any pending call, so nothing fires later against a destroyed
    // dialog.
    QObject context;
    QTimer::singleShot(0, &context, std::move(actions));
    QTimer guard;
    guard.setSingleShot(true);
    // -99 is a result that no test expects, so a dialog left open fails its assertion instead of
    // hanging.
    QObject::connect(&guard, &QTimer::timeout, &context, [&dialog] { dialog.EndDialog(-99); });
    guard.start(5000);
    // DoModal runs its own event loop, in which the zero-delay timer delivers the actions.
    return dialog.DoModal();
}

TEST(MyPrintDialog, ThePrinterPagesAndCopiesTheUserChoosesComeBack)
{
    WorkFolder work;
    FakePrinters printers;
    CMyPrintDialog dialog;
    // DN_DEFAULTPRN marks Buero as the default; after Etiketten is chosen, defaultFlags reads 0.
    dialog.pd_.devNames = printing::MakeDevNames("CUPS", "Buero", "cups", printing::DN_DEFAULTPRN);
    dialog.pd_.devMode = printing::MakeDevMode("Buero", 2, 1);
    dialog.pd_.maxPage = 9;
    const int result = RunWith(dialog, [&] {
        auto* list = dialog.Item<ui::ComboBox>(printing::kPrinterList);
        EXPECT_EQ(list->Text(), "Buero");
        EXPECT_EQ(dialog.GetItemText(printing::kCopies), "1");
        list->SetCurSel(1);  // "Etiketten"
        // The page range option is chosen before the page fields are filled.
        Click(dialog, printing::kPageRange);
        TypeInto(dialog, printing::kFromPage, "2");
        TypeInto(dialog, printing::kToPage, "4");
        TypeInto(dialog, printing::kCopies, "3");
        Click(dialog, ui::IDOK);
    });
    ASSERT_EQ(result, ui::IDOK);
    const auto names = printing::ReadDevNames(*dialog.pd_.devNames);
    EXPECT_EQ(names->device, "Etiketten");
    EXPECT_EQ(names->defaultFlags, 0);
    EXPECT_EQ(dialog.pd_.fromPage, 2);
    EXPECT_EQ(dialog.pd_.toPage, 4);
    EXPECT_EQ(dialog.pd_.copies, 3);
    const printing::DevMode mode = printing::ReadDevMode(*dialog.pd_.devMode);
    EXPECT_EQ(mode.Copies(), 3);
    EXPECT_EQ(mode.DeviceName(), "Etiketten");  // another printer: a mode of its own
    EXPECT_EQ(mode.Orientation(), 1);
}

TEST(MyPrintDialog, TheCopiesFieldIsPresetOrLocked)
{
    // dialogPreset goes to the dialog, processPreset and locked to the stored settings, and hook
    // sets PD_ENABLEPRINTHOOK; shown and enabled are the copies field as the user sees it.
    struct Case {
        const char* name;
        int dialogPreset;
        uint32_t processPreset;
        bool locked;
        bool hook;
        std::string shown;
        bool enabled;
    };
    // Traced: with the hook, the process's 5 overrides the dialog's 4; when locked, the dialog's 4
    // gives way to 1 and the field is disabled; without the hook, the process's 5 is ignored.
    const Case cases[] = {
        {"nothing preset", 0, 0, false, true, "1", true},
        {"the dialog's preset", 4, 0, false, false, "4", true},
        {"the process's preset through the hook", 0, 5, false, true, "5", true},
        {"the hook after the dialog's preset", 4, 5, false, true, "5", true},
        {"locked: not the dialog's preset", 4, 0, true, true, "1", false},
        {"locked with the process's preset", 4, 6, true, true, "6", false},
        {"without the hook the process's preset is not used", 0, 5, false, false, "1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder work;
        FakePrinters printers;
        PrintSettingsRec& s = DruckEinstellungen();
        s.copiesPreset = c.processPreset;
        s.copiesLocked = c.locked ? 1 : 0;
        CMyPrintDialog dialog;
        dialog.copiesPreset = c.dialogPreset;
        if (c.hook)
            dialog.pd_.flags |= printing::PD_ENABLEPRINTHOOK;
        std::string shown;
        bool enabled = false;
        // The result is not checked: only the field's state before Cancel matters.
        RunWith(dialog, [&] {
            shown = dialog.GetItemText(printing::kCopies);
            enabled = dialog.Item(printing::kCopies)->IsEnabled();
            Click(dialog, ui::IDCANCEL);
        });
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(enabled, c.enabled);
    }
}

TEST(MyPrintDialog, APrinterThatIsGoneIsReportedAndTheDialogShowsAgainWithTheDefault)
{
    WorkFolder work;
    FakePrinters printers;
    CDruck druck;
    // "Weg" is not one of the fake printers.
    druck.devNames = printing::MakeDevNames("CUPS", "Weg", "cups");
    druck.devMode = printing::MakeDevMode("Weg");
    DruckEinstellungen().wantedDevice = "Weg";
    DruckEinstellungen().wantedDriver = "CUPS";
    DruckEinstellungen().wantedPort = "cups";
    ScriptedBoxes boxes;
    // The report of the missing printer, containing "00820", is answered with OK; after it the
    // dialog shows again.
    boxes.ExpectContaining("00820", ui::IDOK);
    CMyPrintDialog dialog;
    std::string offered;
    QTimer::singleShot(0, [&] {
        // If the timer fires while no dialog is open, nothing is done; offered then stays empty
        // and the test fails.
        if (!dialog.IsWindow())
            return;
        offered = dialog.Item<ui::ComboBox>(printing::kPrinterList)->Text();
        Click(dialog, ui::IDOK);
    });
    EXPECT_EQ(druck.DoPrintDialog(dialog), ui::IDOK);
    EXPECT_EQ(offered, "Buero");
    // The default that was offered becomes the current printer.
    EXPECT_EQ(druck.CurrentNames().device, "Buero");
}

TEST(MyPrintDialog, CancelLeavesTheSetupAndTheDialogRunsWithTheEngineMarkedBusy)
{
    WorkFolder work;
    FakePrinters printers;
    // The set-up number selects the file that SetupFileName(5) names.
    DruckEinstellungen().setupNumber = 5;
    CDruck druck;
    CMyPrintDialog dialog;
    uint8_t busyWhileShown = 0;
    QTimer::singleShot(0, [&] {
        // Read while the dialog is shown; after DoPrintDialog returns, the mark is back to 0.
        busyWhileShown = tables::OpenVars().DB_Aktiv;
        Click(dialog, ui::IDCANCEL);
    });
    EXPECT_EQ(druck.DoPrintDialog(dialog), ui::IDCANCEL);
    EXPECT_EQ(busyWhileShown, 1);
    EXPECT_EQ(tables::OpenVars().DB_Aktiv, 0);
    // Cancel writes no set-up file.
    EXPECT_FALSE(std::filesystem::exists(printing::SetupFileName(5)));

    // OK writes the set-up file of exactly its blocks' size.
    CMyPrintDialog again;
    QTimer::singleShot(0, [&] { Click(again, ui::IDOK); });
    EXPECT_EQ(druck.DoPrintDialog(again), ui::IDOK);
    // Four bytes for each of the two blocks besides their contents: a 200-byte mode and 60 bytes
    // of names would give 268.
    EXPECT_EQ(std::filesystem::file_size(printing::SetupFileName(5)),
              4 + druck.devMode->size() + 4 + druck.devNames->size());
}

TEST(DruckDialog, ShowsTheJobAndItsCancelRaisesTheFlagOnly)
{
    WorkFolder work;
    // The progress dialog is modeless; it exists as soon as it is constructed, with no parent.
    CDruckDialog progress(nullptr);
    ASSERT_TRUE(progress.IsWindow());
    EXPECT_EQ(ui::WidgetForTests(progress)->windowTitle(), QString::fromLatin1(base::kProgramName));
    EXPECT_EQ(DruckEinstellungen().cancelled, 0);
    progress.SetItemText(printing::kProgressDocument, "Liste");
    EXPECT_EQ(progress.GetItemText(printing::kProgressDocument), "Liste");
    Click(progress, ui::IDCANCEL);
    EXPECT_EQ(DruckEinstellungen().cancelled, 1);
    // Cancel only sets the shared flag; it is the job that closes the window.
    EXPECT_TRUE(progress.IsWindow());  // stays until the job ends
}

TEST(DruckDialog, ThePageTextFollowsTheJob)
{
    WorkFolder work;
    FakePrinters printers;
    DruckEinstellungen().printWithoutDialog = 1;
    CDruck druck;
    druck.documentName = "Liste";
    std::vector<std::string> seen;
    druck_test::PageJob printJob;
    druck.SetPrintJob(&printJob);
    // On each page, every non-empty label of the visible progress dialog is collected, so the page
    // text is seen as it was before that page's callback.
    printJob.page = [&](ui::PrintDevice&, CPrintInfo& info) {
        info.SetMaxPage(2);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QString::fromLatin1(base::kProgramName))
                for (QLabel* l : w->findChildren<QLabel*>())
                    if (!l->text().isEmpty())
                        seen.push_back(l->text().toStdString());
        return true;
    };
    druck.OnFilePrint();
    auto has = [&](const std::string& t) { return std::find(seen.begin(), seen.end(), t) != seen.end(); };
    EXPECT_TRUE(has("Liste"));
    // The printer name and its port, as the fake printers give them for the stored set-up.
    EXPECT_TRUE(has("Buero"));
    EXPECT_TRUE(has("cups"));
    EXPECT_TRUE(has("Seite 1"));
    EXPECT_TRUE(has("Seite 2"));
}

}  // namespace

TEST(MyPrintDialog, ADialogOpenedWhileTheEngineIsBusyIsLoggedWithItsCallCode)
{
    WorkFolder work;
    FakePrinters printers;
    LogRecorder log;
    CDruck druck;
    for (const uint8_t busy : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(int(busy));
        log.entries.clear();
        // Set before the dialog runs.
        tables::OpenVars().DB_Aktiv = busy;
        CMyPrintDialog dialog;
        QTimer::singleShot(0, [&] { Click(dialog, ui::IDCANCEL); });
        EXPECT_EQ(druck.DoPrintDialog(dialog), ui::IDCANCEL);
        // The engine's mark comes back as it was.
        EXPECT_EQ(tables::OpenVars().DB_Aktiv, busy);
        if (busy) {
            ASSERT_EQ(log.entries.size(), 1u);
            EXPECT_EQ(log.entries[0].first, "DEBUG: Funktion 'DoPrintDialog': DB_Aktiv ist TRUE");
            // The second value is the call code passed with the log entry.
            EXPECT_EQ(log.entries[0].second, 29185u);
        } else {
            EXPECT_TRUE(log.entries.empty());
        }
    }
    // Cleared so that later tests start with the engine not busy.
    tables::OpenVars().DB_Aktiv = 0;
}
