// The date picker as a user works it: the real mask dialog (32183) headless,
// days clicked on the calendar, keys, the wheel and the buttons; the dates
// read from what Run hands back and the texts from the dialog's labels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/format/date.h"
#include "base/language/language.h"
#include "dialogs/picker/datepicker.h"
#include "picker_support.h"
#include "support/mask_typing.h"
#include "ui/paint/draw.h"

using namespace masktyping;
using namespace pickertest;

namespace {

void Wheel(int notches)
{
    QWidget* c = Calendar();
    ASSERT_NE(c, nullptr);
    const QPointF at(100, 100);
    QWheelEvent e(at, c->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(c, &e);
    QApplication::processEvents();
}

// The wheel turned over any window of the picker.
void WheelOn(QWidget* target, int notches)
{
    ASSERT_NE(target, nullptr);
    const QPointF at(2, 2);
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
    QApplication::processEvents();
}

class DatePickerRun : public PickerFixture {
protected:
    // Runs the picker while `step` works it; a picker still open after the step
    // is a fault and is closed.
    bool Pick(PackedDate& start, PackedDate* end, std::function<void()> step, const char* extra = nullptr)
    {
        QTimer::singleShot(0, [this, step] { Work(step, 0); });
        const bool taken = CDatePickerMaske::Run(start, end, extra, 0, 0);
        EXPECT_EQ(storage::Dict().DBI_AnzahlTabellen, 0) << "the table stays defined";
        EXPECT_EQ(dialogs::PickerState(), nullptr);
        for (const std::string& b : boxes_.texts)
            ADD_FAILURE() << "box: " << b;
        boxes_.texts.clear();
        return taken;
    }

    void Work(std::function<void()> step, int tries)
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            if (tries < 1000)
                QTimer::singleShot(0, [this, step, tries] { Work(step, tries + 1); });
            else
                ADD_FAILURE() << "the picker did not open";
            return;
        }
        w->activateWindow();
        for (int n = 0; n < 100 && QApplication::activeWindow() != w; ++n)
            QApplication::processEvents();
        step();
        QApplication::processEvents();
        if (QApplication::activeModalWidget() == w && w->isVisible()) {
            ADD_FAILURE() << "the picker is still open";
            w->close();
        }
    }
};

const std::string kNights =
    "N\xE4"
    "chte";

// January 2026 starts on a Thursday (cell 3).
TEST_F(DatePickerRun, ARangeChosenWithTwoClicksIsReturned)
{
    PackedDate start = D(10, 1, 2026), end = D(12, 1, 2026);
    std::vector<std::string> labels;
    const bool taken = Pick(start, &end, [&] {
        labels.push_back(Label(40499));
        labels.push_back(Label(40505));
        EXPECT_TRUE(Checked(dialogs::kPickerChooseStart));
        ClickCell(0, 3, 1);  // 20 January: the start, then the end is chosen
        EXPECT_TRUE(Checked(dialogs::kPickerChooseEnd));
        ClickCell(0, 3, 4);  // 23 January
        labels.push_back(Label(1318));
        labels.push_back(Label(32001));
        labels.push_back(Label(40506));
        Click(dialogs::kPickerConfirm);
    });
    EXPECT_TRUE(taken);
    EXPECT_EQ(Str(start), Str(D(20, 1, 2026)));
    EXPECT_EQ(Str(end), Str(D(23, 1, 2026)));
    ASSERT_EQ(labels.size(), 5u);
    EXPECT_EQ(labels[0], "10.01.2026 Samstag (KW 2)");
    EXPECT_EQ(labels[1], "3 Tage (2 " + kNights + ")");
    EXPECT_EQ(labels[2], "20.01.2026 Dienstag (KW 4)");
    EXPECT_EQ(labels[3], "23.01.2026 Freitag (KW 4)");
    EXPECT_EQ(labels[4], "4 Tage (3 " + kNights + ")");
}

TEST_F(DatePickerRun, AClickBeforeTheStartWhileTheEndIsChosenSwaps)
{
    PackedDate start = D(10, 1, 2026), end = D(12, 1, 2026);
    const bool taken = Pick(start, &end, [&] {
        ClickCell(0, 3, 1);  // 20 January as the start
        ClickCell(0, 1, 0);  // 5 January: before it
        Key(Qt::Key_F12);
    });
    EXPECT_TRUE(taken);
    EXPECT_EQ(Str(start), Str(D(5, 1, 2026)));
    EXPECT_EQ(Str(end), Str(D(20, 1, 2026)));
}

