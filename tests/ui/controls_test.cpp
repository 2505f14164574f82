// The control kinds as a user works them: real widgets headless, clicks and keys
// synthesized, the answers read through the controls' own calls and the
// notifications the dialog receives.
#include <QApplication>
#include <QMouseEvent>
#include <QTabBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "support/widget_access.h"
#include "ui/controls/buttons.h"
#include "ui/controls/edits.h"
#include "ui/controls/lists.h"
#include "ui/controls/pages.h"
#include "ui/controls/views.h"
#include "ui/dialog_support.h"

namespace {

using dialog_test::Press;
using dialog_test::RecordingDialog;
using ui::ControlKind;

constexpr uint32_t kTab = ui::WS_VISIBLE | ui::WS_TABSTOP;

void Click(QWidget* w, QPoint at = QPoint(-1, -1))
{
    if (at.x() < 0)
        at = w->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

ui::DialogTemplate ControlsTemplate()
{
    ui::DialogTemplate t;
    t.caption = "Steuerelemente";
    t.cx = 300;
    t.cy = 220;
    t.controls = {
        {10, ControlKind::CheckBox, "Drei", 5, 5, 60, 10, kTab | ui::BS_AUTO3STATE},
        {201, ControlKind::RadioButton, "A", 5, 20, 30, 10, kTab | ui::WS_GROUP},
        {202, ControlKind::RadioButton, "B", 40, 20, 30, 10, ui::WS_VISIBLE},
        {203, ControlKind::RadioButton, "C", 75, 20, 30, 10, ui::WS_VISIBLE},
        {210, ControlKind::RadioButton, "X", 110, 20, 30, 10, ui::WS_VISIBLE},
        {211, ControlKind::RadioButton, "Y", 145, 20, 30, 10, ui::WS_VISIBLE},
        {20, ControlKind::Edit, "", 5, 35, 80, 12, kTab},
        {21, ControlKind::Edit, "", 5, 50, 80, 30, kTab | ui::ES_MULTILINE | ui::ES_WANTRETURN},
        {30, ControlKind::ListBox, "", 100, 35, 80, 40, kTab | ui::LBS_USETABSTOPS},
        {40, ControlKind::ListView, "", 5, 85, 140, 60, kTab},
        {50, ControlKind::TreeView, "", 150, 85, 140, 60, kTab | ui::TVS_CHECKBOXES},
        {60, ControlKind::TabControl, "", 5, 150, 200, 60, kTab},
        {70, ControlKind::RichEdit, "", 190, 35, 100, 40, kTab},
        {80, ControlKind::Placeholder, "", 210, 150, 80, 60, ui::WS_VISIBLE},
    };
    return t;
}

class Controls : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dialog.Create()); }
    RecordingDialog dialog{ControlsTemplate()};
};

TEST_F(Controls, TypedAccessAnswersOnlyForTheKind)
{
    EXPECT_NE(dialog.Item<ui::CheckBox>(10), nullptr);
    EXPECT_EQ(dialog.Item<ui::Edit>(10), nullptr);
    EXPECT_EQ(dialog.Item<ui::CheckBox>(999), nullptr);
    EXPECT_NE(dialog.Item<ui::Placeholder>(80), nullptr);
    EXPECT_NE(dialog.Item<ui::RichEdit>(70), nullptr);
}

TEST_F(Controls, AThreeStateBoxRunsThroughItsStatesWhenClicked)
{
    auto* box = dialog.Item<ui::CheckBox>(10);
    QWidget* w = ui::WidgetForTests(*box);
    const std::vector<int> expected = {ui::BST_CHECKED, ui::BST_INDETERMINATE, ui::BST_UNCHECKED};
    for (int state : expected) {
        Click(w);
        EXPECT_EQ(box->Check(), state);
    }
    EXPECT_EQ(dialog.CommandsFor(10).size(), 3u);
    box->SetCheck(ui::BST_INDETERMINATE);
    EXPECT_EQ(box->Check(), ui::BST_INDETERMINATE);
    EXPECT_EQ(dialog.CommandsFor(10).size(), 3u);  // the program's change reports nothing
}

