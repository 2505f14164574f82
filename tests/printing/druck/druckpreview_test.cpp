// The print preview: its layout formulas, its keys, characters, clicks and
// commands as a user gives them to the window, and pages drawn once into
// pictures that every repaint shows.
#include "printing/druck/druckpreview.h"

#include <QApplication>

#include <gtest/gtest.h>

#include "printing/druck/druck.h"
#include "printing/druck/druck_support.h"
#include "ui/app/virtual_keys.h"

namespace {

using druck_test::FakePrinters;
using druck_test::WorkFolder;
using printing::Ratio;

TEST(PreviewLayout, TheFormulasCaseByCase)
{
    // Display: the scroll bar only zoomed out with several pages; the half
    // width; two pages share the width.
    EXPECT_EQ(printing::PreviewDisplay({800, 600}, 0, true, 1, 16), (printing::DisplayLayout{{768, 584}, 388}));
    EXPECT_EQ(printing::PreviewDisplay({800, 600}, 0, true, 2, 16), (printing::DisplayLayout{{380, 584}, 388}));
    EXPECT_EQ(printing::PreviewDisplay({800, 600}, 1, true, 1, 16), (printing::DisplayLayout{{784, 584}, 396}));
    EXPECT_EQ(printing::PreviewDisplay({800, 600}, 0, false, 1, 16), (printing::DisplayLayout{{784, 584}, 396}));
    // A4 at 300 dpi on a 96 dpi screen.
    EXPECT_EQ(printing::PageOnScreen({2480, 3508}, 300, 300, 96), (ui::PrintSize{793, 1122}));
    // Fit-page: by the height unless the page would be wider than the display.
    EXPECT_EQ(printing::CalcScaleRatio({768, 584}, {793, 1122}), (Ratio{584, 1122}));
    EXPECT_EQ(printing::CalcScaleRatio({300, 584}, {793, 1122}), (Ratio{300, 793}));
    EXPECT_EQ(printing::CalcPageDisplaySize({768, 584}, {793, 1122}, 16), (Ratio{752, 793}));
    // By zoom: the fit-page ratio; halfway to 1:1 or the fit width when
    // larger; 1:1 or the fit width when larger.
    EXPECT_EQ(printing::ScaleForZoom(0, {584, 1122}, {752, 793}), (Ratio{584, 1122}));
    EXPECT_EQ(printing::ScaleForZoom(1, {584, 1122}, {752, 793}), (Ratio{752, 793}));
    EXPECT_EQ(printing::ScaleForZoom(1, {584, 1122}, {100, 793}), (Ratio{853, 1122}));
    EXPECT_EQ(printing::ScaleForZoom(2, {584, 1122}, {752, 793}), (Ratio{1, 1}));
    EXPECT_EQ(printing::ScaleForZoom(2, {584, 1122}, {1600, 793}), (Ratio{1600, 793}));
    // The rectangle: 8 in, 3 more for border and shadow; centred when zoomed
    // out, the second page a half width to the right.
    EXPECT_EQ(printing::PageRectangle({793, 1122}, {1, 1}, 2, {784, 584}, 0, 396), (ui::Bounds{8, 8, 804, 1133}));
    const ui::Bounds first = printing::PageRectangle({793, 1122}, {584, 1122}, 0, {380, 584}, 0, 388);
    const ui::Bounds second = printing::PageRectangle({793, 1122}, {584, 1122}, 0, {380, 584}, 1, 388);
    // 412 x 584 scaled, 415 x 587 with the edges; moved by (380 - 415) / 2 - 1
    // and (584 - 587) / 2 - 1.
    EXPECT_EQ(first, (ui::Bounds{8 - 18, 8 - 2, 8 - 18 + 415, 8 - 2 + 587}));
    EXPECT_EQ(second.left - first.left, 388);
}

// A preview of a job of `pages` pages in a window of 800 x 600.
struct Preview {
    WorkFolder work;
    FakePrinters printers;
    CDruck druck;
    druck_test::PageJob printJob;
    std::unique_ptr<CDruckPreview> preview;
    int callbacks = 0;
    explicit Preview(unsigned pages, unsigned shown = 2)
    {
        DruckEinstellungen().printWithoutDialog = 1;
        druck.previewPages = shown;
        druck.SetPrintJob(&printJob);
        printJob.page = [this, pages](ui::PrintDevice& dc, CPrintInfo& info) {
            ++callbacks;
            info.SetMaxPage(pages);
            ui::Font f;
            f.height = -200;
            dc.SelectFont(f);
            dc.SetBrush(ui::RGB(0, 0, 0));
            dc.Rectangle({100, 2800, 1900, 2000});
            dc.TextOut(200, 1500, "Seite " + std::to_string(info.nCurPage_));
            return true;
        };
        preview = OpenPrintPreview(druck);
        // The job's page count is known to the preview from its information.
        preview->Window().Show(800, 600);
        QApplication::processEvents();
    }
    void Key(int qtKey, const std::string& text = {}) { preview->Window().SendKey(qtKey, text); }
};

TEST(PrintPreview, EnterThreeTimesComesBackToZoomZero)
{
    Preview p(25);
    std::vector<int> zooms;
    for (int i = 0; i < 3; ++i) {
        p.Key(Qt::Key_Return);
        zooms.push_back(p.preview->Zoom());
    }
    EXPECT_EQ(zooms, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(p.preview->PagesShown(), 2);  // the remembered pages again
}

TEST(PrintPreview, PlusAtFullZoomAndMinusAtZoomZeroDoNothing)
{
    Preview p(25);
    p.Key(Qt::Key_Minus, "-");
    EXPECT_EQ(p.preview->Zoom(), 0);
    p.Key(Qt::Key_Plus, "+");
    p.Key(Qt::Key_Plus, "+");
    EXPECT_EQ(p.preview->Zoom(), 2);
    p.Key(Qt::Key_Plus, "+");
    EXPECT_EQ(p.preview->Zoom(), 2);
    p.Key(Qt::Key_K, "k");
    EXPECT_EQ(p.preview->Zoom(), 1);
}

TEST(PrintPreview, PageDownOnPageOneOfTwentyFiveMovesThreeAndF4StopsAtTheLast)
{
    Preview p(25, 1);
    EXPECT_TRUE(p.preview->VScrollShown());
    p.Key(Qt::Key_PageDown);
    EXPECT_EQ(p.preview->CurrentPage(), 4u);  // (25 - 1 + 9) / 10
    EXPECT_EQ(p.preview->StatusText(), "Seite 4");
    p.Key(Qt::Key_End);  // horizontal: nothing while zoomed out
    EXPECT_EQ(p.preview->CurrentPage(), 4u);
    p.preview->OnVScroll(printing::SB_BOTTOM, 0);
    EXPECT_EQ(p.preview->CurrentPage(), 25u);
    EXPECT_FALSE(p.preview->CommandEnabled(printing::ID_PREVIEW_NEXT));
    p.Key(Qt::Key_F4);
    EXPECT_EQ(p.preview->CurrentPage(), 25u);
    p.Key(Qt::Key_F3);
    EXPECT_EQ(p.preview->CurrentPage(), 24u);
    p.Key(Qt::Key_Less, "<");
    EXPECT_EQ(p.preview->CurrentPage(), 23u);
    p.Key(Qt::Key_Up);
    EXPECT_EQ(p.preview->CurrentPage(), 22u);
    p.Key(Qt::Key_PageUp);
    EXPECT_EQ(p.preview->CurrentPage(), 19u);
    p.Key(Qt::Key_Return);
    EXPECT_FALSE(p.preview->VScrollShown());  // zoomed
}

TEST(PrintPreview, OneAndTwoPagesAndZoomingInOnTheSecondMakesItCurrent)
{
    Preview p(5, 1);
    p.Key(Qt::Key_2, "2");
    EXPECT_EQ(p.preview->PagesShown(), 2);
    EXPECT_EQ(p.preview->StatusText(), "Seite 1 und 2");
    EXPECT_FALSE(p.preview->CommandEnabled(printing::ID_PREVIEW_TWO));
    // A click on the second page's middle.
    ui::PrintSize size;
    const std::vector<uint32_t> pixels = p.preview->Window().Grab(size);
    int x = -1;
    for (int cx = size.cx - 1; cx > size.cx / 2 && x < 0; --cx)
        if ((pixels[static_cast<size_t>(size.cy / 2 * size.cx + cx)] & 0xFFFFFF) == 0xFFFFFF)
            x = cx - 20;
    ASSERT_GT(x, 0);
    p.preview->Window().SendClick(x, size.cy / 2);
    EXPECT_EQ(p.preview->Zoom(), 1);
    EXPECT_EQ(p.preview->PagesShown(), 1);
    EXPECT_EQ(p.preview->CurrentPage(), 2u);
    EXPECT_EQ(p.preview->StatusText(), "Seite 2");
    p.Key(Qt::Key_Escape);
    EXPECT_TRUE(p.preview->Closed());
    EXPECT_FALSE(p.preview->Window().IsVisible());
}

TEST(PrintPreview, EachPageIsDrawnOnceAndRepaintsShowTheCachedPictures)
{
    Preview p(3, 2);
    p.preview->Paint();
    const int drawn = p.callbacks;
    EXPECT_EQ(drawn, 2);  // pages 1 and 2
    ui::PrintSize size;
    std::vector<uint32_t> first = p.preview->Window().Grab(size);
    for (int i = 0; i < 5; ++i)
        p.preview->Window().Grab(size);
    p.preview->OnSize(700, 500);
    p.preview->OnSize(800, 600);
    EXPECT_EQ(p.callbacks, drawn);
    EXPECT_GE(p.preview->Window().Repaints(), 6);
    // Not blank: white page, the black rectangle drawn on it, the background.
    int white = 0, black = 0, other = 0;
    for (uint32_t px : first) {
        const uint32_t c = px & 0xFFFFFF;
        ++(c == 0xFFFFFF ? white : c == 0 ? black : other);
    }
    EXPECT_GT(white, 1000);
    EXPECT_GT(black, 1000);
    EXPECT_GT(other, 1000);
    p.Key(Qt::Key_F4);  // page 3 is new: drawn once
    EXPECT_EQ(p.callbacks, drawn + 1);
}

}  // namespace

namespace {

// A job that never tells its last page shows its first page only: paging on
// steps back to it (one page at a time, however far it went).
TEST(PrintPreview, AJobOfUnknownLengthStaysOnItsFirstPage)
{
    struct Case {
        const char* name;
        int qtKey;       // a key, or 0 for the scroll code
        int scrollCode;  // with key 0
    };
    const Case cases[] = {
        {"Page Down", Qt::Key_PageDown, 0},
        {"F4", Qt::Key_F4, 0},
        {"the scroll bar's bottom", 0, printing::SB_BOTTOM},
        {"the scroll bar's thumb far down", 0, printing::SB_THUMBTRACK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder work;
        FakePrinters printers;
        DruckEinstellungen().printWithoutDialog = 1;
        CDruck druck;
        int drawn = 0;
        druck_test::PageJob printJob;
        druck.SetPrintJob(&printJob);
        printJob.page = [&](ui::PrintDevice& dc, CPrintInfo&) {
            ++drawn;
            dc.TextOut(200, 1500, "Liste");
            return true;
        };
        std::unique_ptr<CDruckPreview> preview = OpenPrintPreview(druck);
        ASSERT_NE(preview, nullptr);
        preview->Window().Show(800, 600);
        preview->Paint();
        if (c.qtKey)
            preview->Window().SendKey(c.qtKey);
        else
            preview->OnVScroll(c.scrollCode, 60000);
        EXPECT_EQ(preview->CurrentPage(), 1u);
        EXPECT_EQ(preview->StatusText(), "Seite 1");
        EXPECT_EQ(drawn, 1);  // the first page, once
        EXPECT_EQ(preview->Window().PageTexts(0), (std::vector<std::string>{"Liste"}));
    }
}

}  // namespace
