// The selection list worked as a user works it: the dialog runs headless, keys
// and clicks are sent to its widgets, and the result is read from the run's
// answer, the chosen row, the clipboard and the painted window.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

#include "base/strings/fold.h"
#include "dialogs/lists/vlfake.h"
#include "dialogs/lists/vlobject.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/tabdef.h"
#include "support/scripted_boxes.h"
#include "support/widget_access.h"
#include "ui/app/beep.h"
#include "ui/app/clipboard.h"

using namespace dialogs;
using vl_test::FakeList;

namespace {

// A key press and its release as the platform sends them to the focused widget.
void PressFocused(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString())
{
    // The key goes to whichever widget holds the focus at this moment, so a test that means the
    // list window moves the focus there first (a click or Tab). ASSERT_NE returns from this helper
    // only; the calling action carries on after a failure.
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    // sendEvent delivers the press and the release at once, so the list's state can be read right
    // after the call returns.
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

void TypeLetters(const QString& text)
{
    // Each character goes as the key code of its upper-case form, with the character itself as the
    // event text. For example, "s" is sent as key 'S' with text "s", and ü (0xFC) as key 0xDC with
    // text "ü".
    for (QChar c : text)
        PressFocused(c.toUpper().unicode(), Qt::NoModifier, QString(c));
}

// Runs the list; `action` runs once the dialog's loop runs. A list still open
// after five seconds is ended so that a fault cannot hang the suite.
int RunList(VL_Object& list, std::function<void()> action)
{
    // The context object lives only for this call. When it is destroyed, the pending single shot
    // and the guard's connection go with it, so neither lambda can run after RunList has returned.
    QObject context;
    // A zero-delay single shot fires only once an event loop runs, here the one inside RunModal.
    // The processEvents call lets the dialog's pending events be handled before the action reads
    // or clicks its widgets.
    QTimer::singleShot(0, &context, [action] {
        QApplication::processEvents();
        action();
    });
    QTimer guard;
    guard.setSingleShot(true);
    // EndDialog(-99) makes RunModal return -99, so a hung test fails its answer checks instead of
    // blocking the suite.
    QObject::connect(&guard, &QTimer::timeout, &context, [&list] { list.EndDialog(-99); });
    guard.start(5000);
    // RunModal blocks until the dialog ends; its return value is the answer that the tests compare
    // with kVLChosen or kVLCancelled.
    return list.RunModal();
}

const std::vector<std::string>& Names()
{
    // Built on first use and kept for the process, so every test works on the same 2000 rows in
    // folded-key order. FakeList takes its rows by value, so each test gets its own copy.
    static const std::vector<std::string> names = vl_test::SortedNames(2000);
    return names;
}

// The list window's widget (the drawn window at the place of control 50001).
QWidget* ListWidget(VL_Object& list)
{
    // childAt gives the deepest visible child at the centre of the list control's rectangle. The
    // result is whatever widget paints there, or null if there is none, which the callers assert.
    QWidget* dialog = ui::WidgetForTests(list);
    const ui::Bounds r = list.Item(kVLIdList)->PixelRect();
    return dialog->childAt(r.left + r.Width() / 2, r.top + r.Height() / 2);
}

void ClickAt(QWidget* w, int x, int y, QEvent::Type type = QEvent::MouseButtonPress)
{
    // During the press the buttons state holds LeftButton; the release below carries NoButton,
    // because no button is held after it.
    QMouseEvent press(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    // For any type but a press, only that one event is sent. A double click is therefore sent
    // after a ClickAt on the same point, giving the order press, release, double click.
    if (type == QEvent::MouseButtonPress) {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }
}

// Settings are reset before and after each test, so widths or sizes remembered in one test cannot
// reach the next. The texts member adds the list's language texts for the test and resets the pool
// when the test ends.
class ListDialog : public ::testing::Test {
protected:
    void SetUp() override { ResetVLSettings(); }
    void TearDown() override { ResetVLSettings(); }
    vl_test::ListTexts texts;
};

}  // namespace

TEST_F(ListDialog, TypingInTheSearchEditAndEnterChooseARow)
{
    FakeList list(Names());
    list.caption.Assign("Kunden");
    uint32_t shownAt = 0;
    const int answer = RunList(list, [&] {
        EXPECT_EQ(list.FocusId(), kVLIdSearch);
        // The search goes by folded keys, so the row shown is the first one whose key starts with
        // MUE. The checks below confirm this from the folded names rather than from a fixed row
        // number.
        TypeLetters(QString("m") + QChar(0xFC));  // m, ü
        shownAt = list.currentRow;
        // Down, Down, Up leaves the selection one row past the one found by the search; Return
        // then chooses that row.
        PressFocused(Qt::Key_Down);
        PressFocused(Qt::Key_Down);
        PressFocused(Qt::Key_Up);
        PressFocused(Qt::Key_Return);
    });
    EXPECT_EQ(answer, kVLChosen);
    EXPECT_EQ(list.RunState(), kVLChosen);
    ASSERT_GT(shownAt, 1u);
    EXPECT_EQ(vl_test::Folded(Names()[shownAt - 1]).substr(0, 3), "MUE");
    EXPECT_NE(vl_test::Folded(Names()[shownAt - 2]).substr(0, 3), "MUE");
    EXPECT_EQ(list.currentRow, shownAt + 1);
    // readsOutsideAccess counts GetRowText calls made while no BeginDataAccess is open. nested is
    // set when a second access opens before the first one ends. Both stay unset only if every read
    // of the run sits inside a single, unnested access.
    EXPECT_EQ(list.readsOutsideAccess, 0);
    EXPECT_FALSE(list.nested);
}

TEST_F(ListDialog, EscapeAndTheCancelButtonCancel)
{
    // Each pass builds a new list, because a list ends its run once. The button goes through
    // SendCommand with the second key slot, which the layout test shows to be Escape's.
    for (bool button : {false, true}) {
        FakeList list(Names());
        const int answer = RunList(list, [&] {
            if (button)
                list.SendCommand(kVLIdFirstKey + 1);  // "Abbruch"
            else
                PressFocused(Qt::Key_Escape);
        });
        EXPECT_EQ(answer, kVLCancelled) << button;
        EXPECT_EQ(list.RunState(), kVLCancelled);
    }
}

TEST_F(ListDialog, KeysOnTheListWindowPageAndTypeAhead)
{
    FakeList list(Names());
    uint32_t afterPage = 0, afterEnd = 0, firstS = 0, secondS = 0, afterDollar = 0;
    int rows = 0;
    std::string searchShown;
    const int answer = RunList(list, [&] {
        QWidget* w = ListWidget(list);
        ASSERT_NE(w, nullptr);
        // The point (5, 2) lies in the first row, so the click selects row 1 and moves the focus
        // to the list window.
        ClickAt(w, 5, 2);  // the first row, and the focus to the list
        ASSERT_EQ(QApplication::focusWidget(), w);
        rows = list.RowsPerPage();
        // From row 1, Page Down moves by a whole page: with 20 rows per page it lands on row 21.
        PressFocused(Qt::Key_PageDown);
        afterPage = list.currentRow;
        PressFocused(Qt::Key_End);
        afterEnd = list.currentRow;
        // A letter typed on the list window goes to the search. The search edit then shows it in
        // upper case, and the selection goes to the first row whose folded key starts with S.
        TypeLetters("s");
        firstS = list.currentRow;
        searchShown = list.GetItemText(kVLIdSearch);
        TypeLetters("S");
        secondS = list.currentRow;
        // A shifted 4 is a '$': neither Home nor a search.
        PressFocused(Qt::Key_Dollar, Qt::ShiftModifier, "$");
        afterDollar = list.currentRow;
        PressFocused(Qt::Key_Return);
    });
    EXPECT_EQ(answer, kVLChosen);
    EXPECT_GT(rows, 1);
    EXPECT_EQ(afterPage, 1u + static_cast<uint32_t>(rows));
    EXPECT_EQ(afterEnd, 2000u);
    ASSERT_GT(firstS, 1u);
    EXPECT_EQ(vl_test::Folded(Names()[firstS - 1])[0], 'S');
    EXPECT_NE(vl_test::Folded(Names()[firstS - 2])[0], 'S');
    EXPECT_EQ(searchShown, "S");
    EXPECT_EQ(secondS, firstS + 1);
    EXPECT_EQ(afterDollar, secondS);
    EXPECT_EQ(list.currentRow, secondS);
}

TEST_F(ListDialog, WithoutSearchTheListHasTheFocusAndLettersDoNothing)
{
    FakeList list(Names());
    // With the search both disabled and hidden, the list window takes the first focus and no
    // search control is created. The typed "s" does not move the selection, so Down goes from row
    // 1 to row 2.
    list.searchEnabled = 0;
    list.searchShown = 0;
    bool focused = false, hasEdit = true;
    const int answer = RunList(list, [&] {
        focused = QApplication::focusWidget() == ListWidget(list);
        hasEdit = list.Item(kVLIdSearch) != nullptr;
        TypeLetters("s");
        PressFocused(Qt::Key_Down);
        PressFocused(Qt::Key_Return);
    });
    EXPECT_TRUE(focused);
    EXPECT_FALSE(hasEdit);
    EXPECT_EQ(answer, kVLChosen);
    EXPECT_EQ(list.currentRow, 2u);
}

// The list window is a tab stop between the search edit and the buttons: Tab
// brings the focus to it, it carries the focus mark, and its own keys work
// there (numeric plus and minus move by 100 rows, typing jumps); Tab goes on to
// "Weitersuchen" and "Kopieren" and back to the search, Shift+Tab the other way.
TEST_F(ListDialog, TabReachesTheListWindowAndItsKeys)
{
    FakeList list(Names());
    list.AddColumn("Name", 30);  // a list with columns has "Kopieren"
    std::vector<int> forward, backward;
    bool listFocused = false, marked = false, markedOnSearch = true;
    uint32_t afterPlus = 0, afterSecondPlus = 0, afterMinus = 0;
    const int answer = RunList(list, [&] {
        QWidget* window = ui::WidgetForTests(list);
        QWidget* w = ListWidget(list);
        ASSERT_NE(w, nullptr);
        // The focus mark is looked for in the highlight colour, 3 pixels left of the list window
        // at its vertical centre. It must be absent while the search edit has the focus and
        // present once Tab has reached the list.
        const QColor mark = window->palette().color(QPalette::Highlight);
        const QPoint ring(w->geometry().left() - 3, w->geometry().center().y());
        ASSERT_EQ(list.FocusId(), kVLIdSearch);
        markedOnSearch = QColor(window->grab().toImage().pixel(ring)) == mark;
        PressFocused(Qt::Key_Tab);
        listFocused = QApplication::focusWidget() == w;
        forward.push_back(list.FocusId());
        // processEvents lets the repaint caused by the focus change happen before the window is
        // grabbed.
        QApplication::processEvents();
        marked = QColor(window->grab().toImage().pixel(ring)) == mark;
        // Keypad plus and minus move by 100 rows: from row 1 to 101, then 201, then back to 101,
        // where Return chooses.
        PressFocused(Qt::Key_Plus, Qt::KeypadModifier, "+");
        afterPlus = list.currentRow;
        PressFocused(Qt::Key_Plus, Qt::KeypadModifier, "+");
        afterSecondPlus = list.currentRow;
        PressFocused(Qt::Key_Minus, Qt::KeypadModifier, "-");
        afterMinus = list.currentRow;
        // From the list window, three Tabs reach Weitersuchen, Kopieren and the search edit. Three
        // Shift+Tabs from there go back through Kopieren and Weitersuchen to the list.
        for (int i = 0; i < 3; ++i) {
            PressFocused(Qt::Key_Tab);
            forward.push_back(list.FocusId());
        }
        for (int i = 0; i < 3; ++i) {
            PressFocused(Qt::Key_Backtab, Qt::ShiftModifier);
            backward.push_back(list.FocusId());
        }
        // On the list again: Enter chooses its row.
        PressFocused(Qt::Key_Return);
    });
    EXPECT_FALSE(markedOnSearch);
    EXPECT_TRUE(listFocused);
    EXPECT_TRUE(marked);
    EXPECT_EQ(forward, (std::vector<int>{kVLIdList, kVLIdFindNext, kVLIdCopy, kVLIdSearch}));
    EXPECT_EQ(backward, (std::vector<int>{kVLIdCopy, kVLIdFindNext, kVLIdList}));
    EXPECT_EQ(afterPlus, 101u);
    EXPECT_EQ(afterSecondPlus, 201u);
    EXPECT_EQ(afterMinus, 101u);
    EXPECT_EQ(answer, kVLChosen);
    EXPECT_EQ(list.currentRow, 101u);
}

TEST_F(ListDialog, ClickSelectsAndDoubleClickChooses)
{
    FakeList list(Names());
    uint32_t afterClick = 0;
    const int answer = RunList(list, [&] {
        QWidget* w = ListWidget(list);
        ASSERT_NE(w, nullptr);
        // The row height is the window height divided by the rows per page, in whole pixels.
        // Clicking at 3.5 row heights hits the fourth row: with 20-pixel rows, y = 70 selects row
        // 4.
        const int rowHeight = w->height() / list.RowsPerPage();
        ClickAt(w, 20, rowHeight * 3 + rowHeight / 2);
        afterClick = list.currentRow;
        ClickAt(w, 20, rowHeight * 5 + rowHeight / 2);
        // The double click on the already selected sixth row chooses it.
        ClickAt(w, 20, rowHeight * 5 + rowHeight / 2, QEvent::MouseButtonDblClick);
    });
    EXPECT_EQ(afterClick, 4u);
    EXPECT_EQ(answer, kVLChosen);
    EXPECT_EQ(list.currentRow, 6u);
}

TEST_F(ListDialog, FindNextButtonAndF3WalkTheMatches)
{
    FakeList list({"Adam Riese", "Berta Bauer", "Carl Riese", "Dora Bauer", "Emil Stein"});
    int beeps = 0;
    // The previous handler is kept and put back after the run, so the beep counter does not
    // outlive this test.
    auto previous = ui::SetBeepHandler([&] { ++beeps; });
    std::vector<uint32_t> seen;
    const int answer = RunList(list, [&] {
        // No folded key starts with RIESE, and RIESE sorts after EMIL STEIN, so the search ends on
        // the last row, 5. F3 then goes on to the next row containing Riese, starting over at row
        // 1, and Weitersuchen goes on to row 3.
        TypeLetters("Riese");
        seen.push_back(list.currentRow);  // the search sorts: no row starts with RIESE
        PressFocused(Qt::Key_F3);
        seen.push_back(list.currentRow);
        list.SendCommand(kVLIdFindNext);
        seen.push_back(list.currentRow);
        PressFocused(Qt::Key_Escape);
    });
    ui::SetBeepHandler(previous);
    EXPECT_EQ(answer, kVLCancelled);
    EXPECT_EQ(seen, (std::vector<uint32_t>{5, 1, 3}));
    // Every step found a match, so no beep is expected.
    EXPECT_EQ(beeps, 0);
}

TEST_F(ListDialog, CopyPutsEveryRowOnTheClipboard)
{
    // The expected text below shows how rows are copied. The ~ code at the start of a cell is
    // dropped, and a line break inside a cell becomes "/". A cell starting with =, @ or a minus
    // followed by a letter gets a leading apostrophe, while "-3" and "12,50" stay as they are. The
    // leading quote of the third row is dropped, but a quoted cell elsewhere is kept.
    FakeList list({"~GMeier\t=SUMME(A1)\t12,50", "Berta\n2. Zeile\t-3\t\"zitiert\"", "\"Carl\t@x\t-A"});
    list.caption.Assign("Kunden");
    list.AddColumn("Name", 20);
    list.AddColumn("Formel", 10);
    list.AddColumn("Betrag", 8, nullptr, true);
    ScriptedBoxes boxes;
    // The copy ends with a message box. The scripted box expects that text and answers it with OK,
    // so the run does not wait on it.
    boxes.ExpectContaining("Es wurden 3 Zeilen (plus Titelzeile) in die Zwischenablage kopiert.", ui::IDOK);
    const int answer = RunList(list, [&] {
        // Ctrl+F3 starts the copy while the search edit has the focus.
        PressFocused(Qt::Key_F3, Qt::ControlModifier);
        PressFocused(Qt::Key_Escape);
    });
    EXPECT_EQ(answer, kVLCancelled);
    const auto text = ui::ClipboardText();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text,
              "Titel: Kunden\r\nName\tFormel\tBetrag\r\n"
              "Meier\t'=SUMME(A1)\t12,50\r\n"
              "Berta/2. Zeile\t-3\t\"zitiert\"\r\n"
              "Carl\t'@x\t'-A\r\n");
    // The rows were read for the clipboard, not for painting: the last purpose passed to
    // GetRowText tells which.
    EXPECT_EQ(list.lastPurpose, kVLPurposeClipboard);
}

TEST_F(ListDialog, TheSelectedRowIsPaintedInItsColours)
{
    FakeList list({"Adam", "~FBerta\t~Aweit", "Carl"});
    list.AddColumn("Name", 10);
    list.AddColumn("Rest", 10);
    list.currentRow = 2;
    QImage image;
    int rowHeight = 0;
    QRect at;
    RunList(list, [&] {
        QWidget* w = ListWidget(list);
        ASSERT_NE(w, nullptr);
        // Row 2 spans y from rowHeight up to 2 * rowHeight, so a y of rowHeight + 1 lies inside
        // the selected row.
        rowHeight = w->height() / list.RowsPerPage();
        at = w->geometry();
        // The window is grabbed while the dialog is still open; the checks run on the image after
        // the run has ended.
        image = w->grab().toImage();
        PressFocused(Qt::Key_Escape);
    });
    ASSERT_FALSE(image.isNull());
    // Row 2 selected on dark blue; rows 1 and 3 on white; below the rows white.
    EXPECT_EQ(image.pixelColor(1, rowHeight + 1), QColor(0, 0, 200));
    EXPECT_EQ(image.pixelColor(image.width() - 3, rowHeight + 1), QColor(0, 0, 200));  // "~A" to the edge
    EXPECT_EQ(image.pixelColor(1, 1), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(1, 2 * rowHeight + 1), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(1, image.height() - 3), QColor(255, 255, 255));
    // Light red text somewhere in the selected row.
    bool lightRed = false;
    // Every pixel of the selected row is scanned. Requiring blue below 200 excludes both the dark
    // blue background (blue 200) and white (blue 255).
    for (int x = 0; x < image.width() && !lightRed; ++x)
        for (int y = rowHeight; y < 2 * rowHeight && !lightRed; ++y)
            lightRed = image.pixelColor(x, y).red() > 200 && image.pixelColor(x, y).blue() < 200;
    EXPECT_TRUE(lightRed);
}

TEST_F(ListDialog, SizeClassAndKeysShapeTheDialog)
{
    FakeList list(Names());
    list.sizeClass = 0;
    // Six keys added to Enter and Escape make eight key buttons, which the loop below expects to
    // find.
    for (int i = 0; i < 6; ++i)
        list.Set_Proc(200 + i, "Taste", "Hilfe");
    std::vector<int> ids;
    ui::Bounds enterRect, escRect, listRect, windowRect;
    RunList(list, [&] {
        ids = list.ItemIds();
        enterRect = list.Item(kVLIdFirstKey)->PixelRect();
        escRect = list.Item(kVLIdFirstKey + 1)->PixelRect();
        listRect = list.Item(kVLIdList)->PixelRect();
        windowRect = list.WindowRect();
        PressFocused(Qt::Key_Escape);
    });
    // Centred on the screen (there is no main window), give or take the frame
    // that the platform adds once the window shows.
    const ui::Bounds area = ui::PrimaryScreenArea();
    EXPECT_NEAR(windowRect.left, area.left + (area.Width() - windowRect.Width()) / 2, 4);
    EXPECT_NEAR(windowRect.top, area.top + (area.Height() - windowRect.Height()) / 2, 4);
    // Size class 0: 380 x 253 dialog units.
    EXPECT_EQ(list.Description().cx, 380);
    EXPECT_EQ(list.Description().cy, 253);
    for (int id : {kVLIdSearch, kVLIdList, kVLIdHeader, kVLIdFindNext})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(std::find(ids.begin(), ids.end(), kVLIdFirstKey + i), ids.end()) << i;
    // No reload key was set up, so no reload button is expected.
    EXPECT_EQ(std::find(ids.begin(), ids.end(), kVLIdReload), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), kVLIdCopy), ids.end());  // no columns
    // Enter rightmost in the bottom row, Escape left of it; the list above them.
    EXPECT_EQ(enterRect.top, escRect.top);
    EXPECT_GT(enterRect.left, escRect.left);
    EXPECT_LT(listRect.top + listRect.Height(), enterRect.top);
}

