// Tab pages over a real table, worked as a user works them: the main page makes
// a tab per tab-page dialog when it opens, the first data exchange fills every
// page, a click on a tab shows its page with the focus on its first field, and
// what is typed there is stored with the record.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTabBar>

#include <string>
#include <vector>

#include "base/language/language.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/maskdialog_support.h"
#include "dialogs/masks/run_fixture.h"
#include "ui/controls/pages.h"
#include "ui/dialog/dialog_template.h"

namespace {

using namespace dialogs;

// Template ids of the main page and the two tab-page dialogs.
constexpr int kPagesMain = 39311, kPagesTab1 = 39312, kPagesTab2 = 39313;
// Control ids: the key edit, the Name and Ort edits on the tab pages, and the tab control on the
// main page.
constexpr int kPagesNr = 1000, kPagesName = 1001, kPagesOrt = 1002, kPagesBar = 1100;

void RegisterTabTemplates()
{
    const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
    // The main page holds the key edit and the tab control that receives the tab pages.
    runtest::RegisterOkCancelTemplate(kPagesMain, "Kunde", 240, 160,
                                      {
                                          {kPagesNr, ui::ControlKind::Edit, "", 5, 5, 80, 12, tab},
                                          {kPagesBar, ui::ControlKind::TabControl, "", 5, 20, 220, 110, tab},
                                      },
                                      120, 140, ui::WS_VISIBLE);
    struct Page {
        int id;
        const char* caption;
        int edit;
    };
    // Each tab-page template's caption becomes its tab's title, and each holds one edit.
    for (const Page& p : {Page{kPagesTab1, "Name", kPagesName}, Page{kPagesTab2, "Anschrift", kPagesOrt}}) {
        ui::DialogTemplate d;
        d.id = p.id;
        d.caption = p.caption;
        // WS_CHILD lets the page dialog sit inside the main page instead of opening as its own
        // window.
        d.style = ui::WS_CHILD | ui::WS_VISIBLE;
        d.cx = 200;
        d.cy = 80;
        d.controls = {{p.edit, ui::ControlKind::Edit, "", 5, 5, 80, 12, tab}};
        // Every test's fixture registers the templates again, so any earlier registration is
        // removed first.
        ui::UnregisterDialogTemplate(p.id);
        ui::RegisterDialogTemplate(d);
    }
}

class RunTabPagesTest : public runtest::RunFixture {
protected:
    RunTabPagesTest()
    {
        for (int n : {802, 874, 875, 876, 877, 878, 879, 880, 881, 882, 883})
            base::LanguagePool_AddText(n, std::string("T").append(std::to_string(n)).c_str());
        RegisterTabTemplates();
        OpenKunde();
        Make(kunde_, {"K1", "Alt", "Ort1"});
    }
    ~RunTabPagesTest() override
    {
        // Tests that destroy the window themselves set main_ to null or leave a destroyed window,
        // so it is destroyed only if it is still there.
        if (main_ && main_->IsWindow())
            main_->DestroyWindow();
        mask_.FreeDefinition();
    }

