// The control kinds as a user works them: real widgets headless, clicks and keys
// synthesized, the answers read through the controls' own calls and the
// notifications the dialog receives.
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QTabBar>
#include <QTreeWidget>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/widget_access.h"
#include "ui/controls/buttons.h"
#include "ui/controls/edits.h"
#include "ui/controls/lists.h"
#include "ui/controls/owner_drawn.h"
#include "ui/controls/pages.h"
#include "ui/controls/views.h"
#include "ui/dialog_support.h"
#include "ui/richtext/rtf_reader.h"

namespace {

using dialog_test::kTab;
using dialog_test::Press;
using dialog_test::RecordingDialog;
using ui::ControlKind;

// Sends a left press and then a release at `at`, in the widget's own coordinates. A negative x,
// which is the default, means the widget's centre. sendEvent delivers both events at once, so the
// control's answer and its notifications can be read as soon as Click returns, with no event loop
// run in between.
void Click(QWidget* w, QPoint at = QPoint(-1, -1))
{
    if (at.x() < 0)
        at = w->rect().center();
    // On the press the left button is both the cause and the only held button. On the release
    // below, the held set is NoButton, because nothing stays pressed.
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// The dialog description that most tests use or copy before swapping the controls. Each entry
// gives id, kind, text, x, y, width, height and style, with positions and sizes in dialog units.
// Radio 201 and radio 210 each carry WS_GROUP, so 201–203 form one group and 210–211 another.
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
        {210, ControlKind::RadioButton, "X", 110, 20, 30, 10, ui::WS_VISIBLE | ui::WS_GROUP},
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
    // The placeholder is id 80; no control has id 81, which the placeholder test relies on.
    return t;
}

// Creates the dialog before each test. The ASSERT in SetUp stops the test if creation fails.
// RecordingDialog keeps the notifications each control sends, and CommandsFor(id) reads them back.
class Controls : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dialog.Create()); }
    RecordingDialog dialog{ControlsTemplate()};
};

// Item<T>(id) returns null both for an unknown id and for an id whose control is of another kind.
// Id 10 is a check box, so asking for it as an Edit gives null.
TEST_F(Controls, TypedAccessAnswersOnlyForTheKind)
{
    EXPECT_NE(dialog.Item<ui::CheckBox>(10), nullptr);
    EXPECT_EQ(dialog.Item<ui::Edit>(10), nullptr);
    EXPECT_EQ(dialog.Item<ui::CheckBox>(999), nullptr);
    EXPECT_NE(dialog.Item<ui::Placeholder>(80), nullptr);
    EXPECT_NE(dialog.Item<ui::RichEdit>(70), nullptr);
}

// The auto three-state box moves unchecked → checked → indeterminate → unchecked on each click.
// Starting unchecked, three clicks give exactly the states in `expected` and one notification
// each.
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

// A check box and a radio button are button windows: a click beside their
// text, in the room the description gives them, works them too.
TEST_F(Controls, CheckBoxesAndRadioButtonsTakeAClickAnywhereInTheirPlace)
{
    // The untyped Item(id) gives the control whatever its kind; WidgetForTests reaches the Qt
    // widget behind it.
    QWidget* box = ui::WidgetForTests(*dialog.Item(10));
    QWidget* radio = ui::WidgetForTests(*dialog.Item(202));
    // Approximates where the visible label ends: the text's width plus 30 pixels for the indicator
    // and gap. The ASSERT makes sure the clicks at width-2 land past the text, in the part of the
    // control's place that holds no text.
    const int textEnd = box->fontMetrics().horizontalAdvance(QStringLiteral("Drei")) + 30;
    ASSERT_LT(textEnd, box->width() - 2);
    Click(box, QPoint(box->width() - 2, box->height() / 2));
    EXPECT_EQ(dialog.Item<ui::CheckBox>(10)->Check(), ui::BST_CHECKED);
    Click(radio, QPoint(radio->width() - 2, radio->height() / 2));
    EXPECT_EQ(dialog.Item<ui::RadioButton>(202)->Check(), ui::BST_CHECKED);
    EXPECT_EQ(dialog.CommandsFor(202).size(), 1u);
}

// Both groups are first given a checked member by the program. The user's click on 203 must then
// clear only the members of 203's own group.
TEST_F(Controls, RadioGroupsRunFromOneGroupMarkToTheNext)
{
    auto radio = [&](int id) { return dialog.Item<ui::RadioButton>(id); };
    radio(201)->SetCheck(ui::BST_CHECKED);
    radio(210)->SetCheck(ui::BST_CHECKED);
    Click(ui::WidgetForTests(*radio(203)));
    EXPECT_EQ(radio(201)->Check(), ui::BST_UNCHECKED);
    EXPECT_EQ(radio(203)->Check(), ui::BST_CHECKED);
    EXPECT_EQ(radio(210)->Check(), ui::BST_CHECKED);  // 210 starts a group of its own
    Click(ui::WidgetForTests(*radio(211)));
    EXPECT_EQ(radio(210)->Check(), ui::BST_UNCHECKED);
    EXPECT_EQ(radio(203)->Check(), ui::BST_CHECKED);
}

// Shows how a limit works on an Edit. The single-line edit gets five typed letters against a limit
// of 3 and keeps only the first three. On the multi-line edit the limit of 4 also cuts what
// ReplaceSel puts in. A read-only edit ignores typing.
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