TEST_F(Controls, RadioGroupsRunOverConsecutiveIds)
{
    auto radio = [&](int id) { return dialog.Item<ui::RadioButton>(id); };
    radio(201)->SetCheck(ui::BST_CHECKED);
    radio(210)->SetCheck(ui::BST_CHECKED);
    Click(ui::WidgetForTests(*radio(203)));
    EXPECT_EQ(radio(201)->Check(), ui::BST_UNCHECKED);
    EXPECT_EQ(radio(203)->Check(), ui::BST_CHECKED);
    EXPECT_EQ(radio(210)->Check(), ui::BST_CHECKED);  // 210 does not follow 203
    Click(ui::WidgetForTests(*radio(211)));
    EXPECT_EQ(radio(210)->Check(), ui::BST_UNCHECKED);
    EXPECT_EQ(radio(203)->Check(), ui::BST_CHECKED);
}

TEST_F(Controls, EditsKeepTheirLinesAndLimits)
{
    auto* single = dialog.Item<ui::Edit>(20);
    auto* multi = dialog.Item<ui::Edit>(21);
    EXPECT_FALSE(single->IsMultiLine());
    EXPECT_TRUE(multi->IsMultiLine());
    multi->SetText("eins\r\nzwei");
    EXPECT_EQ(multi->Text(), "eins\r\nzwei");

    single->SetLimitText(3);
    single->SetFocus();
    for (char ch : std::string("abcde"))
        Press(ui::WidgetForTests(*single), Qt::Key_A + (ch - 'a'), Qt::NoModifier, QString(QChar(ch)));
    EXPECT_EQ(single->Text(), "abc");

    multi->SetText("");
    multi->SetLimitText(4);
    multi->ReplaceSel("123456");
    EXPECT_EQ(multi->Text(), "1234");

    single->SetReadOnly(true);
    Press(ui::WidgetForTests(*single), Qt::Key_Z, Qt::NoModifier, "z");
    EXPECT_EQ(single->Text(), "abc");
    EXPECT_TRUE(single->IsReadOnly());

    auto* rich = dialog.Item<ui::RichEdit>(70);
    rich->SetText("Zeile\r\nNoch eine ä");
    EXPECT_EQ(rich->Text(), "Zeile\r\nNoch eine ä");
}

TEST_F(Controls, ListBoxTabStopsCountInDialogUnits)
{
    auto* list = dialog.Item<ui::ListBox>(30);
    EXPECT_EQ(list->TabStopPixels(1), ui::DialogUnitsToPixelsX(32));  // default every 32 units
    ASSERT_TRUE(list->SetTabStops({40, 100}));
    EXPECT_EQ(list->TabStopPixels(1), ui::DialogUnitsToPixelsX(40));
    EXPECT_EQ(list->TabStopPixels(2), ui::DialogUnitsToPixelsX(100));
    EXPECT_EQ(list->TabStopPixels(3), ui::DialogUnitsToPixelsX(160));
    EXPECT_FALSE(list->SetTabStops({100, 40}));
    EXPECT_FALSE(list->SetTabStops({0}));
    EXPECT_EQ(list->AddString("a\tb"), 0);
    EXPECT_EQ(list->ItemText(0), "a\tb");
}

TEST_F(Controls, AReportListTellsWhichRowWasClickedOrEntered)
{
    auto* view = dialog.Item<ui::ListView>(40);
    view->InsertColumn(0, "Name", 80);
    view->InsertColumn(1, "Ort", 80);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(view->InsertItem(-1, "Zeile " + std::to_string(i)), i);
        view->SetItemText(i, 1, "Ort " + std::to_string(i));
    }
    EXPECT_EQ(view->ItemCount(), 3);
    EXPECT_EQ(view->GetItemText(2, 1), "Ort 2");
    view->InsertColumn(0, "Nr", 30);  // the texts move right with their columns
    EXPECT_EQ(view->GetItemText(2, 2), "Ort 2");

    auto* tree = static_cast<QTreeWidget*>(ui::WidgetForTests(*view));
    dialog.Item(40)->SetFocus();
    tree->show();
    QApplication::processEvents();
    const QRect row = tree->visualItemRect(tree->topLevelItem(1));
    Click(tree->viewport(), row.center());
    EXPECT_EQ(view->SelectedItem(), 1);
    const auto commands = dialog.CommandsFor(40);
    ASSERT_FALSE(commands.empty());
    bool clicked = false, changed = false;
    for (const auto& c : commands) {
        clicked |= c.code == ui::NM_CLICK && c.param == 1;
        changed |= c.code == ui::LVN_ITEMCHANGED && c.param == 1;
    }
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(changed);
    Press(tree, Qt::Key_Return);
    EXPECT_EQ(dialog.CommandsFor(40).back().code, ui::NM_RETURN);
    EXPECT_EQ(dialog.CommandsFor(40).back().param, 1);
    EXPECT_TRUE(view->DeleteItem(0));
    EXPECT_EQ(view->ItemCount(), 2);
}

