// The percent bar, its dialog and the picture view: pixels where no text is drawn.
#include "dialogs/balken.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/tempdir.h"
#include "tables/open/open.h"
#include "ui/paint/draw.h"

namespace {

// A dialog with the bar's control 1004 of 67 x 12 units.
ui::DialogTemplate BarDialog()
{
    ui::DialogTemplate t;
    t.caption = "Fortschritt";
    t.cx = 120;
    t.cy = 50;
    // The bar's placeholder sits at 4,4 and measures 67 x 12 units. The IDCANCEL button is what
    // the cancel test sends.
    t.controls = {
        {kBalkenControlId, ui::ControlKind::Placeholder, "", 4, 4, 67, 12, ui::WS_VISIBLE},
        {ui::IDCANCEL, ui::ControlKind::PushButton, "Abbrechen", 60, 30, 50, 14, ui::WS_VISIBLE | ui::WS_TABSTOP},
    };
    return t;
}

// A painted bar shows white for its filled share and the dialog face colour for the rest.
const ui::COLORREF kWhite = ui::RGB(255, 255, 255);
const ui::COLORREF kFace = dialogs::kMyDialogBackground;

TEST(PercentBar, FillsItsShareOfTheWidthWithIntegerDivision)
{
    CProzentBalkenDialog dialog(BarDialog());
    ASSERT_TRUE(dialog.Create());
    CBalkenControl& bar = dialog.Bar();
    ASSERT_TRUE(bar.IsWindow());
    // The bar's width in the dialog's units; the share is width * percent / 100,
    // rounded down.
    const int w = bar.ClientRect().Width();
    // The bar's client width in pixels is the dialog's conversion of its 67 units.
    ASSERT_EQ(w, dialog.UnitsToPixelsX(67));
    const int h = bar.ClientRect().Height();

    struct Case {
        int percent;
        int filled;  // white columns from the left
    };
    // Out-of-range values are clamped: -5 fills nothing and 250 fills like 100. With w = 101, 33%
    // fills 101 * 33 / 100 = 33 columns.
    for (const Case c :
         {Case{0, 0}, Case{50, w * 50 / 100}, Case{33, w * 33 / 100}, Case{100, w}, Case{-5, 0}, Case{250, w}}) {
        SCOPED_TRACE(c.percent);
        bar.SetPercent(c.percent);
        EXPECT_LE(bar.Percent(), 100);
        // The surface starts as RGB(1, 2, 3), neither white nor face, so any column left unpainted
        // fails.
        ui::ImageSurface surface(w, h, ui::RGB(1, 2, 3));
        bar.PaintInto(surface);
        for (int x = 0; x < w; ++x)
            for (int y : {0, h / 2, h - 1})
                ASSERT_EQ(surface.Pixel(x, y), x < c.filled ? kWhite : kFace) << x << "," << y;
    }
}

TEST(PercentBar, CancelLeavesTheFlagSetAfterTheDialogEnded)
{
    CProzentBalkenDialog dialog(BarDialog());
    // The timer runs inside DoModal's loop. The Cancel command ends the loop with IDCANCEL and
    // destroys the window, while Cancelled() stays true afterwards.
    QTimer::singleShot(0, [&] { dialog.SendCommand(ui::IDCANCEL); });
    EXPECT_EQ(dialog.DoModal(), ui::IDCANCEL);
    EXPECT_FALSE(dialog.IsWindow());
    EXPECT_TRUE(dialog.Cancelled());
}

// A 2 x 1 image of 24 bits: red, blue.
void TwoPixels(CMUImage& image)
{
    // A failing ASSERT here returns only from this helper, not from the calling test.
    ASSERT_NE(image.Create(2, 1, 24), nullptr);
    image.SetPixelColorRef(0, 0, ui::RGB(255, 0, 0));
    image.SetPixelColorRef(1, 0, ui::RGB(0, 0, 255));
}

TEST(PictureView, DrawsOnlyWhenShownLoadedAndTheMaskAllows)
{
    ui::DialogTemplate t;
    t.cx = 100;
    t.cy = 60;
    ui::Dialog host(t);
    ASSERT_TRUE(host.Create());
    CBildAnzeigeWindow view;
    ASSERT_TRUE(view.Create(host, {0, 0, 40, 20}));
    // The picture is drawn in the area starting at 10,5 that is 20 x 10 pixels, inside the 40 x 20
    // view.
    view.x = 10, view.y = 5, view.width = 20, view.height = 10;

    const auto paint = [&] {
        ui::ImageSurface surface(40, 20, ui::RGB(9, 9, 9));
        view.PaintInto(surface);
        // Pixel 12 lies in the area's left half and pixel 25 in its right half. As the expectation
        // shows, the 2 x 1 image is stretched over the area.
        return std::make_pair(surface.Pixel(12, 8), surface.Pixel(25, 8));
    };
    // When nothing is drawn, the view is painted white over the 9,9,9 start colour.
    const auto blank = std::make_pair(kWhite, kWhite);
    EXPECT_EQ(paint(), blank);  // nothing loaded
    TwoPixels(view.image);
    EXPECT_EQ(paint(), blank);  // not shown
    view.shown = 1;
    EXPECT_EQ(paint(), std::make_pair(ui::RGB(255, 0, 0), ui::RGB(0, 0, 255)));

    bool refused = true;
    // While this returns true, painting draws nothing.
    view.maskEditRefused = [&] { return refused; };
    EXPECT_EQ(paint(), blank);
    refused = false;
    EXPECT_FALSE(view.PaintSkipped());

    // While DB_Aktiv is set, painting is skipped and PaintSkipped() reports it. Setting it back to
    // 0 restores drawing and leaves the global as the other tests expect.
    tables::OpenVars().DB_Aktiv = 1;
    EXPECT_EQ(paint(), blank);
    EXPECT_TRUE(view.PaintSkipped());
    tables::OpenVars().DB_Aktiv = 0;
    EXPECT_EQ(paint().first, ui::RGB(255, 0, 0));
    EXPECT_FALSE(view.PaintSkipped());
}

TEST(PictureView, LoadsItsPictureFromAFile)
{
    kvtest::TempDir dir;
    CMUImage source;
    TwoPixels(source);
    struct Case {
        int32_t type;
        const char* name;
    } const cases[] = {{kImageTypeBMP, "bild.bmp"}, {kImageTypePNG, "bild.png"}};

    ui::DialogTemplate t;
    t.cx = 100;
    t.cy = 60;
    ui::Dialog host(t);
    ASSERT_TRUE(host.Create());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same 2 x 1 image is written once as BMP and once as PNG, then loaded into a view
        // covering the whole 40 x 20. That puts red at x = 5 and blue at x = 35.
        ASSERT_TRUE(source.WriteToPath(dir / c.name, c.type));
        CBildAnzeigeWindow view;
        ASSERT_TRUE(view.Create(host, {0, 0, 40, 20}));
        view.shown = 1;
        view.x = 0, view.y = 0, view.width = 40, view.height = 20;
        ASSERT_TRUE(view.LoadPicture(dir / c.name, c.type));
        ui::ImageSurface surface(40, 20, ui::RGB(9, 9, 9));
        view.PaintInto(surface);
        EXPECT_EQ(surface.Pixel(5, 10), ui::RGB(255, 0, 0));
        EXPECT_EQ(surface.Pixel(35, 10), ui::RGB(0, 0, 255));
    }

    // A file that is missing or not a picture leaves the view blank.
    kvtest::WriteFile(dir / "kaputt.png", "kein Bild");
    // A missing file and a file holding text both make LoadPicture fail, leave no picture and
    // paint white.
    for (const std::string& path : {dir / "fehlt.bmp", dir / "kaputt.png"}) {
        SCOPED_TRACE(path);
        CBildAnzeigeWindow view;
        ASSERT_TRUE(view.Create(host, {0, 0, 40, 20}));
        view.shown = 1;
        view.width = 40, view.height = 20;
        EXPECT_FALSE(view.LoadPicture(path, kImageTypePNG));
        EXPECT_FALSE(view.HasPicture());
        ui::ImageSurface surface(40, 20, ui::RGB(9, 9, 9));
        view.PaintInto(surface);
        EXPECT_EQ(surface.Pixel(20, 10), kWhite);
    }
}

}  // namespace