    // The mask over Kunde: the key on the main page with the tab bar (a field of
    // kind 4), Name on the first tab page, Ort on the second. Only the dialog
    // objects of the tab pages exist; their windows and tabs are made when the
    // main page opens.
    void Define(uint8_t mode)
    {
        ASSERT_EQ(mask_.DB_Maske_Init(50000, 50001, kunde_, kPagesMain, 6), 1);
        mask_.DB_MFeldByName("Kunde->Nr", kPagesNr);
        mask_.DB_MFeldByName("Kunde->Intern", kPagesBar);
        // Field(1) is the Intern field bound to the tab control; DB_MFeldByName does not give it
        // kind 4, so it is set here.
        mask_.Field(1)->kind = 4;
        // The tab page number in force while a field is defined. It is reset to 0 so later
        // definitions go to the main page.
        mask_.currentDefTabPage = 1;
        mask_.DB_MFeldByName("Kunde->Name", kPagesName);
        mask_.currentDefTabPage = 2;
        mask_.DB_MFeldByName("Kunde->Ort", kPagesOrt);
        mask_.currentDefTabPage = 0;
        // Page numbers are one-based (1 and 2) while tabIndex is zero-based (0 and 1). Only the
        // dialog objects are made here.
        for (int i = 0; i < 2; ++i) {
            MaskTabPageRecord& r = mask_.tabPages[i];
            r.templateId = uint16_t(i ? kPagesTab2 : kPagesTab1);
            r.dialog = std::make_unique<CMaskDialog>(r.templateId, &mask_, 0, uint16_t(i + 1));
            r.dialog->tabIndex = uint8_t(i);
        }
        // Kind 4 with result 1 prepares the mask as a run would before its main page is created.
        mask_.editKind = 4;
        mask_.maskMode = mode;
        mask_.result = 1;
        // The dialog of page 0 is the main page that opens and carries the tab control.
        main_ = mask_.pages[0].dialog.get();
    }
    void Open()
    {
        ASSERT_TRUE(main_->Create());
        QApplication::processEvents();
        // Records whether the platform activated the window; tests that depend on focus skip
        // without it.
        active_ = dialog_test::Activate(ui::WidgetForTests(*main_));
    }
    CMaskDialog* TabDialog(int i) { return mask_.tabPages[i].dialog.get(); }
    ui::TabControl* Bar() { return main_->Item<ui::TabControl>(kPagesBar); }
    QTabBar* BarWidget() { return ui::WidgetForTests(*main_)->findChild<QTabBar*>(); }
    QWidget* EditOf(int tab, int id) { return ui::WidgetForTests(*TabDialog(tab)->Item(id)); }
    void ClickTab(int index)
    {
        QTabBar* bar = BarWidget();
        // Presses and releases the left button at the centre of the tab, sending both events
        // straight to the tab bar.
        const QPointF at = bar->tabRect(index).center();
        QMouseEvent down(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(bar, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(bar, &up);
        QApplication::processEvents();
    }
    intptr_t Send(int id)
    {
        const intptr_t r = main_->SendCommand(id, 0, 0);
        QApplication::processEvents();
        return r;
    }

    CMaske mask_;
    CMaskDialog* main_ = nullptr;
    bool active_ = false;
};

TEST_F(RunTabPagesTest, OpeningMakesATabPerPageAndTheFirstExchangeFillsBoth)
{
    // A record in the buffer as a memory mask shows it.
    Use(kunde_);
    Zero(kunde_);
    Put(kunde_, 0, "K9");
    Put(kunde_, 1, "Neun");
    Put(kunde_, 2, "Nonnweiler");
    Define(1);
    // Starting outside the search state with mode 1 makes the first exchange show the record
    // already in the buffer.
    mask_.searchState = 0;
    Open();
    ui::TabControl* bar = Bar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->TabCount(), 2);
    EXPECT_EQ(bar->TabTitle(0), "Name") << "the tab page's caption";
    EXPECT_EQ(bar->TabTitle(1), "Anschrift");
    EXPECT_EQ(bar->CurSel(), 0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(TabDialog(i)->IsWindow()) << i;
        EXPECT_EQ(TabDialog(i)->Parent(), main_) << "a child of its page";
    }
    EXPECT_TRUE(TabDialog(0)->IsVisible());
    EXPECT_FALSE(TabDialog(1)->IsVisible()) << "only the current tab page shows";
    // currentTab is one-based: the first tab, index 0, gives 1.
    EXPECT_EQ(mask_.currentTab, 1);
    EXPECT_EQ(main_->GetItemText(kPagesNr), "K9");
    EXPECT_EQ(TabDialog(0)->GetItemText(kPagesName), "Neun");
    EXPECT_EQ(TabDialog(1)->GetItemText(kPagesOrt), "Nonnweiler") << "the hidden page is filled too";
    // The tab pages are created after the main page, yet the main page is the current dialog once
    // opening ends.
    EXPECT_EQ(CMaskDialog::Current(), main_) << "the page dialog is current after its tab pages";
    boxes_.Verify();
}

TEST_F(RunTabPagesTest, TheMasksCurrentTabChoosesThePageShownAtOpening)
{
    struct Case {
        uint16_t currentTab;
        int wantIndex;
        const char* reason;
    } cases[] = {
        {0, 0, "no current tab yet: the first"},
        {1, 0, "the first"},
        {2, 1, "the second page shown and its tab selected"},
        {7, 0, "beyond the pages: the first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Use(kunde_);
        Zero(kunde_);
        Define(1);
        mask_.searchState = 0;
        // 0 and 1 choose index 0, 2 chooses index 1, and 7 lies beyond the pages and falls back to
        // index 0. After opening, currentTab is that index plus 1.
        mask_.currentTab = c.currentTab;
        Open();
        ASSERT_NE(Bar(), nullptr);
        EXPECT_EQ(Bar()->CurSel(), c.wantIndex);
        EXPECT_EQ(main_->currentTabIndex, c.wantIndex);
        EXPECT_EQ(mask_.currentTab, c.wantIndex + 1);
        EXPECT_EQ(TabDialog(0)->IsVisible(), c.wantIndex == 0);
        EXPECT_EQ(TabDialog(1)->IsVisible(), c.wantIndex == 1);
        main_->DestroyWindow();
        mask_.FreeDefinition();
        // A null main_ keeps the destructor from touching the destroyed dialog.
        main_ = nullptr;
    }
}

TEST_F(RunTabPagesTest, AClickOnTheSecondTabFocusesItsFieldAndTheTypedValueIsStored)
{
    Define(0);
    // Starts in the search state, so OK with the key K1 reads the record and fills both pages.
    mask_.searchState = 1;
    Use(kunde_);
    Zero(kunde_);
    Open();
    if (!active_)
        GTEST_SKIP() << "the platform did not activate the window";
    // The key, then OK prepares the record: both pages show it.
    main_->SetItemText(kPagesNr, "K1");
    Send(ui::IDOK);
    ASSERT_EQ(mask_.searchState, 0);
    EXPECT_EQ(TabDialog(0)->GetItemText(kPagesName), "Alt");
    EXPECT_EQ(TabDialog(1)->GetItemText(kPagesOrt), "Ort1");

    // The focus starts on the first page, so the click must move it to the second page's field.
    TabDialog(0)->Item(kPagesName)->SetFocus();
    QApplication::processEvents();
    ClickTab(1);
    EXPECT_EQ(Bar()->CurSel(), 1);
    EXPECT_EQ(mask_.currentTab, 2);
    EXPECT_FALSE(TabDialog(0)->IsVisible());
    EXPECT_TRUE(TabDialog(1)->IsVisible());
    ASSERT_EQ(QApplication::focusWidget(), EditOf(1, kPagesOrt)) << "the first field of the new page has the focus";

    // Typing goes to the focused widget, which is the Ort edit on the second page.
    masktest::TypeText(*main_, "Neustadt");
    EXPECT_EQ(TabDialog(1)->GetItemText(kPagesOrt), "Neustadt") << "typing replaced the shown value";
    boxes_.Expect("T878 ?", ui::IDYES);
    EXPECT_EQ(Send(ui::IDOK), 1);
    boxes_.Verify();
    // The fourth field stays empty because the mask does not bind it.
    EXPECT_EQ(Stored("K1"), (std::vector<std::string>{"K1", "Alt", "Neustadt", ""}));
}

TEST_F(RunTabPagesTest, ArrowKeysOnTheTabBarSwitchThePageAndLeaveTheFocusOnTheBar)
{
    Define(1);
    mask_.searchState = 0;
    Use(kunde_);
    Zero(kunde_);
    Open();
    if (!active_)
        GTEST_SKIP() << "the platform did not activate the window";
    QTabBar* bar = BarWidget();
    // With the focus on the tab bar, the arrow keys choose the neighbouring tab instead of moving
    // between fields.
    bar->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), bar);
    masktest::PressOn(*main_, Qt::Key_Right);
    EXPECT_EQ(Bar()->CurSel(), 1);
    EXPECT_EQ(mask_.currentTab, 2);
    EXPECT_TRUE(TabDialog(1)->IsVisible());
    EXPECT_FALSE(TabDialog(0)->IsVisible());
    EXPECT_EQ(QApplication::focusWidget(), bar) << "the user goes on choosing tabs";
    masktest::PressOn(*main_, Qt::Key_Left);
    EXPECT_EQ(mask_.currentTab, 1);
    EXPECT_TRUE(TabDialog(0)->IsVisible());
    EXPECT_FALSE(TabDialog(1)->IsVisible());
}

TEST_F(RunTabPagesTest, ASecondRunOfTheMaskMakesTheTabPagesAgain)
{
    Use(kunde_);
    Zero(kunde_);
    Put(kunde_, 1, "Erst");
    Define(1);
    mask_.searchState = 0;
    Open();
    main_->DestroyWindow();
    // Destroying the main page also destroys the tab pages' windows, while their dialog objects
    // remain in tabPages.
    main_->DestroyControls();
    EXPECT_FALSE(TabDialog(1)->IsWindow()) << "the tab pages go with their page";
    Put(kunde_, 1, "Dann");
    Put(kunde_, 2, "Dort");
    // Opening again creates the tabs and page windows anew from the same dialog objects and fills
    // them from the changed buffer.
    Open();
    ASSERT_NE(Bar(), nullptr);
    EXPECT_EQ(Bar()->TabCount(), 2);
    EXPECT_EQ(TabDialog(0)->GetItemText(kPagesName), "Dann");
    EXPECT_EQ(TabDialog(1)->GetItemText(kPagesOrt), "Dort");
    boxes_.Verify();
}

}  // namespace