// Tab stops are counted in dialog units and turned into pixels through the dialog. With no stops
// set, a stop falls every 32 units. After {40, 100} the stops keep the last gap of 60, so stop 3
// lands at 100 + 60 = 160. Stops that fall or are zero are rejected. TabStopPixels counts from 1.
TEST_F(Controls, ListBoxTabStopsCountInDialogUnits)
{
    auto* list = dialog.Item<ui::ListBox>(30);
    EXPECT_EQ(list->TabStopPixels(1), dialog.UnitsToPixelsX(32));  // default every 32 units
    ASSERT_TRUE(list->SetTabStops({40, 100}));
    EXPECT_EQ(list->TabStopPixels(1), dialog.UnitsToPixelsX(40));
    EXPECT_EQ(list->TabStopPixels(2), dialog.UnitsToPixelsX(100));
    EXPECT_EQ(list->TabStopPixels(3), dialog.UnitsToPixelsX(160));
    EXPECT_FALSE(list->SetTabStops({100, 40}));
    EXPECT_FALSE(list->SetTabStops({0}));
    // AddString returns the new item's index, 0 in an empty list, and the tab stays part of the
    // item's text.
    EXPECT_EQ(list->AddString("a\tb"), 0);
    EXPECT_EQ(list->ItemText(0), "a\tb");
}

// InsertItem(-1, ...) appends and returns the new row index, 0 to 2 here. SetItemText(row, 1, ...)
// fills the second column. Inserting a column at 0 shifts each row's texts one column right, so
// "Ort 2" moves from column 1 to column 2.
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

    // The list view's widget is a QTreeWidget; the cast relies on that.
    auto* tree = static_cast<QTreeWidget*>(ui::WidgetForTests(*view));
    dialog.Item(40)->SetFocus();
    // The view is shown and events are processed so that rows get laid out; before that,
    // visualItemRect gives no usable position.
    tree->show();
    QApplication::processEvents();
    const QRect row = tree->visualItemRect(tree->topLevelItem(1));
    // An item view takes its mouse input on the viewport, and visualItemRect is already in
    // viewport coordinates.
    Click(tree->viewport(), row.center());
    EXPECT_EQ(view->SelectedItem(), 1);
    const auto commands = dialog.CommandsFor(40);
    ASSERT_FALSE(commands.empty());
    bool clicked = false, changed = false;
    // One click yields several notifications whose order the test does not fix. So it looks for
    // both a click and an item change that name row 1.
    for (const auto& c : commands) {
        clicked |= c.code == ui::NM_CLICK && c.param == 1;
        changed |= c.code == ui::LVN_ITEMCHANGED && c.param == 1;
    }
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(changed);
    // Return on the selected row sends NM_RETURN last, with the row in param.
    Press(tree, Qt::Key_Return);
    EXPECT_EQ(dialog.CommandsFor(40).back().code, ui::NM_RETURN);
    EXPECT_EQ(dialog.CommandsFor(40).back().param, 1);
    EXPECT_TRUE(view->DeleteItem(0));
    EXPECT_EQ(view->ItemCount(), 2);
}

// InsertItem(text) makes a top-level item and InsertItem(text, parent) a child; both return the
// item's handle. Count covers items at every level, so 3 here. Nothing set by the program sends a
// notification.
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
    // Only one pixel of data is passed as the state image.
    EXPECT_TRUE(tree->SetStateImage(1, 1, 1, &pixel));
    EXPECT_TRUE(tree->SetItemState(b, 1));
    EXPECT_EQ(tree->ItemState(b), 1);
    EXPECT_TRUE(dialog.CommandsFor(50).empty());  // the program's changes report nothing

    auto* widget = static_cast<QTreeWidget*>(ui::WidgetForTests(*tree));
    // With the top item selected and focused, Right opens its branch and reports TVN_ITEMEXPANDED
    // with the item's handle. Down then moves to the first child, a, and reports TVN_SELCHANGED
    // with a.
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
    // Builds a child dialog description for one tab page. It holds a single static whose id is the
    // page's id plus one.
    auto page = [](int id, const char* text) {
        ui::DialogTemplate t;
        t.id = id;
        t.style = ui::WS_CHILD;
        t.cx = 150;
        t.cy = 30;
        t.controls = {{id + 1, ControlKind::Static, text, 2, 2, 100, 8, ui::WS_VISIBLE}};
        return t;
    };
    // Both pages are created as children of the test dialog before they are handed to the tab
    // control. The first tab added is shown and the second is hidden.
    ui::Dialog first(page(900, "Seite 1")), second(page(910, "Seite 2"));
    ASSERT_TRUE(first.Create(&dialog));
    ASSERT_TRUE(second.Create(&dialog));
    auto* tabs = dialog.Item<ui::TabControl>(60);
    tabs->AddTab("Allgemein", &first);
    tabs->AddTab("Details", &second);
    // The dialog is shown so that IsVisible reflects which page is shown; a page inside a hidden
    // dialog would count as not visible.
    dialog.ShowWindow(ui::SW_SHOW);
    QApplication::processEvents();
    EXPECT_EQ(tabs->CurSel(), 0);
    EXPECT_TRUE(first.IsVisible());
    EXPECT_FALSE(second.IsVisible());

    // The tab strip is a child of the control's widget. The click goes to it at tab 1's centre, as
    // a user's would.
    QTabBar* bar = ui::WidgetForTests(*tabs)->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    Click(bar, bar->tabRect(1).center());
    EXPECT_EQ(tabs->CurSel(), 1);
    EXPECT_FALSE(first.IsVisible());
    EXPECT_TRUE(second.IsVisible());
    ASSERT_FALSE(dialog.CommandsFor(60).empty());
    EXPECT_EQ(dialog.CommandsFor(60).back().code, ui::TCN_SELCHANGE);
    EXPECT_EQ(dialog.CommandsFor(60).back().param, 1);

    // A switch made by the program shows the matching page too. An index past the two tabs is
    // refused.
    EXPECT_TRUE(tabs->SetCurSel(0));
    EXPECT_TRUE(first.IsVisible());
    EXPECT_FALSE(second.IsVisible());
    EXPECT_FALSE(tabs->SetCurSel(5));
}

