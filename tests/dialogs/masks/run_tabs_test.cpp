// Switching the tab pages of a mask page: the tab bar's selection change makes
// the chosen tab page current, asks the mask's hook, hides the previous page and
// shows the new one.
#include <gtest/gtest.h>

#include <QApplication>

#include "dialogs/masks/mask_fixture.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/maskdialog_support.h"
#include "ui/controls/pages.h"
#include "ui/dialog/dialog_template.h"

namespace {

using namespace dialogs;

// kTabsMain is the main page's template and kTabsTab1 and kTabsTab2 are the two tab pages'
// templates; the ids on the next line are controls inside those templates.
constexpr int kTabsMain = 39301, kTabsTab1 = 39302, kTabsTab2 = 39303;
// kTabsBar is the tab control on the main page, and kTabsName and kTabsOrt are the single edits on
// tab pages 1 and 2.
constexpr int kTabsBar = 1100, kTabsName = 1101, kTabsOrt = 1102;

// Each id is unregistered before it is registered, so every test's fixture starts from the same
// three definitions: the main page with the bar and OK/Abbrechen, plus one child page per tab.
void RegisterTabsTemplates()
{
    const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
    ui::DialogTemplate t;
    t.id = kTabsMain;
    t.caption = "Reiter";
    t.style |= ui::WS_VISIBLE;
    t.cx = 220;
    t.cy = 140;
    t.controls = {
        {kTabsBar, ui::ControlKind::TabControl, "", 5, 5, 200, 100, tab},
        {1, ui::ControlKind::PushButton, "OK", 100, 115, 40, 14, tab | ui::BS_DEFPUSHBUTTON},
        {2, ui::ControlKind::PushButton, "Abbrechen", 150, 115, 40, 14, tab},
    };
    ui::UnregisterDialogTemplate(kTabsMain);
    ui::RegisterDialogTemplate(t);
    // Pairs each tab page's template with the edit it holds: tab 1 holds Name and tab 2 holds Ort.
    for (auto [id, edit] : {std::pair{kTabsTab1, kTabsName}, std::pair{kTabsTab2, kTabsOrt}}) {
        ui::DialogTemplate p;
        p.id = id;
        // WS_CHILD because Open creates each tab page inside the main page with Create(main).
        p.style = ui::WS_CHILD | ui::WS_VISIBLE;
        p.cx = 190;
        p.cy = 80;
        p.controls = {{edit, ui::ControlKind::Edit, "", 5, 5, 80, 12, tab}};
        ui::UnregisterDialogTemplate(id);
        ui::RegisterDialogTemplate(p);
    }
}

// Records each tab page number the hook is asked about and returns `answer`; with the default 1
// the switch goes ahead in the test below.
class TabMask : public CMaske {
public:
    int32_t OnPageSelected(uint16_t tabPage, CMaskDialog*) override
    {
        selected.push_back(tabPage);
        return answer;
    }
    std::vector<uint16_t> selected;
    int32_t answer = 1;
};

class RunTabsTest : public masktest::MaskFixture {
protected:
    RunTabsTest()
    {
        DefineTables();
        RegisterTabsTemplates();
    }
    // Tab pages are destroyed before the main page, and only if they were created, since Open may
    // stop at a failed ASSERT; FreeDefinition then releases the definition that owns the dialogs.
    ~RunTabsTest() override
    {
        for (MaskTabPageRecord& t : mask.tabPages)
            if (t.dialog && t.dialog->IsWindow())
                t.dialog->DestroyWindow();
        if (main && main->IsWindow())
            main->DestroyWindow();
        mask.FreeDefinition();
    }
    // The main page with a tab bar of two tab pages: Name on the first, Ort on
    // the second; a memory mask.
    void Open()
    {
        ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 1, kTabsMain, 4), 1);
        // currentDefTabPage picks the tab page the next DB_MFeldByName puts its field on: 1 for
        // Name, 2 for Ort, then back to 0.
        mask.currentDefTabPage = 1;
        mask.DB_MFeldByName("Name", kTabsName);
        mask.currentDefTabPage = 2;
        mask.DB_MFeldByName("Ort", kTabsOrt);
        mask.currentDefTabPage = 0;
        mask.maskMode = 1;
        mask.searchState = 0;
        main = mask.pages[0].dialog.get();
        main->hasTabControl = 1;
        ASSERT_TRUE(main->Create());
        main->tabControlId = kTabsBar;
        auto* bar = main->Item<ui::TabControl>(kTabsBar);
        ASSERT_NE(bar, nullptr);
        // Tab i gets the 1-based tab number i+1, matching currentTab, and the 0-based tabIndex i,
        // matching the bar's index and currentTabIndex; fields are numbered in definition order,
        // so field i is that tab's edit.
        for (int i = 0; i < 2; ++i) {
            mask.tabPages[i].dialog =
                std::make_unique<CMaskDialog>(i ? kTabsTab2 : kTabsTab1, &mask, 0, uint16_t(i + 1));
            CMaskDialog* t = mask.tabPages[i].dialog.get();
            t->tabIndex = uint8_t(i);
            ASSERT_TRUE(t->Create(main));
            bar->AddTab(i ? "Zwei" : "Eins", t);
            mask.Field(uint32_t(i))->control = t->Item(i ? kTabsOrt : kTabsName);
        }
        // Start state: tab page 1 is current, which is bar index 0.
        mask.currentTab = 1;
        main->currentTabIndex = 0;
        // Activation can fail on some platforms; only the first test depends on it and skips then.
        active = dialog_test::Activate(ui::WidgetForTests(*main));
        QApplication::processEvents();
    }
    // The selection is set, then TCN_SELCHANGE is sent explicitly so the dialog's handler runs;
    // processEvents lets the hide and show take effect.
    void Select(int index)
    {
        main->Item<ui::TabControl>(kTabsBar)->SetCurSel(index);
        main->SendCommand(kTabsBar, ui::TCN_SELCHANGE, index);
        QApplication::processEvents();
    }

    TabMask mask;
    CMaskDialog* main = nullptr;
    bool active = false;
};

TEST_F(RunTabsTest, SelectingATabMakesItsPageCurrentAndShowsItAlone)
{
    Open();
    if (!active)
        GTEST_SKIP() << "the platform did not activate the window";
    mask.Field(0)->FocusControl();
    QApplication::processEvents();
    Select(1);
    // The hook is asked exactly once, with the 1-based number of the chosen tab.
    EXPECT_EQ(mask.selected, std::vector<uint16_t>{2});
    EXPECT_EQ(mask.currentTab, 2);
    EXPECT_EQ(main->currentTabIndex, 1);
    EXPECT_FALSE(mask.tabPages[0].dialog->IsVisible());
    EXPECT_TRUE(mask.tabPages[1].dialog->IsVisible());
    Select(0);
    EXPECT_EQ(mask.currentTab, 1);
    EXPECT_TRUE(mask.tabPages[0].dialog->IsVisible());
    EXPECT_FALSE(mask.tabPages[1].dialog->IsVisible());
}

TEST_F(RunTabsTest, NothingSwitchesWhileTheMaskIsBusy)
{
    Open();
    // While busy is set, the selection change is ignored: the hook is not asked and currentTab
    // stays 1.
    mask.busy = 1;
    Select(1);
    mask.busy = 0;
    EXPECT_TRUE(mask.selected.empty());
    EXPECT_EQ(mask.currentTab, 1);
}

}  // namespace