TEST_F(DatePickerRun, F12WhileTheStartIsChosenOnlySwitches)
{
    PackedDate start = D(10, 1, 2026), end = D(12, 1, 2026);
    bool stillOpen = false;
    const bool taken = Pick(start, &end, [&] {
        Key(Qt::Key_F12);
        stillOpen = QApplication::activeModalWidget() != nullptr;
        EXPECT_TRUE(Checked(dialogs::kPickerChooseEnd));
        Key(Qt::Key_Right);  // the end moves: 13 January
        Key(Qt::Key_F12);
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(taken);
    EXPECT_EQ(Str(start), Str(D(10, 1, 2026)));
    EXPECT_EQ(Str(end), Str(D(13, 1, 2026)));
}

TEST_F(DatePickerRun, AMonthNameOrAWeekNumberChoosesAPeriod)
{
    PackedDate start = D(10, 1, 2026), end = D(12, 1, 2026);
    std::string week;
    const bool taken = Pick(start, &end, [&] {
        // Row 0's week number: Monday 29 December to Sunday 4 January.
        Mouse(QEvent::MouseButtonPress, 10, kTop + 5);
        Mouse(QEvent::MouseButtonRelease, 10, kTop + 5);
        week = Label(40506);
        // February's name, in the middle of its header.
        Mouse(QEvent::MouseButtonPress, kMonth + kMonth / 2 - 30, 20);
        Mouse(QEvent::MouseButtonRelease, kMonth + kMonth / 2 - 30, 20);
        // A period leaves the start chosen: the first confirm switches to the end.
        Click(dialogs::kPickerConfirm);
        Click(dialogs::kPickerConfirm);
    });
    EXPECT_EQ(week, "7 Tage (6 " + kNights + ")");
    EXPECT_TRUE(taken);
    EXPECT_EQ(Str(start), Str(D(1, 2, 2026)));
    EXPECT_EQ(Str(end), Str(D(28, 2, 2026)));
}

TEST_F(DatePickerRun, ADoubleClickChoosesAndConfirmsOneDate)
{
    PackedDate start = D(10, 1, 2026);
    bool hidden = false;
    const bool taken = Pick(start, nullptr, [&] {
        hidden = !Control(dialogs::kPickerChooseStart)->isVisible() && !Control(dialogs::kPickerClear)->isVisible();
        DoubleClickCell(1, 2, 2);  // February: 11 February
    });
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(taken);
    EXPECT_EQ(Str(start), Str(D(11, 2, 2026)));
}

TEST_F(DatePickerRun, CancelLeavesTheDates)
{
    struct Case {
        const char* what;
        std::function<void()> cancel;
    } cases[] = {
        {"Abbrechen", [] { Click(ui::IDCANCEL); }},
        {"Escape", [] { Key(Qt::Key_Escape); }},
        {"F4", [] { Key(Qt::Key_F4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackedDate start = D(10, 1, 2026), end = D(12, 1, 2026);
        const bool taken = Pick(start, &end, [&] {
            ClickCell(0, 3, 1);
            c.cancel();
        });
        EXPECT_FALSE(taken);
        EXPECT_EQ(Str(start), Str(D(10, 1, 2026)));
        EXPECT_EQ(Str(end), Str(D(12, 1, 2026)));
    }
}

TEST_F(DatePickerRun, KeysAndTheWheelMoveTheDateAndTheMonthsFollow)
{
    PackedDate start = D(28, 1, 2026);
    std::vector<std::string> shown;
    const bool taken = Pick(start, nullptr, [&] {
        Key(Qt::Key_Down);  // 4 February
        shown.push_back(Label(1318));
        Key(Qt::Key_PageDown);  // 4 March: the months follow (February and March)
        shown.push_back(Label(1318));
        Wheel(1);  // one day back
        shown.push_back(Label(1318));
        Wheel(-1);  // each turn one day on
        Wheel(-1);
        shown.push_back(Label(1318));
        // The second month shown is March: its 1st lies in row 0, column 6.
        ClickCell(1, 0, 6);
        shown.push_back(Label(1318));
        Key(Qt::Key_F12);
    });
    EXPECT_TRUE(taken);
    EXPECT_EQ(Str(start), Str(D(1, 3, 2026)));
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].substr(0, 10), "04.02.2026");
    EXPECT_EQ(shown[1].substr(0, 10), "04.03.2026");
    EXPECT_EQ(shown[2].substr(0, 10), "03.03.2026");
    EXPECT_EQ(shown[3].substr(0, 10), "05.03.2026");
    EXPECT_EQ(shown[4].substr(0, 10), "01.03.2026");
}

// The wheel moves the date wherever it is turned over the picker: on a
// label, on a button, on the dialog's face.
TEST_F(DatePickerRun, TheWheelOutsideTheCalendarMovesTheDateToo)
{
    PackedDate start = D(28, 1, 2026);
    std::vector<std::string> shown;
    const bool taken = Pick(start, nullptr, [&] {
        WheelOn(Control(dialogs::kPickerChosenStart), -1);
        shown.push_back(Label(dialogs::kPickerChosenStart).substr(0, 10));
        WheelOn(Control(dialogs::kPickerToday), -1);
        shown.push_back(Label(dialogs::kPickerChosenStart).substr(0, 10));
        WheelOn(QApplication::activeModalWidget(), 1);
        shown.push_back(Label(dialogs::kPickerChosenStart).substr(0, 10));
        Key(Qt::Key_F12);
    });
    EXPECT_TRUE(taken);
    EXPECT_EQ(shown, (std::vector<std::string>{"29.01.2026", "30.01.2026", "29.01.2026"}));
    EXPECT_EQ(Str(start), Str(D(29, 1, 2026)));
}

TEST_F(DatePickerRun, AnEmptyStartOpensOnTodayAndTheFirstKeyStartsThere)
{
    PackedDate start;
    std::string first;
    const bool taken = Pick(start, nullptr, [&] {
        ClickCell(0, 1, 0);  // June 2026 starts on a Monday: row 1 is 8 June
        first = Label(1318);
        Key(Qt::Key_Delete);
        Key(Qt::Key_Left);  // from today, 15 June
        Key(Qt::Key_F12);
    });
    EXPECT_EQ(first.substr(0, 10), "08.06.2026");
    EXPECT_TRUE(taken);
    EXPECT_EQ(Str(start), Str(D(14, 6, 2026)));
}

// The buttons move the months shown; the cell clicked afterwards tells which.
TEST_F(DatePickerRun, ButtonsMoveTheMonthsShown)
{
    struct Case {
        int button;
        const char* firstOfShown;  // the date in the first block's row 2, column 0
    } cases[] = {
        {dialogs::kPickerNextMonth, "09.02.2026"}, {dialogs::kPickerPrevMonth, "15.12.2025"},
        {dialogs::kPickerNextYear, "11.01.2027"},  {dialogs::kPickerPrevYear, "13.01.2025"},
        {dialogs::kPickerToday, "15.06.2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        PackedDate start = D(10, 1, 2026);
        std::string shown;
        Pick(start, nullptr, [&] {
            Click(c.button);
            ClickCell(0, 2, 0);
            shown = Label(1318);
            Click(ui::IDCANCEL);
        });
        EXPECT_EQ(shown.substr(0, 10), c.firstOfShown);
    }
    // Löschen empties both dates; taken, they come back empty.
    PackedDate start = D(10, 1, 2026), end = D(12, 1, 2026);
    EXPECT_TRUE(Pick(start, &end, [&] {
        Click(dialogs::kPickerClear);
        Click(dialogs::kPickerConfirm);  // the start is chosen: only switches
        Click(dialogs::kPickerConfirm);
    }));
    EXPECT_TRUE(start.IsEmpty());
    EXPECT_TRUE(end.IsEmpty());
}

// The caption carries the extra text; the mouse over a day shows it below.
TEST_F(DatePickerRun, CaptionAndHover)
{
    PackedDate start = D(10, 1, 2026);
    std::string caption, hover, left;
    Pick(
        start, nullptr,
        [&] {
            caption = Label(dialogs::kPickerCaption);
            Mouse(QEvent::MouseMove, kGrid + 3 * kCell + 5, kTop + 5);  // 1 January
            hover = Label(40500);
            Mouse(QEvent::MouseMove, 5, 5);
            left = Label(40500);
            Click(ui::IDCANCEL);
        },
        "Anreise");
    EXPECT_EQ(caption, "Korvandi Datumsauswahl: Anreise");
    EXPECT_EQ(hover.substr(0, 10), "01.01.2026");
    EXPECT_EQ(left, "");
}

// The selection frame of a period is one band: the grid line between two
// chosen days carries the frame's colour on its rows, that between a chosen and
// a free day does not.
TEST_F(DatePickerRun, TheFramesOfAPeriodJoinIntoOneBand)
{
    PackedDate start = D(10, 1, 2026), end = D(12, 1, 2026);
    std::vector<ui::COLORREF> px;
    Pick(start, &end, [&] {
        ClickCell(0, 1, 0);  // 5 January
        ClickCell(0, 1, 2);  // 7 January
        Mouse(QEvent::MouseMove, 5, 5);
        QWidget* c = Calendar();
        ASSERT_NE(c, nullptr);
        const QImage image = c->grab().toImage();
        auto at = [&](int x, int y) {
            const QRgb p = image.pixel(x, y);
            return ui::RGB(uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p)));
        };
        const int row = kTop + kCell;              // the row of 5..11 January
        const int line56 = kGrid + kCell - 1;      // grid line between 5 and 6
        const int line78 = kGrid + 3 * kCell - 1;  // between 7 and 8
        px = {at(line56, row + 2),
              at(line56, row + kCell - 5),
              at(line56, row + kCell / 2),
              at(line78, row + 2),
              at(kGrid + 3 * kCell - 4, row + kCell / 2),
              at(kGrid + 1, row + kCell / 2),
              at(kGrid + 6, row + kCell / 2)};
        Click(ui::IDCANCEL);
    });
    ASSERT_EQ(px.size(), 7u);
    const ui::COLORREF pen = dialogs::PickerFrameColour(dialogs::kPickerDayColour);
    EXPECT_EQ(px[0], pen);                        // the top band crosses the line between 5 and 6
    EXPECT_EQ(px[1], pen);                        // so does the bottom band
    EXPECT_NE(px[2], pen);                        // the line itself between them is the grid's
    EXPECT_EQ(px[3], ui::RGB(0, 0, 0));           // the grid line after the end stays a grid line
    EXPECT_EQ(px[4], pen);                        // the end's right side, closed
    EXPECT_EQ(px[5], pen);                        // the start's left side, closed
    EXPECT_EQ(px[6], dialogs::kPickerDayColour);  // inside the frame
}

}  // namespace