// ---------------------------------------------------------------- combo boxes

TEST(ComboBoxes, ADropDownListChoosesByKeysAndByPrefix)
{
    // Copies the shared description but keeps a single drop-down list, whose described height of
    // 60 is the height of the dropped list.
    ui::DialogTemplate t = ControlsTemplate();
    t.controls = {{90, ControlKind::ComboBox, "", 5, 5, 80, 60, kTab | ui::CBS_DROPDOWNLIST}};
    RecordingDialog d(t);
    ASSERT_TRUE(d.Create());
    auto* combo = d.Item<ui::ComboBox>(90);
    for (const char* s : {"Apfel", "Birne", "Ärger", "birke"})
        combo->AddString(s);
    EXPECT_FALSE(combo->IsEditable());

    QWidget* w = ui::WidgetForTests(*combo);
    // Starting with no selection, the first Down picks index 0 and the second picks 1. Each sends
    // CBN_SELCHANGE, hence two notifications.
    Press(w, Qt::Key_Down);
    Press(w, Qt::Key_Down);
    EXPECT_EQ(combo->CurSel(), 1);
    EXPECT_EQ(combo->Text(), "Birne");
    EXPECT_EQ(d.CommandsFor(90).size(), 2u);
    EXPECT_EQ(d.CommandsFor(90).back().code, ui::CBN_SELCHANGE);

    // The prefix search ignores case, including for non-ASCII letters, and starts at the first
    // entry. "bir" finds "Birne" at 1 before "birke" at 3, and "BIRK" finds only 3. No match gives
    // LB_ERR, and an empty prefix matches entry 0.
    struct Case {
        const char* prefix;
        int index;
    } const cases[] = {{"bir", 1}, {"BIRK", 3}, {"ä", 2}, {"Kirsche", ui::LB_ERR}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        EXPECT_EQ(combo->SelectString(c.prefix), c.index);
        // The selection is checked only on a match; what a failed search leaves selected is not
        // tested.
        if (c.index != ui::LB_ERR) {
            EXPECT_EQ(combo->CurSel(), c.index);
        }
    }
    EXPECT_EQ(d.CommandsFor(90).size(), 2u);  // the program's choices report nothing
}

// A description's combo height is that of the dropped list: closed, both kinds
// of combo are one line high and leave the control under them uncovered, while
// the list drops as far as the description says.
TEST(ComboBoxes, ClosedOneLineHighTheListAsLongAsDescribed)
{
    // Runs the same checks for the list-only and the editable combo. The edit at y 20 sits inside
    // the combo's described 80 units, so a closed combo that took its described height would cover
    // it.
    for (uint32_t kind : {ui::CBS_DROPDOWNLIST, ui::CBS_DROPDOWN}) {
        SCOPED_TRACE(kind);
        ui::DialogTemplate t = ControlsTemplate();
        t.controls = {{90, ControlKind::ComboBox, "", 5, 5, 80, 80, kTab | kind},
                      {91, ControlKind::Edit, "", 5, 20, 80, 12, kTab}};
        RecordingDialog d(t);
        ASSERT_TRUE(d.Create());
        auto* combo = d.Item<ui::ComboBox>(90);
        for (const char* s : {"eins", "zwei", "drei", "vier", "fünf", "sechs", "sieben", "acht", "neun", "zehn"})
            combo->AddString(s);
        auto* w = qobject_cast<QComboBox*>(ui::WidgetForTests(*combo));
        ASSERT_NE(w, nullptr);
        const QFontMetrics metrics(w->font());
        // "Closed" here means less than two text lines high.
        EXPECT_LT(w->height(), 2 * metrics.height());
        EXPECT_FALSE(w->geometry().intersects(ui::WidgetForTests(*d.Item(91))->geometry()));

        w->setFocus();
        w->showPopup();
        ASSERT_TRUE(combo->IsDroppedDown());
        // The list fills what the description gives below the closed box, not
        // more than ten entries and not only one or two.
        const int described = d.UnitsToPixelsY(80) - w->height();
        const QWidget* popup = w->view()->window();
        EXPECT_GE(popup->height(), described * 2 / 3);
        EXPECT_LE(popup->height(), described + metrics.height() * 2);
        // The keys go to the popup's view: Down moves within the list and Return chooses and
        // closes it.
        Press(w->view(), Qt::Key_Down);
        Press(w->view(), Qt::Key_Return);
        EXPECT_FALSE(combo->IsDroppedDown());
        EXPECT_GE(combo->CurSel(), 0);
        ASSERT_FALSE(d.CommandsFor(90).empty());
        EXPECT_EQ(d.CommandsFor(90).back().code, ui::CBN_SELCHANGE);
    }
}