TEST_F(ListDialog, TheScrollBarFollowsAndMovesTheSelection)
{
    // 40,000 rows are above the scroll bar's range, so each step of the bar stands for 2 rows and
    // its maximum is 19,999.
    auto names = vl_test::SortedNames(40000);
    FakeList list(names);
    std::vector<uint32_t> rows;
    int maximum = 0, posAfterEnd = 0;
    const int answer = RunList(list, [&] {
        QScrollBar* bar = nullptr;
        for (QScrollBar* b : ui::WidgetForTests(list)->findChildren<QScrollBar*>())
            if (b->orientation() == Qt::Vertical)
                bar = b;
        ASSERT_NE(bar, nullptr);
        maximum = bar->maximum();  // 40,000 rows: scale 2
        // A single step moves the selection by one row, from 1 to 2; a page step then moves it by
        // the rows per page.
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        rows.push_back(list.currentRow);
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        rows.push_back(list.currentRow);
        // At the maximum position the selection goes to the last row, 40,000, and the bar stays at
        // 19,999.
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        rows.push_back(list.currentRow);
        posAfterEnd = bar->value();
        // The thumb let go at 5000: row 1 + 5000 * 2.
        bar->setSliderDown(true);
        bar->setSliderPosition(5000);
        bar->setSliderDown(false);
        rows.push_back(list.currentRow);
        rows.push_back(static_cast<uint32_t>(bar->value()));
        PressFocused(Qt::Key_Escape);
    });
    EXPECT_EQ(answer, kVLCancelled);
    EXPECT_EQ(maximum, 19999);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], 2u);
    EXPECT_EQ(rows[1], 2u + static_cast<uint32_t>(list.RowsPerPage()));
    EXPECT_EQ(rows[2], 40000u);
    EXPECT_EQ(posAfterEnd, 19999);
    EXPECT_EQ(rows[3], 10001u);
    EXPECT_EQ(rows[4], 5000u);
}

