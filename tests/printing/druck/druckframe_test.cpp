// The print manager's frame window around a preview, worked as a user works
// it: preview mode, the tool bar and the status line, the frame's keys, the
// zoomed page scrolled by keys, the magnifying cursor, and the end of the
// preview that hands the keys back to the window the user came from.
#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include "printing/druck/druck.h"
#include "printing/druck/druck_support.h"
#include "printing/druck/druckpreview.h"
#include "ui/print/print_frame.h"

namespace {

using druck_test::FakePrinters;
using druck_test::Settle;
using druck_test::WorkFolder;
using namespace printing;

// A preview of a job of `pages` pages in the print manager's frame.
struct FramedPreview {
    WorkFolder work;
    FakePrinters printers;
    CDruck druck;
    druck_test::PageJob printJob;
    std::vector<uint8_t> fromPreview;  // the mark as each printed page saw it
    explicit FramedPreview(unsigned pages, unsigned shown = 1)
    {
        DruckEinstellungen().printWithoutDialog = 1;
        DruckEinstellungen().showDialogOnce = 0;
        druck.previewPages = shown;
        druck.documentName = "";
        druck.SetPrintJob(&printJob);
        printJob.page = [this, pages](ui::PrintDevice& dc, CPrintInfo& info) {
            info.SetMaxPage(pages);
            if (!info.bPreview_)
                fromPreview.push_back(DruckEinstellungen().printingFromPreview);
            dc.SetBrush(ui::RGB(0, 0, 0));
            dc.Rectangle({100, 2800, 1900, 100});
            return true;
        };
        EXPECT_TRUE(druck.Create("Rechnungen"));
        druck.Frame()->AddMenuItem("Datei", "Drucken", 1, "Ctrl+P");
        EXPECT_TRUE(druck.OnFilePrintPreview());
        Settle();
    }
    CDruckPreview& View() { return *druck.PreviewView(); }
    void Key(int qtKey, const std::string& text = {}) { druck.Frame()->SendKey(qtKey, text); }
};

TEST(PrintFrame, ThePreviewTakesTheFrameAndItsToolBarAndStatusLineFollowIt)
{
    FramedPreview p(5);
    ui::FrameWindow& frame = *p.druck.Frame();
    EXPECT_TRUE(frame.IsVisible());
    EXPECT_TRUE(frame.InPreviewMode());
    EXPECT_FALSE(frame.MenuVisible());
    EXPECT_TRUE(frame.ToolBarVisible());
    EXPECT_EQ(frame.Status(), "Seite 1");
    EXPECT_FALSE(frame.ToolEnabled(ID_PREVIEW_PREV));
    EXPECT_TRUE(frame.ToolEnabled(ID_PREVIEW_NEXT));
    EXPECT_FALSE(frame.ToolEnabled(ID_PREVIEW_ZOOMOUT));

    frame.ClickTool(ID_PREVIEW_NEXT);
    EXPECT_EQ(p.View().CurrentPage(), 2u);
    EXPECT_EQ(frame.Status(), "Seite 2");
    EXPECT_TRUE(frame.ToolEnabled(ID_PREVIEW_PREV));
    frame.ClickTool(ID_PREVIEW_TWO);
    EXPECT_EQ(frame.Status(), "Seite 2 und 3");
    EXPECT_FALSE(frame.ToolEnabled(ID_PREVIEW_TWO));
    // Keys typed into the frame reach the preview.
    p.Key(Qt::Key_F4);
    EXPECT_EQ(frame.Status(), "Seite 3 und 4");
    p.Key(Qt::Key_Plus, "+");
    EXPECT_EQ(p.View().Zoom(), 1);
    EXPECT_TRUE(frame.ToolEnabled(ID_PREVIEW_ZOOMOUT));
    EXPECT_FALSE(frame.ToolEnabled(ID_PREVIEW_TWO));
}

TEST(PrintFrame, MMaximisesAndRestoresAndTheDestroyedFrameKeepsItsPlace)
{
    FramedPreview p(3);
    ui::FrameWindow& frame = *p.druck.Frame();
    const ui::Bounds normal = frame.RestoredRect();
    p.Key(Qt::Key_M, "m");
    Settle();
    EXPECT_TRUE(frame.IsMaximised());
    p.Key(Qt::Key_M, "m");
    Settle();
    EXPECT_FALSE(frame.IsMaximised());
    p.Key(Qt::Key_M, "m");
    Settle();
    ASSERT_TRUE(frame.IsMaximised());
    // Closed while maximised: the restored rectangle and the flag are kept.
    p.Key(Qt::Key_Escape);
    Settle();
    EXPECT_EQ(p.druck.Frame(), nullptr);
    EXPECT_EQ(p.druck.bMaximized_, 1);
    EXPECT_EQ(p.druck.rectRestored_.right - p.druck.rectRestored_.left, normal.right - normal.left);
    EXPECT_EQ(p.druck.rectRestored_.bottom - p.druck.rectRestored_.top, normal.bottom - normal.top);
}

TEST(PrintFrame, EndingThePreviewLeavesPreviewModeAndActivatesTheWindowTheUserCameFrom)
{
    // A plain window (no sizing border, a title) and a sizable one: the plain
    // one gets the keys back.
    QWidget plain;
    plain.setWindowTitle("Kunden");
    plain.setFixedSize(300, 200);
    plain.show();
    QWidget sizable;
    sizable.setWindowTitle("Liste");
    sizable.resize(300, 200);
    sizable.show();
    Settle();

    FramedPreview p(3);
    Settle();
    EXPECT_EQ(ui::ActiveWindowTitle(), "Rechnungen");
    p.Key(Qt::Key_Escape);
    // The preview is gone once the key has been handled, the frame with it.
    Settle();
    EXPECT_EQ(p.druck.PreviewView(), nullptr);
    EXPECT_EQ(p.druck.Frame(), nullptr);
    EXPECT_EQ(ui::ActiveWindowTitle(), "Kunden");
    // A second preview in a new frame.
    EXPECT_TRUE(p.druck.OnFilePrintPreview());
    ASSERT_NE(p.druck.Frame(), nullptr);
    EXPECT_TRUE(p.druck.Frame()->InPreviewMode());
    p.druck.Frame()->ClickTool(ID_PREVIEW_CLOSE);
    Settle();
    EXPECT_EQ(p.druck.PreviewView(), nullptr);
}

TEST(PrintFrame, PrintingFromThePreviewClosesItAndMarksTheJob)
{
    FramedPreview p(2);
    p.Key(Qt::Key_D, "d");
    Settle();
    EXPECT_EQ(p.fromPreview, (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(DruckEinstellungen().printingFromPreview, 0);
    EXPECT_EQ(p.druck.PreviewView(), nullptr);
    // A job printed plainly carries no mark.
    p.fromPreview.clear();
    p.druck.OnFilePrint();
    EXPECT_EQ(p.fromPreview, (std::vector<uint8_t>{0, 0}));
}

TEST(PrintFrame, TheZoomedPageScrollsByKeysAndZoomedOutTheyTurnPages)
{
    FramedPreview p(3);
    // A window narrower than the page at full size.
    p.druck.Frame()->Show(520, 600);
    Settle();
    CDruckPreview& v = p.View();
    // Zoomed out: Home and End do nothing, Down turns the page.
    p.Key(Qt::Key_End);
    EXPECT_EQ(v.ScrollPosition(), (ui::PrintSize{0, 0}));
    p.Key(Qt::Key_Down);
    EXPECT_EQ(v.CurrentPage(), 2u);
    p.Key(Qt::Key_Up);
    // Full size: the page is larger than the window.
    p.Key(Qt::Key_Return);
    p.Key(Qt::Key_Return);
    ASSERT_EQ(v.Zoom(), 2);
    const ui::PrintSize limit = v.ScrollLimit();
    ASSERT_GT(limit.cx, 0);
    ASSERT_GT(limit.cy, 0);
    struct Step {
        int key;
        ui::PrintSize expected;
    };
    const ui::PrintSize client = v.Window().ClientSize();
    const int line = client.cx / 10;
    const Step steps[] = {
        {Qt::Key_Home, {0, v.ScrollPosition().cy}},
        {Qt::Key_Right, {line, v.ScrollPosition().cy}},
        {Qt::Key_End, {limit.cx, v.ScrollPosition().cy}},
        {Qt::Key_Right, {limit.cx, v.ScrollPosition().cy}},  // at the end already
        {Qt::Key_Left, {limit.cx - line, v.ScrollPosition().cy}},
    };
    for (const Step& s : steps) {
        p.Key(s.key);
        EXPECT_EQ(v.ScrollPosition(), s.expected) << s.key;
    }
    v.OnVScroll(SB_TOP, 0);
    EXPECT_EQ(v.ScrollPosition().cy, 0);
    p.Key(Qt::Key_Down);
    EXPECT_EQ(v.ScrollPosition().cy, client.cy / 10);
    p.Key(Qt::Key_PageDown);
    EXPECT_EQ(v.ScrollPosition().cy, std::min(limit.cy, client.cy / 10 + client.cy));
    EXPECT_EQ(v.CurrentPage(), 1u);  // zoomed, the keys scroll and turn no page
    // What shows moves with it: the grab differs from the top's.
    ui::PrintSize size;
    const auto below = v.Window().Grab(size);
    v.OnVScroll(SB_TOP, 0);
    EXPECT_NE(v.Window().Grab(size), below);
    // Zooming out puts the page back in its place.
    p.Key(Qt::Key_Return);
    EXPECT_EQ(v.ScrollPosition(), (ui::PrintSize{0, 0}));
}

TEST(PrintFrame, AClickZoomsOnThePointClickedAndTheCursorIsTheMagnifierOverAPage)
{
    FramedPreview p(1);
    p.druck.Frame()->Show(520, 600);
    Settle();
    CDruckPreview& v = p.View();
    const ui::PrintSize client = v.Window().ClientSize();
    // Find the page: the white run across the middle line.
    ui::PrintSize size;
    const auto pixels = v.Window().Grab(size);
    int left = -1, right = -1;
    for (int x = 0; x < size.cx; ++x)
        if ((pixels[static_cast<size_t>(size.cy / 2 * size.cx + x)] & 0xFFFFFF) == 0xFFFFFF) {
            if (left < 0)
                left = x;
            right = x;
        }
    ASSERT_GT(right, left);
    v.Window().SendMove(left + 5, size.cy / 2);
    EXPECT_TRUE(v.Window().CursorIsMagnify());
    v.Window().SendMove(2, 2);
    EXPECT_FALSE(v.Window().CursorIsMagnify());
    // A click near the page's lower right corner: the zoomed view shows that
    // corner, scrolled right and down.
    v.Window().SendClick(right - 3, size.cy - 30);
    EXPECT_EQ(v.Zoom(), 1);
    EXPECT_GT(v.ScrollPosition().cx, 0);
    EXPECT_GT(v.ScrollPosition().cy, 0);
    v.Window().SendMove(client.cx / 2, client.cy / 2);
    EXPECT_TRUE(v.Window().CursorIsMagnify());
    v.Window().SendClick(client.cx / 2, client.cy / 2);
    ASSERT_EQ(v.Zoom(), 2);
    v.Window().SendMove(client.cx / 2, client.cy / 2);
    EXPECT_FALSE(v.Window().CursorIsMagnify());  // fully zoomed: the arrow
}

// The frame's own accelerators, typed as keys: they answer outside preview
// mode, rest in it (the key reaches the preview's keys instead) and answer
// again after it.
TEST(PrintFrame, TheFramesAcceleratorsRestInPreviewModeAndTheTypedKeyGoesToThePreview)
{
    std::vector<int> commands, keys;
    ui::FrameWindow::Input input;
    input.command = [&](int id) { commands.push_back(id); };
    input.keyDown = [&](int vk) { keys.push_back(vk); };
    ui::FrameWindow frame(std::move(input));
    frame.SetTitle("Rechnungen");
    frame.AddMenuItem("Datei", "Drucken", 7, "Ctrl+P");
    frame.Show(400, 300);
    frame.Activate();
    Settle();
    ASSERT_TRUE(frame.IsActive());
    struct Step {
        bool preview;
        std::vector<int> commands, keys;
    };
    const Step steps[] = {
        {false, {7}, {}},
        {true, {7}, {'P'}},
        {false, {7, 7}, {'P'}},
    };
    for (const Step& step : steps) {
        frame.SetPreviewMode(step.preview);
        Settle();
        frame.SendKey(Qt::Key_P, "\x10", Qt::ControlModifier);
        Settle();
        EXPECT_EQ(commands, step.commands) << step.preview;
        EXPECT_EQ(keys, step.keys) << step.preview;
    }
    // A plain P is no accelerator: it is a key in either mode.
    frame.SendKey(Qt::Key_P, "p");
    EXPECT_EQ(commands, (std::vector<int>{7, 7}));
    EXPECT_EQ(keys, (std::vector<int>{'P', 'P'}));
}

TEST(PrintFrame, TheFrameRemembersTheWindowThatWasActiveWhenItWasActivated)
{
    QWidget kunden;
    kunden.setWindowTitle("Kunden");
    kunden.show();
    kunden.activateWindow();
    Settle();
    ASSERT_EQ(ui::ActiveWindowTitle(), "Kunden");

    FramedPreview p(2);
    Settle();
    ASSERT_EQ(ui::ActiveWindowTitle(), "Rechnungen");
    EXPECT_EQ(p.druck.lastActivating_, "Kunden");

    QWidget liste;
    liste.setWindowTitle("Liste");
    liste.show();
    liste.activateWindow();
    Settle();
    ASSERT_EQ(ui::ActiveWindowTitle(), "Liste");
    EXPECT_EQ(p.druck.lastActivating_, "Kunden");  // taken when the frame is activated
    p.druck.Frame()->Activate();
    Settle();
    EXPECT_EQ(p.druck.lastActivating_, "Liste");
}

}  // namespace