// A static as high as one line of its font keeps its text on that line; a
// higher one wraps at word ends.
TEST(Statics, OnlyAStaticWithRoomForTwoLinesWraps)
{
    // Heights are in dialog units: 8 and 10 give one line of the font, and 20 gives room for two.
    // A width of 40 is too narrow for the whole text, so the one-line cases must cut it at the
    // right edge.
    struct Case {
        int height;
        bool wraps;
    } const cases[] = {{10, false}, {8, false}, {20, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        ui::DialogTemplate t = ControlsTemplate();
        t.controls = {{95, ControlKind::Static, "Anwender-Nummer des Kunden", 5, 5, 40, c.height, ui::WS_VISIBLE}};
        RecordingDialog d(t);
        ASSERT_TRUE(d.Create());
        auto* label = qobject_cast<QLabel*>(ui::WidgetForTests(*d.Item(95)));
        ASSERT_NE(label, nullptr);
        // The window is shown so the label has its real size and font before it is grabbed.
        label->window()->show();
        // Ink below the first line shows a wrapped second line.
        const QImage shot = label->grab().toImage();
        // Searches every row below the first line's height for a dark pixel (grey below 128); any
        // such pixel counts as a second line.
        const int firstLine = QFontMetrics(label->font()).height();
        bool below = false;
        for (int y = firstLine + 1; y < shot.height() && !below; ++y)
            for (int x = 0; x < shot.width() && !below; ++x)
                below = qGray(shot.pixel(x, y)) < 128;
        EXPECT_EQ(below, c.wraps);
        // Ink up to the right edge on one line: the text is cut there, not wrapped.
        bool atRight = false;
        // Searches the right quarter of the first line's rows for dark pixels. This is required
        // only where the text does not wrap.
        for (int y = 0; y < std::min(firstLine, shot.height()) && !atRight; ++y)
            for (int x = shot.width() * 3 / 4; x < shot.width() && !atRight; ++x)
                atRight = qGray(shot.pixel(x, y)) < 128;
        if (!c.wraps) {
            EXPECT_TRUE(atRight);
        }
    }
}

// With a limit of 3, four typed letters leave "abc", and the last notification is CBN_EDITCHANGE.
TEST(ComboBoxes, AnEditableComboTakesTypingUpToItsLimit)
{
    ui::DialogTemplate t = ControlsTemplate();
    t.controls = {{91, ControlKind::ComboBox, "", 5, 5, 80, 60, kTab | ui::CBS_DROPDOWN}};
    RecordingDialog d(t);
    ASSERT_TRUE(d.Create());
    auto* combo = d.Item<ui::ComboBox>(91);
    EXPECT_TRUE(combo->IsEditable());
    combo->SetLimitText(3);
    // Typing goes to the combo's line edit, which is its focus proxy when it has one; otherwise
    // the keys go to the combo widget itself.
    QWidget* edit = ui::WidgetForTests(*combo)->focusProxy();
    if (edit == nullptr)
        edit = ui::WidgetForTests(*combo);
    for (const char* ch : {"a", "b", "c", "d"})
        Press(edit, Qt::Key_A, Qt::NoModifier, QString::fromLatin1(ch));
    EXPECT_EQ(combo->Text(), "abc");
    EXPECT_EQ(d.CommandsFor(91).back().code, ui::CBN_EDITCHANGE);
    // The limit binds the typing only: an entry chosen from the list shows whole.
    combo->AddString("Zeile");
    EXPECT_EQ(combo->SelectString("z"), 0);
    EXPECT_EQ(combo->Text(), "Zeile");
    EXPECT_TRUE(combo->SetText("Programm"));
    EXPECT_EQ(combo->Text(), "Programm");
}

// ---------------------------------------------------------------- group boxes

TEST(GroupBoxes, EtchedAndFlatFramesKeepTheirTitles)
{
    // The second frame carries BS_FLAT; the first has the default, etched look.
    ui::DialogTemplate t = ControlsTemplate();
    t.controls = {
        {1, ControlKind::GroupBox, "Anschrift", 5, 5, 100, 40, ui::WS_VISIBLE},
        {2, ControlKind::GroupBox, "Bank", 5, 50, 100, 40, ui::WS_VISIBLE | ui::BS_FLAT},
    };
    std::vector<std::string> recorded;
    // Set before Create so that it sees the texts set while the dialog is built, as well as the
    // later SetItemText. Only entries of kind "TEXT" are kept.
    ui::SetDialogTextRecorder([&](std::string_view kind, std::string_view text) {
        if (kind == "TEXT")
            recorded.emplace_back(text);
    });
    RecordingDialog d(t);
    ASSERT_TRUE(d.Create());
    auto* etched = d.Item<ui::GroupBox>(1);
    auto* flat = d.Item<ui::GroupBox>(2);
    EXPECT_FALSE(etched->IsFlat());
    EXPECT_TRUE(flat->IsFlat());
    EXPECT_FALSE(etched->TakesFocus());
    EXPECT_EQ(flat->Text(), "Bank");
    EXPECT_TRUE(d.SetItemText(2, "Bankverbindung für Überweisungen"));
    EXPECT_EQ(d.GetItemText(2), "Bankverbindung für Überweisungen");
    // The recorder is cleared while `recorded`, which its lambda holds by reference, still exists.
    // The expected order is the two creation titles, then the changed one.
    ui::SetDialogTextRecorder({});
    EXPECT_EQ(recorded, (std::vector<std::string>{"Anschrift", "Bank", "Bankverbindung für Überweisungen"}));
}

// ---------------------------------------------------------------- button images

uint32_t PixelAt(QWidget* w, QPoint at) { return w->grab().toImage().pixel(at); }

// SetImage refuses null pixels and a zero width and leaves no image behind. A full 16×16 red
// picture then shows at the bitmap button's centre. The icon button, which got no image, shows no
// red there, and the bitmap button still sends exactly one BN_CLICKED when clicked.
TEST(ButtonImages, ABitmapButtonShowsItsPictureAndStillClicks)
{
    ui::DialogTemplate t = ControlsTemplate();
    t.controls = {
        {40910, ControlKind::PushButton, "", 5, 5, 20, 16, kTab | ui::BS_BITMAP},
        {40911, ControlKind::PushButton, "", 30, 5, 20, 16, kTab | ui::BS_ICON},
    };
    RecordingDialog d(t);
    ASSERT_TRUE(d.Create());
    const uint32_t red = 0xFFFF0000u;
    const std::vector<uint32_t> pixels(16 * 16, red);
    auto* bitmap = d.Item<ui::PushButton>(40910);
    auto* icon = d.Item<ui::PushButton>(40911);
    EXPECT_FALSE(bitmap->HasImage());
    EXPECT_FALSE(bitmap->SetImage(16, 16, nullptr));
    EXPECT_FALSE(bitmap->SetImage(0, 16, pixels.data()));
    EXPECT_FALSE(bitmap->HasImage());
    ASSERT_TRUE(bitmap->SetImage(16, 16, pixels.data()));
    EXPECT_TRUE(bitmap->HasImage());
    EXPECT_FALSE(icon->HasImage());

    QWidget* w = ui::WidgetForTests(*bitmap);
    EXPECT_EQ(PixelAt(w, w->rect().center()), red);
    EXPECT_NE(PixelAt(ui::WidgetForTests(*icon), ui::WidgetForTests(*icon)->rect().center()), red);
    Click(w);
    ASSERT_EQ(d.CommandsFor(40910).size(), 1u);
    EXPECT_EQ(d.CommandsFor(40910)[0].code, ui::BN_CLICKED);
}

// ---------------------------------------------------------------- placeholder

class Filler : public ui::OwnerDrawn {
public:
    // Every mouse event the filler receives, in order of arrival.
    std::vector<ui::MouseEvent> mouse;

protected:
    // Fills the whole client area with blue, so any pixel of the filler's place shows that colour.
    void OnPaint(ui::DeviceContext& dc) override
    {
        const ui::Bounds r = ClientRect();
        dc.FillRect(0, 0, r.Width(), r.Height(), ui::RGB(0, 0, 255));
    }
    void OnMouse(const ui::MouseEvent& m) override { mouse.push_back(m); }
};

// TakeOver fails for an id with no control and succeeds for the placeholder. The filler then takes
// id 80 and the placeholder's size in pixels, and the placeholder is hidden. Events are processed
// so the filler has painted before the dialog is grabbed.
TEST_F(Controls, APlaceholderGivesItsPlaceToTheWindowThatFillsIt)
{
    auto* place = dialog.Item<ui::Placeholder>(80);
    const ui::Bounds at = place->PixelRect();
    EXPECT_FALSE(place->TakesFocus());
    dialog.ShowWindow(ui::SW_SHOW);

    Filler filler;
    EXPECT_FALSE(filler.TakeOver(dialog, 81));  // no such control
    ASSERT_TRUE(filler.TakeOver(dialog, 80));
    EXPECT_EQ(filler.Id(), 80);
    EXPECT_EQ(filler.ClientRect(), (ui::Bounds{0, 0, at.Width(), at.Height()}));
    EXPECT_FALSE(place->IsVisible());
    QApplication::processEvents();

    // What the user sees and clicks at the place is the filler.
    QWidget* window = ui::WidgetForTests(dialog);
    // PixelRect gives the place in the dialog window's pixels, so the centre is in the coordinates
    // used by grab and childAt.
    const QPoint centre(at.left + at.Width() / 2, at.top + at.Height() / 2);
    EXPECT_EQ(PixelAt(window, centre), 0xFF0000FFu);
    // childAt returns the topmost widget at the point, the one a real click would reach. The click
    // is mapped into that widget's coordinates.
    QWidget* under = window->childAt(centre);
    ASSERT_NE(under, nullptr);
    Click(under, under->mapFrom(window, centre));
    ASSERT_FALSE(filler.mouse.empty());
    EXPECT_EQ(filler.mouse[0].type, ui::MouseEvent::Type::Down);
    // The filler gets positions relative to its own client area, so the centre arrives as half its
    // width and half its height.
    EXPECT_EQ(filler.mouse[0].x, at.Width() / 2);
    EXPECT_EQ(filler.mouse[0].y, at.Height() / 2);
}

// ---------------------------------------------------------------- colours and fonts

// A dialog that colours as a mask does: by control class and id, with a table
// of colours the program keeps and changes.
class ColouredDialog : public RecordingDialog {
public:
    using RecordingDialog::RecordingDialog;
    // Background colours to hand out, looked up by control id; the test changes them between load
    // passes.
    std::map<int, ui::COLORREF> backgrounds;  // by control id
    // One entry per colour request, in order, so tests can count requests or find the latest one
    // for an id.
    std::vector<std::pair<int, int>> asked;   // id, kind

protected:
    // Combo boxes get back the colours passed in, unchanged. Every other control gets a new
    // ControlColors holding only what the id ranges and the table give. Fields left unset stay at
    // their defaults, which the cases expect as kNoColor.
    ui::ControlColors OnCtlColor(const ui::Control& c, int kind, ui::ControlColors colors) override
    {
        asked.emplace_back(c.Id(), kind);
        if (std::string_view(c.ClassName()) == "COMBOBOX")
            return colors;
        ui::ControlColors answer;
        if (c.Id() >= 40800 && c.Id() <= 40849)
            answer.text = ui::RGB(255, 0, 0);
        else if (c.Id() >= 40490 && c.Id() <= 40609)
            answer.text = ui::RGB(0, 0, 128);
        if (auto it = backgrounds.find(c.Id()); it != backgrounds.end())
            answer.background = it->second;
        return answer;
    }
};

// After creation, each control's Colors() must match what OnCtlColor answered. Where a background
// is set, the control's centre pixel must show it. The combo's table entry never takes effect,
// since its answer is the class's own colours.
TEST(Colours, ControlsTakeTheColoursOfTheirClassAndIdAfterEachLoadPass)
{
    ui::DialogTemplate t = ControlsTemplate();
    t.controls = {
        {40800, ControlKind::Static, "", 5, 5, 40, 20, ui::WS_VISIBLE},
        {40500, ControlKind::Static, "", 50, 5, 40, 20, ui::WS_VISIBLE},
        {20, ControlKind::Edit, "", 5, 30, 60, 14, kTab},
        {21, ControlKind::ComboBox, "", 70, 30, 60, 60, kTab | ui::CBS_DROPDOWN},
        {22, ControlKind::TreeView, "", 5, 50, 60, 40, kTab},
    };
    ColouredDialog d(t);
    d.backgrounds = {{40800, ui::RGB(0, 128, 0)}, {20, ui::RGB(255, 255, 0)}, {21, ui::RGB(0, 255, 255)}};
    ASSERT_TRUE(d.Create());
    d.ShowWindow(ui::SW_SHOW);

    auto pixel = [&](int id) {
        QWidget* w = ui::WidgetForTests(*d.Item(id));
        return PixelAt(w, w->rect().center());
    };
    struct Case {
        int id;
        ui::ControlColors colors;
    } const cases[] = {
        {40800, {ui::RGB(255, 0, 0), ui::RGB(0, 128, 0)}},
        {40500, {ui::RGB(0, 0, 128), ui::kNoColor}},
        {20, {ui::kNoColor, ui::RGB(255, 255, 0)}},
        {21, {}},  // its class keeps its own colours
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(d.Item(c.id)->Colors(), c.colors);
        if (c.colors.background != ui::kNoColor) {
            EXPECT_EQ(pixel(c.id), ui::ColorToArgb(c.colors.background));
        }
    }
    EXPECT_NE(pixel(21), ui::ColorToArgb(ui::RGB(0, 255, 255)));
    // A tree view is never asked.
    for (const auto& [id, kind] : d.asked)
        EXPECT_NE(id, 22);
    // The editable edit is asked exactly once as CTLCOLOR_EDIT during creation and showing.
    EXPECT_EQ(std::count(d.asked.begin(), d.asked.end(), std::make_pair(20, ui::CTLCOLOR_EDIT)), 1);

    // The program changes a colour: painting alone keeps the old one, the next
    // load pass applies it.
    d.backgrounds[40800] = ui::RGB(128, 0, 128);
    d.UpdateWindow();
    EXPECT_EQ(pixel(40800), ui::ColorToArgb(ui::RGB(0, 128, 0)));
    d.UpdateData(false);
    EXPECT_EQ(pixel(40800), ui::ColorToArgb(ui::RGB(128, 0, 128)));

    // A read-only edit is asked as a static.
    d.Item<ui::Edit>(20)->SetReadOnly(true);
    d.UpdateData(false);
    const auto last = std::find_if(d.asked.rbegin(), d.asked.rend(), [](const auto& a) { return a.first == 20; });
    ASSERT_NE(last, d.asked.rend());
    EXPECT_EQ(last->second, ui::CTLCOLOR_STATIC);
}

// A paint hook sees what the control painted and what the hook leaves shows;
// without the hook the control paints as before. The control's painting is
// compared inside its frame: the frame's rounded corners are drawn on what
// shows behind the control, which a picture of the control alone lacks.
TEST(PaintHooks, TheHookWorksOnWhatTheControlPaintedAndItsResultShows)
{
    ui::DialogTemplate t = ControlsTemplate();
    t.controls = {{20, ControlKind::Edit, "Hallo", 5, 5, 80, 20, kTab}};
    RecordingDialog d(t);
    ASSERT_TRUE(d.Create());
    d.Item<ui::Edit>(20)->SetReadOnly(true);  // no blinking caret between the pictures
    d.ShowWindow(ui::SW_SHOW);
    QWidget* w = ui::WidgetForTests(*d.Item(20));
    // Converts to ARGB32 so pixels compare as plain 32-bit values, whatever format grab returns.
    const auto shown = [w] { return w->grab().toImage().convertToFormat(QImage::Format_ARGB32); };
    const QImage before = shown();
    // Keeps three logical pixels of frame out of the comparison, plus one. At a device pixel ratio
    // of 1 that is 4 pixels and at 2 it is 7.
    const int edge = static_cast<int>(3 * before.devicePixelRatio()) + 1;
    const auto inside = [&](int x, int y) {
        return x >= edge && y >= edge && x < before.width() - edge && y < before.height() - edge;
    };

    QImage seen;
    const ui::COLORREF blue = ui::RGB(0, 0, 255);
    // A QImage built on p.bits does not own that buffer, so copy() keeps the picture after the
    // hook returns. The hook then paints the top half of the rows blue across the full width.
    d.Item(20)->SetPaintHook([&](ui::PaintedPixels& p) {
        seen = QImage(reinterpret_cast<const uchar*>(p.bits), p.width, p.height, QImage::Format_ARGB32).copy();
        for (int y = 0; y < p.height / 2; ++y)
            for (int x = 0; x < p.width; ++x)
                p.SetPixel(x, y, blue);
    });
    // This grab paints with the hook in place: `seen` gets what the control painted, and `after`
    // gets what the hook left.
    const QImage after = shown();
    ASSERT_EQ(seen.size(), before.size());
    ASSERT_EQ(after.size(), before.size());
    // The top half is counted over whole rows, frame included, because the hook writes every pixel
    // there. The bottom half is compared only inside the frame.
    int compared = 0, seenAsPainted = 0, blueTop = 0, keptBottom = 0, bottom = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            if (inside(x, y)) {
                ++compared;
                seenAsPainted += seen.pixel(x, y) == before.pixel(x, y);
            }
            if (y < before.height() / 2) {
                blueTop += after.pixel(x, y) == ui::ColorToArgb(blue);
            } else if (inside(x, y)) {
                ++bottom;
                keptBottom += after.pixel(x, y) == before.pixel(x, y);
            }
        }
    // Makes sure the inner area is large enough for the equal counts to mean something.
    EXPECT_GT(compared, before.width() * before.height() / 2);
    EXPECT_EQ(seenAsPainted, compared) << "the hook gets the control's own painting";
    EXPECT_EQ(blueTop, before.width() * (before.height() / 2)) << "what the hook leaves shows";
    EXPECT_EQ(keptBottom, bottom);

    // Without the hook, the control paints exactly as it did before the hook was set.
    d.Item(20)->SetPaintHook(nullptr);
    EXPECT_EQ(shown(), before);
}