TEST_F(ListDialog, KeyButtonsShowTheirMarker)
{
    // The marker of a key: a byte of a table's definition (here the
    // application's flag of table 3); "*" after the caption while it is set.
    const uint32_t offset = static_cast<uint32_t>(offsetof(TabDef, appFlag));
    // The catalogue must exist before Tab(3) is used; it is reset after the run, so the flag set
    // here does not reach later tests.
    storage::EnsureCatalogue();
    Tab(3).appFlag = 1;
    FakeList list(Names());
    const int slot = list.Set_Proc(115, "Filter", "Filter setzen", offset, 3);
    // Slot 2 is the first free slot after the Enter and Escape buttons.
    ASSERT_EQ(slot, 2);
    std::string shown, afterClear;
    // Key 115 clears the flag and asks for a repaint of the page, and the button's caption loses
    // its "*" with it. Every other key is left to the list, so Escape still cancels.
    list.onKey = [&](int key, uint32_t*) {
        if (key == 115) {
            Tab(3).appFlag = 0;
            return kVLKeyRepaintPage;
        }
        return kVLKeyNotHandled;
    };
    RunList(list, [&] {
        shown = list.GetItemText(kVLIdFirstKey + slot);
        list.SendCommand(kVLIdFirstKey + slot);  // the button sends its key
        afterClear = list.GetItemText(kVLIdFirstKey + slot);
        PressFocused(Qt::Key_Escape);
    });
    storage::ResetCatalogue();
    EXPECT_EQ(shown, "Filter*");
    EXPECT_EQ(afterClear, "Filter");
    // HandleKey sees the button's key 115 and then Escape as 27.
    EXPECT_EQ(list.keysSeen, (std::vector<int>{115, 27}));
}

