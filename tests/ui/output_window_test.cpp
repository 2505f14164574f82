// The debug output window offscreen: created on the first line, draws its lines
// and separators, answers keys, and is opened anew after the user closed it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>

#include <string>

#include "base/messages/message.h"
#include "base/output/outputlines.h"
#include "support/scripted_boxes.h"
#include "ui/boxes/output_window.h"

namespace {

class OutputWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts with cleared message globals and no window, so the first added line is
        // what opens one.
        base::ResetMessageGlobals();
        base::CloseOutputWindow();
    }
    void TearDown() override
    {
        base::CloseOutputWindow();
        // Runs the deferred deletes of closed windows so that no widget outlives its test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Dark pixels within a band of the image.
int DarkPixels(const QImage& img, int x0, int x1, int y0, int y1)
{
    int count = 0;
    // Counts pixels with lightness below 128 in the half-open band [x0,x1) x [y0,y1), clamped to
    // the image. For example, x1 = 300 on a 200-wide image stops at 200.
    for (int y = std::max(y0, 0); y < std::min(y1, img.height()); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, img.width()); ++x)
            if (QColor(img.pixel(x, y)).lightness() < 128)
                ++count;
    return count;
}

TEST_F(OutputWindowTest, TheFirstLineOpensTheWindowAndItShowsTheLines)
{
    // No window exists until the first line arrives.
    EXPECT_EQ(base::CurrentOutputWindow(), nullptr);
    OutputWindowAddLine("Erste Zeile mit Text");
    // A lone form feed becomes the separator rule checked in the second row, and it still counts
    // as one of the three lines.
    OutputWindowAddLine("\x0C");
    OutputWindowAddLine("Dritte Zeile");
    COutputWnd* w = base::CurrentOutputWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->Window(), nullptr);
    QWidget* frame = w->Window()->Widget();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Protokollfenster"));
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(frame->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(w->Lines().LineCount(), 3);

    const int lh = w->Window()->LineHeight();
    ASSERT_GT(lh, 6);
    // The drawing area starts at the frame's top left corner.
    const QImage img = frame->grab().toImage();
    EXPECT_GT(DarkPixels(img, 0, 300, 0, lh), 20) << "text in the first row";
    // The separator: a 100-pixel rule 6 pixels below the top of its row.
    const int ruleY = lh + 6;
    // With a line height of 16, for example, the rule is pixel row 22. At least 95 of its first
    // 100 columns must be dark, with nothing dark between the row's top and the rule, nor right of
    // column 105.
    EXPECT_GE(DarkPixels(img, 0, 100, ruleY, ruleY + 1), 95);
    EXPECT_EQ(DarkPixels(img, 0, 300, lh, ruleY), 0);
    EXPECT_EQ(DarkPixels(img, 105, 300, lh, 2 * lh), 0);
    EXPECT_GT(DarkPixels(img, 0, 300, 2 * lh, 3 * lh), 10) << "text in the third row";
    EXPECT_EQ(DarkPixels(img, 0, 300, 3 * lh, 6 * lh), 0) << "nothing below the lines";
}

TEST_F(OutputWindowTest, TheViewFollowsTheSizeAndTheKeys)
{
    for (int i = 0; i < 200; ++i)
        OutputWindowAddLine("Zeile " + std::to_string(i));
    COutputWnd* w = base::CurrentOutputWindow();
    ASSERT_NE(w, nullptr);
    QWidget* frame = w->Window()->Widget();
    const int v = w->Lines().Visible();
    // Visible rows are the client height divided by the line height, at least one: for example 300
    // / 15 = 20.
    EXPECT_EQ(v, std::max(1, w->Window()->ClientHeight() / w->Window()->LineHeight()));
    // With v = 20, the top line is 181 after 200 lines.
    EXPECT_EQ(w->Lines().Top() + v - 1, 200);  // the newest lines are in view

    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
    QApplication::sendEvent(frame, &home);
    EXPECT_EQ(w->Lines().Top(), 0);
    QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QApplication::sendEvent(frame, &pageDown);
    // Page down moves the top by one screen of v rows.
    EXPECT_EQ(w->Lines().Top(), v);
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(frame, &end);
    // End returns to the same top as after the lines were added.
    EXPECT_EQ(w->Lines().Top(), 200 - v + 1);

    // A taller window shows more rows.
    frame->resize(frame->width(), frame->height() + 10 * w->Window()->LineHeight());
    // Lets the resize event arrive so that the window recomputes its visible rows.
    QCoreApplication::processEvents();
    EXPECT_EQ(w->Lines().Visible(), std::max(1, w->Window()->ClientHeight() / w->Window()->LineHeight()));
    EXPECT_GT(w->Lines().Visible(), v);
}

TEST_F(OutputWindowTest, ClosingTheWindowMakesTheNextLineOpenANewEmptyOne)
{
    OutputWindowAddLine("alt");
    COutputWnd* first = base::CurrentOutputWindow();
    ASSERT_NE(first, nullptr);
    // Closing forgets the window at once, before its widget is deleted; the deferred delete below
    // then frees it.
    first->Window()->Close();
    EXPECT_EQ(base::CurrentOutputWindow(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    OutputWindowAddLine("neu");
    COutputWnd* second = base::CurrentOutputWindow();
    ASSERT_NE(second, nullptr);
    // The new window holds only the line added after the close.
    ASSERT_EQ(second->Lines().LineCount(), 1);
    EXPECT_STREQ(second->Lines().Line(0), "neu");
    EXPECT_TRUE(second->Window()->Widget()->isVisible());
}

TEST_F(OutputWindowTest, ClearAllEmptiesTheWindow)
{
    OutputWindowAddLine("eins");
    OutputWindowAddLine("zwei");
    COutputWnd* w = base::CurrentOutputWindow();
    ASSERT_NE(w, nullptr);
    // The clear command empties the lines, and the grabbed frame then shows no dark pixel in the
    // first three rows.
    w->OnCommand(base::kOutputCmdClearAll);
    EXPECT_EQ(w->Lines().LineCount(), 0);
    const QImage img = w->Window()->Widget()->grab().toImage();
    EXPECT_EQ(DarkPixels(img, 0, 300, 0, 3 * w->Window()->LineHeight()), 0);
}

}  // namespace