TEST_F(Controls, ATreeHoldsItsItemsChecksAndStates)
{
    auto* tree = dialog.Item<ui::TreeView>(50);
    const auto top = tree->InsertItem("Kunden");
    const auto a = tree->InsertItem("Meier", top);
    const auto b = tree->InsertItem("Müller", top);
    EXPECT_EQ(tree->Count(), 3);
    EXPECT_EQ(tree->Children(top), (std::vector<ui::TreeView::Item>{a, b}));
    EXPECT_EQ(tree->Parent(b), top);
    EXPECT_EQ(tree->ItemText(b), "Müller");
    EXPECT_TRUE(tree->SetCheck(a, true));
    EXPECT_TRUE(tree->GetCheck(a));
    EXPECT_FALSE(tree->GetCheck(b));
    const uint32_t pixel = 0xFFFF0000;
    EXPECT_TRUE(tree->SetStateImage(1, 1, 1, &pixel));
    EXPECT_TRUE(tree->SetItemState(b, 1));
    EXPECT_EQ(tree->ItemState(b), 1);
    EXPECT_TRUE(dialog.CommandsFor(50).empty());  // the program's changes report nothing

    auto* widget = static_cast<QTreeWidget*>(ui::WidgetForTests(*tree));
    tree->Select(top);
    widget->setFocus();
    Press(widget, Qt::Key_Right);  // opens the branch
    EXPECT_TRUE(tree->IsExpanded(top));
    ASSERT_FALSE(dialog.CommandsFor(50).empty());
    EXPECT_EQ(dialog.CommandsFor(50).back().code, ui::TVN_ITEMEXPANDED);
    EXPECT_EQ(dialog.CommandsFor(50).back().param, top);
    Press(widget, Qt::Key_Down);
    EXPECT_EQ(tree->Selected(), a);
    EXPECT_EQ(dialog.CommandsFor(50).back().code, ui::TVN_SELCHANGED);
    EXPECT_EQ(dialog.CommandsFor(50).back().param, a);
}

TEST_F(Controls, ATabSwitchShowsThePageOfTheTab)
{
    auto page = [](int id, const char* text) {
        ui::DialogTemplate t;
        t.id = id;
        t.style = ui::WS_CHILD;
        t.cx = 150;
        t.cy = 30;
        t.controls = {{id + 1, ControlKind::Static, text, 2, 2, 100, 8, ui::WS_VISIBLE}};
        return t;
    };
    ui::Dialog first(page(900, "Seite 1")), second(page(910, "Seite 2"));
    ASSERT_TRUE(first.Create(&dialog));
    ASSERT_TRUE(second.Create(&dialog));
    auto* tabs = dialog.Item<ui::TabControl>(60);
    tabs->AddTab("Allgemein", &first);
    tabs->AddTab("Details", &second);
    dialog.ShowWindow(ui::SW_SHOW);
    QApplication::processEvents();
    EXPECT_EQ(tabs->CurSel(), 0);
    EXPECT_TRUE(first.IsVisible());
    EXPECT_FALSE(second.IsVisible());

    QTabBar* bar = ui::WidgetForTests(*tabs)->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    Click(bar, bar->tabRect(1).center());
    EXPECT_EQ(tabs->CurSel(), 1);
    EXPECT_FALSE(first.IsVisible());
    EXPECT_TRUE(second.IsVisible());
    ASSERT_FALSE(dialog.CommandsFor(60).empty());
    EXPECT_EQ(dialog.CommandsFor(60).back().code, ui::TCN_SELCHANGE);
    EXPECT_EQ(dialog.CommandsFor(60).back().param, 1);

    EXPECT_TRUE(tabs->SetCurSel(0));
    EXPECT_TRUE(first.IsVisible());
    EXPECT_FALSE(second.IsVisible());
    EXPECT_FALSE(tabs->SetCurSel(5));
}

}  // namespace