TEST(Fonts, TheDescriptionsFontGoesThroughTheFaceMappingAt96Dpi)
{
    // The expected pixel sizes are the point sizes at 96 dpi, rounded: 8 × 96/72 ≈ 10.67 → 11, 10
    // → 13.33 → 13, 9 → 12, and 12 → 16. An empty face keeps the application's family but takes
    // the size. A size of 0 keeps the application's size but maps the face.
    struct Case {
        const char* face;
        int points;
        const char* family;  // nullptr: the application's
        int pixels;          // 0: the application's size
    } const cases[] = {
        {"MS Sans Serif", 8, "Liberation Sans", 11}, {"Arial", 10, "Liberation Sans", 13},
        {"Courier New", 9, "Liberation Mono", 12},   {"", 12, nullptr, 16},
        {"Arial", 0, "Liberation Sans", 0},
    };
    for (const Case& c : cases) {
        // The trace names the case by its face joined with its points.
        SCOPED_TRACE(c.face + std::to_string(c.points));
        ui::DialogTemplate t = ControlsTemplate();
        t.fontFace = c.face;
        t.fontPoints = c.points;
        t.controls = {{1, ControlKind::Static, "Text", 5, 5, 40, 10, ui::WS_VISIBLE}};
        RecordingDialog d(t);
        ASSERT_TRUE(d.Create());
        const QFont shown = ui::WidgetForTests(*d.Item(1))->font();
        const QFont app = QApplication::font();
        EXPECT_EQ(shown.family(), c.family != nullptr ? QString::fromLatin1(c.family) : app.family());
        if (c.pixels > 0)
            EXPECT_EQ(shown.pixelSize(), c.pixels);
        else
            EXPECT_EQ(shown.pointSizeF(), app.pointSizeF());
    }
}