TEST_F(ListDialog, DraggingADividerKeepsTheWidths)
{
    FakeList list({"Adam\tKiel", "Berta\tBonn"});
    // The first column starts with a remembered width of 100, so its divider lies at 4 + 100. The
    // second starts at 0, and after the drag holds the width computed from its 12 characters.
    uint16_t first = 100, second = 0;
    list.AddColumn("Name", 20, &first);
    list.AddColumn("Ort", 12, &second);
    RunList(list, [&] {
        QWidget* dialog = ui::WidgetForTests(list);
        const ui::Bounds listRect = list.Item(kVLIdList)->PixelRect();
        // The header lies above the list window, its first divider at 4 + 100.
        QWidget* header = dialog->childAt(listRect.left + 50, listRect.top - 5);
        ASSERT_NE(header, nullptr);
        const int y = header->height() / 2;
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(104, y), header->mapToGlobal(QPointF(104, y)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header, &press);
        // During the move the left button is held: the moved button is none, the held buttons are
        // LeftButton. Dragging from 104 to 134 widens the first column by 30, to 130.
        QMouseEvent move(QEvent::MouseMove, QPointF(134, y), header->mapToGlobal(QPointF(134, y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(134, y), header->mapToGlobal(QPointF(134, y)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(header, &release);
        PressFocused(Qt::Key_Escape);
    });
    EXPECT_EQ(first, 130);
    EXPECT_GT(second, 12 * 4);  // the second column's computed width, kept as well
}

TEST_F(ListDialog, KeyButtonsCarryTheirTooltipsAndTheTitleLineIsBold)
{
    FakeList list(Names());
    list.title.Assign("Namen");
    const int slot = list.Set_Proc(115, "Filter", "Zeigt einen Dialog zur Filterung. Taste = Alt+F");
    ASSERT_EQ(slot, 2);
    QString filterTip, chooseTip;
    int titleWeight = 0;
    std::string titleText;
    RunList(list, [&] {
        QWidget* dialog = ui::WidgetForTests(list);
        auto at = [&](int id) {
            const ui::Bounds r = list.Item(id)->PixelRect();
            return dialog->childAt(r.left + r.Width() / 2, r.top + r.Height() / 2);
        };
        if (QWidget* w = at(kVLIdFirstKey + slot))
            filterTip = w->toolTip();
        if (QWidget* w = at(kVLIdFirstKey))
            chooseTip = w->toolTip();
        if (QWidget* w = at(kVLIdHeader)) {
            titleWeight = w->font().weight();
            titleText = list.GetItemText(kVLIdHeader);
        }
        PressFocused(Qt::Key_Escape);
    });
    EXPECT_EQ(filterTip, QString("Zeigt einen Dialog zur Filterung. Taste = Alt+F"));
    EXPECT_TRUE(chooseTip.isEmpty());  // "Auswahl" has no tooltip of its own
    EXPECT_EQ(titleText, "Namen");
    // A weight of 700 is QFont::Bold.
    EXPECT_EQ(titleWeight, 700);
}

namespace {

// What a window was asked to paint: the parts of its paint events.
class PaintWatch : public QObject {
public:
    // Each step builds its own watch, so the region starts empty for every step. The filter is
    // removed in the destructor; the widget must outlive the watch.
    explicit PaintWatch(QWidget* w) : w_(w) { w->installEventFilter(this); }
    ~PaintWatch() override { w_->removeEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(e)->region();
        // Returning false lets each paint event reach the widget; the watch only records the
        // region.
        return false;
    }

private:
    QWidget* w_;
};

// What the window shows on the screen (as it stands after its paints) and what
// a fresh paint of the whole window gives.
QImage IsShownNow(QWidget* w)
{
    // grabWindow reads what the screen shows at the widget's place within its top-level window.
    // Fresh renders the widget anew. Both are converted to RGB32 so that a difference in image
    // format alone cannot make them differ.
    QWidget* top = w->window();
    const QPoint at = w->mapTo(top, QPoint(0, 0));
    return QApplication::primaryScreen()
        ->grabWindow(top->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}
QImage Fresh(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

int Area(const QRegion& r)
{
    int a = 0;
    // A QRegion's rectangles do not overlap, so summing their areas gives the region's area.
    for (const QRect& x : r)
        a += x.width() * x.height();
    return a;
}

}  // namespace

TEST_F(ListDialog, APageMovedByAFewRowsKeepsWhatItShowsAndPaintsOnlyTheNewRows)
{
    FakeList list(Names());
    // kAny marks a page move or read count that a step does not check.
    constexpr int kAny = -1000;
    struct Step {
        std::function<void()> before;  // not watched
        std::function<void(QScrollBar*)> act;
        int pageMove;     // rows the page top moves (kAny: not checked)
        int reads;        // rows read from the source (kAny: not checked)
        int paintedRows;  // at most this many rows' area painted (0: not checked)
        const char* why;
    };
    // Presses Up until the selection stands on the page's top row, so that the following Up has to
    // move the page.
    const auto toPageTop = [&list] {
        while (list.currentRow > list.PageTop())
            PressFocused(Qt::Key_Up);
    };
    const std::vector<Step> steps = {
        {nullptr, [](QScrollBar*) { PressFocused(Qt::Key_Down); }, 1, 1, 2, "Down on the last row of the page"},
        {nullptr, [](QScrollBar* bar) { bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, 1, 1, 2,
         "the scroll bar's line down"},
        {nullptr, [](QScrollBar*) { PressFocused(Qt::Key_Up); }, 0, 0, 2, "Up inside the page: the two rows"},
        {toPageTop, [](QScrollBar*) { PressFocused(Qt::Key_Up); }, -1, 1, 2, "Up on the first row of the page"},
        {nullptr, [](QScrollBar* bar) { bar->triggerAction(QAbstractSlider::SliderSingleStepSub); }, -1, 1, 2,
         "the scroll bar's line up"},
        {nullptr, [](QScrollBar*) { PressFocused(Qt::Key_PageDown); }, kAny, kAny, 0, "Page Down: a new page"},
    };
    std::vector<std::string> faults;
    const int answer = RunList(list, [&] {
        QWidget* w = ListWidget(list);
        ASSERT_NE(w, nullptr);
        QScrollBar* bar = nullptr;
        for (QScrollBar* b : ui::WidgetForTests(list)->findChildren<QScrollBar*>())
            if (b->orientation() == Qt::Vertical)
                bar = b;
        ASSERT_NE(bar, nullptr);
        const int rows = list.RowsPerPage();
        ASSERT_GT(rows, 8);
        const int rowHeight = w->height() / rows;
        // Down to the last row of the page.
        for (int i = 1; i < rows; ++i)
            PressFocused(Qt::Key_Down);
        ASSERT_EQ(list.currentRow, uint32_t(rows));
        // Paints still pending from the setup are handled here, so the first step's watch sees
        // only its own.
        QApplication::processEvents();
        for (const Step& s : steps) {
            const std::string why = s.why;
            if (s.before)
                s.before();
            QApplication::processEvents();
            const uint32_t top = list.PageTop();
            // ResetCounts clears reads and readRows only; readsOutsideAccess and the access counts
            // go on across steps.
            list.ResetCounts();
            PaintWatch watch(w);
            s.act(bar);
            QApplication::processEvents();
            // Both tops are widened to int64_t before subtracting, so an upward move gives -1
            // instead of wrapping around.
            const int64_t moved = int64_t(list.PageTop()) - int64_t(top);
            if (s.pageMove != kAny && moved != s.pageMove)
                faults.push_back(why + ": the page moved by " + std::to_string(moved));
            if (s.reads != kAny && list.reads != s.reads)
                faults.push_back(why + ": " + std::to_string(list.reads) + " rows read");
            if (watch.painted.isEmpty())
                faults.push_back(why + ": nothing painted");
            // The rows, and the strip below the last whole row.
            if (s.paintedRows > 0 && Area(watch.painted) > (s.paintedRows + 1) * rowHeight * w->width())
                faults.push_back(why + ": " + std::to_string(Area(watch.painted)) + " pixels painted");
            // A window that scrolls its content and paints only the new rows must end up showing
            // the same pixels as a full paint.
            if (IsShownNow(w) != Fresh(w))
                faults.push_back(why + ": the window shows other rows than a whole paint");
        }
        PressFocused(Qt::Key_Escape);
    });
    EXPECT_EQ(answer, kVLCancelled);
    // Faults are collected instead of asserted at once, so a failure lists every step that went
    // wrong.
    EXPECT_EQ(faults, std::vector<std::string>{});
}