// ---------------------------------------------------------------- rich edit

namespace rt = ui::richtext;

// The document of RTF as the codec reads it.
rt::Document Read(const std::string& rtf)
{
    // A failed or damaged read is reported without stopping the test, and the document read so far
    // is still returned.
    const rt::ReadResult r = rt::ReadRtf(rtf);
    EXPECT_TRUE(r.rtf);
    EXPECT_FALSE(r.damaged);
    return r.document;
}

// Spaces are sent as Key_Space and every other character as Key_A. The text argument carries the
// real character, so letters such as € can be typed too.
void Type(QWidget* w, const QString& text)
{
    for (const QChar ch : text)
        Press(w, ch == u' ' ? Qt::Key_Space : Qt::Key_A, Qt::NoModifier, QString(ch));
}

TEST_F(Controls, ARichEditStreamsRtfInAndTypedTextOut)
{
    auto* rich = dialog.Item<ui::RichEdit>(70);
    QWidget* w = ui::WidgetForTests(*rich);
    const size_t before = dialog.CommandsFor(70).size();
    // The stream has a centred first paragraph holding a bold group and a second paragraph reset
    // by \pard.
    ASSERT_TRUE(
        rich->StreamInRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\qc\\f0\\fs20 Gr\\'fc\\'dfe "
                          "{\\b fett}\\par\\pard Ende}"));
    EXPECT_EQ(dialog.CommandsFor(70).size(), before + 1);  // one EN_CHANGE for the whole stream
    EXPECT_EQ(rich->Text(), "Grüße fett\r\nEnde");
    // Paragraphs come out separated by "\r\n", as in Text().
    EXPECT_EQ(rich->StreamOutText(), "Grüße fett\r\nEnde");

    // The user goes to the end of the first line and types; the typed text takes
    // the format before the caret.
    rich->SetFocus();
    // End takes the caret to the end of the first line, right after the bold "fett". The typed
    // text therefore joins the bold run, which gives two runs and not three.
    Press(w, Qt::Key_End);
    Type(w, QStringLiteral(" und €"));
    const rt::Document out = Read(rich->StreamOutRtf());
    ASSERT_EQ(out.paragraphs.size(), 2u);
    const rt::Paragraph& first = out.paragraphs[0];
    EXPECT_EQ(first.format.align, rt::Align::kCenter);
    EXPECT_EQ(first.Text(), u"Grüße fett und €");
    ASSERT_EQ(first.runs.size(), 2u);
    EXPECT_FALSE(first.runs[0].format.bold);
    EXPECT_EQ(first.runs[0].format.face, "Arial");
    EXPECT_EQ(first.runs[0].format.halfPoints, 20);
    EXPECT_TRUE(first.runs[1].format.bold);
    EXPECT_EQ(first.runs[1].text, u"fett und €");
    EXPECT_EQ(out.paragraphs[1].format.align, rt::Align::kLeft);
    EXPECT_EQ(out.paragraphs[1].Text(), u"Ende");

    // What went out comes back in unchanged.
    const std::string rtf = rich->StreamOutRtf();
    ASSERT_TRUE(rich->StreamInRtf(rtf));
    EXPECT_EQ(rich->StreamOutRtf(), rtf);
}

// Builds "eins zwei", a paragraph break and "drei" by typing. Ctrl+Home and five Right presses put
// the caret after "eins ", at 5. Four Shift+Right presses then select 5–9, "zwei".
TEST_F(Controls, ARichEditFormatsTheSelectionAndAlignsItsParagraphs)
{
    auto* rich = dialog.Item<ui::RichEdit>(70);
    QWidget* w = ui::WidgetForTests(*rich);
    rich->SetFocus();
    Type(w, QStringLiteral("eins zwei"));
    Press(w, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    Type(w, QStringLiteral("drei"));
    EXPECT_EQ(rich->Text(), "eins zwei\r\ndrei");

    // Select "zwei" the way a user does: caret to the start, then shift-arrows.
    Press(w, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 5; ++i)
        Press(w, Qt::Key_Right);
    for (int i = 0; i < 4; ++i)
        Press(w, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(rich->Sel(), std::make_pair(5, 9));

    // The format is read from the selection, changed in five fields, and must read back whole.
    rt::CharFormat format = rich->SelectionCharFormat();
    EXPECT_FALSE(format.italic);
    format.italic = true;
    format.underline = true;
    format.color = static_cast<int32_t>(ui::RGB(255, 0, 0));
    format.face = "Courier New";
    format.halfPoints = 28;
    rich->SetSelectionCharFormat(format);
    EXPECT_EQ(rich->SelectionCharFormat(), format);

    // Alignment goes to every paragraph the selection touches.
    rich->SetSel(7, 12);
    rich->SetParagraphAlign(rt::Align::kJustify);
    EXPECT_EQ(rich->ParagraphAlign(), rt::Align::kJustify);

    const rt::Document out = Read(rich->StreamOutRtf());
    ASSERT_EQ(out.paragraphs.size(), 2u);
    EXPECT_EQ(out.paragraphs[0].format.align, rt::Align::kJustify);
    EXPECT_EQ(out.paragraphs[1].format.align, rt::Align::kJustify);
    const auto& runs = out.paragraphs[0].runs;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, u"eins ");
    EXPECT_EQ(runs[1].text, u"zwei");
    EXPECT_TRUE(runs[1].format.italic && runs[1].format.underline);
    EXPECT_EQ(runs[1].format.color, static_cast<int32_t>(ui::RGB(255, 0, 0)));
    EXPECT_EQ(runs[1].format.face, "Courier New");
    EXPECT_EQ(runs[1].format.halfPoints, 28);
    EXPECT_FALSE(runs[0].format.italic);

    struct Case {
        rt::Align align;
    } const cases[] = {{rt::Align::kLeft}, {rt::Align::kCenter}, {rt::Align::kJustify}};
    // With an empty selection at 0, only the first paragraph takes the alignment; the second keeps
    // justify from before.
    for (const Case& c : cases) {
        rich->SetSel(0, 0);
        rich->SetParagraphAlign(c.align);
        EXPECT_EQ(Read(rich->StreamOutRtf()).paragraphs[0].format.align, c.align);
        EXPECT_EQ(Read(rich->StreamOutRtf()).paragraphs[1].format.align, rt::Align::kJustify);
    }
}

TEST_F(Controls, ARichEditTakesDamagedOrPlainInputAsFarAsItReads)
{
    auto* rich = dialog.Item<ui::RichEdit>(70);
    // `sound` is what StreamInRtf returns. Damaged RTF still yields the text read before the
    // damage, input that is not RTF is taken as plain text, and whatever follows the closing brace
    // of the outer group is not read.
    struct Case {
        const char* in;
        bool sound;
        const char* text;
    } const cases[] = {
        {"{\\rtf1 Hallo {\\b Welt}", false, "Hallo Welt"},  // the closing brace is missing
        {"Nur Text\r\nzweite Zeile", true, "Nur Text\r\nzweite Zeile"},
        {"", true, ""},
        {"{\\rtf1 a}}}}{{", true, "a"},  // what follows the end is not read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(rich->StreamInRtf(c.in), c.sound);
        EXPECT_EQ(rich->Text(), c.text);
    }
    // A limit binds the user's typing, not what the program streams in.
    rich->SetLimitText(3);
    ASSERT_TRUE(rich->StreamInRtf("{\\rtf1 langer Text}"));
    EXPECT_EQ(rich->Text(), "langer Text");
}

TEST_F(Controls, ATabPutInRightAfterACellEndStaysTextOfTheNextCell)
{
    auto* rich = dialog.Item<ui::RichEdit>(70);
    QWidget* w = ui::WidgetForTests(*rich);
    // One table row with two cells, A and B, whose right edges are 1000 and 2000.
    ASSERT_TRUE(rich->StreamInRtf("{\\rtf1\\trowd\\cellx1000\\cellx2000\\intbl A\\cell\\intbl B\\cell\\row\\pard}"));
    rich->SetFocus();
    // The caret after the first cell's end (A, its end): the user pastes a tab
    // (the tab key moves on to the next control) and types a letter there.
    rich->SetSel(2, 2);
    QApplication::clipboard()->setText(QStringLiteral("\t"));
    Press(w, Qt::Key_V, Qt::ControlModifier);
    Type(w, QStringLiteral("x"));
    const rt::Document out = Read(rich->StreamOutRtf());
    ASSERT_GE(out.paragraphs.size(), 1u);
    const rt::Paragraph& row = out.paragraphs[0];
    EXPECT_TRUE(row.format.tableRow);
    EXPECT_EQ(row.format.cells, (std::vector<int32_t>{1000, 2000}));
    // Cell ends show as \x07 in the text. The tab and the x stay in the second cell, and the row
    // keeps both cell edges.
    EXPECT_EQ(row.Text(), u"A\x07\txB\x07") << rich->StreamOutRtf();
}

}  // namespace
